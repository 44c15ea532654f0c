// The OpenVDB reader: float grids of the standard 5-4-3 tree from version
// 222 on. The first level set becomes a surface, the first fog grid (the one
// named "density" when there is one) a dense volume with its temperature and
// flame channels as heat.
#pragma once

#include <span>
#include <string_view>

#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {

// Appends to `mesh`. Returns an empty text when at least one grid gave
// output, else the first failure: "vdb: not an OpenVDB file", "vdb: files
// older than version 222 are not read", "vdb: the file holds no grid (its grid count is not 1 to 4096)", "vdb: a grid
// descriptor is out of range", "vdb: the file holds no float grid", "vdb:
// the grid's transform is not one this reads", "vdb: the root is out of
// range", "vdb: the tree's topology runs past the file", "vdb: a leaf's
// values do not decode", "vdb: the grid has no voxels", or a meshing text.
std::string_view decode_vdb(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel);

}  // namespace tarnwick::codecs
