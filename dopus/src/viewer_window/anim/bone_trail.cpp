#include "viewer_window/anim/bone_trail.h"

#include "tarnwick/anim/motion_trail.h"
#include "viewer_window/anim/motion_path.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

const std::vector<Vec3>& motion_trail(const Scene& scene, const AnimAsset& animation, int32_t clip, MotionTrail& trail,
                                      int32_t bone) {
    const std::vector<float> times = trail_key_times(animation.tracks, bone);
    // The clip's poses are sampled on the window's path threads; the trail
    // asks only for a clip the scene holds.
    return update_motion_trail(trail, scene, scene.scene_id, clip, bone, times, [&](const std::vector<float>& at) {
        return sample_motion_path(scene, scene.clips[size_t(clip)], at, bone);
    });
}

}  // namespace tarnwick::dopus
