// The binvox reader: a short text header (dim, translate, scale, data) and
// run-length coded occupancy bytes become one grey voxel model scaled into
// the header's box.
#pragma once

#include <span>
#include <string_view>

#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {

// Appends to `mesh`. Returns an empty text on success, else "binvox: no
// data", "binvox: bad dim line", "binvox: unknown header line", "binvox:
// dimensions out of range", "binvox: translate or scale is not a finite
// number", "binvox: the runs end before the grid does", "binvox: a run
// overflows the grid", "binvox: out of memory", "binvox: cancelled",
// "binvox: the mesh is too large" or "binvox: nothing to draw".
std::string_view decode_binvox(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel);

}  // namespace tarnwick::codecs
