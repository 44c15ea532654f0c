// The two channel packs of model texture loading: a base colour with an
// opacity map composed into its alpha channel, and roughness and metallic
// maps packed into one texture (roughness in green, metallic in blue). Both
// decode their two sources in parallel (one on the calling thread, one on
// the process's workers or, when none takes it, on the calling thread) and
// fill the texture slots of a Material. Failures are warnings: the material
// keeps its factors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/scene/material.h"
#include "tarnwick/texture/texture_load.h"

namespace tarnwick {

// The two references a pack reads (either may be empty).
struct TextureSources {
    std::string_view first;   // base colour, or roughness
    std::string_view second;  // opacity, or metallic
};

// image_from_rgba8 (tarnwick/image/image.h) makes an Image of RGBA8 texels.

// Writes channel `from` of a w x h RGBA8 source into channel `to` of a
// W x H RGBA8 destination, bilinearly resampled at pixel centres (copied
// directly when the sizes are equal), each value optionally inverted
// (255 - v). Nothing when a size or a texel count does not fit.
void copy_channel_resampled(std::span<const uint8_t> source, uint32_t w, uint32_t h, int from,
                            std::span<uint8_t> destination, uint32_t W, uint32_t H, int to, bool invert);

// The opacity channel to read: the given one (0 to 3); for -1, 3 when the
// source had 2 or at least 4 channels, 0 for 1 or 3, and for an unknown count
// 3 when any alpha byte is not 255, else 0.
int opacity_channel(const SceneTexture& source, int32_t given);

namespace texture_pack_detail {

// Decodes `async_side` on a task and `here` on the calling thread (either
// may be null), each at most `side` on a side; logs failed decodes, marks
// deferred refusals and moves that mark into the scene. The results say
// which decodes gave texels.
void decode_pair(TextureLoad& load, SceneTexture* async_side, SceneTexture* here, uint32_t side, bool& async_ok,
                 bool& here_ok);

template <typename Reader>
bool read_source(TextureLoad& load, std::string_view reference, bool colour, Reader& reader, SceneTexture& out) {
    if (reference.empty()) return false;
    std::vector<uint8_t> bytes;
    if (!reader(load, reference, bytes, nullptr)) return false;
    out.source = SharedVec<uint8_t>(std::move(bytes));
    out.name = std::string(reference_file_name(reference));
    out.flags = colour ? 1 : 0;
    return true;
}

// The composed base colour once both sources are decoded (or not).
void finish_base_color(TextureLoad& load, const TextureKey& key, SceneTexture& base, bool base_ok,
                       SceneTexture& opacity, bool opacity_ok, Material& material, int32_t opacity_channel);
void finish_metallic_roughness(TextureLoad& load, const TextureKey& key, SceneTexture& roughness, bool roughness_ok,
                               SceneTexture& metallic, bool metallic_ok, Material& material, int32_t roughness_channel,
                               int32_t metallic_channel, bool invert_roughness);

}  // namespace texture_pack_detail

// Reads both sources and composes the opacity source's channel into the base
// colour's alpha (a white base when the base colour fails); sets the base
// colour slot, and turns an opaque material into a masked one (cutoff 0.5).
template <typename Reader>
void compose_base_color_alpha(TextureLoad& load, const TextureKey& key, TextureSources sources, Material& material,
                              int32_t opacity_channel, Reader&& reader) {
    SceneTexture base, opacity;
    const bool have_base = texture_pack_detail::read_source(load, sources.first, true, reader, base);
    const bool have_opacity = texture_pack_detail::read_source(load, sources.second, false, reader, opacity);
    bool base_ok = false, opacity_ok = false;
    texture_pack_detail::decode_pair(load, have_base ? &base : nullptr, have_opacity ? &opacity : nullptr,
                                     load.side_cap() != 0 ? load.side_cap() : kTextureDefaultSide, base_ok,
                                     opacity_ok);
    texture_pack_detail::finish_base_color(load, key, base, base_ok, opacity, opacity_ok, material, opacity_channel);
}

// Reads both sources and packs roughness into green (inverted on request)
// and metallic into blue, at most 1024 on a side; sets the
// metallic-roughness slot and the factors of the sources used to 1.
template <typename Reader>
void pack_metallic_roughness(TextureLoad& load, const TextureKey& key, TextureSources sources, Material& material,
                             int32_t roughness_channel, int32_t metallic_channel, bool invert_roughness,
                             Reader&& reader) {
    SceneTexture roughness, metallic;
    const bool have_roughness = texture_pack_detail::read_source(load, sources.first, false, reader, roughness);
    const bool have_metallic = texture_pack_detail::read_source(load, sources.second, false, reader, metallic);
    bool roughness_ok = false, metallic_ok = false;
    const uint32_t side = std::min<uint32_t>(load.side_cap() != 0 ? load.side_cap() : kTextureDefaultSide, 1024);
    texture_pack_detail::decode_pair(load, have_metallic ? &metallic : nullptr, have_roughness ? &roughness : nullptr,
                                     side, metallic_ok, roughness_ok);
    texture_pack_detail::finish_metallic_roughness(load, key, roughness, roughness_ok, metallic, metallic_ok,
                                                   material, roughness_channel, metallic_channel, invert_roughness);
}

// The base colour slot of a material from a base colour and an optional
// opacity reference (with the opacity channel, -1 when not given).
template <typename Reader>
void read_base_color(TextureLoad& load, std::string_view base, std::string_view opacity, Material& material,
                     int32_t opacity_channel, Reader&& reader) {
    if (opacity.empty()) {
        material.base_color_texture = texture_from_reference(load, base, true, reader);
        return;
    }
    if (!load.error().empty() || load.side_cap() == 1) return;
    try {
        if (!base.empty() && (opacity_channel == -1 || opacity_channel == 3) &&
            load.make_key(base, true) == load.make_key(opacity, true)) {
            material.base_color_texture = texture_from_reference(load, base, true, reader);
            return;
        }
        TextureKey key;
        load.reference_identity(base, key.identity_a, key.key_a);
        load.reference_identity(opacity, key.identity_b, key.key_b);
        key.colour = 1;
        key.kind = kTextureKindBaseColorAlpha;
        key.channel_b = opacity_channel;
        const TextureLoad::Request r = load.request(key);
        if (!r.make) {
            material.base_color_texture = r.slot;
            return;
        }
        compose_base_color_alpha(load, key, TextureSources{base, opacity}, material, opacity_channel, reader);
    } catch (const std::exception& e) {
        load.note_exception(base.empty() ? opacity : base, e.what());
    } catch (...) {
        load.note_exception(base.empty() ? opacity : base, nullptr);
    }
}

// The metallic-roughness slot of a material from a roughness and a metallic
// reference (channels -1 when not given). A file that is both, read from its
// green and blue channels, is used as it is unless the roughness is to be
// inverted (a glossiness map), which packs it under its own key kind.
template <typename Reader>
void read_metallic_roughness(TextureLoad& load, std::string_view roughness, std::string_view metallic,
                             Material& material, int32_t roughness_channel, int32_t metallic_channel,
                             Reader&& reader, bool invert_roughness = false) {
    if ((roughness.empty() && metallic.empty()) || !load.error().empty() || load.side_cap() == 1) return;
    try {
        if (!invert_roughness && !roughness.empty() && !metallic.empty() &&
            (roughness_channel == -1 || roughness_channel == 1) &&
            (metallic_channel == -1 || metallic_channel == 2) &&
            load.make_key(roughness, false) == load.make_key(metallic, false)) {
            const int32_t slot = texture_from_reference(load, roughness, false, reader);
            material.metallic_roughness_texture = slot;
            if (slot >= 0) material.roughness_factor = material.metallic_factor = 1;
            return;
        }
        TextureKey key;
        load.reference_identity(roughness, key.identity_a, key.key_a);
        load.reference_identity(metallic, key.identity_b, key.key_b);
        key.colour = 0;
        key.kind = invert_roughness ? kTextureKindMetallicRoughnessInverted : kTextureKindMetallicRoughness;
        key.channel_a = roughness_channel;
        key.channel_b = metallic_channel;
        const TextureLoad::Request r = load.request(key);
        if (!r.make) {
            material.metallic_roughness_texture = r.slot;
            return;
        }
        pack_metallic_roughness(load, key, TextureSources{roughness, metallic}, material, roughness_channel,
                                metallic_channel, invert_roughness, reader);
    } catch (const std::exception& e) {
        load.note_exception(roughness.empty() ? metallic : roughness, e.what());
    } catch (...) {
        load.note_exception(roughness.empty() ? metallic : roughness, nullptr);
    }
}

}  // namespace tarnwick
