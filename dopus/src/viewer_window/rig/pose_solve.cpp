/*
 * Solves the held joint's chain as a job on copies of the pose and skeleton, then brings the
 * answer back to the window. ask_pose_solve numbers each ask and posts it to the channel's writer;
 * the job runs solve_pose, delivers the result to the channel and posts a message. on_pose_solved
 * takes that result only while its number is the newest, and checks scene, joint and pose size
 * before changing the edited pose.
 */
#include "viewer_window/rig/pose_solve.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <utility>

#include "tarnwick/anim/pose_edit.h"
#include "tarnwick/anim/pose_presets.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/boxes/result_boxes.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

// The solve job's step: solves the ask and hands the answer to the window's
// channel while it exists.
struct PoseSolveStep {
    // Weak because the step is handed to the channel's own writer: a strong pointer held there
    // could keep the channel alive through itself.
    std::weak_ptr<PoseSolveChannel> channel;

    void operator()(PoseSolveAsk& ask) const {
        std::unique_ptr<PoseSolveResult> result = solve_pose(ask);
        HWND window = static_cast<HWND>(ask.window);
        // The message carries no data; the result waits in the channel until on_pose_solved takes
        // it.
        deliver_pose_result(channel, std::move(result), [window] { PostMessageW(window, VWM_POSE_SOLVED, 0, 0); });
    }
};

}  // namespace

void mark_limbs_out_of_reach(const ViewerState& s, std::array<bool, 6>& out_of_reach, const float reach[6]) {
    const int32_t held = s.rig.held_joint;
    bool on_pelvis_chain = false;
    if (held >= 0 && size_t(held) < s.scene.bones.size()) {
        const std::vector<bool> chain =
            mark_pelvis_chain(bones_with_standard_names(s.scene.bones, s.scene.z_up != 0));
        on_pelvis_chain = size_t(held) < chain.size() && chain[size_t(held)];
    }
    // A pelvis-chain joint moves straight to its target without a solve, so none of its directions
    // is flagged. For other joints a reach equal to the floor still counts as reachable.
    for (size_t i = 0; i < 6; ++i) out_of_reach[i] = !on_pelvis_chain && reach[i] < kLimbReachFloor;
}

std::unique_ptr<PoseSolveResult> solve_pose(const PoseSolveAsk& ask) {
    auto result = std::make_unique<PoseSolveResult>();
    result->generation = ask.generation;
    result->model = ask.model;
    result->joint = ask.joint;
    result->joint_pass = ask.joint_pass;
    std::vector<BonePose> pose = ask.pose;
    // An ask without one pose entry per bone runs neither pass; it returns its pose unchanged with
    // joint_pass cleared, so the window will not take it.
    const bool fits = ask.bones && ask.bones->size() == pose.size();
    try {
        if (ask.joint_pass && fits && ask.chain.size() >= 2) {
            const DragAnswer a = drag_to(*ask.bones, ask.chain, ask.target, pose, {}, true, nullptr);
            result->distance = a.distance;
            result->reached = a.reached;
        } else {
            result->joint_pass = false;
        }
        if (ask.reach_strength > 0 && fits && ask.chain.size() >= 2) {
            // The probe starts from the pose as the joint pass left it, so the two passes cannot
            // be swapped.
            result->reach = reach_probe(*ask.bones, ask.chain, pose, ask.reach_strength, true);
            result->has_reach = true;
        }
    } catch (...) {
        // A pass may throw with the pose half changed. Clearing both flags and restoring the asked
        // pose still yields an answer that can be delivered and counted.
        result->joint_pass = false;
        result->has_reach = false;
        pose = ask.pose;
    }
    result->pose = std::move(pose);
    return result;
}

PoseSolveFacts pose_solve_facts(const ViewerState& s) {
    return {held_limb(s), s.scene_content_serial, pose_key(s)};
}

bool ask_pose_solve(const Scene& scene, const PoseSolveFacts& facts, PoseHandles& pose, PoseSolveState& out,
                    HWND window, const PoseSolveAim& aim) {
    PoseEdit& edit = pose.edit;
    const std::vector<Bone>& bones = scene.bones;
    // Set ahead of the checks, so even a refused ask leaves the held joint selected;
    // on_pose_solved compares the answer's joint with it.
    edit.selected = facts.held.joint;
    if (edit.selected < 0 || size_t(edit.selected) >= bones.size() || edit.pose.size() != bones.size()) return false;
    std::vector<int32_t> chain = limb_drag_chain(bones, facts.held, edit);
    if (chain.size() < 2) return false;
    if (!out.channel) out.channel = std::make_shared<PoseSolveChannel>();
    PoseSolveAsk ask;
    ask.window = window;
    // Counted only after every refusal above, so each number belongs to an ask that is posted.
    // With asks 4 and 5 made, answer 4 is dropped and answer 5 is taken.
    ask.generation = ++out.requested;
    ask.model = facts.model;
    ask.pose = edit.pose;
    ask.joint_pass = true;
    // One copy of the skeleton serves every ask until the scene changes.
    if (!out.bones || out.bones->size() != bones.size() || out.bones_key[0] != facts.model ||
        out.bones_key[1] != scene.revision) {
        // A new vector replaces the old one instead of refilling it, because an earlier ask may
        // still be reading the old copy.
        out.bones = std::make_shared<const std::vector<Bone>>(bones);
        out.bones_key[0] = facts.model;
        out.bones_key[1] = scene.revision;
    }
    ask.bones = out.bones;
    ask.chain = std::move(chain);
    ask.target = aim.target;
    ask.joint = edit.selected;
    ask.reach_strength = aim.reach_strength;
    post_latest_counted(out.channel->writer, std::move(ask), PoseSolveStep{out.channel});
    return true;
}

void on_pose_solved(ViewerState& s, HWND window) {
    if (!s.pose_solve.channel) return;
    std::unique_ptr<PoseSolveResult> result = s.pose_solve.channel->take();
    if (!result) return;
    // A newer ask is on its way: its answer follows.
    if (result->generation != s.pose_solve.requested) return;
    s.pose_solve.applied = result->generation;
    // A scene that changed under the solve keeps its own pose; the ask is
    // answered all the same.
    if (result->model == s.scene_content_serial) {
        PoseEdit& edit = s.handles.pose.edit;
        if (result->has_reach) mark_limbs_out_of_reach(s, s.limb_out_of_reach, result->reach.data());
        // Another joint may have been selected since the ask, and the old joint's answer must not
        // overwrite its pose.
        if (result->joint_pass && result->joint == edit.selected && result->pose.size() == edit.pose.size()) {
            edit.take_solved(result->pose, result->distance, result->reached);
            ++s.pose_solve.taken;
            // Runs after take_solved because it mirrors, pins and stores the edited pose that now
            // holds the answer.
            limb_solve_landed(s, window);
        }
    }
    // A waiting history step is committed after the solved pose is in place. Outdated answers
    // return earlier, so the step waits for the newest one, and is committed even if that answer
    // is not taken.
    if (s.history_commit_pending) commit_history_step(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
