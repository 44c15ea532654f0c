#include "tarnwick/wire/texture_keys.h"

#include <algorithm>
#include <cstdint>

#include "tarnwick/base/parallel.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::wire {

void texture_content_keys(std::vector<PreparedTexture>& textures) {
    constexpr uint64_t kChunk = 262144;
    struct Chunk {
        size_t texture;
        uint64_t start, size;
    };
    std::vector<Chunk> chunks;
    std::vector<size_t> first_chunk(textures.size() + 1, 0);
    for (size_t i = 0; i < textures.size(); ++i) {
        first_chunk[i] = chunks.size();
        if (textures[i].key != 0) continue;
        const uint64_t n = textures[i].texels.size();
        const uint64_t count = std::max<uint64_t>(1, (n + kChunk - 1) / kChunk);
        for (uint64_t c = 0; c < count; ++c)
            chunks.push_back({i, c * kChunk, std::min(kChunk, n - std::min(n, c * kChunk))});
    }
    first_chunk[textures.size()] = chunks.size();
    std::vector<uint64_t> hashes(chunks.size());
    // Split by bytes, so every worker hashes about the same amount: item b is
    // byte b of all chunks laid end to end; a chunk belongs to the range that
    // holds its first byte (an empty chunk counts as one byte).
    std::vector<uint64_t> starts(chunks.size() + 1, 0);
    for (size_t c = 0; c < chunks.size(); ++c) starts[c + 1] = starts[c] + std::max<uint64_t>(1, chunks[c].size);
    parallel_for(starts.back(), [&](uint64_t first, uint64_t end) {
        size_t c = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end() - 1, first) - starts.begin());
        for (; c < chunks.size() && starts[c] < end; ++c) {
            const Chunk& k = chunks[c];
            hashes[c] = stripe_hash(textures[k.texture].texels.data() + k.start, k.size);
        }
    });
    for (size_t i = 0; i < textures.size(); ++i) {
        PreparedTexture& t = textures[i];
        if (t.key != 0) continue;
        const uint32_t words[5] = {t.width, t.height, t.format, t.source_width, t.source_height};
        const uint64_t seed = hash_bytes(FNV_OFFSET_BASIS, words, sizeof words);
        const size_t a = first_chunk[i];
        size_t b = a;
        while (b < chunks.size() && chunks[b].texture == i) ++b;
        const uint64_t key = hash_bytes(seed, hashes.data() + a, (b - a) * 8);
        t.key = key == 0 ? 1 : key;
    }
}

}  // namespace tarnwick::wire
