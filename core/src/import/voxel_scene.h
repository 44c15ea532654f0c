// The voxel codec's mesh record turned into a Scene, shared by the voxel and
// volume decoders.
#pragma once

#include <cstdint>

#include "tarnwick/base/result.h"
#include "tarnwick/codecs/voxels/abi.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

class MeshBudget;

// What the record weighs against the geometry budget: its vertices plus its
// volume counted in 24-byte vertices (rounded up), and its triangles.
struct VoxelGeometryCost {
    uint64_t vertices = 0;
    uint64_t triangles = 0;
};
VoxelGeometryCost voxel_geometry_cost(const VoxelMesh& record);

// Copies the record into a new scene: geometry, materials, one rigid root
// bone per frame part with single-bone skin, the clip of the frame keys, and
// the volume. Throws only for memory.
Scene voxel_mesh_copy(const VoxelMesh& record);

// Checks the budget, then copies; the record is released through
// tv_mesh_free exactly once whatever the outcome. A refusal carries the
// budget's text.
Result<Scene> voxel_mesh_to_scene(VoxelMesh& record, MeshBudget& budget);

}  // namespace tarnwick
