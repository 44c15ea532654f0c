// Composition of an object list into the one scene a pane renders: the
// generated objects get their models, the list is checked, the drawn
// objects are copied or merged, and every node of the result is placed from
// its object's transform (posing, which also runs alone when objects move).
//
// Node ranges: drawn objects own runs of nodes of the composed scene in
// drawn order, as their rows (object_rows.h). A node's placement is its
// pending_transform (what a render request sends for it); a node whose
// flags hold node_keeps_placement is left out of posing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

inline constexpr uint8_t node_keeps_placement = 1;

// What a composed scene may hold at most, in line with what one render
// request carries: nodes (the request's object limit), vertices, triangles
// and the bytes of the geometry sections.
struct CompositionBudget {
    uint64_t nodes = 65536;
    uint64_t vertices = uint64_t(1) << 26;
    uint64_t triangles = 89478485;
    uint64_t geometry_bytes = uint64_t(0xFFFFFFFF) - (uint64_t(64) << 20);
};

// Terrains first, then scatters: every generated object without a model and
// without vertices of its own gets a shared model from its generator. A
// scatter whose source is missing, or is a scatter, light, group or piece,
// gets an empty model. An image terrain reads its picture relative to
// `scene_dir`; one that cannot be read gives flat ground, and why
// ("terrain: ...") is among the notes returned, in object order, for the
// pane's status card.
std::vector<std::string> materialize_generated_objects(std::vector<SceneObjectSource>& objects,
                                                       std::string_view scene_dir = {});

// Nothing when the list can be composed, else "the scene holds nothing",
// "the scene graph is malformed", "every object in the scene is hidden",
// "an object is carried by a later one" or "an object is carried by a bone
// that is not there".
std::optional<std::string> check_scene(std::span<const SceneObjectSource> objects);

// The composed scene, or the check's text, "the composed scene would hold
// more geometry than a render request carries", or the scene merge's own
// refusal.
Result<Scene> compose_scene(std::span<const SceneObjectSource> objects,
                            const CompositionBudget& budget = CompositionBudget{});

// Places every node from its objects; true when any placement changed.
// Afterwards the scene's light-to-node list holds one entry per light.
bool pose_scene_nodes(std::span<const SceneObjectSource> objects, Scene& scene);

// The matrix of the object's model inside the composed scene at node n: the
// node's model matrix, for a multi-node model without bones times the
// inverse of the model's own first node's matrix. Identity when n is out of
// range; nothing when that inverse does not exist.
std::optional<Mat4> object_anchor(const SceneObjectSource& object, std::span<const SceneNode> nodes, int64_t n);

// The object's pose matrix: identity without a local transform, else its
// local matrix, conjugated by its anchor when it has a first node. Identity
// when the result would not be finite or the anchor cannot be inverted (the
// move is refused rather than smearing the object).
Mat4 object_pose_matrix(std::span<const SceneObjectSource> objects, std::span<const int64_t> first_nodes,
                        std::span<const SceneNode> nodes, size_t index);

}  // namespace tarnwick::dopus
