/*
 * Turns the resident scene's drawn bounds and the forward pass's light list into the values the
 * frame's lighting needs, and records the upload of the finished constants block. The key light,
 * both cluster views and the constants inputs read the same bounds, so the scene has to be placed
 * before they are called. The camera's view goes on into the constants inputs by pointer. The
 * forward pass is only read here; the upload is the one function that records commands.
 */
#include "engine/frame/light_stages.h"

#include <algorithm>

#include "gpu/vk_dispatch.h"
#include "passes/forward/scene_upload.h"
#include "passes/gobo/gobo_binding.h"

namespace tarnwick::render {
namespace {

constexpr VkPipelineStageFlags2 shader_stages = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                                                VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
                                                VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;

// With `before` set, shader reads recorded earlier finish before the transfer overwrites the
// buffer; otherwise the transfer's write becomes visible to the shader reads that follow. Without
// the first, a preceding draw could see the new block; without the second, a later one could see
// the old.
void constants_barrier(VkCommandBuffer cb, VkBuffer buffer, bool before) {
    VkBufferMemoryBarrier2 b{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    const VkPipelineStageFlags2 shaders = shader_stages;
    const VkAccessFlags2 reads = VK_ACCESS_2_SHADER_STORAGE_READ_BIT;
    b.srcStageMask = before ? shaders : VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    b.srcAccessMask = before ? reads : VK_ACCESS_2_TRANSFER_WRITE_BIT;
    b.dstStageMask = before ? VK_PIPELINE_STAGE_2_TRANSFER_BIT : shaders;
    b.dstAccessMask = before ? VK_ACCESS_2_TRANSFER_WRITE_BIT : reads;
    // Ownership stays with the same queue family; the barrier only orders access.
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.buffer = buffer;
    b.size = VK_WHOLE_SIZE;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.bufferMemoryBarrierCount = 1;
    dep.pBufferMemoryBarriers = &b;
    vk.vkCmdPipelineBarrier2(cb, &dep);
}

Key_Scene key_scene_of(const Forward_Pass& f) {
    Key_Scene s;
    s.uploaded = f.scene.uploaded;
    const Box6 b = scene_drawn_bounds(f.scene);
    // An inverted box (minimum x above maximum x) counts as empty and leaves the default bounds in
    // place.
    if (s.uploaded && b[0] <= b[3]) {
        s.min = {b[0], b[1], b[2]};
        s.max = {b[3], b[4], b[5]};
    }
    return s;
}

// Shared by the camera's view and the mirrored one; a null `mirror` gives the plain camera.
Cluster_View fitted_cluster_view(const Forward_Pass& f, const Request_View& request, const Render_Context& context,
                                 std::array<float, 2> jitter, const Mirror_Plane* mirror) {
    const Helper_Options& options = options_of(f.device);
    if (!f.scene.uploaded)
        return camera_cluster_view(request, context, {jitter[0], jitter[1]}, mirror, nullptr, options);
    const Box6 box = scene_drawn_bounds(f.scene);
    Bounds bounds;
    bounds.min_x = box[0], bounds.min_y = box[1], bounds.min_z = box[2];
    bounds.max_x = box[3], bounds.max_y = box[4], bounds.max_z = box[5];
    // Invalid bounds are passed as null, the same as when no scene is uploaded.
    return camera_cluster_view(request, context, {jitter[0], jitter[1]}, mirror, bounds.valid() ? &bounds : nullptr,
                               options);
}

}  // namespace

Key_Light_Frame key_light_stage(const Forward_Pass& f, const Request_View& request, uint32_t sample_index) {
    return key_light_prepare(f.light_list, request, key_scene_of(f), sample_index);
}

Cluster_View frame_cluster_view(const Forward_Pass& f, const Request_View& request, const Render_Context& context,
                                std::array<float, 2> jitter) {
    return fitted_cluster_view(f, request, context, jitter, nullptr);
}

Cluster_View frame_mirror_view(const Forward_Pass& f, const Request_View& request, const Render_Context& context,
                               std::array<float, 2> jitter, const std::array<float, 3>& point,
                               const std::array<float, 3>& normal) {
    const Mirror_Plane plane{{point[0], point[1], point[2]}, {normal[0], normal[1], normal[2]}};
    return fitted_cluster_view(f, request, context, jitter, &plane);
}

Frame_Constants_Inputs frame_constants_inputs(const Forward_Pass& f, const Request_View& request,
                                              const Render_Context& context, const Key_Light_Frame&,
                                              const Cluster_View& camera, bool culling_on, uint32_t sample_index) {
    Frame_Constants_Inputs in;
    in.lights = f.light_list.lights();
    // Only the address is kept, so `camera` must outlive the returned inputs.
    in.camera_view = &camera;
    in.culling_on = culling_on;
    in.sample_index = sample_index;
    // A supersampled frame is drawn larger than it is delivered: the sizes
    // given in output pixels (the halftone cell, the line width, the tile's
    // place) are drawn that many times larger.
    if (context.output_width > 0 && context.render_width > 0)
        in.output_scale = float(context.render_width) / float(context.output_width);
    // Set before the display mode, which is worked out from this copy.
    in.options = options_of(f.device);
    in.display_mode = effective_display_mode(request, in.options);
    in.enhanced = context.device && context.device->report.tier == Tier::Enhanced;
    in.gobo_prepared = gobo_ready(f.gobo);
    const Box6 b = scene_drawn_bounds(f.scene);
    // The longest side of the box: from (-1, 0, 0) to (1, 3, 1) the sides are 2, 3 and 1, giving
    // 3. An empty box keeps the default.
    if (f.scene.uploaded && b[0] <= b[3])
        in.source_extent = std::max({b[3] - b[0], b[4] - b[1], b[5] - b[2]});
    return in;
}

void frame_constants_upload(VkCommandBuffer cb, const Gpu_Buffer& buffer, const Frame_Constants& constants) {
    if (!buffer.buffer) return;
    constants_barrier(cb, buffer.buffer, true);
    // Vulkan copies the block into the command buffer while recording, so the caller may change
    // `constants` afterwards. The command must be recorded outside a render pass and takes at most
    // 65536 bytes, in a multiple of four.
    vk.vkCmdUpdateBuffer(cb, buffer.buffer, 0, sizeof constants, &constants);
    constants_barrier(cb, buffer.buffer, false);
}

}  // namespace tarnwick::render
