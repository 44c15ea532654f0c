#include "tarnwick/viewer/active_viewer.h"

#include <atomic>
#include <mutex>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/settings_changes.h"
#include "viewer_window/live/live_viewers.h"
#include "viewer_window/live/settings_seed.h"

namespace tarnwick::dopus {
namespace {

// Until the control hub installs its seam (install_control_hub): the chosen
// window is remembered, and nothing else is asked of a hub.
std::atomic<HWND> g_own_hub_window{nullptr};
void own_set_window(HWND window) { g_own_hub_window.store(window); }
HWND own_window() { return g_own_hub_window.load(); }
void own_take_commands(bool) {}

std::mutex g_seam_lock;
ControlHubSeam g_seam{own_set_window, own_window, own_take_commands};

ControlHubSeam current_seam() {
    std::lock_guard<std::mutex> hold(g_seam_lock);
    return g_seam;
}

void choose(bool may_refresh) {
    const ControlHubSeam hub = current_seam();
    ViewerSettings settings;
    if (!peek_viewer_settings(settings)) {
        // Nothing published: the file is read off this thread (the read the
        // windows' settings seed shares, joined at exit), and the choice made
        // again once the copy is there. The hub stays as it is.
        if (may_refresh) after_settings_read([](const ViewerSettings&) { choose(false); });
        return;
    }
    if (settings.take_commands != 1) {
        hub.set_window(nullptr);
        hub.take_commands(false);
        return;
    }
    HWND chosen = nullptr;
    const LiveViewerSnapshot list = live_viewers_snapshot();
    for (const LiveViewer& viewer : *list)
        if (!viewer.in_preview_pane && !viewer.let_go && IsWindow(viewer.hwnd)) chosen = viewer.hwnd;
    hub.set_window(chosen);
    hub.take_commands(chosen != nullptr);
    broadcast_hub_changed();
}

}  // namespace

void set_control_hub_seam(const ControlHubSeam& seam) {
    std::lock_guard<std::mutex> hold(g_seam_lock);
    if (seam.set_window && seam.window && seam.take_commands) g_seam = seam;
    else g_seam = ControlHubSeam{own_set_window, own_window, own_take_commands};
}

HWND control_hub_window() { return current_seam().window(); }

bool is_hub_window(HWND window) { return window != nullptr && control_hub_window() == window; }

void pick_active_viewer() { choose(true); }

void claim_hub_window(HWND window) {
    if (!window) return;
    const ControlHubSeam hub = current_seam();
    hub.set_window(window);
    hub.take_commands(true);
    broadcast_hub_changed();
}

}  // namespace tarnwick::dopus
