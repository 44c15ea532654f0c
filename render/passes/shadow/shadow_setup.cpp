/*
 * Decides per frame whether a point or spot light needs the shadow atlas, keeps the atlas in step
 * with that decision, and hands its tiles to the lights. shadows_prepare runs first: it allocates,
 * clears or drops the atlas, picks the face-table slot and rebinds the forward sets.
 * shadow_atlas_stage then relies on that slot, weighs the lights against the main view and stores
 * the table that the frame's tiles follow. Running out of memory for the atlas does not fail the
 * frame; it goes on without those shadows and is flagged as degraded.
 */
#include "passes/shadow/shadow_setup.h"

#include <algorithm>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "gpu/log_stream.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward_scene/forward_draw.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::render {
namespace {

Light_Shape shape_of(const Frame_Light& l) {
    Light_Shape s;
    s.position = {l.position[0], l.position[1], l.position[2]};
    s.direction = {l.direction[0], l.direction[1], l.direction[2]};
    s.color = {l.color[0], l.color[1], l.color[2]};
    s.intensity = l.intensity;
    s.range = l.range;
    s.falloff = uint32_t(l.falloff);
    s.type = uint32_t(l.type);
    s.cone_outer = l.cone_outer;
    return s;
}

Bounds scene_bounds(const Forward_Scene& s) {
    Bounds b;
    const Box6 u = scene_drawn_bounds(s);
    b.min_x = u[0], b.min_y = u[1], b.min_z = u[2], b.max_x = u[3], b.max_y = u[4], b.max_z = u[5];
    return b;
}

// Requests with the same non-zero geometry id share a key even if their scene ids differ. The key
// decides when an unused atlas is dropped and which face-table slot is taken.
uint64_t scene_key_of(const Request_View& r) {
    return r.header.geometry_id != 0 ? r.header.geometry_id : r.header.scene_id;
}

// Clears both atlas images once after they were made: depth 1 (no shadow),
// colour 0 (no tint), then the sampling layouts.
Vk_Error clear_atlas(Shadow_Atlas& a, Render_Context& c) {
    // Recorded and submitted on its own, and the CPU waits for it, so this cost falls on a frame
    // that has just got a new atlas.
    if (const Vk_Error e = begin_one_shot(c); e != Vk_Error::None) return e;
    const VkCommandBuffer cb = c.command_buffer;
    image_transition(cb, a.depth, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    image_transition(cb, a.colour, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    const VkClearDepthStencilValue depth{1.0f, 0};
    const VkImageSubresourceRange depth_range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vk.vkCmdClearDepthStencilImage(cb, a.depth.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &depth, 1, &depth_range);
    const VkClearColorValue colour{};
    const VkImageSubresourceRange colour_range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk.vkCmdClearColorImage(cb, a.colour.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &colour_range);
    // These final layouts have to match the ones forward_rebind_shadow writes into the descriptor
    // sets.
    image_transition(cb, a.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, a.colour, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    if (const Vk_Error e = submit_and_wait(c); e != Vk_Error::None) return e;
    // Set only after the submission succeeded, so after an error the next shadows_prepare tries
    // the clear again.
    a.cleared = true;
    return Vk_Error::None;
}

// Allocates the atlas for `allowed` cells, retried at a quarter (or 2) while
// the device is out of memory, and logs a change of the outcome once.
Vk_Error allocate_atlas(Shadow_Atlas& a, Gpu_Allocator& allocator, uint32_t allowed) {
    const bool quiet = allocator.quiet;
    // Refusals are expected while searching for a size, so the attempts are quiet and the outcome
    // is logged once below. The caller's setting is put back afterwards.
    allocator.quiet = true;
    uint32_t n = std::max(allowed, 2u);
    Vk_Error e = atlas_alloc(a, n);
    while (e == Vk_Error::Out_Of_Device_Memory && n > 2) {
        // From 64 the attempts go 16, 4, 2; from 32 they go 8, 2. The test against 12 keeps the
        // quarter of a small count from falling below 2.
        n = n < 12 ? 2 : n / 4;
        e = atlas_alloc(a, n);
    }
    allocator.quiet = quiet;
    a.usable = e == Vk_Error::None;
    // A refusal counts as 0 cells, so going from 16 cells to none logs again while a second 16
    // does not. A full 64 is remembered without a message.
    const int32_t k = a.usable ? int32_t(a.cells) : 0;
    if (!a.logged || a.logged_cells != k) {
        a.logged = true;
        a.logged_cells = k;
        if (!a.usable)
            log_stream_fmt(log_warn,
                           "[WARN] tarnwick_render: the shadow atlas was refused down to {} cell(s), so the lights it "
                           "serves cast no shadow; {} committed of a {} byte VRAM budget\n",
                           2, allocator.vram_committed, allocator.vram_budget);
        else if (a.cells < 64)
            log_stream_fmt(log_info,
                           "[INFO] tarnwick_render: the shadow atlas has {} of {} cells ({} allowed); it commits {} "
                           "bytes of a {} byte VRAM budget, {} committed in all\n",
                           a.cells, 64, allowed, a.depth.allocation.size + a.colour.allocation.size,
                           allocator.vram_budget, allocator.vram_committed);
    }
    // Lack of memory is reported through a.usable instead; other errors do end the frame.
    if (e == Vk_Error::Out_Of_Device_Memory) return Vk_Error::None;
    return e;
}

}  // namespace

Vk_Error shadows_prepare(const Shadow_Inputs& f, Render_Context& c, const Request_View& request,
                         std::span<const Frame_Light> lights) {
    f.shadows.face_table = Shadow_Face_Table{};
    // A negative slot tells shadow_atlas_stage that there is no kept table to read or update.
    f.shadows.current_face_slot = -1;
    f.shadows.all_spot_faces = options_of(c.device).all_spot_faces;
    const wire::RenderSettings& settings = request.header.settings;
    const bool wide = !quick_render(settings);
    const uint64_t scene_key = scene_key_of(request);
    Shadow_Atlas& a = f.shadows.atlas;

    bool shadowed = false;
    if (!lights.empty() && f.scene.uploaded) {
        const Frame_Light& key = lights[0];
        // The key light is checked first because it needs no view. The other lights are weighed
        // only if it does not already call for the atlas, and the first with a positive weight
        // ends the search.
        if (key.casts_shadow && key.not_directional && key.shadow_slot == 0 &&
            light_shadow_faces(key, f.shadows.all_spot_faces) != 0)
            shadowed = true;
        else if (wide && settings.shadow_samples != 0 && settings.shadowed_lights_max != 0) {
            const Bounds box = scene_bounds(f.scene);
            const Cluster_View view = camera_cluster_view(request, c, {0, 0}, nullptr, &box, Helper_Options{});  // no mirror: no option applies
            // The view carries just the inverse projection, so it is inverted back for the
            // weighing.
            const Mat4 projection = matrix_inverse(view.inv_proj);
            for (size_t i = 1; i < lights.size() && !shadowed; ++i) {
                const Frame_Light& l = lights[i];
                // The same filter as in shadow_atlas_stage; if the two differed, the atlas could
                // be made for a light that never gets a tile.
                if (!l.casts_shadow || !l.flag_b1 || light_shadow_faces(l, false) == 0) continue;
                shadowed = light_screen_weight(shape_of(l), view, projection) > 0.0f;
            }
        }
    }

    if (!shadowed) {
        f.shadows.has_shadowed_light = false;
        // A frame without shadowed lights keeps the atlas while the scene stays the one last
        // shadowed, so a light that returns finds it still there. A different scene drops it, but
        // a quick render never does.
        if (wide && scene_key != f.shadows.last_shadowed_scene && a.allocator && a.depth.image) {
            atlas_release(a);
            a.usable = false;
            release_empty_blocks(*a.allocator);
            // atlas_release leaves the generation as it was. Without this step the rebind at the
            // end would return early and the sets would keep the destroyed views.
            ++a.generation;
        }
    } else {
        f.shadows.has_shadowed_light = true;
        if (wide) f.shadows.last_shadowed_scene = scene_key;
        Gpu_Allocator& allocator = *c.allocator;
        uint32_t allowed = atlas_cells_allowed(allocator.vram_budget);
        bool need = true;
        if (a.allocator == &allocator) {
            // Existing images are kept whatever the budget now allows. The cap matters only when
            // allocating again: 64 allowed with a cap of 16 gives 16.
            if (a.depth.image)
                need = false;
            else if (a.cell_cap != 0)
                allowed = std::min(allowed, a.cell_cap);
        } else {
            // Must come before a.allocator is replaced below, because the images are freed through
            // the allocator that made them.
            atlas_release(a);
            a.cell_cap = 0;
            a.usable = false;
        }
        a.allocator = &allocator;
        if (need)
            if (const Vk_Error e = allocate_atlas(a, allocator, allowed); e != Vk_Error::None) return e;
        // An atlas kept from an earlier frame is already cleared and skips this, so its tiles
        // survive.
        if (a.usable && !a.cleared) {
            if (const Vk_Error e = clear_atlas(a, c); e != Vk_Error::None) return e;
        }
        if (!a.usable) c.degraded_flags |= wire::Degraded_Shadow_Atlas;
        if (wide) {
            const uint32_t slot = face_table_slot_for(f.shadows.face_tables, scene_key, request.width, request.height);
            f.shadows.current_face_slot = slot;
            const Face_Table_Slot& s = f.shadows.face_tables.slots[slot];
            if (s.valid) f.shadows.face_table = remapped_table(s, lights);
        }
    }
    // Comes after any allocation or release above, so the sets see the final views or the
    // defaults.
    forward_rebind_shadow(f);
    return Vk_Error::None;
}

void shadow_atlas_stage(const Shadow_Inputs& f, Render_Context& c, const Request_View& request,
                        std::span<const Frame_Light> lights, bool key_shadowed, const Cluster_View& main_view) {
    Shadow_Atlas& a = f.shadows.atlas;
    Forward_Scene& scene = f.scene;
    // Tile-redraw cache pruning.
    Scene_Identity id;
    id.geometry_id = scene.geometry_id;
    id.material_hash = scene.material_hash;
    id.pose_key = scene.pose_key;
    id.placement_hash = scene.placement_hash;
    id.draw_bounds = scene.draw_bounds;
    // Has to be copied before the scene's box is reset below, or the pruning would be given an
    // empty box.
    id.running_box = scene.running_box;
    tile_cache_prune(a.tile_cache, a.generation, id);
    scene.running_box = empty_box;

    Shadow_Face_Table table;
    // Without images or lights the table stays empty, and that empty table still replaces the
    // frame's current one at the end.
    if (a.depth.image && !lights.empty()) {
        const Frame_Light& key = lights[0];
        const bool key_flag = key_shadowed && key.casts_shadow && key.not_directional;
        const uint32_t key_mask = light_shadow_faces(key, f.shadows.all_spot_faces);
        // With no slot, only the key light can get faces, and there is no earlier assignment to
        // follow.
        if (f.shadows.current_face_slot < 0) {
            table = atlas_assign_tiles(key_flag, key_mask, {}, lights, a.cells, nullptr, f.shadows.all_spot_faces);
        } else {
            Face_Table_Slot& s = f.shadows.face_tables.slots[size_t(f.shadows.current_face_slot)];
            const wire::RenderSettings& settings = request.header.settings;
            // Limited to 16, the size of the arrays that receive the choice: a setting of 40 gives
            // 16, and zero shadow samples give 0 whatever the setting.
            const uint32_t capacity =
                std::min<uint32_t>(settings.shadow_samples != 0 ? settings.shadowed_lights_max : 0, 16);
            std::vector<Weighed_Light> weighed;
            if (capacity > 0) {
                const Mat4 projection = matrix_inverse(main_view.inv_proj);
                for (size_t i = 1; i < lights.size(); ++i) {
                    const Frame_Light& l = lights[i];
                    if (!l.casts_shadow || !l.flag_b1 || light_shadow_faces(l, false) == 0) continue;
                    const float w = light_screen_weight(shape_of(l), main_view, projection);
                    if (w > 0.0f) weighed.push_back({int32_t(i), w});
                }
            }
            std::array<int32_t, 16> chosen{};
            std::array<float, 16> kept{};
            // Reads the choice kept from the slot's last frame, so it must run before s.choice is
            // reset below.
            const uint32_t n = choose_shadowed_lights(s.choice, lights, weighed, capacity, chosen, kept);
            Shadow_Face_Table previous;
            // Taken before s.table is overwritten, so that the new assignment can refer to the old
            // one.
            if (s.valid) previous = remapped_table(s, lights);
            table = atlas_assign_tiles(key_flag, key_mask, std::span(chosen.data(), n), lights, a.cells,
                                       s.valid ? &previous : nullptr, f.shadows.all_spot_faces);
            // Rebuilt from the lights that really received an entry. Entry 0 is left to the key
            // light, so chosen light j sits at entry j + 1. If lights 4 and 7 were chosen but only
            // entry 1 was filled, with 4, just light 4 is remembered.
            s.choice = Kept_Light_Choice{};
            for (uint32_t j = 0; j < n; ++j)
                if (table.entries[j + 1].light == chosen[j]) {
                    const int64_t k = s.choice.count++;
                    s.choice.keys[size_t(k)] = lights[size_t(chosen[j])].stable_key;
                    s.choice.weights[size_t(k)] = kept[j];
                }
            s.table = table;
            for (uint32_t e = 0; e < shadow_slot_count; ++e) {
                const int32_t index = table.entries[e].light;
                // Indices hold only for this frame's light list, so the stable key is stored
                // beside them; an entry without a light gets 0.
                s.entry_keys[e] = index >= 0 && size_t(index) < lights.size() ? lights[size_t(index)].stable_key : 0;
            }
            s.valid = true;
        }
    }
    // Checked again here because the images may be missing at this point whatever shadows_prepare
    // found; setting the flag twice changes nothing.
    if (f.shadows.has_shadowed_light && !a.depth.image) c.degraded_flags |= wire::Degraded_Shadow_Atlas;
    f.shadows.face_table = table;
}

}  // namespace tarnwick::render
