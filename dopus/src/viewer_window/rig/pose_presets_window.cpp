/*
 * Passes the window's skeleton and up axis to the preset builder, finds the hand above the held
 * joint, and keeps the slider values from which the next hand shape is measured.
 */
#include "viewer_window/rig/pose_presets_window.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool apply_pose_preset(const ViewerState& s, const PosePreset& entries, std::vector<BonePose>& pose) {
    return build_pose_preset(s.scene.bones, s.scene.z_up != 0, entries, pose);
}

int32_t hand_of_held_joint(const ViewerState& s) {
    const std::vector<Bone> named = bones_with_standard_names(s.scene.bones, s.scene.z_up != 0);
    int32_t j = s.rig.held_joint;
    // The step limit and the check that a parent comes before its child both end the climb on a
    // malformed skeleton; a root's negative parent ends it normally.
    for (size_t steps = 0; j >= 0 && size_t(j) < named.size() && steps <= named.size(); ++steps) {
        if (named[size_t(j)].name == "hand_l" || named[size_t(j)].name == "hand_r") return j;
        const int32_t parent = named[size_t(j)].parent;
        if (parent >= j) break;  // a parent must come first
        j = parent;
    }
    return -1;
}

bool follow_hand_sliders(HandCardState& kept, float curl, float spread, HandShape& shape) {
    if (curl == kept.curl && spread == kept.spread) return false;
    // This must read the old curl before it is overwritten below.
    shape = hand_shape_after_sliders(kept.shape, kept.curl, curl, spread);
    kept.curl = curl;
    kept.spread = spread;
    kept.shape = shape;
    return true;
}

}  // namespace tarnwick::dopus
