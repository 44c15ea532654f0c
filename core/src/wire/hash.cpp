#include "tarnwick/wire/hash.h"

#include <cstring>
#include <vector>

#include "tarnwick/base/parallel.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::wire {
namespace {

constexpr uint64_t kGolden64 = 0x9e3779b97f4a7c15ull;

using codecs::read_le64;
using codecs::write_le64;

// The first 64 bytes of the XXH3 default secret, as eight little-endian words.
constexpr unsigned char kSecret64[64] = {
    0xb8, 0xfe, 0x6c, 0x39, 0x23, 0xa4, 0x4b, 0xbe, 0x7c, 0x01, 0x81, 0x2c, 0xf7, 0x21, 0xad, 0x1c,
    0xde, 0xd4, 0x6d, 0xe9, 0x83, 0x90, 0x97, 0xdb, 0x72, 0x40, 0xa4, 0xa4, 0xb7, 0xb3, 0x67, 0x1f,
    0xcb, 0x79, 0xe6, 0x4e, 0xcc, 0xc0, 0xe5, 0x78, 0x82, 0x5a, 0xd0, 0x7d, 0xcc, 0xff, 0x72, 0x21,
    0xb8, 0x08, 0x46, 0x74, 0xf7, 0x43, 0x24, 0x8e, 0xe0, 0x35, 0x90, 0xe6, 0x81, 0x3a, 0x26, 0x4c};

}  // namespace

uint64_t fnv1a64(uint64_t seed, const void* bytes, std::size_t length) {
    return fnv1a64(seed, static_cast<const unsigned char*>(bytes), length);
}

uint64_t fnv1a64_u32(uint64_t seed, uint32_t value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 24)};
    return fnv1a64(seed, b, 4);
}

uint64_t fnv1a64_u64(uint64_t seed, uint64_t value) {
    unsigned char b[8];
    write_le64(b, value);
    return fnv1a64(seed, b, 8);
}

uint64_t hash_bytes(uint64_t seed, const void* bytes, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint64_t h = seed;
    const std::size_t words = length / 8;
    for (std::size_t i = 0; i < words; ++i) {
        h ^= read_le64(p + 8 * i);
        h *= kGolden64;
        h ^= h >> 29;
    }
    for (std::size_t i = words * 8; i < length; ++i) h = (h ^ p[i]) * FNV_PRIME;
    return h;
}

uint64_t hash_bytes(uint64_t seed, std::span<const uint8_t> bytes) {
    return hash_bytes(seed, bytes.data(), bytes.size());
}

uint64_t content_hash(uint64_t seed, const void* bytes, std::size_t length) {
    if (length < CONTENT_HASH_BLOCKED_FROM) return hash_bytes(seed, bytes, length);
    const auto* p = static_cast<const unsigned char*>(bytes);
    const std::size_t blocks = (length + CONTENT_HASH_BLOCK - 1) / CONTENT_HASH_BLOCK;
    std::vector<unsigned char> block_hashes(blocks * 8);
    // Chunks are byte ranges; each hashes the blocks that start inside it, so
    // the result does not depend on how the range was cut.
    parallel_for(length, [&](uint64_t first, uint64_t end) {
        for (uint64_t b = (first + CONTENT_HASH_BLOCK - 1) / CONTENT_HASH_BLOCK;
             b * CONTENT_HASH_BLOCK < end; ++b) {
            const uint64_t start = b * CONTENT_HASH_BLOCK;
            const uint64_t size = std::min<uint64_t>(CONTENT_HASH_BLOCK, length - start);
            write_le64(block_hashes.data() + 8 * b, hash_bytes(seed ^ b, p + start, size));
        }
    });
    return hash_bytes(seed ^ static_cast<uint64_t>(length), block_hashes.data(), block_hashes.size());
}

uint64_t content_hash(uint64_t seed, std::span<const uint8_t> bytes) {
    return content_hash(seed, bytes.data(), bytes.size());
}

uint64_t id_of(const void* bytes, std::size_t length) {
    if (length == 0) return 0;
    const uint64_t h = content_hash(FNV_OFFSET_BASIS, bytes, length);
    return h == 0 ? 1 : h;
}

uint64_t id_of(std::span<const uint8_t> bytes) { return id_of(bytes.data(), bytes.size()); }

uint64_t stripe_hash(const void* bytes, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint64_t acc[8] = {};
    uint64_t key[8];
    for (int i = 0; i < 8; ++i) key[i] = read_le64(kSecret64 + 8 * i);
    const std::size_t stripes = length / 64;
    for (std::size_t s = 0; s < stripes; ++s) {
        uint64_t d[8];
        for (int i = 0; i < 8; ++i) d[i] = read_le64(p + 64 * s + 8 * i);
        for (int i = 0; i < 8; ++i) {
            const uint64_t t = key[i] ^ d[i];
            acc[i] += d[i ^ 1] + (t & 0xFFFFFFFFull) * (t >> 32);
            key[i] += kGolden64;
        }
        if ((s + 1) % 16 == 0) {
            for (int i = 0; i < 8; ++i) {
                acc[i] ^= acc[i] >> 47;
                acc[i] ^= key[i];
                acc[i] *= 0x9e3779b1ull;
            }
        }
    }
    unsigned char lanes[64];
    for (int i = 0; i < 8; ++i) write_le64(lanes + 8 * i, acc[i]);
    const uint64_t seed = hash_bytes(static_cast<uint64_t>(length) ^ FNV_OFFSET_BASIS, lanes, 64);
    return hash_bytes(seed, p + stripes * 64, length - stripes * 64);
}

}  // namespace tarnwick::wire
