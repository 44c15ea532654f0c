// Volumetric light: light scattered in a medium between the eye and what
// it sees, added to the frame by one fullscreen pass inside the post chain
// (before or after the bloom). The pass marches each pixel's view ray
// through the scene depth and looks the key light's shadow up in its
// cascades at every step, so shafts of light appear where the key shines
// past the objects.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// The request's packed volumetric settings, decoded. Modes are bits: 1 the
// key light's shafts (shadowed by its cascades), 2 the medium glows with
// its colour, 4 the medium dims what lies behind it.
struct Volumetric_Settings {
    bool enabled = false;
    bool before_bloom = false;
    uint32_t mode = 0;         // 1..7
    uint32_t steps = 0;        // 32, 64, 128 or 256
    float medium_a = 0.0f;     // optical depth over the scene's extent, 0.005..2
    float scatter_a = 0.0f;    // the phase function's asymmetry, -0.9..0.9
    float scatter_b = 0.0f;    // the shafts' strength, 0..8
    float medium_b = 0.0f;     // the medium's reach in scene extents, 0.1..8 (8: unbounded)
    std::array<float, 3> colour{};
};
// All zero unless bit 2 of heavy_effects is set and volumetric_flags has a
// mode (bits 0-2).
Volumetric_Settings volumetric_settings(const wire::RenderSettings& settings);

// The pass's push block, 112 bytes.
struct Volumetric_Push {
    float inverse_view_projection[16] = {};
    float eye[3] = {};
    float steps = 0.0f;
    float density = 0.0f;  // medium a / E
    float scatter_a = 0.0f;
    float scatter_b = 0.0f;
    float range = 0.0f;  // E * medium b when medium b < 8, else 0 (no bound)
    float colour[3] = {};
    float mode = 0.0f;
};
static_assert(sizeof(Volumetric_Push) == 112);

// The largest side of the scene's box (min x, y, z, max x, y, z); a NaN or
// negative side counts as 0.
float scene_extent(const std::array<float, 6>& bounds);
// The camera's view-projection inverted; the identity when it cannot be.
std::array<float, 16> camera_inverse_view_projection(const Request_View& request);
// The push block for extent E (> 0); no term is NaN or infinite.
Volumetric_Push volumetric_push_of(const Request_View& request, const Volumetric_Settings& settings, float extent);

struct Volumetric_Pass {
    const Device* device = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkSampler linear = VK_NULL_HANDLE, nearest = VK_NULL_HANDLE, compare = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 4> sets{};  // one per target slot
    bool failed = false;                    // could not be made: frames go without it
};

// What the pass reads of the scene: the frame constants (the key light and
// its cascade matrices), the cascade depth store (in the depth read-only
// layout), the scene depth, and the scene's extent.
struct Volumetric_Inputs {
    Volumetric_Pass* pass = nullptr;
    VkBuffer frame_constants = VK_NULL_HANDLE;
    VkImageView cascades = VK_NULL_HANDLE;
    float extent = 0.0f;
    uint32_t slot = 0;
    Render_Context* context = nullptr;  // for the pass's timing region; may be null
};

// Set layout (binding 10 the frame constants, 2 the cascades, 58 their
// comparison sampler, 6 the scene depth, 8 the chain's image: the numbers
// the forward set gives the same resources), pipeline layout, pipeline,
// pool, samplers and the four sets; on failure what was made is destroyed.
Vk_Error volumetric_create(const Device& device, Volumetric_Pass& pass);
void volumetric_destroy(Volumetric_Pass& pass);

// Whether the pass runs for this request: enabled settings, a pipeline and
// a positive extent.
bool volumetric_runs(const Volumetric_Inputs* inputs, const Volumetric_Settings& settings);

// Records the pass from `source` into `destination` (left readable by the
// shaders) with `depth` as the scene depth; returns the destination, or the
// source when the pass does not run.
Gpu_Image& volumetric_record(VkCommandBuffer cb, const Volumetric_Inputs& inputs, const Request_View& request,
                             const Volumetric_Settings& settings, Gpu_Image& depth, Gpu_Image& source,
                             Gpu_Image& destination);

}  // namespace tarnwick::render
