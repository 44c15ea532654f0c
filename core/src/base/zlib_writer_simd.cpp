// The wide forms of the compressor's match-length search: compare 16 or 32
// bytes at once and find the first difference in the compare mask.
#include "base/zlib_writer_detail.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace tarnwick::zlib_detail {

size_t match_length_sse2(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t i = 0;
    // `i` grows by 16 only while 16 bytes remain, so `limit - i` cannot wrap and no load passes
    // `limit`.
    while (limit - i >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // Inverting also sets the upper 16 bits; unless cleared, they would report a difference in
        // every block. A compare mask of 0xFFF7 gives 0x0008, so ctz answers byte 3.
        unsigned differ = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
        if (differ) return i + unsigned(__builtin_ctz(differ));
        i += 16;
    }
    return i + match_length_bytes(a + i, b + i, limit - i);
}

// The attribute enables AVX2 for this function alone; callers must know that the processor has it.
__attribute__((target("avx2"))) size_t match_length_avx2(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t i = 0;
    while (limit - i >= 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        // 32 lanes fill the whole word, so no masking is needed.
        unsigned differ = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
        if (differ) return i + unsigned(__builtin_ctz(differ));
        i += 32;
    }
    // At most 31 bytes remain.
    return i + match_length_sse2(a + i, b + i, limit - i);
}

}  // namespace tarnwick::zlib_detail

#else

namespace tarnwick::zlib_detail {
size_t match_length_sse2(const uint8_t* a, const uint8_t* b, size_t limit) { return match_length_bytes(a, b, limit); }
size_t match_length_avx2(const uint8_t* a, const uint8_t* b, size_t limit) { return match_length_bytes(a, b, limit); }
}  // namespace tarnwick::zlib_detail

#endif
