/*
 * Gathers the state a scene draw needs and decides which indices it covers. A pass takes its
 * constants and vertex layout from here, checks that the resident scene is the requested one, then
 * binds a material and draws a range for its batches. Those ranges come from the coarse stream
 * when it is usable and from the batches themselves otherwise. Piece culling on the GPU is an
 * optional step recorded before the drawing, and a false result sends the caller to its other
 * selection.
 */
#include "passes/forward_scene/forward_draw.h"

#include <algorithm>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "gpu/device.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

Forward_Constants forward_constants_for(const Request_View& request, const Helper_Options& options,
                                        std::array<float, 2> jitter) {
    Forward_Constants c;
    const Mat4 vp = view_projection_of(request);
    std::copy(std::begin(vp.m), std::end(vp.m), c.view_projection);
    const wire::CameraRecord& camera = request.header.camera;
    c.eye[0] = camera.eye_x;
    c.eye[1] = camera.eye_y;
    c.eye[2] = camera.eye_z;
    c.display_mode = float(effective_display_mode(request, options));
    c.jitter[0] = jitter[0];
    c.jitter[1] = jitter[1];
    return c;
}

void standard_vertex_layout(Graphics_Pipeline_Desc& desc, uint32_t locations) {
    desc.vertex_bindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}, {1, 36, VK_VERTEX_INPUT_RATE_VERTEX}};
    desc.vertex_attributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                              {1, 1, VK_FORMAT_R32G32B32_SFLOAT, 0},
                              {2, 1, VK_FORMAT_R32G32_SFLOAT, 12},
                              {3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 20}};
    // Cuts the list from the end, so 3 drops the tangent. A count above 4 would add zeroed
    // attributes, not real ones.
    desc.vertex_attributes.resize(locations);
}

bool scene_resident(const Forward_Scene& scene, uint64_t scene_id) {
    return scene.uploaded && scene.scene_id == scene_id;
}

Box6 scene_drawn_bounds(const Forward_Scene& scene) {
    // Only the x bounds are compared: a minimum above the maximum marks a box that no triangle has
    // widened.
    return scene.draw_bounds[0] <= scene.draw_bounds[3] ? scene.draw_bounds : scene.source_bounds;
}

Draw_Batch coarse_or_whole(const Draw_Batch& batch, size_t index, const Coarse_Stream* coarse) {
    Draw_Batch b = batch;
    // Only the index range is replaced; material and blending stay the batch's own. An index past
    // the stream's end keeps the full range.
    if (coarse && index < coarse->first.size()) {
        b.first_index = coarse->first[index];
        b.index_count = coarse->count[index];
    }
    return b;
}

void draw_index_run(VkCommandBuffer cb, const Index_Run& run) {
    if (run.count) vk.vkCmdDrawIndexed(cb, run.count, 1, run.first, 0, 0);
}

// The set and the constants are renewed even when the pipeline stays, since the material may
// differ. `bound` and `k` are updated in place, so the caller should pass the same ones from draw
// to draw.
bool bind_material(VkCommandBuffer cb, VkPipelineLayout layout, VkPipeline pipeline, VkPipeline& bound,
                   const VkDescriptorSet& set, Forward_Constants& k, uint32_t material) {
    const bool changed = pipeline != bound;
    if (changed) {
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        bound = pipeline;
    }
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    k.material_index = float(material);
    vk.vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof k, &k);
    return changed;
}

const Coarse_Stream* coarse_stream_of(const Forward_Scene& scene) {
    const Coarse_Stream& s = scene.coarse;
    // Ranges are matched to batches by position, so a stream of another length is refused whole.
    return s.active && s.index_buffer.buffer && s.first.size() == scene.batches.size() ? &s : nullptr;
}

static bool piece_cull_wanted(const Forward_Scene& s, const Device* device, const Gpu_Allocator* allocator,
                              const Render_Context& context) {
    const Helper_Options& options = options_of(context.device);
    return options.pieces && options.piece_cull && device && allocator && device->draw_indirect_count &&
           s.uploaded && s.is_static && !s.pieces.pieces.empty() && s.pieces.level_index_buffer.buffer;
}

bool pieces_cull_views(VkCommandBuffer cb, Pieces_Pass& cull, const Forward_Scene& scene, const Device* device,
                       Gpu_Allocator* allocator, Render_Context& context, uint32_t first_view,
                       std::span<const Piece_View> views) {
    // Cleared before any check, so a false return leaves no earlier counts behind. First view 1
    // with four views clears 1 to 4, as far as piece_cull_views allows.
    for (uint32_t v = first_view; v < first_view + views.size() && v < piece_cull_views; ++v) cull.gpu_selected[v] = 0;
    if (!piece_cull_wanted(scene, device, allocator, context)) return false;
    if (!cull.pipeline && pieces_create(*device, *allocator, cull) != Vk_Error::None) return false;
    return pieces_cull_record(cb, context, cull, scene.pieces, uint32_t(scene.batches.size()), first_view, views);
}

}  // namespace tarnwick::render
