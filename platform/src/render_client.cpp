/*
 * Runs renders in a separate helper process and fetches the pictures through shared memory.
 * start() creates a pipe, two sections and a cancel event, launches the helper and shakes hands
 * with it. post_and_wait() admits one request at a time to cycle(), which writes the request into
 * one section, sends a RENDER frame, waits for the DONE frame and copies the pixels out of the
 * other section. The pipe has one read buffer and one read OVERLAPPED, so a reply still owed to an
 * abandoned request must be drained before the next read. Teardown claims the same slot before it
 * closes anything.
 */
#include "tarnwick/platform/render_client.h"

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "tarnwick/base/log.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::platform {
namespace {

using wire::RenderDoneCode;

// When the caller passes a cancel callback, waits are cut into slices of this length so that the
// callback runs between them. With 60 ms left, the waits are 25, 25 and 10 ms.
constexpr uint32_t SLICE_MS = 25;
// These three codes are handed to TerminateProcess below, so that a later describe_helper_exit()
// can tell which path ended the helper. exit_code_name() repeats the numbers as literals, so a
// change here needs the same change there.
constexpr DWORD EXIT_UNACKNOWLEDGED_CANCEL = 5;
constexpr DWORD EXIT_PENDING_READ = 6;
constexpr DWORD EXIT_WOULD_NOT_EXIT = 7;
// The length that handshake() demands of both the HELLO and the HELLO_ACK, and the size of its
// local copy of them.
constexpr uint32_t HELLO_BYTES = 64;

// Counts from system start, so setting the wall clock neither stretches nor shortens a deadline.
// It moves in steps of the system timer, typically 10 to 16 ms.
uint64_t now_ms() { return GetTickCount64(); }

// The first call measures and the second converts. The length is passed explicitly, so no
// terminator is counted: a single é gives n = 2. A failed measurement gives an empty string.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Copies the bytes because a field inside a frame need not be aligned for a direct 32-bit load.
// The value is taken in the machine's own byte order.
uint32_t u32_at(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t u64_at(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A directory of that name counts as missing, and so does a path whose attributes cannot be read
// for whatever reason, denied access included.
bool file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A security descriptor that grants the current user and SYSTEM full access
// and nobody else anything; the pipe, both sections and the cancel event
// are created with it.
class OwnerOnlySecurity {
public:
    // Whichever step fails, descriptor_ stays null and get() passes that on, so the caller has one
    // thing to test.
    OwnerOnlySecurity() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        // This call is meant to fail; it only reports how many bytes the TOKEN_USER and the SID
        // stored behind it need.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<uint8_t> buffer(size ? size : 1);
        wchar_t* sid_text = nullptr;
        if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid_text)) {
            // The P after D: keeps inherited entries out, so the list holds exactly the two
            // entries written here.
            const std::wstring sddl = std::wstring(L"D:P(A;;GA;;;") + sid_text + L")(A;;GA;;;SY)";
            LocalFree(sid_text);
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                 nullptr);
        }
        CloseHandle(token);
        attributes_.nLength = sizeof attributes_;
        // Points at memory the converter allocated with LocalAlloc; the destructor frees it, so
        // this object must outlive every call that is given get().
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~OwnerOnlySecurity() {
        if (descriptor_) LocalFree(descriptor_);
    }
    // A copy would free the same descriptor a second time.
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    // Null has to be treated as a failure. Windows reads null attributes as a request for the
    // default descriptor, so passing it on would quietly create the objects with different access
    // rights.
    SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// 259 is what Windows reports for a process that has not ended yet, so describing a live helper
// prints "still running".
const char* exit_code_name(DWORD code) {
    switch (code) {
    case 0: return "EXIT_OK";
    case 2: return "EXIT_USAGE";
    case 1: return "EXIT_FAILURE";
    case 3: return "3 - what an abort gives; NOT one of the helper's documented codes";
    case 5: return "terminated by this client after an unacknowledged cancel";
    case 6: return "terminated by this client to release a pending read";
    case 7: return "terminated by this client after it would not exit";
    // The helper's serve endings sit apart from what an abort (3) or a crash
    // seen through wine (5, 9, 253) gives.
    case 10: return "EXIT_DEVICE_LOST (a TDR)";
    case 11: return "EXIT_HANDSHAKE";
    case 12: return "EXIT_TRANSPORT";
    case 13: return "EXIT_FAULT_INJECTED";
    case 259: return "still running";
    case 0xFFFFFFFF:
        return "0xFFFFFFFF - NOT one of the helper's documented codes; it died before its own code ran (loader or "
               "runtime failure, or an external termination)";
    default: return "an undocumented exit code";
    }
}

// These errors mean that the other end of the pipe has closed. Callers turn them into
// IoResult::Gone or HelperDied, while other errors count as plain I/O failures.
bool pipe_gone_error(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

// One shader file stands for the whole folder. The result only steers the choice between
// candidates: an executable without shaders can still be returned and started.
bool has_shaders(const std::wstring& exe) {
    const size_t cut = exe.find_last_of(L"\\/");
    const std::wstring dir = cut == std::wstring::npos ? std::wstring() : exe.substr(0, cut);
    const std::wstring shaders = dir + L"\\shaders";
    if (file_exists(shaders + L"\\forward.frag.spv")) return true;
    static std::mutex lock;
    static std::set<std::wstring> warned;
    std::lock_guard<std::mutex> guard(lock);
    // insert() reports true only the first time a path is added, so each executable is warned
    // about once per process. The set is shared by all clients, hence the lock.
    if (warned.insert(exe).second)
        TW_WARN("render: {} has no {}\\{} beside it - every render through it will fail with ShaderMissing and be "
                "refused. This is an incomplete install or a stray copy of the executable.",
                narrow(exe), narrow(shaders), "forward.frag.spv");
    return false;
}

// Shared by every client in the process and atomic, because clients on different threads may be
// making names at the same moment.
std::atomic<uint64_t> instance_counter{0};

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// without a name. A value outside the enum falls through to the last line.
const char* render_status_name(RenderStatus status) {
    switch (status) {
    case RenderStatus::Ok: return "Ok";
    case RenderStatus::NoHelper: return "NoHelper";
    case RenderStatus::StartFailed: return "StartFailed";
    case RenderStatus::VersionMismatch: return "VersionMismatch";
    case RenderStatus::LayoutMismatch: return "LayoutMismatch";
    case RenderStatus::Cancelled: return "Cancelled";
    case RenderStatus::Deadline: return "Deadline";
    case RenderStatus::HelperDied: return "HelperDied";
    case RenderStatus::DeviceLost: return "DeviceLost";
    case RenderStatus::ProtocolError: return "ProtocolError";
    case RenderStatus::OutOfDeviceMemory: return "OutOfDeviceMemory";
    case RenderStatus::ShaderMissing: return "ShaderMissing";
    case RenderStatus::HelperInternalError: return "HelperInternalError";
    case RenderStatus::BadRequest: return "BadRequest";
    case RenderStatus::TextureMissing: return "TextureMissing";
    }
    return "<out of range>";
}

// The four names share one id, made of the process id and 16 hex digits. The digits mix the
// performance counter, the thread id, the tick count and a running number, so that names made
// close together still differ. start_helper() additionally refuses any name that turns out to be
// taken.
TransportNames make_transport_names() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const uint64_t n = instance_counter.fetch_add(1);
    const uint64_t value = (uint64_t(counter.QuadPart) * 0x9E3779B97F4A7C15ull) ^
                           (uint64_t(GetCurrentThreadId()) << 32) ^ GetTickCount64() ^ (n * 0x100000001B3ull);
    TransportNames names;
    names.id = std::to_wstring(GetCurrentProcessId()) + L"-";
    wchar_t hex[17];
    // Takes the top four bits first: i = 0 shifts by 60 and i = 15 by 0. A value of 0x1f comes out
    // as fourteen zeros followed by 1f.
    for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(value >> (60 - 4 * i)) & 15];
    hex[16] = 0;
    names.id += hex;
    names.pipe = L"\\\\.\\pipe\\tarnwick-" + names.id;
    names.request_section = L"Local\\tarnwick-req-" + names.id;
    names.pixel_section = L"Local\\tarnwick-px-" + names.id;
    names.cancel_event = L"Local\\tarnwick-cancel-" + names.id;
    return names;
}

// Meant for log lines, so it returns a readable phrase on failure too. The handle must still be
// open, which is why callers use it before close_all().
std::string describe_helper_exit(HANDLE process) {
    if (!process) return "no child process handle";
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code))
        return "its exit code could not be read (GetLastError " + std::to_string(GetLastError()) + ")";
    return "exit code " + std::to_string(code) + " (" + exit_code_name(code) + ")";
}

// Tries the candidates in order and takes the first that has shaders beside it. Failing that it
// returns the first that exists, and failing that the first path in the list, which need not
// exist; the caller therefore has to check the file again.
std::wstring find_render_helper_beside(HMODULE module) {
    std::wstring name(260, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(module, name.data(), DWORD(name.size()));
        if (got == 0) return {};
        // A result equal to the buffer size means the path was cut, so only a smaller one is
        // accepted as complete.
        if (got < name.size()) {
            name.resize(got);
            break;
        }
        // The buffer doubles from 260 characters: 520, 1040 and so on up to 66560. If the path is
        // still cut at that size, the search gives up with an empty string.
        if (name.size() > 65535) return {};
        name.resize(name.size() * 2);
    }
    const size_t cut = name.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    const std::wstring dir = name.substr(0, cut);
    const std::wstring candidates[] = {
        dir + L"\\Tarnwick\\tarnwick_render.exe",
        dir + L"\\tarnwick_render.exe",
        dir + L"\\render\\tarnwick_render.exe",
        dir + L"\\..\\render\\tarnwick_render.exe",
    };
    // Points into the candidates array, so the string is copied out on return while the array
    // still exists.
    const std::wstring* first_existing = nullptr;
    for (const std::wstring& candidate : candidates) {
        if (!file_exists(candidate)) continue;
        if (!first_existing) first_existing = &candidate;
        if (has_shaders(candidate)) return candidate;
    }
    return first_existing ? *first_existing : candidates[0];
}

// The environment variable wins over whatever lies beside the module. If it names a file that does
// not exist, a warning is logged and the normal search goes on.
std::wstring find_render_helper() {
    wchar_t buffer[512];
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_RENDER_EXE", buffer, 512);
    // On success the call returns the length without the terminator, at most 511 here. 0 means
    // unset or empty, and 512 or more is the size a longer value would need, with nothing usable
    // in the buffer.
    if (n >= 1 && n <= 511) {
        const std::wstring path(buffer, n);
        if (file_exists(path)) {
            // Called for its warning alone; a path the user set is used with or without shaders.
            has_shaders(path);
            return path;
        }
        TW_WARN("render: TARNWICK_RENDER_EXE points at {}, which does not exist", narrow(path));
    }
    HMODULE self = nullptr;
    // Looks the module up by the address of this very function, so if the code sits in a DLL the
    // search starts beside that DLL and not beside the host program. The reference count is left
    // as it was, so there is nothing to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&find_render_helper), &self))
        return {};
    std::wstring beside = find_render_helper_beside(self);
    if (beside.empty() || !file_exists(beside)) return {};
    return beside;
}

// ---- the client ----

RenderClient::RenderClient(RenderClientOptions options) : options_(std::move(options)) {}

// Exceptions are stopped here, because one that leaves a destructor ends the process through
// std::terminate.
RenderClient::~RenderClient() {
    try {
        if (!teardown()) {
            leaked_ = true;
            TW_WARN("render: the render client could not be torn down safely and has been leaked rather than freed - "
                    "see the WARN above for what was still in flight");
        }
    } catch (...) {
        note_boundary_exception("RenderClient::~RenderClient", "teardown threw");
    }
}

// The helper may write while this copies, so two fields of the result can stem from different
// moments. Use it for single fields, as with device_tier, and not to compare fields with each
// other.
RequestControlBlock RenderClient::block_copy() const {
    RequestControlBlock block;
    if (request_view_) std::memcpy(&block, request_view_, sizeof block);
    return block;
}

// The offset must be a multiple of 8, or the store might not happen in one piece. Offset 16 holds
// the cancel word; 24 and 32 are the words that the two functions below read and that cycle()
// clears before each request.
void RenderClient::block_write_u64(uint32_t offset, uint64_t value) {
    if (!request_view_) return;
    // A plain aligned 64-bit store the helper reads from its own view.
    reinterpret_cast<volatile uint64_t*>(request_view_ + offset)[0] = value;
}

// 0 means that the client is not started or that the word has not been written since cycle() last
// cleared it. Real request ids are passed to the helper in the RENDER frame.
uint64_t RenderClient::helper_current_request() const {
    if (!started_ || !request_view_) return 0;
    return reinterpret_cast<const volatile uint64_t*>(request_view_ + 24)[0];
}

uint64_t RenderClient::helper_progress() const {
    if (!started_ || !request_view_) return 0;
    return reinterpret_cast<const volatile uint64_t*>(request_view_ + 32)[0];
}

// A client that started once and then stopped answers why it stopped; the
// start status of that start is Ok and must not be taken for a picture.
RenderStatus RenderClient::not_started_status() const {
    if (helper_not_found_) return RenderStatus::NoHelper;
    if (start_status_ != RenderStatus::Ok) return start_status_;
    // A teardown of a running client records Ok as the reason, and that comes out here as
    // NoHelper, so a stopped client never answers Ok.
    return stop_status_ != RenderStatus::Ok ? stop_status_ : RenderStatus::NoHelper;
}

// Only the state changes; the handles and views stay open. The next start() sees them, tears them
// down and launches a new helper, so this may be called in the middle of a request without pulling
// memory from under it.
void RenderClient::mark_stopped(RenderStatus why) {
    started_ = false;
    stop_status_ = why;
}

// want is the total counted from the start of the view, not an increase: with 256 bytes committed,
// a want of 20256 commits the range up to there. Pages that are already committed keep their
// contents, and the total does not shrink until close_all() sets it to 0.
bool RenderClient::commit(uint8_t* view, uint64_t& committed, uint64_t want) {
    if (want <= committed) return true;
    if (!VirtualAlloc(view, SIZE_T(want), MEM_COMMIT, PAGE_READWRITE)) return false;
    committed = want;
    return true;
}

// Once the helper's file has been found, failures of start_helper() that are not exceptions end
// here, so the objects created so far are closed before the caller sees false.
bool RenderClient::fail_start(RenderStatus status) {
    start_status_ = status;
    teardown();
    start_status_ = status;
    return false;
}

bool RenderClient::start(CancelCallback cancel, void* user) {
    try {
        return start_helper(cancel, user);
    } catch (...) {
        // An exception skips fail_start(), so handles may be left in the members. The next start()
        // finds and closes them first.
        note_boundary_exception("RenderClient::start", "starting the helper threw");
        start_status_ = RenderStatus::StartFailed;
        return false;
    }
}

// The order matters. The sections, the pipe and the cancel event exist before the process is
// launched, because it gets their names on its command line, and the connect is already pending so
// that the helper finds a listening pipe. started_ turns true only after the handshake.
bool RenderClient::start_helper(CancelCallback cancel, void* user) {
    if (started_) return true;
    // What a stopped helper left behind goes first.
    if ((pipe_ != INVALID_HANDLE_VALUE || process_ || request_section_) && !teardown()) {
        start_status_ = RenderStatus::StartFailed;
        return false;
    }
    // Fresh names for each start, so a new helper cannot run into objects that an earlier one
    // still holds open.
    names_ = make_transport_names();

    std::wstring path = options_.helper_path.empty() ? find_render_helper() : options_.helper_path;
    if (path.empty() || !file_exists(path)) {
        helper_not_found_ = true;
        start_status_ = RenderStatus::NoHelper;
        TW_WARN("render: tarnwick_render.exe was not found beside this module; the GPU path is unavailable and every "
                "render is refused");
        return false;
    }
    helper_not_found_ = false;
    // Clears the reason left by an earlier stop. Otherwise not_started_status() could later report
    // why a previous helper ended.
    stop_status_ = RenderStatus::Ok;

    OwnerOnlySecurity security;
    if (!security.get()) {
        TW_WARN("render: could not build the security descriptor of the transport's objects (GetLastError {})",
                GetLastError());
        return fail_start(RenderStatus::StartFailed);
    }
    // Both events are manual-reset and start unset. ReadFile, WriteFile and ConnectNamedPipe clear
    // the event in their OVERLAPPED when an operation begins. The read event also serves the
    // connect, which works because the two are never pending together.
    read_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    write_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!read_event_ || !write_event_) {
        TW_WARN("render: could not create the transport's I/O events (GetLastError {})", GetLastError());
        return fail_start(RenderStatus::StartFailed);
    }

    // The plan points straight at the members, so when the loop stops halfway the handles already
    // created are where close_all() looks for them.
    struct SectionPlan {
        const std::wstring* name;
        uint64_t bytes;
        HANDLE* handle;
        uint8_t** view;
    } plans[] = {{&names_.request_section, REQUEST_SECTION_BYTES, &request_section_, &request_view_},
                 {&names_.pixel_section, PIXEL_SECTION_BYTES, &pixel_section_, &pixel_view_}};
    for (SectionPlan& plan : plans) {
        // Cleared first, so that ERROR_ALREADY_EXISTS below can only come from this call and not
        // from an earlier one.
        SetLastError(0);
        *plan.handle = CreateFileMappingW(INVALID_HANDLE_VALUE, security.get(), PAGE_READWRITE | SEC_RESERVE,
                                          DWORD(plan.bytes >> 32), DWORD(plan.bytes & 0xFFFFFFFFu),
                                          plan.name->c_str());
        // Read at once, before logging or another call can overwrite it.
        const DWORD error = GetLastError();
        if (!*plan.handle) {
            TW_WARN("render: CreateFileMappingW({}) failed (GetLastError {})", narrow(*plan.name), error);
            return fail_start(RenderStatus::StartFailed);
        }
        // CreateFileMappingW succeeds on a taken name and returns a handle to the existing
        // section. That handle is closed and set to null, so that nothing later maps or closes it
        // again.
        if (error == ERROR_ALREADY_EXISTS) {
            CloseHandle(*plan.handle);
            *plan.handle = nullptr;
            TW_WARN("render: the shared section {} already exists - refusing to attach to a mapping this client did "
                    "not create (a stale helper from a previous run, or two clients given the same instance id)",
                    narrow(*plan.name));
            return fail_start(RenderStatus::StartFailed);
        }
    }
    for (SectionPlan& plan : plans) {
        *plan.view = static_cast<uint8_t*>(MapViewOfFile(*plan.handle, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!*plan.view) {
            TW_WARN("render: MapViewOfFile failed (GetLastError {})", GetLastError());
            return fail_start(RenderStatus::StartFailed);
        }
    }
    // The sections were created with SEC_RESERVE, so the views have addresses but no memory behind
    // them yet. Touching a page before commit() has covered it is an access violation.
    committed_request_ = 0;
    committed_pixel_ = 0;
    // Only the control block is needed for the handshake; cycle() commits the rest to fit each
    // request.
    if (!commit(request_view_, committed_request_, CONTROL_BLOCK_BYTES)) {
        TW_WARN("render: could not commit the control block (GetLastError {})", GetLastError());
        return fail_start(RenderStatus::StartFailed);
    }
    RequestControlBlock block;
    block.magic = CONTROL_BLOCK_MAGIC;
    block.block_bytes = CONTROL_BLOCK_BYTES;
    // These tell the helper where the words are. They have to match the offsets given to
    // block_write_u64() and the one helper_progress() reads.
    block.cancel_offset = 16;
    block.progress_offset = 32;
    // -1 stands for a device that is not up yet. read_device_report() ignores the block while it
    // is there, and drain_abandoned() picks its grace period by it.
    block.device_tier = -1;
    std::memcpy(request_view_, &block, sizeof block);

    // Only local clients, and (checked after the connect) only the helper's process.
    pipe_ = CreateNamedPipeW(names_.pipe.c_str(),
                             PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                             4096, 4096, 0, security.get());
    if (pipe_ == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        TW_WARN("render: CreateNamedPipeW({}) failed (GetLastError {}){}", narrow(names_.pipe), error,
                error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY
                    ? " - a pipe of that name already exists; refusing to attach to an instance this client did not "
                      "create"
                    : "");
        return fail_start(RenderStatus::StartFailed);
    }
    SetLastError(0);
    // Manual-reset, so once set it stays set until cycle() resets it for the next request.
    cancel_event_ = CreateEventW(security.get(), TRUE, FALSE, names_.cancel_event.c_str());
    // If the name was taken, the handle to the foreign event is already in cancel_event_, and
    // fail_start() closes it along with the rest.
    if (!cancel_event_ || GetLastError() == ERROR_ALREADY_EXISTS) {
        TW_WARN("render: could not create the cancel event (GetLastError {})", GetLastError());
        return fail_start(RenderStatus::StartFailed);
    }

    // A connection made before the helper exists is nobody's to keep: it is
    // dropped and the connect posted again.
    for (int attempt = 0; !connect_pending_; ++attempt) {
        connect_ov_ = OVERLAPPED{};
        connect_ov_.hEvent = read_event_;
        const DWORD error = ConnectNamedPipe(pipe_, &connect_ov_) ? ERROR_PIPE_CONNECTED : GetLastError();
        if (error == ERROR_IO_PENDING) {
            connect_pending_ = true;
        } else if (error == ERROR_PIPE_CONNECTED && attempt < 3) {
            // Attempts 0, 1 and 2 drop an early connection and listen again. A fourth one ends the
            // start, so a process that keeps connecting cannot hold the loop for good.
            DisconnectNamedPipe(pipe_);
        } else {
            TW_WARN("render: ConnectNamedPipe failed (GetLastError {})", error);
            return fail_start(RenderStatus::StartFailed);
        }
    }

    // The path and each name are quoted so that spaces do not split them. The helper opens the
    // objects by these names, and no handles are inherited.
    std::wstring command = L"\"" + path + L"\" --serve";
    for (const std::wstring* name :
         {&names_.pipe, &names_.request_section, &names_.pixel_section, &names_.cancel_event})
        command += L" \"" + *name + L"\"";
    if (!options_.fault.empty()) command += L" --fault " + std::wstring(options_.fault.begin(), options_.fault.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer
    // and not c_str().
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
        TW_WARN("render: CreateProcessW({}) failed (GetLastError {})", narrow(path), GetLastError());
        return fail_start(RenderStatus::StartFailed);
    }
    // Stored in members straight away, so that from here on fail_start() can wait for the process,
    // terminate it if need be and close both handles.
    process_ = info.hProcess;
    thread_ = info.hThread;
    process_id_ = info.dwProcessId;

    // wait_connected() has already set start_status_ to the reason; it is passed on unchanged.
    if (!wait_connected(cancel, user)) return fail_start(start_status_);

    const RenderStatus shaken = handshake();
    start_status_ = shaken;
    if (shaken != RenderStatus::Ok) return fail_start(shaken);
    // Set last, so that post_and_wait() turns requests away until the helper has been accepted.
    started_ = true;
    return true;
}

// Waits for the helper to connect; any other process that connects first is
// disconnected and the wait goes on.
bool RenderClient::wait_connected(CancelCallback cancel, void* user) {
    const uint64_t began = now_ms();
    const uint32_t limit = options_.timings.connect_ms;
    for (;;) {
        const uint64_t spent = now_ms() - began;
        DWORD result = WAIT_TIMEOUT;
        // When the limit is used up no further wait is made. The result stays WAIT_TIMEOUT and
        // falls through to the failure report below.
        if (spent < limit) {
            const uint32_t left = uint32_t(limit - spent);
            HANDLE handles[] = {read_event_, process_};
            result = WaitForMultipleObjects(2, handles, FALSE, cancel ? std::min(left, SLICE_MS) : left);
            if (result == WAIT_TIMEOUT && cancel) {
                cancel(user);
                continue;
            }
        }
        if (result == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            // The result is collected even though the event is set, because the event shows only
            // that the connect ended, not that it succeeded.
            const bool ok = GetOverlappedResult(pipe_, &connect_ov_, &ignored, FALSE) ||
                            GetLastError() == ERROR_PIPE_CONNECTED;
            connect_pending_ = false;
            if (!ok) {
                TW_WARN("render: ConnectNamedPipe failed (GetLastError {})", GetLastError());
                start_status_ = RenderStatus::StartFailed;
                return false;
            }
            ULONG client = 0;
            // Compares the peer's process id with the one CreateProcessW returned, so that only
            // the process launched above gets to the handshake.
            if (GetNamedPipeClientProcessId(pipe_, &client) && client == process_id_) return true;
            TW_WARN("render: a process other than the helper (pid {}, expected {}) connected to {}; disconnecting it",
                    client, process_id_, narrow(names_.pipe));
            DisconnectNamedPipe(pipe_);
            connect_ov_ = OVERLAPPED{};
            connect_ov_.hEvent = read_event_;
            if (ConnectNamedPipe(pipe_, &connect_ov_) || GetLastError() != ERROR_IO_PENDING) {
                TW_WARN("render: ConnectNamedPipe failed (GetLastError {})", GetLastError());
                start_status_ = RenderStatus::StartFailed;
                return false;
            }
            // Set again for the new connect, so that teardown knows an operation still refers to
            // connect_ov_ and cancels it first.
            connect_pending_ = true;
            continue;
        }
        // The process handle is second in the list, so this is reached only when the helper ended
        // without the connect completing.
        const bool exited = result == WAIT_OBJECT_0 + 1;
        TW_WARN("render: the helper did not connect to {} within {} ms - {}", narrow(names_.pipe), limit,
                exited ? "it exited first, with " + describe_helper_exit(process_)
                       : "the wait itself failed or timed out (WaitForMultipleObjects returned " +
                             std::to_string(result) + ")");
        start_status_ = exited ? RenderStatus::HelperDied : RenderStatus::StartFailed;
        return false;
    }
}

// Sends one frame and returns only once the write has ended, so the caller may free the frame
// straight away. The timeout limits the wait before the cancel; settling the write afterwards can
// add to it. Callers compare written with the frame size themselves, since Ok does not check it.
RenderClient::IoResult RenderClient::write_frame(const std::vector<uint8_t>& frame, uint32_t timeout_ms,
                                                 DWORD& written) {
    written = 0;
    write_ov_ = OVERLAPPED{};
    write_ov_.hEvent = write_event_;
    // The write finished at once. The byte count is read again from the OVERLAPPED, as the value
    // WriteFile stores directly is not dependable for overlapped handles.
    if (WriteFile(pipe_, frame.data(), DWORD(frame.size()), &written, &write_ov_)) {
        GetOverlappedResult(pipe_, &write_ov_, &written, FALSE);
        return IoResult::Ok;
    }
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return pipe_gone_error(error) ? IoResult::Gone : IoResult::Failed;
    HANDLE handles[] = {write_event_, process_};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, timeout_ms);
    if (result != WAIT_OBJECT_0) CancelIoEx(pipe_, &write_ov_);
    // Always wait for the write to settle: the frame and the OVERLAPPED are ours.
    const BOOL ok = GetOverlappedResult(pipe_, &write_ov_, &written, TRUE);
    error = ok ? 0 : GetLastError();
    // Tested before the wait result: a write that completed just as it was being cancelled did
    // reach the pipe and counts as Ok even after a timeout.
    if (ok) return IoResult::Ok;
    // If the process ended during the wait, the write reports it was cancelled, so the wait result
    // has to be looked at as well as the error.
    if (result == WAIT_OBJECT_0 + 1 || pipe_gone_error(error)) return IoResult::Gone;
    if (result == WAIT_TIMEOUT) return IoResult::Timeout;
    return IoResult::Failed;
}

// Starts the one read this client may have open. ERROR_IO_PENDING means that a read is now
// outstanding, whether it is still running or already done, so callers have a single path: wait
// for the event, then collect. Any other value means that no read was started.
DWORD RenderClient::post_read() {
    read_ov_ = OVERLAPPED{};
    read_ov_.hEvent = read_event_;
    pipe_broke_ = false;
    DWORD got = 0;
    if (ReadFile(pipe_, read_buffer_, DONE_FRAME_BYTES, &got, &read_ov_)) {
        read_outstanding_ = true;  // completed at once; its event is set
        return ERROR_IO_PENDING;
    }
    const DWORD error = GetLastError();
    // ERROR_MORE_DATA means the buffer is full and the message goes on. It counts as outstanding
    // too; whoever collects the read sees the same error and has to drop the rest of the message.
    if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) {
        read_outstanding_ = true;
        return ERROR_IO_PENDING;
    }
    return error;
}

// Reads one message into the read buffer (handshake frames).
RenderClient::IoResult RenderClient::read_frame(uint32_t timeout_ms, DWORD& got, DWORD& error) {
    got = 0;
    error = post_read();
    if (error != ERROR_IO_PENDING) return pipe_gone_error(error) ? IoResult::Gone : IoResult::Failed;
    HANDLE handles[] = {read_event_, process_};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, timeout_ms);
    if (result != WAIT_OBJECT_0) {
        // The helper may still write; settle the read before anything reuses the buffer.
        CancelIoEx(pipe_, &read_ov_);
        GetOverlappedResult(pipe_, &read_ov_, &got, TRUE);
        read_outstanding_ = false;
        return result == WAIT_OBJECT_0 + 1 ? IoResult::Gone : IoResult::Timeout;
    }
    const BOOL ok = GetOverlappedResult(pipe_, &read_ov_, &got, FALSE);
    error = ok ? 0 : GetLastError();
    read_outstanding_ = false;
    if (ok) return IoResult::Ok;
    if (error == ERROR_MORE_DATA) {
        // Adds the dropped bytes, so that got is the length of the whole message and the caller's
        // length check rejects it. Without the sum an overlong frame would look like one exactly
        // as long as the buffer. The cap keeps the sum within a DWORD.
        got = DWORD(std::min<uint64_t>(uint64_t(got) + discard_message_rest(), 0xFFFFFFFFu));
        return IoResult::Ok;
    }
    return pipe_gone_error(error) ? IoResult::Gone : IoResult::Failed;
}

// Reads off and drops what is left of a message longer than the read buffer,
// so that the next read starts at the next message; returns the bytes dropped.
uint64_t RenderClient::discard_message_rest() {
    uint64_t dropped = 0;
    std::vector<uint8_t> scratch(4096);
    OVERLAPPED ov{};
    for (;;) {
        ov = OVERLAPPED{};
        ov.hEvent = read_event_;
        DWORD got = 0;
        BOOL ok = ReadFile(pipe_, scratch.data(), DWORD(scratch.size()), &got, &ov);
        DWORD error = ok ? 0 : GetLastError();
        if (!ok && error == ERROR_IO_PENDING) {
            // Gives each piece a limited time, then cancels it. The call after it waits for the
            // read to settle in either case, because the scratch buffer and the OVERLAPPED are
            // locals that the kernel must be done with before this returns.
            if (WaitForSingleObject(read_event_, options_.timings.cancel_ack_ms) != WAIT_OBJECT_0)
                CancelIoEx(pipe_, &ov);
            ok = GetOverlappedResult(pipe_, &ov, &got, TRUE);
            error = ok ? 0 : GetLastError();
        } else if (ok || error == ERROR_MORE_DATA) {
            GetOverlappedResult(pipe_, &ov, &got, FALSE);
        }
        dropped += got;
        // Goes on only while the pipe reports more data. A rest of 10000 bytes is read as 4096,
        // 4096 and 1808, and the last read succeeds and ends the loop. An error also ends it, with
        // the bytes counted so far.
        if (ok || error != ERROR_MORE_DATA) return dropped;
    }
}

// Sends HELLO, then expects the helper's HELLO and its HELLO_ACK, in that order. Version and
// layout are compared before the frame is parsed, and any result but Ok makes start_helper() tear
// everything down again.
RenderStatus RenderClient::handshake() {
    const uint32_t version = options_.protocol_version_override ? options_.protocol_version_override
                                                                : wire::PROTOCOL_VERSION;
    std::vector<uint8_t> hello = wire::encode_hello(0, 0);
    // Bytes 4 to 7 carry the version. Writing it over the encoded frame is what puts
    // protocol_version_override into effect; without an override the same constant is used for
    // sending and comparing.
    std::memcpy(hello.data() + 4, &version, 4);
    DWORD written = 0;
    if (write_frame(hello, options_.timings.handshake_ms, written) != IoResult::Ok || written != hello.size()) {
        TW_WARN("render: the helper did not accept a HELLO frame");
        return RenderStatus::StartFailed;
    }

    DWORD got = 0, error = 0;
    IoResult read = read_frame(options_.timings.handshake_ms, got, error);
    if (read != IoResult::Ok || got != HELLO_BYTES) {
        const char* why = read == IoResult::Timeout ? "timed out"
                          : read == IoResult::Gone  ? "the helper exited"
                          : read == IoResult::Ok    ? "short frame"
                                                    : "read failed";
        if (read == IoResult::Ok)
            TW_WARN("render: a handshake frame arrived {} bytes long; every frame in this protocol is exactly {}", got,
                    HELLO_BYTES);
        TW_WARN("render: no HELLO from the helper ({})", why);
        return read == IoResult::Gone ? RenderStatus::HelperDied : RenderStatus::StartFailed;
    }
    uint8_t frame[HELLO_BYTES];
    std::memcpy(frame, read_buffer_, HELLO_BYTES);
    const uint32_t their_version = u32_at(frame + 4);
    // Read from the raw bytes ahead of parse_hello(), so that a different version is reported as
    // VersionMismatch whatever the parser would make of the frame.
    if (their_version != version) {
        TW_WARN("render: protocol version mismatch - tarnwick_render.exe speaks protocol version {}, this build speaks "
                "protocol version {}. Refusing the helper and every render is refused; install a matching helper.",
                their_version, version);
        return RenderStatus::VersionMismatch;
    }
    const uint64_t their_digest = u64_at(frame + 8);
    // Reached only when the versions agree. It catches two builds with the same version number
    // whose structures are laid out differently, which would otherwise misread each other's
    // fields.
    if (their_digest != wire::LAYOUT_DIGEST) {
        TW_WARN("render: wire layout digest mismatch - tarnwick_render.exe computes 0x{:016x}, this build computes "
                "0x{:016x}, at the same protocol version {}. The two binaries were built from different definitions "
                "of RenderSettings; refusing the helper; every render is refused.",
                their_digest, wire::LAYOUT_DIGEST, version);
        return RenderStatus::LayoutMismatch;
    }
    wire::HelloFrame theirs;
    if (const auto r = wire::parse_hello({frame, HELLO_BYTES}, theirs); r != wire::CheckResult::None) {
        TW_WARN("render: the helper's HELLO did not parse ({})", wire::check_result_name(r));
        return RenderStatus::ProtocolError;
    }
    if (theirs.role != 1) {
        TW_WARN("render: the peer identified itself as role {}, not as the helper", theirs.role);
        return RenderStatus::ProtocolError;
    }

    read = read_frame(options_.timings.handshake_ms, got, error);
    if (read != IoResult::Ok) {
        TW_WARN("render: no HELLO_ACK from the helper");
        return read == IoResult::Gone ? RenderStatus::HelperDied : RenderStatus::StartFailed;
    }
    // Copies at most what the local frame can hold. A frame of the wrong length is not parsed; it
    // gets the matching Too_Short or Trailing_Bytes result below.
    std::memcpy(frame, read_buffer_, std::min<DWORD>(got, HELLO_BYTES));
    wire::HelloAckFrame ack;
    const auto r = got == HELLO_BYTES ? wire::parse_hello_ack({frame, HELLO_BYTES}, ack)
                                      : (got < HELLO_BYTES ? wire::CheckResult::Too_Short
                                                           : wire::CheckResult::Trailing_Bytes);
    if (r != wire::CheckResult::None) {
        TW_WARN("render: the helper's HELLO_ACK did not parse ({})", wire::check_result_name(r));
        return RenderStatus::ProtocolError;
    }
    // Only the value 1 counts as accepted; any other goes on to the refusal status.
    if (ack.accepted == 1) return RenderStatus::Ok;
    TW_WARN("render: the helper refused this client's HELLO with status {}",
            wire::render_done_code_name(RenderDoneCode(ack.status)));
    switch (RenderDoneCode(ack.status)) {
    case RenderDoneCode::ProtocolMismatch: return RenderStatus::VersionMismatch;
    case RenderDoneCode::LayoutMismatch: return RenderStatus::LayoutMismatch;
    case RenderDoneCode::InternalError: return RenderStatus::HelperInternalError;
    case RenderDoneCode::ShaderMissing: return RenderStatus::ShaderMissing;
    // A refusal with any other status, including one outside the enum, means that the two sides do
    // not understand each other.
    default: return RenderStatus::ProtocolError;
    }
}

// Polls the outstanding read without waiting; true when it has ended.
bool RenderClient::poll_read(bool& pipe_broke) {
    pipe_broke = false;
    // With no read open there is nothing to wait for, so this counts as ended.
    if (!read_outstanding_) return true;
    if (pipe_ == INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    if (GetOverlappedResult(pipe_, &read_ov_, &got, FALSE)) {
        read_outstanding_ = false;
        return true;
    }
    const DWORD error = GetLastError();
    // Still running: read_outstanding_ stays set, because the kernel may yet write into the read
    // buffer.
    if (error == ERROR_IO_INCOMPLETE) return false;
    read_outstanding_ = false;
    if (error == ERROR_MORE_DATA) {
        // The reply was longer than the buffer. Its rest is dropped here, or the next read would
        // begin in the middle of this message.
        discard_message_rest();
    } else if (pipe_gone_error(error)) {
        pipe_broke = true;
        pipe_broke_ = true;
    }
    return true;
}

// Returns true when the read has ended, so the next request can start at once. False means that
// the helper has not answered in time and the read still owns the buffer; the callers then note
// the request as abandoned.
bool RenderClient::signal_cancel(uint64_t request_id, RenderDoneCode reason) {
    // The id goes in before the event is set, so a helper woken by the event already finds which
    // request to stop. The pipe frame follows as a third way of telling it.
    block_write_u64(16, request_id);
    SetEvent(cancel_event_);
    DWORD written = 0;
    const IoResult sent = write_frame(wire::encode_cancel(request_id, uint32_t(reason)), options_.timings.cancel_ack_ms,
                                      written);
    if (sent == IoResult::Ok && written != 64)
        TW_WARN("render: partial control-frame write - {} of {} bytes reached the pipe", written, 64);
    // With no read open no answer can arrive, so there is nothing to wait for.
    if (!read_outstanding_) return true;
    if (WaitForSingleObject(read_event_, options_.timings.cancel_ack_ms) != WAIT_OBJECT_0) return false;
    bool broke = false;
    return poll_read(broke);
}

// On a missing answer it records the id and the time, and drain_abandoned() uses both when the
// next request comes. The client stays started, so the helper and its uploads can be used again.
void RenderClient::abandon_after_deadline(uint64_t request_id) {
    if (signal_cancel(request_id, RenderDoneCode::Cancelled)) return;
    abandoned_id_ = request_id;
    abandoned_at_ms_ = now_ms();
    TW_INFO("render: request {} exceeded its deadline and the helper has not answered within {} ms. It is NOT being "
            "terminated - it still holds the device and the uploaded scene that made this render slow, and killing it "
            "would make the next one pay the same cost again. The reply is drained by the next request.",
            request_id, options_.timings.cancel_ack_ms);
}

// Does the same bookkeeping as abandon_after_deadline(), with a reason the caller picks. Inside
// cycle() it has to be called through this->, because the callback parameter there has the same
// name.
void RenderClient::cancel(uint64_t request_id, RenderDoneCode reason) {
    if (signal_cancel(request_id, reason)) return;
    abandoned_id_ = request_id;
    abandoned_at_ms_ = now_ms();
    TW_WARN("render: the helper did not acknowledge the cancel of request {} within {} ms. It is NOT being terminated "
            "- it cannot read the cancel word during device creation or a texture upload, and killing it there would "
            "make the next render pay the same cold cost again. The reply is drained by the next request.",
            request_id, options_.timings.cancel_ack_ms);
}

// Gets rid of the read an earlier request left open. True means that a new read may be posted.
// False with helper_gone set means that the helper ended or was terminated here; false without it
// means that it is still busy and the new request has to be refused.
bool RenderClient::drain_abandoned(uint32_t remaining_ms, bool& helper_gone) {
    helper_gone = false;
    bool broke = false;
    if (!read_outstanding_) {
        abandoned_id_ = 0;
        return true;
    }
    // A read can be open without a request having been abandoned. It is only polled, with no
    // waiting and no termination.
    if (abandoned_id_ == 0) return poll_read(broke);
    const uint64_t id = abandoned_id_;
    // A read also ends when the pipe breaks. That case is split off from a real answer, or the
    // next request would be sent to a helper that no longer exists.
    auto went_away = [&] {
        TW_WARN("render: the read for abandoned request {} completed because the helper went away, not because it "
                "answered - {}",
                id, describe_helper_exit(process_));
        abandoned_id_ = 0;
        helper_gone = true;
        mark_stopped(RenderStatus::HelperDied);
        return false;
    };
    // The first look takes no time and so works even when the caller has no time left. Only after
    // it is the remaining time spent on waiting.
    if (poll_read(broke)) {
        if (broke) return went_away();
        abandoned_id_ = 0;
        return true;
    }
    if (remaining_ms > 0 && WaitForSingleObject(read_event_, remaining_ms) == WAIT_OBJECT_0 && poll_read(broke)) {
        if (broke) return went_away();
        TW_DEBUG("render: drained the late reply to abandoned request {} before posting a new one", id);
        abandoned_id_ = 0;
        return true;
    }
    // The grace period depends on whether the helper ever reported a device, and it counts from
    // the moment of abandonment, not from this request. With a grace of 5000 ms, say, a helper
    // abandoned 3000 ms ago is left alone and one abandoned 6000 ms ago is terminated.
    const bool device_up = block_copy().device_tier != -1;
    const uint64_t grace = device_up ? options_.timings.grace_device_up_ms : options_.timings.grace_device_down_ms;
    const uint64_t since = now_ms() - abandoned_at_ms_;
    if (since < grace) {
        TW_WARN("render: tarnwick_render.exe is still working on abandoned request {} after {} ms ({}, so it is given "
                "{} ms); this render is refused and the helper is left alone",
                id, since, device_up ? "its device is up" : "its device is not up yet", grace);
        return false;
    }
    TW_WARN("render: tarnwick_render.exe (pid {}) has not answered abandoned request {} in {} ms and {}; declaring it "
            "wedged and terminating it. The next render pays the device bring-up from nothing.",
            process_id_, id, since, device_up ? "its device was already up" : "never brought its device up");
    if (process_) {
        TerminateProcess(process_, EXIT_UNACKNOWLEDGED_CANCEL);
        WaitForSingleObject(process_, options_.timings.cancel_ack_ms);
    }
    // The read is cancelled and collected after the process has ended. If it does not settle in
    // time, read_outstanding_ stays set and teardown takes care of it.
    CancelIoEx(pipe_, &read_ov_);
    if (WaitForSingleObject(read_event_, options_.timings.cancel_ack_ms) == WAIT_OBJECT_0) poll_read(broke);
    abandoned_id_ = 0;
    mark_stopped(RenderStatus::HelperDied);
    helper_gone = true;
    return false;
}

void RenderClient::read_device_report() {
    const RequestControlBlock block = block_copy();
    // The helper has not filled in the block yet, so the values from an earlier report are kept.
    if (block.device_tier == -1) return;
    device_tier_ = block.device_tier;
    // The count comes from the other process and is capped at the size of the name array before it
    // is used as a length.
    const uint32_t n = std::min(block.device_name_bytes, MAX_DEVICE_NAME_BYTES);
    device_description_.assign(reinterpret_cast<const char*>(block.device_name), n);
    if (device_description_.empty()) device_description_ = "undetermined";
    // 0 means that no budget was reported and leaves the last known one in place.
    if (block.device_budget != 0) device_budget_ = block.device_budget;
}

// Has to run whenever the contents of the request section can no longer be relied on. upload()
// skips copies on the strength of these fields, so one left behind would let the helper render
// from bytes that are gone. They are cleared together for that reason.
void RenderClient::forget_uploads() {
    upload_key_ = upload_bytes_ = 0;
    base_key_ = base_bytes_ = 0;
    skin_key_ = 0;
    skin_replaced_ = false;
    span_offset_ = span_bytes_ = 0;
}

// Writes the request into the section at byte 256, copying only what the
// section does not already hold. `payload` is bytes + appended; every range
// below is checked against it in 64 bits before it is touched.
void RenderClient::upload(const RequestView& request, const void* header_record, uint64_t payload,
                          bool same_upload) {
    const wire::RequestHeader& header = *static_cast<const wire::RequestHeader*>(header_record);
    uint8_t* at = request_view_ + CONTROL_BLOCK_BYTES;
    const uint64_t base = request.bytes.size();
    // The request's own bytes over [offset, offset + bytes), from the base and the appended span.
    auto restore = [&](uint64_t offset, uint64_t bytes) {
        // Written as a subtraction so that offset + bytes cannot wrap around and pass. A range
        // that does not fit is left alone.
        if (offset > payload || bytes > payload - offset) return;
        // Takes one run from each source. With a base of 1000 bytes and a payload of 1200,
        // restoring 200 bytes at 900 copies 100 from the end of the base and then 100 from the
        // start of the appended span.
        for (uint64_t i = offset; i < offset + bytes;) {
            const bool in_base = i < base;
            const uint64_t run = in_base ? std::min(offset + bytes, base) - i : offset + bytes - i;
            const uint8_t* from = in_base ? request.bytes.data() + i : request.appended.data() + (i - base);
            std::memcpy(at + i, from, size_t(run));
            i += run;
        }
    };
    auto inside = [&](uint64_t offset, uint64_t bytes) { return offset <= payload && bytes <= payload - offset; };

    if (same_upload) {
        // The base bytes are already there.
    } else if (request.base_key != 0 && request.base_key == base_key_ && base_bytes_ >= base) {
        // The section holds this base from an earlier request.
    } else {
        // A full copy is made when neither key matches, and always when both keys are 0. It
        // overwrites the whole base, so the notes on a replaced skin and span are dropped with it.
        std::memcpy(at, request.bytes.data(), size_t(base));
        base_key_ = request.base_key;
        base_bytes_ = base;
        skin_key_ = 0;
        skin_replaced_ = false;
        span_offset_ = span_bytes_ = 0;
    }
    // Copied on each request, since the appended bytes have no key of their own to recognise them
    // by.
    if (!request.appended.empty()) std::memcpy(at + base, request.appended.data(), request.appended.size());

    // Without a separate header the front of the base is written again. That is needed even if the
    // base was not copied, because an earlier request may have put its own header over it.
    const std::span<const uint8_t> front = request.header.empty() ? request.bytes : request.header;
    // Limited to the bytes ahead of the first section and to what both spans hold, so a
    // replacement header cannot run into section data or past its own end.
    const uint64_t front_bytes = std::min({wire::request_start_of_sections(header.placement_count),
                                           uint64_t(front.size()), uint64_t(request.bytes.size())});
    std::memcpy(at, front.data(), size_t(front_bytes));

    const wire::SectionSlot skin = header.slot(wire::SectionId::skin);
    if (skin.bytes != 0 && inside(skin.offset, skin.bytes)) {
        // A skin is copied unless the section already holds it under the same non-zero key. With
        // key 7 in place, a second request with key 7 copies nothing, while key 8 or key 0 does. A
        // skin whose size differs from the slot is not copied.
        if (!request.skin.empty() && request.skin.size() == skin.bytes &&
            (request.skin_key == 0 || request.skin_key != skin_key_ || !skin_replaced_)) {
            std::memcpy(at + skin.offset, request.skin.data(), skin.bytes);
            skin_key_ = request.skin_key;
            // Remembers that the slot no longer holds the request's own bytes, so that a later
            // request without a skin puts those back.
            skin_replaced_ = true;
        } else if (request.skin.empty() && skin_replaced_) {
            restore(skin.offset, skin.bytes);
            skin_key_ = 0;
            skin_replaced_ = false;
        }
    }

    const wire::SectionSlot lights = header.slot(wire::SectionId::lights);
    if (lights.bytes != 0 && inside(lights.offset, lights.bytes)) {
        if (!request.lights.empty() && request.lights.size() == lights.bytes)
            std::memcpy(at + lights.offset, request.lights.data(), lights.bytes);
        else if (request.lights.empty() && same_upload)
            restore(lights.offset, lights.bytes);
    }

    // A span that is empty or would run past the payload is ignored, and an earlier span is still
    // undone in that case.
    const bool span_fits = !request.further.empty() && inside(request.further_offset, request.further.size());
    // Bytes under an earlier span go back first unless the new one covers exactly them.
    if (span_bytes_ != 0 && !(span_fits && request.further_offset == span_offset_ &&
                              request.further.size() == span_bytes_))
        restore(span_offset_, span_bytes_);
    // Cleared before the new span is noted, so that a request without one leaves nothing to
    // restore next time.
    span_offset_ = span_bytes_ = 0;
    if (span_fits) {
        std::memcpy(at + request.further_offset, request.further.data(), request.further.size());
        span_offset_ = request.further_offset;
        span_bytes_ = request.further.size();
    }
}

// Lets the system take the memory back while the views and the committed totals stay as they are.
// The pages can still be written, but their old contents are lost, so the upload notes are dropped
// first and the next request copies everything again. The control block is kept.
bool RenderClient::decommit() {
    using DiscardFn = DWORD(WINAPI*)(PVOID, SIZE_T);
    // Looked up once at run time, because not every Windows version has this function. If it is
    // absent or fails, MEM_RESET is tried in its place.
    static const DiscardFn discard = reinterpret_cast<DiscardFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "DiscardVirtualMemory")));
    forget_uploads();
    bool ok = true;
    auto give_back = [&](uint8_t* from, uint64_t bytes, const char* what) {
        // Only whole pages beyond the control block can go.
        const uint64_t page = 4096;
        // Rounds the start up and the end down, so that a page shared with something else is kept.
        // A range of 0x2F00 bytes at 0x10100 gives back 0x11000 to 0x13000, and a range with no
        // whole page in it gives back nothing.
        const uintptr_t begin = (uintptr_t(from) + page - 1) & ~uintptr_t(page - 1);
        const uintptr_t end = (uintptr_t(from) + bytes) & ~uintptr_t(page - 1);
        if (end <= begin) return;
        const SIZE_T size = SIZE_T(end - begin);
        if (discard && discard(reinterpret_cast<void*>(begin), size) == ERROR_SUCCESS) return;
        if (VirtualAlloc(reinterpret_cast<void*>(begin), size, MEM_RESET, PAGE_READWRITE)) return;
        TW_WARN("render: could not give back {} bytes of the {} (GetLastError {})", size, what, GetLastError());
        ok = false;
    };
    if (request_view_ && committed_request_ > CONTROL_BLOCK_BYTES)
        give_back(request_view_ + CONTROL_BLOCK_BYTES, committed_request_ - CONTROL_BLOCK_BYTES, "request section");
    if (pixel_view_ && committed_pixel_ > 0) give_back(pixel_view_, committed_pixel_, "pixel section");
    return ok;
}

RenderStatus RenderClient::post_bytes(std::span<const uint8_t> request, std::span<uint8_t> output,
                                      CancelCallback cancel, void* user, uint32_t deadline_ms, uint64_t upload_key) {
    // The other spans stay empty, so the bytes have to be a complete request with its header in
    // front.
    RequestView view;
    view.bytes = request;
    return post_and_wait(view, output, cancel, user, deadline_ms, upload_key);
}

// Lets one request at a time into cycle(). Exceptions are caught in both layers: the inner one
// makes sure that the slot is freed again, and the outer one covers the slot handling itself.
RenderStatus RenderClient::post_and_wait(const RequestView& request, std::span<uint8_t> output,
                                         CancelCallback cancel, void* user, uint32_t deadline_ms,
                                         uint64_t upload_key) {
    try {
        if (!started_) return not_started_status();
        // Taken before the wait for the slot, so that cycle() can count time spent queueing behind
        // another render.
        const uint64_t began = now_ms();
        {
            std::unique_lock<std::mutex> lock(slot_lock_);
            // The predicate guards against spurious wake-ups. On a timeout the slot was never
            // claimed, so returning here must not free it.
            if (!slot_free_.wait_for(lock, std::chrono::milliseconds(deadline_ms), [&] { return !slot_busy_; })) {
                TW_DEBUG("render: another render was still in flight after {} ms; this transport serves one request at "
                         "a time",
                         deadline_ms);
                return RenderStatus::Deadline;
            }
            slot_busy_ = true;
        }
        // Stays in place if cycle() throws, so the caller gets ProtocolError and not a stale
        // success.
        RenderStatus status = RenderStatus::ProtocolError;
        try {
            status = cycle(request, output, cancel, user, deadline_ms, upload_key, began);
        } catch (...) {
            note_boundary_exception("RenderClient::post_and_wait", "a request cycle threw");
        }
        {
            // Runs after a normal return and after an exception alike. Left busy, the slot would
            // make each later request wait out its deadline, and teardown would refuse to close
            // anything.
            std::lock_guard<std::mutex> lock(slot_lock_);
            slot_busy_ = false;
        }
        slot_free_.notify_one();
        return status;
    } catch (...) {
        note_boundary_exception("RenderClient::post_and_wait", "waiting for the slot threw");
        return RenderStatus::ProtocolError;
    }
}

// Handles one request while the slot is held. Everything that can be refused is checked before
// shared memory is touched. Then come the drain of an old reply, the upload, the posted read and
// the RENDER frame, and at last the wait for the answer.
RenderStatus RenderClient::cycle(const RequestView& request, std::span<uint8_t> output, CancelCallback cancel,
                                 void* user, uint32_t deadline_ms, uint64_t upload_key, uint64_t began) {
    // Checked again because the request that held the slot before may have stopped the client.
    if (!started_) return not_started_status();
    const uint64_t header_bytes = wire::REQUEST_HEADER_BYTES;
    const bool replaced_header = !request.header.empty();
    // Both the bytes and a replacement header have to be long enough, as the copy into the header
    // structure below reads its full size. An absent replacement is skipped.
    for (const std::span<const uint8_t>* part : {&request.bytes, &request.header}) {
        if (part == &request.header && !replaced_header) continue;
        if (part->size() < header_bytes) {
            TW_WARN("render: the request is {} bytes, shorter than the {}-byte header", part->size(), header_bytes);
            return RenderStatus::ProtocolError;
        }
    }
    wire::RequestHeader header;
    // A replacement header is the one that counts, so the checks below apply to the size and
    // sample count actually sent.
    std::memcpy(&header, (replaced_header ? request.header : request.bytes).data(), sizeof header);
    const uint64_t handed = uint64_t(request.bytes.size()) + uint64_t(request.appended.size());
    if (handed != header.payload_bytes) {
        TW_WARN("render: the request declares payload_bytes {} but the caller handed over {} bytes - refusing rather "
                "than shipping a truncated payload",
                header.payload_bytes, handed);
        return RenderStatus::ProtocolError;
    }
    if (header.width < 1 || header.width > MAX_PICTURE_SIDE || header.height < 1 || header.height > MAX_PICTURE_SIDE) {
        TW_WARN("render: the request asks for {}x{}, outside the 1..{} this transport carries", header.width,
                header.height, MAX_PICTURE_SIDE);
        return RenderStatus::ProtocolError;
    }
    // Widened to 64 bits before multiplying. Four bytes per pixel: 100x50 needs 20000.
    const uint64_t picture_bytes = uint64_t(header.width) * header.height * 4;
    if (uint64_t(output.size()) < picture_bytes) {
        TW_WARN("render: the caller's output span holds {} bytes; a {}x{} BGRA8 frame needs {}", output.size(),
                header.width, header.height, picture_bytes);
        return RenderStatus::ProtocolError;
    }
    if (header.sample_budget == 0) {
        TW_WARN("render: the request asks for 0 samples; a render needs at least one");
        return RenderStatus::ProtocolError;
    }

    const uint64_t needed = handed + CONTROL_BLOCK_BYTES;
    if (needed > REQUEST_SECTION_BYTES) {
        TW_WARN("render: the request needs {} bytes of shared section; the reserve is {}", needed,
                REQUEST_SECTION_BYTES);
        return RenderStatus::OutOfDeviceMemory;
    }
    if (!commit(request_view_, committed_request_, needed)) {
        TW_WARN("render: could not commit {} bytes of the request section (GetLastError {})", needed, GetLastError());
        return RenderStatus::OutOfDeviceMemory;
    }
    // Room for four times the picture, capped at the size of the section: 20000 bytes of pixels
    // commit 80000. If the cap falls below the picture itself, map_done() refuses to copy it.
    const uint64_t pixel_room = std::min(picture_bytes * 4, PIXEL_SECTION_BYTES);
    if (!commit(pixel_view_, committed_pixel_, pixel_room)) {
        TW_WARN("render: could not commit {} bytes of the pixel section (GetLastError {})", pixel_room,
                GetLastError());
        return RenderStatus::OutOfDeviceMemory;
    }

    // Counts from the moment the caller entered post_and_wait() and gives 0 once the time is used
    // up, so the unsigned subtraction cannot wrap.
    auto left_ms = [&]() -> uint32_t {
        const uint64_t spent = now_ms() - began;
        return spent >= deadline_ms ? 0 : uint32_t(deadline_ms - spent);
    };
    // The read buffer and its OVERLAPPED still belong to the kernel, and the helper may still be
    // reading the section. Neither may be touched until the old reply is in.
    if (read_outstanding_) {
        bool gone = false;
        if (!drain_abandoned(left_ms(), gone)) return gone ? RenderStatus::HelperDied : RenderStatus::Deadline;
    }

    // Ids only go up within a client, which is how collect_done() tells a late reply from a wrong
    // one.
    const uint64_t id = next_request_id_++;
    reports_ = DoneReports{};
    // The words and the event still carry the state of the last request. They are cleared before
    // the RENDER frame goes out, or an old cancel signal could stop the new render.
    block_write_u64(16, 0);
    block_write_u64(24, 0);
    block_write_u64(32, 0);
    ResetEvent(cancel_event_);

    // Must be complete before the RENDER frame is sent, since the helper may read the section from
    // then on. Upload key 0 never matches, and a matching key counts only if the payload size is
    // the same too.
    upload(request, &header, handed, upload_key != 0 && upload_key == upload_key_ && upload_bytes_ == handed);
    upload_key_ = upload_key;
    upload_bytes_ = handed;

    // The read is posted before the request is sent, so a closed pipe shows up here and the cancel
    // paths below have a read they can wait on.
    DWORD error = post_read();
    if (error != ERROR_IO_PENDING) {
        if (pipe_gone_error(error)) {
            TW_WARN("render: the control pipe was already closed when the render was posted - {}",
                    describe_helper_exit(process_));
            mark_stopped(RenderStatus::HelperDied);
            return RenderStatus::HelperDied;
        }
        TW_WARN("render: ReadFile on the control pipe failed (GetLastError {})", error);
        return RenderStatus::ProtocolError;
    }

    const std::vector<uint8_t> frame = wire::encode_render(id, header.payload_bytes, header.width, header.height,
                                                           header.sample_budget);
    DWORD written = 0;
    // At least 1 ms, so that a deadline that is already used up still gives the write a moment to
    // finish.
    const IoResult sent = write_frame(frame, std::max<uint32_t>(left_ms(), 1), written);
    if (sent == IoResult::Timeout) {
        abandon_after_deadline(id);
        return RenderStatus::Deadline;
    }
    if (sent == IoResult::Gone) {
        TW_WARN("render: the helper exited before the RENDER frame reached it");
        mark_stopped(RenderStatus::HelperDied);
        return RenderStatus::HelperDied;
    }
    if (sent == IoResult::Failed) {
        // The frame may or may not have arrived, so the helper is told to stop and the open read
        // is settled or marked as abandoned.
        this->cancel(id, RenderDoneCode::InternalError);
        return RenderStatus::ProtocolError;
    }
    if (written != frame.size())
        TW_WARN("render: partial control-frame write - {} of {} bytes reached the pipe", written, frame.size());

    const uint64_t sent_at = now_ms();
    // If several handles are signalled, the lowest index is reported. With the read first, an
    // answer that arrived just before the helper exited is still collected.
    HANDLE handles[3] = {read_event_, process_, wake_event_};
    const DWORD count = wake_event_ ? 3 : 2;
    for (;;) {
        const uint64_t spent = now_ms() - sent_at;
        if (spent >= deadline_ms) {
            TW_INFO("render: request {} exceeded its {} ms deadline; the helper was told to stop", id, deadline_ms);
            abandon_after_deadline(id);
            return RenderStatus::Deadline;
        }
        const uint32_t left = uint32_t(deadline_ms - spent);
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, cancel ? std::min(left, SLICE_MS) : left);
        if (result == WAIT_OBJECT_0) {
            Done kind = Done::Status;
            const RenderStatus status = collect_done(id, output, header.width, header.height, kind);
            // Any result but a late reply ends the request, errors included.
            if (kind == Done::Status) return status;
            // A late reply to an earlier request: read on for this one.
            error = post_read();
            if (error != ERROR_IO_PENDING) {
                TW_WARN("render: ReadFile on the control pipe failed (GetLastError {})", error);
                if (pipe_gone_error(error)) {
                    mark_stopped(RenderStatus::HelperDied);
                    return RenderStatus::HelperDied;
                }
                return RenderStatus::ProtocolError;
            }
            continue;
        }
        if (result == WAIT_OBJECT_0 + 1) {
            TW_WARN("render: tarnwick_render.exe (pid {}) exited while request {} was in flight - {}", process_id_, id,
                    describe_helper_exit(process_));
            bool broke = false;
            // Settles the read before returning. Left open, it would still own the read buffer
            // when the next start() tears the transport down.
            CancelIoEx(pipe_, &read_ov_);
            WaitForSingleObject(read_event_, options_.timings.cancel_ack_ms);
            poll_read(broke);
            mark_stopped(RenderStatus::HelperDied);
            return RenderStatus::HelperDied;
        }
        // The wake event and a callback that returns true mean the same: the caller no longer
        // wants the picture. The callback is asked only after a slice has run out with nothing to
        // report.
        if (result == WAIT_OBJECT_0 + 2 || (result == WAIT_TIMEOUT && cancel && cancel(user))) {
            this->cancel(id, RenderDoneCode::Cancelled);
            return RenderStatus::Cancelled;
        }
        // Only a slice or the rest of the deadline has passed; the top of the loop decides which.
        if (result == WAIT_TIMEOUT) continue;
        TW_WARN("render: WaitForMultipleObjects returned {} (GetLastError {}) over {} handles", result, GetLastError(),
                count);
        this->cancel(id, RenderDoneCode::InternalError);
        return RenderStatus::ProtocolError;
    }
}

// Drops the kind, so a late reply to an earlier request looks like Cancelled to callers of this
// function.
RenderStatus RenderClient::read_done(uint64_t request_id, std::span<uint8_t> output, uint32_t width,
                                     uint32_t height) {
    Done kind = Done::Status;
    return collect_done(request_id, output, width, height, kind);
}

// Takes the finished read, checks that it is a whole DONE frame for this request and passes it to
// map_done(). kind becomes Late only for a reply to an earlier request; cycle() then posts another
// read and keeps waiting.
RenderStatus RenderClient::collect_done(uint64_t request_id, std::span<uint8_t> output, uint32_t width,
                                        uint32_t height, Done& kind) {
    kind = Done::Status;
    DWORD got = 0;
    const BOOL ok = GetOverlappedResult(pipe_, &read_ov_, &got, FALSE);
    const DWORD error = ok ? 0 : GetLastError();
    // The read is still running, so read_outstanding_ stays set and the buffer is not looked at.
    if (!ok && error == ERROR_IO_INCOMPLETE) {
        TW_WARN("render: GetOverlappedResult on the DONE frame failed (GetLastError {})", error);
        return RenderStatus::ProtocolError;
    }
    read_outstanding_ = false;
    uint64_t length = got;
    if (!ok && error == ERROR_MORE_DATA) {
        // Adds the bytes beyond the buffer, so the length test below sees the full message and
        // turns it down, and the next read starts on a new message.
        length += discard_message_rest();
    } else if (!ok) {
        if (pipe_gone_error(error)) {
            pipe_broke_ = true;
            TW_WARN("render: the helper closed the pipe without answering request {} - {}", request_id,
                    describe_helper_exit(process_));
            mark_stopped(RenderStatus::HelperDied);
            return RenderStatus::HelperDied;
        }
        TW_WARN("render: GetOverlappedResult on the DONE frame failed (GetLastError {})", error);
        return RenderStatus::ProtocolError;
    }
    if (length != DONE_FRAME_BYTES) {
        TW_WARN("render: the DONE frame for request {} arrived {} bytes long; a DONE frame in this protocol is exactly "
                "{}",
                request_id, length, DONE_FRAME_BYTES);
        return RenderStatus::ProtocolError;
    }
    wire::DoneFrame done;
    if (const auto r = wire::parse_done({read_buffer_, DONE_FRAME_BYTES}, done); r != wire::CheckResult::None) {
        TW_WARN("render: the DONE frame for request {} did not parse ({})", request_id, wire::check_result_name(r));
        return RenderStatus::ProtocolError;
    }
    // While waiting for request 8, a reply to request 7 is one that was given up earlier and is
    // dropped. Its pixels are never copied.
    if (done.request_id < request_id) {
        TW_DEBUG("render: dropping a late reply to superseded request {} while waiting on {}", done.request_id,
                 request_id);
        kind = Done::Late;
        return RenderStatus::Cancelled;
    }
    // An id that this client has not reached yet cannot belong to any request it sent.
    if (done.request_id > request_id) {
        TW_WARN("render: the helper answered request {} while this client was waiting on request {}; refusing the "
                "frame rather than returning the wrong picture",
                done.request_id, request_id);
        return RenderStatus::ProtocolError;
    }
    return map_done(&done, request_id, output, width, height);
}

void RenderClient::read_preview(uint64_t request_id, uint64_t picture_bytes, uint32_t side) {
    // The landscape's 16-byte head starts at the next multiple of 16 after the pixels: a 3x3
    // picture takes 36 bytes, so the head sits at 48 and the values at 64.
    const uint64_t head_at = (picture_bytes + 15) / 16 * 16;
    const uint64_t values_bytes = uint64_t(side) * side * 4;
    const uint64_t end = head_at + 16 + values_bytes;
    // Reading reserved pages would fault: the range is committed first (a
    // no-op for pages the helper already committed).
    if (end > PIXEL_SECTION_BYTES || !commit(pixel_view_, committed_pixel_, end)) {
        TW_WARN("render: request {} said its landscape follows the pixels, but its {} bytes do not fit the pixel "
                "section",
                request_id, end);
        landscape_.reset();
        return;
    }
    uint8_t head[16];
    std::memcpy(head, pixel_view_ + head_at, sizeof head);
    const uint64_t key = u64_at(head);
    const uint32_t head_side = u32_at(head + 8);
    const uint32_t reserved = u32_at(head + 12);
    // The same landscape is already held, so its values are not copied again and callers keep the
    // same object.
    if (landscape_ && landscape_->key == key && landscape_->side == head_side && head_side == side) return;
    if (head_side != side || reserved != 0) {
        landscape_.reset();
        TW_WARN("render: request {} said its landscape follows the pixels, and the header there disagrees ({} a side, "
                "said {})",
                request_id, head_side, side);
        return;
    }
    // Builds a new object and does not write into the old one, so whoever still holds the earlier
    // pointer keeps its values unchanged.
    auto heights = std::make_shared<LandscapeHeights>();
    heights->key = key;
    heights->side = side;
    heights->values.resize(size_t(uint64_t(side) * side));
    std::memcpy(heights->values.data(), pixel_view_ + head_at + 16, size_t(values_bytes));
    landscape_ = std::move(heights);
}

// Turns a checked DONE frame into a status. The frame pointer must refer to a wire::DoneFrame. The
// device report, the reports and the landscape are updated whatever the status says; the pixels
// are copied for Ok alone.
RenderStatus RenderClient::map_done(const void* frame, uint64_t request_id, std::span<uint8_t> output,
                                    uint32_t width, uint32_t height) {
    const wire::DoneFrame& done = *static_cast<const wire::DoneFrame*>(frame);
    read_device_report();
    reports_.fallback_flags = done.degraded;
    reports_.unsettled = done.refining != 0;
    reports_.pick_kind = done.report_a_kind;
    reports_.pick_id = done.report_a_word1;
    reports_.pick_word = done.report_a_word2;
    std::memcpy(reports_.pick_data.data(), done.report_a_data, 48);
    reports_.rig_flags = done.report_b_kind;
    std::memcpy(reports_.rig_directions.data(), done.report_b_data, 32);
    reports_.rig_directions[8] = done.report_b_value;
    std::memcpy(reports_.shadow_owners.data(), done.slots, sizeof done.slots);

    const uint64_t picture_bytes = uint64_t(width) * height * 4;
    if (done.landscape_side > 0)
        read_preview(request_id, picture_bytes, done.landscape_side);
    else
        landscape_.reset();

    const auto code = RenderDoneCode(done.status);
    const char* code_name = wire::render_done_code_name(code);
    switch (code) {
    case RenderDoneCode::Ok:
        // The pixels are laid out by the size the helper used, so a different one would give a
        // scrambled picture even if the byte count matched.
        if (done.width != width || done.height != height) {
            TW_WARN("render: the helper returned {}x{} for a request that asked for {}x{}", done.width, done.height,
                    width, height);
            return RenderStatus::ProtocolError;
        }
        // The second test keeps the copy inside committed pages; reading beyond them would fault.
        if (uint64_t(output.size()) < picture_bytes || picture_bytes > committed_pixel_) {
            TW_WARN("render: a {}x{} picture does not fit the caller's {} bytes or the {} committed bytes of the "
                    "pixel section",
                    width, height, output.size(), committed_pixel_);
            return RenderStatus::ProtocolError;
        }
        // Copied out before the slot is freed, because the next request may have the helper write
        // over the same pixels.
        std::memcpy(output.data(), pixel_view_, size_t(picture_bytes));
        return RenderStatus::Ok;
    case RenderDoneCode::Cancelled: return RenderStatus::Cancelled;
    case RenderDoneCode::DeviceLost:
        TW_WARN("render: the graphics driver reset (TDR); restarting the render helper (request {}, pid {})",
                request_id, process_id_);
        // Nothing is restarted at this point. The client is only marked as stopped, and the next
        // start() closes the old helper and launches another.
        mark_stopped(RenderStatus::DeviceLost);
        return RenderStatus::DeviceLost;
    case RenderDoneCode::OutOfMemory:
        TW_WARN("render: the helper reported {} for request {} - the scene does not fit in this device's memory",
                code_name, request_id);
        return RenderStatus::OutOfDeviceMemory;
    case RenderDoneCode::BadRequest:
        TW_WARN("render: the helper refused request {} as {} - this client built a request it could not accept",
                request_id, code_name);
        return RenderStatus::BadRequest;
    case RenderDoneCode::ProtocolMismatch:
        TW_WARN("render: the helper reported {} for request {}", code_name, request_id);
        return RenderStatus::VersionMismatch;
    case RenderDoneCode::LayoutMismatch:
        TW_WARN("render: the helper reported {} for request {}", code_name, request_id);
        return RenderStatus::LayoutMismatch;
    case RenderDoneCode::InternalError:
        TW_WARN("render: the helper reported {} for request {} - it failed this render for a reason of its own, which "
                "is a defect in the renderer rather than in the request or the transport",
                code_name, request_id);
        return RenderStatus::HelperInternalError;
    case RenderDoneCode::ShaderMissing:
        TW_WARN("render: {} - {} has no usable shaders beside it (it reads them from shaders\\ in its own directory). "
                "Reinstall Tarnwick, or restore the shaders\\ folder; every render until then is refused. Helper pid "
                "{}, request {}.",
                code_name, "tarnwick_render.exe", process_id_, request_id);
        return RenderStatus::ShaderMissing;
    case RenderDoneCode::TextureMissing:
        TW_INFO("render: the helper does not hold a map request {} named; it is sent again", request_id);
        return RenderStatus::TextureMissing;
    default:
        TW_WARN("render: the helper reported an out-of-range status {} for request {}", done.status, request_id);
        return RenderStatus::ProtocolError;
    }
}

bool RenderClient::teardown() {
    try {
        return teardown_transport();
    } catch (...) {
        note_boundary_exception("RenderClient::teardown", "teardown threw");
        return false;
    }
}

// Closes everything, or nothing at all: it returns false with all handles still open if a request
// is running or a read cannot be settled. The caller may then try again later.
bool RenderClient::teardown_transport() {
    if (leaked_) return false;
    {
        std::unique_lock<std::mutex> lock(slot_lock_);
        if (!slot_free_.wait_for(lock, std::chrono::milliseconds(options_.timings.slot_teardown_ms),
                                 [&] { return !slot_busy_; })) {
            TW_WARN("render: a mesh render was still in flight {} ms after teardown began; nothing has been unmapped "
                    "or closed, because freeing it under a live render is an access violation in the host process. "
                    "tarnwick_render.exe (pid {}) is left running.",
                    options_.timings.slot_teardown_ms, process_id_);
            return false;
        }
        // Claims the slot as a request would, so no cycle() can begin while views and handles are
        // being closed.
        slot_busy_ = true;
    }
    auto free_slot = [&] {
        {
            std::lock_guard<std::mutex> lock(slot_lock_);
            slot_busy_ = false;
        }
        slot_free_.notify_one();
    };
    if (pipe_ != INVALID_HANDLE_VALUE && (read_outstanding_ || connect_pending_)) {
        // Only one of the two can be pending, since reads begin after the connect has completed.
        // Both use read_event_, so the waits below serve either.
        OVERLAPPED* pending = read_outstanding_ ? &read_ov_ : &connect_ov_;
        CancelIoEx(pipe_, pending);
        // Cancelling is normally enough. If it is not, ending the helper closes its end of the
        // pipe, which should complete the operation.
        if (WaitForSingleObject(read_event_, options_.timings.read_cancel_ms) != WAIT_OBJECT_0 && process_) {
            TW_WARN("render: an outstanding pipe read did not complete after cancellation; terminating "
                    "tarnwick_render.exe (pid {}) to release it",
                    process_id_);
            TerminateProcess(process_, EXIT_PENDING_READ);
            WaitForSingleObject(read_event_, options_.timings.read_cancel_ms);
        }
        DWORD got = 0;
        // An error other than ERROR_IO_INCOMPLETE also means the operation is over; only its
        // result is bad, and that does not matter here.
        const bool settled = GetOverlappedResult(pipe_, pending, &got, FALSE) || GetLastError() != ERROR_IO_INCOMPLETE;
        if (!settled) {
            TW_WARN("render: an overlapped read on the control pipe still owns this client's buffer after "
                    "cancellation and termination; refusing to tear down, because freeing it would hand the kernel "
                    "memory that no longer exists. The client is left ALIVE rather than half-torn, so nothing "
                    "restarts it on top of handles it still owns");
            // The slot is given back on this path too, or a later teardown would wait for it in
            // vain.
            free_slot();
            return false;
        }
        read_outstanding_ = false;
        connect_pending_ = false;
    }
    // Skipped if the client has already stopped, so that a reason such as HelperDied or DeviceLost
    // survives the teardown and not_started_status() can still report it.
    if (started_) mark_stopped(RenderStatus::Ok);
    close_all();
    free_slot();
    return true;
}

// Call it only with the slot held and no operation pending on the pipe. It resets each member it
// closes, so a second call does nothing and start_helper() can build on the cleared state.
void RenderClient::close_all() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
        // The pipe goes first, because its closing is what tells the helper to exit; the wait
        // below counts on that.
        DisconnectNamedPipe(pipe_);
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
    if (process_) {
        if (WaitForSingleObject(process_, options_.timings.exit_wait_ms) != WAIT_OBJECT_0) {
            TW_WARN("render: tarnwick_render.exe (pid {}) did not exit within {} ms of the pipe closing; "
                    "terminating it",
                    process_id_, options_.timings.exit_wait_ms);
            TerminateProcess(process_, EXIT_WOULD_NOT_EXIT);
            // TerminateProcess returns before the process is gone, so this waits again, up to the
            // same limit, before the handle is closed.
            WaitForSingleObject(process_, options_.timings.exit_wait_ms);
        }
        CloseHandle(process_);
        process_ = nullptr;
    }
    if (thread_) CloseHandle(thread_);
    thread_ = nullptr;
    // Unmapped after the helper has been dealt with and before the section handles are closed. The
    // pointers are then set to null, which the control block functions test for.
    if (request_view_) UnmapViewOfFile(request_view_);
    if (pixel_view_) UnmapViewOfFile(pixel_view_);
    request_view_ = pixel_view_ = nullptr;
    for (HANDLE* handle : {&request_section_, &pixel_section_, &cancel_event_, &read_event_, &write_event_}) {
        if (*handle) CloseHandle(*handle);
        *handle = nullptr;
    }
    // New sections start out with no committed pages and no uploads, so none of these notes may
    // carry over to the next start.
    committed_request_ = committed_pixel_ = 0;
    forget_uploads();
    abandoned_id_ = 0;
    read_outstanding_ = false;
    connect_pending_ = false;
}

}  // namespace tarnwick::platform
