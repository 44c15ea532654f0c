// The connected shells of a mesh, as the rig comparison reports them:
// vertices are welded where their positions round to the same point of a
// grid whose cell is a hundred-thousandth of the mesh's height (so pieces
// that only touch by position count as one), and triangles are joined
// through their welded corners.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// One shell. Heights are relative: (y - bounds minimum y) / height. The gap
// value is the least |x - middle| / height of the shell's corners between
// 0.3 and 0.42 of the height (the band between the legs), 1e30 when none
// lies there.
struct ShellStats {
    uint32_t triangles = 0;
    float lowest = 1e30f, highest = -1e30f, gap = 1e30f;
};

// The shells, largest first. Triangles with a corner past the vertex count
// are left out. The welding keys are hashed, so a mesh of millions of
// vertices takes one pass.
std::vector<ShellStats> mesh_shells(const Scene& scene);

}  // namespace tarnwick
