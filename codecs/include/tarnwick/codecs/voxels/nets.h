// Surface nets: the zero crossing of a dense scalar field as a quad mesh
// with one vertex per crossed cell. Used by the readers that produce fields
// rather than voxels (raw volumes, signed-distance grids).
#pragma once

#include <cstdint>

#include "tarnwick/codecs/voxels/builder.h"
#include "tarnwick/codecs/voxels/mesh.h"

namespace tarnwick::codecs {

// Sample (x, y, z) is samples[x + nx * (y + ny * z)]; below 0 is inside.
// Grid point (x, y, z) lies at origin + scale * (x, y, z).
struct DenseField {
    int64_t nx = 0, ny = 0, nz = 0;
    const float* samples = nullptr;
    int64_t sample_count = 0;
    float origin[3] = {0, 0, 0};
    float scale = 1;
};

// Appends positions, normals (along the rising field), indices and material
// 0 per triangle, and returns the number of quads appended. 0, with nothing
// appended, for a size of 1 or less, a count that is not nx * ny * nz, a
// field that never changes sign, or a failure; `status` (may be null) then
// tells Out_Of_Memory or Too_Large (2^31 vertices or indices) apart from a
// plain empty result. The vertex pass runs on eight slabs of cell layers,
// seven of them on worker threads joined before return.
int64_t mesh_distance(const DenseField& field, MeshOutput& out, MeshStatus* status = nullptr);

}  // namespace tarnwick::codecs
