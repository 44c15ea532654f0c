/*
 * Builds the shadow pipelines, allocates the cascade layers and the atlas, and points the forward
 * descriptor sets at them. shadow_create runs first and makes no images; shadow_ensure_resources
 * later sizes the layers from the memory budget, and atlas_alloc makes the atlas once its caller
 * has set the allocator. A successful allocation raises its store's generation, which
 * forward_rebind_shadow compares with the last bound one to decide whether the sets need
 * rewriting. The release functions leave the generations alone, so code that frees a store without
 * making a new one has to raise the counter itself before rebinding.
 */
#include "passes/shadow/shadow_pass.h"

#include <algorithm>

#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/poison.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward_scene/forward_draw.h"

namespace tarnwick::render {
namespace {

constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
constexpr VkFormat tint_format = VK_FORMAT_A2B10G10R10_UNORM_PACK32;

void destroy_pipeline(const Device* d, VkPipeline& p) {
    if (p && d) vk.vkDestroyPipeline(d->device, p, nullptr);
    p = VK_NULL_HANDLE;
}

// Base state that transmit_desc and the landscape pipeline start from. The tint format is declared
// but its write mask is 0, so these draws change depth only. Without face culling a surface casts
// from either side, and LESS keeps the nearest depth.
Graphics_Pipeline_Desc shadow_desc(VkPipelineLayout layout, const char* frag) {
    Graphics_Pipeline_Desc d;
    d.vert = "shadow_placed.vert";
    d.frag = frag;
    d.layout = layout;
    d.colour_formats[0] = tint_format;
    d.depth_format = depth_format;
    d.colour_write = false;
    d.colour_mask = 0;
    d.cull_mode = VK_CULL_MODE_NONE;
    d.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    d.depth_compare = VK_COMPARE_OP_LESS;
    d.depth_write = true;
    standard_vertex_layout(d, 3);
    return d;
}

// Blended casters are tested against the depth but do not write it. One behind an opaque caster
// therefore adds no tint, provided the opaque casters were drawn first, and blended casters do not
// hide each other. Additive blending makes their sum independent of draw order, up to the format's
// ceiling of 1.
Graphics_Pipeline_Desc transmit_desc(VkPipelineLayout layout) {
    Graphics_Pipeline_Desc d = shadow_desc(layout, "shadow_transmit.frag");
    d.colour_write = true;
    d.colour_mask = 0xF;
    d.depth_write = false;
    d.blend = Blend_Mode::Additive;
    return d;
}

uint64_t image_bytes(const Gpu_Image& image) { return image.allocation.size; }

}  // namespace

Vk_Error shadow_create(const Device& device, VkDescriptorSetLayout set_layout, Shadow_Pass& s, Shadow_Atlas& a) {
    // Both records are overwritten without being released, so they must own nothing on entry.
    s = Shadow_Pass{};
    a = Shadow_Atlas{};
    // Set before the first step that can fail: shadow_destroy returns early without a device and
    // would leave the pipelines and layout alive.
    s.device = &device;
    auto fail = [&](Vk_Error e) {
        shadow_destroy(s, a);
        s = Shadow_Pass{};
        a = Shadow_Atlas{};
        return e;
    };
    // Pushes made through this layout have to name both stages. The 96 bytes fit the 128 that
    // Vulkan guarantees.
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, shadow_push_bytes};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = 1;
    info.pSetLayouts = &set_layout;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    Vk_Error e = vk_check(vk.vkCreatePipelineLayout(device.device, &info, nullptr, &s.layout), Vk_Error::No_Feature);
    if (e != Vk_Error::None) return fail(e);
    if ((e = create_graphics_pipeline(device, shadow_desc(s.layout, "shadow.frag"), s.shadow_pipeline)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = create_graphics_pipeline(device, transmit_desc(s.layout), s.transmit_pipeline)) != Vk_Error::None)
        return fail(e);
    // The landscape's mesh comes from its height image: no vertex input.
    Graphics_Pipeline_Desc landscape = shadow_desc(s.layout, "shadow.frag");
    landscape.vert = "landscape_shadow.vert";
    landscape.vertex_bindings.clear();
    landscape.vertex_attributes.clear();
    if ((e = create_graphics_pipeline(device, landscape, s.landscape_pipeline)) != Vk_Error::None) return fail(e);
    // The tile pipelines are stored in the atlas record but use the pass's layout, which is why
    // creation and destruction take the two records together.
    if ((e = create_graphics_pipeline(device, shadow_desc(s.layout, "shadow_tile.frag"), a.tile_pipeline)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = create_graphics_pipeline(device, transmit_desc(s.layout), a.tile_transmit)) != Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

Vk_Error shadow_view_of_layer(const Device& device, const Gpu_Image& image, uint32_t layer, VkImageView& view) {
    // Cleared first so that a failed creation leaves a null handle, which the release functions
    // skip.
    view = VK_NULL_HANDLE;
    VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    v.image = image.image;
    v.viewType = VK_IMAGE_VIEW_TYPE_2D;
    v.format = VkFormat(image.format);
    v.subresourceRange = {aspect_of_format(VkFormat(image.format)), 0, 1, layer, 1};
    return vk_check(vk.vkCreateImageView(device.device, &v, nullptr, &view), Vk_Error::Out_Of_Device_Memory);
}

Vk_Error shadow_alloc_layers(Shadow_Pass& s, Gpu_Allocator& allocator, int64_t count) {
    // The upper bound is the size of the per-layer view arrays. Layers already held must be freed
    // beforehand, because their view handles are overwritten below.
    if (count < 1 || count > 4) return Vk_Error::Bad_Format;
    s.allocator = &allocator;
    const uint32_t size = uint32_t(s.map_size);
    Vk_Error e = alloc_array_image(allocator, s.depth_layers, size, size, uint32_t(count), depth_format,
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1);
    if (e != Vk_Error::None) return e;
    e = alloc_array_image(allocator, s.colour_layers, size, size, uint32_t(count), tint_format,
                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 1);
    if (e != Vk_Error::None) {
        shadow_free_layers(s);
        return e;
    }
    s.layer_count = count;
    // Makes the next forward_rebind_shadow write the new views into the sets.
    ++s.generation;
    Vk_Error first = Vk_Error::None;
    for (uint32_t i = 0; i < uint32_t(count); ++i) {
        // Both views of a layer are attempted even after an error; the first error is kept and
        // everything is released together after the loop.
        const Vk_Error d = shadow_view_of_layer(*allocator.device, s.depth_layers, i, s.depth_layer_views[i]);
        const Vk_Error c = shadow_view_of_layer(*allocator.device, s.colour_layers, i, s.colour_layer_views[i]);
        if (first == Vk_Error::None) first = d != Vk_Error::None ? d : c;
    }
    if (first != Vk_Error::None) {
        shadow_free_layers(s);
        return first;
    }
    return Vk_Error::None;
}

// Safe to repeat, since handles are nulled as they go. The views are destroyed at once, so no
// pending GPU work may still use them. The allocator pointer stays set.
void shadow_free_layers(Shadow_Pass& s) {
    if (!s.allocator) return;
    const VkDevice d = s.allocator->device->device;
    for (auto* views : {&s.depth_layer_views, &s.colour_layer_views})
        for (VkImageView& v : *views) {
            if (v) vk.vkDestroyImageView(d, v, nullptr);
            v = VK_NULL_HANDLE;
        }
    gpu_image_destroy(*s.allocator, s.depth_layers);
    gpu_image_destroy(*s.allocator, s.colour_layers);
    s.layer_count = 0;
    s.ready = false;
}

void shadow_destroy(Shadow_Pass& s, Shadow_Atlas& a) {
    atlas_release(a);
    shadow_free_layers(s);
    const Device* d = s.device;
    if (!d) return;
    for (VkPipeline* p : {&s.shadow_pipeline, &s.transmit_pipeline, &s.landscape_pipeline, &a.tile_pipeline,
                          &a.tile_transmit})
        destroy_pipeline(d, *p);
    if (s.layout) vk.vkDestroyPipelineLayout(d->device, s.layout, nullptr);
    s = Shadow_Pass{};
    a = Shadow_Atlas{};
}

Vk_Error atlas_alloc(Shadow_Atlas& a, uint32_t cells) {
    if (!a.allocator) return Vk_Error::No_Device;
    // The device's largest 2D image bounds the atlas (a 4096-texel side for
    // 32 and 64 cells).
    const uint32_t limit = a.allocator->device->properties.limits.maxImageDimension2D;
    // Halving ends at 2 cells even if that size still exceeds the limit, so a.cells can be lower
    // than the count asked for.
    Atlas_Size size = atlas_size_for(std::min(cells, 64u));
    while (size.cells > 2 && (size.width > limit || size.height > limit)) size = atlas_size_for(size.cells / 2);
    // The transfer usage is for the clear that follows a new allocation; the cascade layers do
    // without it.
    const uint32_t usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    Vk_Error e = alloc_array_image(*a.allocator, a.depth, size.width, size.height, 1, depth_format,
                                   usage | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1);
    if (e != Vk_Error::None) {
        atlas_release(a);
        return e;
    }
    e = alloc_array_image(*a.allocator, a.colour, size.width, size.height, 1, tint_format,
                          usage | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 1);
    if (e == Vk_Error::None) e = shadow_view_of_layer(*a.allocator->device, a.depth, 0, a.depth_view);
    if (e == Vk_Error::None) e = shadow_view_of_layer(*a.allocator->device, a.colour, 0, a.colour_view);
    if (e != Vk_Error::None) {
        atlas_release(a);
        return e;
    }
    a.cells = size.cells;
    // New images hold undefined texels and must be cleared before they are sampled.
    a.cleared = false;
    ++a.generation;
    return Vk_Error::None;
}

// The tile cache is emptied because its tiles vanish with the images. The allocator is kept so
// that atlas_alloc can be called again.
void atlas_release(Shadow_Atlas& a) {
    if (!a.allocator) return;
    for (VkImageView* v : {&a.depth_view, &a.colour_view}) {
        if (*v) vk.vkDestroyImageView(a.allocator->device->device, *v, nullptr);
        *v = VK_NULL_HANDLE;
    }
    gpu_image_destroy(*a.allocator, a.depth);
    gpu_image_destroy(*a.allocator, a.colour);
    a.cells = 0;
    a.tile_cache.count = 0;
}

Vk_Error shadow_ensure_resources(const Shadow_Inputs& f, Gpu_Allocator& allocator) {
    Shadow_Pass& s = f.shadow;
    if (s.allocator == &allocator && s.depth_layers.image && s.colour_layers.image) return Vk_Error::None;
    shadow_free_layers(s);
    s.allocator = &allocator;
    // A 600 MiB budget gives 2 layers, 1 GiB or more gives 4, and anything under 256 MiB still
    // gives 1.
    const int64_t n = int64_t(std::clamp<uint64_t>(allocator.vram_budget >> 28, 1, 4));
    Vk_Error e = Vk_Error::None;
    int64_t count = n;
    for (;; --count) {
        const bool quiet = allocator.quiet;
        // Attempts that can still fall back to fewer layers run quietly; the last one, with a
        // single layer, keeps the allocator's own setting. The loop goes on only for lack of
        // device memory.
        if (count > 1) allocator.quiet = true;
        e = shadow_alloc_layers(s, allocator, count);
        allocator.quiet = quiet;
        if (e != Vk_Error::Out_Of_Device_Memory || count == 1) break;
    }
    if (e != Vk_Error::None) return e;
    if (count < 4)
        log_stream_fmt(log_info,
                       "[INFO] tarnwick_render: the key's shadow map has {} of {} cascade layers (the budget rule "
                       "allowed {}); the set commits {} bytes of a {} byte VRAM budget, {} committed in all\n",
                       count, 4, n, image_bytes(s.depth_layers) + image_bytes(s.colour_layers), allocator.vram_budget,
                       allocator.vram_committed);
    forward_rebind_shadow(f);
    return Vk_Error::None;
}

std::array<VkImageView, 6> shadow_binding_views(const Shadow_Pass& s, const Shadow_Atlas& a,
                                                const Forward_Defaults& d) {
    // Falling back to the defaults keeps each binding on an existing view while a store is
    // missing. The layer depth and the atlas depth each appear twice in the result, for bindings 2
    // and 46 and for 20 and 47.
    const VkImageView layers = s.depth_layers.view ? s.depth_layers.view : d.depth_array.view;
    const VkImageView tints = s.colour_layers.view ? s.colour_layers.view : d.black_array.view;
    const VkImageView atlas_depth = a.depth.view ? a.depth.view : d.depth_array.view;
    const VkImageView atlas_colour = a.colour.view ? a.colour.view : d.black_array.view;
    return {layers, tints, atlas_depth, atlas_colour, layers, atlas_depth};
}

void forward_rebind_shadow(const Shadow_Inputs& f, bool force) {
    if (!force && f.shadows.bound_layer_generation == f.shadow.generation &&
        f.shadows.bound_atlas_generation == f.shadows.atlas.generation)
        return;
    // Recorded even when there are no sets to write, so a set made later gets nothing from an
    // unforced call until a generation changes.
    f.shadows.bound_layer_generation = f.shadow.generation;
    f.shadows.bound_atlas_generation = f.shadows.atlas.generation;
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    if (sets.empty() || !f.device) return;
    const std::array<VkImageView, 6> views = shadow_binding_views(f.shadow, f.shadows.atlas, f.defaults);
    const uint32_t bindings[6] = {2, 19, 20, 21, 46, 47};
    const bool depth[6] = {true, false, true, false, true, true};
    // Sized up front because the writes point into this vector; growing it while filling would
    // leave those pointers dangling.
    std::vector<VkDescriptorImageInfo> infos(6 * sets.size());
    std::vector<VkWriteDescriptorSet> writes(6 * sets.size());
    for (size_t s = 0; s < sets.size(); ++s)
        for (size_t k = 0; k < 6; ++k) {
            VkDescriptorImageInfo& info = infos[s * 6 + k];
            // The layout named here must be the one the image is in when sampled, hence the split
            // between depth and colour bindings.
            info = {VK_NULL_HANDLE, views[k],
                    depth[k] ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            writes[s * 6 + k] = image_write(sets[s], bindings[k], &info, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
        }
    vk.vkUpdateDescriptorSets(f.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

}  // namespace tarnwick::render
