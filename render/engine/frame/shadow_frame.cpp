/*
 * Carries one frame's shadow decisions from the CPU stages to the constants and the draws.
 * shadow_stages_prepare leaves the fitted cascades in the target's own cascade state and returns
 * the rest as a Shadow_Frame. shadow_constants_into and record_shadow_maps both read that pair, so
 * they must run after it and with the same Shadow_Frame. Otherwise the constants would describe
 * other maps than the ones drawn.
 */
#include "engine/frame/shadow_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "passes/forward/scene_upload.h"
#include "passes/shadow/shadow_draw.h"
#include "passes/shadow/shadow_setup.h"
#include "passes/volumetric/volumetric.h"

namespace tarnwick::render {
namespace {

// The float at byte 72 of a light record: its shadow slot.
constexpr size_t gpu_light_slot_offset = 72;
// The stride of the record array. The slot of light 2 is the float at byte 2 * 128 + 72 = 328.
constexpr size_t gpu_light_bytes = 128;

// Patches only the slot field of each record in `changed`, whose entries index both `lights` and
// the mapped array. Without a mapping, a buffer or an allocator it does nothing.
void write_light_slots(Render_Context& c, std::span<const Frame_Light> lights, std::span<const uint32_t> changed,
                       const Light_Records& records) {
    if (changed.empty() || !records.mapping || !records.buffer || !records.allocator) return;
    bool waited = false;
    bool written = false;
    for (uint32_t i : changed) {
        // The whole record must fit, not just its slot: a 1024-byte buffer takes indices 0 to 7.
        // The sum is widened to 64 bits first so that a large index cannot wrap past the test.
        if (i >= frame_light_capacity || (uint64_t(i) + 1) * gpu_light_bytes > records.buffer->size) continue;
        // The GPU may still read the records of the last submission.
        if (!waited) {
            // One wait covers the whole loop, and it is put off until an index passes the range
            // test, so a list with nothing to write costs no stall.
            wait_in_flight(c);
            waited = true;
        }
        const float slot = float(lights[i].shadow_slot);
        std::memcpy(static_cast<uint8_t*>(records.mapping) + i * gpu_light_bytes + gpu_light_slot_offset, &slot,
                    sizeof slot);
        written = true;
    }
    if (written) allocation_flush(*records.allocator, records.buffer->allocation);
}

}  // namespace

// The order matters: the cascades are fitted before the empty layers are looked for, and the atlas
// stage runs before the slots are published from the face table. The punctual table comes last
// because it needs that face table and the lights.
Shadow_Frame shadow_stages_prepare(Render_Target& t, Render_Context& c, const Request_View& request,
                                   const Key_Shadow_Inputs& key, std::span<Frame_Light> lights,
                                   const Cluster_View& main_view, uint32_t sample_index,
                                   const Light_Records& records) {
    Forward_Pass& f = t.forward;
    Shadow_Pass& s = f.shadow;
    Cascade_State& cs = s.cascades;
    const Forward_Scene& scene = f.scene;
    const wire::RenderSettings& settings = request.header.settings;
    Shadow_Frame out;
    out.key_shadows_on = key.key_shadowed;

    // The key light's cascades.
    cs.key_shadow_active = key.key_shadow_active;
    cs.softness = key.softness;
    // Cleared before the fit, so a fit that sets no count leaves no cascades, and
    // shadow_constants_into then switches them off.
    cs.count = 0;
    const Frame_Light& k = key.key;
    Cascade_Frame frame;
    frame.key_direction = {k.direction[0], k.direction[1], k.direction[2]};
    frame.key_not_directional = k.not_directional != 0;
    frame.draw_bounds = scene_drawn_bounds(scene);
    // Four is the number of cascade rows that shadow_constants_into fills.
    frame.layer_count = uint32_t(std::clamp<int64_t>(s.layer_count, 0, 4));
    frame.soft_offset = key.offset;
    frame.keep_on = cascade_keep_on(settings.interaction, options_of(t.device));
    // The key light enters the keep key as raw bytes, so a change in any of its fields reaches the
    // key.
    frame.key = cascade_keep_key(request, scene.placement_hash,
                                 std::span(reinterpret_cast<const uint8_t*>(&k), sizeof(Frame_Light)));
    frame.resolution = cascade_layer_texels(settings, std::max(c.render_width, c.render_height), uint32_t(s.map_size),
                                            options_of(t.device).thumbnail_shadow);
    cascades_fit(cs, frame, request);
    {
        // Unlike the bounds given to the fit, the receiver box is also grown by the scene's
        // running box.
        Box6 receiver_box = scene_drawn_bounds(scene);
        grow_box(receiver_box, scene.running_box);
        const bool landscape = f.landscape_index_count > 0 || request.landscape.layer_count > 0;
        out.receivers = cascade_receivers_of(receiver_box, request.header.camera.up_axis != 0, settings.floor_height,
                                             volumetric_settings(settings).enabled, landscape);
        // A moving skin reaches beyond the boxes the batches were made with.
        out.receivers.bounded = out.receivers.bounded && scene.is_static && options_of(t.device).cascade_bands;
    }
    // Needs the final `bounded` flag from the block above. The mask goes both to the constants and
    // to the cascade recording, which keeps the two in agreement.
    out.empty_layers = cascade_layers_empty(shadow_inputs(f), key.key_shadowed, out.receivers);

    // The atlas lights and their tiles.
    shadow_atlas_stage(shadow_inputs(f), c, request, lights, key.key_shadowed, main_view);

    // The lights' slots and the punctual views.
    std::array<uint32_t, frame_light_capacity> changed{};
    const uint32_t n = publish_shadow_slots(f.shadows.face_table, lights, changed);
    write_light_slots(c, lights, std::span(changed.data(), std::min<uint32_t>(n, frame_light_capacity)), records);

    Punctual_Frame p;
    const Box6 box = scene_drawn_bounds(scene);
    p.scene_box = box;
    p.z_up = request.header.camera.up_axis != 0;
    // The box holds its three minima, then its three maxima, so the height is elements 2 and 5
    // with Z up and 1 and 4 with Y up. A Y range of -0.5 to 2 with a floor height of 0.1 puts the
    // ground at -0.4.
    const float lo = p.z_up ? box[2] : box[1];
    const float hi = p.z_up ? box[5] : box[4];
    p.ground = settings.floor_height + std::min(lo, hi);
    p.sample_index = int32_t(sample_index);
    // Needs both bit 3 of the heavy effects and bit 1 of the accumulation flags.
    p.jitter = (settings.heavy_effects & 8u) && (settings.accum_flags & 2u);
    p.atlas_width = f.shadows.atlas.depth.width;
    p.atlas_height = f.shadows.atlas.depth.height;
    out.table = light_shadow_table(f.shadows.face_table, lights, p);
    return out;
}

// Rows past the cascade count are zeroed, so nothing from an earlier use of `fc` survives in them.
void shadow_constants_into(Frame_Constants& fc, const Shadow_Pass& s, const Shadow_Frame& frame) {
    const Cascade_State& cs = s.cascades;
    const int64_t count = std::clamp<int64_t>(cs.count, 0, 4);
    std::memset(fc.cascade_view_projection, 0, sizeof fc.cascade_view_projection);
    fc.cascades_on = frame.key_shadows_on && count > 0 ? 1.0f : 0.0f;
    const float theta = cs.softness;
    for (int64_t i = 0; i < 4; ++i) {
        const size_t k = size_t(i);
        fc.split_far[k] = fc.cascade_texel[k] = fc.cascade_bias[k] = 0;
        fc.penumbra_scale[k] = fc.cascade_blend[k] = 0;
        if (i >= count) continue;
        std::memcpy(fc.cascade_view_projection[k], cs.matrices[k].m, sizeof cs.matrices[k].m);
        const Cascade_Box& b = cs.applied[k];
        const float depth = b.far - b.near;
        fc.split_far[k] = cs.split_far[k];
        fc.cascade_texel[k] = b.texel;
        // Outside the whole-scene case the bias is one texel as a fraction of the box depth: 0.02
        // over 40 gives 0.0005. A box without depth gets 0 instead of a division by zero.
        fc.cascade_bias[k] = cs.whole_scene ? 0.0006f : (depth > 0.0f ? b.texel / depth : 0.0f);
        // The penumbra's width across the full depth as a fraction of the box width, with the
        // softness as an angle in radians. Depth 40, half width 10 and 0.0093 give about 0.744 /
        // 20 = 0.037.
        fc.penumbra_scale[k] = b.half_width > 0.0f ? depth * 2.0f * std::tan(theta) / (2.0f * b.half_width) : 0.0f;
        // Half width 10 over depth 40 gives 0.75. The value reaches its cap of 1 once the half
        // width is half the depth.
        fc.cascade_blend[k] = (cs.whole_scene || !(depth > 0.0f)) ? 1.0f : std::min(b.half_width / depth + 0.5f, 1.0f);
    }
    std::copy(cs.view_plane.begin(), cs.view_plane.end(), fc.view_plane);
    // With no active key shadow, the direction the caller already put in `fc` stays.
    if (cs.key_shadow_active) {
        fc.key_direction[0] = cs.fitted_direction.x;
        fc.key_direction[1] = cs.fitted_direction.y;
        fc.key_direction[2] = cs.fitted_direction.z;
    }
    fc.cascade_count = float(count);
    fc.cascade_used = float(cs.resolution) / float(std::max(s.map_size, 1));
    fc.cascade_near = cs.cascade_near;
    // The mask drops bits of layers beyond the count: 3 cascades keep bits 0 to 2, and none keeps
    // nothing. The result is at most 15, which a float holds exactly.
    fc.cascades_empty = float(frame.empty_layers & ((1u << uint32_t(count)) - 1u));

    const Light_Shadow_Table& t = frame.table;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&t);
    // These copies follow the byte layout of Light_Shadow_Table, each starting where the last
    // ended (32, 304, 576, 7104). Moving or resizing a member there shifts the data without a
    // compile error, so change both together.
    std::memcpy(fc.key_sample, bytes, 32);
    std::memcpy(fc.shadow_points, bytes + 32, 272);
    std::memcpy(fc.shadow_planes, bytes + 304, 272);
    std::memcpy(fc.shadow_faces, bytes + 576, 6528);
    std::memcpy(fc.shadow_rects, bytes + 7104, 1632);
}

void record_shadow_maps(VkCommandBuffer cb, Render_Target& t, Render_Context& c, const Shadow_Frame& frame) {
    record_cascade_shadows(cb, shadow_inputs(t.forward), c, frame.key_shadows_on, frame.receivers, frame.empty_layers);
    record_atlas_tiles(cb, shadow_inputs(t.forward), c, frame.table);
}

}  // namespace tarnwick::render
