// The pieces of the glTF importer its units share: the skeleton and clips of
// a rigged document, the materials, textures and lights, and the scanner
// helpers. Everything reads a validated GltfDocument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/import/gltf/gltf_document.h"
#include "tarnwick/import/gltf/gltf_reader.h"
#include "tarnwick/import/skeleton_clips.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

class TextureLoad;

// ---- skins and clips ----

struct GltfSkeleton {
    std::vector<Bone> bones;  // parents first
    // The node of each bone, and one entry per document node: its bone or -1.
    BoneOrder order;
    std::vector<int32_t> joint_to_bone;  // one per joint of the first skin; empty without a skin
};

// True when the document has a skin or an animation.
bool gltf_has_rig(const GltfDocument& document);
// The bones of the first skin's joints (or, without joints, of every
// animated node) and their ancestors. Logs "gltf: this file has {} skins;
// the first is used" for several skins.
GltfSkeleton build_gltf_skeleton(const GltfDocument& document);
// One clip per animation with a usable channel, sampled at 30 frames a
// second, within the per-file pose budget.
std::vector<AnimClip> build_gltf_clips(const GltfDocument& document, const GltfSkeleton& skeleton);
// The bone of the node or of its nearest ancestor that is one; -1.
int32_t gltf_bone_of_node(const GltfDocument& document, const GltfSkeleton& skeleton, int32_t node);
// Four joints and weights of vertex v read as floats; entries of weight 0
// or below, or whose joint maps to no bone, dropped; the kept weights
// divided by their sum.
SkinInfluence gltf_skin_influence(const GltfAccessorData* joints, const GltfAccessorData* weights,
                                  const std::vector<int32_t>& joint_to_bone, uint64_t v);

// ---- materials, textures and lights ----

// One Scene material from a glTF material, its textures requested through
// the load.
Material build_gltf_material(TextureLoad& load, const GltfDocument& document, const GltfMaterial& material);
// Thickness of the diamond materials from the bounds of their triangles.
void diamond_thickness_from_bounds(Scene& scene, const std::vector<uint32_t>& diamonds);
// The KHR_lights_punctual lights of the nodes; `node_map` gives the
// SceneNode made for each document node (-1 for none).
void read_gltf_lights(Scene& scene, const GltfDocument& document, const std::vector<int32_t>& node_map);
// "Part " + (index + 1) when neither the node nor its mesh has a name.
std::string gltf_node_name(const GltfDocument& document, int32_t node);

}  // namespace tarnwick
