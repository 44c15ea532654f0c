// The helper process: finding tarnwick_render.exe, starting it with the
// transport's names, stopping it, and naming its exit codes.
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "client_internal.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/platform/render_client.h"

namespace tarnwick::platform {

using namespace render_client;

namespace {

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

bool has_shaders(const std::wstring& exe) {
    const size_t cut = exe.find_last_of(L"\\/");
    const std::wstring dir = cut == std::wstring::npos ? std::wstring() : exe.substr(0, cut);
    const std::wstring shaders = dir + L"\\shaders";
    if (file_exists(shaders + L"\\forward.frag.spv")) return true;
    static std::mutex lock;
    static std::set<std::wstring> warned;
    std::lock_guard<std::mutex> guard(lock);
    if (warned.insert(exe).second)
        TW_WARN("render: {} has no {}\\{} beside it - every render through it will fail with ShaderMissing and be "
                "refused. This is an incomplete install or a stray copy of the executable.",
                narrow(exe), narrow(shaders), "forward.frag.spv");
    return false;
}

}  // namespace

std::string describe_helper_exit(HANDLE process) {
    if (!process) return "no child process handle";
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code))
        return "its exit code could not be read (GetLastError " + std::to_string(GetLastError()) + ")";
    return "exit code " + std::to_string(code) + " (" + exit_code_name(code) + ")";
}

std::wstring find_render_helper_beside(HMODULE module) {
    const std::wstring name = module_file_path(module);
    if (name.empty()) return {};
    const size_t cut = name.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    const std::wstring dir = name.substr(0, cut);
    const std::wstring candidates[] = {
        dir + L"\\Tarnwick\\tarnwick_render.exe",
        dir + L"\\tarnwick_render.exe",
        dir + L"\\render\\tarnwick_render.exe",
        dir + L"\\..\\render\\tarnwick_render.exe",
    };
    const std::wstring* first_existing = nullptr;
    for (const std::wstring& candidate : candidates) {
        if (!file_exists(candidate)) continue;
        if (!first_existing) first_existing = &candidate;
        if (has_shaders(candidate)) return candidate;
    }
    return first_existing ? *first_existing : candidates[0];
}

uint64_t vram_budget_override() {
    wchar_t text[32];
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_VRAM_BUDGET_MB", text, 32);
    if (n == 0 || n >= 32) return 0;
    uint64_t mib = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return 0;
        mib = mib * 10 + uint64_t(text[i] - L'0');
        if (mib > 4294967296) return 0;
    }
    return mib << 20;
}

std::wstring find_render_helper() {
    wchar_t buffer[512];
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_RENDER_EXE", buffer, 512);
    if (n >= 1 && n <= 511) {
        const std::wstring path(buffer, n);
        if (file_exists(path)) {
            // A helper from outside the install is worth a line on every start.
            TW_WARN("render: TARNWICK_RENDER_EXE names the render helper; starting {} instead of the one beside {}",
                    narrow(path), host_module_name());
            has_shaders(path);
            return path;
        }
        TW_WARN("render: TARNWICK_RENDER_EXE points at {}, which does not exist", narrow(path));
    }
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&find_render_helper), &self))
        return {};
    std::wstring beside = find_render_helper_beside(self);
    if (beside.empty() || !file_exists(beside)) return {};
    return beside;
}

std::string host_module_name() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&host_module_name), &self))
        return "this program";
    wchar_t name[MAX_PATH];
    const DWORD n = GetModuleFileNameW(self, name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "this program";
    const std::wstring path(name, n);
    const size_t cut = path.find_last_of(L"\\/");
    return narrow(cut == std::wstring::npos ? path : path.substr(cut + 1));
}

bool fault_name_is_safe(std::string_view fault) {
    for (const char c : fault)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

bool RenderClient::launch_helper(const std::wstring& path) {
    // The fault name goes onto the command line as one word; anything that
    // could make it more than one is refused rather than quoted.
    if (!fault_name_is_safe(options_.fault)) {
        TW_WARN("render: the test fault name {} holds characters other than letters, digits, '_' and '-'; the "
                "helper is not started",
                options_.fault.size() > 64 ? options_.fault.substr(0, 64) + "..." : options_.fault);
        return false;
    }
    std::vector<std::wstring> arguments = {L"--serve", names_.pipe, names_.request_section, names_.pixel_section,
                                           names_.cancel_event};
    if (!options_.fault.empty()) {
        arguments.push_back(L"--fault");
        arguments.emplace_back(options_.fault.begin(), options_.fault.end());
    }
    std::wstring command = make_command_line(path, arguments);
    // The helper's own folder is its current directory: nothing it loads by
    // a relative name can come from wherever the host happens to run.
    const std::wstring folder = folder_of_path(path);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // No console at all (DETACHED_PROCESS), not a hidden one: the helper's
    // standard streams go nowhere either way, and a hidden console is a
    // console host process started beside it (under wine one that loads
    // USER32 and its display driver, more than half a second on a busy
    // machine) which every helper start would wait for.
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        TW_WARN("render: CreateProcessW({}) failed (GetLastError {})", narrow(path), GetLastError());
        return false;
    }
    process_.reset(info.hProcess);
    thread_.reset(info.hThread);
    process_id_ = info.dwProcessId;
    return true;
}

// After the pipe has closed the helper ends by itself; one that does not is
// terminated.
void RenderClient::stop_helper() {
    if (process_) {
        if (WaitForSingleObject(process_.get(), options_.timings.exit_wait_ms) != WAIT_OBJECT_0) {
            TW_WARN("render: tarnwick_render.exe (pid {}) did not exit within {} ms of the pipe closing; "
                    "terminating it",
                    process_id_, options_.timings.exit_wait_ms);
            TerminateProcess(process_.get(), EXIT_WOULD_NOT_EXIT);
            WaitForSingleObject(process_.get(), options_.timings.exit_wait_ms);
        }
        process_.reset();
    }
    thread_.reset();
}

}  // namespace tarnwick::platform
