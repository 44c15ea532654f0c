// The filter runs while the process is dying: it writes from fixed static
// buffers with bounded formatting and allocates nothing until the record and
// the dump are on disk (only the log lines after them may allocate).
#include "crash_capture/crash_capture.h"

#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/base/type_name.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/win_handles.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::explorer {
namespace {

// Writes a text record, and a minidump if asked for, when this module brings its process down.
// Arming prepares the folder, label and module path in static buffers and then installs three
// handlers; note_preview_context refreshes the preview texts while the process is healthy. An
// unhandled exception goes through shell_crash_filter. A C++ terminate only stores its reason in
// g_fault and calls abort(), whose handler writes the files. Both writers read the shared buffers,
// so g_fault and g_stack must be filled before they are called.
constexpr size_t kKeepFiles = 5;
constexpr size_t kLabelBytes = 128;
constexpr size_t kFaultBytes = 512;
constexpr size_t kStackBytes = 8192;
// Larger than all the texts that go into it: stack 8192, file and extension 3072 each, module path
// 780, fault 512, label 128 and initialise 64 come to 15820 bytes before the fixed wording.
constexpr size_t kRecordBytes = 49152;

char g_label[kLabelBytes] = "shell host";
char g_module_path[MAX_PATH * 3] = "<unknown>";
// Empty until arming has a usable folder; both writers take an empty folder as "write nothing".
wchar_t g_folder[1024];
char g_fault[kFaultBytes];
char g_stack[kStackBytes];
char g_record[kRecordBytes];
std::atomic<bool> g_dump_wanted{false};
// Taken by the first dump attempt and not given back, so a failed attempt is not repeated.
std::atomic<bool> g_dump_written{false};
LPTOP_LEVEL_EXCEPTION_FILTER g_previous = nullptr;

// The preview context in static storage: its texts are made when it is
// recorded, so that the handlers only copy them.
constexpr size_t kFileChars = 1024;
// Set after the preview fields are first filled and never cleared, so later records go on showing
// the last context noted.
std::atomic<bool> g_preview_known{false};
char g_preview_file[kFileChars * 3] = "<none>";
char g_preview_extension[kFileChars * 3] = "<none>";
char g_preview_initialise[64] = "none";
unsigned long long g_preview_bytes = 0;
bool g_preview_pane = false, g_preview_sized = false, g_preview_pending = false;
unsigned g_preview_ticks = 0;

// Cuts the text to capacity - 1 bytes and ends it with a zero, so a 64-byte buffer takes at most
// 63. The capacity must be at least 1, or the subtraction wraps.
void copy_text(char* out, size_t capacity, const std::string& text, const char* fallback) {
    // The conditional yields a temporary string in both cases, which the reference keeps alive to
    // the end of the function. That copy may allocate, so this helper belongs to recording the
    // context and not to the handlers.
    const std::string& shown = text.empty() ? std::string(fallback) : text;
    const size_t n = std::min(shown.size(), capacity - 1);
    std::memcpy(out, shown.data(), n);
    out[n] = 0;
}
using SignalHandler = void (*)(int);
SignalHandler g_previous_abort = SIG_DFL;

// folder + "\shell_<pid>_<tick>" + extension into `out`; false when it does not fit.
bool death_file(wchar_t* out, size_t capacity, unsigned long long tick, const wchar_t* extension) {
    const int n = std::swprintf(out, capacity, L"%ls\\shell_%lu_%llu%ls", g_folder, GetCurrentProcessId(), tick,
                                extension);
    // swprintf answers with a negative number when the text does not fit.
    return n > 0 && size_t(n) < capacity;
}

void write_text_record(unsigned long long tick) {
    if (g_folder[0] == 0) return;
    // The folder has at most 1023 characters, and the longest name adds 42: 7 for "\shell_", 10
    // for the process id, 1 for "_", 20 for the tick and 4 for the extension.
    wchar_t path[1100];
    if (!death_file(path, std::size(path), tick, L".txt")) return;
    // The stack comes last, so a record that outgrew the buffer would lose the end of the stack
    // and not the facts above it. The version is printed with an explicit length because a view
    // need not end in a zero.
    const int n = std::snprintf(
        g_record, sizeof g_record,
        "tarnwick crash context\r\nhost: %s\r\nmodule: %s\r\nversion: %.*s (%s)\r\npid: %lu  tid: %lu\r\n"
        "preview known: %s\r\nfile: %s\r\nextension: %s\r\nsize: %llu bytes\r\ninitialize: %s\r\npane: %s\r\n"
        "sized: %s\r\npending: %s\r\nretry ticks: %u\r\nfault: %s\r\nstack:\r\n%s",
        g_label, g_module_path, int(wire::version().size()), wire::version().data(), "release", GetCurrentProcessId(),
        GetCurrentThreadId(),
        g_preview_known.load() ? "yes" : "no (nothing was being previewed)", g_preview_file, g_preview_extension,
        g_preview_bytes, g_preview_initialise, g_preview_pane ? "yes" : "no", g_preview_sized ? "yes" : "no",
        g_preview_pending ? "yes" : "no", g_preview_ticks,
        g_fault[0] ? g_fault : "not recorded", g_stack[0] ? g_stack : "  not captured\r\n");
    if (n <= 0) return;
    // snprintf answers with the length the whole text would need. A text of 60000 would leave
    // 49151 bytes in the buffer, and only those may be written.
    const size_t bytes = std::min(size_t(n), sizeof g_record - 1);
    const FileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), g_record, DWORD(bytes), &written, nullptr);
}

void write_dump(unsigned long long tick, EXCEPTION_POINTERS* pointers) {
    // The exchange stands last so that a call with dumps off or no folder does not use up the one
    // attempt.
    if (!g_dump_wanted.load() || g_folder[0] == 0 || g_dump_written.exchange(true)) return;
    wchar_t path[1100];
    if (!death_file(path, std::size(path), tick, L".dmp")) return;
    const FileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        TW_LOG(log_fatal, "crash: {} is dying and the dump could not be opened (GetLastError {})", g_label,
               GetLastError());
        return;
    }
    MINIDUMP_EXCEPTION_INFORMATION exception = {};
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = pointers;
    // The exception pointers are addresses in this same process, not in another one being dumped.
    exception.ClientPointers = FALSE;
    // An abort has no exception record, so its dump is written without exception information.
    const BOOL ok = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(),
                                      MiniDumpWithIndirectlyReferencedMemory, pointers ? &exception : nullptr,
                                      nullptr, nullptr);
    TW_LOG(log_fatal, "crash: {} wrote {} to '{}' before dying", g_label,
           ok ? "a minidump" : "NO minidump (MiniDumpWriteDump failed)", narrow(path));
}

// Logs the stack one line at a time. For "a\r\nbc" it logs "a", moves on 3, logs "bc" and moves on
// 2 to the closing zero; skipping a line break that is not there would run past the end.
void log_stack() {
    for (const char* line = g_stack; *line;) {
        const char* end = std::strstr(line, "\r\n");
        const size_t length = end ? size_t(end - line) : std::strlen(line);
        TW_LOG(log_fatal, "crash: {}", std::string_view(line, length));
        line += length + (end ? 2 : 0);
    }
}

LONG WINAPI shell_crash_filter(EXCEPTION_POINTERS* pointers) {
    // Explorer's own faults and those of other libraries are not ours.
    if (!platform::crash_in_this_module(pointers))
        return g_previous ? g_previous(pointers) : EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    std::snprintf(g_fault, sizeof g_fault, "unhandled SEH 0x%08lX at %p", record->ExceptionCode,
                  record->ExceptionAddress);
    platform::format_crash_stack(g_stack, sizeof g_stack, pointers);
    // One tick names both files, which lets a record and its dump be paired.
    const unsigned long long tick = GetTickCount64();
    // The small record goes first, so it is already written if making the dump fails or hangs.
    write_text_record(tick);
    write_dump(tick, pointers);
    TW_LOG(log_fatal, "crash: unhandled SEH 0x{:08X} at {} in {} (pid {} tid {})", record->ExceptionCode,
           record->ExceptionAddress, g_label, GetCurrentProcessId(), GetCurrentThreadId());
    log_stack();
    // The death is not swallowed: the earlier filter, or the system's own handling, still gets its
    // turn.
    return g_previous ? g_previous(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

// The C runtime's signal table is the whole process's: an abort() of the
// host or of another library reaches this handler too, and is handed on
// untouched. The runtime has reset the signal to its default before the
// call, so abort() goes on to end the process after the handlers return.
void shell_abort_handler(int signal_number) {
    if (platform::current_stack_in_this_module()) {
        // A terminate has already left its reason here, which must not be overwritten; a direct
        // abort() has left nothing.
        if (g_fault[0] == 0) std::snprintf(g_fault, sizeof g_fault, "unknown");
        platform::format_current_stack(g_stack, sizeof g_stack);
        const unsigned long long tick = GetTickCount64();
        write_text_record(tick);
        write_dump(tick, nullptr);
        TW_LOG(log_fatal, "crash: abort() in {} (pid {} tid {})", g_label, GetCurrentProcessId(),
               GetCurrentThreadId());
        log_stack();
    }
    const SignalHandler previous = g_previous_abort;
    // The three SIG_ values are markers and not functions to call, and calling this handler again
    // would recurse without end.
    if (previous != SIG_DFL && previous != SIG_IGN && previous != SIG_ERR && previous != shell_abort_handler)
        previous(signal_number);
}

// The C++ runtime is linked into this module, so only this module's code
// reaches its terminate handler.
[[noreturn]] void shell_terminate_handler() {
    if (const std::exception_ptr active = std::current_exception()) {
        try {
            // Rethrowing is the way to learn what the active exception is.
            std::rethrow_exception(active);
        } catch (const std::exception& error) {
            // The limits keep the text within its 512 bytes: 26 + 128 + 2 + 256 is 412. typeid on
            // the reference names the thrown type, not just std::exception.
            std::snprintf(g_fault, sizeof g_fault, "std::terminate: unhandled %.128s: %.256s",
                          demangled_type_name(typeid(error)).c_str(), error.what());
        } catch (...) {
            std::snprintf(g_fault, sizeof g_fault, "std::terminate: unhandled non-std exception");
        }
    } else {
        std::snprintf(g_fault, sizeof g_fault, "std::terminate with no active exception");
    }
    TW_LOG(log_fatal, "crash: {} in {}", std::string_view(g_fault), g_label);
    // Raises SIGABRT, which leads to shell_abort_handler and the writing of the files.
    std::abort();
}

void remember_module_path() {
    const std::string path = shell_module_path();
    // A missing or overlong path leaves "<unknown>" in place; the comparison keeps room for the
    // closing zero.
    if (path.empty() || path.size() >= sizeof g_module_path) return;
    std::memcpy(g_module_path, path.c_str(), path.size() + 1);
}

void arm(const char* host_label) {
    if (host_label) {
        const size_t n = std::min(std::strlen(host_label), kLabelBytes - 1);
        std::memcpy(g_label, host_label, n);
        g_label[n] = 0;
    }
    platform::install_crash_reporter();
    remember_module_path();
    // Read once here, so changing the variable later has no effect on this process.
    g_dump_wanted.store(shell_crash_dump_wanted());
    const std::wstring folder = shell_crash_folder();
    if (!folder.empty() && folder.size() < std::size(g_folder)) {
        // CreateDirectoryW makes one level at a time, so the parent comes first. The results are
        // ignored because the folders usually exist already.
        CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        prune_shell_crash_files(folder, L".txt");
        prune_shell_crash_files(folder, L".dmp");
        // Filled only once the folder has been prepared; the extra character is the closing zero.
        std::memcpy(g_folder, folder.c_str(), (folder.size() + 1) * sizeof(wchar_t));
    }
    const std::string shown = narrow(g_folder);
    if (g_dump_wanted.load())
        TW_NOTICE("crash: TARNWICK_CRASH_DUMP is set, so a death in this module writes a minidump (with the "
                  "memory its stacks point at) of this process to '{}' beside the text record. It is never "
                  "uploaded, and the newest {} of each are kept.",
                  shown, kKeepFiles);
    else
        TW_NOTICE("crash: a death in this module writes a short text record to '{}' - the fault, the stack and "
                  "the file being previewed. No memory dump, nothing uploaded; set TARNWICK_CRASH_DUMP=1 to add "
                  "a minidump. The newest {} are kept.",
                  shown, kKeepFiles);
    // The filter stays installed for the rest of the process: this module
    // must outlive any FreeLibrary of the host.
    platform::pin_this_module();
    // The handlers go in last, when everything they read is ready and the module can no longer be
    // unloaded from under them. The earlier signal handler and filter are kept so that deaths can
    // be handed on.
    g_previous_abort = std::signal(SIGABRT, shell_abort_handler);
    std::set_terminate(shell_terminate_handler);
    g_previous = SetUnhandledExceptionFilter(shell_crash_filter);
}

}  // namespace

std::string shell_module_path() {
    HMODULE module = nullptr;
    // Looking up this function's own address finds the module it is linked into, where a null name
    // would give the host's executable. The reference count is left alone, so there is nothing to
    // release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&shell_module_path), &module))
        return {};
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    // A length equal to the buffer size means the path was cut, and a cut path is not used.
    if (n == 0 || n >= MAX_PATH) return {};
    return narrow(std::wstring_view(path, n));
}

std::wstring shell_crash_folder() { return shell_crash_folder(platform::process_is_low_integrity()); }

std::wstring shell_crash_folder(bool low_integrity) {
    if (low_integrity) {
        const std::wstring root = dopus::fallback_store_root();
        // An empty root stays empty; adding to it would name a folder at the root of the current
        // drive.
        return root.empty() ? root : root + L"\\crash";
    }
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, DWORD(std::size(buffer)));
    // A value too long for the buffer is answered with the size it needs, which this also catches.
    // The longest accepted value, 991 characters, plus the 15 added below still fits g_folder.
    if (n == 0 || n >= std::size(buffer) - 32) return {};
    return std::wstring(buffer, n) + L"\\Tarnwick\\crash";
}

bool shell_crash_dump_wanted() {
    wchar_t value[16];
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_CRASH_DUMP", value, DWORD(std::size(value)));
    // Asks for a value of 1 to 7 characters that does not begin with 0: "1" turns dumps on, while
    // "0" or an unset variable leaves them off.
    return n >= 1 && n <= 7 && value[0] != L'0';
}

void prune_shell_crash_files(const std::wstring& folder, const wchar_t* extension) {
    struct Found {
        std::wstring name;
        ULONGLONG written;
    };
    std::vector<Found> files;
    WIN32_FIND_DATAW found;
    {
        const FolderSearch search(FindFirstFileW((folder + L"\\*" + extension).c_str(), &found));
        if (!search) return;
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            // Both halves of the file time are joined into one number, so a single comparison
            // orders the files by age.
            files.push_back({found.cFileName, (ULONGLONG(found.ftLastWriteTime.dwHighDateTime) << 32) |
                                                  found.ftLastWriteTime.dwLowDateTime});
        } while (FindNextFileW(search.get(), &found));
    }
    if (files.size() <= kKeepFiles) return;
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) { return a.written > b.written; });
    // With seven files, newest first, those at positions 5 and 6 are deleted. One that cannot be
    // deleted is left for a later arming.
    for (size_t i = kKeepFiles; i < files.size(); ++i) DeleteFileW((folder + L"\\" + files[i].name).c_str());
}

void note_preview_context(const PreviewContext& context) {
    try {
        // At most 1023 wide characters need up to 3069 bytes in UTF-8, which fits the 3072-byte
        // buffer.
        const std::wstring file = context.file.substr(0, kFileChars - 1);
        const size_t leaf = file.find_last_of(L"\\/");
        size_t dot = file.rfind(L'.');
        // A dot in a folder name is not an extension: in "C:\v1.2\readme" the dot is at 5 and the
        // last separator at 7, so there is none.
        if (leaf != std::wstring::npos && dot != std::wstring::npos && dot < leaf) dot = std::wstring::npos;
        copy_text(g_preview_file, sizeof g_preview_file, narrow(file), "<none>");
        copy_text(g_preview_extension, sizeof g_preview_extension,
                  dot == std::wstring::npos ? std::string() : narrow(file.substr(dot)), "<none>");
        copy_text(g_preview_initialise, sizeof g_preview_initialise, context.initialise ? context.initialise : "",
                  "none");
        g_preview_bytes = context.bytes;
        g_preview_pane = context.pane;
        g_preview_sized = context.sized;
        g_preview_pending = context.pending;
        g_preview_ticks = context.retry_ticks;
        g_preview_known.store(true);
        platform::crash_note_current_file(file.c_str(), context.bytes);
    } catch (...) {
    }
}

// Only the first successful call arms, so its label stays. If arming throws, the flag remains
// unset and the next call tries again; the exception does not reach the host.
void arm_crash_capture(const char* host_label) {
    static std::once_flag once;
    try {
        std::call_once(once, [host_label] { arm(host_label); });
    } catch (...) {
    }
}

}  // namespace tarnwick::explorer
