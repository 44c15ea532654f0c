/*
 * Records one-shot command buffers, submits them, and waits for them through a pair of command
 * buffers and fences held in each render context. begin_one_shot opens the current buffer, barrier
 * and copy helpers record into it, and submit_and_wait or submit_no_wait closes the sequence; the
 * latter swaps in the spare pair so that recording can go on while the GPU works. Vulkan results
 * of the recording and submission steps pass through step, which turns a loss into a lasting mark
 * on the context. Staging buffers are kept on a retired list until the submission that reads them
 * is over. Contexts are lent from a locked pool.
 */
#include "gpu/context.h"

#include <algorithm>

#include "gpu/platform.h"
#include "gpu/poison.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// The device-lost rule: a lost device marks the context. A fence wait past
// its limit counts as lost too, but the GPU is still working on that
// submission: the device is first waited for (it finishes, or the system
// resets it and loses it), so that the callers' clean-up never frees what the
// submission still reads or writes; the helper then ends and is restarted.
Vk_Error step(Render_Context& c, VkResult result) {
    // VK_TIMEOUT is a success code in Vulkan, not an error, so it is tested by itself below beside
    // the checked result.
    const Vk_Error e = vk_check(result, Vk_Error::Submit_Failed);
    if (result == VK_TIMEOUT && c.device && c.device->device) vk.vkDeviceWaitIdle(c.device->device);
    if (e == Vk_Error::Device_Lost || result == VK_TIMEOUT) {
        c.device_lost = true;
        return Vk_Error::Device_Lost;
    }
    return e;
}

Vk_Error end_and_submit(Render_Context& c) {
    Vk_Error e = step(c, vk.vkEndCommandBuffer(c.command_buffer));
    if (e != Vk_Error::None) return e;
    c.recording = false;
    // Zero means not yet taken, so when a context submits several times between acquire and
    // release, the time of the first submission is kept. context_release sets it back to zero.
    if (c.timestamp_pool && c.timestamps_on && c.cpu_submit_time == 0) c.cpu_submit_time = performance_counter();
    VkCommandBufferSubmitInfo cb{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    cb.commandBuffer = c.command_buffer;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &cb;
    return step(c, vk.vkQueueSubmit2(c.device->queue, 1, &submit, c.fence));
}

// Adds the finished regions of the last submission to the per-label totals. Pair i owns queries 2i
// and 2i + 1, so pair 3 starts at query 6 and ends at query 7. Totals build up over submissions
// until context_release clears them.
void gather_timestamps(Render_Context& c) {
    if (!c.timestamp_pool || !c.timestamps_on || c.pair_count == 0) return;
    const uint32_t pairs = std::min<uint32_t>(c.pair_count, 32);
    // Each query comes with its availability word: a region whose end was
    // never written (or not yet reached) is skipped, never read as a value.
    uint64_t results[64][2] = {};
    // No wait flag is passed, so the call gives VK_NOT_READY when some query has no value; that
    // result is accepted below because the availability words tell which pairs can be used.
    const VkResult r = vk.vkGetQueryPoolResults(c.device->device, c.timestamp_pool, 0, 2 * pairs, sizeof(results),
                                                results, sizeof(results[0]),
                                                VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    c.pair_count = 0;
    c.timing_open_mask = 0;
    if (r != VK_SUCCESS && r != VK_NOT_READY) return;
    for (uint32_t i = 0; i < pairs; ++i) {
        if (results[2 * i][1] == 0 || results[2 * i + 1][1] == 0) continue;
        const uint64_t start = results[2 * i][0], end = results[2 * i + 1][0];
        if (end < start) continue;
        // Zero stands for no start seen yet; afterwards the smallest start over all gathered pairs
        // is kept.
        if (c.earliest_gpu_time == 0 || start < c.earliest_gpu_time) c.earliest_gpu_time = start;
        const uint32_t label = c.pair_labels[i];
        uint32_t slot = 0;
        while (slot < c.label_count && c.label_table.label[slot] != label) ++slot;
        // Regions sharing a label are summed: two of 100 and 40 ticks give 140 ticks and 2 pairs,
        // while first_start stays that of the first one. Once 32 different labels are held, a new
        // label is dropped.
        if (slot < c.label_count) {
            c.label_table.ticks[slot] += end - start;
            c.label_table.pairs[slot] += 1;
        } else if (c.label_count < 32) {
            c.label_table.label[slot] = label;
            c.label_table.first_start[slot] = start;
            c.label_table.ticks[slot] = end - start;
            c.label_table.pairs[slot] = 1;
            c.label_table.flags[slot] = 0;
            ++c.label_count;
        }
    }
}

// The caller must know that no submission still reads these buffers; nothing is waited for here.
void destroy_retired(Gpu_Allocator& allocator, std::vector<Gpu_Buffer>& retired) {
    for (Gpu_Buffer& b : retired) gpu_buffer_destroy(allocator, b);
    retired.clear();
}

}  // namespace

// Leaves c.command_buffer recording, or returns an error. A context once marked lost is refused
// here, before any Vulkan call.
Vk_Error begin_one_shot(Render_Context& c) {
    if (!c.device || !c.device->device || !c.command_buffer) return Vk_Error::No_Device;
    if (c.device_lost) return Vk_Error::Device_Lost;
    // The buffer is still open from earlier recording, so new commands are appended to it and the
    // fence, the buffer and the timestamp queries are not reset. The flag serves one call only.
    if (c.keep_open) {
        c.keep_open = false;
        return Vk_Error::None;
    }
    // The fence guards the last submission of this very buffer, which must not be reset while the
    // GPU executes it. The fence is reset only after the wait, since a submission needs an
    // unsignalled one.
    Vk_Error e = step(c, vk.vkWaitForFences(c.device->device, 1, &c.fence, VK_TRUE, fence_wait_limit_ns));
    if (e != Vk_Error::None) return e;
    if ((e = step(c, vk.vkResetFences(c.device->device, 1, &c.fence))) != Vk_Error::None) return e;
    if ((e = step(c, vk.vkResetCommandBuffer(c.command_buffer, 0))) != Vk_Error::None) return e;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if ((e = step(c, vk.vkBeginCommandBuffer(c.command_buffer, &begin))) != Vk_Error::None) return e;
    c.recording = true;
    if (c.timestamp_pool && c.timestamps_on) {
        // Queries must be reset before they are written again; 64 covers the two queries of each
        // of the 32 pairs.
        vk.vkCmdResetQueryPool(c.command_buffer, c.timestamp_pool, 0, 64);
        c.pair_count = 0;
        c.timing_open_mask = 0;
    }
    return Vk_Error::None;
}

Vk_Error submit_and_wait(Render_Context& c) {
    Vk_Error e = end_and_submit(c);
    if (e != Vk_Error::None) return e;
    // Submitted: the buffer is no longer recording, whatever the wait gives
    // (a failed wait must not end and submit it a second time).
    c.recording = false;
    if ((e = step(c, vk.vkWaitForFences(c.device->device, 1, &c.fence, VK_TRUE, fence_wait_limit_ns))) !=
        Vk_Error::None)
        return e;
    // A fence signals only after all work submitted earlier to the same queue, so an overlapped
    // submission made before this one has finished too.
    c.in_flight = false;
    gather_timestamps(c);
    return Vk_Error::None;
}

Vk_Error submit_no_wait(Render_Context& c) {
    // Timestamps are gathered only after a wait, and the next begin_one_shot resets the query
    // pool, so a context that times gives up the overlap.
    if (c.timestamp_pool && c.timestamps_on) return submit_and_wait(c);
    const Vk_Error e = end_and_submit(c);
    if (e != Vk_Error::None) return e;
    // After the swap the spare pair is the one in flight, which is why the in-flight waits use
    // spare_fence. The next begin_one_shot waits on the other fence and can record at once if that
    // one is signalled.
    std::swap(c.command_buffer, c.spare_command_buffer);
    std::swap(c.fence, c.spare_fence);
    c.recording = false;
    c.in_flight = true;
    return Vk_Error::None;
}

Vk_Error wait_in_flight(Render_Context& c) {
    if (!c.in_flight) return Vk_Error::None;
    const Vk_Error e = step(c, vk.vkWaitForFences(c.device->device, 1, &c.spare_fence, VK_TRUE, fence_wait_limit_ns));
    if (e != Vk_Error::None) return e;
    c.in_flight = false;
    return Vk_Error::None;
}

// Records the barrier only. It does not update the layout stored in Gpu_Image, so a caller that
// changes a layout through it must keep that field right for later image_transition calls.
void image_barrier(VkCommandBuffer cb, VkImage image, const Image_Barrier& in) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = in.src_stage;
    b.srcAccessMask = in.src_access;
    b.dstStageMask = in.dst_stage;
    b.dstAccessMask = in.dst_access;
    b.oldLayout = in.from;
    b.newLayout = in.to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {in.aspect, in.level, in.levels, in.layer, in.layers};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    vk.vkCmdPipelineBarrier2(cb, &dep);
}

// Moves the image from its recorded layout to a new one. The field changes when the command is
// recorded, not when it runs, so command buffers touching one image must be submitted in the order
// they were recorded. From UNDEFINED the old contents may be discarded and there is no earlier
// write to make available.
void image_transition(VkCommandBuffer cb, Gpu_Image& image, VkImageLayout layout, VkPipelineStageFlags2 dst_stage,
                      VkAccessFlags2 dst_access, uint32_t layers) {
    image_barrier(cb, image.image,
                  {.from = VkImageLayout(image.layout),
                   .to = layout,
                   .src_access = image.layout == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : VK_ACCESS_2_MEMORY_WRITE_BIT,
                   .dst_stage = dst_stage,
                   .dst_access = dst_access,
                   .layers = layers,
                   .aspect = aspect_of_format(VkFormat(image.format))});
    image.layout = uint32_t(layout);
}

// Applies to all memory the stages touch and cannot change an image layout; image_barrier does
// that.
void memory_barrier(VkCommandBuffer cb, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                    VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
    VkMemoryBarrier2 b{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    b.srcStageMask = src_stage;
    b.srcAccessMask = src_access;
    b.dstStageMask = dst_stage;
    b.dstAccessMask = dst_access;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &b;
    vk.vkCmdPipelineBarrier2(cb, &dep);
}

// Covers the whole buffer, whichever part was written, and keeps it in the same queue family.
void buffer_barrier(VkCommandBuffer cb, VkBuffer buffer, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                    VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
    VkBufferMemoryBarrier2 b{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    b.srcStageMask = src_stage;
    b.srcAccessMask = src_access;
    b.dstStageMask = dst_stage;
    b.dstAccessMask = dst_access;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.buffer = buffer;
    b.offset = 0;
    b.size = VK_WHOLE_SIZE;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.bufferMemoryBarrierCount = 1;
    dep.pBufferMemoryBarriers = &b;
    vk.vkCmdPipelineBarrier2(cb, &dep);
}

// Copies each staging buffer into mip 0, layer 0 of its image and leaves the image ready for
// sampling in fragment shaders. The staging buffers are not freed here: with overlap the GPU may
// still be reading them on return.
Vk_Error upload_pending(Render_Context& c, std::vector<Pending_Upload>& pending, bool overlap_off) {
    Vk_Error e = begin_one_shot(c);
    if (e != Vk_Error::None) return e;
    for (Pending_Upload& up : pending) {
        if (!up.destination || !up.destination->image || !up.staging.buffer) continue;
        Gpu_Image& image = *up.destination;
        image_transition(c.command_buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_WRITE_BIT);
        // Zero offset, row length and image height mean that the texels start at byte 0 and are
        // tightly packed.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {image.width, image.height, 1};
        vk.vkCmdCopyBufferToImage(c.command_buffer, up.staging.buffer, image.image,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        image_transition(c.command_buffer, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    }
    return overlap_off ? submit_and_wait(c) : submit_no_wait(c);
}

// Uploads the pending batch while keeping the staging memory of at most one submitted batch: the
// previous batch is waited for and freed, then the new one is submitted and takes its place in
// retired. An empty list returns early, and the previous batch then stays retired.
Vk_Error flush_staging_behind(Render_Context& c, Gpu_Allocator& allocator, std::vector<Pending_Upload>& pending,
                              std::vector<Gpu_Buffer>& retired) {
    if (pending.empty()) return Vk_Error::None;
    if (c.in_flight) {
        const Vk_Error e =
            step(c, vk.vkWaitForFences(c.device->device, 1, &c.spare_fence, VK_TRUE, fence_wait_limit_ns));
        if (e != Vk_Error::None) return e;
        c.in_flight = false;
    }
    destroy_retired(allocator, retired);
    const Vk_Error e = upload_pending(c, pending, c.device && !c.device->options.submit_overlap);
    if (e != Vk_Error::None) return e;
    // Reached only when the upload succeeded; after an error the buffers remain in pending, still
    // the caller's to deal with.
    for (Pending_Upload& up : pending) retired.push_back(up.staging);
    pending.clear();
    return Vk_Error::None;
}

// Frees the retired staging buffers once the overlapped submission is over. A lost device also
// leads to freeing, since step has waited for the device after a timeout and a lost one needs its
// objects destroyed all the same.
void wait_in_flight_for_staging(Render_Context& c, Gpu_Allocator& allocator, std::vector<Gpu_Buffer>& retired) {
    if (c.in_flight) {
        const VkResult r = vk.vkWaitForFences(c.device->device, 1, &c.spare_fence, VK_TRUE, fence_wait_limit_ns);
        const Vk_Error e = step(c, r);
        if (e == Vk_Error::None) {
            c.in_flight = false;
        } else if (e != Vk_Error::Device_Lost) {
            // The GPU may still read these buffers; keep them for a later wait.
            return;
        }
    }
    destroy_retired(allocator, retired);
}

// Lends the first idle context and blocks while all are busy. The flag is tested and set under the
// pool lock, so two threads cannot get the same context; each acquire needs a context_release.
Render_Context& context_acquire(Context_Pool& pool) {
    std::unique_lock guard(pool.lock);
    for (;;) {
        for (uint32_t i = 0; i < pool.count; ++i) {
            Render_Context& c = pool.contexts[i];
            if (!c.busy) {
                c.busy = true;
                c.acquire_word = 0;
                return c;
            }
        }
        pool.changed.wait(guard);
    }
}

// Timing results must be read before this call, which wipes them. The wipe comes before busy is
// cleared, as another thread may own the context from then on. device_lost and in_flight are left
// as they are.
void context_release(Context_Pool& pool, Render_Context& c) {
    c.label_count = 0;
    c.label_table = Label_Table{};
    c.cpu_submit_time = 0;
    c.earliest_gpu_time = 0;
    {
        std::lock_guard guard(pool.lock);
        c.busy = false;
    }
    // One context became free, so waking one waiter is enough.
    pool.changed.notify_one();
}

}  // namespace tarnwick::render
