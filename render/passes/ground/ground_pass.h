// The ground pass: the set layout, pool and set the ground draws read (the
// frame constants, the shadow stores, the environment, the floor pictures,
// the planar reflection, the lights), and the surface (shadow catcher,
// presentation floor) and grid pipelines per sample count and form (plain,
// soft shadow), made on demand for the sample counts the device supports.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <vector>

#include "gpu/context.h"
#include "gpu/pipeline.h"
#include "passes/ground/ground_plan.h"

namespace tarnwick::render {

// Bindings 1-15 of the ground set are images: 1-14 the shadow stores, the
// environment, the floor pictures, the reflection and the light patterns,
// 15 the floor occluder's pyramid.
inline constexpr uint32_t ground_image_bindings = 15;

// The views and buffers last written into the ground set; the set is
// rewritten only when one differs.
struct Ground_Set_Inputs {
    uint64_t releases = 0;  // gpu_release_count at the write
    VkBuffer frame_constants = VK_NULL_HANDLE;
    std::array<VkBuffer, 3> light_buffers{};
    std::array<VkImageView, ground_image_bindings> views{};
    std::array<VkSampler, ground_image_bindings> samplers{};
    bool operator==(const Ground_Set_Inputs&) const = default;
};

struct Ground_Pass {
    const Device* device = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;  // 0 and 41, 43, 44 storage; 1-15 combined samplers
    VkPipelineLayout layout = VK_NULL_HANDLE;           // that set and 116 bytes of push constants
    std::array<std::array<VkPipeline, 2>, 4> catcher{}, floor{}, grid{};
    // The catcher, floor and grid of a sample slot and form being compiled
    // on worker threads; ground_pipelines takes them, the teardown waits.
    struct Started {
        uint32_t slot = 0, form = 0;
        std::array<std::shared_future<Pipeline_Answer>, 3> jobs;
    };
    std::vector<Started> started;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    Ground_Set_Inputs written;
};

// 0 for fewer than 2 samples, 1 for 2-3, 2 for 4-7, 3 for 8 and above.
uint32_t ground_sample_index(uint32_t samples);

// Layouts, pool and set; the one-sample plain pipelines are started on
// worker threads (ground_pipelines takes them and reports their failure).
// On failure the pass is destroyed and zeroed.
Vk_Error ground_create(const Device& device, Ground_Pass& out);
void ground_destroy(Ground_Pass& pass);
// Starts compiling the pipelines of a sample count and form on worker
// threads, unless they are made or started already or the device cannot
// render with the count; nothing is reported here.
void ground_pipelines_start(Ground_Pass& pass, uint32_t samples, uint32_t form);
// The pipelines of a sample count and form (0 plain, 1 soft shadow), taken
// from their start or made now; No_Feature for a sample count the device
// cannot render with.
Vk_Error ground_pipelines(Ground_Pass& pass, uint32_t samples, uint32_t form);

// What the ground set is written from; any view left null takes its default.
struct Ground_Views {
    VkImageView environment_a = VK_NULL_HANDLE, environment_b = VK_NULL_HANDLE;
    VkSampler environment_sampler = VK_NULL_HANDLE;
    VkImageView floor_albedo = VK_NULL_HANDLE, floor_normal = VK_NULL_HANDLE;
    VkImageView reflection = VK_NULL_HANDLE;
    VkImageView gobo = VK_NULL_HANDLE;
    VkImageView floor_occlusion = VK_NULL_HANDLE;
};
// Rewrites the set when its inputs (ground_set_inputs) changed; true when
// it wrote.
bool ground_set_refresh(Ground_Pass& pass, const Ground_Set_Inputs& inputs);

// Inside the main pass, after the opaque scene: the shadow catcher or the
// presentation floor (nothing for the other modes).
void ground_surface_record(VkCommandBuffer cb, const Ground_Pass& pass, const Render_Context& context,
                           Ground_Mode mode, bool soft, const Ground_Constants& constants);
// After the main pass, over the finished colour: the grid when the plan has
// one. Opens and ends its own rendering.
void ground_grid_record(VkCommandBuffer cb, const Ground_Pass& pass, Render_Context& context, const Ground_Plan& plan,
                        bool soft, const Ground_Constants& constants);

}  // namespace tarnwick::render
