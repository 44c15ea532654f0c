// The control language's view of a model pane: one node per placed object,
// or the shown model alone as one node when nothing is placed. Every verb
// reads the same list, so a node id means the same thing in every answer of
// one scene revision. Names from the opened file reach answers only through
// this list, made safe for line-based answers (tarnwick/script/answer_names.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/script/node_refs.h"

namespace tarnwick::dopus {

struct PlacedLightSpec;
struct SceneObjectSource;
struct ViewerState;

// The nodes in list order; empty unless the pane shows a model. The placed
// objects have their ids already: the caller that holds the window gives
// them first (give_script_ids, state/object_list.h), as for every walk here.
std::vector<script::ControlNode> control_nodes(const ViewerState& state);
// Each node of control_nodes in its order, without the list: the node
// handed over is valid only during the call. Without `light_keys` a light's
// node is handed over with its `light` key empty (spelling the key is most
// of the walk's cost, and the object lines do not show it).
void visit_control_nodes(const ViewerState& state, const std::function<void(const script::ControlNode&)>& take,
                         bool light_keys = true);
// Each node as visit_control_nodes hands it over without light keys, with
// the light record its key would be spelled from (null for a node without
// one); both are valid only during the call.
void visit_control_nodes_with_lights(
    const ViewerState& state, const std::function<void(const script::ControlNode&, const PlacedLightSpec*)>& take);
// The nodes as visit_control_nodes_with_lights hands them over, each with
// its row, the placed object it was made from (null for the shown model's
// node) and its parent's id, except for the placed objects of which
// `unchanged(row, object, parent id)` says so: their nodes are not made.
// Returns how many nodes control_nodes lists.
using ControlNodeUnchanged = std::function<bool(size_t row, const SceneObjectSource& object, uint32_t parent_id)>;
using ControlNodeTake = std::function<void(size_t row, const script::ControlNode& node, const SceneObjectSource* object,
                                           uint32_t parent_id, const PlacedLightSpec* light)>;
size_t visit_changed_control_nodes(const ViewerState& state, const ControlNodeUnchanged& unchanged,
                                   const ControlNodeTake& take);
// How many nodes control_nodes lists, without making their texts.
size_t control_node_count(const ViewerState& state);

// The world box of the node with `id`: a placed object's model bounds under
// its world placement, the shown model's bounds for the model node; an empty
// box (minimum above maximum) when there is none.
Bounds control_node_box(const ViewerState& state, uint32_t id);
// control_node_box of each of `nodes` (control_nodes of the same state), in
// their order.
std::vector<Bounds> control_node_boxes(const ViewerState& state, const std::vector<script::ControlNode>& nodes);

}  // namespace tarnwick::dopus
