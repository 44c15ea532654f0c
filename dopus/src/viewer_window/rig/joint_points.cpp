#include "viewer_window/rig/joint_points.h"

#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/anim/playhead_pose.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The skinning draws a bone's vertices where its node's pending transform
// puts them (a skinned object moved in a composed scene): so do its joints.
void place_on_nodes(const Scene& scene, std::vector<Mat4>& world) {
    if (scene.nodes.empty()) return;
    for (size_t b = 0; b < world.size(); ++b) world[b] = mat4_mul(node_pending_for_bone(scene, uint32_t(b)), world[b]);
}

}  // namespace

void bone_points(const ViewerState& s, std::vector<Mat4>& out) {
    out.clear();
    const std::vector<Bone>& bones = s.scene.bones;
    if (bones.empty()) return;
    // The landed pose at the playhead brings its world matrices along.
    const PlayheadPose* held = edited_pose_shown(s) ? nullptr : held_playhead_pose(s);
    if (held) {
        out = held->world;
    } else {
        std::vector<BonePose> poses;
        collect_joint_points(s, poses);
        if (poses.size() != bones.size()) poses = rest_pose_of(bones);
        pose_world_matrices(bones, poses, out);
    }
    place_on_nodes(s.scene, out);
}

bool selected_joint_position(const ViewerState& s, Vec3& position) {
    const int32_t b = s.handles.selected_bone;
    if (b < 0 || size_t(b) >= s.scene.bones.size()) return false;
    std::vector<Mat4> world;
    bone_points(s, world);
    if (world.size() != s.scene.bones.size()) return false;
    position = world[size_t(b)].translation();
    return true;
}

}  // namespace tarnwick::dopus
