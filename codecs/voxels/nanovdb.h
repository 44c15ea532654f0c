// The NanoVDB reader: raw grid buffers and segmented files (plain or
// zip-compressed) of float and quantised float grids, rebuilt as the sparse
// tree the OpenVDB meshing reads.
#pragma once

#include <span>
#include <string_view>

#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {

// Appends to `mesh`. Returns an empty text on success, else an "nvdb: ..."
// text (file level: "shorter than its header", "not a NanoVDB file",
// "Blosc-compressed files are not read", "the grid list runs past the file",
// "the grid runs past the file", "a zipped grid is empty", "a zipped grid
// states a size it cannot hold", "a zipped grid does not inflate", "the
// file holds no grids"; the first grid's text when no grid could be used)
// or a meshing text.
std::string_view decode_nvdb(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel);

}  // namespace tarnwick::codecs
