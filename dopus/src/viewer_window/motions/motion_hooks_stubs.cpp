// Stand-ins for the clip selection and the animation autosave (see
// motion_hooks.h); replaced when their units land.
#include "viewer_window/motions/motion_hooks.h"

#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void select_anim_clip(ViewerState& s, int32_t index) {
    if (index < 0 || size_t(index) >= s.scene.clips.size()) return;
    s.current_clip = index;
    s.current_clip_name = s.scene.clips[size_t(index)].name;
    const AnimClip& clip = s.scene.clips[size_t(index)];
    TimelineSettings& timing = s.ticks.playback.timing;
    timing.start = 0;
    timing.end = clip.frame_count > 0 ? int32_t(clip.frame_count) - 1 : 0;
    s.ticks.playback.time = 0;
}

void save_animation(ViewerState&) {}

}  // namespace tarnwick::dopus
