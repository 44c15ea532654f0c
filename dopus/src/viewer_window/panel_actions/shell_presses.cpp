#include "viewer_window/panel_actions/shell_presses.h"

#include <string>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/notice_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/open/shell_opens.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_services.h"
// After the window's headers: the host's names live in a namespace `ui` of
// their own, which would hide the toolkit's from those headers.
#include "tarnwick/viewer/host_registry.h"

#ifndef TW_DOCS_URL
#error "TW_DOCS_URL, the documentation page's address, is a setting of the build"
#endif

namespace tarnwick::dopus {

namespace {

// The mark is deleted off the window's thread (a file on a slow share may
// take its time); the window hears how it went.
bool unblock_shown_file(const ViewerState& s, HWND window) {
    const std::wstring path = s.file_path;
    const bool started = run_detached([window, path] {
        post_notice(window, VWM_MARK_CLEARED, WPARAM(remove_download_mark(path) ? 1 : 0));
    });
    if (!started) TW_WARN("shell: no thread to clear the downloaded mark on");
    return true;
}

bool open_from_dialog(ViewerState& s, HWND window) {
    ui::Host* host = ui::current_host();
    std::wstring path;
    // Only a host that offers the dialog is asked.
    if (!host || !host->offers_open_file() || !host->ask_open_file(path) || path.empty()) return false;
    s.display_panel.close_popup();
    open_file(s, window, path.c_str(), OpenOptions{});
    invalidate_view(s, window);
    return true;
}

// The host's open operation first; a host that refuses it (a sandboxed
// preview) may still open the page on its own.
void open_documentation(HWND window) {
    run_folder_job(window, toolbar_ids::kDocumentation, [] {
        ui::Host* host = ui::current_host();
        if (!host) return false;
        const std::wstring address = widen(TW_DOCS_URL);
        return host->open_target(address.c_str()) || host->open_known_target(ui::OpenTargetId::Docs);
    });
}

}  // namespace

bool shell_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    claimed = true;
    switch (id) {
    case notice_ids::kUnblock: return unblock_shown_file(s, window);
    case toolbar_ids::kOpen: return open_from_dialog(s, window);
    case toolbar_ids::kDocumentation: open_documentation(window); return false;
    default: claimed = false; return false;
    }
}

}  // namespace tarnwick::dopus
