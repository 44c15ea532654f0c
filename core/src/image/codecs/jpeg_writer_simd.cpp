// The colour conversion and the forward DCT of the JPEG writer, plain and
// with 128- and 256-bit vectors.
#include "image/codecs/jpeg_writer_detail.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tarnwick::jpeg_detail {

namespace {

// cos((2x + 1) u pi / 16) at [u * 8 + x], its transpose at 64 + [x * 8 + u],
// and the scale factors at 128 + u.
struct DctTables {
    // The three parts total 64 + 64 + 8 floats. The eight scales must stay side by side, because
    // fdct_avx2 loads them all with one read at 128.
    float m[136];
    DctTables() {
        const double pi = 3.14159265358979323846;
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
                // The angle is worked out in double and rounded to float once, so an entry carries
                // a single rounding. Row u = 0 is all ones.
                const float c = float(std::cos((2 * x + 1) * u * pi / 16));
                m[u * 8 + x] = c;
                m[64 + x * 8 + u] = c;
            }
        m[128] = 0.35355338f;
        for (int u = 1; u < 8; ++u) m[128 + u] = 0.5f;
    }
};

}  // namespace

const float* dct_matrix() {
    // A local static is built on the first call, and the language makes concurrent first calls
    // wait for it. The returned pointer is shared and read-only.
    static const DctTables tables;
    return tables.m;
}

void convert_plain(const uint8_t* p, size_t count, float* y, float* cb, float* cr) {
    for (size_t i = 0; i < count; ++i, p += 4) {
        // Pixels are stored B, G, R, A; the alpha byte at p[3] is skipped.
        const float b = p[0], g = p[1], r = p[2];
        // The Y weights sum to 1 and the Cb and Cr weights to 0, so a grey pixel gives its own
        // level and about 128 twice. Nothing is clamped: pure blue (b = 255) gives Cb = 127.5 +
        // 128 = 255.5.
        y[i] = 0.299f * r + 0.587f * g + 0.114f * b;
        cb[i] = -0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f;
        cr[i] = 0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f;
    }
}

// Transforms the rows into t, then the columns of t back into the block. The scratch array is
// needed because each output depends on eight inputs that must not be overwritten yet. A flat
// block of value c ends with about 8c in block[0] and almost nothing elsewhere.
void fdct_plain(float* block) {
    const float* cosines = dct_matrix();
    const float* s = cosines + 128;
    float t[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int x = 0; x < 8; ++x) sum += cosines[u * 8 + x] * block[y * 8 + x];
            t[y * 8 + u] = s[u] * sum;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int y = 0; y < 8; ++y) sum += cosines[v * 8 + y] * t[y * 8 + u];
            block[v * 8 + u] = s[v] * sum;
        }
}

void quantise_plain(const float* block, const float* quant, int32_t* coef) {
    for (int k = 0; k < 64; ++k) {
        const float v = block[k] / quant[k];
        const float t = std::trunc(v);
        const float rest = v - t;  // exact: |v| is far below 2^23
        coef[k] = int32_t(t) + (rest >= 0.5f ? 1 : rest <= -0.5f ? -1 : 0);
    }
}

#if defined(__x86_64__) || defined(__i386__)

// Call only on a processor with AVX2; the target attribute enables those instructions for this
// function alone. Loads and stores are unaligned, so the arrays need no special alignment.
__attribute__((target("avx2"))) void quantise_avx2(const float* block, const float* quant, int32_t* coef) {
    const __m256 half = _mm256_set1_ps(0.5f), minus_half = _mm256_set1_ps(-0.5f);
    const __m256i one = _mm256_set1_epi32(1);
    for (int k = 0; k < 64; k += 8) {
        const __m256 v = _mm256_div_ps(_mm256_loadu_ps(block + k), _mm256_loadu_ps(quant + k));
        const __m256 t = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 rest = _mm256_sub_ps(v, t);
        // t is already whole, so this conversion only changes the type.
        __m256i c = _mm256_cvttps_epi32(t);
        // A comparison fills a lane with ones or zeros, and masking that with 1 gives the 1 or 0
        // to add or subtract, replacing the conditional of quantise_plain.
        const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(rest, half, _CMP_GE_OQ));
        const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(rest, minus_half, _CMP_LE_OQ));
        c = _mm256_add_epi32(c, _mm256_and_si256(up, one));
        c = _mm256_sub_epi32(c, _mm256_and_si256(down, one));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef + k), c);
    }
}

void convert_sse2(const uint8_t* p, size_t count, float* y, float* cb, float* cr) {
    const __m128i low = _mm_set1_epi32(0xFF);
    size_t i = 0;
    // i never passes count, so this unsigned subtraction cannot wrap, and a count below 4 skips
    // the loop.
    for (; count - i >= 4; i += 4, p += 16) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Read as a little-endian 32-bit lane, a pixel has B in its lowest byte, then G, R and A:
        // bytes 10 20 30 FF form 0xFF302010, and the mask leaves 0x10.
        const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(px, low));
        const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), low));
        const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), low));
        auto mul = [](float k, __m128 v) { return _mm_mul_ps(_mm_set1_ps(k), v); };
        _mm_storeu_ps(y + i, _mm_add_ps(_mm_add_ps(mul(0.299f, r), mul(0.587f, g)), mul(0.114f, b)));
        _mm_storeu_ps(cb + i, _mm_add_ps(_mm_add_ps(_mm_sub_ps(mul(-0.168736f, r), mul(0.331264f, g)), mul(0.5f, b)),
                                         _mm_set1_ps(128.0f)));
        _mm_storeu_ps(cr + i, _mm_add_ps(_mm_sub_ps(_mm_sub_ps(mul(0.5f, r), mul(0.418688f, g)), mul(0.081312f, b)),
                                         _mm_set1_ps(128.0f)));
    }
    // The last 0 to 3 pixels are done one by one, since another vector load would read past the
    // input. p has already moved on, while the outputs still need the offset i.
    convert_plain(p, count - i, y + i, cb + i, cr + i);
}

__attribute__((target("avx2"))) inline __m256 mul(float k, __m256 v) { return _mm256_mul_ps(_mm256_set1_ps(k), v); }

// Needs AVX2. Fifteen pixels are split as 8 here, 4 in convert_sse2 and 3 in convert_plain.
__attribute__((target("avx2"))) void convert_avx2(const uint8_t* p, size_t count, float* y, float* cb, float* cr) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    size_t i = 0;
    for (; count - i >= 8; i += 8, p += 32) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(px, low));
        const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 8), low));
        const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 16), low));
        _mm256_storeu_ps(y + i, _mm256_add_ps(_mm256_add_ps(mul(0.299f, r), mul(0.587f, g)), mul(0.114f, b)));
        _mm256_storeu_ps(cb + i, _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(mul(-0.168736f, r), mul(0.331264f, g)),
                                                             mul(0.5f, b)),
                                               _mm256_set1_ps(128.0f)));
        _mm256_storeu_ps(cr + i, _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(mul(0.5f, r), mul(0.418688f, g)),
                                                             mul(0.081312f, b)),
                                               _mm256_set1_ps(128.0f)));
    }
    convert_sse2(p, count - i, y + i, cb + i, cr + i);
}

// Row pass: row y of t is the sum over x of b(y, x) times row x of the
// transposed cosines, times the scales; the column pass the same way with
// the rows of t. Eight columns at once in each step.
__attribute__((target("avx2"))) void fdct_avx2(float* block) {
    const float* m = dct_matrix();
    const __m256 s = _mm256_loadu_ps(m + 128);
    __m256 t[8];
    for (int y = 0; y < 8; ++y) {
        __m256 sum = _mm256_setzero_ps();
        for (int x = 0; x < 8; ++x)
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(m + 64 + x * 8), _mm256_set1_ps(block[y * 8 + x])));
        // Lane u of t[y] is what fdct_plain keeps at t[y * 8 + u].
        t[y] = _mm256_mul_ps(s, sum);
    }
    for (int v = 0; v < 8; ++v) {
        __m256 sum = _mm256_setzero_ps();
        for (int y = 0; y < 8; ++y) sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(m[v * 8 + y]), t[y]));
        // The block can be overwritten here because the row pass has finished reading it.
        _mm256_storeu_ps(block + v * 8, _mm256_mul_ps(_mm256_set1_ps(m[128 + v]), sum));
    }
}

#else

// On other processors the vector names forward to the plain kernels, so callers need no
// conditional code.
void convert_sse2(const uint8_t* p, size_t count, float* y, float* cb, float* cr) { convert_plain(p, count, y, cb, cr); }
void convert_avx2(const uint8_t* p, size_t count, float* y, float* cb, float* cr) { convert_plain(p, count, y, cb, cr); }
void fdct_avx2(float* block) { fdct_plain(block); }
void quantise_avx2(const float* block, const float* quant, int32_t* coef) { quantise_plain(block, quant, coef); }

#endif

}  // namespace tarnwick::jpeg_detail
