/*
 * Finds out on the GPU whether any sample of the floor is visible behind the opaque scene, and
 * leaves the count in a buffer for conditional rendering. floor_seen_start may begin the pipelines
 * early; floor_seen_record completes them, lays down or borrows the scene's depth, draws the floor
 * inside an occlusion query and copies the result. Each frame index maps to a slot with its own
 * query pool and buffer. The slot's armed flag tells floor_seen_condition whether this frame's
 * count was recorded.
 */
#include "passes/floor_seen/floor_seen.h"

#include <algorithm>
#include <span>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/vk_dispatch.h"
#include "passes/common/main_targets.h"
#include "passes/forward_scene/forward_draw.h"
#include "passes/ground/ground_pass.h"

namespace tarnwick::render {
namespace {

constexpr VkFormat colour_format = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;

// The mask folds the frame index onto four slots, so index 5 uses slot 1 again.
// floor_seen_condition repeats the same mask and has to stay in step with it.
Floor_Seen_Record& slot_of(Floor_Seen_Pass& p, const Render_Context& c) { return p.slots[c.index & 3u]; }

// Lets go of started pipelines as well as finished ones. It needs the device they were made on, so
// it has to run before p.device changes.
void pipelines_destroy(Floor_Seen_Pass& p) {
    if (p.device) {
        drop_started_pipeline(*p.device, p.scene_started);
        drop_started_pipeline(*p.device, p.floor_started);
        if (p.scene_pipeline) vk.vkDestroyPipeline(p.device->device, p.scene_pipeline, nullptr);
        if (p.floor_pipeline) vk.vkDestroyPipeline(p.device->device, p.floor_pipeline, nullptr);
    }
    p.scene_pipeline = p.floor_pipeline = VK_NULL_HANDLE;
}

// Both pipelines over the main targets' formats, one sample, no colour
// writes: the scene's depth (forward layout) and the floor's upper side
// (ground layout).
Graphics_Pipeline_Desc measure_desc() {
    Graphics_Pipeline_Desc desc;
    desc.colour_formats[0] = desc.colour_formats[1] = colour_format;
    desc.depth_format = depth_format;
    // With this comparison the floor passes only where no nearer scene depth lies in front of it,
    // which is what the query counts.
    desc.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    desc.depth_write = true;
    desc.colour_mask = 0;
    desc.cull_mode = VK_CULL_MODE_NONE;
    return desc;
}

Graphics_Pipeline_Desc scene_desc(const Floor_Seen_Inputs& f) {
    Graphics_Pipeline_Desc scene = measure_desc();
    scene.vert = "forward.vert";
    scene.frag = "floor_seen_depth.frag";
    scene.layout = f.pipeline_layout;
    standard_vertex_layout(scene);
    scene.specialisation = {0, 0, 0, 0, 0, 0, 0};
    return scene;
}

Graphics_Pipeline_Desc floor_desc(const Floor_Seen_Inputs& f) {
    Graphics_Pipeline_Desc floor = measure_desc();
    floor.vert = "ground.vert";
    floor.frag = "floor_seen.frag";
    floor.layout = f.ground->layout;
    // Without depth writes the floor can be drawn against a prepass depth attached in a read-only
    // layout.
    floor.depth_write = false;
    return floor;
}

// The pass follows the inputs' device: what it holds of another is let go.
void follow_device(Floor_Seen_Pass& p, const Floor_Seen_Inputs& f) {
    // Only the pipelines are handled here; the slots check their own device in floor_seen_ensure.
    if (p.device == f.device) return;
    pipelines_destroy(p);
    p.device = f.device;
}

// Takes each pipeline from its early start or makes it now. The two are handled separately, so if
// the second fails the first is kept and the next call retries only what is missing. The caller
// must have checked that f.ground is not null.
Vk_Error pipelines_ensure(Floor_Seen_Pass& p, const Floor_Seen_Inputs& f) {
    follow_device(p, f);
    if (p.scene_pipeline && p.floor_pipeline) return Vk_Error::None;
    if (!f.pipeline_layout || !f.ground->layout) return Vk_Error::No_Feature;
    if (!p.scene_pipeline)
        if (const Vk_Error e = take_or_make_pipeline(*f.device, p.scene_started, scene_desc(f), p.scene_pipeline);
            e != Vk_Error::None)
            return e;
    if (!p.floor_pipeline)
        if (const Vk_Error e = take_or_make_pipeline(*f.device, p.floor_started, floor_desc(f), p.floor_pipeline);
            e != Vk_Error::None)
            return e;
    return Vk_Error::None;
}

// Opens the rendering and leaves it open for the caller to end. The contents of c.colour become
// undefined, and without a prepass c.depth is cleared, so this has to come before anything drawn
// into them that must be kept.
void begin_measurement(VkCommandBuffer cb, Render_Context& c, Gpu_Image* prepass_depth) {
    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    const VkRenderingAttachmentInfo colour[2] = {
        colour_attachment(c.colour.view, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE),
        unattached_normals()};
    if (prepass_depth) {
        // The prepass's depth is read, not written: the floor draws no depth.
        image_transition(cb, *prepass_depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                         VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
        // The load keeps the prepass's depth to test against, and the store operation of none
        // leaves it intact for later readers.
        const VkRenderingAttachmentInfo depth =
            depth_attachment(prepass_depth->view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                             VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_NONE);
        begin_rendering(cb, c.render_width, c.render_height, colour, &depth);
        set_main_viewport(cb, c.render_width, c.render_height);
        return;
    }
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    // Only the occlusion query's count is wanted: nothing is kept.
    const VkRenderingAttachmentInfo depth = depth_attachment(c.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                                             VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    begin_rendering(cb, c.render_width, c.render_height, colour, &depth);
    set_main_viewport(cb, c.render_width, c.render_height);
}

}  // namespace

// Makes the slot's query pool and result buffer, or keeps them if both exist on this device.
Vk_Error floor_seen_ensure(Floor_Seen_Record& r, const Device& d, Gpu_Allocator& a) {
    if (r.device == &d && r.pool && r.result.buffer) return Vk_Error::None;
    floor_seen_release(r);
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_OCCLUSION;
    info.queryCount = 1;
    Vk_Error e = vk_check(vk.vkCreateQueryPool(d.device, &info, nullptr, &r.pool), Vk_Error::No_Feature);
    if (e != Vk_Error::None) return e;
    // Recorded before the buffer is allocated, so that a failure there can still release the pool.
    r.device = &d;
    r.allocator = &a;
    // Four bytes hold the single 32-bit count that conditional rendering reads.
    e = alloc_buffer(a, r.result, 4, VK_BUFFER_USAGE_CONDITIONAL_RENDERING_BIT_EXT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                     false, false, true);
    if (e != Vk_Error::None) floor_seen_release(r);
    return e;
}

// Does not wait for the GPU, so work that uses the pool or the buffer must have finished.
// Afterwards the slot has no buffer, and floor_seen_condition gives a null handle for it.
void floor_seen_release(Floor_Seen_Record& r) {
    if (r.device && r.pool) vk.vkDestroyQueryPool(r.device->device, r.pool, nullptr);
    if (r.allocator) gpu_buffer_destroy(*r.allocator, r.result);
    r = Floor_Seen_Record{};
}

void floor_seen_destroy(Floor_Seen_Pass& p) {
    for (Floor_Seen_Record& r : p.slots) floor_seen_release(r);
    pipelines_destroy(p);
    p = Floor_Seen_Pass{};
}

// Can be called repeatedly: a pipeline is started only when it is neither finished nor already
// under way. The descriptions are the ones pipelines_ensure uses, so what it takes over later
// matches what it would have made.
void floor_seen_start(Floor_Seen_Pass& p, const Floor_Seen_Inputs& f) {
    if (!f.device || !f.pipeline_layout || !f.ground || !f.ground->layout) return;
    follow_device(p, f);
    if (!p.scene_pipeline && !p.scene_started.valid())
        p.scene_started = start_graphics_pipeline(*f.device, scene_desc(f));
    if (!p.floor_pipeline && !p.floor_started.valid())
        p.floor_started = start_graphics_pipeline(*f.device, floor_desc(f));
}

// For a frame that does not call floor_seen_record. Otherwise the flag from the slot's last use
// would remain and offer an old count.
void floor_seen_disarm(Floor_Seen_Pass& p, const Render_Context& c) { slot_of(p, c).armed = false; }

// The count serves only conditional rendering, so without that device feature there is no point in
// measuring.
bool floor_seen_wanted(const Device& d, bool reflections_on) {
    return reflections_on && d.conditional_rendering && d.options.mirror_when_seen;
}

// Every early return leaves the slot unarmed, so a frame that cannot be measured, including one
// whose pipelines or buffer fail, reports no condition instead of an error.
void floor_seen_record(VkCommandBuffer cb, Floor_Seen_Pass& p, const Floor_Seen_Inputs& f, Render_Context& c,
                       const Request_View& request, const Ground_Plan& plan, const Ground_Constants& constants,
                       std::array<float, 2> jitter, bool reflections_on, Gpu_Image* prepass_depth) {
    Floor_Seen_Record& r = slot_of(p, c);
    r.armed = false;
    if (!f.device || !f.allocator || !floor_seen_wanted(*f.device, reflections_on)) return;
    if (plan.mode != Ground_Mode::Presentation_Floor || !f.scene || !f.ground) return;
    if (!scene_resident(*f.scene, request.header.scene_id)) return;
    // The floor draw reads the ground pass's descriptor set, so its frame constants must have been
    // written before this point.
    if (!f.ground->set || !f.ground->written.frame_constants || !c.depth.view) return;
    if (pipelines_ensure(p, f) != Vk_Error::None) return;
    if (floor_seen_ensure(r, *f.device, *f.allocator) != Vk_Error::None) return;

    // The prepass's depth serves when it is this frame's, single-sampled, of
    // the render size and of the batches drawn whole.
    if (prepass_depth && (!prepass_depth->view || prepass_depth->width != c.render_width ||
                          prepass_depth->height != c.render_height || prepass_depth->format != VK_FORMAT_D32_SFLOAT || prepass_depth->samples > 1 ||
                          f.device->options.pieces))
        prepass_depth = nullptr;
    // A query must be reset before it is used again, and the reset is not allowed inside a
    // rendering, hence its place before begin_measurement.
    vk.vkCmdResetQueryPool(cb, r.pool, 0, 1);
    begin_measurement(cb, c, prepass_depth);
    const Forward_Scene& s = *f.scene;
    // Filled once for the frame; of these values only the material index changes between runs.
    Forward_Constants k = forward_constants_for(request, f.device->options, jitter);
    k.light_count = float(f.light_count);
    const VkBuffer vertex_buffers[2] = {s.position_buffer.buffer, s.attribute_buffer.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.scene_pipeline);
    vk.vkCmdBindVertexBuffers(cb, 0, 2, vertex_buffers, offsets);
    vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    // Batches of one material whose index ranges follow each other are one
    // draw.
    Index_Run run;
    // Emits the pending run. A run with no indices emits nothing, which covers the first batch and
    // a scene with no opaque batches.
    auto draw = [&] {
        if (run.count) vk.vkCmdDrawIndexed(cb, run.count, 1, run.first, 0, 0);
    };
    // With a usable prepass the loop is empty, since the depth is already there. Otherwise batches
    // whose material index has no descriptor set are passed over.
    for (const Draw_Batch& b : prepass_depth ? std::span<const Draw_Batch>() : std::span<const Draw_Batch>(s.batches)) {
        // Glass and blended surfaces let the floor show through.
        if (b.blended || b.material >= s.material_sets.size()) continue;
        if (run.extend(b, b.material)) continue;
        // The pending run must go out before the next material is bound, or its triangles would be
        // drawn with that material's set and constants.
        draw();
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.pipeline_layout, 0, 1,
                                   &s.material_sets[b.material], 0, nullptr);
        k.material_index = float(b.material);
        vk.vkCmdPushConstants(cb, f.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                              sizeof k, &k);
        run.start(b, b.material);
    }
    draw();
    // The query opens after the scene is drawn, so only floor samples count. Without the precise
    // flag the count may be approximate, but it is zero exactly when no sample passed, and that is
    // all the condition tests.
    vk.vkCmdBeginQuery(cb, r.pool, 0, 0);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.floor_pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.ground->layout, 0, 1, &f.ground->set, 0, nullptr);
    vk.vkCmdPushConstants(cb, f.ground->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                          sizeof constants, &constants);
    vk.vkCmdDraw(cb, 6, 1, 0, 0);
    vk.vkCmdEndQuery(cb, r.pool, 0);
    // Copying query results is not allowed inside a rendering, so it ends first.
    vk.vkCmdEndRendering(cb);

    // The sample count, waited for, as the 32-bit value the conditional
    // rendering tests against zero.
    VkBufferMemoryBarrier2 before{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    // An earlier use of this slot may still be reading the buffer as its condition; the copy has
    // to wait for that read.
    before.srcStageMask = VK_PIPELINE_STAGE_2_CONDITIONAL_RENDERING_BIT_EXT;
    before.srcAccessMask = VK_ACCESS_2_CONDITIONAL_RENDERING_READ_BIT_EXT;
    before.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    before.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    before.srcQueueFamilyIndex = before.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    before.buffer = r.result.buffer;
    before.size = VK_WHOLE_SIZE;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.bufferMemoryBarrierCount = 1;
    dep.pBufferMemoryBarriers = &before;
    vk.vkCmdPipelineBarrier2(cb, &dep);
    // Without the 64-bit flag the result is written as 32 bits, which matches the buffer's four
    // bytes.
    vk.vkCmdCopyQueryPoolResults(cb, r.pool, 0, 1, r.result.buffer, 0, 4, VK_QUERY_RESULT_WAIT_BIT);
    // The copy keeps the buffer, the range and the queue families; only the stages and accesses
    // turn round, so the new count is visible to the conditional read.
    VkBufferMemoryBarrier2 after = before;
    after.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    after.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    after.dstStageMask = VK_PIPELINE_STAGE_2_CONDITIONAL_RENDERING_BIT_EXT;
    after.dstAccessMask = VK_ACCESS_2_CONDITIONAL_RENDERING_READ_BIT_EXT;
    dep.pBufferMemoryBarriers = &after;
    vk.vkCmdPipelineBarrier2(cb, &dep);
    // Set only after the copy and its barrier are in the command buffer, so an armed slot has a
    // count on its way.
    r.armed = true;
}

// Must be given a context with the same index as the recording. A null handle means that there is
// no count to test, not that the floor is hidden.
VkBuffer floor_seen_condition(const Floor_Seen_Pass& p, const Render_Context& c) {
    const Floor_Seen_Record& r = p.slots[c.index & 3u];
    return r.armed && r.result.buffer ? r.result.buffer : VK_NULL_HANDLE;
}

}  // namespace tarnwick::render
