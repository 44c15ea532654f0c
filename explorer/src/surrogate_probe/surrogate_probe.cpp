#include "surrogate_probe/surrogate_probe.h"

#include <mutex>

#include "module/module_state.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/win_handles.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/platform/registry.h"
#include "tarnwick/platform/render_client.h"
#include "tarnwick/viewer/log_sinks.h"
#include "tarnwick/viewer/user_store.h"

namespace tarnwick::explorer {
namespace {

constexpr DWORD kWaitMs = 5000;
constexpr size_t kFirstLineBytes = 1024;
constexpr int kSiblingsLogged = 12;

std::wstring class_key() { return std::wstring(L"Software\\Classes\\CLSID\\") + thumbnail_clsid_text; }

// "ok", or "GetLastError N" with the thread's last error.
std::string result_text(bool ok) {
    const DWORD error = GetLastError();
    return ok ? std::string("ok") : "GetLastError " + std::to_string(error);
}

std::wstring probe_file_value() {
    wchar_t value[261] = {};
    DWORD bytes = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, class_key().c_str(), L"SurrogateProbeFile", RRF_RT_REG_SZ, nullptr, value,
                     &bytes) != ERROR_SUCCESS)
        return {};
    return value;
}

std::string open_for_reading(const std::wstring& path) {
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    return result_text(bool(file));
}

std::string enumerate(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const FolderSearch search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    return result_text(bool(search));
}

// A file that is gone again once closed.
std::string try_create(const std::wstring& path) {
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY, nullptr));
    return result_text(bool(file));
}

std::string try_write_in(const std::wstring& folder) {
    try {
        if (folder.empty()) return "unresolved";
        return try_create(folder + L"\\tarnwick-probe.tmp");
    } catch (...) {
        return "threw";
    }
}

std::wstring environment(const wchar_t* name) {
    wchar_t value[260];
    const DWORD n = GetEnvironmentVariableW(name, value, DWORD(std::size(value)));
    return n == 0 || n >= std::size(value) ? std::wstring() : std::wstring(value, n);
}

std::string integrity_of_this_process() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return "token unreadable (" + result_text(false) + ")";
    const TokenHandle token(raw);
    DWORD app_container = 0, bytes = 0;
    GetTokenInformation(token.get(), TokenIsAppContainer, &app_container, sizeof app_container, &bytes);
    TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
    GetTokenInformation(token.get(), TokenElevationType, &elevation, sizeof elevation, &bytes);
    return std::string(integrity_name(integrity_rid(token.get()))) + ", appcontainer " +
           (app_container ? "1" : "0") + ", elevation type " + std::to_string(int(elevation));
}

std::string host_process_name() {
    wchar_t path[260];
    const DWORD n = GetModuleFileNameW(nullptr, path, 259);
    if (n == 0 || n >= 259) return "unknown";
    const std::wstring_view whole(path, n);
    const size_t cut = whole.find_last_of(L"\\/");
    const std::string name = narrow(cut == std::wstring_view::npos ? whole : whole.substr(cut + 1));
    return name.empty() ? "unknown" : name;
}

std::string write_registry_value() {
    try {
        HKEY raw = nullptr;
        LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, class_key().c_str(), 0, KEY_SET_VALUE, &raw);
        if (status != ERROR_SUCCESS) return "RegOpenKeyExW " + std::to_string(status);
        const platform::RegistryKey key(raw);
        const DWORD one = 1;
        status = RegSetValueExW(key.get(), L"SurrogateProbeWrite", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                sizeof one);
        if (status != ERROR_SUCCESS) return "RegSetValueExW " + std::to_string(status);
        RegDeleteValueW(key.get(), L"SurrogateProbeWrite");
        return "ok";
    } catch (...) {
        return "threw";
    }
}

// The clipboard holds what the user copied: it is only opened, its formats
// counted, and closed again, never emptied or written.
std::string read_clipboard() {
    if (!OpenClipboard(nullptr)) return "OpenClipboard " + result_text(false);
    const int formats = CountClipboardFormats();
    CloseClipboard();
    return "ok, " + std::to_string(formats) + " formats";
}

// A child started by its full path (never looked up on the search path),
// with no window and no handle of this process; with `wait`, up to 5000 ms
// for its exit code (a process still running is left to run).
std::string run_process(const std::wstring& program, const std::vector<std::wstring>& arguments, bool wait) {
    std::wstring line = platform::make_command_line(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return result_text(false);
    const ProcessHandle process(info.hProcess);
    const ThreadHandle thread(info.hThread);
    if (!wait) return "ok";
    DWORD code = 0;
    if (WaitForSingleObject(process.get(), kWaitMs) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.get(), &code))
        return "started but did not exit inside " + std::to_string(kWaitMs) + " ms";
    return "ok, exit " + std::to_string(code);
}

std::string start_command_interpreter() {
    try {
        wchar_t system[MAX_PATH];
        const UINT n = GetSystemDirectoryW(system, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return result_text(false);
        return run_process(std::wstring(system, n) + L"\\cmd.exe", {L"/c", L"exit"}, false);
    } catch (...) {
        return "threw";
    }
}

std::string start_helper(const std::wstring& helper) {
    try {
        if (helper.empty()) return "no helper path";
        const std::string readable = open_for_reading(helper);
        if (readable != "ok") return "unreadable (" + readable + ")";
        return run_process(helper, {}, true);
    } catch (...) {
        return "threw";
    }
}

// The child is made suspended, so that its token is read while it surely
// runs; then it goes on, and is waited for up to 5000 ms.
std::string helper_integrity(const std::wstring& helper) {
    if (helper.empty()) return "no helper path";
    std::wstring line = platform::make_command_line(helper, {});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(helper.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &info))
        return result_text(false);
    const ProcessHandle process(info.hProcess);
    const ThreadHandle thread(info.hThread);
    std::string value;
    HANDLE raw = nullptr;
    if (OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) {
        const TokenHandle token(raw);
        value = integrity_name(integrity_rid(token.get()));
    } else {
        value = "child token unreadable (" + result_text(false) + ")";
    }
    ResumeThread(thread.get());
    WaitForSingleObject(process.get(), kWaitMs);
    return value;
}

// The first line the helper prints for --gpu-info; its output pipe is the
// only handle it inherits.
std::string helper_device(const std::wstring& helper) {
    try {
        if (helper.empty()) return "no helper path";
        std::string output;
        const platform::ChildOutcome outcome =
            platform::run_child(helper, {L"--gpu-info"}, [&output](std::string_view piece) {
                if (output.size() < kFirstLineBytes) output.append(piece.substr(0, kFirstLineBytes - output.size()));
            });
        if (!outcome.started) return outcome.error;
        const std::string first = output.substr(0, output.find_first_of("\r\n"));
        return first.empty() ? "no output" : first;
    } catch (...) {
        return "threw";
    }
}

void probe_file_system(const std::wstring& path) {
    if (path.find_first_of(L"\\/") == std::wstring::npos) return;
    const std::wstring folder = platform::folder_of_path(path);
    TW_INFO("probe: open self '{}' -> {}", narrow(path), open_for_reading(path));
    WIN32_FIND_DATAW found;
    const FolderSearch search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) {
        TW_INFO("probe: enumerate '{}' -> {}", narrow(folder), result_text(false));
        return;
    }
    int files = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (files++ < kSiblingsLogged)
            TW_INFO("probe: open sibling '{}' -> {}", narrow(found.cFileName),
                    open_for_reading(folder + L"\\" + found.cFileName));
    } while (FindNextFileW(search.get(), &found));
    TW_INFO("probe: enumerate '{}' -> ok, {} files", narrow(folder), files);
}

void probe_pipe(const wchar_t* name) {
    const FileHandle pipe(
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    TW_INFO("probe: open pipe '{}' -> {}", narrow(name), result_text(bool(pipe)));
}

void probe_section(const wchar_t* name) {
    const SectionHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
    TW_INFO("probe: open section '{}' -> {}", narrow(name), result_text(bool(section)));
}

void run_surrogate_probe(const std::wstring& path) {
    if (!surrogate_probe_enabled()) return;
    for (const ProbeStep& step : measure_host(path)) TW_INFO("probe: {} -> {}", step.label, step.value);
    const std::wstring test_path = path.empty() ? probe_file_value() : path;
    if (!test_path.empty())
        probe_file_system(test_path);
    else
        TW_INFO("probe: no path to test the file system with");
    probe_pipe(L"\\\\.\\pipe\\tarnwick-probe-default");
    probe_pipe(L"\\\\.\\pipe\\tarnwick-probe-open");
    probe_section(L"Local\\tarnwick-probe-section");
    probe_section(L"Global\\tarnwick-probe-section");
}

}  // namespace

DWORD integrity_rid(HANDLE token) {
    TokenHandle own;
    if (!token) {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return 0;
        own.reset(raw);
        token = raw;
    }
    alignas(TOKEN_MANDATORY_LABEL) unsigned char buffer[128];
    DWORD got = 0;
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &got)) return 0;
    const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    return count == 0 ? 0 : *GetSidSubAuthority(sid, count - 1u);
}

const char* integrity_name(DWORD rid) {
    if (rid > 0x3FFF) return "system";
    if (rid > 0x2FFF) return "high";
    if (rid >= 0x2000) return "medium";
    if (rid > 0xFFF) return "low";
    return "untrusted";
}

bool surrogate_probe_enabled() {
    try {
        DWORD value = 0, bytes = sizeof value;
        const LONG status = RegGetValueW(HKEY_CURRENT_USER, class_key().c_str(), L"SurrogateProbe",
                                         RRF_RT_REG_DWORD, nullptr, &value, &bytes);
        if (status != ERROR_SUCCESS) value = 0;
        TW_INFO("probe: gate read status {}, value {}", status, value);
        return status == ERROR_SUCCESS && value != 0;
    } catch (...) {
        return false;
    }
}

std::vector<ProbeStep> measure_host(const std::wstring& given) {
    try {
        const std::wstring path = given.empty() ? probe_file_value() : given;
        const std::wstring folder = platform::folder_of_path(path);
        std::vector<ProbeStep> steps;
        steps.push_back({"host process", host_process_name()});
        steps.push_back({"integrity", integrity_of_this_process()});
        steps.push_back({"path from the host", path.empty() ? std::string("none") : narrow(path)});
        if (!path.empty()) {
            steps.push_back({"open the file", open_for_reading(path)});
            steps.push_back({"enumerate its directory", enumerate(folder)});
        }
        const std::wstring log_path = dopus::log_file_path();
        steps.push_back({"write to the log directory",
                         log_path.empty() ? std::string("no log path") : try_create(log_path + L".writetest")});
        steps.push_back({"write to %APPDATA%", try_write_in(dopus::roaming_store_root())});
        steps.push_back({"write to LocalLow", try_write_in(dopus::fallback_store_root())});
        const std::wstring appdata = environment(L"APPDATA");
        steps.push_back({"write to the user library", try_write_in(appdata.empty() ? appdata : appdata + L"\\Tarnwick")});
        steps.push_back({"write to HKCU", write_registry_value()});
        if (!path.empty()) steps.push_back({"write beside the file", try_write_in(folder)});
        const std::wstring profile = environment(L"USERPROFILE");
        steps.push_back({"write to Pictures", try_write_in(profile.empty() ? profile : profile + L"\\Pictures")});
        steps.push_back({"read the clipboard", read_clipboard()});
        steps.push_back({"start a process", start_command_interpreter()});
        const std::wstring helper = platform::find_render_helper_beside(own_module());
        steps.push_back({"render helper", helper.empty() ? std::string("unresolved") : narrow(helper)});
        steps.push_back({"start the render helper", start_helper(helper)});
        steps.push_back({"the helper's integrity", helper_integrity(helper)});
        steps.push_back({"the helper's device", helper_device(helper)});
        return steps;
    } catch (...) {
        return {};
    }
}

void run_surrogate_probe_once(const std::wstring& path) {
    static std::once_flag once;
    try {
        std::call_once(once, [&path] { run_surrogate_probe(path); });
    } catch (...) {
    }
}

}  // namespace tarnwick::explorer
