// The landscape in the forward pass: its forward pipeline variants, made
// with the frame's other landscape resources, and its draw in the main pass.
#include <algorithm>

#include "frame_data/frame_switches.h"
#include "gpu/device.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/scene_upload.h"

namespace tarnwick::render {

// Readies the landscape before the main pass and records its draw inside that pass. The first
// function makes the pipeline variants and returns errors. The second only looks them up under the
// same key, so a key field changed in one must change in the other. A request without layers still
// goes through the record step but makes no pipeline.
Vk_Error landscape_frame_prepare(Forward_Pass& f, Render_Context& c, const Request_View& request) {
    const bool layers = request.landscape.layer_count > 0;
    if (layers) f.landscape_material = request.landscape.material;
    if (const Vk_Error e = landscape_record_prepare(f.landscape, request); e != Vk_Error::None) return e;
    if (!layers) return Vk_Error::None;
    const uint32_t samples = std::max(1u, c.sample_count);
    Forward_Variant_Key key = frame_variant_key(f);
    key.two_sided = 1;
    key.samples = samples;
    key.landscape = 1;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (const Vk_Error e = forward_variant_pipeline(f, key, pipeline); e != Vk_Error::None) return e;
    // The plain form is already made at this point, so the draw has one to fall back on when it
    // finds no soft form.
    if (!soft_shadow_wanted(request, options_of(c.device))) return Vk_Error::None;
    key.soft_shadow = 1;
    return forward_variant_pipeline(f, key, pipeline);
}

void landscape_draw(VkCommandBuffer cb, Forward_Pass& f, const Render_Context& c, const Request_View& request,
                    Forward_Constants constants, bool hidden_line) {
    if (hidden_line || !landscape_current(f.landscape, request)) return;
    Forward_Variant_Key key = frame_variant_key(f);
    key.two_sided = 1;
    key.samples = std::max(1u, c.sample_count);
    key.landscape = 1;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // Neither lookup creates a pipeline. The soft flag is cleared afterwards so that the second
    // lookup asks for the plain form.
    if (soft_shadow_wanted(request, options_of(c.device))) {
        key.soft_shadow = 1;
        if (auto it = f.variants.find(key); it != f.variants.end()) pipeline = it->second;
        key.soft_shadow = 0;
    }
    if (!pipeline)
        if (auto it = f.variants.find(key); it != f.variants.end()) pipeline = it->second;
    const uint32_t material = request.landscape.material;
    // A material index past the sets draws nothing: with 3 sets, index 3 is already refused.
    if (!pipeline || material >= f.scene.material_sets.size()) return;
    const uint32_t vertices = landscape_vertex_count(request.landscape.resolution);
    if (vertices == 0) return;
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.pipeline_layout, 0, 1,
                               &f.scene.material_sets[material], 0, nullptr);
    // The constants came by value, so the caller's copy keeps its own material index.
    constants.material_index = float(material);
    vk.vkCmdPushConstants(cb, f.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                          sizeof constants, &constants);
    vk.vkCmdDraw(cb, vertices, 1, 0, 0);
}

}  // namespace tarnwick::render
