// Factories of the mesh importers that read model text and binary formats
// directly (no codec library behind them).
#pragma once

#include <memory>

#include "tarnwick/import/mesh_registry.h"

namespace tarnwick {

std::unique_ptr<MeshDecoder> make_obj_decoder();  // "obj": .obj with its .mtl libraries
std::unique_ptr<MeshDecoder> make_stl_decoder();  // "stl": .stl, binary or ASCII
std::unique_ptr<MeshDecoder> make_fbx_decoder();  // "fbx": .fbx, binary 7.x or ASCII
// "bvh": .bvh motion capture, a skeleton with one clip and no geometry. Texts:
// "bvh: cancelled", "bvh: motion block has no frames", "bvh: <parse error>".
std::unique_ptr<MeshDecoder> make_bvh_decoder();
// "usd": .usd, .usda, .usdc, .usdz; the layers and images a model names are
// read from its package, or beside it through the checked model references.
std::unique_ptr<MeshDecoder> make_usd_decoder();
// "abc": .abc Alembic archives in the Ogawa container.
std::unique_ptr<MeshDecoder> make_abc_decoder();

// The binary STL test: at least 84 bytes of head, a total of at least 134,
// a facet count of 1 to the viewer's triangle cap, and a total size between
// 84 + 50 n and 49 bytes more.
bool looks_like_binary_stl(std::span<const uint8_t> head, uint64_t total_size);

}  // namespace tarnwick
