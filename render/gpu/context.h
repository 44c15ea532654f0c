// Render contexts: one command stream each (double-buffered command buffer
// and fence), the request-sized targets and the accumulators; the pool that
// hands them out; and the command submission procedures.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gpu/alloc.h"
#include "gpu/resources.h"

namespace tarnwick::render {

struct Accumulate_Pipeline {
    const Device* device = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
};

struct Accumulator {
    Gpu_Image image;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkImageView written_view = VK_NULL_HANDLE;  // the colour view the set was last written with
    uint64_t frame_key = 0;                      // the request content the samples belong to
    uint32_t samples = 0;                        // samples held in the image
};

struct Label_Table {
    std::array<uint32_t, 32> label{};
    std::array<uint64_t, 32> first_start{};
    std::array<uint64_t, 32> ticks{};
    std::array<uint64_t, 32> pairs{};
    std::array<uint8_t, 32> flags{};
};

struct Render_Context {
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    Gpu_Image colour;
    Gpu_Image depth;
    uint32_t render_width = 0, render_height = 0;
    uint32_t output_width = 0, output_height = 0;
    Gpu_Image msaa_colour_a, msaa_depth;
    uint32_t sample_count = 1;
    Accumulator accumulator_a;
    uint32_t index = 0;
    uint32_t flags = 0;  // bit 0: the half-resolution effects are off
    bool busy = false;
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkQueryPool timestamp_pool = VK_NULL_HANDLE;
    uint32_t pair_count = 0;
    std::array<uint32_t, 32> pair_labels{};
    Label_Table label_table;
    uint32_t label_count = 0;
    uint64_t cpu_submit_time = 0;
    uint64_t earliest_gpu_time = 0;
    bool device_lost = false;
    bool timestamps_on = false;
    VkQueryPool statistics_pool = VK_NULL_HANDLE;
    bool statistics_flags[2] = {false, false};  // pending: query 0 the prepass, 1 the forward pass
    bool statistics_active = false;              // query 0 begun and not yet ended
    std::array<uint64_t, 6> statistics_sums{};   // prepass in, drawn, fragments; then the forward pass's
    uint32_t statistics_frames = 0;
    uint32_t acquire_word = 0;
    bool recording = false;
    bool keep_open = false;
    VkCommandBuffer spare_command_buffer = VK_NULL_HANDLE;
    VkFence spare_fence = VK_NULL_HANDLE;
    bool in_flight = false;
    uint32_t timing_open_mask = 0;  // timing pairs whose end stamp is not yet written
    uint32_t fallback_flags = 0;    // wire::Degraded_Bit: what passes had to do without, reported to the host
    uint8_t degraded_flags = 0;     // wire::Degraded_Bit, joined into fallback_flags when the frame ends
};

struct Context_Pool {
    Accumulate_Pipeline accumulate;
    std::array<Render_Context, 4> contexts;
    uint32_t count = 0;
    std::mutex lock;
    std::condition_variable changed;
};

// Every fence wait of the command stream gives up after 30 s.
inline constexpr uint64_t fence_wait_limit_ns = 30'000'000'000ull;

// No_Device without a device or command buffer; Submit_Failed for a failed
// step; Device_Lost (and the context's flag) when the device is lost.
Vk_Error begin_one_shot(Render_Context& context);
Vk_Error submit_and_wait(Render_Context& context);
Vk_Error submit_no_wait(Render_Context& context);
Vk_Error wait_in_flight(Render_Context& context);

// A staging buffer and the image its bytes go to (level 0, layer 0, the
// image's full extent).
struct Pending_Upload {
    Gpu_Buffer staging;
    Gpu_Image* destination = nullptr;
};
// Records the copies of the pending uploads into a fresh command buffer and
// submits it, waiting when overlap is off.
Vk_Error upload_pending(Render_Context& context, std::vector<Pending_Upload>& pending, bool overlap_off);
Vk_Error flush_staging_behind(Render_Context& context, Gpu_Allocator& allocator, std::vector<Pending_Upload>& pending,
                              std::vector<Gpu_Buffer>& retired);
void wait_in_flight_for_staging(Render_Context& context, Gpu_Allocator& allocator, std::vector<Gpu_Buffer>& retired);

// One synchronisation-2 barrier from the image's recorded layout to `layout`
// over all levels and layers; records the new layout.
void image_transition(VkCommandBuffer cb, Gpu_Image& image, VkImageLayout layout, VkPipelineStageFlags2 dst_stage,
                      VkAccessFlags2 dst_access, uint32_t layers = VK_REMAINING_ARRAY_LAYERS);

// One synchronisation-2 image barrier: the layouts, the two scopes and the
// levels and layers it covers (all of them unless narrowed).
struct Image_Barrier {
    VkImageLayout from = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageLayout to = VK_IMAGE_LAYOUT_UNDEFINED;
    VkPipelineStageFlags2 src_stage = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkAccessFlags2 src_access = 0;
    VkPipelineStageFlags2 dst_stage = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkAccessFlags2 dst_access = 0;
    uint32_t level = 0;
    uint32_t levels = VK_REMAINING_MIP_LEVELS;
    uint32_t layer = 0;
    uint32_t layers = VK_REMAINING_ARRAY_LAYERS;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
};
void image_barrier(VkCommandBuffer cb, VkImage image, const Image_Barrier& barrier);

// One synchronisation-2 memory barrier, and one over a whole buffer.
void memory_barrier(VkCommandBuffer cb, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                    VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access);
void buffer_barrier(VkCommandBuffer cb, VkBuffer buffer, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                    VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access);

// Taking a context waits until one of the first `count` is free.
Render_Context& context_acquire(Context_Pool& pool);
void context_release(Context_Pool& pool, Render_Context& context);

}  // namespace tarnwick::render
