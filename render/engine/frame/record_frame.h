// The frame recorder: everything the GPU does for one sample of one frame,
// recorded into the context's open command buffer in a fixed order of
// stages. Stages whose resources this helper does not build yet find them
// absent and record nothing; the main pass is always opened and ended and
// the colour images always leave in the shader-read layout.
#pragma once

#include <array>
#include <cstdint>

#include "target/target.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// The backdrop's push constants, 128 bytes.
struct Backdrop_Push {
    float inverse_view_projection[16] = {};
    float eye[3] = {};
    float blend = 1.0f;
    float mode = 0.0f;
    float specular_mips = 0.0f;
    float yaw = 0.0f;
    float exposure = 1.0f;
    float colour[3] = {};
    float blur = 0.0f;
    float colour2[3] = {};
    float aspect = 1.0f;
};
static_assert(sizeof(Backdrop_Push) == 128);

bool backdrop_wanted(const Backdrop_Pass& backdrop, const Request_View& request, const Helper_Options& options);
Backdrop_Push backdrop_push(const Backdrop_Pass& backdrop, const Request_View& request, uint32_t width,
                            uint32_t height);
// 0 for one sample, else log2 of the count clamped to 8.
uint32_t backdrop_pipeline_index(uint32_t samples);
// The backdrop pipeline for `samples` (made on first use).
Vk_Error scenebg_create(const Device& device, Backdrop_Pass& backdrop, uint32_t samples);

// Whether the overlay stage has anything to draw: guides, print bed or a
// skeleton.
bool overlay_needed(const Request_View& request);

// Records one sample. `jitter` is this sample's projection offset in
// normalised device units.
Vk_Error record_frame(VkCommandBuffer cb, Render_Target& target, Render_Context& context, const Request_View& request,
                      const std::array<float, 4>& clear_colour, std::array<float, 2> jitter, uint32_t sample_index);

}  // namespace tarnwick::render
