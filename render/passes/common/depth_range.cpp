/*
 * Measures a frame's depth on the GPU and turns the result into a range of view distances for a
 * later frame. depth_range_record clears two words, dispatches the compute pass, copies the words
 * to host memory and notes in the slot which scene, key and projection they belong to.
 * cascade_range_from_depth reads the slot back and refuses a measurement that does not match the
 * request. Both pick the slot by the low two bits of the context's index.
 */
#include "passes/common/depth_range.h"

#include <cmath>
#include <cstring>

#include "frame_data/frame_math.h"
#include "gpu/context.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/resources.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {
namespace {

// Keeps flag bits 5 to 7 and mixes in the landscape: flags 0x2A1 leave 0xA0, and landscape_id
// 0x100 then makes the key 0x1A0.
uint64_t range_key(const Request_View& r) {
    return uint64_t(r.header.settings.flags & 0xE0u) ^ r.header.landscape_id;
}


// Frees with the allocator that made the buffers, so it must run before the slot is given a new
// one. Forgetting written_view makes the next record write the set again, which would otherwise
// still name the freed result buffer.
void slot_buffers_free(Depth_Range_Slot& s) {
    if (!s.allocator) return;
    gpu_buffer_destroy(*s.allocator, s.result);
    gpu_buffer_destroy(*s.allocator, s.readback);
    s.written_view = VK_NULL_HANDLE;
}

}  // namespace

Vk_Error depth_range_create(const Device& d, Depth_Range_Pass& p) {
    p = Depth_Range_Pass{};
    p.device = &d;
    auto fail = [&](Vk_Error e) {
        depth_range_destroy(p);
        p = Depth_Range_Pass{};
        return e;
    };
    const VkDescriptorType bindings[2] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    Vk_Error e = create_compute_layout(d, bindings, 8, p.set_layout, p.layout);
    if (e != Vk_Error::None) return fail(e);
    if ((e = create_sampler(d, Sampler_Desc{}, p.sampler)) != Vk_Error::None) return fail(e);
    if ((e = create_descriptor_pool(d, bindings, 4, false, p.pool)) != Vk_Error::None) return fail(e);
    for (Depth_Range_Slot& s : p.slots) {
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = p.pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &p.set_layout;
        if ((e = vk_check(vk.vkAllocateDescriptorSets(d.device, &alloc, &s.set), Vk_Error::No_Feature)) !=
            Vk_Error::None)
            return fail(e);
    }
    if ((e = create_compute_pipeline(d, "depth_range.comp", p.layout, d.pipeline_cache, p.pipeline)) !=
        Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

void depth_range_record(VkCommandBuffer cb, Depth_Range_Pass& p, Render_Context& c, const Request_View& request) {
    if (!p.pipeline || !c.depth.image || !c.allocator) return;
    Depth_Range_Slot& s = p.slots[c.index & 3u];
    if (s.allocator != c.allocator || !s.result.buffer || !s.readback.buffer) {
        slot_buffers_free(s);
        s.allocator = c.allocator;
        Vk_Error e = alloc_buffer(*c.allocator, s.readback, 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false);
        if (e == Vk_Error::None)
            e = alloc_buffer(*c.allocator, s.result, 8,
                             VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                 VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                             false, false, true);
        // Without a mapping the result could not be read back, so that counts as a failure like an
        // allocation error. Clearing valid keeps an older measurement from being used.
        if (e != Vk_Error::None || !s.readback.allocation.mapped) {
            slot_buffers_free(s);
            s.valid = false;
            return;
        }
    }
    const uint64_t releases = gpu_release_count();
    if (s.written_view != c.depth.view || s.written_releases != releases) {
        const VkDescriptorImageInfo image{p.sampler, c.depth.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
        const VkDescriptorBufferInfo buffer{s.result.buffer, 0, VK_WHOLE_SIZE};
        const VkWriteDescriptorSet writes[2] = {image_write(s.set, 0, &image), buffer_write(s.set, 1, &buffer)};
        vk.vkUpdateDescriptorSets(p.device->device, 2, writes, 0, nullptr);
        s.written_view = c.depth.view;
        s.written_releases = releases;
    }
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    // The minimum starts at the largest word and the maximum at zero, so that measured depths
    // replace them. If nothing is measured the maximum stays 0, which the reader takes as no
    // result.
    vk.vkCmdFillBuffer(cb, s.result.buffer, 0, 4, 0xFFFFFFFFu);
    vk.vkCmdFillBuffer(cb, s.result.buffer, 4, 4, 0u);
    buffer_barrier(cb, s.result.buffer, VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.layout, 0, 1, &s.set, 0, nullptr);
    const uint32_t size[2] = {c.render_width, c.render_height};
    vk.vkCmdPushConstants(cb, p.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof size, size);
    // One group per 16 x 16 pixels, rounded up so that the edges are covered: 1920 x 1080 gives
    // 120 x 68 groups.
    vk.vkCmdDispatch(cb, (size[0] + 15) / 16, (size[1] + 15) / 16, 1);
    buffer_barrier(cb, s.result.buffer, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    const VkBufferCopy copy{0, 0, 8};
    vk.vkCmdCopyBuffer(cb, s.result.buffer, s.readback.buffer, 1, &copy);
    buffer_barrier(cb, s.readback.buffer, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    // The projection is stored with the measurement because depths can be turned into distances
    // only with the one they were drawn with, and the next request may have another.
    s.inverse_projection = matrix_inverse(projection_of(request));
    s.scene_id = request.header.scene_id;
    s.key = range_key(request);
    s.valid = true;
}

void depth_range_destroy(Depth_Range_Pass& p) {
    const Device* d = p.device;
    if (!d) return;
    for (Depth_Range_Slot& s : p.slots) {
        slot_buffers_free(s);
        // Drops the set handle without freeing it: the set goes with its pool below.
        s = Depth_Range_Slot{};
    }
    if (p.pipeline) vk.vkDestroyPipeline(d->device, p.pipeline, nullptr);
    if (p.pool) vk.vkDestroyDescriptorPool(d->device, p.pool, nullptr);
    if (p.sampler) vk.vkDestroySampler(d->device, p.sampler, nullptr);
    if (p.layout) vk.vkDestroyPipelineLayout(d->device, p.layout, nullptr);
    if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d->device, p.set_layout, nullptr);
    p = Depth_Range_Pass{};
}

std::optional<std::array<float, 2>> cascade_range_from_depth(Depth_Range_Pass& p, const Render_Context& c,
                                                            const Request_View& request) {
    if (!options_of(c.device).cascade_fit || !(request.header.settings.interaction & 1u)) return std::nullopt;
    Depth_Range_Slot& s = p.slots[c.index & 3u];
    if (!s.valid || !s.allocator || !s.readback.allocation.mapped || s.scene_id != request.header.scene_id ||
        s.key != range_key(request))
        return std::nullopt;
    // Host-visible memory that is not coherent shows the GPU's copy only
    // after an invalidation.
    allocation_invalidate(*s.allocator, s.readback.allocation);
    uint32_t bits[2];
    std::memcpy(bits, s.readback.allocation.mapped, sizeof bits);
    // The bits of non-negative floats sort like the floats themselves, 0.5 being 0x3F000000 and
    // 1.0 being 0x3F800000, so the words can be compared as integers.
    if (bits[1] == 0 || bits[1] < bits[0]) return std::nullopt;
    float lo, hi;
    std::memcpy(&lo, &bits[0], 4);
    std::memcpy(&hi, &bits[1], 4);
    const float d = view_depth_of(s.inverse_projection, lo);
    const float e = view_depth_of(s.inverse_projection, hi);
    // Written as a negated test so that a NaN distance is refused too. An infinite far distance
    // would pass d < e and needs its own check.
    if (!(d > 0.0f && d < e) || !std::isfinite(e)) return std::nullopt;
    // Widens the range at both ends: distances 2 and 50 give 1.8 and 55.
    return std::array<float, 2>{0.9f * d, 1.1f * e};
}

}  // namespace tarnwick::render
