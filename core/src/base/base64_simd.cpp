// The SSSE3 and AVX2 kernels of base64 decoding. Each register of
// characters is checked and mapped with nibble lookups (pshufb): the low and
// high nibble tables share one bit per character class, so a character is
// invalid exactly when its two entries have a bit in common; the high nibble
// (with '/' moved down one) picks the offset that turns a character into its
// 6-bit value. Multiply-adds then pack four 6-bit values into 24 bits.
#include "base/base64_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace tarnwick::base64_detail {

#define TW_LUT_LO 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A
#define TW_LUT_HI 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10
#define TW_LUT_ROLL 0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0
#define TW_PACK 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

__attribute__((target("ssse3"))) size_t decode_ssse3(const char* in, size_t chars, uint8_t* out) {
    const __m128i lut_lo = _mm_setr_epi8(TW_LUT_LO);
    const __m128i lut_hi = _mm_setr_epi8(TW_LUT_HI);
    const __m128i lut_roll = _mm_setr_epi8(TW_LUT_ROLL);
    const __m128i pack = _mm_setr_epi8(TW_PACK);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8(0x2F);
    const __m128i zero = _mm_setzero_si128();
    size_t done = 0;
    while (chars - done >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        __m128i hi = _mm_and_si128(_mm_srli_epi32(v, 4), nibble);
        __m128i lo = _mm_and_si128(v, nibble);
        __m128i bad = _mm_and_si128(_mm_shuffle_epi8(lut_lo, lo), _mm_shuffle_epi8(lut_hi, hi));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero)) != 0xFFFF) break;
        __m128i roll = _mm_shuffle_epi8(lut_roll, _mm_add_epi8(_mm_cmpeq_epi8(v, slash), hi));
        __m128i sextets = _mm_add_epi8(v, roll);
        __m128i pairs = _mm_maddubs_epi16(sextets, _mm_set1_epi32(0x01400140));
        __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done / 4 * 3), _mm_shuffle_epi8(words, pack));
        done += 16;
    }
    return done;
}

__attribute__((target("avx2"))) size_t decode_avx2(const char* in, size_t chars, uint8_t* out) {
    const __m256i lut_lo = _mm256_setr_epi8(TW_LUT_LO, TW_LUT_LO);
    const __m256i lut_hi = _mm256_setr_epi8(TW_LUT_HI, TW_LUT_HI);
    const __m256i lut_roll = _mm256_setr_epi8(TW_LUT_ROLL, TW_LUT_ROLL);
    const __m256i pack = _mm256_setr_epi8(TW_PACK, TW_PACK);
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    size_t done = 0;
    while (chars - done >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        __m256i hi = _mm256_and_si256(_mm256_srli_epi32(v, 4), nibble);
        __m256i lo = _mm256_and_si256(v, nibble);
        __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(lut_lo, lo), _mm256_shuffle_epi8(lut_hi, hi));
        if (!_mm256_testz_si256(bad, bad)) break;
        __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(v, slash), hi));
        __m256i sextets = _mm256_add_epi8(v, roll);
        __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
        __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), gather);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done / 4 * 3), packed);
        done += 32;
    }
    return done;
}

}  // namespace tarnwick::base64_detail

#else

namespace tarnwick::base64_detail {
size_t decode_ssse3(const char*, size_t, uint8_t*) { return 0; }
size_t decode_avx2(const char*, size_t, uint8_t*) { return 0; }
}  // namespace tarnwick::base64_detail

#endif
