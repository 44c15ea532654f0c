// The landscape record's objects: per device (layer buffer, set, pipelines),
// per resolution (height image, map, readback buffer) and per erosion
// resolution (work images and buffer), and their binding into the shaping
// set and the material sets.
#include <algorithm>
#include <cstring>

#include "frame_data/frame_constants.h"
#include "frame_data/frame_switches.h"
#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/vk_dispatch.h"
#include "passes/landscape/landscape.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {
namespace {

// Creates, replaces and destroys the GPU objects behind the landscape, and computes the key that
// decides when heights must be shaped again. landscape_ensure comes first, since the sizing steps
// write into its descriptor set. For each request landscape_record_prepare then sets the wanted
// key, copies the head and brings pipelines, images and erosion objects up to the request's
// resolution. Failures while allocating images or buffers for a resolution clear both keys, so the
// rest of the frame treats the landscape as not shaped.
constexpr VkFormat height_format = VK_FORMAT_R32_SFLOAT;
constexpr VkFormat map_format = VK_FORMAT_R16G16B16A16_SFLOAT;
// The order follows Landscape_Record::erosion_images; entry k is bound at binding 2 + k.
constexpr VkFormat work_formats[3] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT,
                                      VK_FORMAT_R32G32B32A32_SFLOAT};

void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// Looks at whole 64-byte records, so a shorter tail is ignored. The kind is the record's first
// word.
bool has_erosion_layer(const Request_View& request) {
    const std::span<const uint8_t> layers = request.landscape.layers;
    for (size_t at = 0; at + landscape_layer_bytes <= layers.size(); at += landscape_layer_bytes) {
        uint32_t kind = 0;
        std::memcpy(&kind, layers.data() + at, 4);
        if (kind == landscape_kind_erode_drops || kind == landscape_kind_erode_slides) return true;
    }
    return false;
}

// Callers pass either a view or a buffer and leave the other null; the type decides which one is
// written. Images are described in the GENERAL layout, which the shaping moves them to before
// dispatching. The update takes effect at once, so the set must not be in use by pending GPU work.
void write_set(const Landscape_Record& l, uint32_t binding, VkDescriptorType type, VkImageView view,
               VkBuffer buffer) {
    const VkDescriptorImageInfo image{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL};
    const VkDescriptorBufferInfo range{buffer, 0, VK_WHOLE_SIZE};
    const VkWriteDescriptorSet w = type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER ? buffer_write(l.set, binding, &range, type)
                                                                           : image_write(l.set, binding, &image, type);
    vk.vkUpdateDescriptorSets(l.device->device, 1, &w, 0, nullptr);
}

// Resetting the resolution matters as much as freeing the objects: the shaping stage compares it
// with the request's and erodes nothing when they differ.
void destroy_work(Landscape_Record& l) {
    if (!l.allocator) return;
    for (Gpu_Image& image : l.erosion_images) gpu_image_destroy(*l.allocator, image);
    gpu_buffer_destroy(*l.allocator, l.erosion_buffer);
    l.erosion_resolution = 0;
}

// A request value sized in 64 bits against what the device can make.
bool fits_device(const Device& d, uint32_t resolution, uint64_t buffer_bytes) {
    const VkPhysicalDeviceLimits& limits = d.properties.limits;
    // Zero buffer bytes leave just the image side to be tested, as landscape_size does.
    if (resolution == 0 || resolution > limits.maxImageDimension2D) return false;
    return buffer_bytes <= limits.maxStorageBufferRange;
}

}  // namespace

// Writes the fields at fixed byte offsets that other code reads back directly: the resolution at
// 0, the placement index at 12, the local matrix at 16 and the extent at 80.
std::array<uint8_t, landscape_head_bytes> landscape_head_of(const Landscape_View& l) {
    std::array<uint8_t, landscape_head_bytes> h{};
    uint8_t* p = h.data();
    put32(p + 0, l.resolution);
    put32(p + 4, l.layer_count);
    put32(p + 8, l.reserved_a);
    put32(p + 12, l.style);
    std::memcpy(p + 16, l.placement, 64);
    std::memcpy(p + 80, l.extent, 8);
    std::memcpy(p + 88, &l.reserved_b, 8);
    put32(p + 96, l.node);
    put32(p + 100, l.material);
    put32(p + 104, l.reserved_c[0]);
    put32(p + 108, l.reserved_c[1]);
    return h;
}

// Needs the device and allocator to be alive still and the GPU to be done with the objects. The
// descriptor set has no call of its own because destroying its pool frees it. Works on a partly
// built record, which is how landscape_ensure cleans up after a failure.
void landscape_release(Landscape_Record& l) {
    if (l.device) {
        const VkDevice d = l.device->device;
        for (VkPipeline* p : {&l.build_pipeline, &l.erode_pipeline})
            if (*p) vk.vkDestroyPipeline(d, *p, nullptr);
        destroy_work(l);
        if (l.pool) vk.vkDestroyDescriptorPool(d, l.pool, nullptr);
        if (l.pipeline_layout) vk.vkDestroyPipelineLayout(d, l.pipeline_layout, nullptr);
        if (l.set_layout) vk.vkDestroyDescriptorSetLayout(d, l.set_layout, nullptr);
        if (l.allocator) {
            gpu_image_destroy(*l.allocator, l.height);
            gpu_image_destroy(*l.allocator, l.normal);
            gpu_buffer_destroy(*l.allocator, l.layer_buffer);
            gpu_buffer_destroy(*l.allocator, l.readback);
        }
    }
    landscape_surfaces_destroy(l.surfaces);
    l = Landscape_Record{};
}

Vk_Error landscape_ensure(Landscape_Record& l, const Device& d, Gpu_Allocator& a) {
    // The set is the last object made below, so a non-null set means that the others exist too.
    // The device is compared by address.
    if (l.set && l.device == &d) return Vk_Error::None;
    landscape_release(l);
    l.device = &d;
    l.allocator = &a;
    auto fail = [&](Vk_Error e) {
        landscape_release(l);
        return e;
    };
    // 64 records of 64 bytes, 4096 in all; the transfer usage is for the shaping's
    // vkCmdUpdateBuffer.
    Vk_Error e = alloc_buffer(a, l.layer_buffer, uint64_t(landscape_layer_capacity) * landscape_layer_bytes,
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false, false, true);
    if (e != Vk_Error::None) return fail(e);
    constexpr VkDescriptorType SB = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, SI = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    // The position in this array is the binding number: 0 layer records, 1 heights, 2 to 4 erosion
    // images, 5 erosion buffer, 6 map. The write_set calls must keep to it.
    const VkDescriptorType bindings[7] = {SB, SI, SI, SI, SI, SB, SI};
    if ((e = create_compute_layout(d, bindings, landscape_push_bytes, l.set_layout, l.pipeline_layout)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = create_descriptor_pool(d, bindings, 1, false, l.pool)) != Vk_Error::None) return fail(e);
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = l.pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &l.set_layout;
    if ((e = vk_check(vk.vkAllocateDescriptorSets(d.device, &alloc, &l.set), Vk_Error::No_Feature)) != Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

Vk_Error landscape_pipelines_ensure(Landscape_Record& l) {
    if (l.build_pipeline && l.erode_pipeline) return Vk_Error::None;
    if (!l.device || !l.pipeline_layout) return Vk_Error::No_Device;
    const Device& d = *l.device;
    // The pipelines are tested one by one, so when the second fails the first is kept and a later
    // call makes just the missing one.
    if (!l.build_pipeline)
        if (const Vk_Error e = create_compute_pipeline(d, "landscape_build.comp", l.pipeline_layout, d.pipeline_cache,
                                                       l.build_pipeline);
            e != Vk_Error::None)
            return e;
    return create_compute_pipeline(d, "landscape_erode.comp", l.pipeline_layout, d.pipeline_cache, l.erode_pipeline);
}

Vk_Error landscape_size(Landscape_Record& l, uint32_t r) {
    if (!l.device || !l.allocator) return Vk_Error::No_Device;
    // Returning here leaves the applied key alone, so heights already shaped at this resolution
    // can be used again.
    if (l.height.image && r == l.resolution) return Vk_Error::None;
    Gpu_Allocator& a = *l.allocator;
    gpu_image_destroy(a, l.height);
    gpu_image_destroy(a, l.normal);
    gpu_buffer_destroy(a, l.readback);
    l.resolution = 0;
    l.readback_key = 0;
    auto fail = [&](Vk_Error e) {
        gpu_image_destroy(a, l.height);
        gpu_image_destroy(a, l.normal);
        gpu_buffer_destroy(a, l.readback);
        l.requested_key = 0;
        l.applied_key = 0;
        return e;
    };
    // A landscape without cells has no images and is never shaped.
    if (r == 0) return Vk_Error::None;
    // Computed in 64 bits; at the largest resolution with a readback, 2048, it is 16,777,216
    // bytes.
    const uint64_t readback_bytes = uint64_t(r) * r * 4;
    if (!fits_device(*l.device, r, 0)) return fail(Vk_Error::Out_Of_Device_Memory);
    Vk_Error e = alloc_image_ms(a, l.height, r, r, 1, height_format,
                                VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                    VK_IMAGE_USAGE_STORAGE_BIT,
                                1);
    if (e != Vk_Error::None) return fail(e);
    e = alloc_image_ms(a, l.normal, r, r, 1, map_format,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, 1);
    if (e != Vk_Error::None) return fail(e);
    if (r <= landscape_erosion_limit) {
        e = alloc_buffer(a, l.readback, readback_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false);
        if (e != Vk_Error::None) return fail(e);
    }
    l.resolution = r;
    // The heights of another resolution are gone.
    l.applied_key = 0;
    // The set still names the views destroyed above, so the height and map bindings must be
    // rewritten before the next dispatch.
    write_set(l, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_NULL_HANDLE, l.layer_buffer.buffer);
    write_set(l, 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, l.height.view, VK_NULL_HANDLE);
    write_set(l, 6, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, l.normal.view, VK_NULL_HANDLE);
    return Vk_Error::None;
}

Vk_Error landscape_work(Landscape_Record& l, const Request_View& request) {
    const uint32_t r = request.landscape.resolution;
    if (r > landscape_erosion_limit || !has_erosion_layer(request)) return Vk_Error::None;
    if (!l.device || !l.allocator) return Vk_Error::No_Device;
    if (l.erosion_resolution == r && l.erosion_buffer.buffer) return Vk_Error::None;
    destroy_work(l);
    // Eight bytes per cell and four more: 33,554,436 bytes at R = 2048.
    const uint64_t buffer_bytes = uint64_t(r) * r * 8 + 4;
    // A device that cannot hold the work objects erodes nothing.
    if (!fits_device(*l.device, r, buffer_bytes)) return Vk_Error::None;
    Gpu_Allocator& a = *l.allocator;
    for (size_t k = 0; k < 3; ++k) {
        const Vk_Error e = alloc_image_ms(a, l.erosion_images[k], r, r, 1, work_formats[k], VK_IMAGE_USAGE_STORAGE_BIT, 1);
        if (e != Vk_Error::None) {
            destroy_work(l);
            l.requested_key = 0;
            l.applied_key = 0;
            return e;
        }
    }
    if (const Vk_Error e = alloc_buffer(a, l.erosion_buffer, buffer_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false,
                                        false, true);
        e != Vk_Error::None) {
        destroy_work(l);
        l.requested_key = 0;
        l.applied_key = 0;
        return e;
    }
    for (uint32_t k = 0; k < 3; ++k)
        write_set(l, 2 + k, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, l.erosion_images[k].view, VK_NULL_HANDLE);
    write_set(l, 5, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_NULL_HANDLE, l.erosion_buffer.buffer);
    // Set last, once the objects and bindings are complete, because the early return above and the
    // shaping stage rely on it.
    l.erosion_resolution = r;
    return Vk_Error::None;
}

// The wanted key is set before anything can return. A request without layers sets it to 0, which
// hides the landscape but keeps the applied key, so the same landscape can come back later without
// being shaped again.
Vk_Error landscape_record_prepare(Landscape_Record& l, const Request_View& request) {
    const bool layers = request.landscape.layer_count > 0;
    l.requested_key = layers ? landscape_key(request.landscape) : 0;
    if (!layers || !l.set) return Vk_Error::None;
    if (const Vk_Error e = landscape_pipelines_ensure(l); e != Vk_Error::None) return e;
    // Copied even when the heights are current: placement, style and material are not part of the
    // key, so they can change without a new shaping.
    l.head = landscape_head_of(request.landscape);
    if (const Vk_Error e = landscape_size(l, request.landscape.resolution); e != Vk_Error::None) return e;
    return landscape_work(l, request);
}

// Layers are hashed in sequence, so reordering them changes the key. Records of kind 20 are left
// out, so editing them does not cause a new shaping.
uint64_t landscape_key(const Landscape_View& landscape) {
    uint64_t h = wire::fnv1a64(wire::FNV_OFFSET_BASIS, &landscape.resolution, 4);
    h = wire::fnv1a64(h, &landscape.extent[0], 4);
    h = wire::fnv1a64(h, &landscape.extent[1], 4);
    for (size_t at = 0; at + 64 <= landscape.layers.size(); at += 64) {
        uint32_t first = 0;
        std::memcpy(&first, landscape.layers.data() + at, 4);
        if (first != 20) h = wire::fnv1a64(h, landscape.layers.data() + at, 64);
    }
    // 0 is reserved for "no landscape", so a hash that happens to be 0 becomes 1.
    return h == 0 ? 1 : h;
}

}  // namespace tarnwick::render
