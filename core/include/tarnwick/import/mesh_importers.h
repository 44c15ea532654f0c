// Factories of the mesh importers that read model text and binary formats
// directly (no codec library behind them).
#pragma once

#include <memory>

#include "tarnwick/import/mesh_registry.h"

namespace tarnwick {

std::unique_ptr<MeshDecoder> make_obj_decoder();  // "obj": .obj with its .mtl libraries
std::unique_ptr<MeshDecoder> make_stl_decoder();  // "stl": .stl, binary or ASCII
// "dae": .dae COLLADA documents, the node tree of one visual scene flattened
// into world space. Texts: "dae: cancelled", "dae: <XML reader's text>",
// "dae: root element is not COLLADA", "dae: file is UTF-16 text; only UTF-8
// documents are read", "dae: file carries no visual scene", "dae: file has no
// triangle mesh", "dae: the node hierarchy is nested too deeply" (depth 65),
// the placement cap's text, and those of the index streams and the budget.
std::unique_ptr<MeshDecoder> make_dae_decoder();
std::unique_ptr<MeshDecoder> make_fbx_decoder();  // "fbx": .fbx, binary 7.x or ASCII
// "bvh": .bvh motion capture, a skeleton with one clip and no geometry. Texts:
// "bvh: cancelled", "bvh: motion block has no frames", "bvh: <parse error>".
std::unique_ptr<MeshDecoder> make_bvh_decoder();

// The binary STL test: at least 84 bytes of head, a total of at least 134,
// a facet count of 1 to the viewer's triangle cap, and a total size between
// 84 + 50 n and 49 bytes more.
bool looks_like_binary_stl(std::span<const uint8_t> head, uint64_t total_size);

}  // namespace tarnwick
