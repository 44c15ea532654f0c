// The pieces of the FBX importer that work on a read Document: the skeleton
// and its baked clips, skin influences, lights and materials. The decoder
// itself is make_fbx_decoder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/import/fbx/fbx_document.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/import/skeleton_clips.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

class TextureLoad;

// "fbx": .fbx, binary and ASCII.
std::unique_ptr<MeshDecoder> make_fbx_decoder();

// The text with bytes below 0x20, 0x7F, backslashes and bytes that are not
// valid UTF-8 written as \xNN, cut to `limit` bytes of input.
std::string fbx_shown_name(std::string_view name, size_t limit = 120);

// True when the creator text begins with this system's display name.
bool fbx_creator_is_own(std::string_view creator);

struct FbxSkeleton {
    std::vector<Bone> bones;
    // The document node of each bone (order.nodes) and the bone of each
    // document node, -1 for none (order.node_to_bone).
    BoneOrder order;
    uint32_t max_weights_per_vertex = 0;
};

bool fbx_needs_skeleton(const fbx::Document& doc);
FbxSkeleton build_fbx_skeleton(const fbx::Document& doc);
// One clip per animation stack that fits the animation budget.
std::vector<AnimClip> bake_fbx_clips(const fbx::Document& doc, const FbxSkeleton& skeleton);
int32_t fbx_bone_of_node(const FbxSkeleton& skeleton, const fbx::Document& doc, uint32_t node);
SkinInfluence fbx_skin_influence(const fbx::Skin& skin, const FbxSkeleton& skeleton, uint32_t vertex);

// Point, sun and spot lights at the scene nodes of `node_map` (one entry per
// document node: its first scene node, or -1).
void read_fbx_lights(Scene& scene, const fbx::Document& doc, const std::vector<int32_t>& node_map);

// Distinct embedded contents plus distinct file names of the textures.
uint32_t count_fbx_textures(const fbx::Document& doc);

// The reference each document texture is requested under, made once per
// import: embedded pictures by their content, others by their file name.
struct FbxTextureNames {
    std::vector<std::string> reference;                   // per document texture
    std::map<std::string, int32_t, std::less<>> texture;  // reference to its first texture
};
FbxTextureNames make_fbx_texture_names(const fbx::Document& doc);

// One Material of a document material (defaults for null), its textures
// requested through the load.
Material convert_fbx_material(TextureLoad& load, const fbx::Document& doc, const FbxTextureNames& names,
                              const fbx::Material* material, bool own_writer);

}  // namespace tarnwick
