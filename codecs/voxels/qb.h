// The Qubicle readers: binary .qb files and .qmo model files. Both collect
// the colour cells of every matrix into one store, which the palette step
// turns into materials before each matrix is meshed at its position.
#pragma once

#include <span>
#include <string_view>

#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {

// Appends to `mesh`. Returns an empty text on success, else one of the
// reader's texts: "qb: not a Qubicle binary file", "qb: bad matrix count",
// "qb: truncated", "qb: a matrix's size is out of range", "qb: the matrices
// hold more cells than a model may", "qb: voxel data runs past the file",
// "qb: run-length data runs past the file", "qb: a run overflows its slice",
// "qb: a slice overflows", "qb: out of memory", "qb: the mesh is too large",
// "qb: cancelled", "qb: nothing to draw".
std::string_view decode_qb(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel);

// The same for model files, with "qmo: ..." texts: "not a Qubicle model",
// "bad matrix count", "a matrix's size is out of range", "truncated", "voxel
// data runs past the file", "the matrices hold more cells than a model may",
// "a run is cut off", "a run overflows its matrix", "the matrix overflows",
// "cancelled", "nothing to draw"; and the meshing step's "qb: out of memory"
// and "qb: the mesh is too large", which both readers share.
std::string_view decode_qmo(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel);

}  // namespace tarnwick::codecs
