/*
 * Picks the projector's light out of the frame's lights, packs it with the camera into a push
 * block, and records the compute dispatch that uses both. Creation has to succeed before recording
 * has any effect, as the recorder returns without a pipeline. Each frame slot owns a descriptor
 * set and remembers what was last written to it, so an unchanged buffer and view need no new
 * descriptor write.
 */
#include "passes/projector_picture/projector_picture.h"

#include <algorithm>
#include <cmath>

#include "frame_data/frame_math.h"
#include "gpu/context.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/resources.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"
#include "passes/common/tonemap.h"

namespace tarnwick::render {

std::optional<Frame_Light> projector_light_of(const Request_View& request, std::span<const Frame_Light> lights) {
    const wire::RenderSettings& s = request.header.settings;
    // Written as a negated comparison so that a NaN reach is refused too.
    if (s.projector_key == 0 || !(s.projector_reach > 0.0f)) return std::nullopt;
    for (const Frame_Light& l : lights)
        if (uint32_t(l.stable_key) == s.projector_key && l.type == 3 && l.casts_shadow != 0 && l.pattern >= 2 &&
            l.pattern <= 6)
            return l;
    return std::nullopt;
}

Projector_Push projector_push_of(const Request_View& request, const Frame_Light& l, uint32_t width,
                                 uint32_t height) {
    Projector_Push p;
    const Mat4 inverse = inverse_view_projection_of(request);
    std::copy(std::begin(inverse.m), std::end(inverse.m), p.inverse_view_projection);
    p.position_reach[0] = l.position[0];
    p.position_reach[1] = l.position[1];
    p.position_reach[2] = l.position[2];
    p.position_reach[3] = request.header.settings.projector_reach;
    p.direction_cone[0] = l.direction[0];
    p.direction_cone[1] = l.direction[1];
    p.direction_cone[2] = l.direction[2];
    // The cap lies just under a quarter turn (about 1.5708), where the tangent runs off to
    // infinity; tan(1.5) is about 14.1.
    p.direction_cone[3] = std::tan(std::min(l.cone_outer, 1.5f));
    const float largest = std::max({l.color[0], l.color[1], l.color[2], 1e-6f});
    // Only the hue is kept, not the brightness: (4, 2, 0) becomes (1, 0.73, 0). The clamp at 0
    // matters because pow of a negative base with a fractional exponent is NaN, and the floor in
    // largest keeps a black light from dividing by zero.
    for (int k = 0; k < 3; ++k) p.colour_pattern[k] = std::pow(std::max(l.color[k], 0.0f) / largest, 0.45454547f);
    // Patterns 2 to 6 become layers 0 to 4, so the light should be one that projector_light_of
    // accepted.
    p.colour_pattern[3] = float(l.pattern - 2);
    p.width = width;
    p.height = height;
    return p;
}

// Overwrites the record without destroying it, so it must not hold live handles. The device is
// stored first because the failure path needs it to destroy what was made so far.
Vk_Error projector_picture_create(const Device& d, Projector_Picture_Pass& out) {
    out = Projector_Picture_Pass{};
    out.device = &d;
    auto fail = [&](Vk_Error e) {
        projector_picture_destroy(out);
        return e;
    };
    const VkDescriptorType bindings[2] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    Vk_Error e = create_compute_layout(d, bindings, projector_push_bytes, out.set_layout, out.layout);
    if (e != Vk_Error::None) return fail(e);
    if ((e = create_sampler(d, {.filter = VK_FILTER_LINEAR}, out.sampler)) != Vk_Error::None) return fail(e);
    if ((e = create_descriptor_pool(d, bindings, 4, false, out.pool)) != Vk_Error::None) return fail(e);
    VkDescriptorSet sets[4] = {};
    if ((e = allocate_sets(d, out.pool, out.set_layout, sets)) != Vk_Error::None) return fail(e);
    for (uint32_t i = 0; i < 4; ++i) out.slots[i].set = sets[i];
    if ((e = create_compute_pipeline(d, "projector_picture.comp", out.layout, d.pipeline_cache, out.pipeline)) !=
        Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

// Works on a half-built record, as each handle is tested, and a second call finds no device and
// does nothing. The slot sets go with their pool. The GPU must have finished using these objects.
void projector_picture_destroy(Projector_Picture_Pass& p) {
    if (const Device* d = p.device) {
        if (p.pipeline) vk.vkDestroyPipeline(d->device, p.pipeline, nullptr);
        if (p.pool) vk.vkDestroyDescriptorPool(d->device, p.pool, nullptr);
        if (p.sampler) vk.vkDestroySampler(d->device, p.sampler, nullptr);
        if (p.layout) vk.vkDestroyPipelineLayout(d->device, p.layout, nullptr);
        if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d->device, p.set_layout, nullptr);
    }
    p = Projector_Picture_Pass{};
}

void projector_picture_record(VkCommandBuffer cb, Projector_Picture_Pass& p, uint32_t slot_index, VkBuffer pixels,
                              VkImageView patterns, const Projector_Push& push) {
    if (!p.pipeline || !pixels || !patterns || slot_index > 3 || push.width == 0 || push.height == 0) return;
    Projector_Slot& slot = p.slots[slot_index];
    const uint64_t releases = gpu_release_count();
    if (slot.written_buffer != pixels || slot.written_view != patterns || slot.written_releases != releases) {
        // Vulkan forbids this kind of update while pending commands use the set, hence a set for
        // each frame slot and the write before the set is handed to the recording below.
        write_image_and_buffer(*p.device, slot.set, {p.sampler, patterns, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                               pixels);
        slot.written_buffer = pixels;
        slot.written_view = patterns;
        slot.written_releases = releases;
    }
    record_pixel_paint(cb, p.pipeline, p.layout, slot.set, &push, sizeof push, push.width, push.height);
}

}  // namespace tarnwick::render
