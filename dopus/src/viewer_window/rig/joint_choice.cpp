/*
 * Finds a usable joint when the held one cannot be posed, and keeps the card's reach line in step
 * with the pose. joint_reach_view compares the held joint, skeleton key, pose revision and chain
 * depth with what the session last recorded, and asks for the text only on a difference.
 * show_joint_reach then writes the line and records those values, so the two must run as a pair on
 * the same session.
 */
#include "viewer_window/rig/joint_choice.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <vector>

#include "tarnwick/rig/pose_targets.h"
#include "tarnwick/ui/number_text.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/posing.h"

namespace tarnwick::dopus {

int32_t kept_joint_choice(const ViewerState& s) {
    const std::vector<bool> targets = pose_target_flags(s);
    const int32_t chosen = s.handles.selected_bone;
    if (targets.empty() || chosen < 0 || pose_target_usable(targets, chosen)) return -1;
    return nearest_usable_target(s.scene.bones, targets, chosen);
}

void hold_kept_joint(int32_t joint, PaneHandles& handles, ModelRig& rig) {
    handles.selected_bone = joint;
    handles.pose.edit.selected = joint;
    rig.held_joint = joint;
}

std::u16string joint_reach_text(ViewerState& s) {
    PoseEdit& edit = s.handles.pose.edit;
    const int32_t held = s.handles.selected_bone;
    const std::vector<Bone>& bones = s.scene.bones;
    // The pose must hold one entry per bone; with any other size its entries could not be matched
    // to `bones` by index.
    if (!s.pose_session.active || held < 0 || size_t(held) >= bones.size() || edit.pose.size() != bones.size())
        return {};
    const SkeletonFacts& facts = skeleton_facts(s);
    if (size_t(held) < facts.pelvis_chain.size() && facts.pelvis_chain[size_t(held)]) return {};
    edit.selected = held;
    const PoseTargetReach r = pose_target_reach(bones, edit.pose, limb_drag_chain(s, edit));
    if (!r.valid) return {};
    return ui::format_fixed(r.distance, 2) + u" m of " + ui::format_fixed(r.reach, 2) + u" m reach";
}

JointReachView joint_reach_view(ViewerState& s) {
    const PoseEdit& edit = s.handles.pose.edit;
    JointReachView v;
    const PoseSession& p = s.pose_session;
    v.held = p.active ? s.handles.selected_bone : -1;
    if (v.held < 0) return v;
    v.joints = skeleton_facts(s).key;
    v.revision = edit.revision;
    v.chain = edit.chain_depth;
    // An empty text is recorded as shown too, so a joint that cannot be measured is not tried
    // again until one of the four values changes.
    v.due = !(p.reach_shown && p.reach_target == v.held && p.reach_joints == v.joints &&
              p.reach_revision == v.revision && p.reach_chain == v.chain);
    if (v.due) v.text = joint_reach_text(s);
    return v;
}

void show_joint_reach(const JointReachView& v, PoseSession& p, DisplayPanel& panel) {
    if (v.held < 0) {
        // reach_shown makes the clearing happen once; resetting it below also makes the next held
        // joint due, even if it is the same one as before.
        if (p.reach_shown) panel.set_reach_line({});
        p.reach_shown = false;
        p.reach_target = -1;
        return;
    }
    if (!v.due) return;
    panel.set_reach_line(v.text);
    p.reach_shown = true;
    p.reach_target = v.held;
    p.reach_joints = v.joints;
    p.reach_revision = v.revision;
    p.reach_chain = v.chain;
}

}  // namespace tarnwick::dopus
