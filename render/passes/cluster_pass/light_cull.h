// The light buffer (every frame light as a 128-byte record in one
// host-visible storage buffer) and the clustered light culling: a compute
// pass that sorts the lights into a fixed grid of view-space clusters, per
// region (the camera, and the mirrored camera of a planar reflection), so
// that shading visits only the lights of its cluster.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "frame_data/cluster_view.h"
#include "frame_data/frame_lights.h"
#include "gpu/context.h"
#include "gpu/resources.h"

namespace tarnwick::render {

enum class Cluster_Region : uint32_t { Main = 0, Mirror = 1 };

// The grid of one region: 16 x 9 screen tiles by 24 depth slices spaced
// logarithmically between the view's near and far; each cluster holds a
// count and up to 128 light indices.
inline constexpr uint32_t cluster_tiles_x = 16, cluster_tiles_y = 9, cluster_slices = 24;
inline constexpr uint32_t cluster_count = cluster_tiles_x * cluster_tiles_y * cluster_slices;
inline constexpr uint32_t cluster_max_lights = 128;

inline constexpr uint64_t light_buffer_bytes = uint64_t(frame_light_capacity) * sizeof(Gpu_Light);
inline constexpr uint64_t cluster_region_record_bytes = 13824;
inline constexpr uint64_t cluster_region_index_bytes = 128 * cluster_region_record_bytes;
inline constexpr uint64_t cull_statistics_bytes = 512;
inline constexpr uint64_t cull_statistics_block_bytes = 108;
inline constexpr uint64_t cull_statistics_mirror_offset = 256;
static_assert(cluster_count * 4 == cluster_region_record_bytes);
static_assert(cluster_count * cluster_max_lights * 4 == cluster_region_index_bytes);

// The culling statistics words of a region (27 u32).
enum Cull_Statistic : uint32_t {
    Light_References = 0,  // light indices stored over all clusters
    Dropped_References = 1,  // references beyond a cluster's 128
    Busiest_Cluster = 2,  // the most lights that touched one cluster
    Lit_Clusters = 3,  // clusters with at least one light
};

struct Light_Buffer {
    const Device* device = nullptr;
    Gpu_Buffer buffer;
    void* mapping = nullptr;
};

struct Cluster_Grid {
    const Device* device = nullptr;
    Gpu_Buffer records, index_lists, statistics, readback;
    VkBuffer bound_light_buffer = VK_NULL_HANDLE;
    uint32_t peak_light_references = 0;
    std::array<uint32_t, 27> last_statistics{};
    bool statistics_pending = false;
};

struct Light_Cull_Pass {
    const Device* device = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 2> sets{};
    VkPipeline pipeline = VK_NULL_HANDLE;
};

struct Light_Cull_Push {
    float view_rows[12] = {};  // rows 0-2 of the view matrix
    float inv_proj[16] = {};
    float near = 0, far = 0;
    uint32_t light_count = 0;
};
static_assert(sizeof(Light_Cull_Push) == 124);

Light_Cull_Push light_cull_push(const Cluster_View& view, uint32_t light_count);

// Out_Of_Device_Memory when the buffer comes without a mapping; the
// allocator's error otherwise. Kept while the device stays.
Vk_Error light_buffer_ensure(Light_Buffer& lights, Gpu_Allocator& allocator, const Device& device);
void light_buffer_release(Light_Buffer& lights, Gpu_Allocator& allocator);
// Writes the records of the first min(count, 4096) lights and flushes the
// written range; nothing without a mapping.
void light_buffer_update(Light_Buffer& lights, const Gpu_Allocator& allocator, std::span<const Frame_Light> list);

// Makes the grid's four buffers (once per device) and writes both region
// sets when the light buffer changed. Everything is released on a failure.
Vk_Error cluster_grid_ensure(Cluster_Grid& grid, Light_Cull_Pass& pass, const Light_Buffer& lights,
                             Gpu_Allocator& allocator, const Device& device);
void cluster_sets_write(Light_Cull_Pass& pass, Cluster_Grid& grid, const Light_Buffer& lights);
void cluster_grid_release(Cluster_Grid& grid, Gpu_Allocator& allocator);

// The set layout (bindings 41, 43, 44, 45), pipeline layout, pool, the two
// region sets and the pipeline of light_cull.comp; nothing is left made on
// a failure.
Vk_Error light_cull_create(const Device& device, Light_Cull_Pass& pass);
void light_cull_destroy(Light_Cull_Pass& pass);

// Whether the frame culls its lights: wide shadows asked (settings flags bit
// 0 or 17), the grid exists, and a light after the key casts a shadow, is a
// local or spot light, has a positive range and a windowed inverse-square or
// linear falloff.
bool light_culling_wanted(const Request_View& request, const Cluster_Grid& grid, std::span<const Frame_Light> lights);

// The pending statistics of the last cull become the last statistics, after
// the readback is made visible to the host (memory that is not coherent is
// invalidated first), and raise the peak references; nothing when none are
// pending.
void cull_statistics_collect(Cluster_Grid& grid, const Gpu_Allocator& allocator);
// Forgets the statistics (the start of a frame drawing).
void cull_statistics_reset(Cluster_Grid& grid);

// Records the culling stage: statistics of the previous frame collected,
// timing region 74, the statistics cleared, the camera region dispatched
// (and the mirror region when `mirror` is given), the grid made visible to
// fragment shading and the statistics copied for the host.
void light_cull_record(VkCommandBuffer cb, Render_Context& context, const Light_Cull_Pass& pass, Cluster_Grid& grid,
                       const Gpu_Allocator& allocator, const Cluster_View& camera, const Cluster_View* mirror,
                       uint32_t light_count);

}  // namespace tarnwick::render
