/*
 * Walks the scene's materials, picks the emissive textures whose glow reaches a threshold and
 * decodes them ahead of use, as far as the mesh budget allows. A texture with source bytes gets
 * its pixels in a shared KeptTexels record, while one known only by its path is read from disk and
 * ends up with texels in the slot itself. A running byte total, started from the whole scene's
 * textures, goes from one map to the next, so each budget check sees the earlier decodes. A map
 * that cannot be read or decoded is skipped and the walk goes on.
 */
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/image_registry.h"
#include "tarnwick/log.h"
#include "tarnwick/mesh_budget.h"
#include "tarnwick/model_refs.h"
#include "tarnwick/textures.h"
#include "tarnwick/wire/textures.h"

namespace tarnwick {
namespace {

constexpr uint64_t pixel_limit = 67108864;
constexpr float glow_threshold = 0.02f;

// The texture preparation's view of an image decoder registry.
class RegistryTextures final : public wire::TextureDecoder {
public:
    RegistryTextures() { register_default_image_decoders(registry_); }

    Result<wire::ImageHeader> probe_header(std::span<const uint8_t> bytes) const override {
        Result<ImageInfo> info = registry_.probe_header(bytes);
        if (!info.ok()) return Result<wire::ImageHeader>::failure(std::string(info.error()));
        return wire::ImageHeader{info->width, info->height, info->channels};
    }

    Result<wire::DecodedImage> decode_scaled(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                                             CancelCheck cancel, void* user) const override {
        Result<Image> image = registry_.decode_scaled(bytes, width, height, cancel, user, 1);
        if (!image.ok()) return Result<wire::DecodedImage>::failure(std::string(image.error()));
        wire::DecodedImage out;
        out.width = image->width;
        out.height = image->height;
        out.pixels = std::move(image->pixels);
        out.transfer = image->transfer;
        out.two_channel = image->two_channel != 0;
        return out;
    }

    const ImageDecoderRegistry& registry() const { return registry_; }

private:
    ImageDecoderRegistry registry_;
};

// Counts a texture once, by the first size it has: decoded texels, else source bytes, else the
// declared size. The budget arithmetic below relies on that order.
uint64_t texture_total(const Scene& scene) {
    uint64_t total = 0;
    for (const SceneTexture& t : scene.textures) {
        if (!t.texels.empty()) total = sat_add(total, t.texels.size());
        else if (!t.source.empty()) total = sat_add(total, t.source.size());
        else total = sat_add(total, t.declared_size);
    }
    return total;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::ifstream in(utf8_to_path(path), std::ios::binary);
    if (!in) {
        error = "the file could not be opened";
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), {});
    // An empty file counts as a failed read, so the caller never probes zero bytes.
    if (in.bad() || out.empty()) {
        error = "the file could not be read";
        return false;
    }
    return true;
}

void warn_not_decoded(const SceneTexture& slot, const std::string& reason) {
    TW_WARN("mesh: emissive map '{}' was not decoded at load ({}); its glowing parts take the factor alone",
            slot.name, reason);
}

}  // namespace

uint64_t decode_glowing_emissive_maps(Scene& scene, MeshBudget& budget, uint32_t cap, CancelCheck cancel,
                                      void* user) {
    uint64_t total = texture_total(scene);
    uint64_t decoded = 0;
    std::unique_ptr<RegistryTextures> decoders;
    for (const Material& m : scene.materials) {
        // Rec. 709 luminance times strength: pure blue at strength 1 gives 0.0722 and passes, grey
        // 0.02 at strength 0.5 gives 0.01 and does not.
        const float glow = (0.2126f * m.emissive_r + 0.7152f * m.emissive_g + 0.0722f * m.emissive_b) *
                           std::max(m.emissive_strength, 0.0f);
        // Negated so that a NaN glow is skipped too.
        if (!(glow >= glow_threshold)) continue;
        if (m.emissive_texture < 0 || static_cast<size_t>(m.emissive_texture) >= scene.textures.size()) continue;
        SceneTexture& slot = scene.textures[static_cast<size_t>(m.emissive_texture)];
        // Materials may share a texture; the second one finds texels here, or `kept` below, and
        // does not decode again.
        if (!slot.texels.empty() || (slot.source.empty() && slot.path.empty())) continue;
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            if (slot.kept) continue;
        }
        if (!decoders) decoders = std::make_unique<RegistryTextures>();

        const bool from_path = slot.source.empty();
        std::vector<uint8_t> reread;
        if (from_path) {
            std::string error;
            if (!read_file(slot.path, reread, error)) {
                warn_not_decoded(slot, error);
                continue;
            }
        }
        std::span<const uint8_t> bytes = from_path ? std::span<const uint8_t>(reread)
                                                   : std::span<const uint8_t>(slot.source.data(), slot.source.size());
        Result<ImageInfo> info = decoders->registry().probe_header(bytes);
        if (!info.ok()) continue;
        // A path-only texture is already in `total` with its declared size, so that part is taken
        // off the cost again.
        const uint64_t d = from_path ? slot.declared_size : 0;
        // Each side is capped on its own: a 4096x2048 picture under a cap of 1024 is charged 1024
        // * 1024 * 4 = 4,194,304 bytes.
        const uint64_t cost = sat_add(uint64_t(std::min(cap, info->width)) * std::min(cap, info->height) * 4, total);
        if (!budget.check_texture_images(cost > d ? cost - d : 0).empty()) continue;

        std::string error;
        if (!from_path) {
            auto kept = std::make_shared<KeptTexels>();
            if (!wire::prepare_texture_into_slot(decoders.get(), slot, cap, *kept, error, pixel_limit, cancel, user)) {
                warn_not_decoded(slot, error);
                continue;
            }
            // Read before the move below leaves `kept` null.
            const uint64_t bytes_decoded = kept->texels.size();
            {
                // The decode runs outside the lock, which covers just the hand-over of the
                // finished record.
                std::lock_guard<std::mutex> lock(slot.mutex);
                slot.kept = std::move(kept);
            }
            decoded += bytes_decoded;
            total = sat_add(total, bytes_decoded);
        } else {
            // The file's bytes stand in as the source for the decode alone; both outcomes reset
            // it, so the slot does not hold on to them.
            slot.source = SharedVec<uint8_t>(std::move(reread));
            if (!wire::decode_texels_checked(decoders.get(), slot, cap, error, pixel_limit, cancel, user, false)) {
                slot.source.reset();
                warn_not_decoded(slot, error);
                continue;
            }
            slot.source.reset();
            decoded += slot.texels.size();
            // `total` already holds the declared size, so only the growth beyond it is added.
            total = sat_add(total, slot.texels.size() > d ? slot.texels.size() - d : 0);
        }
    }
    if (decoded) TW_INFO("mesh: {} bytes of glowing emissive maps decoded at load", decoded);
    return decoded;
}

}  // namespace tarnwick
