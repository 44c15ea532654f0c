// The CPU side of placing a request: the frame key that decides whether
// accumulated samples carry over, the supersampling factor the memory budget
// allows, and the request's geometry moved by its per-object placements.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "wire/request_reader.h"

namespace tarnwick::render {

// True when the placement's three 16-byte quarters each hold the floats
// 1, 0, 0, 0 (compared as floats: -0 counts as 0).
bool placement_is_identity(const wire::PlacementRecord& placement);

// FNV-1a 64 over the header and the placements with the per-request fields
// (sample_budget, request_id, interaction, outline_ranges, projector_key,
// projector_reach, pick_pixel, pick_skip) counted as zero bytes, then over
// the light section; a nonzero `stream_key` is folded in last. Requests with
// the same key keep accumulating samples.
uint64_t request_frame_key(const Request_View& request, uint64_t stream_key);

// The GPU memory budget from the allocator's view: `available` (heap budget
// minus usage, 0 when unknown), the device-local bytes the allocator holds and
// the largest device-local heap (0 when the device reports none). Rounded
// down to 256 MiB, less 1 GiB, never below 768 MiB.
uint64_t memory_budget_from(uint64_t available, uint64_t held, uint64_t largest_heap);

// 2 when supersampling is asked for (`supersample` >= 2, nonzero size) and
// the doubled frame fits the budget, else 1.
int32_t supersample_factor(uint64_t budget, uint32_t width, uint32_t height, uint32_t supersample);

// The placed copy of a request's geometry, kept between requests with the
// placements hash it was made from.
struct Placed_Geometry {
    std::vector<float> positions;      // 3 floats a vertex
    std::vector<uint8_t> attributes;   // 36 bytes a vertex
    uint64_t key = 0;
    bool valid = false;
};

struct Working_Geometry {
    std::span<const float> positions;
    std::span<const uint8_t> attributes;
};

// The geometry the frame draws: the request's own when every placement is the
// identity (the cache is then marked not valid), else the cache, rebuilt
// unless it was made from the same placements hash and counts. Positions
// take the whole affine placement; normals the inverse transpose of its
// linear part; tangents (where the tangent sign is nonzero) the linear part
// itself, as directions on the surface; both are renormalised. A singular
// placement leaves normals and tangents unturned.
Working_Geometry place_geometry(const Request_View& request, Placed_Geometry& cache);

}  // namespace tarnwick::render
