/*
 * Builds the list of script nodes for a model pane and finds the world boxes that go with them.
 * One private walk refills a single node per placed object, or makes one node for the shown model
 * when nothing is placed; the public visitors differ in what they skip and hand on. Boxes are
 * found apart from that walk: an index of rows and children comes from the object table, then a
 * recursion unites the boxes of a group's visible children. All of it reads the viewer state as
 * const and keeps nothing between calls.
 */
#include "viewer_window/verbs/control_nodes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>

#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/script/answer_names.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/state/script_nodes.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {
namespace {

// Groups hold groups; a made-up cycle of parents stops here.
constexpr int kGroupDepthLimit = 64;

bool shows_model(const ViewerState& s) { return s.content_kind == ContentKind::model; }

// Splats count too, so a scene of splats alone still lists its model node.
bool has_geometry(const Scene& scene) { return !scene.positions.empty() || !scene.splats.positions.empty(); }

void widen_box(Bounds& box, const Vec3& p) {
    box.min_x = std::min(box.min_x, p.x), box.min_y = std::min(box.min_y, p.y), box.min_z = std::min(box.min_z, p.z);
    box.max_x = std::max(box.max_x, p.x), box.max_y = std::max(box.max_y, p.y), box.max_z = std::max(box.max_z, p.z);
}

// An empty box is passed over because its minimum lies above its maximum: taking its corners in
// would stretch the target in every direction.
void unite(Bounds& box, const Bounds& other) {
    if (!other.valid()) return;
    widen_box(box, {other.min_x, other.min_y, other.min_z});
    widen_box(box, {other.max_x, other.max_y, other.max_z});
}

// Half the diagonal: a box of 2 by 3 by 6 gives 0.5 * sqrt(49) = 3.5. An empty box gives 0.
float bounding_radius(const Bounds& b) {
    if (!b.valid()) return 0;
    const float dx = b.max_x - b.min_x, dy = b.max_y - b.min_y, dz = b.max_z - b.min_z;
    return 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

// What a box of a node is made of, built once for many boxes: each
// object's rows with its followers' and each object's children in list
// order.
struct BoxIndex {
    std::vector<std::vector<uint64_t>> rows;
    std::vector<std::vector<size_t>> children;
};

BoxIndex box_index(const ViewerState& s, const RowTable& table) {
    BoxIndex index;
    index.rows = rows_of_every_object(s.objects, table);
    index.children.resize(s.objects.size());
    for (size_t k = 0; k < s.objects.size(); ++k) {
        const int32_t p = s.objects[k].parent;
        // A parent that is out of range or the object itself adds no child. Longer loops of
        // parents do get in, and the depth limit in object_box ends them.
        if (p >= 0 && size_t(p) < s.objects.size() && size_t(p) != k) index.children[size_t(p)].push_back(k);
    }
    return index;
}

// The depth starts at 0 and grows by one for each group entered; past the limit the box stays
// empty, which unite ignores.
Bounds object_box(const ViewerState& s, const BoxIndex& built, size_t index, int depth) {
    Bounds box;
    if (index >= s.objects.size() || depth > kGroupDepthLimit) return box;
    const SceneObjectSource& o = s.objects[index];
    if (o.is_group) {
        // Only children are tested for being hidden: asking for a hidden object by its own id
        // still gives its box.
        for (size_t k : built.children[index])
            if (!s.objects[k].hidden) unite(box, object_box(s, built, k, depth + 1));
        return box;
    }
    // A light gets a cube around its world position, sized by the scene: with a bounding radius of
    // 10 the half edge is 0.6 and the cube 1.2 wide. A scene with empty bounds leaves a box of one
    // point.
    if (o.is_light()) {
        const Vec3 at = object_world_matrix(s.objects, index).translation();
        const float half = 0.06f * bounding_radius(s.scene.bounds);
        widen_box(box, {at.x - half, at.y - half, at.z - half});
        widen_box(box, {at.x + half, at.y + half, at.z + half});
        return box;
    }
    // A model or a piece: the composed scene's boxes of its rows.
    return rows_world_bounds(s, built.rows[index]);
}

// Each node handed to take(row, node, object, parent id, light record) to
// finish and use, but for the placed objects skip(row, object, parent id)
// says need no node; the node is refilled for each object, so its strings
// keep their buffers. The shown model's node has no object. Returns the
// node count.
template <class Skip, class Take>
size_t walk_control_nodes(const ViewerState& s, Skip&& skip, Take&& take) {
    if (!shows_model(s)) return 0;
    if (!s.objects.empty()) {
        const std::vector<SceneObjectSource>& objects = s.objects;
        script::ControlNode n;
        for (size_t i = 0; i < objects.size(); ++i) {
            const SceneObjectSource& o = objects[i];
            // Parents are stored as list indexes but handed on as ids; 0 stands for no parent or
            // an index out of range.
            const uint32_t parent =
                o.parent >= 0 && size_t(o.parent) < objects.size() ? uint32_t(objects[size_t(o.parent)].id) : 0;
            // Asked before the node is filled, so a skipped object costs no text.
            if (skip(i, o, parent)) continue;
            fill_control_node(objects, i, n);
            // The names are made safe here, before take sees the node, so no visitor can hand on a
            // raw one.
            script::clean_answer_name(n.display_name);
            script::clean_answer_name(n.name);
            take(i, n, &o, parent, o.light ? &*o.light : nullptr);
        }
        // Counts the skipped objects as well, so the result is the length of the list and not the
        // number of calls to take.
        return objects.size();
    }
    if (!has_geometry(s.scene)) return 0;
    script::ControlNode model;
    // No object exists to lend an id, so the composition's counter supplies one. control_node_box
    // does not compare it: with no objects, any id gets the scene's bounds.
    model.id = uint32_t(s.composition.next_object_id);
    model.display_name = script::answer_name(narrow(std::filesystem::path(s.file_path).filename().wstring()));
    take(0, model, nullptr, 0, nullptr);
    return 1;
}

// The plain form skips nothing and drops the row, object and parent id.
template <class Take>
void walk_control_nodes(const ViewerState& s, Take&& take) {
    walk_control_nodes(
        s, [](size_t, const SceneObjectSource&, uint32_t) { return false; },
        [&take](size_t, script::ControlNode& n, const SceneObjectSource*, uint32_t, const PlacedLightSpec* light) {
            take(n, light);
        });
}

}  // namespace

void visit_control_nodes(const ViewerState& s, const std::function<void(const script::ControlNode&)>& take,
                         bool light_keys) {
    walk_control_nodes(s, [&](script::ControlNode& n, const PlacedLightSpec* light) {
        if (light_keys && light) append_light_spec_key(n.light, *light);
        take(n);
    });
}

void visit_control_nodes_with_lights(
    const ViewerState& s, const std::function<void(const script::ControlNode&, const PlacedLightSpec*)>& take) {
    walk_control_nodes(s, [&](const script::ControlNode& n, const PlacedLightSpec* light) { take(n, light); });
}

size_t visit_changed_control_nodes(const ViewerState& s, const ControlNodeUnchanged& unchanged,
                                   const ControlNodeTake& take) {
    return walk_control_nodes(
        s,
        [&unchanged](size_t row, const SceneObjectSource& o, uint32_t parent) { return unchanged(row, o, parent); },
        [&take](size_t row, script::ControlNode& n, const SceneObjectSource* o, uint32_t parent,
                const PlacedLightSpec* light) { take(row, n, o, parent, light); });
}

std::vector<script::ControlNode> control_nodes(const ViewerState& s) {
    std::vector<script::ControlNode> nodes;
    nodes.reserve(control_node_count(s));
    visit_control_nodes(s, [&nodes](const script::ControlNode& n) { nodes.push_back(n); });
    return nodes;
}

// Has to test the same cases in the same order as walk_control_nodes, or the count in the status
// would differ from the nodes listed.
size_t control_node_count(const ViewerState& s) {
    if (!shows_model(s)) return 0;
    if (!s.objects.empty()) return s.objects.size();
    return has_geometry(s.scene) ? 1 : 0;
}

Bounds control_node_box(const ViewerState& s, uint32_t id) {
    if (!shows_model(s)) return {};
    // The first object with the id wins. An id that no object has falls through to the scene's
    // bounds, which is how the model node is answered.
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (uint32_t(s.objects[i].id) == id) return object_box(s, box_index(s, row_table(s.objects)), i, 0);
    return s.scene.bounds;
}

std::vector<Bounds> control_node_boxes(const ViewerState& s, const std::vector<script::ControlNode>& nodes) {
    std::vector<Bounds> boxes;
    boxes.reserve(nodes.size());
    // Without objects there is nothing to index, and control_node_box also covers a pane that
    // shows no model.
    if (s.objects.empty()) {
        for (const script::ControlNode& n : nodes) boxes.push_back(control_node_box(s, n.id));
        return boxes;
    }
    // One index of rows and children for the whole list, and each node's
    // object by its id.
    const BoxIndex built = box_index(s, row_table(s.objects));
    std::unordered_map<uint32_t, size_t> first_with_id;
    // emplace keeps the first index when an id occurs twice, which matches the forward search in
    // control_node_box.
    for (size_t i = 0; i < s.objects.size(); ++i) first_with_id.emplace(uint32_t(s.objects[i].id), i);
    for (const script::ControlNode& n : nodes) {
        const auto found = first_with_id.find(n.id);
        boxes.push_back(found == first_with_id.end() ? s.scene.bounds : object_box(s, built, found->second, 0));
    }
    return boxes;
}

}  // namespace tarnwick::dopus
