/*
 * Builds packed textures from separate source images: opacity goes into the alpha of a base colour
 * map, and roughness and metalness share one map. decode_pair decodes up to two sources, in
 * parallel when both are given, and reports success for each. A finish function then creates a
 * white texture in the shape of one source, writes each decoded source into its channel, and hands
 * the result to TextureLoad, which returns the slot the material gets. If neither source decoded,
 * the key is recorded without a texture.
 */
#include "tarnwick/texture/texture_pack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>

#include "tarnwick/base/bands.h"
#include "tarnwick/texture/texture_prepare.h"

namespace tarnwick {

// Writes one channel of a four-byte-per-texel image into one channel of another and leaves the
// other three alone, so several sources can be packed in turn. Sizes may differ; sampling is then
// bilinear. Bad dimensions, channels or short buffers return without writing, and the destination
// keeps its old values.
void copy_channel_resampled(std::span<const uint8_t> source, uint32_t w, uint32_t h, int from,
                            std::span<uint8_t> destination, uint32_t W, uint32_t H, int to, bool invert) {
    if (w == 0 || h == 0 || W == 0 || H == 0 || from < 0 || from > 3 || to < 0 || to > 3) return;
    // Dividing the buffer size by 4 keeps the comparison free of overflow, which multiplying the
    // texel count by 4 would not guarantee.
    if (uint64_t{w} * h > source.size() / 4 || uint64_t{W} * H > destination.size() / 4) return;
    const auto put = [&](uint64_t index, uint8_t v) { destination[index * 4 + to] = invert ? 255 - v : v; };
    if (w == W && h == H) {
        for (uint64_t i = 0, n = uint64_t{w} * h; i < n; ++i) put(i, source[i * 4 + from]);
        return;
    }
    // Texel centres are aligned and positions clamped to the edge. Widening a row of 0 and 100
    // from 2 to 4 texels samples at -0.25, 0.25, 0.75 and 1.25, which gives 0, 25, 75 and 100.
    for (uint32_t y = 0; y < H; ++y) {
        double sy = (y + 0.5) / H * h - 0.5;
        sy = std::clamp(sy, 0.0, double(h - 1));
        const uint32_t y0 = static_cast<uint32_t>(std::floor(sy));
        // In the last row both indices are h - 1, so nothing is read past the image.
        const uint32_t y1 = std::min(y0 + 1, h - 1);
        const double fy = sy - y0;
        for (uint32_t x = 0; x < W; ++x) {
            double sx = (x + 0.5) / W * w - 0.5;
            sx = std::clamp(sx, 0.0, double(w - 1));
            const uint32_t x0 = static_cast<uint32_t>(std::floor(sx));
            const uint32_t x1 = std::min(x0 + 1, w - 1);
            const double fx = sx - x0;
            const auto at = [&](uint32_t px, uint32_t py) { return double(source[(uint64_t{py} * w + px) * 4 + from]); };
            const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
            const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
            const double v = top + (bottom - top) * fy;
            put(uint64_t{y} * W + x, static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)));
        }
    }
}

// Picks the channel that holds opacity. A valid given channel wins; otherwise two, four or more
// source channels mean alpha, and one or three mean the first channel. For any other count the
// texels decide: a single alpha other than 255 selects alpha, while fully opaque or empty texels
// select channel 0.
int opacity_channel(const SceneTexture& source, int32_t given) {
    if (given >= 0 && given <= 3) return given;
    if (source.channels == 2 || source.channels >= 4) return 3;
    if (source.channels == 1 || source.channels == 3) return 0;
    for (size_t i = 3; i < source.texels.size(); i += 4)
        if (source.texels[i] != 255) return 3;
    return 0;
}

namespace texture_pack_detail {
namespace {

// One source decode; never throws. Runs on the task or the calling thread.
bool decode_one(TextureLoad& load, SceneTexture& texture, uint32_t side) {
    std::string why;
    bool ok = false;
    bool deferred = false;
    // An exception becomes the reason in the warning, so one bad image costs just its own map.
    try {
        ok = decode_texels_checked(&load.decoders(), texture, side, why, picture_pixel_limit, load.cancel(),
                                         load.user(), false, &deferred);
        if (!ok && deferred) load.note_deferred();
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown error";
    }
    if (!ok)
        TW_WARN("{}: image '{}' could not be decoded ({}); its material renders with its roughness and metalness "
                "factors only",
                load.importer(), texture.name.empty() ? std::string_view("<unnamed>") : std::string_view(texture.name),
                why);
    return ok;
}

// Every byte starts at 255, so a channel that no source fills reads as full: opaque alpha, or a
// map value of 1 that leaves the material's factor in charge.
SceneTexture blank_texture(uint32_t width, uint32_t height, std::string name, uint8_t flags) {
    SceneTexture t;
    t.name = std::move(name);
    t.flags = flags;
    t.texels = SharedVec<uint8_t>(std::vector<uint8_t>(uint64_t{width} * height * 4, 255));
    t.decoded_width = t.source_width = width;
    t.decoded_height = t.source_height = height;
    t.channels = 4;
    return t;
}

}  // namespace

// Either pointer may be null, and its flag then stays false. With both given, the two must be
// different textures, since each band writes to its own without a lock.
void decode_pair(TextureLoad& load, SceneTexture* async_side, SceneTexture* here, uint32_t side, bool& async_ok,
                 bool& here_ok) {
    async_ok = here_ok = false;
    if (async_side && here) {
        // Both sides as two bands; a throw is carried out of its band and
        // rethrown here once both have ended.
        std::exception_ptr errors[2];
        run_bands(2, [&](uint32_t band) {
            try {
                if (band == 0)
                    here_ok = decode_one(load, *here, side);
                else
                    async_ok = decode_one(load, *async_side, side);
            } catch (...) {
                errors[band] = std::current_exception();
            }
        });
        for (const std::exception_ptr& e : errors)
            if (e) std::rethrow_exception(e);
    } else if (async_side) {
        async_ok = decode_one(load, *async_side, side);
    } else if (here) {
        here_ok = decode_one(load, *here, side);
    }
    // Runs after both decodes have ended, so the scene is written from the calling thread alone.
    load.move_deferred_into_scene();
}

// With opacity decoded, the output takes the base map's size, or the opacity map's if there is no
// base. A 512 opacity map over a 1024 base is thus enlarged to 1024. With just a base, that
// texture is stored unchanged.
void finish_base_color(TextureLoad& load, const TextureKey& key, SceneTexture& base, bool base_ok,
                       SceneTexture& opacity, bool opacity_ok, Material& material, int32_t channel) {
    if (opacity_ok) {
        const SceneTexture& shape = base_ok ? base : opacity;
        SceneTexture out = blank_texture(shape.decoded_width, shape.decoded_height,
                                         base_ok ? base.name : opacity.name, SCENE_TEXTURE_COLOUR);
        std::span<uint8_t> texels(out.texels.mutable_data(), out.texels.size());
        if (base_ok) {
            // The base copy brings its own alpha along, so it has to come before the opacity is
            // written to channel 3.
            std::copy_n(base.texels.begin(), std::min(base.texels.size(), texels.size()), texels.begin());
            out.source_width = base.source_width;
            out.source_height = base.source_height;
        }
        copy_channel_resampled(std::span<const uint8_t>(opacity.texels.data(), opacity.texels.size()),
                               opacity.decoded_width, opacity.decoded_height, opacity_channel(opacity, channel),
                               texels, out.decoded_width, out.decoded_height, 3, false);
        const int32_t slot = load.add_decoded(key, std::move(out));
        material.base_color_texture = slot;
        // The material turns into a cutout only if the texture was really stored and no alpha mode
        // had been chosen.
        if (slot >= 0 && material.alpha_mode == 0) {
            material.alpha_mode = 1;
            material.alpha_cutoff = 0.5f;
        }
    } else if (base_ok) {
        material.base_color_texture = load.add_decoded(key, std::move(base));
    } else {
        load.add_texture(key);
    }
}

void finish_metallic_roughness(TextureLoad& load, const TextureKey& key, SceneTexture& roughness, bool roughness_ok,
                               SceneTexture& metallic, bool metallic_ok, Material& material, int32_t roughness_channel,
                               int32_t metallic_channel, bool invert_roughness) {
    if (!roughness_ok && !metallic_ok) {
        load.add_texture(key);
        return;
    }
    // The source with more texels sets the output size so that its detail is kept, and a tie goes
    // to roughness. Roughness at 512x512 and metalness at 1024x1024 give a 1024x1024 map.
    const bool from_roughness = roughness_ok && (!metallic_ok || roughness.texels.size() >= metallic.texels.size());
    const SceneTexture& shape = from_roughness ? roughness : metallic;
    SceneTexture out = blank_texture(shape.decoded_width, shape.decoded_height, shape.name, 0);
    std::span<uint8_t> texels(out.texels.mutable_data(), out.texels.size());
    // Roughness goes to channel 1 and metalness to channel 2, which are also the source channels
    // used when none is given. The factor becomes 1 so that it does not scale the map's values a
    // second time.
    if (roughness_ok) {
        copy_channel_resampled(std::span<const uint8_t>(roughness.texels.data(), roughness.texels.size()),
                               roughness.decoded_width, roughness.decoded_height,
                               roughness_channel < 0 ? 1 : roughness_channel, texels, out.decoded_width,
                               out.decoded_height, 1, invert_roughness);
        material.roughness_factor = 1;
    }
    if (metallic_ok) {
        copy_channel_resampled(std::span<const uint8_t>(metallic.texels.data(), metallic.texels.size()),
                               metallic.decoded_width, metallic.decoded_height,
                               metallic_channel < 0 ? 2 : metallic_channel, texels, out.decoded_width,
                               out.decoded_height, 2, false);
        material.metallic_factor = 1;
    }
    material.metallic_roughness_texture = load.add_decoded(key, std::move(out));
}

}  // namespace texture_pack_detail
}  // namespace tarnwick
