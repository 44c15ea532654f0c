// The coarse stream: a second index list over the scene's own vertex
// buffers, for the passes of a thumbnail whose triangles are smaller than
// its pixels. Each batch's vertices are clustered into cubic cells of an
// output pixel's size (the first vertex of a cell, in index order, stands
// for all of it) and the triangles whose three corners stay in three cells
// are kept, in order, with their own corners' order. The passes that do not
// draw the picture's own pixels (the floor occluder, the shadow casters,
// the mirror, the probes' coverage) draw it instead of the whole mesh: on a
// CPU rasteriser their cost is the vertices, not the pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// What clustering reads: the vertex positions (3 floats a vertex, the
// request's own, before placement), the triangles' corners, and each
// batch's triangles as a run of the batched order (`batched_triangles`
// names each one's source triangle) with the cell size in the batch's own
// units and the batch's box in those units.
struct Coarse_Batch_Input {
    uint32_t first_triangle = 0;  // into batched_triangles
    uint32_t triangle_count = 0;
    float cell = 0.0f;  // 0 or not finite: the batch is copied whole
    std::array<float, 3> origin{};
};

struct Coarse_Inputs {
    std::span<const float> positions;
    std::span<const uint32_t> indices;
    std::span<const uint32_t> batched_triangles;
    std::span<const Coarse_Batch_Input> batches;
};

struct Coarse_Indices {
    std::vector<uint32_t> indices;
    // Per batch: the first index and the index count of its kept triangles.
    std::vector<uint32_t> first, count;
};

// The clustered index list. A corner naming a vertex past the positions
// keeps its triangle out; a batch whose cells would not fit 21 bits an
// axis is copied whole.
Coarse_Indices coarse_indices(const Coarse_Inputs& in);

struct Coarse_Stream {
    Gpu_Buffer index_buffer;  // host-visible; index_count indices
    std::vector<uint32_t> first, count;
    uint64_t key = 0;  // the scene, geometry, placements and cell it was made for
    uint64_t triangles = 0;
    // This frame draws its passes from the stream (set by coarse_stream_prepare).
    bool active = false;
};

// The texels of a side of a face of the probes' coverage cube.
inline constexpr uint32_t coverage_face_texels = 16;

void coarse_stream_release(Coarse_Stream& stream, Gpu_Allocator& allocator);

}  // namespace tarnwick::render
