// Pose-solve requests of a limb drag: the asks posted to the window's
// latest-wins solve channel, the solve job, the answer taken on
// VWM_POSE_SOLVED, and the limbs a solve result could not reach.
//
// While the user drags a joint, asks come many times a second; the channel's
// writer keeps only the newest unsolved one and one job solves at a time,
// so the window sees the answer to its newest ask and never waits for one.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/base/vec.h"
#include "viewer_window/rig/posing.h"

namespace tarnwick::dopus {

struct ViewerState;
struct PoseHandles;
struct PoseSolveAsk;
struct PoseSolveChannel;
struct PoseSolveResult;
struct PoseSolveState;

// A limb counts as out of reach below this share of its reach measure.
inline constexpr float kLimbReachFloor = 0.25f;

// Flags limb i when reach measure i is below 0.25; clears every flag while
// the held joint lies on the pelvis chain (the pelvis or an ancestor), which
// the solve moves whole.
void mark_limbs_out_of_reach(const ViewerState& s, std::array<bool, 6>& out_of_reach, const float reach[6]);

// The solve of one ask: the joint pass when asked, then the reach pass when
// its strength is above 0. A pass that throws leaves the result without it.
std::unique_ptr<PoseSolveResult> solve_pose(const PoseSolveAsk& ask);

// What an ask reads of the window: the held joint and its limb, the shown
// model's serial (an answer for another model is dropped, and the skeleton
// the asks share is copied again for another) and the edited pose's key
// (pose_key: a drag asks once per pose and target).
struct PoseSolveFacts {
    HeldLimb held;
    uint64_t model = 0;
    uint64_t key = 0;
};
PoseSolveFacts pose_solve_facts(const ViewerState& s);
// Where an ask draws the chain: toward `target`, with a reach pass of
// `reach_strength` (0 for none); `mirror` carries a drag's answer to the
// other side when it lands.
struct PoseSolveAim {
    Vec3 target{};
    float reach_strength = 0;
    bool mirror = false;
};

// Asks for the held joint's chain of the edited pose of `scene` to be drawn
// as `aim` says on the solve job. False when no joint is held, the pose
// does not fit the skeleton or the chain has fewer than two joints. An ask
// writes the window's pose handles `pose` (the edited pose's selected joint)
// and its pose solves `solve` (the channel, the newest ask's number and the
// skeleton the asks share with its key).
bool ask_pose_solve(const Scene& scene, const PoseSolveFacts& facts, PoseHandles& pose, PoseSolveState& solve,
                    HWND window, const PoseSolveAim& aim);

// VWM_POSE_SOLVED: the newest answer is taken. An answer to an older ask or
// for a scene that changed since is dropped; otherwise the reach flags
// follow and the edited pose takes the solved one, which is then stored and
// shown (limb_solve_landed). A history step the drag's end
// left waiting is made once the newest ask is answered.
void on_pose_solved(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
