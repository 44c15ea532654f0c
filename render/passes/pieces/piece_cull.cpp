/*
 * Sets up and records a compute culling of mesh pieces, then issues the indirect draws it wrote.
 * pieces_create builds the pipeline and its one descriptor set. pieces_cull_record sizes the
 * output buffers, uploads the piece, box and level records when they changed, and dispatches once
 * a view. pieces_draw_culled later reads the commands and counts from the same ranges, so its
 * draws must execute after the culling. The two are tied by gpu_selected, culled_pieces and
 * culled_batches in the pass: a view without a current selection draws nothing.
 */
#include "passes/pieces/piece_cull.h"

#include <algorithm>
#include <cstring>

#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {
namespace {

// In binding order: pieces, boxes, draws, counts, boxes again, levels. The layout, the pool and
// the descriptor writes share this table, so a new binding must also extend the buffer list in
// pieces_cull_record.
constexpr VkDescriptorType cull_bindings[6] = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                               VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                               VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};

// A host-visible storage buffer holding `bytes` (at least 4).
bool write_records(Gpu_Allocator& a, Gpu_Buffer& buffer, const void* data, size_t bytes) {
    // The old buffer goes first, so no submission still running may read it; the caller waits for
    // that.
    gpu_buffer_destroy(a, buffer);
    // Vulkan rejects a buffer of size 0, hence the minimum of 4 bytes for an empty record list. An
    // allocation without a mapping counts as a failure too, since the copy below needs one.
    if (alloc_buffer(a, buffer, std::max<uint64_t>(bytes, 4), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, false, false) !=
            Vk_Error::None ||
        !buffer.allocation.mapped)
        return false;
    if (bytes) std::memcpy(buffer.allocation.mapped, data, bytes);
    // Host writes to memory that is not coherent reach the GPU only after a flush.
    allocation_flush(a, buffer.allocation);
    return true;
}

}  // namespace

// On a device without draw_indirect_count the pass keeps a null pipeline, which makes
// pieces_cull_record return false. Each step runs only if those before it succeeded.
Vk_Error pieces_create(const Device& device, Gpu_Allocator& allocator, Pieces_Pass& pass) {
    pieces_views_destroy(pass);
    if (!device.draw_indirect_count) return Vk_Error::None;
    // Set before anything is created, because pieces_views_destroy returns at once without a
    // device and could not release a half-built pass.
    pass.device = &device;
    pass.allocator = &allocator;
    Vk_Error e = create_compute_layout(device, cull_bindings, sizeof(Piece_Cull_Push), pass.set_layout, pass.layout);
    if (e == Vk_Error::None) e = create_descriptor_pool(device, cull_bindings, 1, false, pass.pool);
    if (e == Vk_Error::None) e = allocate_sets(device, pass.pool, pass.set_layout, {&pass.set, 1});
    if (e == Vk_Error::None)
        e = create_compute_pipeline(device, "pieces_cull.comp", pass.layout, VK_NULL_HANDLE, pass.pipeline);
    if (e != Vk_Error::None) pieces_views_destroy(pass);
    return e;
}

Vk_Error pieces_ensure_room(Pieces_Pass& pass, Gpu_Allocator& allocator, int64_t piece_count, int64_t batch_count) {
    // Capacities only grow while the allocator stays the same; a smaller set reuses the larger
    // buffers.
    if (pass.allocator == &allocator && pass.piece_capacity >= piece_count && pass.batch_capacity >= batch_count &&
        pass.piece_draws.buffer)
        return Vk_Error::None;
    // The old buffers must go back to the allocator that made them, which may differ from the new
    // one.
    if (pass.allocator) {
        gpu_buffer_destroy(*pass.allocator, pass.piece_draws);
        gpu_buffer_destroy(*pass.allocator, pass.batch_counts);
    }
    pass.allocator = &allocator;
    pass.piece_capacity = std::max<int64_t>(piece_count, 1);
    pass.batch_capacity = std::max<int64_t>(batch_count, 1);
    // Room for every piece to be drawn in every view: 1,000 pieces take 1,000 x 5 x 20 = 100,000
    // bytes. The counts need 4 bytes a batch and view, so 40 batches take 800.
    Vk_Error e = alloc_buffer(allocator, pass.piece_draws, uint64_t(pass.piece_capacity) * piece_cull_views * piece_draw_bytes,
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, false, false,
                              true);
    if (e == Vk_Error::None)
        e = alloc_buffer(allocator, pass.batch_counts, uint64_t(pass.batch_capacity) * piece_cull_views * 4,
                         VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                             VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
                         false, false, true);
    if (e != Vk_Error::None) {
        gpu_buffer_destroy(allocator, pass.piece_draws);
        gpu_buffer_destroy(allocator, pass.batch_counts);
        pass.piece_capacity = pass.batch_capacity = 0;
    }
    return e;
}

// Waits for nothing itself, so the GPU must be done with the pass. The descriptor set is not freed
// by hand, as it goes with its pool. Resetting the struct makes a second call do nothing.
void pieces_views_destroy(Pieces_Pass& pass) {
    if (!pass.device) return;
    if (pass.allocator)
        for (Gpu_Buffer* b : {&pass.piece_draws, &pass.batch_counts, &pass.pieces, &pass.boxes, &pass.levels})
            gpu_buffer_destroy(*pass.allocator, *b);
    const VkDevice d = pass.device->device;
    if (pass.pipeline) vk.vkDestroyPipeline(d, pass.pipeline, nullptr);
    if (pass.pool) vk.vkDestroyDescriptorPool(d, pass.pool, nullptr);
    if (pass.layout) vk.vkDestroyPipelineLayout(d, pass.layout, nullptr);
    if (pass.set_layout) vk.vkDestroyDescriptorSetLayout(d, pass.set_layout, nullptr);
    pass = Pieces_Pass{};
}

Piece_Cull_Push piece_cull_push(const Piece_View& view, uint32_t view_index, uint32_t piece_count,
                                uint32_t batch_count) {
    Piece_Cull_Push p{};
    std::memcpy(p.planes, view.planes, sizeof p.planes);
    p.piece_count = piece_count;
    // Bases are in elements, not bytes, and packed by the current counts rather than the
    // capacities. With 100 pieces and 8 batches, view 2 starts at command 200 and count 16;
    // pieces_draw_culled must compute the same places.
    p.command_base = view_index * piece_count;
    p.count_base = view_index * batch_count;
    p.instances = 1;
    std::copy(view.eye, view.eye + 3, p.eye);
    p.level_factor = view.depth_key ? 0.0f : view.level_factor;
    return p;
}

bool pieces_cull_record(VkCommandBuffer cb, Render_Context& context, Pieces_Pass& pass, const Piece_Set& set,
                        uint32_t batch_count, uint32_t first_view, std::span<const Piece_View> views) {
    if (first_view >= piece_cull_views) return false;
    // Rows past the last view are dropped: first_view 3 with four rows gives n = 2.
    const uint32_t n = uint32_t(std::min<size_t>(views.size(), piece_cull_views - first_view));
    // Cleared before the checks below, so each later return of false leaves the requested views
    // unselected.
    for (uint32_t v = first_view; v < first_view + n; ++v) pass.gpu_selected[v] = 0;
    if (!pass.pipeline || !pass.allocator || set.pieces.empty() || !set.level_index_buffer.buffer || n == 0 ||
        set.world_boxes.size() != set.pieces.size())
        return false;
    // Another set or other counts than the other views were culled with:
    // their selections are stale.
    if (pass.culled_pieces != set.pieces.size() || pass.culled_batches != batch_count ||
        pass.written_for != set.level_index_buffer.buffer)
        pass.gpu_selected.fill(0);
    const int64_t piece_count = int64_t(set.pieces.size());
    if (pieces_ensure_room(pass, *pass.allocator, piece_count, batch_count) != Vk_Error::None) return false;
    if (pass.written_for != set.level_index_buffer.buffer || pass.written_boxes != set.boxes_revision) {
        if (context.in_flight) wait_in_flight(context);
        Gpu_Allocator& a = *pass.allocator;
        // Forgotten until all the uploads and descriptor writes are done; if one fails, the next
        // call uploads again instead of trusting partial records.
        pass.written_for = VK_NULL_HANDLE;
        if (!write_records(a, pass.pieces, set.pieces.data(), set.pieces.size() * sizeof(Piece)) ||
            !write_records(a, pass.boxes, set.world_boxes.data(), set.world_boxes.size() * sizeof(Piece_Box)) ||
            !write_records(a, pass.levels, set.levels.data(), set.levels.size() * sizeof(Piece_Level)))
            return false;
        const VkDescriptorBufferInfo buffers[6] = {
            {pass.pieces.buffer, 0, VK_WHOLE_SIZE},       {pass.boxes.buffer, 0, VK_WHOLE_SIZE},
            {pass.piece_draws.buffer, 0, VK_WHOLE_SIZE},  {pass.batch_counts.buffer, 0, VK_WHOLE_SIZE},
            {pass.boxes.buffer, 0, VK_WHOLE_SIZE},        {pass.levels.buffer, 0, VK_WHOLE_SIZE}};
        VkWriteDescriptorSet writes[6];
        for (uint32_t b = 0; b < 6; ++b) writes[b] = buffer_write(pass.set, b, &buffers[b], cull_bindings[b]);
        vk.vkUpdateDescriptorSets(pass.device->device, 6, writes, 0, nullptr);
        pass.written_for = set.level_index_buffer.buffer;
        pass.written_boxes = set.boxes_revision;
    }
    pass.culled_pieces = uint32_t(piece_count);
    pass.culled_batches = batch_count;
    // Clears just the counts of the views being culled, so the others keep theirs. For first_view
    // 1, n = 4 and 10 batches this is 160 bytes from offset 40.
    vk.vkCmdFillBuffer(cb, pass.batch_counts.buffer, uint64_t(first_view) * batch_count * 4, uint64_t(n) * batch_count * 4,
                       0);
    // The shader must see the cleared counts, and must not overwrite commands that earlier
    // indirect draws are still reading.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                   VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pass.layout, 0, 1, &pass.set, 0, nullptr);
    for (uint32_t v = 0; v < n; ++v) {
        const Piece_Cull_Push push = piece_cull_push(views[v], first_view + v, uint32_t(piece_count), batch_count);
        vk.vkCmdPushConstants(cb, pass.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
        // Rounded up to groups of 64 pieces: 64 pieces take one group, 65 take two.
        vk.vkCmdDispatch(cb, (uint32_t(piece_count) + 63) / 64, 1, 1);
        pass.gpu_selected[first_view + v] = 1;
    }
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT, VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT);
    return true;
}

void pieces_draw_culled(VkCommandBuffer cb, const Pieces_Pass& pass, uint32_t view, uint32_t batch,
                        uint32_t first_piece, uint32_t piece_count) {
    if (view >= piece_cull_views || !pass.gpu_selected[view] || piece_count == 0) return;
    // The sum is taken in 64 bits so that large arguments cannot wrap past the check. Ranges
    // outside the last culling are skipped.
    if (batch >= pass.culled_batches || uint64_t(first_piece) + piece_count > pass.culled_pieces) return;
    // For view 1 of 100 pieces and 8 batches, first_piece 10 and batch 3 give byte (100 + 10) x 20
    // = 2,200 for the commands and (8 + 3) x 4 = 44 for the count. piece_count caps the GPU's
    // count, so a batch cannot run into the next one's commands.
    const uint64_t command = (uint64_t(view) * pass.culled_pieces + first_piece) * piece_draw_bytes;
    const uint64_t count = (uint64_t(view) * pass.culled_batches + batch) * 4;
    vk.vkCmdDrawIndexedIndirectCount(cb, pass.piece_draws.buffer, command, pass.batch_counts.buffer, count, piece_count,
                                     piece_draw_bytes);
}

}  // namespace tarnwick::render
