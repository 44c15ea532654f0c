/*
 * Brings skeletons with different rest poses onto common ground so their rotations can be
 * compared. The thigh positions give a sideways axis, which together with the scene's up axis
 * gives the body's facing; limb and foot directions then give a world-space correction per bone
 * towards one shared stance, arms straight out and legs straight down. The world matrices are read
 * as the rest pose, and a joint map tells which bone plays which joint. Without usable thighs the
 * facing is identity and the bone rotations stay uncorrected.
 */
#include "tarnwick/rig/rest_alignment.h"

#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/rig/foot_plants.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick {

namespace {

// The direction wanted for the limb between two joints, as factors of the body's side and up axes.
// Side runs from the right thigh to the left one, so 1 points a left arm outwards, -1 a right arm,
// and up -1 points a leg down.
struct LimbRow {
    int32_t from, to;  // joint ids
    int8_t side, up;
};

// thigh_l-calf_l, calf_l-foot_l, thigh_r-calf_r, calf_r-foot_r,
// upperarm_l-lowerarm_l, lowerarm_l-hand_l, upperarm_r-lowerarm_r,
// lowerarm_r-hand_r.
constexpr LimbRow kLimbRows[] = {
    {11, 12, 0, -1}, {12, 13, 0, -1}, {15, 16, 0, -1}, {16, 17, 0, -1},
    {4, 5, 1, 0},    {5, 6, 1, 0},    {8, 9, -1, 0},   {9, 10, -1, 0},
};

// The twist step compares a row's from joint with kThighL and kCalfL, so these ids have to stay in
// step with the numbers written in kLimbRows.
constexpr int32_t kPelvis = 0, kCalfL = 12, kFootL = 13, kBallL = 14, kThighL = 11, kCalfR = 16, kFootR = 17,
                  kBallR = 18, kThighR = 15;

// Gives -1 both for an unmapped joint and for a bone index past the end of world, so callers only
// test the sign before indexing.
int32_t bone_of(const JointMap& map, const std::vector<Mat4>& world, int32_t id) {
    if (id < 0 || size_t(id) >= map.size()) return -1;
    const int32_t b = map[size_t(id)];
    return b >= 0 && size_t(b) < world.size() ? b : -1;
}

// The up axis must have unit length: (3, 4, 5) with up (0, 1, 0) becomes (3, 0, 5).
Vec3 horizontal(const Vec3& v, const Vec3& up) { return sm::sub(v, sm::mul(up, sm::dot(v, up))); }

Vec3 perpendicular(const Vec3& v, const Vec3& t) { return sm::sub(v, sm::mul(t, sm::dot(v, t))); }

// The normalised horizontal thigh_l - thigh_r, or false when the thighs are
// missing or closer than 0.001 across the up axis.
bool body_side(const JointMap& map, const std::vector<Mat4>& world, const Vec3& up, Vec3& side) {
    const int32_t l = bone_of(map, world, kThighL), r = bone_of(map, world, kThighR);
    if (l < 0 || r < 0) return false;
    const Vec3 s = horizontal(sm::sub(world[size_t(l)].translation(), world[size_t(r)].translation()), up);
    if (sm::length(s) < 0.001f) return false;
    side = normalize_or_up(s);
    return true;
}

// The result is either a unit vector or zero, which is why callers compare its length with 0.5 to
// learn whether a direction was found.
Vec3 horizontal_between(const JointMap& map, const std::vector<Mat4>& world, const Vec3& up, int32_t from,
                        int32_t to) {
    const int32_t a = bone_of(map, world, from), b = bone_of(map, world, to);
    if (a < 0 || b < 0) return {};
    const Vec3 h = horizontal(sm::sub(world[size_t(b)].translation(), world[size_t(a)].translation()), up);
    if (!(sm::length(h) > 1e-4f)) return {};
    return normalize_or_up(h);
}

}  // namespace

Vec3 scene_up(const Scene& scene) { return scene.z_up == 1 ? Vec3{0, 0, 1} : Vec3{0, 1, 0}; }

// Dividing the columns by their lengths removes scale before the rotation is read. A column that
// is almost zero or NaN has no direction, so the whole result becomes identity.
Vec4 quat_from_matrix(const Mat4& m) {
    Vec3 c[3] = {{m.m[0], m.m[1], m.m[2]}, {m.m[4], m.m[5], m.m[6]}, {m.m[8], m.m[9], m.m[10]}};
    for (Vec3& col : c) {
        const float len = sm::length(col);
        if (!(len >= 1e-8f)) return quat_identity();
        col = sm::mul(col, 1.0f / len);
    }
    // R[row][column]: column k is c[k].
    auto r = [&](int row, int col) { return row == 0 ? c[col].x : row == 1 ? c[col].y : c[col].z; };
    const float t = r(0, 0) + r(1, 1) + r(2, 2);
    Vec4 q;
    // The branches pick a component that is not small, since the others are divided by it. The
    // identity has t = 3, so s = 4 and w = 1; a half turn about x has t = -1 and takes the next
    // branch, where s = 4 and x = 1.
    if (t > 0) {
        const float s = 2 * std::sqrt(t + 1);
        q = {(r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s, s / 4};
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const float s = 2 * std::sqrt(1 + r(0, 0) - r(1, 1) - r(2, 2));
        q = {s / 4, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s, (r(2, 1) - r(1, 2)) / s};
    } else if (r(1, 1) > r(2, 2)) {
        const float s = 2 * std::sqrt(1 + r(1, 1) - r(0, 0) - r(2, 2));
        q = {(r(0, 1) + r(1, 0)) / s, s / 4, (r(1, 2) + r(2, 1)) / s, (r(0, 2) - r(2, 0)) / s};
    } else {
        const float s = 2 * std::sqrt(1 + r(2, 2) - r(0, 0) - r(1, 1));
        q = {(r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, s / 4, (r(1, 0) - r(0, 1)) / s};
    }
    return quat_normalize(q);
}

// Expects unit vectors. The cross product with 1 + d as w is a quaternion along the wanted
// rotation, but it shrinks to zero for opposite vectors, so those get a half turn about an axis
// perpendicular to a. For a = (0, -1, 0) the helper is (1, 0, 0) and the axis (0, 0, 1).
Vec4 shortest_arc(const Vec3& a, const Vec3& b) {
    const float d = sm::dot(a, b);
    if (d > 0.999999f) return quat_identity();
    if (d < -0.999999f) {
        const Vec3 h = std::fabs(a.y) > std::fabs(a.x) ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 axis = normalize_or_up(sm::cross(a, h));
        return {axis.x, axis.y, axis.z, 0};
    }
    const Vec3 c = sm::cross(a, b);
    return quat_normalize({c.x, c.y, c.z, 1 + d});
}

Vec3 horizontal_direction(const JointMap& map, const std::vector<Mat4>& world, const Vec3& up,
                          std::string_view from, std::string_view to) {
    return horizontal_between(map, world, up, retarget_joint_id(from), retarget_joint_id(to));
}

// The rotation that carries x to the body's side, y to up and z to their cross product. A y-up
// skeleton with its left thigh towards +x therefore has identity facing.
Vec4 skeleton_facing(const Scene& scene, const JointMap& map, const std::vector<Mat4>& world) {
    const Vec3 up = scene_up(scene);
    Vec3 side;
    if (!body_side(map, world, up, side)) return quat_identity();
    const Vec3 z = sm::cross(side, up);
    Mat4 m;
    m.m[0] = side.x, m.m[1] = side.y, m.m[2] = side.z;
    m.m[4] = up.x, m.m[5] = up.y, m.m[6] = up.z;
    m.m[8] = z.x, m.m[9] = z.y, m.m[10] = z.z;
    return quat_from_matrix(m);
}

std::vector<Vec4> canonical_bone_frames(const Scene& scene, const JointMap& map, const std::vector<Mat4>& world) {
    const size_t n = std::min(world.size(), scene.bones.size());
    std::vector<Vec4> frames(n);
    for (size_t i = 0; i < n; ++i) frames[i] = quat_from_matrix(world[i]);
    const Vec3 up = scene_up(scene);
    Vec3 side;
    if (!body_side(map, world, up, side)) return frames;
    const Vec3 left = horizontal_between(map, world, up, kFootL, kBallL);
    const Vec3 right = horizontal_between(map, world, up, kFootR, kBallR);
    const Vec3 both = sm::add(left, right);
    // The sum of two unit vectors falls below 0.5 when the feet point nearly opposite ways, and
    // then they say nothing about the front.
    const bool feet = sm::length(left) > 0.5f && sm::length(right) > 0.5f && sm::length(both) > 0.5f;
    Vec3 f = normalize_or_up(sm::cross(side, up));
    // The cross product depends on the thighs alone; the feet overrule its sign when they point
    // the other way.
    if (sm::dot(f, both) < 0) f = sm::mul(f, -1);
    std::vector<Vec4> correction(n, quat_identity());
    std::vector<bool> corrected(n, false);
    auto pos = [&](int32_t b) { return world[size_t(b)].translation(); };
    for (const LimbRow& row : kLimbRows) {
        const int32_t a = bone_of(map, world, row.from), b = bone_of(map, world, row.to);
        // The from bone indexes the per-bone arrays of length n, while the to bone is only read
        // from world, so only the former needs the extra check.
        if (a < 0 || b < 0 || size_t(a) >= n) continue;
        const Vec3 d = sm::sub(pos(b), pos(a));
        if (sm::length(d) < 1e-4f) continue;
        const Vec3 t = sm::add(sm::mul(side, float(row.side)), sm::mul(up, float(row.up)));
        Vec4 c = shortest_arc(normalize_or_up(d), t);
        const bool leg_row = row.side == 0 && row.up < 0;
        if (leg_row && feet) {
            // The from joint is a left one for the first two leg rows.
            const Vec3 r = (row.from == kThighL || row.from == kCalfL) ? left : right;
            if (sm::length(r) > 0.5f) {
                Vec3 v = perpendicular(quat_rotate(c, r), t), fp = perpendicular(f, t);
                if (sm::length(v) > 1e-4f && sm::length(fp) > 1e-4f) {
                    v = normalize_or_up(v);
                    fp = normalize_or_up(fp);
                    // The signed angle about the limb's own axis from the foot's direction to the
                    // front. Turning about t after c leaves the limb pointing along t and changes
                    // only its twist.
                    const float angle = std::atan2(sm::dot(sm::cross(v, fp), t), sm::dot(v, fp));
                    c = quat_normalize(quat_multiply(quat_from_axis_angle(t, angle), c));
                }
            }
        }
        correction[size_t(a)] = c;
        corrected[size_t(a)] = true;
    }
    if (feet) {
        for (int side_index = 0; side_index < 2; ++side_index) {
            const int32_t foot = bone_of(map, world, side_index == 0 ? kFootL : kFootR);
            const int32_t ball = bone_of(map, world, side_index == 0 ? kBallL : kBallR);
            const int32_t calf = bone_of(map, world, side_index == 0 ? kCalfL : kCalfR);
            if (foot < 0 || ball < 0 || calf < 0 || size_t(foot) >= n || size_t(calf) >= n) continue;
            if (scene.bones[size_t(foot)].parent != calf) continue;
            // The foot starts from its calf's correction and is then turned about up alone, so its
            // toes face the front while their slope is kept.
            const Vec4 c = correction[size_t(calf)];
            Vec3 v = horizontal(quat_rotate(c, sm::sub(pos(ball), pos(foot))), up);
            if (!(sm::length(v) >= 1e-4f)) continue;
            v = normalize_or_up(v);
            const float angle = std::atan2(sm::dot(sm::cross(v, f), up), sm::dot(v, f));
            correction[size_t(foot)] = quat_normalize(quat_multiply(quat_from_axis_angle(up, angle), c));
            corrected[size_t(foot)] = true;
        }
    }
    // Ascending order makes the parent's correction final before a child copies it. A hand, for
    // example, takes over what was computed for its forearm, while bones corrected above keep
    // their own value.
    for (size_t j = 0; j < n; ++j) {
        if (corrected[j]) continue;
        const int32_t p = scene.bones[j].parent;
        if (p >= 0 && size_t(p) < j) correction[j] = correction[size_t(p)];
    }
    // The correction stands on the left because it is a rotation in world space, applied after the
    // bone's rest rotation.
    for (size_t j = 0; j < n; ++j) frames[j] = quat_normalize(quat_multiply(correction[j], frames[j]));
    return frames;
}

// Height of the pelvis above the mean of the mapped feet: pelvis 95 with feet at 8 and 10 gives
// 86. Without feet the raw pelvis height is returned, without a pelvis 0.
float hip_height(const Scene& scene, const JointMap& map, const std::vector<Mat4>& world) {
    const int32_t pelvis = bone_of(map, world, kPelvis);
    if (pelvis < 0) return 0;
    const float h = up_coordinate(world[size_t(pelvis)].translation(), scene);
    float sum = 0;
    int count = 0;
    for (int32_t id : {kFootL, kFootR}) {
        const int32_t foot = bone_of(map, world, id);
        if (foot < 0) continue;
        sum += up_coordinate(world[size_t(foot)].translation(), scene);
        ++count;
    }
    return count > 0 ? h - sum / float(count) : h;
}

}  // namespace tarnwick
