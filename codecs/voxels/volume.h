// The raw volume reader: NRRD headers (attached .nrrd or detached .nhdr) and
// .dat descriptors that name a raw file; the samples become an iso surface
// at the level Otsu's method picks, scaled by the voxel spacing.
#pragma once

#include <span>
#include <string_view>

#include "tarnwick/codecs/voxels/abi.h"
#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {

// Companion files are asked for through `read_file` (may be null: every
// request then fails). Appends to `mesh`; returns an empty text on success,
// else one of the "volume: ..." texts: "the header does not give sizes and a
// type", "sizes out of range", "a spacing is zero or not a finite number",
// "the byte skip passes the end of the samples", "the data file named by the
// header could not be read", "no samples after the header", "the gzip samples
// do not inflate", "cancelled", "fewer samples than the sizes say", "out of
// memory", "the mesh is too large", "nothing crosses the threshold".
std::string_view decode_volume(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel,
                               ReadFileFn read_file, void* read_user);

// The iso level of Otsu's method over a 256-bin histogram of the finite
// values (0 when there are none, the minimum when all are equal).
float otsu_threshold(const float* values, int64_t count);

}  // namespace tarnwick::codecs
