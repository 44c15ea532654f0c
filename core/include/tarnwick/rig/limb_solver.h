// The limb solver: turns the bones of a chain (upper arm, forearm, hand, or
// thigh, calf, foot; root-most first, each the child of the previous) so that
// the chain's end reaches a target. An exact two-bone solution bent towards a
// pole, forward and backward reaching for longer chains, per-joint hinge
// limits, and long chains split into an upper part and a final three-joint
// limb. Only local rotations of the chain's bones change.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct LimbHinge {
    bool active = false;
    Vec3 axis{0, 0, 1};  // world direction
    float min = -3.14159265f, max = 3.14159265f;
    bool limited = false;
};

struct LimbSolveOptions {
    int32_t iterations = 0;  // most passes of the iterative reach
    float tolerance = 0;     // distance at which the reach stops
    std::span<const LimbHinge> hinges;  // normally one per chain joint
    Vec3 pole;                          // zero: no pole
    bool pole_wins = false;             // a usable pole overrides the current bend
};

struct LimbSolveResult {
    bool reached = false;
    float distance = 0;      // from the chain's end to the target after solving
    int32_t iterations = 0;  // 1 for the exact two-bone solution, 0 when out of reach
};

// Refuses ({false, 0, 0}, pose unchanged) a chain of fewer than two joints,
// a chain index that is not a bone, a pose shorter than the bones, or a
// chain without length.
LimbSolveResult solve_limb_chain(const std::vector<Bone>& bones, std::span<const int32_t> chain, const Vec3& target,
                                 std::vector<BonePose>& pose, const LimbSolveOptions& options);

// Sizes `hinges` to the chain (all default), makes the chain's elbow or knee
// a limited hinge (-5 to 150 degrees) about its bending normal and gives the
// unit direction the bend should point to; false for a chain of fewer than
// three joints, one without an elbow or knee, or no body frame.
bool limb_bend_axis(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, std::span<const int32_t> chain,
                    std::vector<LimbHinge>& hinges, Vec3& bend);

}  // namespace tarnwick
