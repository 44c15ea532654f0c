/*
 * Checks each hash against a value rebuilt from simpler calls: one known FNV-1a result first, then
 * hash_bytes against a single written-out step, then content_hash and stripe_hash against
 * hash_bytes. The longer inputs come from pattern, so every run sees the same bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tarnwick/wire/hash.h"

using namespace tarnwick::wire;

namespace {

// Steps a linear congruential generator from a fixed start and keeps bits 16 to 23 of each state,
// so a shorter pattern is a prefix of a longer one.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

}  // namespace

TEST(WireHash, Fnv) {
    EXPECT_EQ(fnv1a64(77, static_cast<const void*>(nullptr), 0), 77u);
    const unsigned char a = 'a';
    EXPECT_EQ(fnv1a64(FNV_OFFSET_BASIS, &a, 1), 0xaf63dc4c8601ec8cull);  // FNV-1a 64 of "a"
    EXPECT_EQ(id_of(nullptr, 0), 0u);
    // The low byte goes in first: 0x61, 0x62, 0x63, 0x64 spell abcd.
    EXPECT_EQ(fnv1a64_u32(FNV_OFFSET_BASIS, 0x64636261), fnv1a64(FNV_OFFSET_BASIS, "abcd", 4));
}

TEST(WireHash, HashBytesSteps) {
    const std::vector<uint8_t> eight = pattern(8);
    uint64_t w = 0;
    std::memcpy(&w, eight.data(), 8);
    uint64_t h = 5 ^ w;
    h *= 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
    EXPECT_EQ(hash_bytes(5, eight), h);
    // Seven bytes do not fill a word, so they go through FNV with the same seed.
    const std::vector<uint8_t> seven = pattern(7);
    EXPECT_EQ(hash_bytes(5, seven), fnv1a64(5, seven.data(), 7));
}

TEST(WireHash, ContentHashBlocks) {
    const std::vector<uint8_t> big = pattern(CONTENT_HASH_BLOCKED_FROM);
    EXPECT_EQ(content_hash(9, big.data(), big.size() - 1), hash_bytes(9, big.data(), big.size() - 1));
    std::vector<uint8_t> blocks;
    // Seeding block i with 9 ^ i (9, 8, 11, 10) makes a block's position count; the four 8-byte
    // results are then hashed with the total size in the seed.
    for (uint64_t i = 0; i < 4; ++i) {
        const uint64_t bh = hash_bytes(9 ^ i, big.data() + i * CONTENT_HASH_BLOCK, CONTENT_HASH_BLOCK);
        blocks.insert(blocks.end(), reinterpret_cast<const uint8_t*>(&bh), reinterpret_cast<const uint8_t*>(&bh) + 8);
    }
    EXPECT_EQ(content_hash(9, big), hash_bytes(9 ^ big.size(), blocks));
    EXPECT_NE(content_hash(9, big), hash_bytes(9, big));
    EXPECT_NE(id_of(big), 0u);
}

TEST(WireHash, StripeHash) {
    const std::vector<uint8_t> short_input = pattern(63);
    const std::vector<uint8_t> zeros(64, 0);
    // With 63 bytes there is no full stripe, so the expected seed depends only on the length and a
    // zeroed stripe.
    const uint64_t seed = hash_bytes(63 ^ FNV_OFFSET_BASIS, zeros);
    EXPECT_EQ(stripe_hash(short_input.data(), 63), hash_bytes(seed, short_input));
    // Past 16 stripes the scramble runs; neighbouring lengths and bytes differ.
    const std::vector<uint8_t> long_input = pattern(64 * 40 + 5);
    const uint64_t h = stripe_hash(long_input.data(), long_input.size());
    std::vector<uint8_t> changed = long_input;
    changed[64 * 20] ^= 1;
    EXPECT_NE(stripe_hash(changed.data(), changed.size()), h);
    EXPECT_NE(stripe_hash(long_input.data(), long_input.size() - 1), h);
}
