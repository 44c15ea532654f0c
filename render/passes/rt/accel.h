// Ray-tracing acceleration structures, on devices that trace rays: a
// bottom-level structure per object of the placed scene (one geometry per
// draw batch), one for the presentation floor's quad, and a top-level
// structure over them with the objects' placements, for the traced
// effects' ray queries. Built only when the geometry or the floor changed;
// a change of placements alone rebuilds the top level. The decisions and
// the records are plain functions, so they are tested without such a
// device; the builds run only where the device says it traces rays.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/helper_options.h"
#include "frame_data/scene_buffers.h"
#include "gpu/context.h"
#include "gpu/resources.h"
#include "passes/ground/ground_plan.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Scene;

// What a full build is made for: the geometry (geometry_id, or scene_id
// when that is 0), the ground mode and, for the presentation floor only,
// its centre, normal and size class. Floats compare by value, so a NaN
// never matches and rebuilds.
struct Accel_Key {
    uint64_t geometry = 0;
    uint32_t ground_mode = 0;
    std::array<float, 3> floor_centre{};
    std::array<float, 3> floor_normal{};
    float floor_half_size = 0.0f;
};
bool same_accel_key(const Accel_Key& a, const Accel_Key& b);
uint64_t accel_geometry_key(const Request_View& request);
// 2^ceil(log2(size)); 0 when the size is not positive (or NaN).
float floor_half_size_class(float size);
// The floor's size is the ground plan's extent.
Accel_Key accel_build_key(const Request_View& request, const Ground_Plan& plan);

// The floor quad: four corners of three floats around the plan's point in
// its plane, half a side of floor_half_size_class(extent) along two
// tangents (the first from cross((0, 1, 0), or (1, 0, 0) when |n.y| > 0.9,
// with n)).
std::array<float, 12> floor_quad_vertices(const Ground_Plan& plan);
inline constexpr std::array<uint32_t, 6> floor_quad_indices = {0, 1, 2, 0, 2, 3};

// One geometry of an object's bottom level: triangles from the scene's
// index buffer (offset in bytes).
struct Accel_Range {
    uint32_t primitive_count = 0;
    uint32_t primitive_offset = 0;
};
// Each object's batches from its first batch up to the next object's (or
// the end), one range each; an object without batches gets one range of
// the whole index count when the scene has no per-object list, else an
// empty one. At least one object.
struct Batch_Span {
    uint32_t first_index = 0;
    uint32_t index_count = 0;
};
std::vector<std::vector<Accel_Range>> accel_object_ranges(std::span<const Batch_Span> batches,
                                                          std::span<const uint32_t> first_batch,
                                                          uint64_t index_count);

// The device's instance record (VkAccelerationStructureInstanceKHR).
struct Accel_Instance {
    float transform[12] = {};  // 3 x 4, row by row
    uint32_t custom_index_and_mask = 0;
    uint32_t offset_and_flags = 0;
    uint64_t reference = 0;
};
static_assert(sizeof(Accel_Instance) == 64);
inline constexpr uint32_t accel_floor_index = 0xFFFFFF;
// One instance per object (its placement, custom index = object index,
// mask 1, or 0 for an object without triangles; facing culling off), then
// the floor's when `floor_reference` is not 0 (identity, custom index
// 0xFFFFFF, mask 2, facing culling off and opaque).
std::vector<Accel_Instance> accel_instances(std::span<const Gpu_Object> objects,
                                            std::span<const uint64_t> references,
                                            std::span<const std::vector<Accel_Range>> ranges,
                                            uint64_t floor_reference);

// Whether the request's traced effects need the structures: TARNWICK_AO_TRACED
// set means yes ("0": occlusion counts as rasterised); otherwise any of
// raster_effects bits 0-3 clear; with all four rasterised, only when the
// traced global illumination would run.
bool rt_structures_wanted(const Request_View& request, const Helper_Options& options);
// Whether traced global illumination runs: TARNWICK_GI "0" says no; it
// needs its pipeline, a built scene and an environment; not with bit 4 of
// flags, a splat-only request or occlusion that is off; unset, bit 4 of
// heavy_effects decides.
bool traced_gi_enabled(const Request_View& request, const Helper_Options& options, bool gi_pipeline,
                       bool structures_ready, bool environment_valid);

// What `accel_build` does this frame.
enum class Accel_Step {
    Destroy,    // no structures (no ray tracing, switched off, too little geometry)
    Keep,       // what is built serves
    Top_Level,  // the same geometry under new placements
    Full,
};
struct Accel_Facts {
    bool traces_rays = false;  // an Enhanced device with ray queries
    bool wanted = false;       // rt_structures_wanted
    bool buffers = false;      // the scene's position and index buffers exist
    uint64_t index_count = 0;
    bool built = false;
    Accel_Key built_key;
    uint64_t built_transform_key = 0;
};
Accel_Step accel_plan(const Accel_Facts& facts, const Request_View& request, const Accel_Key& key);

struct Accel_State {
    std::vector<VkAccelerationStructureKHR> objects;
    std::vector<Gpu_Buffer> object_storage;
    uint64_t transform_key = 0;
    VkAccelerationStructureKHR floor = VK_NULL_HANDLE;
    Gpu_Buffer floor_storage, floor_geometry;
    VkAccelerationStructureKHR top = VK_NULL_HANDLE;
    Gpu_Buffer top_storage;
    Gpu_Buffer instances;
    Gpu_Buffer scratch;
    Accel_Key key;
    uint32_t instance_count = 0;
    bool built = false;
};

struct Rt_Scene {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    Accel_State state;
    bool warmed = false;
};

// The frame's step: on a device that traces rays builds or keeps the
// structures for the resident scene; everywhere else destroys whatever
// is held. A failure leaves nothing built (the traced effects fall back to
// their raster forms for the frame).
Vk_Error accel_build(Rt_Scene& rt, const Device& device, Gpu_Allocator& allocator, Render_Context& context,
                     const Forward_Scene& scene, const Request_View& request, const Ground_Plan& plan);
void accel_destroy(Rt_Scene& rt);
// The top-level structure while one is built, else null.
VkAccelerationStructureKHR accel_top_level(const Rt_Scene& rt);

}  // namespace tarnwick::render
