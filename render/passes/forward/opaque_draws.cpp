// The opaque scene draws inside the main pass: every batch with its
// material's set and the forward pipeline its sides and sample count ask
// for, then the wireframe overlay in the wireframe display modes.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/scene_upload.h"

namespace tarnwick::render {
namespace {

// Chooses which pieces of the scene the camera draws, then records the forward fill and the line
// overlay. pieces_select_camera has to run before record_opaque_scene, because its results, a GPU
// flag per view and a CPU list, decide how a batch is drawn. The recording walks the batches in
// order, joins neighbours that share pipeline, material and side into one indexed draw, and hands
// batches with chosen pieces to pieces_draw_batch. The landscape follows the fill and the lines
// come last. A missing wireframe pipeline costs the lines, not the frame.
constexpr uint32_t mode_shaded = 0, mode_wireframe = 1, mode_backfaces = 14, mode_wireframe_flat = 15,
                   mode_wireframe_hidden = 16, mode_wireframe_see_through = 17;

std::atomic<bool> wireframe_warned{false};

void push(VkCommandBuffer cb, const Forward_Pass& f, const Forward_Constants& c) {
    vk.vkCmdPushConstants(cb, f.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                          sizeof c, &c);
}

void bind_set(VkCommandBuffer cb, const Forward_Pass& f, VkDescriptorSet set) {
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.pipeline_layout, 0, 1, &set, 0, nullptr);
}

void forward_wireframe_draw(VkCommandBuffer cb, const Forward_Pass& f, Forward_Constants c, VkPipeline pipeline,
                            float w, float a, float b) {
    if (!pipeline) {
        // exchange returns the earlier value, so just the first caller in the process logs, even
        // when several threads get here together.
        if (!wireframe_warned.exchange(true))
            log_stream(log_warn,
                       "[WARN] tarnwick_render: the wireframe display modes need the device's geometryShader feature, "
                       "which this device does not offer - rendering their fill with no edges over it");
        return;
    }
    // The line pipelines take their three values through the environment fields of the push
    // constants. The constants are a copy, so the fill's environment values survive in the caller.
    c.environment_on = w;
    c.environment_mips = a;
    c.environment_yaw = b;
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const Forward_Scene& s = f.scene;
    for (const Draw_Batch& batch : s.batches) {
        if (batch.material >= s.material_sets.size()) continue;
        bind_set(cb, f, s.material_sets[batch.material]);
        c.material_index = float(batch.material);
        push(cb, f, c);
        // Lines are drawn for whole batches, not chosen pieces, and rely on the scene's own index
        // buffer still being bound.
        vk.vkCmdDrawIndexed(cb, batch.index_count, 1, batch.first_index, 0, 0);
    }
}

}  // namespace

// The width is clamped first and scaled second, so the result can fall below 1: a width of 2
// rendered at 960 for an output of 1920 gives 1, and 1 gives 0.5. Zero or a negative width means
// 1.5, and an output width of 0 skips the scaling.
float wireframe_line_width(float width, uint32_t render_width, uint32_t output_width) {
    float w = width > 0 ? std::clamp(width, 1.0f, 12.0f) : 1.5f;
    if (output_width != 0) w *= float(render_width) / float(output_width);
    return w;
}

// The culling pass's view of the camera: the same planes and level factor
// as the CPU selection's.
static Piece_View camera_piece_view(const Request_View& request, std::array<float, 2> jitter, uint32_t render_height) {
    Mat4 vp = view_projection_of(request);
    for (int col = 0; col < 4; ++col) {
        // Adds the jitter times the w row to the x row, which moves every point by the same amount
        // after the divide by w, whatever its depth. The y row below is treated alike.
        vp.m[col * 4 + 0] += jitter[0] * vp.m[col * 4 + 3];
        vp.m[col * 4 + 1] += jitter[1] * vp.m[col * 4 + 3];
    }
    const wire::CameraRecord& cam = request.header.camera;
    const float eye[3] = {cam.eye_x, cam.eye_y, cam.eye_z};
    const float half_fov = cam.fov_y_radians * 0.5f;
    // Pixels covered by one unit at distance one: a height of 1080 and a 90 degree field of view
    // give 1080 / (2 * 1) = 540. Other projections, and half angles outside 0 to a quarter turn
    // where the tangent is no use, give 0, the value that also turns coarsening off.
    const float k = cam.projection == 0 && half_fov > 0.0f && half_fov < 1.5707963f
                        ? float(render_height) / (2.0f * std::tan(half_fov))
                        : 0.0f;
    return piece_view_of(vp, eye, k);
}

static void choose_camera_pieces(Forward_Scene& scene, const Request_View& request, std::array<float, 2> jitter,
                                 uint32_t render_height) {
    // One view per batch, in batch order, so that the selection can be indexed by batch number.
    std::vector<Piece_Batch_View> views;
    views.reserve(scene.batches.size());
    for (const Draw_Batch& b : scene.batches) views.push_back({b.first_piece, b.piece_count, b.blended != 0});
    pieces_choose_view(scene.pieces, views, camera_piece_view(request, jitter, render_height), scene.camera_pieces);
}

void pieces_cull_camera(VkCommandBuffer cb, Forward_Pass& f, Render_Context& context, const Request_View& request,
                        std::array<float, 2> jitter) {
    Piece_View view = camera_piece_view(request, jitter, context.render_height);
    // The culling pass coarsens the camera's pieces only when asked to.
    if (!options_of(context.device).piece_levels) view.level_factor = 0.0f;
    if (!scene_resident(f, request.header.scene_id)) {
        // Clears the camera's flag, view 0, so that a choice made for an earlier scene is not
        // drawn.
        f.piece_cull.gpu_selected[0] = 0;
        return;
    }
    pieces_cull_views(cb, f.piece_cull, f.scene, f.device, f.allocator, context, 0, {&view, 1});
}

void pieces_select_camera(VkCommandBuffer cb, Forward_Pass& f, Render_Context& context, const Request_View& request,
                          std::array<float, 2> jitter) {
    Piece_Selection& pieces = f.scene.camera_pieces;
    // Invalidated before the early returns below; otherwise the list of an earlier frame could be
    // drawn again.
    pieces.valid = false;
    pieces_cull_camera(cb, f, context, request, jitter);
    const Forward_Scene& s = f.scene;
    // The CPU list is only made when the culling pass did not take the camera's view.
    if (f.piece_cull.gpu_selected[0] || !scene_resident(f, request.header.scene_id)) return;
    if (options_of(context.device).pieces && s.is_static && !s.pieces.pieces.empty() &&
        s.pieces.level_index_buffer.buffer)
        choose_camera_pieces(f.scene, request, jitter, context.render_height);
}

// Draws one batch by its pieces and returns true, or returns false having recorded nothing, and
// the caller then draws the batch whole. Pipeline, material set and push constants must be bound
// already.
bool pieces_draw_batch(VkCommandBuffer cb, const Forward_Pass& f, const Piece_Selection* selection, uint32_t view,
                       size_t bi) {
    const Forward_Scene& s = f.scene;
    if (bi >= s.batches.size() || view >= piece_cull_views || !s.pieces.level_index_buffer.buffer) return false;
    const Draw_Batch& b = s.batches[bi];
    const bool by_gpu = f.piece_cull.gpu_selected[view] != 0 && b.piece_count > 0 && !b.blended;
    // The size check refuses a list made for a different number of batches before it is indexed.
    const bool by_list = !by_gpu && selection && selection->valid && selection->uses_list.size() == s.batches.size() &&
                         selection->uses_list[bi];
    if (!by_gpu && !by_list) return false;
    vk.vkCmdBindIndexBuffer(cb, s.pieces.level_index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    if (by_gpu) {
        // The draws the culling pass wrote, as many as it counted.
        pieces_draw_culled(cb, f.piece_cull, view, uint32_t(bi), b.first_piece, b.piece_count);
    } else {
        // One draw a chosen piece, from the level index list.
        for (uint32_t j = selection->first[bi]; j < selection->first[bi] + selection->count[bi]; ++j) {
            const Piece_Level& level = s.pieces.levels[selection->list[j]];
            vk.vkCmdDrawIndexed(cb, level.index_count, 1, level.first_index, 0, 0);
        }
    }
    // Callers draw later batches from the scene's index buffer, so it is bound again before
    // returning.
    vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    // Also true when the list held no piece for the batch: a batch culled entirely must not be
    // drawn whole by the caller.
    return true;
}

Vk_Error record_opaque_scene(VkCommandBuffer cb, Forward_Pass& f, Render_Context& context,
                             const Request_View& request, std::array<float, 2> jitter) {
    const Forward_Scene& s = f.scene;
    if (!scene_resident(f, request.header.scene_id)) return Vk_Error::None;
    const Helper_Options& options = options_of(context.device);
    const uint32_t mode = effective_display_mode(request, options);
    const uint32_t slot = context.sample_count > 1 ? wireframe_slot(context.sample_count) : 0;
    const bool multisampled = context.sample_count > 1;
    // The wireframe's pipelines are made by the first frame that draws lines.
    if (display_mode_draws_lines(mode) && !f.wire_visible[slot])
        wireframe_ensure(f, std::max(1u, context.sample_count));

    set_main_viewport(cb, context.render_width, context.render_height);
    Forward_Constants c = forward_constants_for(request, options, jitter);
    c.light_count = float(f.light_list.count);
    c.environment_on = f.environment_push[0];
    c.environment_mips = f.environment_push[1];
    c.environment_yaw = f.environment_push[2];
    c.environment_intensity = f.environment_push[3];
    // Both vertex streams are bound once for the whole scene; the batches differ in their index
    // ranges.
    const VkBuffer vertex_buffers[2] = {s.position_buffer.buffer, s.attribute_buffer.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    vk.vkCmdBindVertexBuffers(cb, 0, 2, vertex_buffers, offsets);
    vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);

    // Needs the depth and the visible-line pipeline together. If either is missing, the batches
    // keep their ordinary fill.
    const bool hidden_override = (mode == mode_wireframe_hidden || mode == mode_wireframe_see_through) &&
                                 f.wire_depth[slot] && f.wire_visible[slot];
    const bool all_two_sided = mode == mode_backfaces || request.header.settings.print_cut > 0;
    const bool soft = soft_shadow_wanted(request, options);
    VkPipeline bound = VK_NULL_HANDLE;
    const bool dynamic_cull = dynamic_cull_available(*f.device);
    Index_Run run;
    // Does nothing for an empty run, and does not clear the run it draws.
    auto draw = [&] {
        if (run.count) vk.vkCmdDrawIndexed(cb, run.count, 1, run.first, 0, 0);
    };
    // The camera's level-of-detail pieces, as chosen before the prepass.
    const Piece_Selection& pieces = f.scene.camera_pieces;
    const bool gpu_pieces = f.piece_cull.gpu_selected[0] != 0;
    for (size_t bi = 0; bi < f.scene.batches.size(); ++bi) {
        Draw_Batch& b = f.scene.batches[bi];
        // Blended batches are left out in the shaded mode only; the other modes draw them here.
        if (mode == mode_shaded && b.blended) continue;
        const bool two = b.two_sided || b.culled_double_sided || all_two_sided;
        // The soft forms are made at the context's sample count; the
        // single-sided one decides for both sides. A plain form the batch
        // has not drawn before is made here.
        const bool soft_form = soft && b.pipelines[Single_Sided_Soft];
        const size_t first = soft_form ? Single_Sided_Soft : multisampled ? Single_Sided_Ms : Single_Sided;
        // The two-sided form sits right after its single-sided one: at 4 samples without soft
        // shadows, a two-sided batch reads Single_Sided_Ms + 1.
        VkPipeline pipeline = b.pipelines[first + (two ? 1 : 0)];
        if (!pipeline && !soft_form && !hidden_override)
            pipeline = batch_pipeline(f, b, Batch_Pipeline(first + (two ? 1 : 0)), context.sample_count);
        if (hidden_override) pipeline = f.wire_depth[slot];
        if (!pipeline || b.material >= s.material_sets.size()) continue;
        // Material and side in one number: material 5 gives 10 single-sided and 11 two-sided. The
        // side has to count, as two batches can share a pipeline and still need different culling.
        const uint64_t state = (uint64_t(b.material) << 1) | (two ? 1u : 0u);
        const bool by_gpu = gpu_pieces && b.piece_count > 0 && !b.blended;
        const bool by_pieces = by_gpu || (pieces.valid && pieces.uses_list[bi]);
        if (pipeline == bound && !by_pieces && run.extend(b, state)) continue;
        // The pending run goes out before any state changes, since it was gathered for the
        // pipeline and material still bound.
        draw();
        if (pipeline != bound) {
            vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            bound = pipeline;
        }
        // The variants take their winding from the draw; the hidden-line
        // depth pipeline has its own.
        if (dynamic_cull && !hidden_override) {
            vk.vkCmdSetCullMode(cb, two ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT);
            vk.vkCmdSetFrontFace(cb, VK_FRONT_FACE_COUNTER_CLOCKWISE);
        }
        bind_set(cb, f, s.material_sets[b.material]);
        c.material_index = float(b.material);
        push(cb, f, c);
        if (by_pieces && pieces_draw_batch(cb, f, &pieces, 0, bi)) {
            // The run was drawn above but is still filled; left so, the next flush would draw it a
            // second time.
            run = Index_Run{};
            continue;
        }
        // Nothing is drawn yet: the batch waits for others to join it or for the next flush.
        run.start(b, state);
    }
    // The last run has no following batch to flush it, and must go out before the landscape binds
    // its own pipeline.
    draw();

    landscape_draw(cb, f, context, request, c, hidden_override);

    if (mode == mode_wireframe || mode == mode_wireframe_flat || mode == mode_wireframe_hidden ||
        mode == mode_wireframe_see_through) {
        const float w = wireframe_line_width(request.header.settings.wireframe_width, context.render_width,
                                             context.output_width);
        // The hidden lines go first, with their own pair of values, and the visible ones follow.
        if (mode == mode_wireframe_see_through && hidden_override && f.wire_hidden[slot])
            forward_wireframe_draw(cb, f, c, f.wire_hidden[slot], w, 0.35f, 0.6f);
        // Called even with a null pipeline, which is how the missing feature gets its warning.
        forward_wireframe_draw(cb, f, c, f.wire_visible[slot], w, 1.0f, 1.0f);
    }
    return Vk_Error::None;
}

bool display_mode_draws_lines(uint32_t mode) {
    return mode == mode_wireframe || mode == mode_wireframe_flat || mode == mode_wireframe_hidden ||
           mode == mode_wireframe_see_through;
}

}  // namespace tarnwick::render
