// Ambient occlusion: a depth-normal prepass of the opaque batches into the
// pass's own depth and normal targets, a screen-space occlusion estimate
// from them and three depth-aware a-trous blurs. The forward shading reads
// the blurred result (forward binding 9) and darkens the light that comes
// from all around (the environment and the fill light) with it.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Pass;
struct Ground_Pass;
struct Ground_Constants;

// The presentation floor of the frame, for the prepass: its pass (layout
// and set) and this sample's constants; none without the floor.
struct Ao_Floor {
    const Ground_Pass* pass = nullptr;
    const Ground_Constants* constants = nullptr;
};

// The occlusion passes' push constants, 128 bytes.
struct Ao_Push {
    float inverse_view_projection[16] = {};
    float eye[3] = {};
    float traced_mask = 1.0f;  // 1: occlusion is not traced (no traced path runs here)
    float size[2] = {};
    float sample_index = 0.0f;
    float four = 4.0f;
    float radius = 0.0f;  // world radius R; the step (1, 2 or 4) during the blurs
    float intensity = 0.0f;
    float one = 1.0f;
    float samples = 1.0f;
    float key_direction[3] = {};
    float traced_reach = 0.0f;
};
static_assert(sizeof(Ao_Push) == 128);

// The camera's half-height at its target: |target - eye| tan(fov / 2) for
// a perspective camera (0 for eye at target or a field of view outside
// (0, pi)), the view half-height for an orthographic one.
float camera_half_height_at_target(const wire::CameraRecord& camera);
// The world radius R of the occlusion: that half-height times ao_radius
// (0 below 0; never NaN or infinite).
float ao_world_radius(const Request_View& request);
// Whether the request asks for occlusion: R > 0, ao_intensity > 0,
// ao_samples not 0, and mesh geometry to occlude.
bool ao_active(const Request_View& request);
// The estimate's constants; `jitter` shifts clip x and y by jitter * w as
// the sample's projection does. Non-finite terms are pushed as 0.
Ao_Push ao_push_of(const Request_View& request, std::array<float, 2> jitter, uint32_t width, uint32_t height,
                   uint32_t sample_index);

struct Ao_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    // The prepass on the forward layout: culled and two-sided.
    std::array<VkPipeline, 2> prepass{};
    // The landscape's mesh in the prepass (landscape.vert, no vertex
    // input), made by the first frame with a landscape.
    VkPipeline landscape_prepass = VK_NULL_HANDLE;
    bool landscape_failed = false;
    // The presentation floor in the prepass (ground.vert with
    // groundprepass.frag on the ground layout), made by its first frame.
    VkPipeline floor_prepass = VK_NULL_HANDLE;
    bool floor_failed = false;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkPipeline estimate = VK_NULL_HANDLE;  // ao.frag
    VkPipeline blur = VK_NULL_HANDLE;      // aobilat.frag
    VkSampler nearest = VK_NULL_HANDLE;
    // At the render size: prepass depth and normals, raw and blurred
    // occlusion.
    uint32_t width = 0, height = 0;
    Gpu_Image depth, normals, raw, blurred;
    // 0: reads the prepass (the estimate); 1: raw into blurred; 2: blurred
    // into raw.
    std::array<VkDescriptorSet, 3> sets{};
    bool failed = false;         // the pass could not be made: occlusion stays off
    bool valid = false;          // the blurred image holds this frame's occlusion
    bool prepassed = false;      // depth and normals hold this frame's prepass (occlusion or reflections)
    // What forward binding 9 was last written with, and into which sets.
    VkImageView bound = VK_NULL_HANDLE;
    VkDescriptorSet bound_first = VK_NULL_HANDLE;
    size_t bound_count = 0;
};

// Made on first use; a pass that cannot be made is remembered as failed.
Vk_Error ao_create(const Device& device, VkPipelineLayout forward_layout, Ao_Pass& pass, Gpu_Allocator& allocator);
void ao_destroy(Ao_Pass& pass);

// Before the frame's samples: the targets at the render size when the
// request asks for occlusion or `prepass_wanted` (the screen-space
// reflections trace the prepass too), and forward binding 9 of every
// material set pointed at the blurred occlusion (or the white default
// without it). The context's earlier submissions are waited for before a
// set is rewritten.
Vk_Error ao_prepare(Ao_Pass& pass, Forward_Pass& forward, Render_Context& context, const Request_View& request,
                    bool prepass_wanted = false);

// Records the prepass, then the estimate and the blurs; the prepass and the
// blurred occlusion are left readable by the shaders. Only the prepass when
// it is wanted without occlusion, nothing without either.
void ao_record(VkCommandBuffer cb, Ao_Pass& pass, Forward_Pass& forward, Render_Context& context,
               const Request_View& request, std::array<float, 2> jitter, uint32_t sample_index,
               const Ao_Floor& floor = {});

}  // namespace tarnwick::render
