#include "viewer_window/tasks/orphan_runs.h"

#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <memory>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/viewer/runs/run_queue.h"
#include "tarnwick/viewer_base/wide_text.h"

namespace tarnwick::dopus {
namespace {

// The full path, or empty when the system cannot make one.
std::wstring full_path(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring out(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    if (got == 0 || got >= n) return {};
    out.resize(got);
    return out;
}

std::wstring without_trailing_separator(std::wstring p) {
    while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    return p;
}

std::atomic<bool> g_resumed{false};

}  // namespace

bool is_network_path(std::wstring_view path) {
    if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/')) {
        // \\?\C:\ and \\.\ name local paths; \\?\UNC\ and \\server\ do not.
        const std::wstring head = lower_wide(path.substr(0, std::min<size_t>(path.size(), 8)));
        if (head.rfind(L"\\\\?\\unc\\", 0) == 0) return true;
        if (head.rfind(L"\\\\?\\", 0) == 0 || head.rfind(L"\\\\.\\", 0) == 0) return is_network_path(path.substr(4));
        return true;
    }
    if (path.size() >= 2 && path[1] == L':') {
        const wchar_t root[4] = {path[0], L':', L'\\', 0};
        return GetDriveTypeW(root) == DRIVE_REMOTE;
    }
    return false;
}

bool owned_by_current_user(const std::wstring& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::unique_ptr<void, decltype(&LocalFree)> hold(descriptor, &LocalFree);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    std::unique_ptr<void, decltype(&CloseHandle)> hold_token(token, &CloseHandle);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return false;
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    return owner && IsValidSid(owner) && EqualSid(owner, user->User.Sid);
}

bool may_take_up_run(const std::wstring& folder, const std::wstring& file) {
    const std::wstring base = lower_wide(without_trailing_separator(full_path(folder)));
    const std::wstring full = full_path(file);
    const std::wstring name = lower_wide(full);
    if (base.empty() || full.empty() || name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != L'\\') {
        TW_WARN("runs: {} lies outside the runs folder; it is not taken up", narrow(file));
        return false;
    }
    if (is_network_path(full)) {
        TW_WARN("runs: {} is on a network path; it is not taken up", narrow(file));
        return false;
    }
    if (!owned_by_current_user(full)) {
        TW_WARN("runs: {} does not belong to this user; it is not taken up", narrow(file));
        return false;
    }
    return true;
}

bool wants_orphan_resume(std::wstring_view command_line, std::wstring_view host_program) {
    if (lower_wide(command_line).find(L"--serve") != std::wstring::npos) return false;
    const size_t cut = host_program.find_last_of(L"\\/");
    const std::wstring name =
        lower_wide(cut == std::wstring_view::npos ? host_program : host_program.substr(cut + 1));
    return name == L"dopus.exe" || name == L"tarnwick_view.exe";
}

size_t take_up_orphan_runs_checked(const std::wstring& folder, const TakeUpRuns& take_up) {
    const std::wstring mine = runs_folder();
    const std::wstring given = lower_wide(without_trailing_separator(full_path(folder)));
    if (mine.empty() || given != lower_wide(without_trailing_separator(full_path(mine)))) {
        TW_WARN("runs: orphaned runs are taken up only from the runs folder, not from {}", narrow(folder));
        return 0;
    }
    if (is_network_path(given)) {
        TW_WARN("runs: the runs folder {} is on a network path; no orphaned run is taken up", narrow(folder));
        return 0;
    }
    if (!take_up) return 0;
    return take_up(folder, [&folder](const std::wstring& file) { return may_take_up_run(folder, file); });
}

bool resume_orphan_runs_once(std::wstring_view command_line, std::wstring_view host_program, TakeUpRuns take_up) {
    if (!wants_orphan_resume(command_line, host_program)) return false;
    if (g_resumed.exchange(true)) return false;
    return run_detached([take_up = std::move(take_up)] { take_up_orphan_runs_checked(runs_folder(), take_up); });
}

namespace {

size_t queue_takes_up(const std::wstring& folder, const std::function<bool(const std::wstring&)>& may_take) {
    return take_up_orphan_runs(folder, may_take);
}

}  // namespace

bool resume_orphan_runs_once() {
    const std::wstring program = platform::module_file_path(nullptr);
    return resume_orphan_runs_once(GetCommandLineW(), program, &queue_takes_up);
}

bool take_up_orphan_runs_now() {
    return run_detached([] { take_up_orphan_runs_checked(runs_folder(), &queue_takes_up); });
}

}  // namespace tarnwick::dopus
