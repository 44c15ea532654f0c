// The reader of format 4, which covers two kinds of file told apart by
// content: MDL structure-data files (SDF, and MOL files, one record of the
// same form) drawn as ball-and-stick molecules, and text signed-distance
// grids drawn as their zero surface.
#pragma once

#include <span>
#include <string_view>

#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {

// Appends to `mesh`. Returns an empty text on success, else an "sdf: ..."
// text: for molecules "a short counts line", "the counts do not fit the
// record", "a short atom line", "a short V3000 atom line", "a V3000 atom
// without a number", "a V3000 record without atoms" (each only when no
// record could be read), "too many atoms", "no molecule could be read"; for
// grids "not a distance grid", "no origin", "no spacing", "the grid ends
// early", "the field never crosses zero"; and "cancelled", "out of memory",
// "the mesh is too large".
std::string_view decode_sdf(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel);

}  // namespace tarnwick::codecs
