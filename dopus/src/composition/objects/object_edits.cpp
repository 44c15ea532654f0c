/*
 * Changes how objects hang together while keeping them where they are seen. Following, attaching
 * and detaching read the placement at an object's first node and solve for the local matrix or
 * base that gives the same placement under the new parent. For this the composed scene has to
 * match the list, with one placement for each node. These three write to the list only after every
 * test has passed. carry_attached_objects works on the composed nodes instead and takes followers
 * along after their parents have moved.
 */
#include "tarnwick/composition/objects/object_edits.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>

#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_ops.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick::dopus {
namespace {

bool inside(std::span<const SceneObjectSource> list, int64_t i) { return i >= 0 && uint64_t(i) < list.size(); }

// Keeps translation and rotation and drops the scale, so a carried object does not take on its
// joint's scale. attach_to_joint and carried_object_matrix both use it, which is what lets the
// joint cancel out between them.
Mat4 rigid(const Mat4& m) {
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(m, t, r, s);
    return mat4_from_trs(t, r, {1, 1, 1});
}

// The object's first node, when inside the node list.
bool first_node(std::span<const SceneObjectSource> list, const Scene& composed, int64_t index, size_t& node) {
    const int64_t row = object_row(list, index);
    if (row < 0 || uint64_t(row) >= composed.nodes.size()) return false;
    node = size_t(row);
    return true;
}

// A^-1 x m x A for the object's anchor at its first node.
bool anchored(const SceneObjectSource& object, const Scene& composed, size_t node, const Mat4& m, Mat4& out) {
    const std::optional<Mat4> a = object_anchor(object, composed.nodes, int64_t(node));
    if (!a) return false;
    // Undoes the A x m x A^-1 of object_pose_matrix, so posing the object with this result gives m
    // back.
    out = mat4_mul(mat4_mul(mat4_inverse(*a), m), *a);
    return true;
}

Bounds node_own_bounds(const Scene& model, const SceneNode& node) {
    // Without a local box, the placed one is taken back through the inverse of the node's
    // transform.
    if (node.local_bounds.valid()) return node.local_bounds;
    return transform_box(node.bounds, mat4_inverse(node.placed_transform));
}

}  // namespace

void split_into_pieces(std::vector<SceneObjectSource>& list, int64_t index) {
    if (!inside(list, index)) return;
    const Scene& model = list[size_t(index)].effective_model();
    // Only a model with 2 to 256 nodes and no bones is split; otherwise the list stays as it is.
    if (model.nodes.size() < 2 || model.nodes.size() > 256 || !model.bones.empty()) return;
    // The pieces are collected apart from the list, because model may lie inside a list element
    // and appending can move the list's storage.
    std::vector<SceneObjectSource> pieces(model.nodes.size());
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const SceneNode& node = model.nodes[i];
        SceneObjectSource& p = pieces[i];
        p.name = node.name.empty() ? std::to_string(i + 1) : node.name;
        p.parent = p.piece = int32_t(index);
        p.piece_index = int32_t(i);
        p.scene.bounds = node_own_bounds(model, node);
    }
    for (SceneObjectSource& p : pieces) list.push_back(std::move(p));
}

bool follow_object(std::vector<SceneObjectSource>& list, const Scene& composed, std::span<const Mat4> placements,
                   int64_t child, int64_t parent) {
    if (child < 1 || parent < 0 || !inside(list, child) || !inside(list, parent)) return false;
    if (placements.size() != composed.nodes.size()) return false;
    SceneObjectSource& c = list[size_t(child)];
    if (c.is_group || c.piece_index >= 0 || list[size_t(parent)].is_group) return false;
    // A parent that is the child itself or sits below it would close a loop.
    if (is_self_or_ancestor(list, parent, child)) return false;
    size_t cn = 0, pn = 0;
    if (!first_node(list, composed, child, cn) || !first_node(list, composed, parent, pn)) return false;
    Mat4 m;
    // The pose under the new parent is P^-1 x C, for parent placement P and child placement C.
    // pose_scene_nodes puts P in front of it and arrives at C again: with the parent at x = 4 and
    // the child at x = 10 the local shift is 6.
    if (!anchored(c, composed, cn, mat4_mul(mat4_inverse(placements[pn]), placements[cn]), m)) return false;
    // Works on a copy, since set_local_matrix can refuse the matrix and the object then has to
    // stay as it was.
    SceneObjectSource moved = c;
    if (!moved.set_local_matrix(m)) return false;
    moved.parent = int32_t(parent);
    moved.carried_bone = -1;
    c = std::move(moved);
    return true;
}

bool attach_to_joint(std::vector<SceneObjectSource>& list, const Scene& composed, std::span<const Mat4> placements,
                     int64_t child, int64_t carrier, int64_t joint, const Mat4& joint_world) {
    if (child < 1 || carrier < 0 || !inside(list, child) || !inside(list, carrier)) return false;
    if (placements.size() != composed.nodes.size()) return false;
    SceneObjectSource& c = list[size_t(child)];
    if (c.is_group || c.piece_index >= 0) return false;
    if (is_self_or_ancestor(list, carrier, child)) return false;
    size_t dn = 0, en = 0, owner = 0;
    uint32_t place = 0;
    if (!first_node(list, composed, child, dn) || !first_node(list, composed, carrier, en)) return false;
    // The joint has to belong to the carrier's first node. What gets stored is place, because
    // check_scene measures carried_bone against the carrier's own bones.
    if (!bone_owner(composed, joint, owner, place) || owner != en) return false;
    const Mat4 j = rigid(joint_world);
    // Solved so that carrier x joint x new base equals the child's placement x old base, which is
    // the product carried_object_matrix forms.
    c.base = mat4_mul(mat4_mul(mat4_mul(mat4_inverse(j), mat4_inverse(placements[en])), placements[dn]), c.base);
    c.parent = int32_t(carrier);
    c.carried_bone = int32_t(place);
    // The pose is now part of base and would count twice if it were left in the transform.
    c.reset_transform();
    return true;
}

bool detach_object(std::vector<SceneObjectSource>& list, const Scene& composed, std::span<const Mat4> placements,
                   int64_t child) {
    if (child < 1 || !inside(list, child) || placements.size() != composed.nodes.size()) return false;
    SceneObjectSource& c = list[size_t(child)];
    if (c.parent < 0 || c.piece_index >= 0) return false;
    size_t n = 0;
    if (!first_node(list, composed, child, n)) return false;
    Mat4 m;
    // Without a parent the object's own pose has to give the whole placement, so nothing is
    // divided out.
    if (!anchored(c, composed, n, placements[n], m)) return false;
    SceneObjectSource moved = c;
    if (!moved.set_local_matrix(m)) return false;
    moved.parent = moved.carried_bone = -1;
    c = std::move(moved);
    return true;
}

int32_t group_objects(std::vector<SceneObjectSource>& list, std::span<const int64_t> members, const std::string& name) {
    if (members.empty() || list.size() >= size_t(std::numeric_limits<int32_t>::max())) return -1;
    for (int64_t m : members)
        if (!inside(list, m)) return -1;
    // The group goes at the end, so existing indices keep their meaning.
    const int32_t g = int32_t(list.size());
    SceneObjectSource group;
    group.is_group = true;
    group.name = name;
    group.parent = list[size_t(members.front())].parent;
    std::vector<int32_t> former(list.size());
    for (size_t i = 0; i < list.size(); ++i) former[i] = list[i].parent;
    list.push_back(std::move(group));
    bool changed = false;
    for (int64_t m : members) {
        changed = changed || list[size_t(m)].parent != g;
        list[size_t(m)].parent = g;
    }
    const std::optional<std::string> check = check_scene(list);
    // Only a malformed graph undoes the edit, for instance when the first member's parent is
    // itself a member and the group lands below it. Other findings of check_scene, such as every
    // object being hidden, are let through.
    if (!changed || (check && *check == "the scene graph is malformed")) {
        list.pop_back();
        for (size_t i = 0; i < former.size(); ++i) list[i].parent = former[i];
        return -1;
    }
    return g;
}

std::vector<SceneObjectSource> extract_object(std::vector<SceneObjectSource>& list, int64_t index) {
    if (!inside(list, index) || list[size_t(index)].piece_index >= 0) return {};
    const std::vector<bool> marked = mark_dependants(list, index);
    std::vector<int32_t> position(list.size(), -1);
    // The chosen object comes first wherever it stood, and the dependants follow in list order:
    // for object 4 with dependants 2 and 7 the order is 4, 2, 7 and their new positions are 0, 1,
    // 2.
    std::vector<size_t> order{size_t(index)};
    position[size_t(index)] = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (marked[i] && i != size_t(index)) {
            position[i] = int32_t(order.size());
            order.push_back(i);
        }
    std::vector<SceneObjectSource> out;
    out.reserve(order.size());
    for (size_t i : order) {
        SceneObjectSource& o = list[i];
        if (!o.is_group && o.piece_index < 0 && !o.is_light() && !o.is_terrain() && !o.is_scatter() && !o.model) {
            // The geometry moves into a shared model in the source list too, so the original and
            // the copy hold one scene between them.
            o.model = std::make_shared<const Scene>(std::move(o.scene));
            o.scene = Scene{};
        }
        SceneObjectSource copy = o;
        copy.parent = (i == size_t(index) || !inside(list, o.parent)) ? -1 : position[size_t(o.parent)];
        // A link to an object outside the extracted set becomes -1, since position still holds -1
        // there.
        copy.piece = inside(list, o.piece) ? position[size_t(o.piece)] : -1;
        out.push_back(std::move(copy));
    }
    return out;
}

void carry_attached_objects(std::span<const SceneObjectSource> list, Scene& composed, std::span<const Mat4> before,
                            std::span<const uint8_t> moved_already) {
    if (before.size() != composed.nodes.size()) return;
    std::vector<size_t> followers;
    for (size_t i = 0; i < list.size(); ++i) {
        const SceneObjectSource& o = list[i];
        if (o.is_group || o.piece_index >= 0 || !inside(list, o.parent) || list[size_t(o.parent)].is_group) continue;
        // Objects the caller has already moved are left out, or the parent's motion would reach
        // them twice.
        if (i < moved_already.size() && moved_already[i]) continue;
        followers.push_back(i);
    }
    // Parents come before their own followers, because a follower measures its parent's pending
    // transform after the parent has been carried.
    std::stable_sort(followers.begin(), followers.end(),
                     [&](size_t a, size_t b) { return object_depth(list, a) < object_depth(list, b); });
    const RowTable table = row_table(list);
    std::vector<uint64_t> rows;
    for (size_t i : followers) {
        const int64_t n = object_row(list, list[i].parent);
        if (n < 0 || uint64_t(n) >= composed.nodes.size()) continue;
        // The parent's change since before: going from x = 2 to x = 5 gives a shift of 3, which is
        // then put in front of each row of the follower.
        const Mat4 d = mat4_mul(composed.nodes[size_t(n)].pending_transform, mat4_inverse(before[size_t(n)]));
        rows.clear();
        rows_of_object_in_table(list, table, int64_t(i), rows);
        for (uint64_t r : rows)
            if (r < composed.nodes.size())
                composed.nodes[size_t(r)].pending_transform = mat4_mul(d, composed.nodes[size_t(r)].pending_transform);
    }
}

Mat4 carried_object_matrix(const SceneObjectSource& object, const Mat4& carrier, const Mat4& joint) {
    return mat4_mul(mat4_mul(carrier, rigid(joint)), object.base);
}

}  // namespace tarnwick::dopus
