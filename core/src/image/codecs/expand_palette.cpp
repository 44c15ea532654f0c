/*
 * Maps palette indices to colours with one table read per index. The public function calls through
 * a pointer that chosen() fills on the first call, and the vector path hands its last 0 to 7
 * indices to the scalar loop.
 */
#include "image/codecs/expand_palette.h"

#include "tarnwick/base/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tarnwick {

namespace {

void expand_scalar(const uint8_t* indices, size_t count, const uint32_t* table, uint32_t* out) {
    for (size_t i = 0; i < count; ++i) out[i] = table[indices[i]];
}

#if defined(__x86_64__) || defined(__i386__)
// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// after the CPU check in chosen().
__attribute__((target("avx2"))) void expand_avx2(const uint8_t* indices, size_t count, const uint32_t* table,
                                                 uint32_t* out) {
    size_t i = 0;
    // i never passes count, so the unsigned subtraction cannot wrap; 19 indices give two rounds
    // and leave 3.
    for (; count - i >= 8; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(indices + i));
        const __m256i lanes = _mm256_cvtepu8_epi32(bytes);
        const __m256i colours = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), lanes, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), colours);
    }
    expand_scalar(indices + i, count - i, table, out + i);
}
#endif

using Expand = void (*)(const uint8_t*, size_t, const uint32_t*, uint32_t*);

Expand chosen() {
#if defined(__x86_64__) || defined(__i386__)
    if (cpu_features().avx2) return expand_avx2;
#endif
    return expand_scalar;
}

}  // namespace

void expand_palette(const uint8_t* indices, size_t count, const PaletteTable& table, uint32_t* out) {
    static const Expand expand = chosen();
    expand(indices, count, table.data(), out);
}

}  // namespace tarnwick
