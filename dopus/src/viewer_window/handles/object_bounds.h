// Where the scene objects of a model pane sit and which boxes they cover:
// an object's anchor and world matrices, a node's world box and vertex
// bounds, the object that owns each row of the composed scene, how far the
// placed model sinks below its bounds, and the boxes a selection drag
// measures against.
//
// A row is a node of the composed scene (tarnwick/composition/objects/object_rows.h).
// Its vertices are baked into the scene's space by the node's part matrix
// (placed_transform); its world matrix is the placement posing gives it
// (pending_transform), so a node's world box is its vertex bounds under
// that placement.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/state/handles_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// The matrix that carries object `index`: its model's matrix at its first
// row (relative to the model's first node for a multi-node model without
// bones), under the placement of the parent's row when it follows another
// object. The anchor stored with the object when it has no row; identity
// for an index out of the list or an anchor that cannot be inverted.
Mat4 object_anchor_matrix(const ViewerState& s, int32_t index);

// The anchor matrix times the object's own placement (its pivot, turn and
// size); identity for an index out of the list.
Mat4 object_world_matrix(const ViewerState& s, int32_t index);

// The world bounds of object `index`: its rows' node bounds carried by the
// nodes' placements; invalid when it draws nothing.
Bounds object_world_bounds(const ViewerState& s, int32_t index);
// The same with the object list's row table already built.
Bounds object_world_bounds(const ViewerState& s, int32_t index, const RowTable& table);
// The world bounds of those rows of the composed scene (rows past its nodes
// and nodes without bounds add nothing).
Bounds rows_world_bounds(const ViewerState& s, std::span<const uint64_t> rows);
// The world box of part (node) `part` of the composed scene under its
// current matrix (node_bounds: its vertices under that matrix): from the
// window's part-bounds cache while the scene revision and the matrix are
// those it was measured at, else measured and kept. For a part out of range
// node_bounds' answer, the scene bounds, not kept.
Bounds cached_part_bounds(const ViewerState& s, int32_t part);
// The node's vertex bounds under its world matrix (all eight corners) and
// the bounds' centre under the same matrix; an empty box for a node with
// no valid bounds.
NodeBox node_world_box(const SceneNode& node);

// The world box of node n's vertices; the scene bounds for n out of range,
// a node without vertices (a skinned node without vertices gets the scene
// bounds' corners under its matrix) or a box that is not valid.
Bounds node_bounds(const Scene& scene, int64_t n);

// For every row of the composed scene the object that owns it (a piece its
// own row, a drawn object the rest of its run), -1 for none; a model shown
// alone (no objects) maps every row to 0.
std::vector<int32_t> node_object_map(const ViewerState& s);
// The same for a scene composed from `objects` (`model_shown`: the scene is
// a model's, for the lone-model rule).
std::vector<int32_t> node_object_map(std::span<const SceneObjectSource> objects, const Scene& scene, bool model_shown);

// How far the lowest placed node corner lies above (positive) or below
// (negative) the bottom of the model bounds along the up axis; 0 without
// valid bounds or nodes.
float ground_gap(const ViewerState& s);

// The selection drag for the picked object: the union of its rows' world
// boxes, its world origin, every other row's box and the packed span of its
// rows. Empty when nothing is picked. A scene of bare geometry measures
// through its default node: the caller gives it one first
// (ensure_default_node on the window's scene).
SelectionDrag selection_drag_for(const ViewerState& s);

// A scene that holds only the bones and the up axis of `scene`.
Scene skeleton_scene(const Scene& scene);

// The number of distinct materials the triangles use (indices in range
// only).
int32_t used_material_count(const Scene& scene);

}  // namespace tarnwick::dopus
