#include "viewer_window/timers/frame_clock.h"

#include <algorithm>

#include "tarnwick/viewer/pane.h"
#include "viewer_window/input/turntable.h"
#include "viewer_window/input/view_glide.h"
#include "viewer_window/live/live_viewers.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/pane/texture_stream.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/tick_bodies.h"

namespace tarnwick::dopus {

void start_moving_samples(ViewerState& s) {
    PaneFrameState& p = s.pane_frame;
    p.moving_samples = p.samples_reset ? 1 : p.next_moving_samples;
}

void start_frame_loop(ViewerState& s, HWND window) {
    if (!s.frame_loop_on) {
        start_moving_samples(s);
        s.frame_loop_on = true;
        s.frame_loop_started = now_seconds();
        s.frame_pacer.retain(window);
    }
    InvalidateRect(window, nullptr, TRUE);
}

void stop_frame_loop(ViewerState& s) {
    if (!s.frame_loop_on) return;
    s.frame_loop_on = false;
    s.frame_pacer.release();
}

void start_playback(ViewerState& s, HWND window) {
    ClipPlayback& p = s.ticks.playback;
    if (p.playing) return;
    p.playing = true;
    p.held_at_end = 0;
    s.ticks.playback_last = now_seconds();
    s.frame_pacer.retain(window);
}

void stop_playback(ViewerState& s) {
    ClipPlayback& p = s.ticks.playback;
    if (!p.playing) return;
    p.playing = false;
    s.frame_pacer.release();
}

bool view_motion_tick(ViewerState& s, HWND window) {
    if (!s.frame_loop_on) return false;
    const double now = now_seconds();
    const double dt = std::min(now - s.frame_loop_started, 0.25);
    s.frame_loop_started = now;
    // The turntable turns the orbit's target, then the walk, the glide, else
    // the shown camera's approach to its target; walk mode and the turntable
    // keep the loop running, and with nothing moving the loop ends.
    const bool turning = turntable_step(s, float(dt));
    const bool walked = walk_step(s, window, float(dt));
    if (step_view_motion(s, window, float(dt)) || walked || s.pad_walk.walk_on || turning) return true;
    stop_frame_loop(s);
    return true;
}

bool may_repaint_now(ViewerState& s, HWND window) {
    if (!IsWindow(window)) return false;
    if (!s.in_preview_pane) return true;
    if (GetForegroundWindow() == GetAncestor(window, GA_ROOT)) return true;
    if (!another_viewer_shows(window, s.file_path)) return true;
    const double now = now_seconds();
    if (now - s.ticks.last_throttled_repaint < 0.1) return false;
    s.ticks.last_throttled_repaint = now;
    return true;
}

bool on_frame_tick(ViewerState& s, HWND window) {
    s.frame_pacer.tick_handled();
    const bool moved = view_motion_tick(s, window);
    // A step of playback changes the pane's picture (asked for now, landing
    // later) and whatever the panel shows of the time: the pane repaints,
    // and of the panel only what it paints otherwise.
    const bool playing = s.ticks.playback.playing;
    if (playing && !moved) record_panel_before_change(s);
    // Each step's time shows its file of a volume series too (set_anim_time).
    const bool played = playback_tick(s, window);
    if (!s.frame_loop_on && !s.ticks.playback.playing) adopt_streamed_maps(s, window);
    if ((moved || played) && may_repaint_now(s, window)) {
        if (moved || s.content_kind != ContentKind::model) {
            InvalidateRect(window, nullptr, TRUE);
        } else {
            mark_panel_changes(s, window);
            invalidate_pane(s, window);
        }
        return true;
    }
    return false;
}

}  // namespace tarnwick::dopus
