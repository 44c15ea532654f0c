// The parts of a composed scene that carry a skeleton: for each such node
// the object it was composed from, so that a later composition can tell
// which skinned parts it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct ComposedPart {
    const Scene* model = nullptr;  // the object's shared model, else its own
    std::string name;              // the object's shown name
    uint32_t first_vertex = 0, vertex_count = 0;  // the node's vertices in the composed scene
    uint32_t first_bone = 0, bone_count = 0;      // and its bones
};

// One part for every node of `composed` with bones whose row belongs to an
// object of `objects` (object_at_row), in node order.
std::vector<ComposedPart> composed_parts(const Scene& composed, std::span<const SceneObjectSource> objects);

// Where the bones of one composition went in the next. Each part before is
// matched to the first part after, not matched yet, of the same model, shown
// name, vertex count and bone count; a matched pair's bones map one to one
// in order, every other bone before maps to -1.
struct BoneRemap {
    std::vector<int32_t> bones;                      // one per bone before: its bone after, or -1
    std::vector<std::pair<size_t, size_t>> matched;  // (part before, part after)
    // Every bone keeps its index and every part before was matched at its
    // first vertex and first bone: what refers to vertices and bones of the
    // scene before (a stroke history) still holds.
    bool unchanged = true;
};
BoneRemap remap_composed_bones(std::span<const ComposedPart> before, std::span<const ComposedPart> after,
                               size_t bones_before);

// The influences `from` (one per vertex of the scene before) carried onto
// `onto` (one per vertex of the scene after): each matched part's vertices
// take their influences from before, each bone through the remap; a vertex
// with weight on a bone that is gone, or with no weight, keeps what it has
// after. Vertices outside matched parts, and parts that do not fit inside
// either list, are left as they are. False when nothing was carried.
bool carry_influences(std::span<const SkinInfluence> from, std::span<const ComposedPart> before,
                      std::span<const ComposedPart> after, const BoneRemap& remap, std::span<SkinInfluence> onto);

}  // namespace tarnwick::dopus
