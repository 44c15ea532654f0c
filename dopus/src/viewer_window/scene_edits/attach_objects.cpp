#include "viewer_window/scene_edits/attach_objects.h"

#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_edits.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/import/scene_merge.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/rig/joint_points.h"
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

// The joint of the target node nearest to the world point, by where the
// pose the pane shows puts it (lower index on ties); -1 when the node has
// no joints.
int32_t nearest_joint(const ViewerState& s, const SceneNode& node, const Vec3& world_point) {
    std::vector<Mat4> points;
    bone_points(s, points);
    const Vec3 p = world_point;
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

// The placement of every node of the shown scene, as the object edits take
// them.
std::vector<Mat4> node_placements(const Scene& scene) {
    std::vector<Mat4> out;
    out.reserve(scene.nodes.size());
    for (const SceneNode& n : scene.nodes) out.push_back(n.pending_transform);
    return out;
}

// The joint's world matrix in the pose the pane shows, before the
// carrier's own edit: its bind matrix moved by its skin (a character
// mid-clip or posed carries what it holds away from its bind place).
Mat4 joint_world(const ViewerState& s, size_t joint) {
    const Mat4 bind = mat4_inverse(s.scene.bones[joint].inverse_bind);
    std::vector<Mat4> skin;
    skinning_matrices(s, skin);
    return joint < skin.size() ? mat4_mul(skin[joint], bind) : bind;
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
    out = carried_object_matrix(f, node.pending_transform, joint_world(s, size_t(joint)));
    return true;
}

// The refusal shown as the display panel's notice (the panel and the kept
// notice text are the window's).
bool refuse(std::string& panel_notice, DisplayPanel& panel, HWND window) {
    show_scene_notice(panel_notice, panel, window, kRefused);
    InvalidateRect(window, nullptr, FALSE);
    return false;
}

}  // namespace

bool attach_follow(ViewerState& s, HWND window, int32_t target, const Vec3* hit, int32_t chosen_joint) {
    const int32_t follower = s.follow_pick;
    s.follow_pick = -1;
    std::vector<SceneObjectSource>& objects = s.objects;
    if (!valid_index(objects, follower) || !valid_index(objects, target))
        return refuse(s.panel_notice, s.display_panel, window);
    // A piece of a file is followed as the whole file.
    if (objects[size_t(target)].piece >= 0 && valid_index(objects, objects[size_t(target)].piece))
        target = objects[size_t(target)].piece;
    const int64_t target_node = object_row(objects, target);
    if (target_node < 0 || uint64_t(target_node) >= s.scene.nodes.size())
        return refuse(s.panel_notice, s.display_panel, window);
    const SceneNode& node = s.scene.nodes[size_t(target_node)];
    if (chosen_joint >= 0 && (chosen_joint < int32_t(node.first_bone) ||
                              int64_t(chosen_joint) >= int64_t(node.first_bone) + node.bone_count ||
                              size_t(chosen_joint) >= s.scene.bones.size()))
        return refuse(s.panel_notice, s.display_panel, window);
    const int32_t joint =
        chosen_joint >= 0 ? chosen_joint : node.bone_count > 0 && hit ? nearest_joint(s, node, *hit) : -1;
    const std::string follower_name = objects[size_t(follower)].effective_name();
    const std::string target_name = objects[size_t(target)].effective_name();
    const std::vector<Mat4> placements = node_placements(s.scene);
    const char* suffix = "";
    if (joint >= 0) {
        // Carried by the joint: its placement becomes one on the joint's
        // frame as it stands now, so it stays where it is.
        const SceneObjectSource kept = objects[size_t(follower)];
        if (!attach_to_joint(objects, s.scene, placements, follower, target, joint, joint_world(s, size_t(joint))))
            return refuse(s.panel_notice, s.display_panel, window);
        if (!compose_and_adopt(s, window, nullptr)) {
            objects[size_t(follower)] = kept;
            return refuse(s.panel_notice, s.display_panel, window);
        }
        show_scene_notice(s.panel_notice, s.display_panel, window, kJoint);
        suffix = " (a joint)";
    } else {
        // Follows the whole object: its own edit becomes one under the
        // target's, so that it stays where it is.
        if (!follow_object(objects, s.scene, placements, follower, target))
            return refuse(s.panel_notice, s.display_panel, window);
        pose_scene_nodes(objects, s.scene);
        // The move card shows the follower's placement under its target.
        sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
        show_scene_notice(s.panel_notice, s.display_panel, window, kWholeObject);
    }
    TW_INFO("scene: {} follows {}{}", follower_name, target_name, suffix);
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

bool detach_follower(ViewerState& s, HWND window, int32_t index) {
    std::vector<SceneObjectSource>& objects = s.objects;
    if (index <= 0 || !valid_index(objects, index)) return false;
    const SceneObjectSource kept = objects[size_t(index)];
    if (!valid_index(objects, kept.parent) || kept.piece_index >= 0) return false;
    // One that rode a joint stands where the joint carries it now: the
    // joint's frame goes into its placement, and its own edit (under the
    // carrier's) becomes one in the world.
    const bool carried = kept.carried_bone >= 0;
    Mat4 frame;
    if (carried) {
        // Nothing changes when the carrier's row cannot be found.
        const int64_t carrier_node = object_row(objects, kept.parent);
        if (carrier_node < 0 || uint64_t(carrier_node) >= s.scene.nodes.size()) return false;
        frame = mat4_mul(mat4_inverse(s.scene.nodes[size_t(carrier_node)].pending_transform),
                         attached_world_matrix(s, index));
    }
    if (!detach_object(objects, s.scene, node_placements(s.scene), index)) return false;
    if (!carried) {
        pose_scene_nodes(objects, s.scene);
        sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
        InvalidateRect(window, nullptr, TRUE);
        return true;
    }
    objects[size_t(index)].base = frame;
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
    uint32_t width = 0, height = 0;
    pane_size(window, width, height);
    if (width == 0 || height == 0) return false;
    const Camera camera = orbit_camera_for(s, width, height);
    const Ray ray = camera_ray_through_pixel(camera, width, height, x, y);
    PickHit hit;
    if (!pick_scene(s.scene, ray, hit)) {
        s.follow_pick = -1;
        show_scene_notice(s.panel_notice, s.display_panel, window, "");
        InvalidateRect(window, nullptr, FALSE);
        return false;
    }
    const int64_t target = object_at_row(s.objects, int64_t(hit.node));
    return attach_follow(s, window, int32_t(target), &hit.point);
}

}  // namespace tarnwick::dopus
