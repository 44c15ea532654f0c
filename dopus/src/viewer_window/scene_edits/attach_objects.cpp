#include "viewer_window/scene_edits/attach_objects.h"

#include <string>

#include "composition/objects/compose.h"
#include "composition/objects/object_rows.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/scene_merge.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

const char kWholeObject[] = "Attached. It follows the whole object.";
const char kJoint[] = "Attached to the nearest joint of the character.";
const char kRefused[] = "That object cannot be followed from here.";

bool valid_index(const std::vector<SceneObjectSource>& objects, int32_t i) {
    return i >= 0 && size_t(i) < objects.size();
}

// The object's pose in the world: its own edit under its parents' (at most
// 64 links).
Mat4 world_pose(const std::vector<SceneObjectSource>& objects, int32_t index) {
    Mat4 world = objects[size_t(index)].local_matrix();
    int32_t at = objects[size_t(index)].parent;
    for (int32_t links = 0; valid_index(objects, at) && links < kFollowChainLimit; ++links) {
        world = mat4_mul(objects[size_t(at)].local_matrix(), world);
        at = objects[size_t(at)].parent;
    }
    return world;
}


// The joint of the target node nearest to the world point, by where the
// pose the pane shows puts it in the node's space (lower index on ties); -1
// when the node has no joints.
int32_t nearest_joint(const ViewerState& s, const SceneNode& node, const Vec3& world_point) {
    std::vector<Mat4> points;
    bone_points(s, points);
    const Vec3 p = vec::transform_point(mat4_inverse(node.pending_transform), world_point);
    int32_t best = -1;
    float best_d = 3.4028235e38f;
    for (uint32_t b = node.first_bone; b < node.first_bone + node.bone_count && b < points.size(); ++b) {
        const Vec3 joint = points[b].translation();
        const float dx = joint.x - p.x, dy = joint.y - p.y, dz = joint.z - p.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best_d) {
            best_d = d;
            best = int32_t(b);
        }
    }
    return best;
}

// Where an object carried by `joint` has its placement measured from, in
// the world: the joint's bind frame as the merge stands a carried part on
// it, moved by the joint's skin in the pose the pane shows (a character
// mid-clip or posed carries it away from its bind place) and by the
// carrier's own edit.
Mat4 carrier_frame(const ViewerState& s, const SceneNode& node, size_t joint) {
    Mat4 frame = carried_part_frame(mat4_inverse(s.scene.bones[joint].inverse_bind));
    std::vector<Mat4> skin;
    skinning_matrices(s, skin);
    if (joint < skin.size()) frame = mat4_mul(skin[joint], frame);
    return mat4_mul(node.pending_transform, frame);
}

// The world matrix of an object that rides a joint of its parent; false
// when it rides none or the parent's row or joint is not in the scene.
bool carried_world(const ViewerState& s, int32_t index, Mat4& out) {
    const std::vector<SceneObjectSource>& objects = s.objects;
    if (!valid_index(objects, index)) return false;
    const SceneObjectSource& f = objects[size_t(index)];
    if (!valid_index(objects, f.parent) || f.carried_bone < 0) return false;
    const int64_t carrier_node = object_row(objects, f.parent);
    if (carrier_node < 0 || uint64_t(carrier_node) >= s.scene.nodes.size()) return false;
    const SceneNode& node = s.scene.nodes[size_t(carrier_node)];
    const int64_t joint = int64_t(node.first_bone) + f.carried_bone;
    if (joint < 0 || uint64_t(joint) >= s.scene.bones.size()) return false;
    out = mat4_mul(carrier_frame(s, node, size_t(joint)), f.base);
    return true;
}

bool refuse(ViewerState& s, HWND window) {
    show_scene_notice(s, window, kRefused);
    InvalidateRect(window, nullptr, FALSE);
    return false;
}

}  // namespace

bool follow_chain_contains(const std::vector<SceneObjectSource>& objects, int32_t target, int32_t follower) {
    int32_t at = target;
    for (int32_t links = 0; valid_index(objects, at) && links <= kFollowChainLimit; ++links) {
        if (at == follower) return true;
        at = objects[size_t(at)].parent;
    }
    return false;
}

bool attach_follow(ViewerState& s, HWND window, int32_t target, const Vec3* hit, int32_t chosen_joint) {
    const int32_t follower = s.follow_pick;
    s.follow_pick = -1;
    std::vector<SceneObjectSource>& objects = s.objects;
    // The first object is the opened file: it follows nothing.
    if (follower <= 0 || !valid_index(objects, follower) || !valid_index(objects, target) ||
        follow_chain_contains(objects, target, follower))
        return refuse(s, window);
    if (objects[size_t(target)].piece >= 0 && valid_index(objects, objects[size_t(target)].piece))
        target = objects[size_t(target)].piece;
    SceneObjectSource& f = objects[size_t(follower)];
    const SceneObjectSource& t = objects[size_t(target)];
    if (f.is_group || f.piece_index >= 0 || t.is_group || target == follower) return refuse(s, window);
    const int64_t target_node = object_row(objects, target);
    const int64_t follower_node = object_row(objects, follower);
    if (target_node < 0 || follower_node < 0 || uint64_t(target_node) >= s.scene.nodes.size() ||
        uint64_t(follower_node) >= s.scene.nodes.size())
        return refuse(s, window);
    const SceneNode& node = s.scene.nodes[size_t(target_node)];
    if (chosen_joint >= 0 && (chosen_joint < int32_t(node.first_bone) ||
                              int64_t(chosen_joint) >= int64_t(node.first_bone) + node.bone_count ||
                              size_t(chosen_joint) >= s.scene.bones.size()))
        return refuse(s, window);
    const int32_t joint =
        chosen_joint >= 0 ? chosen_joint : node.bone_count > 0 && hit ? nearest_joint(s, node, *hit) : -1;
    const std::string follower_name = f.effective_name(), target_name = t.effective_name();
    const char* suffix = "";
    if (joint >= 0) {
        const SceneObjectSource kept = f;
        // Carried by the joint: its placement becomes relative to the
        // joint's frame as it stands now, so it stays where it is.
        f.base = mat4_mul(mat4_inverse(carrier_frame(s, node, size_t(joint))), f.base);
        f.parent = target;
        f.carried_bone = joint - int32_t(node.first_bone);
        if (!compose_and_adopt(s, window, nullptr)) {
            objects[size_t(follower)] = kept;
            return refuse(s, window);
        }
        show_scene_notice(s, window, kJoint);
        suffix = " (a joint)";
    } else {
        // Follows the whole object: its own edit becomes one under the
        // target's pose, so that its world pose is unchanged.
        const Mat4 local = mat4_mul(mat4_inverse(world_pose(objects, target)), world_pose(objects, follower));
        SceneObjectSource moved = f;
        moved.parent = target;
        moved.carried_bone = -1;
        if (!moved.set_local_matrix(local)) return refuse(s, window);
        f = std::move(moved);
        pose_scene_nodes(objects, s.scene);
        // The move card shows the follower's placement under its target.
        sync_pick_transform(s);
        show_scene_notice(s, window, kWholeObject);
    }
    TW_INFO("scene: {} follows {}{}", follower_name, target_name, suffix);
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

bool detach_follower(ViewerState& s, HWND window, int32_t index) {
    std::vector<SceneObjectSource>& objects = s.objects;
    if (index <= 0 || !valid_index(objects, index)) return false;
    SceneObjectSource& f = objects[size_t(index)];
    const int32_t parent = f.parent;
    if (!valid_index(objects, parent) || f.piece_index >= 0) return false;
    if (f.carried_bone < 0) {
        // Followed the whole object: its pose under the parent's becomes its
        // own, so it stays where it is.
        SceneObjectSource moved = f;
        moved.parent = -1;
        if (!moved.set_local_matrix(world_pose(objects, index))) return false;
        f = std::move(moved);
        pose_scene_nodes(objects, s.scene);
        sync_pick_transform(s);
        InvalidateRect(window, nullptr, TRUE);
        return true;
    }
    // Rode a joint: where the joint carries it now becomes its placement in
    // the world.
    Mat4 world;
    if (!carried_world(s, index, world)) return false;
    const SceneObjectSource kept = f;
    f.base = world;
    f.parent = -1;
    f.carried_bone = -1;
    if (!compose_and_adopt(s, window, nullptr)) {
        objects[size_t(index)] = kept;
        return false;
    }
    return true;
}

Mat4 attached_world_matrix(const ViewerState& s, int32_t index) {
    Mat4 world;
    if (carried_world(s, index, world)) return world;
    return valid_index(s.objects, index) ? s.objects[size_t(index)].base : Mat4{};
}

bool follow_pick_at(ViewerState& s, HWND window, float x, float y) {
    RECT client{};
    GetClientRect(window, &client);
    const uint32_t width = uint32_t(client.right > 0 ? client.right : 0);
    const uint32_t height = uint32_t(client.bottom > 0 ? client.bottom : 0);
    if (width == 0 || height == 0) return false;
    const Camera camera = orbit_camera_for(s, width, height);
    const Ray ray = camera_ray_through_pixel(camera, width, height, x, y);
    PickHit hit;
    if (!pick_scene(s.scene, ray, hit)) {
        s.follow_pick = -1;
        show_scene_notice(s, window, "");
        InvalidateRect(window, nullptr, FALSE);
        return false;
    }
    const int64_t target = object_at_row(s.objects, int64_t(hit.node));
    return attach_follow(s, window, int32_t(target), &hit.point);
}

}  // namespace tarnwick::dopus
