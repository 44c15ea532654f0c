#include "viewer_window/capture/clip_hooks.h"

#include "tarnwick/scene/pose.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/open/window_services.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

int32_t selected_clip(const ViewerState& s) { return animated_clip_shown(s) ? s.current_clip : -1; }

double selected_clip_seconds(const ViewerState& s) {
    const int32_t clip = selected_clip(s);
    if (clip < 0) return 0;
    const double d = double(s.scene.clips[size_t(clip)].duration);
    return d > 0 && d < 1e7 ? d : 0;
}

bool selected_clip_loops(const ViewerState& s) {
    const int32_t clip = selected_clip(s);
    return clip >= 0 && clip_loops(s.scene, size_t(clip));
}

bool has_motion(const ViewerState& s) { return selected_clip(s) >= 0 || timeline_keyed(s); }

bool animated_for_capture(const ViewerState& s) { return selected_clip(s) >= 0; }

}  // namespace tarnwick::dopus
