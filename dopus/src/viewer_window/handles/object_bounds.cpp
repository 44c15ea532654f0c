/*
 * Works out where the objects and rows of the composed scene lie in the world. A matrix is built
 * from an object's row: its anchor, under its parent's placement, then the object's own local
 * matrix. Boxes run the other way, from a node's vertices or corners through its pending_transform
 * into a union per object. node_world_box turns just eight corners, which is cheap but can be
 * loose; node_bounds visits the node's vertices, so cached_part_bounds keeps its results. Rows are
 * found through the object list, so that list and the scene's nodes must come from the same
 * composition.
 */
#include "viewer_window/handles/object_bounds.h"

#include <algorithm>
#include <limits>

#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

void grow(Bounds& b, const Vec3& p) {
    b.min_x = std::min(b.min_x, p.x), b.min_y = std::min(b.min_y, p.y), b.min_z = std::min(b.min_z, p.z);
    b.max_x = std::max(b.max_x, p.x), b.max_y = std::max(b.max_y, p.y), b.max_z = std::max(b.max_z, p.z);
}

// An invalid box is skipped whole, so its limits never enter the union and a union of nothing but
// invalid boxes stays as it began.
void grow(Bounds& b, const Bounds& o) {
    if (!o.valid()) return;
    grow(b, Vec3{o.min_x, o.min_y, o.min_z});
    grow(b, Vec3{o.max_x, o.max_y, o.max_z});
}

Bounds corners_under(const Bounds& box, const Mat4& m) {
    Bounds out;
    if (!box.valid()) return out;
    // The bits of i choose the corner: i = 5 (binary 101) takes max x, min y and max z. All eight
    // are needed because a turn can make any of them the outermost one.
    for (int i = 0; i < 8; ++i)
        grow(out, vec::transform_point(m, {(i & 1) ? box.max_x : box.min_x, (i & 2) ? box.max_y : box.min_y,
                                           (i & 4) ? box.max_z : box.min_z}));
    return out;
}

// Takes a signed 64-bit index so that a negative one, such as the parent of an object that follows
// nothing, is refused before the unsigned comparison.
bool in_list(const ViewerState& s, int64_t i) { return i >= 0 && uint64_t(i) < s.objects.size(); }

// The placement of the row the object's parent starts at; identity when it
// follows nothing or the parent has no row.
Mat4 parent_placement(const ViewerState& s, const SceneObjectSource& o) {
    if (!in_list(s, o.parent)) return Mat4{};
    const int64_t p = object_row(s.objects, o.parent);
    if (p < 0 || uint64_t(p) >= s.scene.nodes.size()) return Mat4{};
    return s.scene.nodes[size_t(p)].pending_transform;
}

}  // namespace

Mat4 object_anchor_matrix(const ViewerState& s, int32_t index) {
    if (!in_list(s, index)) return Mat4{};
    const SceneObjectSource& o = s.objects[size_t(index)];
    const int64_t r = object_row(s.objects, index);
    if (r < 0 || uint64_t(r) >= s.scene.nodes.size()) return o.base;
    const std::optional<Mat4> m = object_anchor(o, s.scene.nodes, r);
    if (!m) return Mat4{};
    // The parent's placement stands on the left, so it carries the finished anchor.
    // object_world_matrix then puts the local matrix on the right, and the object therefore turns
    // and scales within its anchor.
    return mat4_mul(parent_placement(s, o), *m);
}

Mat4 object_world_matrix(const ViewerState& s, int32_t index) {
    if (!in_list(s, index)) return Mat4{};
    return mat4_mul(object_anchor_matrix(s, index), s.objects[size_t(index)].local_matrix());
}

NodeBox node_world_box(const SceneNode& node) {
    NodeBox out;
    if (!node.bounds.valid()) return out;
    out.box = corners_under(node.bounds, node.pending_transform);
    out.point = vec::transform_point(node.pending_transform, vec::centre_of(node.bounds));
    return out;
}

Bounds node_bounds(const Scene& scene, int64_t n) {
    if (n < 0 || uint64_t(n) >= scene.nodes.size()) return scene.bounds;
    const SceneNode& node = scene.nodes[size_t(n)];
    const uint64_t vertices = scene.positions.size();
    const uint64_t first = std::min<uint64_t>(node.first_vertex, vertices);
    // The sum is made in 64 bits so that it cannot wrap, then cut to the vertices present: first
    // 90 and count 20 in a scene of 100 vertices measure 90 to 99. A run that starts past the end
    // becomes empty and falls through to the cases below.
    const uint64_t end = std::min<uint64_t>(uint64_t(node.first_vertex) + node.vertex_count, vertices);
    if (first < end) {
        Bounds out;
        for (uint64_t v = first; v < end; ++v) grow(out, vec::transform_point(node.pending_transform, scene.positions[v]));
        return out.valid() ? out : scene.bounds;
    }
    // A node with bones but no vertex run has nothing of its own to measure, so the box of the
    // whole scene is carried by its placement instead.
    if (!scene.skin.empty() && node.bone_count > 0) {
        const Bounds out = corners_under(scene.bounds, node.pending_transform);
        if (out.valid()) return out;
    }
    return scene.bounds;
}

std::vector<int32_t> node_object_map(const ViewerState& s) {
    return node_object_map(s.objects, s.scene, s.content_kind == ContentKind::model);
}

std::vector<int32_t> node_object_map(std::span<const SceneObjectSource> objects, const Scene& scene, bool model_shown) {
    std::vector<int32_t> map(scene.nodes.size(), -1);
    if (objects.empty()) {
        if (model_shown && !scene.positions.empty()) std::fill(map.begin(), map.end(), 0);
        return map;
    }
    const RowTable table = row_table(objects);
    // First pass: each drawn object claims its whole run of rows. The pieces must come after it,
    // because they overwrite single rows inside those runs.
    for (size_t i = 0; i < table.drawn.size(); ++i)
        for (uint64_t k = 0; k < table.count[i]; ++k) {
            const uint64_t row = table.first[i] + k;
            if (row < map.size()) map[size_t(row)] = int32_t(table.drawn[i]);
        }
    for (size_t j = 0; j < objects.size(); ++j) {
        const SceneObjectSource& o = objects[j];
        if (o.piece < 0 || o.piece_index < 0) continue;
        // A piece is found through the drawn object it belongs to: if that object's run starts at
        // row 4 with 3 rows, piece_index 1 claims row 5. An index past the run claims nothing.
        for (size_t i = 0; i < table.drawn.size(); ++i) {
            if (table.drawn[i] != size_t(o.piece) || uint64_t(o.piece_index) >= table.count[i]) continue;
            const uint64_t row = table.first[i] + uint64_t(o.piece_index);
            if (row < map.size()) map[size_t(row)] = int32_t(j);
        }
    }
    return map;
}

float ground_gap(const ViewerState& s) {
    const Bounds& b = s.scene.bounds;
    if (!b.valid()) return 0;
    const bool z_up = s.scene.z_up != 0;
    // Infinity marks that no valid box has been met; it is turned into 0 below, so callers never
    // receive it.
    float lowest = std::numeric_limits<float>::infinity();
    for (const SceneNode& node : s.scene.nodes) {
        const NodeBox w = node_world_box(node);
        if (w.box.valid()) lowest = std::min(lowest, z_up ? w.box.min_z : w.box.min_y);
    }
    if (lowest == std::numeric_limits<float>::infinity()) return 0;
    // With the model's bottom at 0 and the lowest placed corner at -0.2 the gap is -0.2.
    return lowest - (z_up ? b.min_z : b.min_y);
}

SelectionDrag selection_drag_for(const ViewerState& s) {
    SelectionDrag d;
    const int32_t picked = s.pointer.picked_object;
    if (picked < 0) return d;
    // A picked index past the list gets no rows, so each valid box in the scene then counts as
    // another object's.
    const std::vector<uint64_t> rows = in_list(s, picked) ? rows_of_object(s.objects, picked) : std::vector<uint64_t>{};
    d.selection_origin = object_world_matrix(s, picked).translation();
    size_t next = 0;  // rows are sorted
    // Nodes and rows both ascend, so one pass with a single cursor sorts each node into the
    // selection or the others, without a search per node.
    for (size_t n = 0; n < s.scene.nodes.size(); ++n) {
        const NodeBox b = node_world_box(s.scene.nodes[n]);
        while (next < rows.size() && rows[next] < n) ++next;
        if (next < rows.size() && rows[next] == n)
            grow(d.selection_box, b.box);
        else if (b.box.valid())
            d.other_boxes.push_back(b);
    }
    if (rows.empty()) return d;
    const uint64_t lo = rows.front(), hi = rows.back();
    // The first row goes in the low 16 bits and the row count above them: rows 3 to 5 give 3 | (3
    // << 16) = 196611. The limits keep the first row within its 16 bits and the count at 32767 or
    // less, which leaves the top bit clear. The span runs from first to last row, including any
    // row between them that belongs to another object. A span too large to pack leaves
    // selection_rows at its default.
    if (lo < 65536 && hi - lo <= 32766) d.selection_rows = uint32_t(lo | ((hi - lo + 1) << 16));
    return d;
}

Scene skeleton_scene(const Scene& scene) {
    Scene out;
    out.bones = scene.bones;
    out.z_up = scene.z_up;
    return out;
}

int32_t used_material_count(const Scene& scene) {
    const size_t materials = scene.materials.size();
    if (materials == 0 || scene.triangle_materials.empty()) return 0;
    std::vector<uint8_t> seen(materials, 0);
    size_t count = 0;
    for (uint32_t m : scene.triangle_materials) {
        if (m >= materials || seen[m]) continue;
        seen[m] = 1;
        // Once each material has been seen no further triangle can change the count, so the scan
        // stops early.
        if (++count == materials) break;
    }
    return int32_t(count);
}

Bounds object_world_bounds(const ViewerState& s, int32_t index) {
    if (index < 0 || size_t(index) >= s.objects.size()) return {};
    return object_world_bounds(s, index, row_table(s.objects));
}

Bounds object_world_bounds(const ViewerState& s, int32_t index, const RowTable& table) {
    if (index < 0 || size_t(index) >= s.objects.size()) return {};
    return rows_world_bounds(s, rows_of_object(s.objects, table, index));
}

Bounds rows_world_bounds(const ViewerState& s, std::span<const uint64_t> rows) {
    Bounds out;
    // Rows are 64-bit but parts are int32_t, so a row above INT32_MAX is dropped before the cast
    // could turn it into a different part.
    for (uint64_t row : rows)
        if (row < s.scene.nodes.size() && row <= uint64_t(INT32_MAX)) grow(out, cached_part_bounds(s, int32_t(row)));
    return out;
}

Bounds cached_part_bounds(const ViewerState& s, int32_t part) {
    if (part < 0 || size_t(part) >= s.scene.nodes.size()) return node_bounds(s.scene, part);
    const SceneNode& node = s.scene.nodes[size_t(part)];
    // A row with no box of its own (a light, an empty node) has none here
    // either: node_bounds would give it the whole scene's box, and a click
    // anywhere on the model would then pick it.
    if (!node.bounds.valid()) return {};
    float box[6];
    cached_bounds(s.part_bounds, s.scene_content_serial, part, node.pending_transform.m,
                  [&s, part](float (&out)[6]) {
                      const Bounds b = node_bounds(s.scene, part);
                      // The order, three minima and then three maxima, must match the order in
                      // which the Bounds is rebuilt from box below, since the cache holds bare
                      // floats.
                      const float measured[6] = {b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, b.max_z};
                      std::copy(std::begin(measured), std::end(measured), out);
                  },
                  box);
    return Bounds{box[0], box[1], box[2], box[3], box[4], box[5]};
}

}  // namespace tarnwick::dopus
