// Texture preparation for a render request: every scene texture becomes an
// RGBA8 PreparedTexture (decoded at most once, inside a memory budget, halved
// when one material's maps are too heavy, a neutral texel when the map can no
// longer be read). The request writer keys them and fills the 48-byte
// TextureRecords of the materials section from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick {

// Texels decoded for an earlier request, held by a SceneTexture behind its
// mutex, with the target edge they were made for.
struct KeptTexels {
    std::vector<uint8_t> texels;
    uint32_t width = 0, height = 0, source_width = 0, source_height = 0, channels = 0;
    uint32_t target_edge = 0;
};

// A SceneTexture's colour flag: its texels are sRGB-encoded colour data.
inline constexpr uint8_t SCENE_TEXTURE_COLOUR = 0x01;

// Reads a texture's recorded source file again; false with a text when no
// file was recorded, it changed since the model was opened or it can no
// longer be read completely. The reader is reread_recorded_texture unless a
// test installs another (null puts the default back).
using TextureFileReader = bool (*)(const SceneTexture& texture, std::vector<uint8_t>& bytes,
                                   std::string& error);
void set_texture_file_reader(TextureFileReader reader);
bool reread_texture_file(const SceneTexture& texture, std::vector<uint8_t>& bytes, std::string& error);

struct PreparedTexture {
    uint32_t width = 0, height = 0;
    uint32_t source_width = 0, source_height = 0;
    uint32_t channels = 0;
    uint32_t format = 0;  // 0 colour (sRGB), 1 linear
    std::vector<uint8_t> texels;  // width * height * 4
    uint8_t two_channel = 0;
    uint64_t key = 0;  // 0: not computed yet
};

// Kept by the caller (one per render client) between requests; all fields are
// replaced together.
struct PreparedTextureCache {
    uint64_t texture_set_key = 0;
    uint32_t target_edge = 0;
    uint64_t plan_hash = 0;
    uint32_t neutral_count = 0;
    std::vector<PreparedTexture> textures;
    std::vector<uint32_t> generations;
};

inline constexpr uint64_t TEXTURE_PIXEL_LIMIT = 16777216;
inline constexpr uint64_t MATERIAL_TEXTURE_BUDGET = 100663296;  // 96 MiB
inline constexpr uint64_t DEFAULT_TEXTURE_BUDGET = 536870912;   // 512 MiB

// The texture target edge: from 256, doubled while below 2 * need and below
// max(256, cap); then capped at max(256, cap).
uint32_t request_capacity(uint32_t need, uint32_t cap);

// Budget of a decoded texture set for a scene allowance (bytes, not 0) and
// the device's video memory budget (0 when unknown).
uint64_t texture_budget(uint64_t allowance, uint64_t vram_budget);

// One texture at `target_edge`: kept texels, then decoded texels, then the
// source bytes through the decoder (probe first; `pixel_limit` pixels at
// most). False with a text on failure ("texture has no bytes", "the image
// header could not be read, ...", "declares WxH (N megapixels), limit L
// megapixels - refused from its header, before any pixel was decoded",
// "decoder returned an invalid image" or the decoder's own text). `deferred`,
// when given, is set when the registry's admission refused the decode for now.
bool prepare_texture(const ImageDecoderRegistry* decoders, const SceneTexture& texture, uint32_t target_edge,
                     bool normal_map, PreparedTexture& out, std::string& error, uint64_t pixel_limit,
                     CancelCheck cancel, void* user, bool force_from_bytes, bool* deferred = nullptr);

bool prepare_texture_into_slot(const ImageDecoderRegistry* decoders, const SceneTexture& texture,
                               uint32_t target_edge, KeptTexels& out, std::string& error,
                               uint64_t pixel_limit, CancelCheck cancel, void* user);

// For the loaders: decodes the map into the texture itself (unless it already
// holds texels) and, unless `keep_source_bytes`, drops its source bytes.
bool decode_texels_checked(const ImageDecoderRegistry* decoders, SceneTexture& texture, uint32_t target_edge,
                           std::string& error, uint64_t pixel_limit, CancelCheck cancel, void* user,
                           bool keep_source_bytes, bool* deferred = nullptr);

// 1 x 1: (128, 128, 255, 255) for a normal map, else white.
void fill_neutral_texel(const SceneTexture& texture, bool normal_map, PreparedTexture& out);

// 2 x 2 box filter to floor(w/2) x floor(h/2); clears the key. Nothing for a
// side of 1 or a short texel vector.
void halve_texture(PreparedTexture& texture);

// Sum of the texel bytes a cache holds; 0 without one.
uint64_t cached_texel_bytes(const PreparedTextureCache* cache);

}  // namespace tarnwick
