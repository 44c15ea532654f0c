// The OctoMap reader: occupancy octrees in the binary (.bt, two bits per
// child) and full (.ot, whole nodes) forms become a voxel model at the
// finest level of detail whose dense grid fits.
#pragma once

#include <span>
#include <string_view>

#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {

// Appends to `mesh` (marked z-up). Returns an empty text on success, else
// one of the "octomap: ..." texts: "not an OctoMap file", "the header never
// reaches data", "the stated node layout does not parse", "the header gives
// no resolution", "the tree is empty", "the node layout of this tree type is
// not known", "the tree ends before its nodes do", "no occupied cells", "out
// of memory", "cancelled", "the mesh is too large", "nothing to draw".
std::string_view decode_octomap(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel);

}  // namespace tarnwick::codecs
