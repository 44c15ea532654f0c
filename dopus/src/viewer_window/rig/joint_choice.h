// The pose card's chosen joint kept on a joint it can pose, and the card's
// reach line for it: how far the held joint stands from the top of the
// chain a drag bends, of the most that chain can stretch ("0.42 m of
// 0.61 m reach", model units taken as metres).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tarnwick/anim/pose_edit.h"

namespace tarnwick::dopus {

struct ViewerState;
struct ModelRig;
struct PaneHandles;
struct PoseSession;
class DisplayPanel;

// When the skeleton has bones and the held joint is none a pose can be held
// at (pose_target_flags: a bone hidden above the pelvis, or an index the
// skeleton no longer has), the nearest one that is, to be held instead
// (nearest_usable_target: its nearest such ancestor, else the nearest across
// the skeleton; for a lost index the nearest in index). -1 when none is held
// or none can be.
int32_t kept_joint_choice(const ViewerState& state);
// `joint` becomes the held joint: in `handles` and `rig`, the window's (its
// picked joint, the edited pose's selected joint, the rig's held joint). The
// caller lays the marks out and paints them again.
void hold_kept_joint(int32_t joint, PaneHandles& handles, ModelRig& rig);

// The reach line's text for the held joint while posing; empty without one,
// for a joint on the pelvis chain (the drag moves it whole) or a chain that
// cannot be measured. The window's edited pose takes the held joint as its
// selected one before the chain is read from it.
std::u16string joint_reach_text(ViewerState& state);

// The card's reach line follows the held joint (`held`, -1 for none): it is
// cleared once when none is held, and shown again (`due`, with its `text`)
// when the joint, the skeleton, the pose or the chain changed since it was
// last shown (the text from joint_reach_text).
struct JointReachView {
    int32_t held = -1;
    uint64_t joints = 0, revision = 0;
    uint32_t chain = 0;
    bool due = false;
    std::u16string text;
};
JointReachView joint_reach_view(ViewerState& state);
// Hands the card `view`; `session` is the window's pose session (what the
// line was shown for).
void show_joint_reach(const JointReachView& view, PoseSession& session, DisplayPanel& panel);

}  // namespace tarnwick::dopus
