// The kept-texture cache and the in-place texture refresh: hosts give every
// texture a key, and a picture that comes back under the same key is taken
// from the GPU image already made instead of being staged again.
#include <algorithm>
#include <cstring>

#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/staging.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/forward_sets.h"
#include "passes/forward/scene_upload.h"

namespace tarnwick::render {

namespace {


// Reads the four-byte average kept for texture `index`. The test is on the end of the entry: index
// 3 needs a buffer of at least 16 bytes. An unmapped or short buffer gives 0, which the cache then
// stores as the average.
uint32_t average_of(const Forward_Scene& s, size_t index) {
    const auto* mapped = static_cast<const uint8_t*>(s.texture_average_buffer.allocation.mapped);
    if (!mapped || 4 * (index + 1) > s.texture_average_buffer.size) return 0;
    uint32_t v = 0;
    std::memcpy(&v, mapped + 4 * index, 4);
    return v;
}

}  // namespace

// An estimate at four bytes a texel, with a third added for mips however long the chain is. 1024 x
// 1024 counts 4194304 bytes with one level and 5592405 with two or more.
uint64_t kept_texture_bytes(uint32_t width, uint32_t height, uint32_t mip_levels) {
    const uint64_t base = uint64_t(width) * uint64_t(height) * 4;
    return mip_levels >= 2 ? base + base / 3 : base;
}

// Moves the image into the cache and leaves the caller's `image` empty, so the two never own the
// same one. An entry already under the key goes first: otherwise the emplace below would insert
// nothing and the new image would be lost.
void kept_texture_put(Kept_Textures& kept, uint64_t key, Gpu_Image& image, const Device* device, uint32_t average,
                      Gpu_Allocator& allocator) {
    if (auto old = kept.entries.find(key); old != kept.entries.end()) {
        kept.kept_bytes -= old->second.bytes;
        gpu_image_destroy(allocator, old->second.image);
        kept.entries.erase(old);
    }
    Kept_Texture entry;
    entry.bytes = kept_texture_bytes(image.width, image.height, image.mip_levels);
    entry.stamp = ++kept.stamp_counter;
    entry.device = device;
    entry.average = average;
    entry.image = image;
    image = Gpu_Image{};
    kept.kept_bytes += entry.bytes;
    kept.entries.emplace(key, entry);
}

// Drops the smallest stamp, the entry put longest ago, until the sum fits. Sizes 40, 30 and 20 put
// in that order under a limit of 60 lose the 40 and keep 50. A limit below the newest entry's size
// empties the cache.
void kept_textures_evict(Kept_Textures& kept, uint64_t limit, Gpu_Allocator& allocator) {
    while (kept.kept_bytes > limit && !kept.entries.empty()) {
        auto oldest = std::min_element(kept.entries.begin(), kept.entries.end(),
                                       [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
        kept.kept_bytes -= oldest->second.bytes;
        gpu_image_destroy(allocator, oldest->second.image);
        kept.entries.erase(oldest);
    }
}

void kept_textures_release(Kept_Textures& kept, Gpu_Allocator& allocator) {
    for (auto& [key, entry] : kept.entries) gpu_image_destroy(allocator, entry.image);
    kept = Kept_Textures{};
}

// Textures with key 0 stay in the scene, since no later request could find them. When two textures
// share a key, the later one replaces the earlier. The averages are read here, so their buffer
// must still be mapped.
void scene_keep_textures(Forward_Pass& f) {
    Forward_Scene& s = f.scene;
    if (!s.device || !f.allocator) return;
    for (size_t i = 0; i < s.textures.size() && i < s.texture_keys.size(); ++i)
        if (s.texture_keys[i] != 0 && s.textures[i].image)
            kept_texture_put(f.kept_textures, s.texture_keys[i], s.textures[i], s.device, average_of(s, i),
                             *f.allocator);
    kept_textures_evict(f.kept_textures, f.allocator->vram_budget / 4, *f.allocator);
}

// Takes the entry out of the cache however the call ends: the scene owns the image on success, and
// otherwise it is destroyed. The slot is overwritten without a destroy, so the caller must have
// emptied it.
bool take_kept_texture(Forward_Pass& f, size_t index, uint64_t key) {
    Kept_Textures& kept = f.kept_textures;
    auto found = kept.entries.find(key);
    if (found == kept.entries.end()) return false;
    Kept_Texture entry = found->second;
    kept.entries.erase(found);
    kept.kept_bytes -= entry.bytes;
    Forward_Scene& s = f.scene;
    if (entry.device != s.device || index >= s.textures.size()) {
        gpu_image_destroy(*f.allocator, entry.image);
        return false;
    }
    s.textures[index] = entry.image;
    if (auto* mapped = static_cast<uint8_t*>(s.texture_average_buffer.allocation.mapped);
        mapped && 4 * (index + 1) <= s.texture_average_buffer.size)
        std::memcpy(mapped + 4 * index, &entry.average, 4);
    return true;
}

void rewrite_material_textures(Forward_Pass& f, const Request_View& request) {
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    if (!f.device || sets.empty()) return;
    const std::array<uint32_t, 18>& bindings = material_view_bindings();
    // Sized once before the loop, because each write points into `infos` and a reallocation would
    // break those pointers. Material 2, view 5 lands at 2 * 18 + 5 = 41.
    std::vector<VkDescriptorImageInfo> infos(sets.size() * 18);
    std::vector<VkWriteDescriptorSet> writes(sets.size() * 18);
    for (size_t j = 0; j < sets.size(); ++j) {
        const std::array<VkImageView, 18> views = material_texture_views(f, request, uint32_t(j));
        for (size_t k = 0; k < 18; ++k) {
            const size_t n = j * 18 + k;
            infos[n] = {VK_NULL_HANDLE, views[k], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            writes[n] = image_write(sets[j], bindings[k], &infos[n], VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
        }
    }
    vk.vkUpdateDescriptorSets(f.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

// An unchanged key leaves its texture alone, a changed one tries the cache before the request's
// bytes, and key 0 is staged on every call. The scene's texture arrays are indexed by the
// request's positions, so they must be at least as long.
Vk_Error refresh_textures(Forward_Pass& f, Render_Context& context, const Request_View& request) {
    Forward_Scene& s = f.scene;
    Gpu_Allocator& a = *f.allocator;
    const Device& device = *f.device;
    Staging_List list;
    uint64_t pending = 0;
    uint32_t restaged = 0;
    // The whole scene goes on failure, because some textures may already be replaced while the
    // material sets still name the old views.
    auto fail = [&](Vk_Error e) {
        wait_in_flight(context);
        staging_release(a, list);
        scene_destroy(f);
        return e;
    };
    const size_t count = request.textures.size();
    for (size_t i = 0; i < count; ++i) {
        const wire::TextureRecord& t = request.textures[i];
        const uint64_t key = uint64_t(t.key_lo) | (uint64_t(t.key_hi) << 32);
        if (key != 0) {
            if (key == s.texture_keys[i]) continue;
            // The image in flight may still be read: the frames wait first.
            wait_in_flight(context);
            gpu_image_destroy(a, s.textures[i]);
            if (take_kept_texture(f, i, key)) {
                s.texture_sizes[i] = {t.width, t.height, t.format != 0 ? 1u : 0u};
                s.texture_keys[i] = key;
                ++restaged;
                continue;
            }
            // A key without bytes can only be served by the cache, so a miss ends the refresh.
            if (t.byte_size == 0) return fail(Vk_Error::Texture_Missing);
        }
        // Summed in 64 bits: two u32 must not wrap past the section's end.
        if (uint64_t(t.byte_offset) + uint64_t(t.byte_size) > request.materials_section.size())
            return fail(Vk_Error::Bad_Format);
        // Flushes before the limit would be crossed. The test for `pending > 0` lets a single
        // picture above the limit through without first flushing an empty batch.
        if (pending > 0 && pending + t.byte_size > staging_flush_bytes) {
            if (const Vk_Error e = finish_staging(context, device, list, a); e != Vk_Error::None) return fail(e);
            pending = 0;
        }
        wait_in_flight(context);
        gpu_image_destroy(a, s.textures[i]);
        const VkFormat format = t.format == 0 ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
        const std::span<const uint8_t> pixels = request.materials_section.subspan(t.byte_offset, t.byte_size);
        if (const Vk_Error e = stage_texture_degrading(device, context, list, pending, s.textures[i], pixels, t.width,
                                                       t.height, format, a);
            e != Vk_Error::None)
            return fail(e);
        // The last list entry is taken as this texture's copy. Its average goes to the slot
        // average_of reads: texture 5 uses bytes 20 to 23.
        if (s.texture_average_buffer.buffer && !list.empty()) {
            list.back().readback_buffer = s.texture_average_buffer.buffer;
            list.back().readback_offset = 4 * i;
        }
        s.texture_sizes[i] = {t.width, t.height, t.format != 0 ? 1u : 0u};
        s.texture_keys[i] = key;
        ++restaged;
        ++f.kept_textures.staged_count;
    }
    if (const Vk_Error e = finish_staging(context, device, list, a); e != Vk_Error::None) return fail(e);
    // The sets must be rewritten because replaced images took their views with them. The scene id
    // changes only after this, so the new id never matches a half-refreshed scene.
    rewrite_material_textures(f, request);
    s.scene_id = request.header.scene_id;
    log_stream_fmt(log_info, "[INFO] tarnwick_render: {} of {} maps re-staged, geometry kept\n", restaged, count);
    return Vk_Error::None;
}

}  // namespace tarnwick::render
