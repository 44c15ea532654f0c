/*
 * Measures how far a bone is turned against fixed angle tables and turns it back when it goes too
 * far. Each bone has five limit slots: 0 and 1 for hinge-table axes, 2 for sideways bend of
 * one-axis hinges, 3 for swing and 4 for twist away from rest. joint_limit_set fills them from a
 * pose and the world matrices built from that same pose, and apply_joint_limits corrects them one
 * by one, measuring anew each time. The excess and headroom functions turn the same slots into
 * numbers. Angles are in radians outside the tables.
 */
#include "tarnwick/rig/joint_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/scene_math.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

constexpr float kDeg = 0.017453292f;
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kLargest = std::numeric_limits<float>::max();

// Each axis lists its axis kind, reference kind, minimum, maximum and extra degrees, as
// limb_axis_frames reads them. The calf row measures from the line of the thigh towards the body's
// back, from -5 to 150. With an axis count of 1 the second entry is not read.
constexpr HingeSpec kHinges[] = {
    {"lowerarm_l", "hand_l", 1, {{0, 0, -5, 150, 0}, {}}},
    {"lowerarm_r", "hand_r", 1, {{0, 0, -5, 150, 0}, {}}},
    {"calf_l", "foot_l", 1, {{0, 1, -5, 150, 0}, {}}},
    {"calf_r", "foot_r", 1, {{0, 1, -5, 150, 0}, {}}},
    {"upperarm_l", "lowerarm_l", 2, {{1, 0, -50, 170, 0}, {1, 2, -30, 170, 60}}},
    {"upperarm_r", "lowerarm_r", 2, {{1, 0, -50, 170, 0}, {1, 2, -30, 170, 60}}},
    {"thigh_l", "calf_l", 2, {{1, 0, -30, 120, 0}, {1, 2, -30, 45, 30}}},
    {"thigh_r", "calf_r", 2, {{1, 0, -30, 120, 0}, {1, 2, -30, 45, 30}}},
    {"neck_01", "head", 2, {{2, 0, -45, 45, 0}, {2, 3, -45, 45, 0}}},
};

// Swing, then twist, in degrees; 0 switches the slot off. Bones that also have a hinge row carry
// swing 0, because the hinge axes already limit their direction.
constexpr SwingTwistLimit kSwingTwist[] = {
    {"spine", 35, 30},       {"neck_01", 0, 70},    {"head", 45, 60},      {"clavicle_l", 25, 30},
    {"clavicle_r", 25, 30},  {"upperarm_l", 0, 95}, {"upperarm_r", 0, 95}, {"lowerarm_l", 0, 90},
    {"lowerarm_r", 0, 90},   {"hand_l", 80, 30},    {"hand_r", 80, 30},    {"thigh_l", 0, 45},
    {"thigh_r", 0, 45},      {"calf_l", 0, 20},     {"calf_r", 0, 20},     {"foot_l", 50, 25},
    {"foot_r", 50, 25},
};

constexpr std::string_view kPreferredChildren[] = {"spine", "neck_01", "head", "middle_01_l",
                                                   "middle_01_r", "ball_l", "ball_r"};

bool is_bone(const std::vector<Bone>& bones, int32_t i) { return i >= 0 && size_t(i) < bones.size(); }

// A parent counts only if its index is lower than the bone's own; otherwise the bone is treated as
// a root.
int32_t valid_parent(const std::vector<Bone>& bones, int32_t i) {
    const int32_t p = bones[size_t(i)].parent;
    return p >= 0 && p < i ? p : -1;
}

Vec4 world_rotation(const std::vector<Mat4>& world, int32_t i) {
    if (i < 0 || size_t(i) >= world.size()) return quat_identity();
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(world[size_t(i)], t, r, s);
    return r;
}

Vec3 position(const std::vector<Mat4>& world, int32_t i) { return world[size_t(i)].translation(); }

// Maps an angle into -pi up to, but not including, pi: 200 degrees becomes -160. A non-finite
// angle becomes 0.
float wrap_pi(float a) {
    if (!std::isfinite(a)) return 0;
    a = std::fmod(a + kPi, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a - kPi;
}

// x modulo 2 pi, into [0, 2 pi).
float mod_two_pi(float x) {
    float m = std::fmod(x, kTwoPi);
    if (m < 0) m += kTwoPi;
    return m;
}

// Rebuilds the world matrices from the pose on each call, so the slots match the pose even just
// after it was changed.
JointLimitSet measure(const PoseFrameCache& cache, const std::vector<BonePose>& pose, int32_t bone) {
    std::vector<Mat4> world;
    pose_world_matrices(*cache.bones, pose, world);
    return joint_limit_set(cache.map, *cache.bones, pose, world, cache.rest_world, bone);
}

bool usable(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t bone) {
    return is_bone(bones, bone) && pose.size() >= bones.size();
}

}  // namespace

const HingeSpec* find_hinge_spec(std::string_view name) {
    for (const HingeSpec& h : kHinges)
        if (h.bone == name) return &h;
    return nullptr;
}

const SwingTwistLimit* find_swing_twist_limit(std::string_view name) {
    for (const SwingTwistLimit& s : kSwingTwist)
        if (s.bone == name) return &s;
    return nullptr;
}

// Picks the child that defines where the bone points. With a hinge row only the child named there
// will do; without one, a child on the preferred list comes first, then the one with the longest
// rest offset.
int32_t preferred_child(const std::vector<std::string>& names, const std::vector<Bone>& bones, int32_t bone,
                        const HingeSpec* hinge) {
    if (!is_bone(bones, bone)) return -1;
    auto name_of = [&](size_t c) -> std::string_view { return c < names.size() ? names[c] : std::string_view(); };
    if (hinge) {
        for (size_t c = size_t(bone) + 1; c < bones.size(); ++c)
            if (bones[c].parent == bone && name_of(c) == hinge->child) return int32_t(c);
        // No fallback here: the hinge's angles hold only for the limb segment to its named child.
        return -1;
    }
    // The outer loop runs over bones, so among several listed children the lowest bone index wins,
    // not the order of the list.
    for (size_t c = size_t(bone) + 1; c < bones.size(); ++c) {
        if (bones[c].parent != bone) continue;
        for (std::string_view p : kPreferredChildren)
            if (name_of(c) == p) return int32_t(c);
    }
    int32_t best = -1;
    // Starting below zero lets a child with no offset still be chosen.
    float best_len = -1;
    for (size_t c = size_t(bone) + 1; c < bones.size(); ++c) {
        if (bones[c].parent != bone) continue;
        const float len = sm::length(bones[c].rest.translation);
        if (len > best_len) {
            best = int32_t(c);
            best_len = len;
        }
    }
    return best;
}

// For each axis, builds a direction A where the angle is zero and a reference R at right angles to
// it, then measures the segment from b to c from A towards R. Fails without a valid parent, a body
// frame, or length in both the parent and own segments. out should come in empty, since frames are
// appended and its count is not reset.
bool limb_axis_frames(const StandardBoneMap& map, const std::vector<Bone>& bones, const std::vector<Mat4>& world,
                      int32_t b, const HingeSpec& hinge, int32_t c, AxisFrames& out) {
    if (!is_bone(bones, b) || !is_bone(bones, c) || world.size() < bones.size()) return false;
    const int32_t p = valid_parent(bones, b);
    if (p < 0) return false;
    const std::string_view name = size_t(b) < map.names.size() ? std::string_view(map.names[size_t(b)]) : "";
    Vec3 facing, up;
    if (!body_frame(map, bones, world, is_leg_bone_name(name), facing, up)) return false;
    const Vec3 s_vec = sm::sub(position(world, c), position(world, b));
    const float len = sm::length(s_vec);
    out.position = position(world, b);
    out.length = len;
    if (len == 0) return false;
    const Vec3 p_vec = sm::sub(position(world, b), position(world, p));
    if (sm::length(p_vec) == 0) return false;
    const Vec3 left = sm::cross(up, facing);
    // Mirrors left for the other side, so one table row serves both arms or both legs.
    const Vec3 outward = bone_name_side(bones[size_t(b)].name) > 0 ? left : sm::mul(left, -1);
    for (uint32_t k = 0; k < hinge.axis_count && k < 2 && out.count < 2; ++k) {
        const HingeAxisSpec& spec = hinge.axes[k];
        const Vec3 a = spec.axis_kind == 0 ? normalize_or_up(p_vec) : spec.axis_kind == 1 ? sm::mul(up, -1) : up;
        Vec3 r = spec.reference_kind == 0   ? facing
                 : spec.reference_kind == 1 ? sm::mul(facing, -1)
                 : spec.reference_kind == 2 ? outward
                                            : left;
        // Removes the part of R along A to make them perpendicular. If almost nothing is left, as
        // when the upper arm points straight along the facing direction, the elbow's bend plane is
        // undefined and the axis is skipped.
        r = sm::sub(r, sm::mul(a, sm::dot(r, a)));
        if (sm::length(r) <= 1e-6f) continue;
        r = normalize_or_up(r);
        AxisFrame f;
        f.axis = a;
        f.reference = r;
        f.hinge_normal = normalize_or_up(sm::cross(a, r));
        const Vec3 proj = sm::sub(s_vec, sm::mul(f.hinge_normal, sm::dot(s_vec, f.hinge_normal)));
        const float proj_len = sm::length(proj);
        // The angle is measured inside the plane of A and R. A forearm in line with the upper arm
        // gives 0, and one at right angles towards R gives 90 degrees.
        f.angle = proj_len > 0 ? signed_angle(a, proj, f.hinge_normal) : 0;
        // The share of the segment lying in that plane. Near 0 the projection is so short that its
        // angle means little, and limit_blend later fades the limit out.
        f.ratio = proj_len / len;
        f.min = spec.min_deg * kDeg;
        f.max = spec.max_deg * kDeg;
        f.correction_axis = f.hinge_normal;
        if (spec.reference_kind == 2) {
            f.outward = true;
            const Vec3 s = sm::mul(s_vec, 1.0f / len);
            // An outward lean is the segment's elevation towards R, so it stays within 90 degrees
            // either way. The upper arm's maximum of 170 therefore never binds, while the thigh's
            // 45 does.
            f.angle = std::asin(std::clamp(sm::dot(s, r), -1.0f, 1.0f));
            f.ratio = 1;
            // Reaching forward widens the inward range. For the upper arm, with -30 and 60 extra,
            // an arm straight ahead may go to -90 and one with half its length forward to -60.
            // Reaching back changes nothing.
            f.min -= std::max(sm::dot(s, facing), 0.0f) * spec.extra_deg * kDeg;
            // Turning about s cross R carries the segment straight towards R. When the two are
            // parallel this axis vanishes, so the hinge normal stands in.
            const Vec3 sr = sm::cross(s, r);
            f.correction_axis = sm::length(sr) > 1e-4f ? normalize_or_up(sr) : f.hinge_normal;
        }
        out.frames[out.count++] = f;
    }
    return true;
}

namespace {

// The axis frames of `bone` in `pose` towards its preferred child, with the
// pose's world matrices and that child; false for a bone without a hinge
// rule or a limb to measure.
bool posed_limb_frames(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t bone,
                       std::vector<Mat4>& world, int32_t& child, AxisFrames& frames) {
    if (!usable(bones, pose, bone)) return false;
    const PoseFrameCache cache = make_pose_frame_cache(bones);
    const HingeSpec* hinge = find_hinge_spec(cache.map.names[size_t(bone)]);
    if (!hinge) return false;
    pose_world_matrices(bones, pose, world);
    child = preferred_child(cache.map.names, bones, bone, hinge);
    return child >= 0 && limb_axis_frames(cache.map, bones, world, bone, *hinge, child, frames);
}

}  // namespace

AxisFrames bone_axis_frames(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t bone) {
    std::vector<Mat4> world;
    int32_t child = -1;
    AxisFrames measured;
    // limb_axis_frames may have written position and length before failing, so a failure returns a
    // fresh, empty value.
    return posed_limb_frames(bones, pose, bone, world, child, measured) ? measured : AxisFrames{};
}

// Describes each limit as an arc around the joint with the limb's length as radius. The direction
// at angle t is u cos t + v sin t, which at the current angle gives the segment or its projection.
// Count stays 0 for a bone without a hinge rule or a measurable limb.
JointRingAxes joint_ring_axes(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t joint) {
    JointRingAxes out;
    std::vector<Mat4> world;
    int32_t child = -1;
    AxisFrames frames;
    if (!posed_limb_frames(bones, pose, joint, world, child, frames)) return out;
    const Vec3 segment = normalize_or_up(sm::sub(position(world, child), frames.position));
    out.centre = frames.position;
    out.radius = frames.length;
    for (uint32_t k = 0; k < frames.count && k < 2; ++k) {
        const AxisFrame& f = frames.frames[k];
        JointRingAxis& a = out.axes[out.count++];
        // A hinge angle runs from the axis A towards R; an outward lean runs
        // from the segment's foot in the plane across R, out towards R.
        a.u = f.axis;
        if (f.outward) {
            const Vec3 foot = sm::sub(segment, sm::mul(f.reference, sm::dot(segment, f.reference)));
            if (sm::length(foot) > 1e-6f) a.u = normalize_or_up(foot);
        }
        a.v = f.reference;
        a.min = f.min;
        a.max = f.max;
        a.angle = f.angle;
    }
    return out;
}

// Finds the axis a one-axis joint bends about, taken from the rest pose and carried along with the
// bone. Fails when the parent segment is parallel to the facing direction, as no plane is defined
// then.
bool bend_normal(const StandardBoneMap& map, const std::vector<Bone>& bones, const std::vector<Mat4>& world,
                 const std::vector<Mat4>& rest_world, int32_t j, bool is_leg, Vec3& normal) {
    if (!is_bone(bones, j) || world.size() < bones.size() || rest_world.size() < bones.size()) return false;
    const int32_t p = valid_parent(bones, j);
    if (p < 0) return false;
    Vec3 facing, up;
    if (!body_frame(map, bones, rest_world, is_leg, facing, up)) return false;
    const Vec3 f = is_leg ? sm::mul(facing, -1) : facing;
    const Vec3 seg = sm::sub(position(rest_world, j), position(rest_world, p));
    const Vec3 n = sm::cross(seg, f);
    if (sm::length(n) <= std::max(1e-6f, sm::length(seg)) * 1e-6f) return false;
    // Goes from rest world space into the bone's own space, then out through its current rotation.
    // The normal thus follows the bone, and a sideways bend shows up against it.
    const Vec3 local = quat_rotate(quat_conjugate(world_rotation(rest_world, j)), n);
    normal = normalize_or_up(quat_rotate(world_rotation(world, j), local));
    return true;
}

// A slot stays inactive if the bone has no table row for it or its geometry is degenerate, so
// callers must test active before using the other fields.
JointLimitSet joint_limit_set(const StandardBoneMap& map, const std::vector<Bone>& bones,
                              const std::vector<BonePose>& pose, const std::vector<Mat4>& world,
                              const std::vector<Mat4>& rest_world, int32_t b) {
    JointLimitSet set{};
    if (!usable(bones, pose, b) || world.size() < bones.size() || size_t(b) >= map.names.size()) return set;
    const std::string& name = map.names[size_t(b)];
    const HingeSpec* hinge = find_hinge_spec(name);
    const SwingTwistLimit* swing = find_swing_twist_limit(name);
    if (!hinge && !swing) return set;
    const int32_t c = preferred_child(map.names, bones, b, hinge);
    const Bone& bone = bones[size_t(b)];
    // The bone's direction in its own space. A bone without a chosen child continues the line from
    // its parent, so its rest offset is turned out of parent space first.
    const Vec3 a = c >= 0 ? bones[size_t(c)].rest.translation
                          : quat_rotate(quat_conjugate(bone.rest.rotation), bone.rest.translation);
    if (sm::length(a) == 0) return set;
    const Vec3 d = normalize_or_up(quat_rotate(world_rotation(world, b), a));
    if (hinge && c >= 0) {
        AxisFrames frames;
        if (limb_axis_frames(map, bones, world, b, *hinge, c, frames)) {
            for (uint32_t i = 0; i < frames.count; ++i) {
                JointAxisLimit& e = set[i];
                e.active = true;
                e.angle = frames.frames[i].angle;
                e.min = frames.frames[i].min;
                e.max = frames.frames[i].max;
                e.axis = frames.frames[i].correction_axis;
                e.weight = limit_blend(frames.frames[i].ratio);
                // For a one-axis hinge the soft zone on the low side covers just the part below
                // zero. With a minimum of -5 it starts exactly at straight; the general rule would
                // give 15 degrees and resist an elbow from 10 degrees of bend onwards.
                if (hinge->axis_count == 1 && e.min < 0) e.margin_low = -e.min;
            }
        }
        Vec3 n;
        if (hinge->axis_count == 1 &&
            bend_normal(map, bones, world, rest_world, b, hinge->axes[0].reference_kind == 1, n)) {
            const Vec3 dn = sm::cross(d, n);
            if (sm::length(dn) > 1e-4f) {
                JointAxisLimit& e = set[2];
                e.active = true;
                // Slot 2 is how far the segment leans out of the bend plane, held to 12 degrees
                // either way. It is 0 while the segment stays at right angles to the normal.
                e.angle = std::asin(std::clamp(sm::dot(d, n), -1.0f, 1.0f));
                e.min = -0.20943952f;
                e.max = 0.20943952f;
                e.axis = normalize_or_up(dn);
            }
        }
    }
    if (swing) {
        const Vec3 an = normalize_or_up(a);
        const Vec4 q = pose[size_t(b)].rotation;
        const Vec4 q0 = bone.rest.rotation;
        const int32_t p = valid_parent(bones, b);
        const Vec4 parent_rot = p >= 0 ? world_rotation(world, p) : quat_identity();
        if (swing->swing_deg > 0) {
            const Vec3 cur = quat_rotate(q, an), rest = quat_rotate(q0, an);
            const Vec3 cr = sm::cross(rest, cur);
            // With no swing there is no axis to turn about, and the slot stays inactive.
            if (sm::length(cr) > 1e-6f) {
                JointAxisLimit& e = set[3];
                e.active = true;
                // Swing is the unsigned angle between the rest and current directions, so it has
                // an upper limit only.
                e.one_sided = true;
                e.angle = std::atan2(sm::length(cr), sm::dot(rest, cur));
                e.min = 0;
                e.max = swing->swing_deg * kDeg;
                // The cross product was taken in parent space, while rotate_bone_about needs a
                // world axis.
                e.axis = quat_rotate(parent_rot, normalize_or_up(cr));
            }
        }
        if (swing->twist_deg > 0) {
            const Vec4 dq = quat_multiply(quat_conjugate(q0), q);
            JointAxisLimit& e = set[4];
            e.active = true;
            // Reads the turn about the bone's own direction from its rotation since rest. A twist
            // of 30 degrees gives 2 * 15. The negated quaternion of the same rotation gives 2 *
            // -165 = -330, which the wrap brings back to 30.
            e.angle = wrap_pi(2 * std::atan2(sm::dot(an, Vec3{dq.x, dq.y, dq.z}), dq.w));
            e.min = -swing->twist_deg * kDeg;
            e.max = swing->twist_deg * kDeg;
            e.axis = d;
        }
    }
    return set;
}

// Width of the zone in which motion slows before a limit; side 0 is the low end, 1 the high end.
// An explicit margin wins, otherwise it is a quarter of the range, at most 15 degrees. A range of
// 50 gives 12.5, one of 75 gives 15.
float soft_margin(const JointAxisLimit& e, int side) {
    const float m = side == 0 ? e.margin_low : e.margin_high;
    if (m > 0) return m;
    const float range = e.one_sided ? e.max : e.max - e.min;
    return std::min(range * 0.25f, 0.2617994f);
}

// Moves up from start by delta, freely until margin before the limit and then ever more slowly, so
// the result nears the limit without passing it. With limit 100, margin 20, start 70 and delta 20,
// 10 units fall in the zone and the result is about 87.9.
float soft_limit(float start, float delta, float limit, float margin) {
    // Without a zone the limit is a hard stop.
    if (!(margin > 0)) return std::min(start + delta, limit);
    const float z = limit - margin;
    float spent = 0, remaining = delta;
    if (start > z) {
        // Inverts the curve to find how much motion it took to stand at start, so many small moves
        // end where one large move would. The cap at 0.999 keeps the logarithm finite when start
        // is at or past the limit.
        spent = -margin * std::log(1 - std::min(0.999f, (start - z) / margin));
    } else {
        if (start + delta <= z) return start + delta;
        remaining = start + delta - z;
    }
    return z + margin * (1 - std::exp(-(spent + remaining) / margin));
}

// Rises smoothly from 0 at 0.15 to 1 at 0.45, with 0.5 at 0.3, so a limit fades in instead of
// snapping on.
float limit_blend(float x) {
    const float t = std::clamp((x - 0.15f) / 0.29999998f, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Outside the range, picks the end that is nearer going round the circle. For -5 to 150, an angle
// of -100 is 95 below the minimum and gives -5, but -170 is only 40 past the maximum and gives
// 150. A tie goes to the maximum.
float angle_in_arc(float angle, float min, float max) {
    if (angle >= min && angle <= max) return angle;
    const float to_max = mod_two_pi(angle - max), to_min = mod_two_pi(min - angle);
    return to_max <= to_min ? max : min;
}

float axis_excess(const JointAxisLimit& e) {
    if (e.one_sided) return std::max(e.angle - e.max, 0.0f);
    return std::fabs(angle_in_arc(e.angle, e.min, e.max) - e.angle);
}

// Turns the bone about a world axis by changing only its local rotation. The world rotation is
// parent times local, so the turn is carried into parent space between the parent's inverse and
// the parent. Normalizing stops repeated calls from drifting off unit length.
void rotate_bone_about(const std::vector<Bone>& bones, std::vector<BonePose>& pose, int32_t bone, const Vec3& axis,
                       float angle) {
    if (!usable(bones, pose, bone)) return;
    const Vec4 r = quat_from_axis_angle(axis, angle);
    const int32_t p = valid_parent(bones, bone);
    const Vec4 pr = p >= 0 ? bone_world_rotation(p, bones, pose) : quat_identity();
    Vec4& local = pose[size_t(bone)].rotation;
    local = quat_normalize(quat_multiply(quat_multiply(quat_multiply(quat_conjugate(pr), r), pr), local));
}

// Corrects one bone in place and tells whether anything was turned. Without a reference pose,
// angles are clamped hard to the range. With one, motion away from the reference slows inside the
// soft zone. A reference of another size than the pose is ignored.
bool apply_joint_limits(const PoseFrameCache& cache, std::vector<BonePose>& pose, int32_t bone,
                        const std::vector<BonePose>* reference) {
    const std::vector<Bone>& bones = *cache.bones;
    if (!usable(bones, pose, bone)) return false;
    std::optional<JointLimitSet> ref;
    if (reference && reference->size() == pose.size()) ref = measure(cache, *reference, bone);
    bool changed = false;
    for (size_t i = 0; i < 5; ++i) {
        // Measured again for each slot, because correcting one turns the bone and changes the
        // angles of the next.
        const JointAxisLimit e = measure(cache, pose, bone)[i];
        if (!e.active || !(e.weight > 0)) continue;
        float v = e.one_sided ? std::min(e.max, e.angle) : angle_in_arc(e.angle, e.min, e.max);
        float t = e.angle;
        if (ref && (*ref)[i].active && (*ref)[i].weight > 0) {
            const float r = (*ref)[i].angle;
            const float w = wrap_pi(e.angle - r);
            // Expresses the new angle as the reference plus the shortest turn, so crossing 180 is
            // no jump: from 170 to -175 is a move of 15, to 185.
            t = r + w;
            // A reference already past the limit is not forced back; the bone may move inwards but
            // not further out. With maximum 150 and reference 160, moving to 155 is kept and
            // moving to 165 is held at 160.
            const bool above = r > e.max, below = !e.one_sided && r < e.min;
            if (above || below) {
                const bool back = above ? w < 0 : w > 0;
                v = back ? t : r;
            } else if (w > 0) {
                v = std::min(e.max, soft_limit(r, w, e.max, soft_margin(e, 1)));
            } else if (!e.one_sided) {
                // The low side reuses soft_limit by negating all angles, so the minimum acts as an
                // upper limit.
                v = std::max(e.min, -soft_limit(-r, -w, -e.min, soft_margin(e, 0)));
            } else {
                v = t;
            }
        }
        // Scaling by weight lets a poorly defined angle cause only part of the correction.
        const float correction = (v - t) * e.weight;
        if (std::fabs(correction) > 1e-4f) {
            rotate_bone_about(bones, pose, bone, e.axis, correction);
            changed = true;
        }
    }
    return changed;
}

// Builds the frame cache on each call. When limiting many bones, build one cache and call
// apply_joint_limits directly.
bool clamp_bone_to_limits(const std::vector<Bone>& bones, std::vector<BonePose>& pose,
                          const std::vector<BonePose>& reference_pose, int32_t bone) {
    if (!usable(bones, pose, bone)) return false;
    const PoseFrameCache cache = make_pose_frame_cache(bones);
    return apply_joint_limits(cache, pose, bone, &reference_pose);
}

// Gives the largest overshoot in radians. Slots still fading in are left out, since their angle is
// not yet reliable; 0 means no slot at full weight is past its limit.
float limit_excess(const JointLimitSet& set) {
    float worst = 0;
    for (const JointAxisLimit& e : set)
        if (e.active && e.weight >= 1) worst = std::max(worst, axis_excess(e));
    return worst;
}

float bone_limit_excess(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t bone) {
    if (!usable(bones, pose, bone)) return 0;
    return limit_excess(measure(make_pose_frame_cache(bones), pose, bone));
}

// Gives the room left in each slot in units of its soft margin: 0 at the limit, negative past it,
// and 1 or more outside the soft zone. With maximum 150 and margin 15, an angle of 142.5 gives
// 0.5. Unused slots hold the largest float, so taking a minimum passes over them.
std::array<float, 5> limit_headroom(const JointLimitSet& set) {
    std::array<float, 5> room;
    room.fill(kLargest);
    for (size_t i = 0; i < 5; ++i) {
        const JointAxisLimit& e = set[i];
        if (!e.active || e.weight < 1) continue;
        if (!e.one_sided && (e.angle < e.min || e.angle > e.max)) {
            // Past the range, the excess is divided by the margin of the end it overshot, as the
            // two margins can differ.
            const int side = angle_in_arc(e.angle, e.min, e.max) == e.max ? 1 : 0;
            room[i] = -axis_excess(e) / soft_margin(e, side);
        } else {
            const float high = (e.max - e.angle) / soft_margin(e, 1);
            room[i] = e.one_sided ? high : std::min((e.angle - e.min) / soft_margin(e, 0), high);
        }
    }
    return room;
}

std::array<float, 5> bone_limit_headroom(const std::vector<Bone>& bones, const std::vector<BonePose>& pose,
                                         int32_t bone) {
    // An unusable bone reports unlimited room in all slots, the same value limit_headroom gives an
    // inactive slot.
    if (!usable(bones, pose, bone)) {
        std::array<float, 5> none;
        none.fill(kLargest);
        return none;
    }
    return limit_headroom(measure(make_pose_frame_cache(bones), pose, bone));
}

}  // namespace tarnwick
