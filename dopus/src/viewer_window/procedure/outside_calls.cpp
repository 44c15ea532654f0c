// The viewer window's calls for programs outside the viewer library
// (tarnwick/viewer/window.h).
#include "tarnwick/viewer/window.h"

#include <cstdint>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/registry.h"

#include "tarnwick/viewer/window_classes.h"
#include "viewer_window/fullscreen/full_screen.h"
#include "viewer_window/live/agent_start.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/paint/present_window.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

HINSTANCE viewer_module() { return own_module_handle(); }

const wchar_t* viewer_window_class() { return kViewerWindowClass; }

// Sets the same switch that standalone_host reads back; there is no second flag here to keep in
// step.
void set_standalone_host(bool on) { set_agent_start_blocked(on); }

bool standalone_host() { return agent_start_blocked(); }

void set_started_without_file(bool on) { set_settings_not_read(on); }

bool started_without_file() { return settings_not_read(); }

// Stores the three window procedures before asking for the class, so that they are in place when
// the class is made. Creates no window.
void register_viewer_window_class_alone() {
    set_window_class_procedures({&ViewerWndProc, &FullScreenWndProc, present_window_procedure()});
    ensure_viewer_window_class();
}

// The result says only whether the open was started. Whether the scene came to be shown is known
// later, in the callback. A window without viewer state or a null path gives false before anything
// is touched.
bool load_demo_scene(HWND window, const wchar_t* path) {
    ViewerState* state = viewer_state_of(window);
    if (!state || !path) return false;
    OpenOptions options;
    // The default options but for the recent list, and transient: the demo
    // keeps no per-file records.
    options.options[Open_Remember_Recent] = false;
    options.options[Open_Transient] = true;
    // Captures the window handle, not the state pointer: the window may be gone by the time the
    // load ends, so the state is looked up again and a null one is passed over.
    options.then = [window](bool shown) {
        ViewerState* s = viewer_state_of(window);
        if (s && shown) reapply_panel_look(s->display_panel, s->scene_state, window);
    };
    const bool started = open_file(*state, window, path, options);
    TW_INFO("viewer: demo scene {} -> {}", printable_path(path), started ? "started" : "refused");
    // Runs for a refused open too, so the window repaints either way.
    InvalidateRect(window, nullptr, TRUE);
    return started;
}

// Sets two flags and asks for no repaint and no load.
bool show_demo_scene(HWND window) {
    ViewerState* state = window ? viewer_state_of(window) : nullptr;
    if (!state) return false;
    state->demo_scene_shown = true;
    state->opening.transient_file = true;
    return true;
}

// Judges by one pixel, the middle of the card's rectangle in the first pane's offscreen frame.
// Without frame bits, or with the card not shown, the answer is false.
bool demo_card_painted(HWND window) {
    const ViewerState* state = window ? viewer_state_of(window) : nullptr;
    if (!state) return false;
    const OffscreenDC& frame = state->pane_dcs[0];
    if (!frame.bits || !state->demo_card.shown) return false;
    const ui::Rect r = state->demo_card.shown_rect();
    // Four bytes a pixel, rows without padding. In a frame 800 wide, a card from (100, 50) to
    // (300, 150) has its middle at (200, 100), so the offset is (100 * 800 + 200) * 4 = 320800.
    // The row is widened to 64 bits before it is multiplied.
    const int64_t at = (int64_t((r.y0 + r.y1) / 2) * frame.width + (r.x0 + r.x1) / 2) * 4;
    const auto* p = static_cast<const uint8_t*>(frame.bits) + at;
    // The bytes lie in the order blue, green, red; the fourth is not compared. One differing
    // channel is enough.
    return !(p[0] == kPaneBackground.b && p[1] == kPaneBackground.g && p[2] == kPaneBackground.r);
}

bool pane_picture_painted(HWND window) {
    const ViewerState* state = window ? viewer_state_of(window) : nullptr;
    return state && state->pane_frame.picture_painted;
}

// On false, out is left as it was. On true, the times are copied even when closed is false, so a
// caller looks at closed before using the frame's numbers.
bool last_grab_times(HWND window, GrabTimes& out) {
    const ViewerState* state = window ? viewer_state_of(window) : nullptr;
    if (!state) return false;
    const GrabProbe& p = state->pointer.last_probe;
    out = GrabTimes{};
    out.closed = p.started && !p.waiting && p.moved_frame_time > 0;
    out.press_seconds = p.press_time;
    out.frame_seconds = p.moved_frame_time;
    out.frame_render_ms = p.moved_frame_ms;
    out.frame_samples = p.moved_frame_samples;
    out.press_wait_ms = p.press_tick - p.press_message_time;
    out.frames_shown = state->pane_frame.frame_count;
    return true;
}

// With no service created there is nothing to stop: the answer is true and render_service() is not
// called.
bool stop_render_helper() { return !render_service_created() || render_service().shutdown(); }

bool start_render_helper() { return render_service().start_helper_now(); }

}  // namespace tarnwick::dopus
