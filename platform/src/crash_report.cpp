// The crash reporter: process-wide facts, the unhandled-exception filter and
// the report it writes. Everything the filter touches lives in fixed static
// buffers, written with bounded copies: the process is dying when it runs.
#include "tarnwick/platform/crash_report.h"

#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "section_check.h"
#include "tarnwick/base/win_handles.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::platform {

// Shared with the consent and upload unit.
std::atomic<bool> g_crash_consent{false};

namespace {

// A fact holds at most 127 bytes and a terminator. wide_to_fact leaves a longer one empty, while
// copy_cut shortens it.
constexpr size_t FACT_BYTES = 128;
constexpr size_t MODULE_NAME_BYTES = 96;
// A line in format_crash_report takes at most 115 bytes: 95 of name, "+0x", 16 digits and a
// newline. 62 such lines would need 7130 bytes, so the copy there cuts the text at this size.
constexpr size_t FRAMES_BYTES = 4000;
// Equal to UPLOAD_BYTES in the upload unit, which reads no more than that of a report. With a
// larger value here, the end of a long report would not be sent.
constexpr size_t REPORT_BYTES = 16384;
constexpr int MAX_FRAMES = 62;
constexpr size_t KEEP_REPORTS = 5;

char g_host[FACT_BYTES];
char g_windows[FACT_BYTES];
char g_gpu[FACT_BYTES];
char g_driver[FACT_BYTES];
char g_file_ext[FACT_BYTES];
std::atomic<uint64_t> g_file_bytes{0};
std::atomic<int> g_facts_state{0};  // 0 not yet, 1 being gathered, 2 done

// Set by install_crash_reporter. While it is null, format_crash_report cannot tell whose crash it
// sees and leaves none out.
HMODULE g_module = nullptr;
std::atomic<bool> g_installed{false};
// The filter that was in place before ours: crash_filter hands each exception on to it, and
// uninstalling puts it back.
LPTOP_LEVEL_EXCEPTION_FILTER g_previous = nullptr;
// Raised by the first crash that gets a report attempt and not lowered again, so there is at most
// one attempt.
std::atomic<bool> g_report_written{false};
ThreadHandle g_upload_thread;
// Stays empty when no folder is known or its path has 1024 characters or more; write_report then
// does nothing.
wchar_t g_folder[1024];  // the reports folder, taken at installation
char g_frames[FRAMES_BYTES];
char g_report[REPORT_BYTES];

// UTF-16 into a fixed buffer; empty when it does not fit.
void wide_to_fact(const wchar_t* text, int length, char* out, size_t capacity) {
    out[0] = 0;
    if (!text || length <= 0) return;
    // The length leaves out the terminator, so the call writes none: one byte is held back for it
    // and set below. Text that does not fit makes the call return 0, and the zero at the front
    // hides whatever was already converted.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, out, int(capacity - 1), nullptr, nullptr);
    out[n > 0 ? n : 0] = 0;
}

// `out` must hold FACT_BYTES. Text of 200 bytes keeps its first 127.
void copy_cut(std::string_view text, char* out) {
    const size_t n = std::min(text.size(), FACT_BYTES - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Returns a pointer into `path`, not a copy: "C:\a\b.dll" gives "b.dll", and a path without a
// backslash comes back whole.
const wchar_t* after_last_backslash(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\') name = p + 1;
    return name;
}

void collect_crash_facts() {
    int expected = 0;
    // Only the caller that moves the state from 0 to 1 gathers. One that comes during state 1
    // returns at once and may find facts still empty; waiting could hang a dying process whose
    // gathering thread is the one that crashed.
    if (!g_facts_state.compare_exchange_strong(expected, 1)) return;
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path that was cut to fit returns MAX_PATH, so the host name stays empty rather than wrong.
    if (n > 0 && n < MAX_PATH) {
        const wchar_t* name = after_last_backslash(path);
        wide_to_fact(name, int(wcslen(name)), g_host, FACT_BYTES);
    }
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // RtlGetVersion gives the real version, where GetVersionEx answers according to the host
    // program's manifest. ntdll is loaded in every process, so a handle without a reference is
    // enough.
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
        if (auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))) {
            OSVERSIONINFOW info{};
            // The call reads this size to learn which structure it was given, so it has to be set
            // first.
            info.dwOSVersionInfoSize = sizeof info;
            if (get(&info) == 0)
                std::snprintf(g_windows, FACT_BYTES, "%lu.%lu.%lu", info.dwMajorVersion, info.dwMinorVersion,
                              info.dwBuildNumber);
        }
    g_facts_state.store(2);
}

// The module holding `address`: its file name (UTF-8, empty when it does not
// fit) and the address's offset from its base; false when none holds it.
bool module_of_address(uint64_t address, char* name, size_t capacity, uint64_t& offset) {
    // Name and offset are cleared before anything can fail, so callers may ignore the result and
    // print "?" and 0.
    name[0] = 0;
    offset = 0;
    HMODULE module = nullptr;
    // UNCHANGED_REFCOUNT matters: without it each looked-up frame would add a reference that
    // nobody releases, and the module could no longer be unloaded.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module) ||
        !module)
        return false;
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        const wchar_t* file = after_last_backslash(path);
        wide_to_fact(file, int(wcslen(file)), name, capacity);
    }
    // A module's handle is its base address. The offset stays the same wherever the module is
    // loaded, so reports from different runs can be compared.
    offset = address - reinterpret_cast<uint64_t>(module);
    return true;
}

// The cheaper lookup, for comparing modules only; null when the address belongs to none, as with
// generated code or a wild pointer.
HMODULE module_at(uint64_t address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(address), &module);
    return module;
}

// Up to 62 instruction pointers of the stack in `context`.
int walk_stack(CONTEXT context, uint64_t (&frames)[MAX_FRAMES]) {
    int count = 0;
    // The limit also ends the walk on a damaged stack whose frames lead round in a circle.
    while (count < MAX_FRAMES && context.Rip != 0) {
        frames[count++] = context.Rip;
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        // With unwind data, RtlVirtualUnwind turns the context into the caller's, so the next
        // round records the return address.
        if (function) {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                             &establisher, nullptr);
        } else {
            // A leaf function: the return address is on top of the stack,
            // when the stack pointer points at readable memory at all.
            if (!committed_range(reinterpret_cast<const void*>(context.Rsp), 8, false)) break;
            // This also serves a call through a bad function pointer: no unwind data is found for
            // the wild address, but the call has just pushed its return address here.
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
        }
    }
    return count;
}

// Bounded output: what does not fit is dropped.
struct Out {
    char* buffer;
    size_t capacity;
    size_t length = 0;
    void put(char c) {
        // `length` never passes `capacity`, and no terminator is added; users go by the length.
        if (length < capacity) buffer[length++] = c;
    }
    void raw(const char* text) {
        for (; *text; ++text) put(*text);
    }
    void escaped(std::string_view text) {
        for (const char byte : text) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be taken for control characters.
            const auto c = static_cast<unsigned char>(byte);
            if (c == '"' || c == '\\') {
                put('\\');
                put(char(c));
            } else if (c == '\n') {
                put('\\');
                put('n');
            } else if (c < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", c);
                raw(code);
            } else {
                put(char(c));
            }
        }
    }
    // Writes the comma after the value too, so another member has to follow; format_crash_report
    // ends with the number file_bytes for that reason. The key is not escaped.
    void member(const char* key, std::string_view value) {
        put('"');
        raw(key);
        raw("\":\"");
        escaped(value);
        raw("\",");
    }
};

// Writes the digits backwards into `digits` and copies them out in reverse: 42 with width 10 gives
// 0000000042. `width` may not exceed the 24 places of `digits`; a uint64_t needs 20 at most.
void append_decimal(wchar_t*& at, const wchar_t* end, uint64_t value, int width) {
    wchar_t digits[24];
    int n = 0;
    do {
        digits[n++] = wchar_t(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < width) digits[n++] = L'0';
    while (n > 0 && at < end) *at++ = digits[--n];
}

void write_report(EXCEPTION_POINTERS* pointers) {
    if (g_folder[0] == 0) return;
    wchar_t path[1100];
    // The path is put together by hand, without the heap, which the crash may have damaged. The
    // longest folder, 1023 characters, plus a separator, 10 digits, "_", 20 digits and ".json"
    // makes 1060, which fits in 1099.
    wchar_t* at = path;
    const wchar_t* end = path + std::size(path) - 1;
    for (const wchar_t* p = g_folder; *p && at < end; ++p) *at++ = *p;
    if (at < end) *at++ = L'\\';
    // The padding to 10 digits, enough for any process id, makes the sorted names follow the
    // numbers.
    append_decimal(at, end, GetCurrentProcessId(), 10);
    if (at < end) *at++ = L'_';
    append_decimal(at, end, GetTickCount64(), 0);
    for (const wchar_t* p = L".json"; *p && at < end; ++p) *at++ = *p;
    *at = 0;
    // Formatting comes before the file is created, so a crash that is not ours leaves no empty
    // file behind.
    const size_t bytes = format_crash_report(g_report, REPORT_BYTES, pointers);
    if (bytes == 0) return;
    // Sharing nothing keeps the uploader from opening a report that is half written; it skips the
    // file and finds it at a later start.
    const FileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), g_report, DWORD(bytes), &written, nullptr);
}

LONG WINAPI crash_filter(EXCEPTION_POINTERS* pointers) {
    const bool serious = pointers && pointers->ExceptionRecord && pointers->ContextRecord &&
                         (pointers->ExceptionRecord->ExceptionCode & 0xC0000000u) == 0xC0000000u;
    // The exchange comes last, so an exception without consent or of lesser severity does not use
    // up the one report. It also comes before the writing, so a second crashing thread does not
    // enter the shared buffers.
    if (g_crash_consent.load() && serious && !g_report_written.exchange(true)) write_report(pointers);
    // The earlier filter runs whether or not a report was written, so the host program's own crash
    // handling still takes place.
    return g_previous ? g_previous(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

bool variable(const wchar_t* name, std::wstring& value) {
    wchar_t buffer[260];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 260);
    // For a value that does not fit, the call returns the size it needs, which is above 259; that
    // counts as not set, and so does an empty value.
    if (n < 1 || n > 259) return false;
    value.assign(buffer, n);
    return true;
}

// LocalLow lies beside the Local folder, hence the step up. It is where a low-integrity process
// may write; empty when LOCALAPPDATA is not set.
std::wstring local_low_folder() {
    std::wstring local;
    return variable(L"LOCALAPPDATA", local) ? local + L"\\..\\LocalLow\\Tarnwick" : std::wstring();
}

}  // namespace

// A failure to read the token counts as not low.
bool process_is_low_integrity() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const TokenHandle token(raw);
    uint8_t buffer[256];
    DWORD size = 0;
    bool low = false;
    if (GetTokenInformation(token.get(), TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
        // The SID lies inside `buffer`, which must outlive its use. Its last part is the integrity
        // level.
        PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
        const DWORD rid = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
        low = rid < SECURITY_MANDATORY_MEDIUM_RID;
    }
    return low;
}

// Keeps the extension with its dot, and the size, but not the name. The dot is sought after the
// last separator, so "C:\a.b\part" has no extension.
void crash_note_current_file(const wchar_t* path, uint64_t bytes) {
    char ext[FACT_BYTES] = {};
    if (path) {
        const wchar_t* name = path;
        for (const wchar_t* p = path; *p; ++p)
            if (*p == L'\\' || *p == L'/') name = p + 1;
        const wchar_t* dot = wcsrchr(name, L'.');
        if (dot) wide_to_fact(dot, int(wcslen(dot)), ext, FACT_BYTES);
    }
    // The whole array is copied, so a null path or a file without an extension clears what the
    // file before it left.
    std::memcpy(g_file_ext, ext, FACT_BYTES);
    g_file_bytes.store(bytes);
}

void crash_note_gpu(std::string_view gpu, std::string_view driver) {
    copy_cut(gpu, g_gpu);
    copy_cut(driver, g_driver);
}

// Also the home of the consent file, which therefore does not depend on the integrity level.
std::wstring crash_data_folder() {
    std::wstring roaming;
    if (variable(L"APPDATA", roaming)) return roaming + L"\\Tarnwick";
    return local_low_folder();
}

std::wstring crash_reports_folder(bool low_integrity) {
    const std::wstring data = low_integrity ? local_low_folder() : crash_data_folder();
    return data.empty() ? std::wstring() : data + L"\\crash-reports";
}

std::wstring crash_reports_folder() { return crash_reports_folder(process_is_low_integrity()); }

// Reports may come from runs at either integrity level, so both folders are listed. Without
// APPDATA both calls give the LocalLow path, and the check for duplicates keeps it from being
// listed twice.
std::vector<std::wstring> crash_report_folders() {
    std::vector<std::wstring> folders;
    for (bool low : {false, true}) {
        const std::wstring folder = crash_reports_folder(low);
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

// Gives bare file names in sorted order, not paths; empty when the folder is missing or holds no
// report.
std::vector<std::wstring> crash_report_names(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const FolderSearch search(FindFirstFileW((folder + L"\\*.json").c_str(), &found));
    if (!search) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    std::sort(names.begin(), names.end());
    return names;
}

void prune_crash_reports(const std::wstring& folder) {
    if (folder.empty()) return;
    const std::vector<std::wstring> names = crash_report_names(folder);
    if (names.size() <= KEEP_REPORTS) return;
    // Keeps the last five in name order: of 7 names, 0 and 1 go. Adding to `i` avoids a
    // subtraction that would wrap for short lists.
    for (size_t i = 0; i + KEEP_REPORTS < names.size(); ++i) DeleteFileW((folder + L"\\" + names[i]).c_str());
}

// Returns the length written, or 0 when there is nothing to report. It fills the shared g_frames,
// so only one thread at a time may run it; crash_filter sees to that with g_report_written.
size_t format_crash_report(char* buffer, size_t capacity, EXCEPTION_POINTERS* pointers) {
    if (!buffer || capacity == 0 || !pointers || !pointers->ExceptionRecord || !pointers->ContextRecord) return 0;
    // Does nothing after a normal installation; it serves callers that format a report without
    // one.
    collect_crash_facts();
    char module[MODULE_NAME_BYTES];
    uint64_t offset = 0;
    const auto address = reinterpret_cast<uint64_t>(pointers->ExceptionRecord->ExceptionAddress);
    module_of_address(address, module, sizeof module, offset);
    char offset_text[24];
    std::snprintf(offset_text, sizeof offset_text, "0x%llx", static_cast<unsigned long long>(offset));

    uint64_t frames[MAX_FRAMES];
    const int count = walk_stack(*pointers->ContextRecord, frames);
    bool ours = false;
    size_t used = 0;
    g_frames[0] = 0;
    for (int i = 0; i < count; ++i) {
        if (g_module && module_at(frames[i]) == g_module) ours = true;
        char name[MODULE_NAME_BYTES];
        uint64_t frame_offset = 0;
        module_of_address(frames[i], name, sizeof name, frame_offset);
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%s+0x%llx\n", name[0] ? name : "?",
                                    static_cast<unsigned long long>(frame_offset));
        // snprintf returns the length it wanted, which may be more than it wrote, so that is
        // limited first, and then the room left in g_frames, less its terminator.
        const size_t take = std::min<size_t>(n > 0 ? std::min<size_t>(size_t(n), sizeof line - 1) : 0,
                                             FRAMES_BYTES - 1 - used);
        std::memcpy(g_frames + used, line, take);
        used += take;
        g_frames[used] = 0;
    }
    // A crash in the host program with no frame of ours on the stack is not ours to report.
    if (g_module && !ours) return 0;

    Out out{buffer, capacity};
    out.put('{');
    out.member("version", wire::version());
    out.member("host", g_host);
    out.member("windows", g_windows);
    out.member("gpu", g_gpu);
    out.member("driver", g_driver);
    out.member("module", module);
    out.member("offset", offset_text);
    out.member("file_ext", g_file_ext);
    out.member("frames", g_frames);
    char bytes[24];
    std::snprintf(bytes, sizeof bytes, "%llu", static_cast<unsigned long long>(g_file_bytes.load()));
    out.raw("\"file_bytes\":");
    out.raw(bytes);
    out.put('}');
    return out.length;
}

namespace {
// Asks anew on each call, so it works before install_crash_reporter has set g_module.
HMODULE this_module() { return module_at(reinterpret_cast<uint64_t>(&crash_in_this_module)); }
}  // namespace

bool crash_in_this_module(EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ExceptionRecord || !pointers->ContextRecord) return false;
    const HMODULE ours = this_module();
    if (!ours) return false;
    // The faulting address alone often decides, which saves walking the stack.
    if (module_at(reinterpret_cast<uint64_t>(pointers->ExceptionRecord->ExceptionAddress)) == ours) return true;
    uint64_t frames[MAX_FRAMES];
    const int count = walk_stack(*pointers->ContextRecord, frames);
    for (int i = 0; i < count; ++i)
        if (module_at(frames[i]) == ours) return true;
    return false;
}

namespace {

// DbgHelp's symbol lookup, loaded when the first stack is written: names
// undecorated, symbols loaded lazily for every module of the process. The
// lookup and its buffers are static (a dying thread may have little stack
// left) and taken by one thread at a time; a second thread writing a stack
// at the same moment gets lines without symbols instead of waiting.
constexpr unsigned SYMBOL_NAME_CHARS = 2000;
std::atomic_flag g_symbols_busy = ATOMIC_FLAG_INIT;
// Set before the first attempt, so a failed load is not tried again for every frame.
bool g_symbols_tried = false;
using SymFromAddrCall = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFO);
SymFromAddrCall g_sym_from_addr = nullptr;
alignas(SYMBOL_INFO) char g_symbol[sizeof(SYMBOL_INFO) + SYMBOL_NAME_CHARS];
char g_symbol_line[MODULE_NAME_BYTES + SYMBOL_NAME_CHARS + 48];

void load_symbol_lookup() {
    g_symbols_tried = true;
    HMODULE dbghelp = LoadLibraryW(L"dbghelp.dll");
    if (!dbghelp) return;
    using SetOptions = DWORD(WINAPI*)(DWORD);
    using Initialize = BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL);
    auto set_options = reinterpret_cast<SetOptions>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "SymSetOptions")));
    auto initialize = reinterpret_cast<Initialize>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "SymInitializeW")));
    auto from_addr = reinterpret_cast<SymFromAddrCall>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "SymFromAddr")));
    if (!set_options || !initialize || !from_addr) return;
    // The options have to come before the initialization, which already goes through the loaded
    // modules: deferred loading keeps it from reading all their symbols at once.
    set_options(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    // The pointer is set only after everything has succeeded, so a non-null value means the lookup
    // is ready.
    if (initialize(GetCurrentProcess(), nullptr, TRUE)) g_sym_from_addr = from_addr;
}

// The symbol holding `address` and the address's offset from it; null when
// none is known. Only while g_symbols_busy is held.
const char* symbol_of_address(uint64_t address, uint64_t& offset) {
    if (!g_symbols_tried) load_symbol_lookup();
    if (!g_sym_from_addr) return nullptr;
    auto* info = reinterpret_cast<SYMBOL_INFO*>(g_symbol);
    // Clears the head only, not the 2000 characters behind it. Name[0] belongs to the head, so the
    // check for an empty name below does not see the symbol before.
    std::memset(info, 0, sizeof(SYMBOL_INFO));
    info->SizeOfStruct = sizeof(SYMBOL_INFO);
    info->MaxNameLen = SYMBOL_NAME_CHARS;
    DWORD64 displacement = 0;
    if (!g_sym_from_addr(GetCurrentProcess(), address, &displacement, info) || info->Name[0] == 0) return nullptr;
    info->Name[std::min<ULONG>(info->NameLen, SYMBOL_NAME_CHARS - 1)] = 0;
    offset = displacement;
    // Points into g_symbol, which the next call overwrites; use it before looking up another
    // address.
    return info->Name;
}

// `frames` as lines "  #NN module!symbol+0xOFFSET" (the offset from the
// symbol) or, where no symbol is known, "  #NN module+0xOFFSET" (from the
// module's base), ending in CR LF, cut at whole lines.
size_t format_frames(char* buffer, size_t capacity, const uint64_t* frames, int count) {
    const bool symbols = !g_symbols_busy.test_and_set(std::memory_order_acquire);
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        char name[MODULE_NAME_BYTES];
        uint64_t offset = 0;
        module_of_address(frames[i], name, sizeof name, offset);
        char plain[160];
        char* line = plain;
        size_t line_size = sizeof plain;
        uint64_t symbol_offset = 0;
        const char* symbol = symbols ? symbol_of_address(frames[i], symbol_offset) : nullptr;
        int n;
        if (symbol) {
            // The large static line is touched only with a symbol in hand, and so only by the
            // thread holding g_symbols_busy.
            line = g_symbol_line;
            line_size = sizeof g_symbol_line;
            n = std::snprintf(line, line_size, "  #%02u %s!%s+0x%llx\r\n", unsigned(i), name[0] ? name : "?", symbol,
                              static_cast<unsigned long long>(symbol_offset));
        } else {
            n = std::snprintf(line, line_size, "  #%02u %s+0x%llx\r\n", unsigned(i), name[0] ? name : "?",
                              static_cast<unsigned long long>(offset));
        }
        // Breaking off here instead of cutting keeps each line whole; the >= leaves a byte for the
        // terminator.
        if (n <= 0 || size_t(n) >= line_size || used + size_t(n) >= capacity) break;
        std::memcpy(buffer + used, line, size_t(n));
        used += size_t(n);
        buffer[used] = 0;
    }
    if (symbols) g_symbols_busy.clear(std::memory_order_release);
    return used;
}

// The calling thread's stack from the caller of this function on; never
// inlined, so that its own frame is the first one skipped.
__attribute__((noinline)) int walk_current_stack(uint64_t (&frames)[MAX_FRAMES]) {
    CONTEXT context = {};
    RtlCaptureContext(&context);
    return walk_stack(context, frames);
}

}  // namespace

// Unlike format_crash_report, this does not ask whose crash it is. The buffer holds a valid,
// possibly empty, string even when 0 is returned.
size_t format_crash_stack(char* buffer, size_t capacity, EXCEPTION_POINTERS* pointers) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    if (!pointers || !pointers->ContextRecord) return 0;
    uint64_t frames[MAX_FRAMES];
    const int count = walk_stack(*pointers->ContextRecord, frames);
    return format_frames(buffer, capacity, frames, count);
}

// Tells whether this module was entered a second time through another one. The frames at the top
// that are ours are passed over first: ours, ours, host, ours gives true, but ours, ours, host
// gives false.
bool current_stack_in_this_module() {
    const HMODULE ours = this_module();
    if (!ours) return false;
    uint64_t frames[MAX_FRAMES];
    const int count = walk_current_stack(frames);
    int i = 0;
    while (i < count && module_at(frames[i]) == ours) ++i;
    for (; i < count; ++i)
        if (module_at(frames[i]) == ours) return true;
    return false;
}

size_t format_current_stack(char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    uint64_t frames[MAX_FRAMES];
    const int count = walk_current_stack(frames);
    return format_frames(buffer, capacity, frames, count);
}

// After this the module stays loaded until the process ends, however often it is freed.
void pin_this_module() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pin_this_module), &module);
}

void install_crash_reporter() {
    // A second call does nothing until uninstall_crash_reporter lowers the flag.
    if (g_installed.exchange(true)) return;
    try {
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&install_crash_reporter), &g_module);
        collect_crash_facts();
        g_crash_consent.store(crash_consent_given());
        const std::wstring folder = crash_reports_folder();
        // The folder is prepared even without consent, so that consent given later in the session
        // takes effect at once. The strict comparison leaves room for the terminator.
        if (!folder.empty() && folder.size() < std::size(g_folder)) {
            // CreateDirectoryW makes one level at a time, so the parent comes first. That a folder
            // already exists is no problem, so the results are not checked.
            CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr);
            CreateDirectoryW(folder.c_str(), nullptr);
            prune_crash_reports(folder);
            std::memcpy(g_folder, folder.c_str(), (folder.size() + 1) * sizeof(wchar_t));
        }
        // Comes after the facts and the folder, so the filter finds them filled from its first
        // call.
        g_previous = SetUnhandledExceptionFilter(crash_filter);
        if (g_crash_consent.load()) {
            HMODULE held = nullptr;
            // No UNCHANGED_REFCOUNT here: the thread runs code of this module and needs a
            // reference of its own. upload_crash_reports gives it back as it exits; if no thread
            // starts, it is freed here.
            if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&install_crash_reporter), &held)) {
                g_upload_thread.reset(CreateThread(nullptr, 0, upload_crash_reports, held, 0, nullptr));
                if (!g_upload_thread) FreeLibrary(held);
            }
        }
    } catch (...) {
    }
}

void uninstall_crash_reporter() {
    if (g_upload_thread) {
        // The wait has a limit so that a slow server cannot hold up the unloading for good. A
        // thread still running afterwards is covered by its own module reference.
        WaitForSingleObject(g_upload_thread.get(), 12000);
        g_upload_thread.reset();
    }
    if (g_installed.exchange(false)) SetUnhandledExceptionFilter(g_previous);
    g_previous = nullptr;
}

}  // namespace tarnwick::platform
