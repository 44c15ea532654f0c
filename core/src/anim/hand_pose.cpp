// Curling and spreading the fingers of a hand, measured on the skeleton's
// rest pose so that the result does not depend on the hand's current pose.
#include <algorithm>
#include <cmath>

#include "tarnwick/anim/pose_edit.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/pose.h"
#include "vec3_ops.h"

namespace tarnwick {

using namespace anim_ops;

namespace {

constexpr float kRad = 3.14159265f / 180.0f;
// Per finger (thumb, index, middle, ring, little), degrees at curl 1 or spread 1.
constexpr float kBaseBend[5] = {30, 80, 80, 80, 80};
// read_hand divides by the middle-joint figures as literals, 50 for the thumb and 100 for the
// others, so a change here needs the same change there.
constexpr float kMiddleBend[5] = {50, 100, 100, 100, 100};
constexpr float kTipBend[5] = {60, 70, 70, 70, 70};
// The signs differ so that the fingers fan out: at spread 1 the index turns 12 degrees one way and
// the little finger 14 the other. read_hand repeats the index's 12 as a literal.
constexpr float kBaseSpread[5] = {20, 12, 3, -6, -14};

bool in(const std::vector<Bone>& bones, int32_t j) { return j >= 0 && size_t(j) < bones.size(); }

// Takes a world direction into the space in which the joint's local rotation acts, by undoing the
// parent's world rotation. A joint whose parent is negative or not listed before it counts as a
// root, so its direction is only normalized. The caller must have checked joint.
Vec3 to_parent_frame(const std::vector<Bone>& bones, const std::vector<Mat4>& w, int32_t joint, const Vec3& v) {
    const int32_t p = bones[size_t(joint)].parent;
    const Vec4 r = p >= 0 && p < joint ? world_rotation(w[size_t(p)]) : quat_identity();
    return normalize_or_up(quat_rotate(quat_conjugate(r), v));
}

// The normal is the cross product of wrist-to-middle and little-to-index. Those vectors give
// opposite results on mirrored hands, so the side sign flips one of them, and a positive curl then
// closes either hand.
bool palm_normal(const std::vector<Bone>& bones, const std::vector<Mat4>& w, int32_t wrist, const HandChains& c,
                 Vec3& out) {
    const int32_t index = c.fingers[1].base, middle = c.fingers[2].base, little = c.fingers[4].base;
    if (!in(bones, wrist) || !in(bones, index) || !in(bones, middle) || !in(bones, little)) return false;
    const Vec3 d = w[size_t(middle)].translation() - w[size_t(wrist)].translation();
    const Vec3 b = w[size_t(index)].translation() - w[size_t(little)].translation();
    const Vec3 n = cross(d, b);
    const float ln = length(n);
    // Written as a negation so that a NaN length is refused along with zero, which occurs when the
    // knuckles line up with the wrist.
    if (!(ln > 0)) return false;
    out = n * (bone_side_sign(bones, wrist) / ln);
    return true;
}

// Finds the axis that is square to both the bone and the palm normal, then expresses it in the
// parent's frame. Without a valid child, as at a fingertip, the bone is taken to continue the line
// from its parent.
bool bend_axis(const std::vector<Bone>& bones, const std::vector<Mat4>& w, int32_t joint, int32_t child,
               const Vec3& normal, Vec3& out) {
    const Vec3 p = w[size_t(joint)].translation();
    Vec3 d;
    if (in(bones, child)) {
        d = w[size_t(child)].translation() - p;
    } else {
        const int32_t parent = bones[size_t(joint)].parent;
        if (parent < 0 || parent >= joint) return false;
        d = p - w[size_t(parent)].translation();
    }
    Vec3 a = cross(d, normal);
    const float la = length(a);
    if (!(la > 0)) return false;
    // A cross product too short or too large to divide by reliably is replaced by the world Z axis
    // instead of producing infinities or NaN.
    a = std::isfinite(la) && la > 1e-12f ? a * (1 / la) : Vec3{0, 0, 1};
    out = to_parent_frame(bones, w, joint, a);
    return true;
}

std::vector<Mat4> rest_worlds(const std::vector<Bone>& bones) {
    std::vector<Mat4> w;
    pose_world_matrices(bones, rest_pose_of(bones), w);
    return w;
}

// The angle of the turn q about the unit axis a.
float turn_about(const Vec4& q, const Vec3& a) { return 2 * std::atan2(a.x * q.x + a.y * q.y + a.z * q.z, q.w); }

}  // namespace

float bone_side_sign(const std::vector<Bone>& bones, int32_t joint) {
    return in(bones, joint) && bone_name_side(bones[size_t(joint)].name) < 0 ? -1.0f : 1.0f;
}

// Runs the same palm test as set_hand on the rest pose, so it needs the wrist and the index,
// middle and little base joints, but says nothing of the other finger joints.
bool hand_is_posable(const std::vector<Bone>& bones, int32_t wrist, const HandChains& chains) {
    if (!in(bones, wrist)) return false;
    Vec3 n;
    return palm_normal(bones, rest_worlds(bones), wrist, chains, n);
}

// Inverts set_hand. Curl is read at the middle joint because only curl is applied there, while the
// base joint mixes curl and spread. An index middle joint turned 50 degrees reads as 50 / 100 =
// 0.5. Values that can't be measured keep their defaults.
HandValues read_hand(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t wrist,
                     const HandChains& chains) {
    HandValues v;
    if (!in(bones, wrist) || pose.size() != bones.size()) return v;
    const std::vector<Mat4> w = rest_worlds(bones);
    Vec3 normal;
    if (!palm_normal(bones, w, wrist, chains, normal)) return v;
    for (size_t i = 0; i < 5; ++i) {
        const FingerChain& f = chains.fingers[i];
        Vec3 a;
        if (!in(bones, f.middle) || !bend_axis(bones, w, f.middle, f.tip, normal, a)) continue;
        // set_hand stores turn times rest, so multiplying by the inverse rest rotation on the
        // right leaves just the turn, in the parent's frame.
        const Vec4 q = quat_multiply(pose[size_t(f.middle)].rotation, quat_conjugate(bones[size_t(f.middle)].rest.rotation));
        v.curl[i] = std::clamp(turn_about(q, a) / ((i == 0 ? 50 : 100) * kRad), 0.0f, 1.0f);
    }
    const int32_t base = chains.fingers[1].base;
    if (in(bones, base)) {
        // The curl axis is square to the palm normal, so the angle about the normal is the spread
        // alone, however far the finger is curled.
        const Vec3 u = to_parent_frame(bones, w, base, normal);
        const Vec4 q = quat_multiply(pose[size_t(base)].rotation, quat_conjugate(bones[size_t(base)].rest.rotation));
        v.spread = std::clamp(bone_side_sign(bones, wrist) * turn_about(q, u) / (12 * kRad), -1.0f, 1.0f);
    }
    return v;
}

// Rotations are rebuilt from the rest pose rather than added to the current one, so repeating a
// call with the same values doesn't accumulate. No undo step is stored here.
bool PoseEdit::set_hand(const std::vector<Bone>& bones, int32_t wrist, const HandChains& chains,
                        const HandValues& values) {
    if (!in(bones, wrist) || !fits(bones)) return false;
    const std::vector<Mat4> w = rest_worlds(bones);
    Vec3 normal;
    if (!palm_normal(bones, w, wrist, chains, normal)) return false;
    const float side = bone_side_sign(bones, wrist);
    const float s = std::clamp(values.spread, -1.0f, 1.0f);
    bool any = false;
    for (size_t i = 0; i < 5; ++i) {
        const FingerChain& f = chains.fingers[i];
        const float c = std::clamp(values.curl[i], 0.0f, 1.0f);
        Vec3 a;
        if (in(bones, f.base) && bend_axis(bones, w, f.base, f.middle, normal, a)) {
            const Vec4 curl = quat_from_axis_angle(a, kBaseBend[i] * c * kRad);
            // Spread is multiplied on the left of curl, so the finger bends first and the bent
            // finger then swings about the palm normal. The side sign mirrors the swing between
            // hands.
            const Vec4 spread = quat_from_axis_angle(to_parent_frame(bones, w, f.base, normal), side * s * kBaseSpread[i] * kRad);
            pose[size_t(f.base)].rotation =
                quat_normalize(quat_multiply(spread, quat_multiply(curl, bones[size_t(f.base)].rest.rotation)));
            any = true;
        }
        if (in(bones, f.middle) && bend_axis(bones, w, f.middle, f.tip, normal, a)) {
            pose[size_t(f.middle)].rotation = quat_normalize(
                quat_multiply(quat_from_axis_angle(a, kMiddleBend[i] * c * kRad), bones[size_t(f.middle)].rest.rotation));
            any = true;
        }
        if (in(bones, f.tip) && bend_axis(bones, w, f.tip, -1, normal, a)) {
            pose[size_t(f.tip)].rotation = quat_normalize(
                quat_multiply(quat_from_axis_angle(a, kTipBend[i] * c * kRad), bones[size_t(f.tip)].rest.rotation));
            any = true;
        }
    }
    const FingerChain& thumb = chains.fingers[0];
    const float c0 = std::clamp(values.curl[0], 0.0f, 1.0f);
    // Curling alone doesn't bring the thumb over the fingers, so its base is turned further toward
    // the midpoint of the index and middle fingers' middle joints. This comes after the loop
    // because it aims at their curled positions. read_hand is unaffected, since it measures the
    // thumb at its middle joint.
    if (any && c0 > 0 && in(bones, thumb.base) && in(bones, thumb.tip) && in(bones, chains.fingers[1].middle) &&
        in(bones, chains.fingers[2].middle) && bones[size_t(thumb.base)].parent >= 0 &&
        bones[size_t(thumb.base)].parent < thumb.base) {
        std::vector<Mat4> pw;
        pose_world_matrices(bones, pose, pw);
        const Vec3 base = pw[size_t(thumb.base)].translation();
        const Vec3 e = pw[size_t(thumb.tip)].translation() - base;
        const Vec3 j = (pw[size_t(chains.fingers[1].middle)].translation() +
                        pw[size_t(chains.fingers[2].middle)].translation()) * 0.5f - base;
        const Vec3 ej = cross(e, j);
        if (length(ej) > 0 && length(e) > 0 && length(j) > 0) {
            // Rounding can push the dot product just past 1, where acos gives NaN, hence the
            // clamp. Scaling by the curl makes the turn gradual: at 0.5 the thumb goes half of the
            // remaining angle.
            const float angle = std::acos(std::clamp(dot(normalize_or_up(j), e * (1 / length(e))), -1.0f, 1.0f)) * c0;
            const Vec4 parent = world_rotation(pw[size_t(bones[size_t(thumb.base)].parent)]);
            const Vec3 axis = normalize_or_up(quat_rotate(quat_conjugate(parent), normalize_or_up(ej)));
            BonePose& b = pose[size_t(thumb.base)];
            b.rotation = quat_normalize(quat_multiply(quat_from_axis_angle(axis, angle), b.rotation));
        }
    }
    if (any) mark_edit();
    return any;
}

}  // namespace tarnwick
