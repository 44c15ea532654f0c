// What scripts ask of the scene: the word that names an object's kind, the
// object list as the control grammar sees it, and the ground height of a
// terrain object at a point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/script/node_refs.h"

namespace tarnwick::dopus {

// "light", "terrain", "scatter", "group", "model" or "piece": the first that
// holds, in that order.
const char* node_kind_word(const SceneObjectSource& object);

// One control node per object (its id, parent's id, names, kind and
// transform).
std::vector<script::ControlNode> control_nodes_of(const std::vector<SceneObjectSource>& objects);
// Sets every field of `node` from objects[index] as control_nodes_of lists
// it (no light key), keeping the node's string buffers for the next one.
void fill_control_node(const std::vector<SceneObjectSource>& objects, size_t index, script::ControlNode& node);

// The object's placement in the world: its base under its own pose and its
// parents' (at most 64 links).
Mat4 object_world_matrix(const std::vector<SceneObjectSource>& objects, size_t index);

// A place on the ground: world x and z (x and y for a Z-up terrain).
struct GroundPoint {
    double x = 0, z = 0;
};

// The world height of the ground of the terrain `name` (a node reference,
// quotes allowed) at `at`. False with the
// script's error text: a bad reference, an unresolved or ambiguous name, or
// "<name> is not a terrain". The references resolve against the window's
// objects, which have their ids already (give_script_ids, object_list.h).
bool terrain_elevation_at(const std::vector<SceneObjectSource>& objects, std::string_view name, GroundPoint at,
                          double* height, std::string* error);

}  // namespace tarnwick::dopus
