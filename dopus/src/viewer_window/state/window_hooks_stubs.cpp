// Stand-ins for the handlers of window_hooks.h whose units are not in the
// tree yet; each does the least that keeps the window correct.
#include "viewer_window/state/window_hooks.h"

#include <memory>
#include <string>

#include "stores/settings_changes.h"
#include "stores/viewer_settings.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/control_channel.h"
#include "viewer_records/boxes/loaded_file.h"
#include "viewer_records/settings/settings_records.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/messages.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/guarded_text.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

// --- painting, frames and timers ---

bool run_viewer_timer(ViewerState& state, HWND window, UINT_PTR id) {
    // Any other id is reported as not taken, and the window procedure then passes that WM_TIMER on
    // to DefWindowProcW.
    if (id != kLoadProgressTimer) return false;
    // The timer keeps running while an open is parked or the renderer is busy. The first tick that
    // finds neither ends it without another progress step, so whoever starts new work has to set
    // the timer again. A window without a renderer yet counts as idle unless an open is parked.
    if (state.pending_open || (state.pane_renderer && state.pane_renderer->busy()))
        state.load_progress.tick(false);
    else
        KillTimer(window, kLoadProgressTimer);
    return true;
}

void start_resize_timer(ViewerState&, HWND) {}
void settle_resize_unless_stretching(ViewerState&, HWND) {}
bool on_frame_tick(ViewerState&, HWND) { return false; }
void on_pane_frame(ViewerState&, HWND) {}
void on_presenter_lost(ViewerState& state, HWND window) {
    // The presenter is stopped before the repaint is requested, so the WM_PAINT that follows
    // already finds it stopped.
    state.presenter.stop();
    InvalidateRect(window, nullptr, FALSE);
}

// --- the opening road ---

namespace {

// Deletes through the type that WM_CREATE posts; the two must stay the same, since the message
// carries only a bare pointer.
void free_seed(WPARAM, LPARAM lparam) { delete reinterpret_cast<SettingsSeed*>(lparam); }

// A seed that reaches a window without state (or the teardown drain) is
// freed through the table.
const bool g_seed_freer_installed = [] {
    set_payload_freer(VWM_SETTINGS_SEED, &free_seed);
    return true;
}();

LRESULT host_load(ViewerState& s, HWND window, LPARAM lparam) {
    // The path is the sender's; from another process the pointer means
    // nothing here and may point anywhere.
    std::wstring path;
    // An empty path is refused like an unreadable one, and the sender gets 0 for both.
    if (!read_guarded_wide_text(lparam, path) || path.empty()) {
        TW_WARN("viewer: a load message without a readable path was refused");
        return 0;
    }
    const bool started = open_file(s, window, path.c_str(), OpenOptions{});
    TW_INFO("viewer: DVPLUGINMSG_LOADW -> {}", started ? "started" : "refused");
    return started ? 1 : 0;
}

}  // namespace

// The return value says whether the message was consumed, while `result` carries the answer for
// the sender; 0x8F02 is the one case that sets it to something other than a plain 0.
bool handle_open_message(ViewerState& s, HWND window, UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    (void)g_seed_freer_installed;
    result = 0;
    switch (message) {
    case WM_CREATE: {
        auto seed = std::make_unique<SettingsSeed>();
        // The settings are read in full only when the peek has none to give.
        if (!peek_viewer_settings(seed->settings)) seed->settings = read_viewer_settings();
        // The seed travels through the message queue, so the window is not yet ready when
        // WM_CREATE returns; `ready` turns true once VWM_SETTINGS_SEED is handled.
        post_record(window, VWM_SETTINGS_SEED, std::move(seed));
        return false;
    }
    case 0x8F02: result = host_load(s, window, lparam); return true;
    case VWM_SETTINGS_SEED: {
        std::unique_ptr<SettingsSeed> seed = take_record<SettingsSeed>(VWM_SETTINGS_SEED, lparam);
        // Only the first seed counts: a later one is still taken and freed at the end of this
        // block, but leaves the settings in use alone.
        if (seed && !s.ready) {
            s.settings = std::move(seed->settings);
            s.ready = true;
        }
        return true;
    }
    case VWM_DECODED:
        // Nothing is put on show here, as the call's outcome is not used; with no slot the message
        // still counts as taken.
        if (s.decode_slot) take_current(*s.decode_slot, s.decode_ticket);
        return true;
    case VWM_COMPOSED:
        if (s.compose_box) take_latest(*s.compose_box);
        return true;
    default: return false;
    }
}

bool window_ready(const ViewerState& state) { return state.ready; }

bool open_file(ViewerState&, HWND, const wchar_t* path, const OpenOptions& options) {
    // The continuation runs inside this call, before the caller sees the false; a null path runs
    // none.
    if (path && options.then) options.then(false);
    return false;
}

// --- subsystems to come ---

void commit_history_step(ViewerState&) {}
// The rectangle is left unwritten, so a caller may read it only after a true.
bool take_panel_repaint_rect(ViewerState&, RECT&) { return false; }
void take_hub_on_press(ViewerState&, HWND) {}
LRESULT answer_export_gate(HWND, WPARAM) { return 0; }
bool on_pointer_message(ViewerState*, HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }
bool on_key_message(ViewerState&, HWND, UINT, WPARAM, LPARAM) { return false; }
bool set_pane_cursor(ViewerState&, HWND) { return false; }
bool refit_image_to_pane(ViewerState&, HWND) { return false; }
void send_host_status(ViewerState&, HWND) {}
void show_panel_notice(ViewerState&, HWND, bool, const char*) {}
void reapply_panel_look(ViewerState&, HWND) {}
bool apply_panel_action(ViewerState&, HWND, int32_t) { return false; }
void start_creation_requests(ViewerState&, HWND) {}
bool on_host_message(ViewerState*, HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }
bool start_journal(ViewerState&, HWND, const std::wstring&) { return false; }
std::vector<ControlSceneNode> control_scene_nodes(ViewerState&) { return {}; }
void perform_control_call(ViewerState&, HWND, const std::shared_ptr<platform::ControlCall>& call) {
    // Answered at once with status 9, so the caller is not left waiting; a null call is passed
    // over.
    if (call) call->answer(platform::make_control_answer(platform::ControlStatus(9), "this window does not serve"));
}

}  // namespace tarnwick::dopus
