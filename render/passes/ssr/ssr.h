// Screen-space reflections. At the end of each frame the finished colour is
// copied into the frame slot's five-level capture, its alpha completed with
// the view distance of each pixel (`ssr_capture.frag`), and the camera it
// was made with kept. The next frame, right after the depth-normal prepass,
// `ssr_trace.comp` marches reflected rays through the prepass depth and
// looks the hits up in that capture; `ssr_filter.comp` smooths the result
// within surfaces, and the forward shading reads it at binding 50 in place
// of the environment's specular light where it is confident.
#pragma once

#include <array>
#include <cstdint>

#include "base/helper_options.h"
#include "frame_data/frame_constants.h"
#include "frame_data/frame_math.h"
#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Ao_Pass;
struct Forward_Pass;

inline constexpr uint32_t ssr_capture_levels = 5;

// One frame slot's capture of the previous frame.
struct Ssr_Capture {
    const Device* device = nullptr;  // what the image was made for
    uint32_t width = 0, height = 0;
    Gpu_Image image;                 // RGBA16F, five levels; alpha holds the view distance
    // A view of each level; level i - 1 in level set i - 1, which the
    // halving draw of level i reads.
    std::array<VkImageView, ssr_capture_levels> levels{};
    std::array<VkDescriptorSet, ssr_capture_levels - 1> level_sets{};
    VkDescriptorSet copy_set = VK_NULL_HANDLE;  // the frame's colour, drawn into level 0
    VkImageView written_colour = VK_NULL_HANDLE;
    Mat4 view_projection{};          // the camera the capture was made with
    bool valid = false;              // the image holds a finished earlier frame
    uint64_t scene_id = 0, placements_hash = 0;
    VkDescriptorSet set = VK_NULL_HANDLE;  // binding 0: the scene depth
    VkImageView written_depth = VK_NULL_HANDLE;
    uint64_t written_generation = 0;
};

// The trace push constants, 96 bytes.
struct Ssr_Trace_Push {
    float view_projection[16] = {};
    float jitter[2] = {};
    float size[2] = {};
    float samples = 0.0f;
    float bounce = 1.0f;
    float scale = 1.0f;  // drawn pixels a side per result pixel (ssr_result_scale)
    float zero = 0.0f;
};
static_assert(sizeof(Ssr_Trace_Push) == 96);

// The filter push constants, 16 bytes.
struct Ssr_Filter_Push {
    uint32_t size[2] = {};
    uint32_t scale = 1;  // as the trace's
    uint32_t zero = 0;
};
static_assert(sizeof(Ssr_Filter_Push) == 16);

struct Ssr_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    bool failed = false;  // the passes could not be made: frames go without reflections
    bool warned = false;  // the allocation warning was printed
    bool on = false;      // reflections are captured this frame
    VkSampler nearest = VK_NULL_HANDLE;
    VkSampler mip = VK_NULL_HANDLE;
    // The capture draw.
    VkDescriptorSetLayout capture_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout capture_layout = VK_NULL_HANDLE;
    VkPipeline capture = VK_NULL_HANDLE;
    VkPipeline halve = VK_NULL_HANDLE;  // the colour copy and each level from the one above
    VkDescriptorPool capture_pool = VK_NULL_HANDLE;
    std::array<Ssr_Capture, 4> slots{};
    // The trace and filter, one record for the target at the prepass size
    // (or a quarter of it, see ssr_result_scale):
    // results 0 (trace colour), 1 (filtered colour, what the shading
    // reads), 2 (trace distance), 3 (filtered distance).
    VkDescriptorSetLayout trace_set_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout filter_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout trace_layout = VK_NULL_HANDLE;
    VkPipelineLayout filter_layout = VK_NULL_HANDLE;
    VkPipeline trace = VK_NULL_HANDLE;
    VkPipeline filter = VK_NULL_HANDLE;
    VkDescriptorPool resolve_pool = VK_NULL_HANDLE;
    VkDescriptorSet trace_set = VK_NULL_HANDLE;
    VkDescriptorSet filter_set = VK_NULL_HANDLE;
    std::array<Gpu_Image, 4> results{};
    uint32_t width = 0, height = 0;
    uint32_t scale = 1;  // the prepass is `scale` times the results' size a side
    // What the two sets were last written with: prepass depth, normals,
    // capture view, frame-constants buffer and the release count then (a
    // handle of a destroyed view may come back for a new one).
    std::array<uint64_t, 5> written{};
    bool resolve_on = false;  // the trace and filter run this frame
    // What binding 50 of the material sets was last written with.
    VkImageView bound = VK_NULL_HANDLE;
    VkDescriptorSet bound_first = VK_NULL_HANDLE;
    size_t bound_count = 0;
    uint64_t bound_generation = 0;
};

// Reflections for this request: TARNWICK_SSR not off, the request's scene
// resident, a lit display mode and mesh geometry to reflect.
bool ssr_wanted(const Forward_Pass& forward, const Request_View& request, const Helper_Options& options);
// How many drawn pixels a side one reflection result pixel covers: 2 for
// a frame drawn at twice its output size in both directions (its
// reflections are traced and filtered at the output size, where the
// resolve averages them to anyway) with `output_size` on
// (TARNWICK_SSR_OUTPUT_SIZE), else 1.
uint32_t ssr_result_scale(uint32_t drawn_width, uint32_t drawn_height, uint32_t output_width,
                          uint32_t output_height, bool output_size);
// A capture side: the render side, at least 16.
uint32_t ssr_capture_side(uint32_t render_side);
// The workgroups of the trace (8 x 8) and of the filter (16 x 16).
std::array<uint32_t, 2> ssr_trace_groups(uint32_t width, uint32_t height);
std::array<uint32_t, 2> ssr_filter_groups(uint32_t width, uint32_t height);
// The trace's bounce switch: 0 under traced global illumination or with
// TARNWICK_SSR_BOUNCE off, else 1.
float ssr_bounce_switch(bool traced_gi, const Helper_Options& options);
// The slot keeps its capture only while the host interacts with the same
// scene and placements; else it is dropped. The scene id and hash are
// stored either way.
void ssr_history_update(Ssr_Capture& slot, bool interacting, uint64_t scene_id, uint64_t placements_hash);
// The trace's constants (non-finite matrix terms pushed as 0).
Ssr_Trace_Push ssr_trace_push_of(const Request_View& request, std::array<float, 2> jitter, uint32_t width,
                                 uint32_t height, uint32_t samples, float bounce);
// The frame constants' reflection words: the reach (twice the source
// extent) and the capture's camera when the slot holds a capture, the
// resolve flag.
void ssr_constants_into(Frame_Constants& constants, const Ssr_Pass& pass, uint32_t slot, float source_extent);

Vk_Error ssr_create(const Device& device, Ssr_Pass& pass, Gpu_Allocator& allocator);
void ssr_destroy(Ssr_Pass& pass);

// Before the frame's samples: makes the passes on first use, the slot's
// capture and the trace results (a capture that cannot be allocated sets
// fallback bit 0x10 and warns once), and points binding 50 at the filtered
// result (or the black default). `ao` must already have its prepass
// targets for this frame.
Vk_Error ssr_prepare(Ssr_Pass& pass, const Ao_Pass& ao, Forward_Pass& forward, Render_Context& context,
                     const Request_View& request, uint32_t slot, bool wanted);
// Whether the frame is to be drawn once unaccumulated first, so that its
// first sample has a capture to reflect: on, no capture yet, nothing
// accumulated and the host dragging (interaction bit 1).
bool ssr_needs_priming(const Ssr_Pass& pass, uint32_t slot, uint32_t samples_accumulated,
                       const Request_View& request);

// Whether the trace finds nothing at any pixel with these frame constants:
// no earlier capture to look its hits up in (a still's only sample, the
// first sample after a change), or no reach.
bool ssr_trace_blank(const Frame_Constants& constants);

// After the prepass: the trace and the filter, the filtered image left
// readable by the fragment shaders; where the trace would be blank the
// filtered images are only cleared to what they would hold (no reflection
// anywhere). Nothing when the resolve is off.
void ssr_resolve_record(VkCommandBuffer cb, Ssr_Pass& pass, const Ao_Pass& ao, Forward_Pass& forward,
                        Render_Context& context, const Request_View& request, std::array<float, 2> jitter,
                        const Frame_Constants& constants);
// After the transparent surfaces: the colour drawn into the slot's capture,
// completed from the prepass depth, its levels drawn each from the one
// above (draws, not blits: lavapipe's blits into this image crash its
// queue thread), the camera kept.
void ssr_capture_record(VkCommandBuffer cb, Ssr_Pass& pass, const Ao_Pass& ao, Render_Context& context,
                        const Request_View& request, const Frame_Constants& constants, uint32_t slot);

}  // namespace tarnwick::render
