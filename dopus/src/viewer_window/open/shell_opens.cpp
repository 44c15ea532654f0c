#include "viewer_window/open/shell_opens.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/platform/child_process.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/runs/runner_control.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

namespace fs = std::filesystem;

std::mutex g_program_mutex;
std::wstring g_program_for_tests;

std::wstring test_program() {
    std::lock_guard hold(g_program_mutex);
    return g_program_for_tests;
}

bool is_regular_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(fs::path(a), fs::path(b), ec) && !ec;
}

}  // namespace

void run_folder_job(HWND window, uint32_t command, std::function<bool()> open) {
    // Under the shell stub nothing is started, so the opener runs here: a
    // script's press is answered knowing what it asked the shell for.
    if (shell_stub_enabled()) {
        bool opened = false;
        try {
            opened = open && open();
        } catch (...) {
            opened = false;
        }
        if (!opened) post_notice(window, VWM_FOLDER_OPENED, WPARAM(command));
        return;
    }
    start_folder_job(window, VWM_FOLDER_OPENED, command, [open = std::move(open)] { return open && open(); });
}

bool open_export_folder(HWND window, uint32_t command) {
    const bool own_shell = ui::current_host()->can_start_programs();
    run_folder_job(window, command, [own_shell] {
        if (!own_shell) return ui::current_host()->open_known_target(ui::OpenTargetId::ExportFolder);
        // A folder the viewer looked up itself; the shell only shows it
        // when it is an existing directory.
        const std::wstring folder = export_folder();
        return !folder.empty() && shell_explore_folder(folder.c_str()) > 32;
    });
    return true;
}

bool is_local_open_file(const std::wstring& path) {
    if (path.size() < 4 || path.find(L'\0') != std::wstring::npos) return false;
    const wchar_t drive = path[0];
    const bool letter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
    if (!letter || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/')) return false;
    if (is_device_path(std::wstring_view(path)) || is_unc_path(path)) return false;
    return is_regular_file(path);
}

bool start_viewer_program(const std::wstring& program, const std::wstring& file) {
    if (program.empty() || !is_regular_file(program)) return false;
    // The shell stub records the start instead of making it, as it does
    // every other open.
    if (shell_stub_enabled()) {
        count_shell_stub_open();
        return true;
    }
    std::wstring line = platform::make_command_line(program, {file});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        TW_WARN("viewer: the viewer program could not be started (GetLastError {})", GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    TW_INFO("viewer: handed the open file to the viewer program, pid {}", process.dwProcessId);
    return true;
}

bool open_in_viewer_program(const ViewerState& s) {
    if (!is_local_open_file(s.file_path)) return false;
    if (!ui::current_host()->can_start_programs()) return false;
    std::wstring program = test_program();
    if (program.empty()) program = viewer_program_path();
    if (program.empty()) return false;
    // The stand-alone viewer frames the view on a double-click instead.
    if (same_path(program, platform::module_file_path(nullptr))) return false;
    return start_viewer_program(program, s.file_path);
}

// The display panel's notice; the image panel over a picture has no notice
// line, so there the text goes to the log.
void show_panel_notice(DisplayPanel& panel, HWND window, bool in_image_panel, const char* text) {
    if (!text || !*text) return;
    if (in_image_panel) {
        TW_WARN("viewer: {}", text);
        return;
    }
    panel.show_notice(utf8_to_utf16(text));
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void set_viewer_program_for_tests(std::wstring program) {
    std::lock_guard hold(g_program_mutex);
    g_program_for_tests = std::move(program);
}

}  // namespace tarnwick::dopus
