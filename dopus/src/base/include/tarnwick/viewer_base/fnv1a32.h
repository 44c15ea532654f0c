// 32-bit FNV-1a, the hash the pane uses to tell render settings and texture
// groups apart. Several byte ranges hash in a row by passing the previous
// result as the next basis.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::dopus {

inline constexpr uint32_t kFnv32OffsetBasis = 2166136261u;  // 0x811C9DC5
inline constexpr uint32_t kFnv32Prime = 16777619u;

// For each byte, x = (x ^ byte) * prime (mod 2^32), x starting at `basis`.
inline uint32_t fnv1a_32(const void* bytes, size_t length, uint32_t basis = kFnv32OffsetBasis) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) basis = (basis ^ p[i]) * kFnv32Prime;
    return basis;
}

}  // namespace tarnwick::dopus
