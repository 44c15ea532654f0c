#include "viewer_window/rig/pose_solve.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include "tarnwick/anim/pose_presets.h"
#include "tarnwick/rig/standard_skeleton.h"

namespace tarnwick::dopus {

void mark_limbs_out_of_reach(ViewerState& s, const float reach[6]) {
    const int32_t held = s.rig.held_joint;
    bool on_pelvis_chain = false;
    if (held >= 0 && size_t(held) < s.scene.bones.size()) {
        const std::vector<bool> chain =
            mark_pelvis_chain(bones_with_standard_names(s.scene.bones, s.scene.z_up != 0));
        on_pelvis_chain = size_t(held) < chain.size() && chain[size_t(held)];
    }
    for (size_t i = 0; i < 6; ++i) s.limb_out_of_reach[i] = !on_pelvis_chain && reach[i] < kLimbReachFloor;
}

}  // namespace tarnwick::dopus
