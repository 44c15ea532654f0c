// The frame's depth range: after the last sample a compute pass finds the
// nearest and farthest depth the frame's depth image holds and copies the
// two values into a small host-visible buffer of the context's slot; the
// next frame of the same scene, while the view is being moved, reads them to
// fit the key light's cascades.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gpu/context.h"
#include "tarnwick/base/vec.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Depth_Range_Slot {
    Gpu_Allocator* allocator = nullptr;
    Gpu_Buffer result;    // 8 bytes, device-local: minimum and maximum depth bits
    Gpu_Buffer readback;  // 8 bytes, host-visible
    VkDescriptorSet set = VK_NULL_HANDLE;
    // The depth view the set was written with, and gpu_release_count() then:
    // a view made after a release can reuse a destroyed one's handle, so an
    // equal handle alone does not tell that the set still sees that image.
    VkImageView written_view = VK_NULL_HANDLE;
    uint64_t written_releases = 0;
    Mat4 inverse_projection;
    uint64_t scene_id = 0;
    uint64_t key = 0;  // (flags & 0xE0) ^ landscape_id
    bool valid = false;
};

struct Depth_Range_Pass {
    const Device* device = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::array<Depth_Range_Slot, 4> slots{};
};

// The pipeline, sampler, pool and the four slots' sets; on failure the
// record is destroyed and zero.
Vk_Error depth_range_create(const Device& device, Depth_Range_Pass& pass);
// Records the measurement of the context's depth image into its slot;
// nothing without a pipeline or a depth image, or when the slot's buffers
// cannot be had (the next frame then has no measurement).
void depth_range_record(VkCommandBuffer cb, Depth_Range_Pass& pass, Render_Context& context,
                        const Request_View& request);
void depth_range_destroy(Depth_Range_Pass& pass);

// The view distances (0.9 nearest, 1.1 farthest) of the slot's last
// measurement when the view is being moved (settings interaction bit 0),
// the measurement belongs to this request's scene and key and the device
// options' cascade_fit is on; the readback is made visible to the host
// first. A still frame takes none: the measurement is of whatever frame the
// slot drew last, so a still look fitted to it would depend on the view or
// the look drawn before it. Call only once the measuring submission has
// completed.
std::optional<std::array<float, 2>> cascade_range_from_depth(Depth_Range_Pass& pass, const Render_Context& context,
                                                            const Request_View& request);

}  // namespace tarnwick::render
