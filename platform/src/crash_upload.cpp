// Consent to crash reports and their upload over WinHTTP.
#include <windows.h>
#include <aclapi.h>
#include <winhttp.h>

#include <atomic>
#include <vector>

#include "tarnwick/base/win_handles.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/platform/winhttp_client.h"

namespace tarnwick::platform {

extern std::atomic<bool> g_crash_consent;

namespace {

constexpr DWORD UPLOAD_BYTES = 16384;
constexpr const wchar_t* CONSENT_FILE = L"crash-consent.txt";

std::atomic<CrashPoster> g_poster{nullptr};

enum class Choice { None, Yes, No };

// A file that exists is a choice: yes when its first byte is "1"; one that
// exists but cannot be read counts as no.
Choice read_choice(const std::wstring& path) {
    if (path.empty()) return Choice::None;
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Choice::None : Choice::No;
    }
    char bytes[7];
    DWORD got = 0;
    const BOOL ok = ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr);
    return ok && got >= 1 && bytes[0] == '1' ? Choice::Yes : Choice::No;
}

// Only a folder that Administrators or SYSTEM own speaks for the machine:
// any user may make a folder under PROGRAMDATA.
bool owned_by_the_machine(const std::wstring& folder) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool machine =
        owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(descriptor);
    return machine;
}

std::wstring machine_folder() {
    wchar_t buffer[260];
    const DWORD n = GetEnvironmentVariableW(L"PROGRAMDATA", buffer, 260);
    if (n < 1 || n > 259) return {};
    return std::wstring(buffer, n) + L"\\Tarnwick";
}

}  // namespace

std::wstring crash_consent_path() {
    const std::wstring data = crash_data_folder();
    return data.empty() ? std::wstring() : data + L"\\" + CONSENT_FILE;
}

bool crash_consent_given() {
    try {
        const Choice own = read_choice(crash_consent_path());
        if (own != Choice::None) return own == Choice::Yes;
        const std::wstring machine = machine_folder();
        return !machine.empty() && read_choice(machine + L"\\" + CONSENT_FILE) == Choice::Yes &&
               owned_by_the_machine(machine);
    } catch (...) {
        return false;
    }
}

bool set_crash_consent(bool on) {
    try {
        const std::wstring path = crash_consent_path();
        if (path.empty()) return false;
        CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
        const char byte = on ? '1' : '0';
        DWORD written = 0;
        BOOL ok = FALSE;
        {
            const FileHandle file(
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) return false;
            ok = WriteFile(file.get(), &byte, 1, &written, nullptr);
        }
        if (!ok || written != 1) return false;
        g_crash_consent.store(on);
        return true;
    } catch (...) {
        return false;
    }
}

void set_crash_poster(CrashPoster poster) { g_poster.store(poster); }

void send_crash_reports() {
    if (!crash_consent_given()) return;
    const CrashPoster custom = g_poster.load();
    for (const std::wstring& folder : crash_report_folders()) {
        for (const std::wstring& name : crash_report_names(folder)) {
            const std::wstring path = folder + L"\\" + name;
            std::vector<uint8_t> body(UPLOAD_BYTES);
            DWORD got = 0;
            BOOL ok = FALSE;
            {
                const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
                if (!file) continue;  // still being written, perhaps: next time
                ok = ReadFile(file.get(), body.data(), UPLOAD_BYTES, &got, nullptr);
            }
            if (!ok || got == 0) continue;
            const uint32_t status = custom ? custom(body.data(), got) : post_crash_report(body.data(), got);
            // Only an accepted report goes; the others stay for the next
            // start, and pruning keeps them to five.
            if (status >= 200 && status < 300) DeleteFileW(path.c_str());
        }
    }
}

DWORD WINAPI upload_crash_reports(void* module) {
    try {
        send_crash_reports();
    } catch (...) {
    }
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

WinHttpTable::~WinHttpTable() {
    if (module) FreeLibrary(module);
}

bool load_winhttp(WinHttpTable& t) {
    // From the system folder only, never a planted copy beside the host program.
    t.module = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!t.module) return false;
    FARPROC* slots[] = {&t.open,         &t.connect,      &t.open_request,  &t.send_request, &t.receive_response,
                        &t.set_timeouts, &t.close_handle, &t.query_headers, &t.query_data_available,
                        &t.read_data,    &t.write_data,   &t.set_option,    &t.set_status_callback};
    const char* names[] = {"WinHttpOpen",         "WinHttpConnect",        "WinHttpOpenRequest",
                           "WinHttpSendRequest",  "WinHttpReceiveResponse", "WinHttpSetTimeouts",
                           "WinHttpCloseHandle",  "WinHttpQueryHeaders",    "WinHttpQueryDataAvailable",
                           "WinHttpReadData",     "WinHttpWriteData",       "WinHttpSetOption",
                           "WinHttpSetStatusCallback"};
    for (size_t i = 0; i < std::size(slots); ++i) *slots[i] = GetProcAddress(t.module, names[i]);
    for (size_t i = 0; i < 7; ++i)
        if (!*slots[i]) return false;
    return true;
}

uint32_t post_crash_report(const uint8_t* body, size_t length, const wchar_t* host, uint16_t port) {
    // The process's one WinHTTP, never unloaded: WinHTTP ends a closed
    // session and an unfinished name lookup on threads of its own after the
    // calls return, so a library freed at once was left under them.
    const WinHttpCalls* calls = shared_winhttp();
    if (!calls) return 0;
    const auto open = calls->open;
    const auto connect = calls->connect;
    const auto open_request = calls->open_request;
    const auto send = calls->send;
    const auto receive = calls->receive;
    const auto set_timeouts = calls->set_timeouts;
    const auto close = calls->close;
    const auto query = calls->query;

    HINTERNET session = open(L"Tarnwick", 4 /* automatic proxy */, nullptr, nullptr, 0);
    if (!session) return 0;
    set_timeouts(session, 5000, 5000, 5000, 5000);
    uint32_t status = 0;
    HINTERNET connection = connect(session, host, port, 0);
    HINTERNET request =
        connection ? open_request(connection, L"POST", L"/crash", nullptr, nullptr, nullptr, WINHTTP_FLAG_SECURE)
                   : nullptr;
    if (request &&
        send(request, L"Content-Type: application/json\r\n", DWORD(-1), const_cast<uint8_t*>(body), DWORD(length),
             DWORD(length), 0) &&
        receive(request, nullptr)) {
        DWORD code = 0;
        DWORD size = sizeof code;
        // An answer whose status cannot be read counts as no answer: the
        // report stays.
        if (query && query(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &code, &size,
                           nullptr))
            status = code;
    }
    if (request) close(request);
    if (connection) close(connection);
    close(session);
    return status;
}

}  // namespace tarnwick::platform
