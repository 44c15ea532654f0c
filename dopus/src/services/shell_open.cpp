#include "tarnwick/viewer/shell_open.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>

#include "tarnwick/base/log.h"

namespace tarnwick::dopus {
namespace {

std::atomic<bool> g_forced{false};
std::atomic<int32_t> g_opens{0};

bool stub_from_environment() {
    static const bool on = [] {
        wchar_t probe[1];
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(L"TARNWICK_TEST_SHELL_STUB", probe, 1);
        // An empty value exists too: 0 with no error.
        return n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }();
    return on;
}

intptr_t open_through_shell(const wchar_t* verb, const wchar_t* target, const wchar_t* parameters) {
    if (shell_stub_enabled()) {
        count_shell_stub_open();
        TW_WARN("shell: the shell stub is on, so an open request was counted and nothing was started");
        return 42;
    }
    return reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, verb, target, parameters, nullptr, SW_SHOWNORMAL));
}

bool is_existing_directory(const wchar_t* path) {
    if (!path || !*path) return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

intptr_t shell_open(const wchar_t* target) { return open_through_shell(L"open", target, nullptr); }

intptr_t shell_open_with(const wchar_t* target, const wchar_t* parameters) {
    return open_through_shell(L"open", target, parameters);
}

intptr_t shell_explore_folder(const wchar_t* folder) {
    if (!is_existing_directory(folder)) {
        TW_WARN("shell: refusing to show a folder that is not an existing directory");
        return 0;
    }
    return open_through_shell(L"explore", folder, nullptr);
}

bool shell_stub_enabled() { return g_forced.load() || stub_from_environment(); }

void set_shell_stub(bool on) { g_forced.store(on); }

void count_shell_stub_open() { g_opens.fetch_add(1); }

int32_t shell_stub_open_count() { return g_opens.load(); }

}  // namespace tarnwick::dopus
