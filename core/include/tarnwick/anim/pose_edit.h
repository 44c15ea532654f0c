// Posing a rigged model by hand: the edited pose with its starting pose,
// pins and undo history (PoseEdit), the drag solve that bends a joint's
// chain toward a point while keeping the joints comfortable, turning a joint
// or swinging a limb, putting pinned joints back, and curling and spreading
// the fingers of a hand.
//
// Every operation that takes the skeleton refuses when the pose is not one
// entry per bone; a skeleton whose bone count changed since `begin` (a model
// re-rigged while posing) makes the edit begin again from that skeleton's
// rest pose.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/rig/limb_solver.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

using HingeLimit = LimbHinge;  // `limited` carries the rig knowledge's flag

struct SolveSettings {
    int32_t iterations = 12;
    float tolerance = 1e-4f;
    std::span<const HingeLimit> hinges;
    Vec3 pole;
    bool has_pole = false;
};

// The comfort of a skeleton's joints: five margins per joint to its comfort
// limits (larger is more comfortable), the largest excess over a limit
// (larger is worse), and turning a joint back inside its limits.
class ComfortModel {
public:
    explicit ComfortModel(const std::vector<Bone>& bones) : bones_(&bones) {}
    std::array<float, 5> values(const std::vector<BonePose>& pose, int32_t joint) const;
    float score(const std::vector<BonePose>& pose, int32_t joint) const;
    bool correct(std::vector<BonePose>& pose, int32_t joint, const std::vector<BonePose>& reference) const;

private:
    const std::vector<Bone>* bones_;
};

// The rotation of a world matrix.
Vec4 world_rotation(const Mat4& m);
// Turns `joint` by `angle` radians about the unit world axis, its parent
// staying.
void rotate_about_world_axis(const std::vector<Bone>& bones, std::vector<BonePose>& pose, int32_t joint,
                             const Vec3& axis, float angle);
// The unit direction the middle of the chain's last three joints bends to,
// or zero.
Vec3 chain_pole(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, std::span<const int32_t> chain);
// A hinge per chain joint about its current bend (free where straight).
std::vector<HingeLimit> bend_hinges(const std::vector<Bone>& bones, const std::vector<BonePose>& pose,
                                    std::span<const int32_t> chain);
Vec3 chain_end(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, std::span<const int32_t> chain);

struct DragAnswer {
    float distance = 0;  // left between the chain's end and the target
    bool reached = true;
};

// One drag solve of the chain (top joint first, the dragged joint last)
// toward `target`, bending toward `pole_hint` when it has a length; with
// `comfort` no joint's comfort drops below a floor between its solved and
// its starting value (the start being `reference` when it fits, else the
// pose). Reached within 1% of the chain's length. Refused (distance 0,
// reached) for a pose that does not fit or a chain of fewer than 2 joints.
DragAnswer drag_to(const std::vector<Bone>& bones, std::span<const int32_t> chain, const Vec3& target,
                   std::vector<BonePose>& pose, const Vec3& pole_hint, bool comfort,
                   const std::vector<BonePose>* reference);

// How far the chain's end follows a push of `step` toward +x, -x, +y, -y,
// +z, -z: 1 fully, 0 not at all. All zero when refused.
std::array<float, 6> reach_probe(const std::vector<Bone>& bones, std::span<const int32_t> chain,
                                 const std::vector<BonePose>& pose, float step, bool comfort);

// One finger from the knuckle out; -1 where a joint is missing.
struct FingerChain {
    int32_t base = -1, middle = -1, tip = -1;
};
// Thumb, index, middle, ring, little.
struct HandChains {
    std::array<FingerChain, 5> fingers;
    int32_t wrist = -1;
};
struct HandValues {
    std::array<float, 5> curl{};  // 0 straight .. 1 bent
    float spread = 0;             // -1 .. 1, 0 as at rest
};

// -1 for a bone named for the right side, else +1.
float bone_side_sign(const std::vector<Bone>& bones, int32_t joint);
bool hand_is_posable(const std::vector<Bone>& bones, int32_t wrist, const HandChains& chains);
HandValues read_hand(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t wrist,
                     const HandChains& chains);

class PoseEdit {
public:
    std::vector<BonePose> pose;
    uint64_t revision = 0;
    std::vector<int32_t> pins;
    std::vector<Mat4> pin_targets;
    uint64_t generation = 0;
    std::vector<BonePose> rest;
    std::vector<std::vector<BonePose>> history;  // oldest first, at most kHistory
    int32_t selected = -1;
    int32_t hovered = -1;
    uint32_t chain_depth = 3;  // 2 .. 5
    uint32_t joint_tool = 0;   // 0 move, 1 turn
    float reach_error = 0;
    uint8_t reached = 1;
    uint8_t differs_from_rest = 0;
    uint8_t changed = 0;

    static constexpr size_t kHistory = 32;

    void begin(std::vector<BonePose> start);
    void clear();
    bool set_pose(const std::vector<BonePose>& p);
    void take_solved(const std::vector<BonePose>& p, float error, bool did_reach);
    void push_history();
    bool undo();
    bool reset_all();
    bool reset_joint(int32_t j);
    bool set_rotation(int32_t j, const Vec4& q);
    bool set_scale(int32_t j, const Vec3& s);
    bool set_translation(int32_t j, const Vec3& t);
    void set_chain_depth(uint32_t n);
    bool is_pinned(int32_t j) const;
    void set_pinned(int32_t j, bool on);
    bool pin_near_floor(const std::vector<Bone>& bones, std::span<const int32_t> joints, float floor_y, float height);
    void capture_pin_targets(const std::vector<Bone>& bones);
    std::vector<int32_t> drag_chain(const std::vector<Bone>& bones) const;
    bool correct_joint(const std::vector<Bone>& bones, int32_t j);
    bool mirror(const std::vector<Bone>& bones);

    bool drag_selected(const std::vector<Bone>& bones, const Vec3& target);
    std::array<float, 6> reach_probe(const std::vector<Bone>& bones, float step);
    bool turn_selected(const std::vector<Bone>& bones, const Vec3& axis, float angle, bool comfort);
    bool swing_limb(const std::vector<Bone>& bones, const std::array<int32_t, 3>& joints, float angle, bool comfort);
    bool keep_pins(const std::vector<Bone>& bones, int32_t moved_joint);

    bool set_hand(const std::vector<Bone>& bones, int32_t wrist, const HandChains& chains, const HandValues& values);

private:
    bool valid(int32_t j) const { return j >= 0 && size_t(j) < pose.size(); }
    // True when the pose is one entry per bone; a skeleton of another size
    // (re-rigged) restarts the edit from its rest pose and answers false.
    bool fits(const std::vector<Bone>& bones);
    void mark_edit();
};

}  // namespace tarnwick
