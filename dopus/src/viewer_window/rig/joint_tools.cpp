#include "viewer_window/rig/joint_tools.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/rig/fit/joint_edit.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/scene/joints.h"
#include "tarnwick/ui/stepper.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/rig/bone_keys.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

bool is_bone(const ViewerState& s, int32_t b) { return b >= 0 && size_t(b) < s.scene.bones.size(); }

// After a tool changed the skeleton: the adjustment's drags go on from the
// new rest pose with the picked joint selected, the skin is bound again and
// the card, the marks and the pane follow.
void after_joint_tool(ViewerState& s, HWND window) {
    std::vector<BonePose> rest;
    rest.reserve(s.scene.bones.size());
    for (const Bone& b : s.scene.bones) rest.push_back(b.rest);
    PoseHandles& pose = s.handles.pose;
    pose.edit.begin(std::move(rest));
    const int32_t held = is_bone(s, s.rig.held_joint) ? s.rig.held_joint : -1;
    s.rig.held_joint = held;
    s.handles.selected_bone = held;
    pose.edit.selected = held;
    pose.chosen_flag = held >= 0;
    ++pose.counter;
    ++s.scene.pose_revision;
    s.pane_frame.requested_key = 0;
    request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
    uint32_t w = 0, h = 0;
    if (window) pane_size(window, w, h);
    relayout_joint_marks(s, s.handles.pose, w, h);
    sync_rig_binding(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

// "Center", "Refit" or "Mirror" on joint `joint`; true when a bone moved.
bool move_by_tool(Scene& scene, uint32_t id, int32_t joint) {
    const std::vector<Bone> before = scene.bones;
    bool done = false;
    if (id == rig_ids::kCenter)
        done = centre_joint(scene, joint);
    else if (id == rig_ids::kRefit)
        done = refit_joint(scene, joint, AutorigRequest{});
    else
        done = mirror_joint(scene, joint);
    return done && skeleton_moved(before, scene.bones);
}

}  // namespace

bool move_joint_only(const ViewerState& s) {
    const ::tarnwick::ui::Toggle* t = s.display_panel.rc.move_only;
    return !t || t->on;
}

int32_t adjusted_joint(const ViewerState& s) {
    if (s.content_kind != ContentKind::model || !s.rig.manual_placement) return -1;
    return is_bone(s, s.rig.held_joint) ? s.rig.held_joint : -1;
}

JointRows joint_rows(const ViewerState& s) {
    JointRows rows;
    rows.skeleton = s.content_kind == ContentKind::model && s.rig.manual_placement && !s.scene.bones.empty();
    const int32_t joint = rows.skeleton ? adjusted_joint(s) : -1;
    rows.chosen = joint >= 0;
    if (rows.chosen) {
        const Bone& b = s.scene.bones[size_t(joint)];
        rows.name = utf8_to_utf16(b.name);
        const Vec3 p = bone_world_position(s.scene, joint);
        rows.position[0] = p.x;
        rows.position[1] = p.y;
        rows.position[2] = p.z;
        const std::vector<int32_t> partners = mirror_bone_map(s.scene.bones);
        rows.mirror =
            size_t(joint) < partners.size() && partners[size_t(joint)] >= 0 && partners[size_t(joint)] != joint;
        rows.removable = b.parent >= 0;
        if (size_t(joint) < s.rig.reaches.size()) {
            rows.reach = s.rig.reaches[size_t(joint)].values[0];
            rows.falloff = s.rig.reaches[size_t(joint)].values[1];
        }
    }
    rows.move_only = move_joint_only(s);
    rows.rigid = s.rig.bind_flags[1] != 0;
    return rows;
}

void show_joint_rows(DisplayPanel& panel, const JointRows& rows) {
    panel.set_joint_editing(rows.skeleton, rows.name, rows.chosen, rows.position, rows.move_only, rows.mirror,
                            rows.removable, rows.reach, rows.falloff, rows.rigid);
}

bool joint_tool_press(ViewerState& s, HWND window, uint32_t id) {
    const int32_t joint = adjusted_joint(s);
    if (joint < 0) return true;
    bool changed = false;
    if (id == rig_ids::kRemoveBone) {
        changed = remove_selected_bone(s, window, joint);
    } else if (id == rig_ids::kAddBone) {
        changed = add_bone(s, window, joint, std::string(), nullptr) >= 0;
    } else if (id >= rig_ids::kCenter && id <= rig_ids::kMirror) {
        changed = move_by_tool(s.scene, id, joint);
    }
    if (!changed) return true;
    after_joint_tool(s, window);
    // Adding and removing make their own step; a moved joint's step is taken
    // once the drags start from the new rest pose, so that it holds no
    // leftover edited pose.
    if (id <= rig_ids::kMirror) commit_history_step(s);
    return true;
}

}  // namespace tarnwick::dopus
