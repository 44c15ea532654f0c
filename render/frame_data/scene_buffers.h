// The bytes of the forward scene's storage buffers that the shaders read:
// materials (768 bytes each), objects (112 bytes each), the object of every
// vertex, and the skin entries behind a 16-byte head.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t gpu_material_bytes = 768;
inline constexpr uint32_t gpu_object_bytes = 112;
inline constexpr uint32_t material_transform_slots = 18;

// 192 bytes of factors, then 18 texture transforms of 32 bytes (a 2 × 2
// matrix column by column, the offset, zero).
struct Gpu_Material {
    std::array<float, gpu_material_bytes / 4> words{};
};
static_assert(sizeof(Gpu_Material) == gpu_material_bytes);

// Model matrix and normal matrix as three rows of four; the first batch.
struct Gpu_Object {
    float model[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float normal[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    uint32_t first_batch = 0;
    uint32_t zero[3] = {};
};
static_assert(sizeof(Gpu_Object) == gpu_object_bytes);

// A 3 × 4 matrix as three rows (x, y, z coefficient and translation).
using Affine_Rows = std::array<float, 12>;

Gpu_Material material_to_gpu(const wire::MaterialRecord& material);
Gpu_Material default_gpu_material();

// The inverse of an affine map; the identity when |det| < 1e-20.
Affine_Rows affine_inverse(const Affine_Rows& m);
// Rows of a placement stored column by column.
Affine_Rows placement_rows(const wire::PlacementRecord& placement);

// `slots` × 768 bytes (at least one slot): material i in entry i; the
// default material in entry 0 when there are none.
std::vector<uint8_t> scene_buffer_bytes(const Request_View& request, uint32_t slots);
// A 16-byte head (entry count, zeros), then the skin entries. A joint index
// past the skeleton is dropped: it becomes joint 0 with weight 0.
std::vector<uint8_t> skin_buffer_bytes(const Request_View& request);
// The vertex count the scene buffers are sized for.
uint64_t scene_vertex_count(const Request_View& request);
// max(1, vertices) u32: the object of each vertex, later objects winning.
std::vector<uint8_t> object_of_vertex_bytes(const Request_View& request);
// One record per object slot (at least one); `first_batch` gives each
// object's first batch where it has one.
std::vector<Gpu_Object> object_records(const Request_View& request, const std::vector<uint32_t>& first_batch);

}  // namespace tarnwick::render

namespace tarnwick::render {

// The triangle list without the triangles that name a vertex at or past
// `vertex_count`; the GPU never reads past the vertex streams.
std::vector<uint32_t> drop_bad_triangles(std::span<const uint32_t> indices, uint64_t vertex_count);

}  // namespace tarnwick::render
