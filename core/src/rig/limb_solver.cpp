/*
 * Bends a chain of bones so that its last bone reaches a target, and derives hinge limits for
 * elbows and knees. The solver first finds where the joints should be, in closed form for three
 * joints with a pole and otherwise by iteration, and then turns those positions into local
 * rotations from the root down. Hinge axes are in world space and belong to the pose passed in, so
 * they are carried along as parent bones turn. limb_bend_axis produces hinges in that form, one
 * per chain entry.
 */
#include "tarnwick/rig/limb_solver.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/rig/joint_limits.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

Vec4 rotation_of(const Mat4& m) {
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(m, t, r, s);
    return r;
}

// World matrices must match the current pose. A root, or a parent that does not come before its
// child, counts as unrotated.
Vec4 parent_rotation(const std::vector<Bone>& bones, const std::vector<Mat4>& world, int32_t bone) {
    const int32_t p = bones[size_t(bone)].parent;
    return p >= 0 && p < bone ? rotation_of(world[size_t(p)]) : quat_identity();
}

// The axis must have unit length, or the wrong amount is subtracted.
Vec3 perpendicular_part(const Vec3& v, const Vec3& axis) { return sm::sub(v, sm::mul(axis, sm::dot(v, axis))); }

// Places `joint` at `length` from `from` on the line towards it; a joint
// closer than 1e-6 is put on `from`.
Vec3 place_at(const Vec3& from, const Vec3& joint, float length) {
    const Vec3 d = sm::sub(joint, from);
    const float len = sm::length(d);
    if (len < 1e-6f) return from;
    return sm::add(from, sm::mul(d, length / len));
}

}  // namespace

// The chain runs from root to tip, and pose is changed in place. Unusable input, such as a bad
// index or a chain without length, returns a default result before pose is touched.
LimbSolveResult solve_limb_chain(const std::vector<Bone>& bones, std::span<const int32_t> chain, const Vec3& target,
                                 std::vector<BonePose>& pose, const LimbSolveOptions& options) {
    const size_t n = chain.size();
    if (n < 2 || pose.size() < bones.size()) return {};
    for (int32_t c : chain)
        if (c < 0 || size_t(c) >= bones.size()) return {};
    std::vector<Mat4> world;
    pose_world_matrices(bones, pose, world);
    std::vector<Vec3> pos(n);
    for (size_t k = 0; k < n; ++k) pos[k] = world[size_t(chain[k])].translation();
    std::vector<float> seg(n - 1);
    float total = 0;
    for (size_t k = 0; k + 1 < n; ++k) total += seg[k] = sm::length(sm::sub(pos[k + 1], pos[k]));
    if (total <= 1e-6f) return {};

    const bool has_pole = sm::length(options.pole) > 0;
    // A longer chain with a pole is split. The last three joints form the limb solved in closed
    // form, and the joints before them move only if that limb cannot reach.
    if (n > 3 && has_pole) {
        const size_t o = n - 3;
        const float reach = 0.98f * (seg[n - 3] + seg[n - 2]);
        std::vector<LimbHinge> last3;
        if (options.hinges.size() == n) last3.assign(options.hinges.end() - 3, options.hinges.end());
        const Vec3 to_target = sm::sub(target, pos[o]);
        // The upper part aims its end at a point on the line to the target, set back by 98% of the
        // limb's length, which leaves the limb slightly bent. Segments of 0.3 and 0.25 give a
        // reach of 0.539.
        if (sm::length(to_target) > reach) {
            const int32_t parent = bones[size_t(chain[o])].parent;
            const Vec4 before = bone_world_rotation(parent, bones, pose);
            LimbSolveOptions upper;
            upper.iterations = options.iterations;
            upper.tolerance = options.tolerance;
            if (options.hinges.size() >= n - 2) upper.hinges = options.hinges.first(n - 2);
            const Vec3 mid_target = sm::sub(target, sm::mul(normalize_or_up(to_target), reach));
            solve_limb_chain(bones, chain.first(n - 2), mid_target, pose, upper);
            // Turning the upper bones also turns the limb, so its hinge axes get the same world
            // rotation. The rotation before must be read ahead of the upper solve, which
            // overwrites pose.
            const Vec4 change = quat_multiply(bone_world_rotation(parent, bones, pose), quat_conjugate(before));
            for (LimbHinge& h : last3)
                if (h.limited) h.axis = quat_rotate(change, h.axis);
        }
        LimbSolveOptions lower = options;
        lower.hinges = last3;
        return solve_limb_chain(bones, chain.last(3), target, pose, lower);
    }

    const Vec3 root = pos[0];
    const float d = sm::length(sm::sub(target, root));
    std::vector<Vec3> solved = pos;
    int32_t used = 0;
    bool exact = false;
    if (n == 3 && has_pole && d > 1e-6f) {
        const float a = seg[0], b = seg[1];
        // The distance is held between the fully folded and fully stretched limb so that a
        // triangle exists. The inner max keeps the upper bound from falling below the lower one
        // when a segment is tiny, which clamp does not allow.
        const float reach = std::clamp(d, std::fabs(a - b) + 1e-6f, std::max(a + b - 1e-6f, std::fabs(a - b) + 1e-6f));
        // Law of cosines at the root: with a = 3, b = 4 and reach = 5 the cosine is 0.6, so the
        // middle joint lies 1.8 along the line and 2.4 to its side.
        const float cos_a = std::clamp((reach * reach + a * a - b * b) / (2 * a * reach), -1.0f, 1.0f);
        const float sin_a = std::sqrt(std::max(1 - cos_a * cos_a, 0.0f));
        const Vec3 u = sm::mul(sm::sub(target, root), 1.0f / d);
        const Vec3 c = perpendicular_part(sm::sub(pos[1], root), u);
        const Vec3 pp = perpendicular_part(options.pole, u);
        // The present bend is kept if the middle joint is clearly off the line, by more than about
        // 10 degrees seen from the root; a nearly straight limb follows the pole. With pole_wins
        // the pole goes first, unless it points almost along the line.
        Vec3 dir = (options.pole_wins && sm::length(pp) > 0.3f * sm::length(options.pole)) ? pp
                   : sm::length(c) > 0.17f * a                                               ? c
                                                                                             : pp;
        if (sm::length(dir) <= 1e-6f) dir = c;
        if (sm::length(dir) > 1e-6f) {
            const Vec3 bend = sm::mul(dir, 1.0f / sm::length(dir));
            solved[1] = sm::add(root, sm::add(sm::mul(u, a * cos_a), sm::mul(bend, a * sin_a)));
            solved[2] = sm::add(root, sm::mul(u, reach));
            used = 1;
            exact = true;
        }
    }
    if (!exact) {
        // Out of reach, the chain is laid out straight towards the target.
        if (d > total) {
            const Vec3 u = normalize_or_up(sm::sub(target, root));
            for (size_t k = 1; k < n; ++k) solved[k] = sm::add(solved[k - 1], sm::mul(u, seg[k - 1]));
            used = 0;
        } else if (options.iterations > 0) {
            // Each round places the joints back from the target, then forward from the root. The
            // forward pass comes last so that the root stays put. Joints in one line with the
            // target remain in line, because they only slide along it.
            while (used < options.iterations) {
                ++used;
                if (sm::length(sm::sub(solved[n - 1], target)) <= options.tolerance) break;
                solved[n - 1] = target;
                for (size_t k = n - 1; k-- > 0;) solved[k] = place_at(solved[k + 1], solved[k], seg[k]);
                solved[0] = root;
                for (size_t k = 1; k < n; ++k) solved[k] = place_at(solved[k - 1], solved[k], seg[k - 1]);
            }
        }
    }

    // Positions into rotations, segment by segment from the root.
    std::vector<Vec4> start_parent(n);
    // Taken before any bone turns, as the reference for how far each hinge axis has been carried.
    for (size_t k = 0; k < n; ++k) start_parent[k] = parent_rotation(bones, world, chain[k]);
    const std::span<const LimbHinge> hinges = options.hinges;
    for (size_t m = 0; m + 1 < n; ++m) {
        // Each rotation moves the bones below it, so the matrices are rebuilt before the next
        // segment is measured.
        pose_world_matrices(bones, pose, world);
        const Vec3 cur = sm::sub(world[size_t(chain[m + 1])].translation(), world[size_t(chain[m])].translation());
        const Vec3 want = sm::sub(solved[m + 1], solved[m]);
        if (sm::length(cur) <= 1e-6f || sm::length(want) <= 1e-6f) continue;
        Vec4 rot = quat_between(cur, want);
        // Aiming the first segment leaves its twist open. Turning about the segment itself lines
        // the next hinge up with the solved bend plane without moving the middle joint; otherwise
        // the hinge could not fold towards the target.
        if (m == 0 && exact && hinges.size() >= 2 && hinges[1].active && hinges[1].limited) {
            const Vec3 up = normalize_or_up(want);
            const Vec3 h = perpendicular_part(quat_rotate(rot, normalize_or_up(hinges[1].axis)), up);
            const Vec3 plane = perpendicular_part(sm::cross(want, sm::sub(solved[2], solved[1])), up);
            if (sm::length(h) >= 1e-4f && sm::length(plane) >= 1e-4f)
                rot = quat_multiply(quat_from_axis_angle(up, signed_angle(h, plane, up)), rot);
        }
        if (m < hinges.size() && hinges[m].active) {
            const LimbHinge& hinge = hinges[m];
            if (m > 0 && hinge.limited) {
                const Vec4 change =
                    quat_multiply(parent_rotation(bones, world, chain[m]), quat_conjugate(start_parent[m]));
                const Vec3 axis = normalize_or_up(quat_rotate(change, hinge.axis));
                const Vec3 parent_seg =
                    sm::sub(world[size_t(chain[m])].translation(), world[size_t(chain[m - 1])].translation());
                const Vec3 from = perpendicular_part(parent_seg, axis), to = perpendicular_part(want, axis);
                if (sm::length(from) >= 1e-6f && sm::length(to) >= 1e-6f) {
                    // The angle runs from the straight continuation of the parent segment, so 0 is
                    // a straight limb. With limits of -0.087 and 2.618, a wanted -0.3 becomes
                    // -0.087.
                    const float angle = std::clamp(signed_angle(from, to, axis), hinge.min, hinge.max);
                    const Vec3 aim = sm::mul(normalize_or_up(quat_rotate(quat_from_axis_angle(axis, angle), parent_seg)),
                                             sm::length(want));
                    rot = quat_between(cur, aim);
                }
            } else {
                Vec3 ax;
                float angle;
                quat_to_axis_angle(rot, ax, angle);
                const Vec3 axis = normalize_or_up(hinge.axis);
                // Only the share of the turn about the hinge axis is kept: 1 radian about an axis
                // 60 degrees away gives 0.5. These limits count from the current pose, not from a
                // straight limb.
                const float about = std::clamp(angle * sm::dot(ax, axis), hinge.min, hinge.max);
                rot = quat_from_axis_angle(axis, about);
            }
        }
        const Vec4 p = parent_rotation(bones, world, chain[m]);
        Vec4& local = pose[size_t(chain[m])].rotation;
        // rot is a world rotation, and the new world rotation rot * p * local must equal p * new
        // local, which gives conj(p) * rot * p * local.
        local = quat_normalize(quat_multiply(quat_multiply(quat_multiply(quat_conjugate(p), rot), p), local));
    }
    pose_world_matrices(bones, pose, world);
    LimbSolveResult result;
    // Measured on the final pose, so hinge limits that held the tip back show in the distance.
    result.distance = sm::length(sm::sub(world[size_t(chain[n - 1])].translation(), target));
    result.iterations = used;
    result.reached = result.distance <= std::max({options.tolerance * 10, 1e-5f, 0.01f * total});
    return result;
}

// Sets up the first elbow or knee found between the chain's ends and leaves the other hinges at
// their defaults. bend receives the direction in which that joint should point.
bool limb_bend_axis(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, std::span<const int32_t> chain,
                    std::vector<LimbHinge>& hinges, Vec3& bend) {
    hinges.assign(chain.size(), LimbHinge{});
    bend = {};
    if (chain.size() < 3) return false;
    for (int32_t c : chain)
        if (c < 0 || size_t(c) >= bones.size()) return false;
    std::vector<Mat4> world, rest_world;
    pose_world_matrices(bones, pose, world);
    pose_world_matrices(bones, rest_pose_of(bones), rest_world);
    const StandardBoneMap map = map_standard_bones(bones);
    for (size_t i = 1; i + 1 < chain.size(); ++i) {
        const std::string& name = map.names[size_t(chain[i])];
        const bool arm = name == "lowerarm_l" || name == "lowerarm_r";
        const bool leg = name == "calf_l" || name == "calf_r";
        if (!arm && !leg) continue;
        Vec3 facing, up;
        if (!body_frame(map, bones, world, leg, facing, up)) return false;
        // A positive angle folds the forearm forwards and the shin backwards, because turning
        // about upper x f moves upper towards f.
        const Vec3 f = arm ? facing : sm::mul(facing, -1);
        const Vec3 upper = sm::sub(world[size_t(chain[i])].translation(), world[size_t(chain[i - 1])].translation());
        Vec3 normal;
        if (!bend_normal(map, bones, world, rest_world, chain[i], leg, normal)) {
            normal = sm::cross(upper, f);
            // A segment parallel to f gives no usable normal, so the up direction stands in. The
            // limit scales with the segment's length.
            if (sm::length(normal) < std::max(1e-6f, sm::length(upper)) * 1e-6f) normal = sm::cross(upper, up);
        }
        if (!(sm::length(normal) > 0)) continue;
        LimbHinge& h = hinges[i];
        h.active = true;
        h.limited = true;
        h.axis = normalize_or_up(normal);
        // From 5 degrees past straight to 150 degrees of bend, in radians.
        h.min = -0.0872665f;
        h.max = 2.6179938f;
        // Elbows point back and mostly down, knees forwards and slightly up.
        bend = arm ? normalize_or_up(sm::sub(sm::mul(facing, -1), sm::mul(up, 2)))
                   : normalize_or_up(sm::add(facing, sm::mul(up, 0.5f)));
        return true;
    }
    return false;
}

}  // namespace tarnwick
