/*
 * Brings buffer and image data to the GPU through host-visible staging buffers, and makes smaller
 * versions of images on the GPU and the CPU. Staging copies the bytes into a new buffer and
 * appends a list entry; the destination is written only once submit_staging_copies has recorded
 * and submitted the list. finish_staging submits, waits and then releases, in that order, since
 * the GPU reads the staging buffers until the wait is over. Image entries keep a pointer to the
 * caller's Gpu_Image, which must stay at its address until the copies are recorded.
 */
#include "gpu/staging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gpu/context.h"
#include "gpu/log_stream.h"
#include "gpu/vk_dispatch.h"
#include "tarnwick/base/parallel.h"

namespace tarnwick::render {
namespace {

constexpr VkPipelineStageFlags2 transfer_stage = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
constexpr VkAccessFlags2 transfer_rw = VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;
constexpr VkPipelineStageFlags2 shader_stages =
    VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;

void copy_texel(VkCommandBuffer cb, const Gpu_Image& image, uint32_t level, uint32_t layer, VkBuffer readback,
                uint64_t offset) {
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
    region.imageExtent = {1, 1, 1};
    vk.vkCmdCopyImageToBuffer(cb, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &region);
}

// Common path of all staging: the caller passes either `image` or `buffer` as the destination and
// null for the other. The entry appended to the list holds the staging buffer until
// staging_release destroys it. Empty input adds no entry and is not an error; on failure no entry
// is added.
Vk_Error stage(Staging_List& list, std::span<const uint8_t> bytes, Gpu_Allocator& allocator, Gpu_Image* image,
               VkBuffer buffer, uint64_t buffer_offset = 0) {
    if (bytes.empty()) return Vk_Error::None;
    Staging_Copy entry;
    const Vk_Error e =
        alloc_buffer(allocator, entry.staging, bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, false);
    if (e != Vk_Error::None) return e;
    if (!entry.staging.allocation.mapped) {
        gpu_buffer_destroy(allocator, entry.staging);
        return Vk_Error::Out_Of_Device_Memory;
    }
    std::memcpy(entry.staging.allocation.mapped, bytes.data(), bytes.size());
    allocation_flush(allocator, entry.staging.allocation);
    entry.destination_image = image;
    entry.destination_buffer = buffer;
    entry.destination_offset = buffer_offset;
    entry.byte_count = bytes.size();
    if (list.capacity() == 0) list.reserve(8);
    list.push_back(entry);
    return Vk_Error::None;
}

// Built on the first call and shared after that. Values up to 10 fall on the linear segment (10 /
// 255 = 0.0392, 11 / 255 = 0.0431); 128 gives about 0.216.
const std::array<float, 256>& srgb_to_linear_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// Inverse of the table, rounded to the nearest byte by adding 0.5. A linear 0.5 gives 0.7354 x 255
// + 0.5 = 188.02, thus 188.
uint8_t encode_srgb(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::min(255.0f, std::max(0.0f, e * 255.0f + 0.5f)));
}

}  // namespace

// Counts the levels down to 1 x 1 by halving the longer side, rounding down: 300 x 200 goes 300,
// 150, 75, 37, 18, 9, 4, 2, 1 and gives 9. A size of 0 gives 1.
uint32_t mip_levels_for(uint32_t width, uint32_t height) {
    uint32_t m = std::max(width, height), levels = 1;
    while (m > 1) {
        m >>= 1;
        ++levels;
    }
    return levels;
}

Vk_Error stage_bytes(const Device&, Staging_List& list, VkBuffer destination, std::span<const uint8_t> bytes,
                     Gpu_Allocator& allocator) {
    return stage(list, bytes, allocator, nullptr, destination);
}

// Small input is only appended to the list and still has to be submitted. Larger input has been
// copied when this returns without error: each piece is staged, submitted and waited for before
// the next, so this upload holds one piece's staging buffer at a time.
Vk_Error stage_bytes_in_pieces(Render_Context& context, const Device& device, Staging_List& list,
                               VkBuffer destination, std::span<const uint8_t> bytes, Gpu_Allocator& allocator) {
    if (bytes.size() <= staging_flush_bytes) return stage(list, bytes, allocator, nullptr, destination);
    // Entries already waiting go first, which keeps the copies in call order and frees their
    // staging memory before the pieces need theirs.
    Vk_Error e = finish_staging(context, device, list, allocator);
    for (uint64_t at = 0; e == Vk_Error::None && at < bytes.size(); at += staging_flush_bytes) {
        const uint64_t n = std::min<uint64_t>(staging_flush_bytes, bytes.size() - at);
        e = stage(list, bytes.subspan(size_t(at), size_t(n)), allocator, nullptr, destination, at);
        if (e == Vk_Error::None) e = finish_staging(context, device, list, allocator);
    }
    return e;
}

bool device_memory_host_mapped(const VkPhysicalDeviceMemoryProperties& memory) {
    constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    bool any_local = false;
    for (uint32_t i = 0; i < memory.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
        const VkMemoryPropertyFlags f = memory.memoryTypes[i].propertyFlags;
        if (!(f & local)) continue;
        if (!(f & visible)) return false;
        any_local = true;
    }
    return any_local;
}

Vk_Error write_or_stage(Render_Context& context, const Device& device, Staging_List& list,
                        const Gpu_Buffer& destination, std::span<const uint8_t> bytes, Gpu_Allocator& allocator) {
    if (bytes.empty()) return Vk_Error::None;
    if (!destination.allocation.mapped || bytes.size() > destination.size)
        return stage_bytes_in_pieces(context, device, list, destination.buffer, bytes, allocator);
    // A mapped destination is written at once, without a command or a list entry. Nothing here
    // waits for the GPU, so submitted work must not be using the buffer, and copies still waiting
    // in the list land after this write.
    parallel_copy(destination.allocation.mapped, bytes.data(), bytes.size());
    allocation_flush(allocator, destination.allocation);
    return Vk_Error::None;
}

Vk_Error stage_image(const Device&, Staging_List& list, Gpu_Image& destination, std::span<const uint8_t> pixels,
                     Gpu_Allocator& allocator) {
    return stage(list, pixels, allocator, &destination, VK_NULL_HANDLE);
}

// Fills levels 1 and up of one layer by blitting each from the level before it. On entry every
// level of the layer must be in TRANSFER_DST_OPTIMAL, with level 0 written by earlier commands; at
// the end all are in the layout for sampling. A non-null `readback` also receives the first texel
// of the last level.
void build_mip_chain(VkCommandBuffer cb, Gpu_Image& image, VkBuffer readback, uint64_t readback_offset,
                     uint32_t layer) {
    const uint32_t n = std::max(1u, image.mip_levels);
    uint32_t w = image.width, h = image.height;
    // A level just written becomes the source of the next blit or the readback.
    auto written_to_source = [&](uint32_t level) {
        image_barrier(cb, image.image,
                      {.from = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       .to = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       .src_stage = transfer_stage,
                       .src_access = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       .dst_stage = transfer_stage,
                       .dst_access = VK_ACCESS_2_TRANSFER_READ_BIT,
                       .level = level,
                       .levels = 1,
                       .layer = layer,
                       .layers = 1});
    };
    for (uint32_t i = 1; i < n; ++i) {
        written_to_source(i - 1);
        // `w` and `h` are the size of the source level. A 5 x 3 image gives level 1 as 2 x 1 from
        // a 4 x 2 source, then level 2 as 1 x 1 from 2 x 1.
        const uint32_t w2 = std::max(1u, w / 2), h2 = std::max(1u, h / 2);
        // A linear blit is a 2 x 2 box only at exactly half size: from an odd
        // side it samples at drifting offsets, point-sampling the middle of
        // the level and aliasing fine detail. The source is cut to the even
        // part (a side of 1 stays 1), so each texel averages the 2 x 2 block
        // above it and an odd side's last row or column is left out.
        const uint32_t sw = w > 1 ? 2 * w2 : 1, sh = h > 1 ? 2 * h2 : 1;
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, layer, 1};
        blit.srcOffsets[1] = {int32_t(sw), int32_t(sh), 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, layer, 1};
        blit.dstOffsets[1] = {int32_t(w2), int32_t(h2), 1};
        vk.vkCmdBlitImage(cb, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image.image,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        w = w2;
        h = h2;
    }
    const bool read = readback != VK_NULL_HANDLE;
    if (read) {
        written_to_source(n - 1);
        copy_texel(cb, image, n - 1, layer, readback, readback_offset);
    }
    // Counts the levels now in TRANSFER_SRC. The last level joins them only for the readback;
    // otherwise it is still in TRANSFER_DST and gets its own barrier below. With 4 levels and no
    // readback, levels 0 to 2 are covered here and level 3 there.
    const uint32_t from_source = read ? n : n - 1;
    // A single level without readback leaves none, and a barrier must not name zero levels.
    if (from_source > 0)
        image_barrier(cb, image.image,
                      {.from = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       .to = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       .src_stage = transfer_stage,
                       .src_access = transfer_rw,
                       .dst_stage = shader_stages,
                       .dst_access = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                       .level = 0,
                       .levels = from_source,
                       .layer = layer,
                       .layers = 1});
    if (!read)
        image_barrier(cb, image.image,
                      {.from = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       .to = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       .src_stage = transfer_stage,
                       .src_access = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       .dst_stage = shader_stages,
                       .dst_access = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                       .level = n - 1,
                       .levels = 1,
                       .layer = layer,
                       .layers = 1});
    // The record has one layout for the whole image, while the barriers above touch a single
    // layer; with several layers it holds true once each has been through here.
    image.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// Records the copies in list order into one command buffer. The list and its staging buffers are
// kept: without `wait` the GPU may still be reading them when this returns, so they must outlive
// the submitted work.
Vk_Error submit_staging_copies(Render_Context& context, Staging_List& list, bool wait, Gpu_Allocator&) {
    Vk_Error e = begin_one_shot(context);
    if (e != Vk_Error::None) return e;
    VkCommandBuffer cb = context.command_buffer;
    for (Staging_Copy& entry : list) {
        if (!entry.staging.buffer) continue;
        if (entry.destination_image) {
            Gpu_Image& image = *entry.destination_image;
            if (!image.image) continue;
            image_transition(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, transfer_stage,
                             VK_ACCESS_2_TRANSFER_WRITE_BIT);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {image.width, image.height, 1};
            vk.vkCmdCopyBufferToImage(cb, entry.staging.buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                      &region);
            if (image.mip_levels < 2) {
                if (entry.readback_buffer) {
                    image_transition(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, transfer_stage,
                                     VK_ACCESS_2_TRANSFER_READ_BIT);
                    copy_texel(cb, image, 0, 0, entry.readback_buffer, entry.readback_offset);
                }
                image_transition(cb, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, shader_stages,
                                 VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
            } else {
                // Has to follow the copy, as level 1 is blitted from the level 0 it writes.
                build_mip_chain(cb, image, entry.readback_buffer, entry.readback_offset);
            }
        } else if (entry.destination_buffer) {
            VkBufferCopy region{0, entry.destination_offset, entry.byte_count};
            vk.vkCmdCopyBuffer(cb, entry.staging.buffer, entry.destination_buffer, 1, &region);
        }
    }
    // Later reads of the destinations (shaders, the host through a readback
    // buffer) see the copies.
    memory_barrier(cb, transfer_stage, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_2_HOST_BIT,
                   VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_HOST_READ_BIT);
    return wait ? submit_and_wait(context) : submit_no_wait(context);
}

// To be called only after the GPU has finished with the list's copies, as it destroys their source
// buffers.
void staging_release(Gpu_Allocator& allocator, Staging_List& list) {
    for (Staging_Copy& entry : list) gpu_buffer_destroy(allocator, entry.staging);
    list.clear();
}

Vk_Error finish_staging(Render_Context& context, const Device&, Staging_List& list, Gpu_Allocator& allocator) {
    if (list.empty()) return Vk_Error::None;
    const Vk_Error e = submit_staging_copies(context, list, true, allocator);
    // On failure the entries and their staging buffers stay in the list, and the caller still has
    // to release them.
    if (e != Vk_Error::None) return e;
    staging_release(allocator, list);
    return Vk_Error::None;
}

namespace {

// 2 x 2 boxes with edge texels repeated; with `srgb_colour` the first three
// channels are averaged in linear light, every other channel as a rounded
// integer mean.
std::vector<uint8_t> halve_texels(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t channels,
                                  bool srgb_colour) {
    const uint32_t w2 = std::max(1u, width / 2), h2 = std::max(1u, height / 2);
    std::vector<uint8_t> out(size_t(w2) * h2 * channels);
    // Dividing keeps the comparison from wrapping, and the zero test for `channels` has to come
    // before it. Input that is too short gives a zero-filled result of the halved size.
    if (width == 0 || height == 0 || channels == 0 || pixels.size() / channels < uint64_t(width) * height)
        return out;
    const auto& table = srgb_to_linear_table();
    for (uint32_t y = 0; y < h2; ++y) {
        // The clamp matters only for a side of 1, where both picks are texel 0. From 2 up, 2 * y +
        // 1 stays in range, and an odd side's last row is not read: height 5 uses rows 0 to 3.
        const size_t r0 = std::min(2 * y, height - 1), r1 = std::min(2 * y + 1, height - 1);
        for (uint32_t x = 0; x < w2; ++x) {
            const size_t c0 = std::min(2 * x, width - 1), c1 = std::min(2 * x + 1, width - 1);
            const uint8_t* p[4] = {&pixels[(r0 * width + c0) * channels], &pixels[(r0 * width + c1) * channels],
                                   &pixels[(r1 * width + c0) * channels], &pixels[(r1 * width + c1) * channels]};
            uint8_t* o = &out[(size_t(y) * w2 + x) * channels];
            for (uint32_t ch = 0; ch < channels; ++ch) {
                if (srgb_colour && ch < 3) {
                    // Two black and two white texels average to 0.5 in linear light and encode to
                    // 188; the integer mean of the other branch would give 128.
                    const float sum = table[p[0][ch]] + table[p[1][ch]] + table[p[2][ch]] + table[p[3][ch]];
                    o[ch] = encode_srgb(sum * 0.25f);
                } else {
                    o[ch] = uint8_t((unsigned(p[0][ch]) + p[1][ch] + p[2][ch] + p[3][ch] + 2) / 4);
                }
            }
        }
    }
    return out;
}

}  // namespace

// Only this exact format has its colour averaged in linear light; its alpha, channel 3, and the
// texels of other formats use the integer mean.
std::vector<uint8_t> halve_rgba8(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, VkFormat format) {
    return halve_texels(pixels, width, height, 4, format == VK_FORMAT_R8G8B8A8_SRGB);
}

std::vector<uint8_t> halve_box8(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t channels) {
    return halve_texels(pixels, width, height, channels, false);
}

// Makes the image and stages its pixels. When memory runs out, it first submits the waiting copies
// to free their staging buffers and tries the same size again, then halves both sides. On success
// `out` may thus be smaller than asked for, and `pending` grows by the bytes really staged.
Vk_Error stage_texture_degrading(const Device& device, Render_Context& context, Staging_List& list,
                                 uint64_t& pending, Gpu_Image& out, std::span<const uint8_t> pixels, uint32_t width,
                                 uint32_t height, VkFormat format, Gpu_Allocator& allocator) {
    // Both sides are below 2^32, so width × height fits in 64 bits; the
    // division keeps the × 4 from wrapping.
    const uint64_t texels = uint64_t(width) * height;
    if (texels == 0 || pixels.size() % 4 != 0 || pixels.size() / 4 != texels) return Vk_Error::Bad_Format;
    std::vector<uint8_t> reduced;
    std::span<const uint8_t> current = pixels;
    auto halve = [&](bool budget) {
        // `current` may be a view of `reduced`: the new vector is complete before the assignment
        // drops the old one, and `current` is pointed at the result afterwards.
        reduced = halve_rgba8(current, width, height, format);
        const uint32_t w2 = std::max(1u, width / 2), h2 = std::max(1u, height / 2);
        if (budget)
            log_stream_fmt(log_warn,
                           "[WARN] tarnwick_render: a {}x{} texture did not fit in the VRAM budget; it is uploaded at "
                           "{}x{} instead\n",
                           width, height, w2, h2);
        else
            log_stream_fmt(log_warn,
                           "[WARN] tarnwick_render: a {}x{} texture is larger than the device's largest image; it is "
                           "uploaded at {}x{} instead\n",
                           width, height, w2, h2);
        width = w2;
        height = h2;
        current = reduced;
    };
    // The device cannot make an image larger than its 2D limit at all.
    const uint32_t limit = device.properties.limits.maxImageDimension2D;
    while (limit > 0 && std::max(width, height) > limit) halve(false);

    bool may_flush = true;
    for (;;) {
        const uint32_t usage =
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        Vk_Error e = alloc_image_ms(allocator, out, width, height, mip_levels_for(width, height), format, usage, 1);
        if (e == Vk_Error::None) {
            e = stage_image(device, list, out, current, allocator);
            if (e == Vk_Error::None) {
                pending += current.size();
                return Vk_Error::None;
            }
            gpu_image_destroy(allocator, out);
            out = Gpu_Image{};
        }
        if (e != Vk_Error::Out_Of_Device_Memory) return e;
        if (may_flush && !list.empty()) {
            const Vk_Error s = submit_staging_copies(context, list, true, allocator);
            if (s != Vk_Error::None) return s;
            // The submit has waited, so the buffers can go; the retry keeps the present size.
            staging_release(allocator, list);
            pending = 0;
            may_flush = false;
            continue;
        }
        // A texture with both sides below 512 is not reduced further: 1000 x 600 is halved once to
        // 500 x 300, and if that does not fit either, the error is returned.
        if (std::max(width, height) < 512) return Vk_Error::Out_Of_Device_Memory;
        halve(true);
        may_flush = true;
    }
}

}  // namespace tarnwick::render
