/*
 * Looks up, moves and adds skeleton joints by world position while keeping the stored data
 * consistent. Rest translations are relative to the parent, so a world position is first carried
 * through the inverse of the parent's matrix. Each joint also holds an inverse bind matrix, which
 * is derived again from the joint's world matrix. Parents are expected before their children in
 * the array.
 */
#include "tarnwick/scene/joints.h"

#include <vector>

#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

Mat4 local_matrix(const Bone& b) { return mat4_from_trs(b.rest.translation, b.rest.rotation, b.rest.scale); }

Vec3 carry_point(const Mat4& m, const Vec3& p) {
    const Vec4 r = mat4_mul_vec4(m, Vec4{p.x, p.y, p.z, 1});
    return {r.x, r.y, r.z};
}

// Rest-pose world matrices; a parent that does not precede its child counts
// as none, as pose_world_matrices has it.
std::vector<Mat4> rest_world(const std::vector<Bone>& bones) {
    std::vector<Mat4> world;
    pose_world_matrices(bones, {}, world);
    return world;
}

}  // namespace

Vec3 node_world_position(const Scene& scene, int32_t index) {
    const std::vector<Bone>& bones = scene.bones;
    if (index < 0 || size_t(index) >= bones.size()) return {};
    Mat4 m;
    int32_t i = index;
    // Multiplies from the joint up to its root. The index falls with every turn, so the loop ends
    // even if parent links are malformed.
    while (true) {
        m = mat4_mul(local_matrix(bones[size_t(i)]), m);
        const int32_t p = bones[size_t(i)].parent;
        if (p < 0 || p >= i) break;
        i = p;
    }
    return m.translation();
}

int32_t Scene::bone_index(std::string_view name) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return int32_t(i);
    return -1;
}

bool Scene::place_node_world(int32_t index, const Vec3& world, bool move_children) {
    if (index < 0 || size_t(index) >= bones.size()) return false;
    const size_t i = size_t(index);
    // Taken before the edit, because the children's old positions are needed afterwards.
    const std::vector<Mat4> old_world = rest_world(bones);
    const int32_t p = bones[i].parent;
    const bool has_parent = p >= 0 && size_t(p) < i;
    bones[i].rest.translation = has_parent ? carry_point(mat4_inverse(old_world[size_t(p)]), world) : world;
    if (!move_children) {
        const Mat4 n = has_parent ? mat4_mul(old_world[size_t(p)], local_matrix(bones[i])) : local_matrix(bones[i]);
        const Mat4 inv = mat4_inverse(n);
        // Only direct children need a new translation: the node keeps its rotation and scale, so
        // deeper joints stay put with them.
        for (size_t c = i + 1; c < bones.size(); ++c)
            if (bones[c].parent == index) bones[c].rest.translation = carry_point(inv, old_world[c].translation());
    }
    const std::vector<Mat4> new_world = rest_world(bones);
    for (size_t k = 0; k < bones.size(); ++k) bones[k].inverse_bind = mat4_inverse(new_world[k]);
    revision += 1;
    return true;
}

int32_t Scene::append_joint(int32_t parent, std::string_view name, const Vec3& world) {
    if (parent < 0 || size_t(parent) >= bones.size() || bones.size() >= max_skeleton_bones) return -1;
    // Undoing the parent's inverse bind gives its world matrix in the bind pose.
    const Mat4 p = mat4_inverse(bones[size_t(parent)].inverse_bind);
    Bone bone;
    bone.parent = parent;
    bone.rest.translation = carry_point(mat4_inverse(p), world);
    bone.name = std::string(name);
    Mat4 bound = p;
    // Elements 12 to 14 are the translation, so the new joint takes its orientation and scale from
    // the parent and its place from world.
    bound.m[12] = world.x;
    bound.m[13] = world.y;
    bound.m[14] = world.z;
    bone.inverse_bind = mat4_inverse(bound);
    bones.push_back(std::move(bone));
    return int32_t(bones.size() - 1);
}

}  // namespace tarnwick
