#include "viewer_window/anim/bone_trail.h"

#include "tarnwick/anim/motion_trail.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

const std::vector<Vec3>& motion_trail(const ViewerState& s, MotionTrail& trail, int32_t bone) {
    const std::vector<float> times = trail_key_times(s.animation.tracks, bone);
    return update_motion_trail(trail, s.scene, s.scene.scene_id, s.current_clip, bone, times);
}

}  // namespace tarnwick::dopus
