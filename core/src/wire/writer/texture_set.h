// The per-request part of the texture preparation that write_request runs:
// plans, cache reuse, decoding on workers under the budget, the per-material
// halving, keys. File-private to the wire writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/wire/writer/writer.h"

namespace tarnwick::wire::detail {

struct TextureSetInput {
    const Scene* scene = nullptr;
    const ImageDecoderRegistry* decoders = nullptr;
    const Camera* camera = nullptr;
    const RenderSettings* settings = nullptr;
    const StillViews* still = nullptr;
    WriteProgress* progress = nullptr;
    PreparedTextureCache* cache = nullptr;
    std::span<const uint64_t> held_keys;
    std::vector<uint64_t>* sent_keys = nullptr;
};

struct TextureSet {
    std::vector<PreparedTexture> local;
    std::vector<PreparedTexture>* list = &local;  // the cache's list when it is used
    std::vector<uint8_t> sent;                     // one per texture
    uint32_t edge = 0;
    bool still_plan = false;
    uint64_t plan_hash = 0;
    uint32_t neutral_count = 0;
    uint32_t kept_at_load = 0;
};

// False when the request is refused (logged) or cancelled (progress->cancelled).
bool prepare_texture_set(const TextureSetInput& in, TextureSet& out);

// The TextureRecord flags of texture `index`.
uint32_t texture_record_flags(const Scene& scene, uint32_t index);

}  // namespace tarnwick::wire::detail
