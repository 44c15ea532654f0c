/*
 * Swings a skinned character's upper arms down by a given angle and makes the result its new rest
 * pose. World transforms are built first, then each arm's rest rotation is changed and a matching
 * deformation is noted for the bones below it. The vertices are moved with those deformations, and
 * only then are the inverse bind matrices and the bounds rebuilt, so that mesh and skeleton agree
 * again. The scene is edited in place.
 */
#include "tarnwick/rig/rest_reposing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarnwick/rig/bone_names.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {
namespace {

// A parent counts only if it has a smaller index; otherwise the bone is treated as a root. The
// forward passes below depend on this, since they read the parent's entry while filling the
// child's.
bool has_earlier_parent(const std::vector<Bone>& bones, size_t i) {
    return bones[i].parent >= 0 && size_t(bones[i].parent) < i;
}

Mat4 rest_local(const Bone& bone) { return mat4_from_trs(bone.rest.translation, bone.rest.rotation, bone.rest.scale); }

// True when `bone` or one of its ancestors is `arm`.
bool descends_from(const std::vector<Bone>& bones, size_t bone, size_t arm) {
    size_t i = bone;
    // The index shrinks with every step up, so the walk ends at a root; the step count is a
    // further bound.
    for (size_t steps = 0; steps <= bones.size(); ++steps) {
        if (i == arm) return true;
        if (!has_earlier_parent(bones, i)) return false;
        i = size_t(bones[i].parent);
    }
    return false;
}

}  // namespace

void lower_arms(Scene& scene, float degrees) {
    std::vector<Bone>& bones = scene.bones;
    const size_t n = bones.size();
    std::vector<Mat4> world(n);
    std::vector<Vec4> world_rotation(n);
    std::vector<Mat4> deform(n, Mat4{});
    for (size_t i = 0; i < n; ++i) {
        world[i] = rest_local(bones[i]);
        world_rotation[i] = bones[i].rest.rotation;
        if (has_earlier_parent(bones, i)) {
            const size_t p = size_t(bones[i].parent);
            world[i] = mat4_mul(world[p], world[i]);
            world_rotation[i] = quat_multiply(world_rotation[p], world_rotation[i]);
        }
    }
    const float radians = degrees * 3.1415927f / 180.0f;
    bool turned = false;
    for (size_t i = 0; i < n; ++i) {
        if (canonical_bone_name(bones[i].name).rfind("upperarm_", 0) != 0) continue;
        // The last direct child in bone order gives the arm's direction. A bone without one has no
        // direction and is left as it is.
        int64_t child = -1;
        for (size_t j = i + 1; j < n; ++j)
            if (bones[j].parent == int32_t(i)) child = int64_t(j);
        if (child < 0) continue;
        const Vec3 pivot = world[i].translation();
        const Vec3 to = world[size_t(child)].translation();
        const Vec3 d{to.x - pivot.x, to.y - pivot.y, to.z - pivot.z};
        // up (0, 1, 0) crossed with the arm's direction
        Vec3 axis{d.z, 0, -d.x};
        const float length = std::sqrt(axis.x * axis.x + axis.z * axis.z);
        // An arm that points exactly up or down has no horizontal axis to turn about and is
        // skipped. For an arm along (1, 0, 0) the axis is (0, 0, -1), and 90 degrees about it
        // leads to (0, -1, 0), so positive angles lower the arm.
        if (!(length > 0)) continue;
        if (!std::isfinite(length) || length <= 1e-12f)
            axis = {0, 0, 1};
        else
            axis = {axis.x / length, 0, axis.z / length};
        const Vec4 r = quat_from_axis_angle(axis, radians);
        // Moves the shoulder to the origin, turns, and moves it back, so the pivot itself stays in
        // place.
        const Mat4 turn = mat4_mul(mat4_from_trs(pivot, r, {1, 1, 1}),
                                   mat4_from_trs({-pivot.x, -pivot.y, -pivot.z}, quat_identity(), {1, 1, 1}));
        for (size_t j = i; j < n; ++j)
            if (descends_from(bones, j, i)) deform[j] = turn;
        // r is a world-space turn, but rest rotations are relative to the parent. With the
        // parent's world rotation a, the new local value is conjugate(a) * r * a * old, which
        // gives r * a * old in world space. The bones below follow through their parent and keep
        // their own rest values.
        const Vec4 a = has_earlier_parent(bones, i) ? world_rotation[size_t(bones[i].parent)] : quat_identity();
        bones[i].rest.rotation =
            quat_normalize(quat_multiply(quat_multiply(quat_multiply(quat_conjugate(a), r), a), bones[i].rest.rotation));
        turned = true;
    }
    const size_t vertices = scene.positions.size();
    const size_t skinned = std::min(vertices, scene.skin.size());
    if (turned && skinned > 0) {
        std::vector<Vec3>& positions = scene.positions.write();
        const SkinInfluence* skin = scene.skin.data();
        for (size_t v = 0; v < skinned; ++v) {
            const Vec4 p{positions[v].x, positions[v].y, positions[v].z, 1};
            Vec3 sum{0, 0, 0};
            float weight_sum = 0;
            for (int k = 0; k < 4; ++k) {
                const float w = skin[v].weights[k];
                // Influences with an unknown bone or without a positive weight drop out, and
                // dividing by weight_sum makes up for them: weights 0.6 and 0.2 are used as 0.75
                // and 0.25. A vertex left with no influence keeps its position.
                if (skin[v].bones[k] >= n || !(w > 0)) continue;
                const Vec4 q = mat4_mul_vec4(deform[skin[v].bones[k]], p);
                sum = {sum.x + w * q.x, sum.y + w * q.y, sum.z + w * q.z};
                weight_sum += w;
            }
            if (weight_sum > 0) positions[v] = {sum.x / weight_sum, sum.y / weight_sum, sum.z / weight_sum};
        }
    }
    // The inverse bind matrices have to undo the new rest pose, otherwise skinning would apply the
    // arm turn a second time to vertices that were already moved.
    for (size_t i = 0; i < n; ++i) {
        world[i] = rest_local(bones[i]);
        if (has_earlier_parent(bones, i)) world[i] = mat4_mul(world[size_t(bones[i].parent)], world[i]);
        bones[i].inverse_bind = mat4_inverse(world[i]);
    }
    // Covers unskinned vertices too. The first vertex seeds the box, so an empty mesh keeps its
    // old bounds; fmin and fmax pass over a NaN when the other value is a number.
    if (vertices > 0) {
        Bounds box;
        const Vec3* p = scene.positions.data();
        box.min_x = box.max_x = p[0].x;
        box.min_y = box.max_y = p[0].y;
        box.min_z = box.max_z = p[0].z;
        for (size_t v = 1; v < vertices; ++v) {
            box.min_x = std::fmin(box.min_x, p[v].x), box.max_x = std::fmax(box.max_x, p[v].x);
            box.min_y = std::fmin(box.min_y, p[v].y), box.max_y = std::fmax(box.max_y, p[v].y);
            box.min_z = std::fmin(box.min_z, p[v].z), box.max_z = std::fmax(box.max_z, p[v].z);
        }
        scene.bounds = box;
    }
    scene.revision += 1;
    scene.caches.clear_validity();
}

}  // namespace tarnwick
