/*
 * Turns a scene texture into 8-bit RGBA texels, taken from a kept copy, from texels already
 * decoded or from the encoded source, in that order. prepare_texture does the work;
 * prepare_texture_into_slot and decode_texels_checked call it and move the result into a
 * KeptTexels or into the texture itself. Small helpers choose edges and budgets, and halve_texture
 * reduces a prepared map in place. reread_texture_file fetches encoded bytes through a reader that
 * can be replaced at run time.
 */
#include "tarnwick/texture/texture_prepare.h"

#include <algorithm>
#include <atomic>

#include "tarnwick/base/parallel.h"
#include "tarnwick/image/normal_map.h"
#include "tarnwick/image/unorm8.h"
#include "tarnwick/texture/texture_reread.h"

namespace tarnwick {
namespace {

std::atomic<TextureFileReader> g_file_reader{nullptr};

bool is_colour(const SceneTexture& t) { return (t.flags & SCENE_TEXTURE_COLOUR) != 0; }

}  // namespace

void set_texture_file_reader(TextureFileReader reader) { g_file_reader.store(reader); }

// The reader is loaded once, so the null test and the call see the same value even if
// set_texture_file_reader runs in between.
bool reread_texture_file(const SceneTexture& texture, std::vector<uint8_t>& bytes, std::string& error) {
    const TextureFileReader reader = g_file_reader.load();
    if (!reader) return reread_recorded_texture(texture, bytes, error);
    return reader(texture, bytes, error);
}


// The edge doubles from 256 until it reaches twice the need or the limit: need 700 gives 2048
// under a cap of 4096, and 1500 under a cap of 1500. A cap below 256 counts as 256.
uint32_t request_capacity(uint32_t need, uint32_t cap) {
    const uint64_t limit = std::max<uint64_t>(256, cap);
    uint64_t edge = 256;
    while (edge < 2ull * need && edge < limit) edge *= 2;
    return static_cast<uint32_t>(std::min(edge, limit));
}

// The share is a sixteenth of video memory, raised to 256 MiB and then limited by
// DEFAULT_TEXTURE_BUDGET; allowance can only raise the result. The two branches meet without a
// jump, since 4294967311 / 16 truncates to 268435456.
uint64_t texture_budget(uint64_t allowance, uint64_t vram_budget) {
    if (vram_budget == 0) return std::max<uint64_t>(allowance, DEFAULT_TEXTURE_BUDGET);
    uint64_t share = vram_budget > 4294967311ull ? vram_budget / 16 : 268435456ull;
    share = std::min<uint64_t>(share, DEFAULT_TEXTURE_BUDGET);
    return std::max(allowance, share);
}

// On false, error says why and out must not be used, as it may be partly filled. force_from_bytes
// skips both stored copies, so the source is decoded at target_edge even when texels exist.
bool prepare_texture(const ImageDecoderRegistry* decoders, const SceneTexture& texture, uint32_t target_edge,
                     bool normal_map, PreparedTexture& out, std::string& error, uint64_t pixel_limit,
                     CancelCheck cancel, void* user, bool force_from_bytes, bool* deferred) {
    if (deferred) *deferred = false;
    const uint32_t format = is_colour(texture) ? 0 : 1;
    if (!force_from_bytes) {
        std::shared_ptr<KeptTexels> kept;
        {
            // The lock covers only the pointer copy; the shared_ptr then keeps the texels alive
            // while they are copied, even if kept is replaced.
            std::lock_guard<std::mutex> lock(texture.mutex);
            kept = texture.kept;
        }
        if (kept && kept->target_edge == target_edge) {
            out.width = kept->width;
            out.height = kept->height;
            out.source_width = kept->source_width;
            out.source_height = kept->source_height;
            out.channels = kept->channels;
            out.format = format;
            out.two_channel = 0;
            out.key = 0;
            out.texels = kept->texels;  // the texture's own copy stays for later requests
            return true;
        }
        // These texels are returned at whatever size they were decoded; target_edge is not
        // compared.
        if (!texture.texels.empty()) {
            out.width = texture.decoded_width;
            out.height = texture.decoded_height;
            out.source_width = texture.source_width;
            out.source_height = texture.source_height;
            out.channels = texture.channels;
            out.format = format;
            out.two_channel = texture.two_channel;
            out.key = 0;
            out.texels.assign(texture.texels.begin(), texture.texels.end());
            if (out.texels.size() != uint64_t{out.width} * out.height * 4) {
                error = "decoder returned an invalid image";
                return false;
            }
            if (normal_map && out.two_channel) complete_normal_z_u8(out.texels.data(), out.texels.size());
            return true;
        }
    }
    if (texture.source.empty()) {
        error = "texture has no bytes";
        return false;
    }
    if (!decoders) {
        error = "no image decoder is available";
        return false;
    }
    const ByteView bytes(texture.source.data(), texture.source.size());
    Result<ImageInfo> header = decoders->probe_header(bytes);
    if (!header.ok()) {
        error = "the image header could not be read, so the cost of decoding it cannot be bounded "
                "before paying it (" + std::string(header.error()) + ")";
        return false;
    }
    // The product needs 64 bits: 65536x65536 would wrap to 0 in 32 bits and pass the limit.
    const uint64_t pixels = uint64_t{header->width} * header->height;
    if (pixels > pixel_limit) {
        error = "declares " + std::to_string(header->width) + "x" + std::to_string(header->height) + " (" +
                std::to_string(pixels / 1048576) + " megapixels), limit " + std::to_string(pixel_limit / 1048576) +
                " megapixels - refused from its header, before any pixel was decoded";
        return false;
    }
    // Texture maps are background work: the registry's lower cost cap and its
    // admission apply.
    DecodeOutcome decoded =
        decoders->decode_scaled(bytes, target_edge, target_edge, cancel, user, DecodePurpose::background);
    if (!decoded.ok()) {
        if (deferred) *deferred = decoded.deferred();
        error = std::string(decoded.error());
        return false;
    }
    const Image& image = *decoded;
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != uint64_t{image.width} * image.height * 4) {
        error = "decoder returned an invalid image";
        return false;
    }
    out.width = image.width;
    out.height = image.height;
    // The image may have been scaled towards target_edge, so the full source size comes from the
    // header.
    out.source_width = header->width;
    out.source_height = header->height;
    out.channels = header->channels;
    out.format = format;
    out.two_channel = image.two_channel != 0 ? 1 : 0;
    out.key = 0;
    out.texels.resize(image.pixels.size());
    rgba_to_unorm8(image.pixels, out.texels.data(), is_colour(texture), image.transfer);
    if (normal_map && out.two_channel) complete_normal_z_u8(out.texels.data(), out.texels.size());
    return true;
}

// out is written only on success. target_edge is stored beside the texels because prepare_texture
// compares it before reusing a kept copy.
bool prepare_texture_into_slot(const ImageDecoderRegistry* decoders, const SceneTexture& texture,
                               uint32_t target_edge, KeptTexels& out, std::string& error,
                               uint64_t pixel_limit, CancelCheck cancel, void* user) {
    PreparedTexture p;
    if (!prepare_texture(decoders, texture, target_edge, false, p, error, pixel_limit, cancel, user, false))
        return false;
    out.texels = std::move(p.texels);
    out.width = p.width;
    out.height = p.height;
    out.source_width = p.source_width;
    out.source_height = p.source_height;
    out.channels = p.channels;
    out.target_edge = target_edge;
    return true;
}

// Texels already present count as success at any size. A failure leaves the texture's fields
// unchanged, and source bytes are released only once the texels are stored. The fields are written
// without taking the mutex, so nothing else may use them during the call.
bool decode_texels_checked(const ImageDecoderRegistry* decoders, SceneTexture& texture, uint32_t target_edge,
                           std::string& error, uint64_t pixel_limit, CancelCheck cancel, void* user,
                           bool keep_source_bytes, bool* deferred) {
    if (deferred) *deferred = false;
    if (!texture.texels.empty()) return true;
    PreparedTexture p;
    if (!prepare_texture(decoders, texture, target_edge, false, p, error, pixel_limit, cancel, user, false,
                         deferred))
        return false;
    texture.texels = std::move(p.texels);
    texture.decoded_width = p.width;
    texture.decoded_height = p.height;
    texture.source_width = p.source_width;
    texture.source_height = p.source_height;
    texture.channels = p.channels;
    texture.two_channel = p.two_channel;
    if (!keep_source_bytes) texture.source.reset();
    return true;
}

// Gives a single white texel, or for a normal map 128, 128, 255, which reads as a direction almost
// exactly along +z.
void fill_neutral_texel(const SceneTexture& texture, bool normal_map, PreparedTexture& out) {
    out.width = out.height = 1;
    out.source_width = out.source_height = 1;
    out.channels = 4;
    out.format = is_colour(texture) ? 0 : 1;
    out.two_channel = 0;
    out.key = 0;
    out.texels = normal_map ? std::vector<uint8_t>{128, 128, 255, 255} : std::vector<uint8_t>{255, 255, 255, 255};
}

// Averages each 2x2 block; an odd last row or column is dropped, so 5x3 becomes 2x1. A map one
// texel wide or high, or with too few bytes, is left unchanged.
void halve_texture(PreparedTexture& t) {
    if (t.width <= 1 || t.height <= 1 || t.texels.size() < uint64_t{t.width} * t.height * 4) return;
    const uint64_t w = t.width / 2, h = t.height / 2, src_row = uint64_t{t.width} * 4;
    std::vector<uint8_t> out(w * h * 4);
    const uint8_t* s = t.texels.data();
    parallel_for(out.size(), [&](uint64_t first, uint64_t end) {
        for (uint64_t i = first; i < end; ++i) {
            // With w = 2, byte 13 is channel 1 of column 1, row 1. Ranges can run in parallel
            // because each output byte reads only the old texels and has its own slot.
            const uint64_t channel = i % 4, c = (i / 4) % w, r = i / 4 / w;
            const uint8_t* p = s + 2 * r * src_row + 2 * c * 4 + channel;
            // Adding 2 rounds to nearest: 10, 11, 11, 11 sum to 43 and give 11, not 10.
            out[i] = static_cast<uint8_t>((p[0] + p[4] + p[src_row] + p[src_row + 4] + 2) / 4);
        }
    });
    t.texels = std::move(out);
    t.width = static_cast<uint32_t>(w);
    t.height = static_cast<uint32_t>(h);
    t.key = 0;
}


uint64_t cached_texel_bytes(const PreparedTextureCache* cache) {
    if (!cache) return 0;
    uint64_t sum = 0;
    for (const PreparedTexture& t : cache->textures) sum += t.texels.size();
    return sum;
}

}  // namespace tarnwick
