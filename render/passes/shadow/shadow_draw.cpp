/*
 * Records the draws that fill the key shadow's cascade layers and the light atlas's tiles,
 * skipping work whose result is already held. For the cascades, cascade_layers_empty first tells
 * which layers no caster reaches, and its mask goes into record_cascade_shadows together with the
 * same receivers. Both recorders move their images to attachment layouts, draw through
 * shadow_draw_batches, then return them to layouts the fragment shader can read. Reuse rests on
 * records of what was last drawn: one Layer_Drawn per cascade layer, and a cache of face keys for
 * the atlas. Anything new that changes a shadow must enter those records too.
 */
#include "passes/shadow/shadow_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/device.h"
#include "gpu/rendering.h"
#include "gpu/timing.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward_scene/forward_draw.h"
#include "passes/pieces/piece_select.h"

namespace tarnwick::render {
namespace {

// Region ids handed to timing_open. Cascade k uses region_first_cascade + k, so with four cascades
// 105 to 108 are taken and must stay free of other uses.
constexpr uint32_t region_cascades = 73;
constexpr uint32_t region_atlas = 75;
constexpr uint32_t region_first_cascade = 105;

constexpr VkShaderStageFlags push_stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

// The matrix is stored column by column, so a row is gathered with a stride of four: row 1 is
// m[1], m[5], m[9], m[13].
std::array<float, 4> row_of(const Mat4& m, int r) { return {m.m[r], m.m[4 + r], m.m[8 + r], m.m[12 + r]}; }

// Returns a + s * b; planes_of passes s as 1 or -1 to add or subtract two matrix rows.
std::array<float, 4> plus(const std::array<float, 4>& a, const std::array<float, 4>& b, float s) {
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2], a[3] + s * b[3]};
}

// With `tint` false the tint attachment is neither loaded nor kept: nothing
// is drawn into it.
void begin_shadow_rendering(VkCommandBuffer cb, VkImageView depth, VkImageView colour, uint32_t width,
                            uint32_t height, bool clear, bool tint = true) {
    // Depth follows `clear` and is stored in either case; only the colour attachment depends on
    // `tint`.
    const VkAttachmentLoadOp load = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    const VkRenderingAttachmentInfo c =
        tint ? colour_attachment(colour, load, VK_ATTACHMENT_STORE_OP_STORE)
             : colour_attachment(colour, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    const VkRenderingAttachmentInfo d =
        depth_attachment(depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, load, VK_ATTACHMENT_STORE_OP_STORE);
    begin_rendering(cb, width, height, {&c, 1}, &d);
}

// Leaves the scene's own index buffer bound, the state shadow_draw_batches expects on entry and
// restores before it returns.
void bind_scene_buffers(VkCommandBuffer cb, const Forward_Scene& s) {
    const VkBuffer buffers[2] = {s.position_buffer.buffer, s.attribute_buffer.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    vk.vkCmdBindVertexBuffers(cb, 0, 2, buffers, offsets);
    vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
}

// The scissor matters as much as the viewport: in the atlas, neighbouring tiles share one image,
// and it keeps a draw's fragments inside its own square.
void set_view(VkCommandBuffer cb, uint32_t x, uint32_t y, uint32_t size) {
    const VkViewport viewport{float(x), float(y), float(size), float(size), 0.0f, 1.0f};
    const VkRect2D scissor{{int32_t(x), int32_t(y)}, {size, size}};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
}

// Picks level-of-detail pieces on the CPU for one shadow view. The early return leaves `out`
// untouched, so the caller must mark it invalid beforehand or an older selection would be drawn.
// The views are built one per batch in batch order, blended ones included, because
// shadow_draw_batches looks the result up by batch index.
void choose_shadow_pieces(const Forward_Scene& scene, const Mat4& matrix, const Frustum_Planes& planes,
                          Piece_Selection& out) {
    if (!scene.is_static || scene.pieces.pieces.empty() || !scene.pieces.level_index_buffer.buffer) return;
    float rows[6][4];
    for (size_t p = 0; p < 6; ++p) std::copy(planes[p].begin(), planes[p].end(), rows[p]);
    std::vector<Piece_Batch_View> views;
    views.reserve(scene.batches.size());
    for (const Draw_Batch& b : scene.batches) views.push_back({b.first_piece, b.piece_count, b.blended != 0});
    pieces_choose_view(scene.pieces, views, shadow_piece_view(matrix, rows), out);
}

// Decides whether a layer's image can be kept. Two invalid records do not match, so an unknown
// layer is redrawn. The floats are compared bit for bit: 0.0 against -0.0 counts as a change,
// which costs one redraw but cannot keep a stale layer. A new input to the cascade draws has to be
// compared here, or the layer would keep its old content when that input changes.
bool same_layer(const Shadow_Pass::Layer_Drawn& a, const Shadow_Pass::Layer_Drawn& b) {
    return a.valid && b.valid && a.key == b.key && a.material_hash == b.material_hash &&
           a.material_generation == b.material_generation && a.pose_key == b.pose_key &&
           a.generation == b.generation && a.piece_levels == b.piece_levels && a.coarse == b.coarse &&
           a.image == b.image &&
           a.whole_scene == b.whole_scene && a.resolution == b.resolution && a.banded == b.banded &&
           std::memcmp(a.band.data(), b.band.data(), sizeof a.band) == 0 &&
           std::memcmp(a.matrix.m, b.matrix.m, sizeof a.matrix.m) == 0 &&
           std::memcmp(a.far_plane.data(), b.far_plane.data(), sizeof a.far_plane) == 0;
}

// A zero, infinite or NaN length gives the fallback, since a NaN fails `l > 0`; the result
// therefore contains no division by zero.
Vec3 normalised_or(Vec3 v, Vec3 fallback) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return (l > 0.0f && std::isfinite(l)) ? Vec3{v.x / l, v.y / l, v.z / l} : fallback;
}

// What a cascade layer's batches are culled by: its matrix's sides and near
// plane, and beyond the box it is drawn for (a kept or grown one where the
// fit says so) along the key direction the far one; with `banded`, also the
// band of view distances its receivers lie in.
struct Layer_Cull {
    // In the order planes_of returns them, so index 5 is the far plane that layer_cull_of
    // replaces.
    Frustum_Planes planes{};
    // While this is false, `band.band` keeps its default of 0 to 0 and must not be used for
    // culling.
    bool banded = false;
    Cascade_Band_Cull band;
};

// Builds the culls for layer k. The result points into `s.cascades`, so it must not outlive the
// pass or be used after the cascades are fitted anew. The emptiness test and the recording both
// come through here, which keeps their answers in step.
Layer_Cull layer_cull_of(const Shadow_Pass& s, const Cascade_Receivers& receivers, int64_t k) {
    const Cascade_State& cs = s.cascades;
    const size_t i = size_t(k);
    const Vec3 l = normalised_or(cs.fitted_direction, {0, 0, 1});
    Layer_Cull out;
    out.planes = planes_of(cs.matrices[i]);
    // A kept or refitted layer is culled by the box really applied to it, any other by the box of
    // this fit.
    const Cascade_Box& b = cs.kept[i] || cs.refit[i] ? cs.applied[i] : cs.boxes[i];
    // Keeps points whose distance along l is at most that of the box's centre plus half_width.
    // With l = (0, 0, 1), a centre at z = 10 and half_width 5 the plane is (0, 0, -1, 15): z = 15
    // gives 0 and stays, z = 16 gives -1 and is culled.
    out.planes[5] = {-l.x, -l.y, -l.z, b.centre.x * l.x + b.centre.y * l.y + b.centre.z * l.z + b.half_width};
    // A layer the fit keeps across camera moves holds every caster inside
    // it: its band moves with the camera.
    out.band.cascades = &cs;
    out.band.receivers = receivers;
    out.banded = receivers.bounded && !cs.whole_scene && !cs.kept[i] && !cs.refit[i];
    if (out.banded) out.band.band = cascade_band(cs, k, int32_t(cs.resolution));
    return out;
}

// Whether a batch of `kind` passes the culls shadow_draw_batches applies
// before it draws anything of it.
bool batch_casts_into(const Forward_Scene& scene, const Draw_Batch& b, uint32_t kind, const Frustum_Planes* planes,
                      const Cascade_Band_Cull* band) {
    // Kind 0 takes the opaque batches and kind 1 the blended ones. A material index without a
    // descriptor set is skipped, as there would be nothing to bind.
    if (uint32_t(b.blended != 0) != kind || b.material >= scene.material_sets.size()) return false;
    // An inverted or NaN box carries no usable bounds, so the batch counts as casting.
    // shadow_draw_batches draws such a batch too, and the two must agree: a stricter test here
    // would mark a layer empty although it has a caster.
    if (!(b.world_box[0] <= b.world_box[3])) return true;
    if (planes && !frustum_overlaps_box(*planes, b.world_box)) return false;
    return !band || shadow_reaches_band(b.world_box, *band->cascades, band->receivers, band->band);
}

}  // namespace

// Tests for each plane only the box corner lying farthest along the plane's normal; if even that
// one is behind, the whole box is outside. For the plane (1, 0, 0, -2) and a box with x from 0 to
// 1 the corner gives 1 - 2 = -1, so the box is rejected. The test is conservative: a box near a
// frustum edge may pass without touching it, and a box that just touches a plane passes.
bool frustum_overlaps_box(const Frustum_Planes& planes, const std::array<float, 6>& b) {
    for (const std::array<float, 4>& p : planes) {
        const float x = p[0] >= 0.0f ? b[3] : b[0];
        const float y = p[1] >= 0.0f ? b[4] : b[1];
        const float z = p[2] >= 0.0f ? b[5] : b[2];
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0.0f) return false;
    }
    return true;
}

// Reads the clip conditions off the matrix rows: -w <= x becomes r3 + r0 >= 0, x <= w becomes r3 -
// r0 >= 0, and likewise for y. Vulkan's clip depth runs from 0 to w, so the near plane is r2
// alone. The order is left, right, bottom, top, near, far in clip terms. The normals are not unit
// length, so the sign of a result is meaningful but its size is not a distance.
Frustum_Planes planes_of(const Mat4& m) {
    const std::array<float, 4> r0 = row_of(m, 0), r1 = row_of(m, 1), r2 = row_of(m, 2), r3 = row_of(m, 3);
    return {plus(r3, r0, 1), plus(r3, r0, -1), plus(r3, r1, 1), plus(r3, r1, -1), r2, plus(r3, r2, -1)};
}

// Sets bit k when nothing would be drawn into layer k: with four layers and casters only in the
// first two, the result is binary 1100, or 12. Call it after the cascades are fitted and with the
// receivers later given to record_cascade_shadows, which leaves a marked layer undrawn.
uint32_t cascade_layers_empty(const Shadow_Inputs& f, bool key_shadows_on, const Cascade_Receivers& receivers) {
    const Shadow_Pass& s = f.shadow;
    const Cascade_State& cs = s.cascades;
    const Forward_Scene& scene = f.scene;
    if (!key_shadows_on) return 0;
    // Layers beyond the fourth, or beyond those the pass owns, get no bit.
    const int64_t layers = std::min<int64_t>(std::min<int64_t>(cs.count, 4), s.layer_count);
    // Without an active key shadow, a pipeline or an uploaded scene no layer can receive a caster,
    // and all of their bits are set.
    const bool drawing = cs.key_shadow_active && s.shadow_pipeline && scene.uploaded;
    // The same conditions as for the landscape draw in record_cascade_shadows. The landscape is
    // not culled per layer, so it alone makes every layer count as filled.
    const bool landscape = f.landscape_index_count > 0 && s.landscape_pipeline &&
                           f.landscape_material < scene.material_sets.size();
    uint32_t empty = 0;
    for (int64_t k = 0; k < layers; ++k) {
        bool casts = false;
        if (drawing) {
            const Layer_Cull cull = layer_cull_of(s, receivers, k);
            const Frustum_Planes* planes = cs.whole_scene ? nullptr : &cull.planes;
            const Cascade_Band_Cull* band = cull.banded ? &cull.band : nullptr;
            casts = landscape;
            for (size_t bi = 0; bi < scene.batches.size() && !casts; ++bi) {
                const Draw_Batch& b = scene.batches[bi];
                // Blended batches count only when the transmit pipeline exists, because nothing
                // else draws them.
                casts = batch_casts_into(scene, b, 0, planes, band) ||
                        (s.transmit_pipeline && batch_casts_into(scene, b, 1, planes, band));
            }
        }
        if (!casts) empty |= 1u << uint32_t(k);
    }
    return empty;
}

// Draws the batches of one kind that pass the culls; a null `planes`, `pieces`, `culled`, `band`
// or `coarse` turns that feature off. The caller must have bound the pipeline, the viewport and
// the scene's buffers. `push` is a copy, so the material written into it does not reach the
// caller. The return value sums the full index counts of the passing batches, even where pieces or
// the coarse stream are drawn instead, so it is no measure of the indices submitted.
uint64_t shadow_draw_batches(VkCommandBuffer cb, VkPipelineLayout layout, const Forward_Scene& s, Shadow_Push push,
                             uint32_t kind, bool emissive_switch, const Frustum_Planes* planes,
                             const Piece_Selection* pieces, const Pieces_Pass* culled, uint32_t view,
                             const Cascade_Band_Cull* band, const Coarse_Stream* coarse) {
    uint64_t drawn = 0;
    // The stream is looked up by batch index, so one whose size differs from the batch list cannot
    // be used and the full geometry is drawn.
    if (coarse && coarse->first.size() != s.batches.size()) coarse = nullptr;
    if (coarse) {
        // Pieces index into their own level buffer; with the coarse stream bound instead, both
        // ways of choosing them are switched off.
        pieces = nullptr;
        culled = nullptr;
        vk.vkCmdBindIndexBuffer(cb, coarse->index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    }
    // A selection is honoured only if it has an entry for each batch of the present scene and the
    // level buffer exists.
    const bool selected = pieces && pieces->valid && pieces->uses_list.size() == s.batches.size() &&
                          s.pieces.level_index_buffer.buffer;
    // Set by the first callback for the batch at hand and read by the two after it, so they carry
    // the decision from the cull to the bind and the draw.
    bool emissive = false, by_gpu = false, by_pieces = false;
    draw_batch_runs(
        cb, s.batches, coarse,
        [&](const Draw_Batch& b, size_t bi) {
            if (uint32_t(b.blended != 0) != kind || b.material >= s.material_sets.size()) return Batch_Step{};
            // Inverted bounds bypass both this cull and the band's below, matching
            // batch_casts_into.
            if (planes && b.world_box[0] <= b.world_box[3] && !frustum_overlaps_box(*planes, b.world_box))
                return Batch_Step{};
            if (band && b.world_box[0] <= b.world_box[3] &&
                !shadow_reaches_band(b.world_box, *band->cascades, band->receivers, band->band))
                return Batch_Step{};
            drawn += b.index_count;
            emissive = b.emissive && emissive_switch;
            // The GPU's choice goes before the CPU's list. Blended batches and batches without
            // pieces stay out of it.
            by_gpu = culled && culled->gpu_selected[view] && b.piece_count > 0 && !b.blended;
            by_pieces = by_gpu || (selected && pieces->uses_list[bi]);
            // The state packs the material above the emissive bit: material 5 gives 10, or 11 when
            // emissive. Widening before the shift keeps the material's top bit. A batch drawn by
            // pieces may not join a run, as its indices come from another buffer.
            return Batch_Step{
                .drawn = true, .state = (uint64_t(b.material) << 1) | (emissive ? 1u : 0u), .joins = !by_pieces};
        },
        [&](const Draw_Batch& b, size_t) {
            vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1,
                                       &s.material_sets[b.material], 0, nullptr);
            push.material_index = float(b.material);
            push.emissive = emissive ? 1.0f : 0.0f;
            vk.vkCmdPushConstants(cb, layout, push_stages, 0, sizeof push, &push);
        },
        [&](const Draw_Batch& b, size_t bi) {
            // Returning false means this callback has drawn nothing and leaves the batch to the
            // ordinary draw.
            if (!by_pieces) return false;
            vk.vkCmdBindIndexBuffer(cb, s.pieces.level_index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
            if (by_gpu) {
                pieces_draw_culled(cb, *culled, view, uint32_t(bi), b.first_piece, b.piece_count);
            } else {
                for (uint32_t j = pieces->first[bi]; j < pieces->first[bi] + pieces->count[bi]; ++j) {
                    const Piece_Level& level = s.pieces.levels[pieces->list[j]];
                    vk.vkCmdDrawIndexed(cb, level.index_count, 1, level.first_index, 0, 0);
                }
            }
            // Batches after this one index into the scene's buffer again, so it has to be bound
            // back here.
            vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
            return true;
        });
    // The caller may draw the blended batches next without rebinding, and those use the scene's
    // indices.
    if (coarse) vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    return drawn;
}

// Both depth test stages are named because depth may be read and written in either of them. Does
// nothing until both images exist.
void shadow_layers_to_attachment(VkCommandBuffer cb, Shadow_Pass& s) {
    if (!s.depth_layers.image || !s.colour_layers.image) return;
    image_transition(cb, s.depth_layers, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    image_transition(cb, s.colour_layers, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
}

// `ready` is raised only when both images exist; the transitions make the shadow writes visible to
// sampling in the fragment shader.
void shadow_layers_to_read(VkCommandBuffer cb, Shadow_Pass& s) {
    if (!s.depth_layers.image || !s.colour_layers.image) return;
    s.ready = true;
    image_transition(cb, s.depth_layers, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, s.colour_layers, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
}

// Records each cascade layer, or keeps it when its record shows the same content. `empty_layers`
// must come from cascade_layers_empty for this same fit. With the key shadows off, or no cascades,
// only layer 0 is cleared. In each case the images end up readable by the shading.
void record_cascade_shadows(VkCommandBuffer cb, const Shadow_Inputs& f, Render_Context& c, bool key_shadows_on,
                            const Cascade_Receivers& receivers, uint32_t empty_layers) {
    Shadow_Pass& s = f.shadow;
    Cascade_State& cs = s.cascades;
    const Forward_Scene& scene = f.scene;
    const int32_t region = timing_open(cb, c, region_cascades);
    const uint32_t size = uint32_t(s.map_size);
    // The cascades are drawn in the layer's corner of the side they were
    // fitted to (the whole layer but for a thumbnail's).
    const uint32_t used = std::clamp<uint32_t>(cs.resolution, 1, size);
    shadow_layers_to_attachment(cb, s);
    const int64_t cascades = std::min<int64_t>(cs.count, 4);
    s.empty_layers = key_shadows_on ? empty_layers : 0;
    std::array<Layer_Cull, 4> culls{};
    // Computed once up front so that the GPU piece culling and the draws below work from identical
    // planes.
    for (int64_t k = 0; k < cascades; ++k) culls[size_t(k)] = layer_cull_of(s, receivers, k);
    // What a layer drawn now would hold; a landscape still shaping is never
    // taken as unchanged.
    Shadow_Pass::Layer_Drawn now;
    now.valid = key_shadows_on && cs.key_shadow_active && s.shadow_pipeline && scene.uploaded &&
                f.landscape_index_count == 0;
    now.key = cs.frame_key;
    now.material_hash = scene.material_hash;
    now.material_generation = scene.material_generation;
    now.pose_key = scene.pose_key;
    now.generation = s.generation;
    now.piece_levels = scene.pieces.levels.size();
    // A thumbnail's opaque casters come from its coarse stream.
    const Coarse_Stream* coarse = coarse_stream_of(f.scene);
    // Zero stands for drawing without a coarse stream, so gaining or losing one changes the record
    // and forces a redraw.
    now.coarse = coarse ? coarse->key : 0;
    now.image = s.depth_layers.image;
    now.whole_scene = cs.whole_scene;
    now.resolution = used;
    // With GPU piece culling the cascades' pieces are chosen before any of
    // them is drawn (views 1 to 4).
    bool gpu_pieces = false;
    // The whole-scene layer is drawn without planes and so takes no part in piece culling.
    if (key_shadows_on && cascades > 0 && !cs.whole_scene && cs.key_shadow_active && scene.uploaded) {
        std::array<Piece_View, 4> views;
        for (int64_t k = 0; k < cascades; ++k) {
            float rows[6][4];
            const Frustum_Planes& planes = culls[size_t(k)].planes;
            for (size_t p = 0; p < 6; ++p) std::copy(planes[p].begin(), planes[p].end(), rows[p]);
            views[size_t(k)] = shadow_piece_view(cs.matrices[size_t(k)], rows);
        }
        // The first view index is 1, so cascade k becomes view k + 1, the number its draw below
        // must pass. This is recorded while no rendering is open.
        gpu_pieces =
            pieces_cull_views(cb, f.piece_cull, f.scene, f.device, f.allocator, c, 1, {views.data(), size_t(cascades)});
    }
    if (key_shadows_on && cs.count > 0) {
        for (int64_t k = 0; k < std::min<int64_t>(cs.count, 4); ++k) {
            const int32_t cascade_region = timing_open(cb, c, region_first_cascade + uint32_t(k));
            // A cascade without a layer of its own still opens and closes its timing region, but
            // has no view to draw into.
            if (k >= s.layer_count) {
                timing_close(cb, c, cascade_region);
                continue;
            }
            Shadow_Pass::Layer_Drawn& held = s.drawn[size_t(k)];
            // A layer no caster reaches is left as it is: the shading reads
            // it as unshadowed. What it held is no longer known.
            if (empty_layers & (1u << uint32_t(k))) {
                held = Shadow_Pass::Layer_Drawn{};
                s.layer_indices[size_t(k)] = 0;
                timing_close(cb, c, cascade_region);
                continue;
            }
            // Starts from the values common to all layers and adds what differs per cascade:
            // matrix, far plane and band.
            Shadow_Pass::Layer_Drawn layer = now;
            layer.matrix = cs.matrices[size_t(k)];
            const Layer_Cull& cull = culls[size_t(k)];
            layer.far_plane = cull.planes[5];
            const Cascade_Band_Cull& band = cull.band;
            const bool banded = cull.banded;
            // An unbanded layer stores zeros, so leftover band values cannot make two equal layers
            // look different.
            layer.band = banded ? std::array<float, 2>{band.band.lo, band.band.hi} : std::array<float, 2>{};
            layer.banded = banded;
            // The image still holds exactly this content; layer_indices likewise keeps the count
            // from when it was drawn.
            if (layer.valid && same_layer(held, layer)) {
                timing_close(cb, c, cascade_region);
                continue;
            }
            held = layer;
            ++s.layers_drawn;
            s.layer_indices[size_t(k)] = 0;
            // Only the transmit pipeline writes the tint; the other casters
            // keep depth alone.
            const Frustum_Planes* culled_by = cs.whole_scene ? nullptr : &cull.planes;
            bool tinted = false;
            // Looks for the first blended batch that would be drawn, using the same culls as the
            // transmit draw below. If there is none, that draw finds nothing either, so the tint
            // attachment need not be stored.
            if (s.transmit_pipeline && cs.key_shadow_active && scene.uploaded)
                for (size_t bi = 0; bi < scene.batches.size() && !tinted; ++bi)
                    tinted = batch_casts_into(scene, scene.batches[bi], 1, culled_by, banded ? &band : nullptr);
            // Clears and draws only the used corner. With no active key shadow the layer stays at
            // its cleared values.
            begin_shadow_rendering(cb, s.depth_layer_views[size_t(k)], s.colour_layer_views[size_t(k)], used, used,
                                   true, tinted);
            if (cs.key_shadow_active && s.shadow_pipeline && scene.uploaded) {
                set_view(cb, 0, 0, used);
                vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s.shadow_pipeline);
                bind_scene_buffers(cb, scene);
                Shadow_Push push;
                std::memcpy(push.view_projection, cs.matrices[size_t(k)].m, sizeof push.view_projection);
                const Frustum_Planes& planes = cull.planes;
                const Frustum_Planes* p = cs.whole_scene ? nullptr : &planes;
                // The cascade's level-of-detail pieces (static scenes with
                // adopted levels; not for the whole-scene layer).
                Piece_Selection& chosen = f.scene.cascade_pieces[size_t(k)];
                // The selection persists in the scene between calls, and choose_shadow_pieces may
                // return without writing it, so the old one is invalidated first.
                chosen.valid = false;
                if (p && !gpu_pieces && options_of(c.device).pieces)
                    choose_shadow_pieces(f.scene, cs.matrices[size_t(k)], planes, chosen);
                const Pieces_Pass* culled = gpu_pieces ? &f.piece_cull : nullptr;
                // Opaque casters, with the emissive switch off. Of the two piece sources at most
                // one is live: `chosen` stays invalid when the GPU has culled.
                s.layer_indices[size_t(k)] = shadow_draw_batches(cb, s.layout, scene, push, 0, false, p, &chosen,
                                                                 culled, uint32_t(k) + 1, banded ? &band : nullptr,
                                                                 coarse);
                if (f.landscape_index_count > 0 && s.landscape_pipeline &&
                    f.landscape_material < scene.material_sets.size()) {
                    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s.landscape_pipeline);
                    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s.layout, 0, 1,
                                               &scene.material_sets[f.landscape_material], 0, nullptr);
                    // A separate copy, so the landscape's material index does not leak into the
                    // push the blended batches start from.
                    Shadow_Push landscape_push = push;
                    landscape_push.material_index = float(f.landscape_material);
                    vk.vkCmdPushConstants(cb, s.layout, push_stages, 0, sizeof landscape_push, &landscape_push);
                    vk.vkCmdDraw(cb, f.landscape_index_count, 1, 0, 0);
                    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s.shadow_pipeline);
                }
                if (s.transmit_pipeline) {
                    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s.transmit_pipeline);
                    // Added to the opaque count. Pieces are passed as null, since blended batches
                    // are drawn whole.
                    s.layer_indices[size_t(k)] += shadow_draw_batches(cb, s.layout, scene, push, 1, false, p, nullptr,
                                                                      nullptr, 0, banded ? &band : nullptr);
                }
            }
            vk.vkCmdEndRendering(cb);
            timing_close(cb, c, cascade_region);
        }
    } else if (s.layer_count > 0) {
        // Clears the full side of layer 0, not just the used corner, so that sampling it finds no
        // caster.
        begin_shadow_rendering(cb, s.depth_layer_views[0], s.colour_layer_views[0], size, size, true);
        vk.vkCmdEndRendering(cb);
        // The clear has destroyed what the layer held; without this reset a later call could match
        // the old record and keep an empty layer.
        s.drawn[0] = Shadow_Pass::Layer_Drawn{};
    }
    shadow_layers_to_read(cb, s);
    timing_close(cb, c, region);
}

// Draws the atlas tiles whose face key is not in the cache. Tiles are told apart by light slot,
// face, position, size and the scene's identity, so a change in any of these makes a tile be drawn
// again.
void record_atlas_tiles(VkCommandBuffer cb, const Shadow_Inputs& f, Render_Context& c,
                        const Light_Shadow_Table& table) {
    Shadow_Atlas& a = f.shadows.atlas;
    if (!a.depth.image) return;
    const int32_t region = timing_open(cb, c, region_atlas);
    if (!a.colour.image) {
        timing_close(cb, c, region);
        return;
    }
    const Forward_Scene& scene = f.scene;
    // An image in the undefined layout has no content to preserve, so the whole atlas is cleared
    // instead of loaded.
    const bool initialise = a.depth.layout == VK_IMAGE_LAYOUT_UNDEFINED || a.colour.layout == VK_IMAGE_LAYOUT_UNDEFINED;
    const bool drawing = scene.uploaded && a.tile_pipeline;
    // Cached keys describe tiles drawn in full. After a fresh clear, or without the scene or
    // either tile pipeline, they cannot be relied on and all are dropped.
    if (initialise || !drawing || !a.tile_transmit) a.tile_cache.count = 0;

    // The key identifies the tile, while `slot` is the row in the light table from which its
    // matrix and parameters are read.
    struct Listed {
        Face_Key key;
        uint32_t slot;
    };
    std::vector<Listed> list;
    list.reserve(atlas_face_limit);
    const Shadow_Face_Table& faces = f.shadows.face_table;
    for (uint32_t k = 0; k < shadow_slot_count; ++k) {
        const Shadow_Face_Entry& e = faces.entries[k];
        for (uint32_t face = 0; face < 6; ++face) {
            // Bit `face` marks a face that has a tile: a mask of 5 draws faces 0 and 2.
            if (!(e.face_mask & (1 << face))) continue;
            Face_Key key;
            key.slot = table.slots[k];
            key.face = face;
            key.x = e.tiles[face].x, key.y = e.tiles[face].y, key.size = e.tiles[face].size;
            // Geometry, materials, pose and placement together with the bounds: any change in them
            // makes the cached tiles of this scene miss.
            key.scene[0] = scene.geometry_id;
            key.scene[1] = scene.material_hash;
            key.scene[2] = scene.pose_key;
            key.scene[3] = scene.placement_hash;
            std::copy(scene.draw_bounds.begin(), scene.draw_bounds.end(), key.bounds);
            bool cached = false;
            for (uint32_t i = 0; i < a.tile_cache.count && !cached; ++i)
                cached = face_key_matches(a.tile_cache.entries[i], key);
            // A tile outside the images (a layout made for a larger atlas
            // than the one a memory give-back left) is not drawn.
            const bool inside = uint64_t(key.x) + key.size <= a.depth.width &&
                                uint64_t(key.y) + key.size <= a.depth.height;
            // Faces past the limit are not drawn and do not enter the cache here, so a later call
            // can still pick them up.
            if (!cached && inside && key.size != 0 && list.size() < atlas_face_limit) list.push_back({key, k});
        }
    }
    // Nothing to draw and both images already readable, so the barriers and an empty rendering are
    // spared. If only the layouts are wrong, the code goes on to correct them.
    if (list.empty() && a.depth.layout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL &&
        a.colour.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        timing_close(cb, c, region);
        return;
    }
    image_transition(cb, a.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    image_transition(cb, a.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    const uint32_t width = a.depth.width, height = a.depth.height;
    // Unless the atlas is new its content is loaded, because the cached tiles around the redrawn
    // ones must survive.
    begin_shadow_rendering(cb, a.depth_view, a.colour_view, width, height, initialise);
    if (drawing) bind_scene_buffers(cb, scene);
    const Shadow_Pass& s = f.shadow;
    for (const Listed& item : list) {
        const Face_Key& key = item.key;
        // Loading keeps the tile's old content too, so each tile is cleared by itself: depth to
        // the far value 1 and colour to zero through the empty initialiser.
        VkClearAttachment clears[2]{};
        clears[0].aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
        clears[0].clearValue.depthStencil = {1.0f, 0};
        clears[1].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        clears[1].colorAttachment = 0;
        const VkClearRect rect{{{int32_t(key.x), int32_t(key.y)}, {key.size, key.size}}, 0, 1};
        vk.vkCmdClearAttachments(cb, 2, clears, 1, &rect);
        if (drawing) {
            set_view(cb, key.x, key.y, key.size);
            Shadow_Push push;
            std::memcpy(push.view_projection, table.face_matrices[item.slot][key.face], sizeof push.view_projection);
            push.far = table.slope_rows[item.slot][0];
            std::memcpy(push.sample_point, table.sample_rows[item.slot], 2 * sizeof(float));
            push.sample_point[2] = table.sample_rows[item.slot][2];
            Mat4 m;
            std::memcpy(m.m, push.view_projection, sizeof m.m);
            const Frustum_Planes planes = planes_of(m);
            // Only a static scene is culled per tile; any other draws all its batches into each
            // listed tile.
            const Frustum_Planes* p = scene.is_static ? &planes : nullptr;
            // Lets emissive batches be flagged as such in the push constants for this light; for
            // other lights the flag stays 0.
            const bool emitter = table.source_is_2[item.slot] != 0;
            vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, a.tile_pipeline);
            shadow_draw_batches(cb, s.layout, scene, push, 0, emitter, p);
            if (a.tile_transmit) {
                vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, a.tile_transmit);
                shadow_draw_batches(cb, s.layout, scene, push, 1, emitter, p);
            }
        }
        // Entered once the tile's commands are recorded, so a later call with the same key skips
        // it.
        tile_cache_insert(a.tile_cache, key);
    }
    vk.vkCmdEndRendering(cb);
    image_transition(cb, a.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, a.colour, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    timing_close(cb, c, region);
}

}  // namespace tarnwick::render
