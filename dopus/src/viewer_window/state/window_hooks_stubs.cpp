// Stand-ins for the handlers of window_hooks.h whose units are not in the
// tree yet; each does the least that keeps the window correct.
#include "viewer_window/state/window_hooks.h"

#include "stores/viewer_settings.h"
#include "tarnwick/platform/control_channel.h"
#include "viewer_records/boxes/loaded_file.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

// --- painting, frames and timers ---

bool presenter_usable(ViewerState&, HWND) { return false; }
bool post_panel_frame(ViewerState&, HWND, const RECT&) { return false; }
void hide_presenter_surface(ViewerState&) {}

void paint_pane(HDC dc, ViewerState& state, HWND window, const RECT&, bool) {
    RECT client{};
    if (!GetClientRect(window, &client)) return;
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    if (!compose_pane_frame(state, width, height, GetTickCount64())) return;
    BitBlt(dc, 0, 0, width, height, state.pane_dcs[0].dc, 0, 0, SRCCOPY);
}

bool on_viewer_timer(ViewerState& state, HWND window, UINT_PTR id) {
    if (id != kLoadProgressTimer) return false;
    if (state.pending_open || (state.pane_renderer && state.pane_renderer->busy()))
        state.load_progress.tick(false);
    else
        KillTimer(window, kLoadProgressTimer);
    return true;
}

void start_resize_timer(ViewerState&, HWND) {}
void settle_resize_unless_stretching(ViewerState&, HWND) {}
void on_frame_tick(ViewerState&, HWND) {}
void on_pane_frame(ViewerState&, HWND) {}

// --- opening files and adopting results ---

bool open_file(ViewerState&, HWND, const wchar_t* path, const OpenOptions& options) {
    if (path && options.then) options.then(false);
    return false;
}
void run_parked_open(ViewerState&, HWND) {}
void adopt_decoded(ViewerState& state, HWND) {
    if (state.decode_slot) take_current(*state.decode_slot, state.decode_ticket);
}
void compose_landed(ViewerState& state, HWND) {
    if (state.compose_box) take_latest(*state.compose_box);
}

// --- subsystems to come ---

void commit_history_step(ViewerState&) {}
bool take_panel_repaint_rect(ViewerState&, RECT&) { return false; }
void take_hub_on_press(ViewerState&, HWND) {}
LRESULT answer_export_gate(HWND, WPARAM) { return 0; }
bool on_pointer_message(ViewerState*, HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }
bool on_key_message(ViewerState&, HWND, UINT, WPARAM, LPARAM) { return false; }
bool set_pane_cursor(ViewerState&, HWND) { return false; }
bool refit_image_to_pane(ViewerState&, HWND) { return false; }
void send_host_status(ViewerState&, HWND) {}
void reapply_panel_look(ViewerState&, HWND) {}
bool apply_panel_action(ViewerState&, HWND, int32_t) { return false; }
void apply_settings_seed(ViewerState& state, HWND, const ViewerSettings& settings) { state.settings = settings; }
void start_creation_requests(ViewerState&, HWND) {}
bool on_host_message(ViewerState*, HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }
bool open_script_file(ViewerState&, HWND, const std::wstring&) { return false; }
bool open_scene_path(ViewerState&, HWND, const std::wstring&) { return false; }
bool start_journal(ViewerState&, HWND, const std::wstring&) { return false; }
void perform_control_call(ViewerState&, HWND, const std::shared_ptr<platform::ControlCall>& call) {
    if (call) call->answer(platform::make_control_answer(platform::ControlStatus(9), "this window does not serve"));
}

}  // namespace tarnwick::dopus
