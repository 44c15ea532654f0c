/*
 * Switches continuous frames and clip playback on and off, and decides whether a window may
 * repaint now. Motion and playback each guard their hold on the pacer with a flag, so repeated
 * starts or stops leave retain and release paired.
 */
#include "viewer_window/timers/frame_clock.h"

#include "tarnwick/viewer/pane.h"
#include "viewer_window/live/live_viewers.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void start_moving_samples(PaneFrameState& p) {
    p.moving_samples = p.samples_reset ? 1 : p.next_moving_samples;
}

void start_frame_loop(FrameLoop& loop, PaneFrameState& frame, HWND window) {
    if (!loop.on) {
        // Done only on the switch from still to moving: a further start keeps the sample count and
        // start time and just invalidates.
        start_moving_samples(frame);
        loop.on = true;
        loop.started = now_seconds();
        loop.pacer.retain(window);
    }
    InvalidateRect(window, nullptr, TRUE);
}

void stop_frame_loop(FrameLoop& loop) {
    if (!loop.on) return;
    loop.on = false;
    loop.pacer.release();
}

void start_playback(TickState& ticks, FramePacer& pacer, HWND window) {
    ClipPlayback& p = ticks.playback;
    if (p.playing) return;
    p.playing = true;
    p.held_at_end = 0;
    ticks.playback_last = now_seconds();
    pacer.retain(window);
}

void stop_playback(TickState& ticks, FramePacer& pacer) {
    ClipPlayback& p = ticks.playback;
    if (!p.playing) return;
    p.playing = false;
    pacer.release();
}

bool may_repaint_now(bool in_preview_pane, const std::wstring& file_path, TickState& ticks, HWND window) {
    if (!IsWindow(window)) return false;
    if (!in_preview_pane) return true;
    if (GetForegroundWindow() == GetAncestor(window, GA_ROOT)) return true;
    if (!another_viewer_shows(window, file_path)) return true;
    const double now = now_seconds();
    if (now - ticks.last_throttled_repaint < 0.1) return false;
    // Only a granted repaint moves the stamp, so refusals don't postpone the next one: after 5.00
    // s, a call at 5.06 is refused and one at 5.11 passes.
    ticks.last_throttled_repaint = now;
    return true;
}

}  // namespace tarnwick::dopus
