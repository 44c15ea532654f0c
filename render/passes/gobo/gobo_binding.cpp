/*
 * Picks the prepared gobo mask or the white default and writes the pick into the forward pass's
 * material sets. gobo_frame_prepare is the frame's entry: it measures the scene, lets gobo_prepare
 * update the gobo state, and only then binds, because gobo_ready judges the state that preparation
 * leaves behind.
 */
#include "passes/gobo/gobo_binding.h"

#include <vector>

#include "gpu/vk_dispatch.h"
#include "passes/forward/forward_sets.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"

namespace tarnwick::render {

bool gobo_ready(const Gobo_State& g) {
    return g.kind != Gobo_Kind::None && g.prepared_kind == g.kind && g.prepared_phase == g.phase &&
           g.prepared_image_id == g.image_id && g.mask.view &&
           g.mask.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

VkImageView gobo_output_view(const Gobo_State& g, const Forward_Pass& f) {
    return gobo_ready(g) ? g.mask.view : f.defaults.data_white.view;
}

VkImageView gobo_bind_output(const Gobo_State& g, Forward_Pass& f) {
    const VkImageView view = gobo_output_view(g, f);
    if (!view || !f.device || f.scene.material_sets.empty()) return VK_NULL_HANDLE;
    const std::pair<uint32_t, VkImageView> image{forward_binding_gobo, view};
    write_material_images(f, {&image, 1});
    return view;
}

Scene_Bounds gobo_scene_bounds(const Forward_Pass& f) {
    Scene_Bounds bounds;
    const Box6 b = scene_drawn_bounds(f.scene);
    // Written as negated comparisons so that NaN bounds count as absent too, as does an empty box,
    // whose minimum lies above its maximum.
    if (!f.scene.uploaded || !(b[0] <= b[3]) || !(b[1] <= b[4]) || !(b[2] <= b[5])) return bounds;
    bounds.present = true;
    for (int k = 0; k < 3; ++k) {
        bounds.min[k] = b[k];
        bounds.max[k] = b[k + 3];
    }
    return bounds;
}

Vk_Error gobo_frame_prepare(Forward_Pass& f, Render_Context& c, const wire::RenderSettings& settings) {
    const Vk_Error e = gobo_prepare(f.gobo, gobo_scene_bounds(f), c, settings);
    // Also after a failure: the inactive gobo binds the white default.
    gobo_bind_output(f.gobo, f);
    return e;
}

}  // namespace tarnwick::render
