/*
 * Decodes the emissive textures of glowing materials at load, as far as the memory budget allows.
 * Each candidate is probed for its size, checked against the budget and then decoded. Pictures
 * embedded in the scene end up in the slot's kept texels, published under its mutex, while those
 * read from a file end up in the slot's own texels. A map that cannot be decoded is skipped and
 * the loop goes on.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/saturating.h"
#include "tarnwick/base/log.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/scene/emission.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/texture/textures.h"

namespace tarnwick {
namespace {

constexpr uint64_t pixel_limit = picture_pixel_limit;

// Counts each texture once, by the first form it has: decoded texels, encoded source, or else the
// declared size.
uint64_t texture_total(const Scene& scene) {
    uint64_t total = 0;
    for (const SceneTexture& t : scene.textures) {
        if (!t.texels.empty()) total = saturating_add(total, t.texels.size());
        else if (!t.source.empty()) total = saturating_add(total, t.source.size());
        else total = saturating_add(total, t.declared_size);
    }
    return total;
}

void warn_not_decoded(const SceneTexture& slot, const std::string& reason) {
    TW_WARN("mesh: emissive map '{}' was not decoded at load ({}); its glowing parts take the factor alone",
            slot.name, reason);
}

}  // namespace

uint64_t decode_glowing_emissive_maps(Scene& scene, MeshBudget& budget, uint32_t cap, CancelCheck cancel,
                                      void* user) {
    // Grows with each decoded map, so later budget checks see what earlier ones used.
    uint64_t total = texture_total(scene);
    uint64_t decoded = 0;
    std::unique_ptr<ImageDecoderRegistry> decoders;
    for (const Material& m : scene.materials) {
        if (!material_glows(m, scene.textures.size()) || m.emissive_texture < 0) continue;
        SceneTexture& slot = scene.textures[static_cast<size_t>(m.emissive_texture)];
        // Also makes materials that share a file-based map decode it once; the kept check below
        // does the same for embedded ones.
        if (!slot.texels.empty() || (slot.source.empty() && slot.path.empty())) continue;
        {
            // The lock covers only the look at kept, not the slow decoding that follows.
            std::lock_guard<std::mutex> lock(slot.mutex);
            if (slot.kept) continue;
        }
        if (!decoders) {
            decoders = std::make_unique<ImageDecoderRegistry>();
            register_default_image_decoders(*decoders);
        }

        const bool from_path = slot.source.empty();
        // Owns the bytes that the span below points into, so it must not be moved before the
        // header has been probed.
        std::vector<uint8_t> reread;
        if (from_path) {
            std::string error;
            if (!reread_texture_file(slot, reread, error)) {
                warn_not_decoded(slot, error);
                continue;
            }
        }
        std::span<const uint8_t> bytes = from_path ? std::span<const uint8_t>(reread)
                                                   : std::span<const uint8_t>(slot.source.data(), slot.source.size());
        Result<ImageInfo> info = decoders->probe_header(bytes);
        if (!info.ok()) continue;
        // A file-based slot already counts its declared size in total, and the texels will replace
        // it, so it is taken off. An embedded source stays in memory beside its texels, so nothing
        // is.
        const uint64_t d = from_path ? slot.declared_size : 0;
        // Each side is capped separately: 4096 by 2048 with a cap of 1024 is budgeted as 1024 *
        // 1024 * 4 = 4194304 bytes.
        const uint64_t cost = saturating_add(uint64_t(std::min(cap, info->width)) * std::min(cap, info->height) * 4, total);
        if (!budget.check_texture_images(cost > d ? cost - d : 0).empty()) continue;

        std::string error;
        if (!from_path) {
            auto kept = std::make_shared<KeptTexels>();
            if (!prepare_texture_into_slot(decoders.get(), slot, cap, *kept, error, pixel_limit, cancel, user)) {
                warn_not_decoded(slot, error);
                continue;
            }
            // Must be read before kept is moved into the slot.
            const uint64_t bytes_decoded = kept->texels.size();
            {
                std::lock_guard<std::mutex> lock(slot.mutex);
                slot.kept = std::move(kept);
            }
            decoded += bytes_decoded;
            total = saturating_add(total, bytes_decoded);
        } else {
            // The decoder works from the slot, so the file's bytes are lent to it for the call and
            // removed again on success and failure alike.
            slot.source = SharedVec<uint8_t>(std::move(reread));
            if (!decode_texels_checked(decoders.get(), slot, cap, error, pixel_limit, cancel, user, false)) {
                slot.source.reset();
                warn_not_decoded(slot, error);
                continue;
            }
            slot.source.reset();
            decoded += slot.texels.size();
            // Adds only the growth: a declared 1000000 bytes that become 4194304 add 3194304.
            total = saturating_add(total, slot.texels.size() > d ? slot.texels.size() - d : 0);
        }
    }
    if (decoded) TW_INFO("mesh: {} bytes of glowing emissive maps decoded at load", decoded);
    return decoded;
}

}  // namespace tarnwick
