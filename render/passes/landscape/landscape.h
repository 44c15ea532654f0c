// The landscape: a square height field that the GPU shapes from a request's
// layer records and the forward pass then draws, shades and lets cast
// shadows. This unit owns the landscape record of the forward pass: the
// resolution-independent objects made once per device (the layer buffer
// and the shaping set; the shaping pipelines once a frame has a
// landscape), the images made per resolution, the erosion work objects,
// and the recorder stage that shapes the heights.
//
// The shaping runs once per landscape (its change key): runs of shaping
// layers through `landscape_build.comp`, each erosion layer through the
// passes of `landscape_erode.comp`. A long erosion is recorded over several
// submissions, each waited for, so that no command buffer holds more work
// than one fence wait allows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "passes/landscape_surfaces/surface_arrays.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// FNV-1a over the landscape's resolution, its two size floats and each layer
// whose first word is not 20; never 0.
uint64_t landscape_key(const Landscape_View& landscape);

struct Frame_Constants;

inline constexpr uint32_t landscape_head_bytes = 112;
inline constexpr uint32_t landscape_layer_bytes = 64;
inline constexpr uint32_t landscape_layer_capacity = 64;
inline constexpr uint32_t landscape_push_bytes = 64;
// Resolutions above this get neither a height readback nor erosion.
inline constexpr uint32_t landscape_erosion_limit = 2048;
// The mesh is drawn on a grid of at most this many vertices a side.
inline constexpr uint32_t landscape_grid_limit = 1024;
inline constexpr uint32_t landscape_kind_erode_drops = 10;
inline constexpr uint32_t landscape_kind_erode_slides = 11;
inline constexpr uint32_t landscape_erode_iteration_cap = 2000;

enum class Erode_Pass : uint32_t { Start = 0, Slide_Out = 6, Slide_In = 7, Finish = 8, Drops = 10, Settle = 11 };

struct Landscape_Record {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    Gpu_Image height;  // R x R R32_SFLOAT, storage and sampled
    uint32_t resolution = 0;
    Gpu_Buffer layer_buffer;  // 64 records of 64 bytes
    // R x R RGBA16F: the map the shaping clears and the erosion grows (flow
    // in x, settled sediment in y); the shading reads it.
    Gpu_Image normal;
    std::array<Gpu_Image, 3> erosion_images;  // R32F, RGBA32F, RGBA32F
    Gpu_Buffer erosion_buffer;                // R x R x 8 + 4 bytes
    uint32_t erosion_resolution = 0;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkPipeline build_pipeline = VK_NULL_HANDLE;  // landscape_build.comp
    VkPipeline erode_pipeline = VK_NULL_HANDLE;  // landscape_erode.comp
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    uint64_t applied_key = 0;    // the landscape whose heights the height image holds
    uint64_t requested_key = 0;  // the landscape the current request wants
    Gpu_Buffer readback;         // R x R floats, host-visible; only for R <= 2048
    uint64_t readback_key = 0;
    // The landscape's surface layers' pictures and their state.
    Surface_Arrays surfaces;
    // The request's landscape head as last copied for the recorder.
    std::array<uint8_t, landscape_head_bytes> head{};
    // What bindings 53 and 56 of the material sets were last written with,
    // and the release count then: a handle can come back with the same
    // value after its object was destroyed, so any release since rewrites.
    VkImageView bound_height = VK_NULL_HANDLE;
    VkDescriptorSet bound_first_set = VK_NULL_HANDLE;
    uint64_t bound_releases = 0;
    // Submissions the last shaping was recorded over (1: one command
    // buffer), and how many shapings the record has run.
    uint32_t last_shape_submissions = 0;
    uint64_t shapings = 0;
};

// The 112-byte landscape head of a read request, as it was sent.
std::array<uint8_t, landscape_head_bytes> landscape_head_of(const Landscape_View& landscape);

// The resolution-independent objects, once per device; everything is
// released and made again for another device. A failure leaves the record
// empty.
Vk_Error landscape_ensure(Landscape_Record& record, const Device& device, Gpu_Allocator& allocator);
// The shaping's compute pipelines, made by the first frame that has a
// landscape (most scenes never do).
Vk_Error landscape_pipelines_ensure(Landscape_Record& record);
// Destroys everything the record holds (the surface arrays too) and clears it.
void landscape_release(Landscape_Record& record);

// Height and map images (and the readback buffer for R <= 2048) for
// resolution R; nothing when they exist for R. A failure clears the shape
// key and is returned.
Vk_Error landscape_size(Landscape_Record& record, uint32_t resolution);
// The erosion work objects for R <= 2048 when a layer erodes; nothing when
// they exist for R. A failure clears the shape key and is returned.
Vk_Error landscape_work(Landscape_Record& record, const Request_View& request);
// The frame drawing's landscape step without the surfaces and the forward
// pipelines: the shape key, then for a request with layers (and landscape
// resources) the head copy, `landscape_size` and `landscape_work`.
Vk_Error landscape_record_prepare(Landscape_Record& record, const Request_View& request);

// One dispatch of the shaping: which pipeline, its push block, its groups
// and a measure of its work (invocations, a drop counting as its steps).
struct Landscape_Step {
    bool erode = false;
    uint32_t groups_x = 0, groups_y = 0;
    std::array<uint8_t, landscape_push_bytes> push{};
    uint64_t work = 0;
};

// The non-surface layer records of the request, in order (at most 64).
std::vector<uint8_t> landscape_shaping_list(const Request_View& request);
// Every dispatch of a shaping, in order, for the list, resolution R, the
// landscape's extent (the two floats' bytes) and whether erosion is enabled.
std::vector<Landscape_Step> landscape_plan(std::span<const uint8_t> list, uint32_t resolution,
                                           std::span<const uint8_t, 8> extent_bytes, bool erosion);
// Where the plan's submissions start: 0, then every step that would take
// its submission past the dispatch or work budget.
std::vector<size_t> landscape_plan_breaks(std::span<const Landscape_Step> plan);
inline constexpr uint32_t landscape_submission_dispatches = 512;
inline constexpr uint64_t landscape_submission_work = uint64_t(1) << 24;

// The drop count of resolution R (max(R^2 / 1024, 1)) and the side K of the
// smallest square of 64-drop groups that holds them.
uint32_t landscape_drop_count(uint32_t resolution);
uint32_t landscape_drop_groups(uint32_t resolution);
// (min(R, 1024) - 1)^2 x 6, or 0 below 2.
uint32_t landscape_vertex_count(uint32_t resolution);

// The recorder's shaping stage and the index count. Records into the
// context's command buffer; a long shaping is submitted and waited for in
// parts (the frame's timing regions are closed first) and recording goes
// on in a fresh one. Sets `index_count`, the index count of this frame's
// landscape draws (0 without a shaped landscape for this request).
Vk_Error landscape_shape_record(Render_Context& context, Landscape_Record& record, const Request_View& request,
                                uint32_t& index_count);

// Copies the heights of the last shaping (R x R f32, row by row) into out
// when the readback holds this request's landscape and out has room for
// them; returns R, or 0 when nothing was copied.
int32_t landscape_heights_copy(const Landscape_Record& record, std::span<uint32_t> out);

// The landscape's transform, head values and surface layers of the frame
// constants (all zero without a shaped landscape for this request).
void landscape_constants_into(Frame_Constants& constants, const Landscape_Record& record, const Request_View& request);

// Whether the landscape's heights are this request's (shaped and current).
bool landscape_current(const Landscape_Record& record, const Request_View& request);

}  // namespace tarnwick::render
