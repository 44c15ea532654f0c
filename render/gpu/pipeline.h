// Graphics pipelines with the fallback chain: a refused pipeline is retried
// unoptimised, then through simpler shader variants and a placeholder, and
// the answer is remembered per shader triple for the life of the device.
#pragma once

#include <cstdint>
#include <future>
#include <span>
#include <string>
#include <vector>

#include "gpu/device.h"

namespace tarnwick::render {

enum class Blend_Mode : int64_t { None = 0, Premultiplied_Over = 1, Under = 2, Additive = 3 };

struct Graphics_Pipeline_Desc {
    std::string vert;
    std::string frag;
    std::string geom;  // empty: no geometry stage
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkFormat colour_formats[3] = {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED};
    VkFormat depth_format = VK_FORMAT_UNDEFINED;  // none: no depth test
    VkCullModeFlags cull_mode = VK_CULL_MODE_NONE;
    VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    VkCompareOp depth_compare = VK_COMPARE_OP_LESS;
    bool depth_write = false;
    Blend_Mode blend = Blend_Mode::None;
    bool depth_only = false;
    bool colour_write = true;
    VkColorComponentFlags colour_mask = 0xF;
    float depth_bias = 0.0f;
    std::vector<VkVertexInputBindingDescription> vertex_bindings;
    std::vector<VkVertexInputAttributeDescription> vertex_attributes;
    std::vector<uint32_t> specialisation;
    uint32_t sample_count = 1;
    // The cull mode and front face are set by the draws (vkCmdSetCullMode,
    // vkCmdSetFrontFace), so that passes of opposite winding share one
    // pipeline; only where `dynamic_cull_available` says so.
    bool dynamic_cull = false;
};

// Whether the device takes the cull mode and front face as dynamic state
// (Vulkan 1.3).
bool dynamic_cull_available(const Device& device);

// What pipeline creation cost this process so far: pipelines the driver
// made, how many of them it found in the device's pipeline cache (counted
// only with a cache file and a driver that reports creation feedback), and
// the time spent inside the driver's create calls.
struct Pipeline_Tally {
    uint64_t made = 0;
    uint64_t cache_hits = 0;
    uint64_t create_us = 0;
};
Pipeline_Tally pipeline_tally();

// "<name>.O0", or "" for "".
std::string unoptimised_name(const std::string& name);

// None with a live pipeline the caller owns, or an error with a null handle:
// a shader's load error, No_Feature for a refusal nothing could replace (and
// for running out of memory: Out_Of_Device_Memory), Device_Lost.
Vk_Error create_graphics_pipeline(const Device& device, const Graphics_Pipeline_Desc& desc, VkPipeline& pipeline);

// One pipeline made on a worker thread: `desc` is copied, the answer is
// create_graphics_pipeline's. Vulkan lets several threads create pipelines
// at once through one pipeline cache, and the refusal memory is locked, so
// a frame can compile its slow pipelines while it does other work. The
// caller owns the pipeline of a taken answer; a job that is never taken
// must still be waited for before the device goes.
struct Pipeline_Answer {
    Vk_Error error = Vk_Error::None;
    VkPipeline pipeline = VK_NULL_HANDLE;
};
std::shared_future<Pipeline_Answer> start_graphics_pipeline(const Device& device, Graphics_Pipeline_Desc desc);
// A started pipeline taken where it is first drawn with: waits for the job
// and empties it; the answer's error, or None with `pipeline` the caller's.
// No_Device (and a null pipeline) for a job that was never started.
Vk_Error take_started_pipeline(std::shared_future<Pipeline_Answer>& job, VkPipeline& pipeline);
// The started pipeline taken, or, when none was started, `desc`'s made now
// on the calling thread; the answer is the one of the call that ran.
Vk_Error take_or_make_pipeline(const Device& device, std::shared_future<Pipeline_Answer>& job,
                               const Graphics_Pipeline_Desc& desc, VkPipeline& pipeline);
// A started pipeline never taken: waited for and destroyed, the job emptied.
void drop_started_pipeline(const Device& device, std::shared_future<Pipeline_Answer>& job);

// The set layout (one descriptor a binding, in order, visible to compute) and
// the pipeline layout with one compute push range of `push_bytes` (none for 0) that a
// compute pass needs. No_Feature when the driver refuses; what was made
// before a refusal is left in the outputs for the caller's teardown.
Vk_Error create_compute_layout(const Device& device, std::span<const VkDescriptorType> bindings,
                               uint32_t push_bytes, VkDescriptorSetLayout& set_layout, VkPipelineLayout& layout);

// A compute pipeline of the named shader (from the manifest) over `layout`,
// built through `cache` (may be null). No_Feature when the driver refuses.
Vk_Error create_compute_pipeline(const Device& device, const char* shader, VkPipelineLayout layout,
                                 VkPipelineCache cache, VkPipeline& pipeline);

// One attempt: a non-None result only for a shader that could not be
// loaded; otherwise the driver's (or a simulated) result.
Vk_Error try_graphics_pipeline(const Device& device, const Graphics_Pipeline_Desc& desc, bool no_optimise,
                               VkPipeline& pipeline, VkResult& result);

}  // namespace tarnwick::render
