// The wire layer's 64-bit hashes. All read bytes and 8-byte words
// little-endian; all arithmetic is modulo 2^64. All are pure; content_hash of
// 4 MiB or more runs worker threads and joins them before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::wire {

inline constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

// FNV-1a continued from `seed`, one byte at a time.
constexpr uint64_t fnv1a64(uint64_t seed, const unsigned char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) seed = (seed ^ bytes[i]) * FNV_PRIME;
    return seed;
}
uint64_t fnv1a64(uint64_t seed, const void* bytes, std::size_t length);
// FNV-1a over the little-endian bytes of a 32- or 64-bit value.
uint64_t fnv1a64_u32(uint64_t seed, uint32_t value);
uint64_t fnv1a64_u64(uint64_t seed, uint64_t value);

// Word-at-a-time hash: for each whole 8-byte word w, h ^= w; h *= golden;
// h ^= h >> 29; then FNV-1a over the remaining bytes.
uint64_t hash_bytes(uint64_t seed, std::span<const uint8_t> bytes);
uint64_t hash_bytes(uint64_t seed, const void* bytes, std::size_t length);

// hash_bytes below 4 MiB; from 4 MiB on, 1 MiB blocks hashed in parallel
// (block i with seed ^ i) and then hash_bytes over the block hashes with
// seed ^ length.
uint64_t content_hash(uint64_t seed, std::span<const uint8_t> bytes);
uint64_t content_hash(uint64_t seed, const void* bytes, std::size_t length);
inline constexpr std::size_t CONTENT_HASH_BLOCKED_FROM = 4194304;
inline constexpr std::size_t CONTENT_HASH_BLOCK = 1048576;

// 0 for no bytes; else content_hash from the FNV basis, with 0 mapped to 1.
uint64_t id_of(std::span<const uint8_t> bytes);
uint64_t id_of(const void* bytes, std::size_t length);

// Eight-lane 64-byte stripe hash (XXH3-style accumulation and scrambling)
// finished with hash_bytes over the tail.
uint64_t stripe_hash(const void* bytes, std::size_t length);

}  // namespace tarnwick::wire
