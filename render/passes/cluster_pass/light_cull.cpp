/*
 * Runs a compute pass that sorts the frame's lights into a cluster grid for fragment shaders to
 * read, once for the camera and, when given, once for a mirror view. Lights are written through a
 * mapped buffer, while the grid keeps records, index lists and statistics in two regions, with one
 * descriptor set per region. The pass, light buffer and grid must exist before anything is
 * recorded, because the sets point into both buffers and are rewritten when the light buffer's
 * handle changes. Statistics travel back a recording later: each recording copies them to a
 * host-visible buffer, and the next one collects them before writing new ones.
 */
#include "passes/cluster_pass/light_cull.h"

#include <algorithm>
#include <cstring>

#include "frame_data/frame_switches.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/timing.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {
namespace {

constexpr uint32_t region_light_cull = 74;
// Same order as the buffers listed in cluster_sets_write: lights, records, index lists,
// statistics. The set layout is built from this array too, so an entry changed here changes both
// sides, and the shader's bindings must agree.
constexpr uint32_t cull_bindings[4] = {41, 43, 44, 45};

// Covers the whole buffer and transfers no queue family ownership, so both sides of the barrier
// have to run on the same queue family.
void buffer_barrier(VkBufferMemoryBarrier2& b, VkBuffer buffer, VkPipelineStageFlags2 src_stage,
                    VkAccessFlags2 src_access, VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
    b = VkBufferMemoryBarrier2{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    b.srcStageMask = src_stage;
    b.srcAccessMask = src_access;
    b.dstStageMask = dst_stage;
    b.dstAccessMask = dst_access;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.buffer = buffer;
    b.offset = 0;
    b.size = VK_WHOLE_SIZE;
}

void barriers(VkCommandBuffer cb, std::span<const VkBufferMemoryBarrier2> list) {
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.bufferMemoryBarrierCount = uint32_t(list.size());
    dep.pBufferMemoryBarriers = list.data();
    vk.vkCmdPipelineBarrier2(cb, &dep);
}

}  // namespace

Light_Cull_Push light_cull_push(const Cluster_View& v, uint32_t light_count) {
    Light_Cull_Push p;
    // The source matrix is column-major and the push block wants rows, so this transposes: row 1,
    // column 3 reads m[13] and lands in view_rows[7]. The fourth row is not sent, which loses
    // nothing as long as the view matrix is affine.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) p.view_rows[4 * row + column] = v.view.m[4 * column + row];
    std::copy(std::begin(v.inv_proj.m), std::end(v.inv_proj.m), p.inv_proj);
    p.near = v.near;
    p.far = v.far;
    // Held to the capacity that light_buffer_update also applies, so the shader is never told of
    // more lights than the update would write.
    p.light_count = std::min(light_count, frame_light_capacity);
    return p;
}

// Cheap to call repeatedly: an existing buffer on the same device is kept, anything else is
// released and made again. After a failure the struct is back to its empty state, so the next call
// starts over.
Vk_Error light_buffer_ensure(Light_Buffer& l, Gpu_Allocator& a, const Device& device) {
    if (l.buffer.buffer && l.device == &device) return Vk_Error::None;
    light_buffer_release(l, a);
    l.device = &device;
    const Vk_Error e = alloc_buffer(a, l.buffer, light_buffer_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, false,
                                    false);
    if (e != Vk_Error::None) {
        l = Light_Buffer{};
        return e;
    }
    // The lights are written directly by the CPU, so a buffer without a mapping is of no use here
    // and counts as a failed allocation.
    if (!l.buffer.allocation.mapped) {
        light_buffer_release(l, a);
        return Vk_Error::Out_Of_Device_Memory;
    }
    l.mapping = l.buffer.allocation.mapped;
    return Vk_Error::None;
}

void light_buffer_release(Light_Buffer& l, Gpu_Allocator& a) {
    gpu_buffer_destroy(a, l.buffer);
    l = Light_Buffer{};
}

// Writes the list from the start of the buffer and leaves entries beyond it with their old
// contents; the light count in the push block is what tells the shader where valid data ends. An
// empty list writes nothing.
void light_buffer_update(Light_Buffer& l, const Gpu_Allocator& a, std::span<const Frame_Light> list) {
    if (!l.mapping) return;
    const size_t n = std::min<size_t>(list.size(), frame_light_capacity);
    if (n == 0) return;
    auto* out = static_cast<uint8_t*>(l.mapping);
    for (size_t i = 0; i < n; ++i) {
        const Gpu_Light g = gpu_light_of(list[i]);
        std::memcpy(out + i * sizeof(Gpu_Light), &g, sizeof g);
    }
    // Flushes through a copy of the allocation with a shortened size, so only the bytes just
    // written are covered and the buffer's own record keeps its full size. Without the flush,
    // memory that is not coherent might not show the new lights to the GPU.
    Allocation written = l.buffer.allocation;
    written.size = n * sizeof(Gpu_Light);
    allocation_flush(a, written);
}

// Also forgets the bound light buffer, so a rebuilt grid gets its sets written again, and drops a
// pending readback whose buffer is gone. The last and peak statistics are kept;
// cull_statistics_reset clears those.
void cluster_grid_release(Cluster_Grid& g, Gpu_Allocator& a) {
    for (Gpu_Buffer* b : {&g.records, &g.index_lists, &g.statistics, &g.readback}) gpu_buffer_destroy(a, *b);
    g.device = nullptr;
    g.bound_light_buffer = VK_NULL_HANDLE;
    g.statistics_pending = false;
}

Vk_Error cluster_grid_ensure(Cluster_Grid& g, Light_Cull_Pass& pass, const Light_Buffer& lights, Gpu_Allocator& a,
                             const Device& device) {
    // Testing the records buffer alone is enough, since a failure at any later allocation releases
    // all four. A light buffer that was made again has a new handle, and the sets must then be
    // pointed at it.
    if (g.records.buffer && g.device == &device) {
        if (g.bound_light_buffer != lights.buffer.buffer) cluster_sets_write(pass, g, lights);
        return Vk_Error::None;
    }
    cluster_grid_release(g, a);
    g.device = &device;
    constexpr uint32_t storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    auto fail = [&](Vk_Error e) {
        cluster_grid_release(g, a);
        return e;
    };
    Vk_Error e;
    if ((e = alloc_buffer(a, g.records, 2 * cluster_region_record_bytes, storage, false, false, false)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = alloc_buffer(a, g.index_lists, 2 * cluster_region_index_bytes, storage, false, false, false)) !=
        Vk_Error::None)
        return fail(e);
    // The extra transfer-destination usage is for the zero fill at the start of each recording;
    // the transfer source in `storage` is for the copy to the readback buffer.
    if ((e = alloc_buffer(a, g.statistics, cull_statistics_bytes, storage | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false,
                          false, false)) != Vk_Error::None)
        return fail(e);
    if ((e = alloc_buffer(a, g.readback, cull_statistics_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true,
                          false)) != Vk_Error::None)
        return fail(e);
    if (!g.readback.allocation.mapped) return fail(Vk_Error::Out_Of_Device_Memory);
    cluster_sets_write(pass, g, lights);
    return Vk_Error::None;
}

// Points set 0 at the first region and set 1 at the second. When the pass or the light buffer is
// not ready it returns with bound_light_buffer unchanged, so a later cluster_grid_ensure sees the
// difference and tries again. Vulkan does not allow these sets to be updated while a pending
// command buffer uses them.
void cluster_sets_write(Light_Cull_Pass& pass, Cluster_Grid& g, const Light_Buffer& lights) {
    if (!pass.device || !pass.sets[0] || !pass.sets[1] || !lights.buffer.buffer) return;
    // Each write refers to its entry here by address, so the infos have to outlive the loop and
    // stay in place until the update call below.
    std::array<VkDescriptorBufferInfo, 8> infos{};
    std::array<VkWriteDescriptorSet, 8> writes{};
    for (uint32_t region = 0; region < 2; ++region) {
        const VkDescriptorBufferInfo region_infos[4] = {
            {lights.buffer.buffer, 0, VK_WHOLE_SIZE},
            {g.records.buffer, region * cluster_region_record_bytes, cluster_region_record_bytes},
            {g.index_lists.buffer, region * cluster_region_index_bytes, cluster_region_index_bytes},
            {g.statistics.buffer, region * cull_statistics_mirror_offset, cull_statistics_block_bytes},
        };
        for (uint32_t k = 0; k < 4; ++k) {
            // Region 1 with k = 2 gives entry 6, the second index list half at binding 44.
            const uint32_t i = 4 * region + k;
            infos[i] = region_infos[k];
            writes[i] = buffer_write(pass.sets[region], cull_bindings[k], &infos[i]);
        }
    }
    vk.vkUpdateDescriptorSets(pass.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    g.bound_light_buffer = lights.buffer.buffer;
}

// Starts by destroying whatever the pass held, so it can be called again on a live pass. Each
// failure goes through `fail`, which tears down the handles made so far and leaves the pass empty.
Vk_Error light_cull_create(const Device& device, Light_Cull_Pass& p) {
    light_cull_destroy(p);
    p.device = &device;
    auto fail = [&](Vk_Error e) {
        light_cull_destroy(p);
        return e;
    };
    auto made = [](VkResult r) { return vk_check(r, Vk_Error::No_Feature); };
    VkDescriptorSetLayoutBinding bindings[4]{};
    for (uint32_t k = 0; k < 4; ++k)
        bindings[k] = {cull_bindings[k], VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 4;
    set_info.pBindings = bindings;
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(device.device, &set_info, nullptr, &p.set_layout));
    if (e != Vk_Error::None) return fail(e);
    const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, uint32_t(sizeof(Light_Cull_Push))};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &p.set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    if ((e = made(vk.vkCreatePipelineLayout(device.device, &layout_info, nullptr, &p.layout))) != Vk_Error::None)
        return fail(e);
    const VkDescriptorPoolSize per_set{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4};
    if ((e = create_descriptor_pool(device, {&per_set, 1}, 2, false, p.pool)) != Vk_Error::None) return fail(e);
    const VkDescriptorSetLayout layouts[2] = {p.set_layout, p.set_layout};
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = p.pool;
    alloc.descriptorSetCount = 2;
    alloc.pSetLayouts = layouts;
    if ((e = made(vk.vkAllocateDescriptorSets(device.device, &alloc, p.sets.data()))) != Vk_Error::None)
        return fail(e);
    if ((e = create_compute_pipeline(device, "light_cull.comp", p.layout, device.pipeline_cache, p.pipeline)) !=
        Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

// Every handle is tested, so this also serves a half-made pass, and the final reset makes a second
// call harmless. The two sets are freed along with their pool. The GPU must have finished with the
// pass by then.
void light_cull_destroy(Light_Cull_Pass& p) {
    if (p.device) {
        const VkDevice d = p.device->device;
        if (p.pipeline) vk.vkDestroyPipeline(d, p.pipeline, nullptr);
        if (p.pool) vk.vkDestroyDescriptorPool(d, p.pool, nullptr);
        if (p.layout) vk.vkDestroyPipelineLayout(d, p.layout, nullptr);
        if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d, p.set_layout, nullptr);
    }
    p = Light_Cull_Pass{};
}

// The grid has to be made first, as without its records buffer the answer is false. Otherwise one
// shadow-casting local light with a positive range and a windowed or linear falloff is enough. The
// scan begins at index 1, so an empty list and a list of one light both give false.
bool light_culling_wanted(const Request_View& request, const Cluster_Grid& grid, std::span<const Frame_Light> lights) {
    if (quick_render(request.header.settings) || !grid.records.buffer) return false;
    for (size_t i = 1; i < lights.size(); ++i) {
        const Frame_Light& l = lights[i];
        const bool local = l.not_directional != 0 || l.type == 3;
        const bool windowed = l.falloff == Inverse_Square_Windowed || l.falloff == Linear;
        if (l.casts_shadow && local && l.range > 0.0f && windowed) return true;
    }
    return false;
}

// Clearing the pending flag also discards a readback that was recorded but not yet collected, so
// old numbers cannot return after the reset.
void cull_statistics_reset(Cluster_Grid& g) {
    g.statistics_pending = false;
    g.last_statistics = {};
    g.peak_light_references = 0;
}

// Does not wait for the GPU: the command buffer that filled the readback must have completed
// before this is called. The flag is cleared first, so each recording is collected at most once.
void cull_statistics_collect(Cluster_Grid& g, const Gpu_Allocator& a) {
    if (!g.statistics_pending) return;
    g.statistics_pending = false;
    const auto* mapped = static_cast<const uint8_t*>(g.readback.allocation.mapped);
    if (!mapped) {
        g.last_statistics = {};
        return;
    }
    // The GPU wrote these bytes: host-visible memory that is not coherent
    // must be invalidated before the host reads it.
    allocation_invalidate(a, g.readback.allocation);
    std::memcpy(g.last_statistics.data(), mapped, cull_statistics_block_bytes);
    uint32_t mirror_first = 0;
    std::memcpy(&mirror_first, mapped + cull_statistics_mirror_offset, 4);
    // Added in 64 bits and then capped: 4294967000 + 1000 would wrap to 704 in 32 bits, but here
    // it becomes UINT32_MAX and the peak stays meaningful. The mirror's share counts only towards
    // the peak; last_statistics holds the camera's block alone.
    const uint64_t sum = uint64_t(g.last_statistics[Light_References]) + mirror_first;
    g.peak_light_references = uint32_t(std::max<uint64_t>(g.peak_light_references, std::min<uint64_t>(sum, UINT32_MAX)));
}

// Must be recorded outside a render pass, since fills and dispatches are not allowed inside one,
// and ahead of the draws that read the grid. Statistics are collected even when there is no
// pipeline, because the readback is about to be overwritten otherwise.
void light_cull_record(VkCommandBuffer cb, Render_Context& context, const Light_Cull_Pass& pass, Cluster_Grid& g,
                       const Gpu_Allocator& allocator, const Cluster_View& camera, const Cluster_View* mirror,
                       uint32_t light_count) {
    cull_statistics_collect(g, allocator);
    if (!pass.pipeline) return;
    const int32_t region = timing_open(cb, context, region_light_cull);
    // Zeroes both statistics blocks, so the mirror's reads as zero when no mirror view is given.
    // The barrier after it keeps the shader from counting before the fill has landed.
    vk.vkCmdFillBuffer(cb, g.statistics.buffer, 0, VK_WHOLE_SIZE, 0);
    VkBufferMemoryBarrier2 cleared;
    buffer_barrier(cleared, g.statistics.buffer, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    barriers(cb, {&cleared, 1});
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.pipeline);
    const Cluster_View* views[2] = {&camera, mirror};
    for (uint32_t r = 0; r < 2; ++r) {
        // Without a mirror the second region's records and index lists are not touched and keep
        // what an earlier recording left there.
        if (!views[r]) continue;
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.layout, 0, 1, &pass.sets[r], 0, nullptr);
        const Light_Cull_Push push = light_cull_push(*views[r], light_count);
        vk.vkCmdPushConstants(cb, pass.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
        // 1 x 3 x 24 makes 72 workgroups per view. The two views need no barrier between them for
        // the grid, as each set binds its own half of the records and index lists.
        vk.vkCmdDispatch(cb, 1, 3, 24);
    }
    VkBufferMemoryBarrier2 done[3];
    constexpr VkPipelineStageFlags2 compute = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    constexpr VkAccessFlags2 written = VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    // Fragment shaders read the records and index lists, while the statistics are read only by the
    // copy below, so each buffer waits for just the stage that uses it.
    buffer_barrier(done[0], g.records.buffer, compute, written, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
    buffer_barrier(done[1], g.index_lists.buffer, compute, written, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
    buffer_barrier(done[2], g.statistics.buffer, compute, written, VK_PIPELINE_STAGE_2_COPY_BIT,
                   VK_ACCESS_2_TRANSFER_READ_BIT);
    barriers(cb, done);
    const VkBufferCopy copy{0, 0, cull_statistics_bytes};
    vk.vkCmdCopyBuffer(cb, g.statistics.buffer, g.readback.buffer, 1, &copy);
    VkBufferMemoryBarrier2 to_host;
    // Makes the copied bytes available to host reads once the work completes; the invalidate in
    // cull_statistics_collect is still needed for memory that is not coherent.
    buffer_barrier(to_host, g.readback.buffer, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    barriers(cb, {&to_host, 1});
    timing_close(cb, context, region);
    g.statistics_pending = true;
}

}  // namespace tarnwick::render
