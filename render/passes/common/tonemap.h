// The tone-mapping stage: one compute pipeline (tonemap.comp) that turns the
// linear RGBA32F frame into B,G,R,A bytes, and per target slot a staging set
// of resources (the float input image, a device-local pixel buffer the shader
// writes, and a mapped host pixel buffer the pixels are copied into).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// The push constants of tonemap.comp, 28 bytes.
struct Tonemap_Params {
    float exposure = 0.0f;  // EV
    float gamma = 1.0f;
    uint32_t op = 0;       // 0 Linear, 1 Reinhard, 2 ACES, 3 Filmic
    uint32_t channel = 0;  // 0 colour, 1 red, 2 green, 3 blue, 4 alpha, 5 luminance
    uint32_t width = 0, height = 0;
    uint32_t transparent = 0;  // 1: alpha is kept, else every pixel is opaque
};
static_assert(sizeof(Tonemap_Params) == 28);

struct Tonemap_Stage {
    const Device* device = nullptr;  // null: the stage is empty
    uint32_t width = 0, height = 0;
    Gpu_Image image;
    Gpu_Buffer device_pixels;
    Gpu_Buffer host_pixels;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

inline constexpr uint32_t tonemap_slots = 4;

struct Tonemap_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<Tonemap_Stage, tonemap_slots> stages;
};

// The display modes whose pictures are data (normals, depth, albedo, ...),
// not light: shown without exposure, operator or post effects.
bool display_mode_is_data(uint32_t mode);

// Set layout, pipeline layout, sampler, pool, then the pipeline. On failure
// what was made is destroyed and the error returned.
Vk_Error tonemap_create(const Device& device, Tonemap_Pass& pass, Gpu_Allocator& allocator);
// The context's slot stage, (re)built for the context's output size when the
// device or the size changed; null on failure (the stage is then empty).
Vk_Error tonemap_ensure_stage(Tonemap_Pass& pass, const Render_Context& context, Tonemap_Stage*& stage);
// The stage's set reads `frame` (its own image when null): a frame already
// in RGBA32F at the output size is tone-mapped where it lies, without a copy
// into the stage's image (on lavapipe that copy is a pass over the whole
// picture on one CPU thread).
void tonemap_stage_write_set(const Tonemap_Pass& pass, const Tonemap_Stage& stage, VkImageView frame = VK_NULL_HANDLE);
// Whether `frame` can be tone-mapped where it lies into `stage`: RGBA32F,
// single-sampled, sampled usage and the stage's size.
bool tonemap_reads_in_place(const Gpu_Image& frame, const Tonemap_Stage& stage);
void tonemap_stage_free(Tonemap_Pass& pass, Tonemap_Stage& stage);
// Frees the stages, then the pipeline objects; nothing for an empty pass.
void tonemap_destroy(Tonemap_Pass& pass);

// The push constants a request asks for (display mode, splat-only requests
// and the options' debug view decide which settings apply).
Tonemap_Params tonemap_params(const Request_View& request, uint32_t width, uint32_t height,
                              const Helper_Options& options);
Tonemap_Params tonemap_params_for(const wire::RenderSettings& settings, bool splat_only, uint32_t width,
                                  uint32_t height, const Helper_Options& options);

// Records the dispatch over the stage's image into its device pixel buffer
// and the copy of those pixels into the host pixel buffer, with the barriers
// that make them visible to the host once the submission has finished.
void tonemap_record(VkCommandBuffer cb, const Tonemap_Pass& pass, const Tonemap_Stage& stage,
                    const Tonemap_Params& params);
// Its two halves, for passes that paint over the tone-mapped pixels before
// they go to the host: the dispatch, and the copy with its barriers.
void tonemap_dispatch(VkCommandBuffer cb, const Tonemap_Pass& pass, const Tonemap_Stage& stage,
                      const Tonemap_Params& params);
void tonemap_copy_to_host(VkCommandBuffer cb, const Tonemap_Stage& stage, const Tonemap_Params& params);
// One compute pass painting over the tone-mapped pixels (16 x 16 groups
// over width x height): the tone mapping's writes are made visible to it
// first, and its writes to later passes and the copy to the host after.
void record_pixel_paint(VkCommandBuffer cb, VkPipeline pipeline, VkPipelineLayout layout, VkDescriptorSet set,
                        const void* push, uint32_t push_bytes, uint32_t width, uint32_t height);

// Copies the stage's host pixels into `destination`: Bad_Format unless it is
// width x height x 4 bytes, Out_Of_Device_Memory when the buffer is not mapped.
Vk_Error stage_read_back(const Tonemap_Pass& pass, const Tonemap_Stage& stage, std::span<uint8_t> destination);

}  // namespace tarnwick::render
