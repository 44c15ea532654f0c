/*
 * Decides from the playback state alone, so a call must follow each start or stop.
 */
#include "viewer_window/pane/image_animation_timer.h"

#include "viewer_window/pane/sheet_playback.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/viewer_timers.h"

namespace tarnwick::dopus {

void update_image_animation_timer(const ViewerState& s, HWND window) {
    const ImageAnimation& a = s.ticks.image_animation;
    // One duration leaves nothing to step to; arming again replaces the running timer.
    if ((a.playing && a.durations_ms.size() > 1) || sheet_playing(s))
        SetTimer(window, kImageAnimationTimer, 15, nullptr);
    else
        KillTimer(window, kImageAnimationTimer);
}

}  // namespace tarnwick::dopus
