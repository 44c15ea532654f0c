// The VP8 key-frame decoder of lossy WebP: boolean entropy decoder, frame
// header, per-macroblock modes, coefficient tokens, intra prediction, the
// inverse transforms and the two loop filters. Macroblock rows are
// reconstructed into a ring of bordered row slots: prediction reads the row
// above before the loop filter has touched it, so each row is filtered one
// row late and handed out one row later still, when the filter of the row
// below has finished with its bottom pixels. A large frame's stages run on
// threads of their own, one after the other along the rows.
#include "tarnwick/image/codecs/vp8.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tarnwick/codecs/base/bytes.h"
#include "vp8_tables.h"

namespace tarnwick {

namespace {

using namespace vp8;

// The boolean decoder, keeping up to 56 bits ahead in `value_`: the next
// comparison uses the 8 bits at `bits_`. Bytes past the end read as 0.
class BoolDecoder {
public:
    void init(const uint8_t* data, size_t size) {
        p_ = data;
        end_ = data + size;
        value_ = 0;
        bits_ = -8;
        range_ = 254;
        eof_ = false;
        load();
    }

    // A bit was asked for after every byte had been read: the data ended
    // before what it codes did (zeros were read in its place).
    bool eof() const { return eof_; }

    int bit(int prob) {
        if (bits_ < 0) load();
        const uint32_t split = (range_ * uint32_t(prob)) >> 8;
        const uint32_t v = uint32_t(value_ >> bits_);
        uint32_t range;
        int b;
        if (v > split) {
            range = range_ - split;
            value_ -= uint64_t(split + 1) << bits_;
            b = 1;
        } else {
            range = split + 1;
            b = 0;
        }
        // Renormalise so that the range is 128 to 255 again.
        const int shift = 8 - std::bit_width(range);
        bits_ -= shift;
        range_ = (range << shift) - 1;
        return b;
    }

    // v or -v by one bit of probability one half, as bit(128) ? -v : v,
    // without a branch on the bit (it is as likely one as the other).
    int apply_sign(int v) {
        if (bits_ < 0) load();
        const uint32_t split = range_ >> 1;
        const uint32_t one = uint32_t(value_ >> bits_) > split;
        const uint32_t mask = 0u - one;
        value_ -= uint64_t((split + 1) & mask) << bits_;
        const uint32_t range = ((range_ - split) & mask) | ((split + 1) & ~mask);
        const int shift = 8 - std::bit_width(range);
        bits_ -= shift;
        range_ = (range << shift) - 1;
        return (v ^ -int(one)) + int(one);
    }

    uint32_t literal(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = (v << 1) | uint32_t(bit(128));
        return v;
    }
    // A magnitude of n bits followed by its sign.
    int signed_literal(int n) {
        const int v = int(literal(n));
        return bit(128) ? -v : v;
    }
    // An optional signed value: a flag, then n bits and a sign.
    int optional_signed(int n) { return bit(128) ? signed_literal(n) : 0; }

private:
    void load() {
        if (end_ - p_ >= 7) {
            // Seven bytes, most significant first: one read of eight while
            // there are eight.
            const uint64_t in = end_ - p_ >= 8 ? codecs::read_be<uint64_t>(p_) >> 8 : codecs::read_be_n(p_, 7);
            p_ += 7;
            value_ = (value_ << 56) | in;
            bits_ += 56;
        } else {
            if (p_ < end_) {
                value_ = (value_ << 8) | *p_++;
            } else {
                value_ <<= 8;
                eof_ = true;
            }
            bits_ += 8;
        }
    }

    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t value_ = 0;
    int bits_ = 0;
    uint32_t range_ = 254;  // the range less one
    bool eof_ = false;
};

enum LumaMode : uint8_t { dc_pred = 0, v_pred = 1, h_pred = 2, tm_pred = 3, b_pred = 4 };
enum SubMode : uint8_t { b_dc = 0, b_tm, b_ve, b_he, b_ld, b_rd, b_vr, b_vl, b_hd, b_hu };

struct Macroblock {
    uint8_t luma = 0;
    uint8_t chroma = 0;
    uint8_t segment = 0;
    uint8_t skip = 0;
    uint8_t has_coefficients = 0;
    uint8_t sub[16] = {};
};

struct Segmentation {
    bool enabled = false;
    bool update_map = false;
    bool absolute = false;
    int quantiser[4] = {};
    int filter_level[4] = {};
    uint8_t map_probs[3] = {255, 255, 255};
};

struct FilterHeader {
    bool simple = false;
    int level = 0;
    int sharpness = 0;
    bool deltas = false;
    int ref_delta[4] = {};
    int mode_delta[4] = {};
};

struct Dequant {
    int y_dc = 0, y_ac = 0, y2_dc = 0, y2_ac = 0, uv_dc = 0, uv_ac = 0;
};

// A ring of macroblock-row slots of one plane. Each slot holds one row's
// `rows` lines with `above` lines over them and one column left of them (129);
// luma has `spare` columns right for the above-right pixels. The lines
// above are a copy of the previous row's bottom lines: its last line
// unfiltered for prediction, then its last four filtered for the filter of
// the row's top edge, which changes three of them (copied back). A slot is
// cleared when its first row is built, not when the ring is made, so that a
// large ring costs its memory only as it fills and not before the first row.
struct RowRing {
    static constexpr int above = 4;
    std::unique_ptr<uint8_t[]> bytes;
    int stride = 0;
    int rows = 0;
    int slots = 0;

    static size_t slot_bytes(int width, int slot_rows, int spare) {
        return size_t(width + 1 + spare) * size_t(slot_rows + above);
    }
    void make(int width, int slot_rows, int spare, int slot_count) {
        stride = width + 1 + spare;
        rows = slot_rows;
        slots = slot_count;
        bytes.reset(new uint8_t[slot_bytes(width, slot_rows, spare) * size_t(slots)]);
    }
    // Zeros with the left column 129, before the slot's first row.
    void clear(int slot) {
        std::memset(at(slot, -1, -above), 0, size_t(stride) * size_t(rows + above));
        for (int y = -above; y < rows; ++y) at(slot, -1, y)[0] = 129;
    }
    // Pixel (x, y) of the row in `slot`; y from -above.
    uint8_t* at(int slot, int x, int y) {
        return bytes.get() + (size_t(slot) * size_t(rows + above) + size_t(above + y)) * size_t(stride) + size_t(1 + x);
    }
    // Whole lines, from the left column through the spare ones.
    void copy_lines(int to_slot, int to_y, int from_slot, int from_y, int count) {
        std::memcpy(at(to_slot, -1, to_y), at(from_slot, -1, from_y), size_t(stride) * size_t(count));
    }
};

inline uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// 16-bit fixed-point products; 64-bit so that the intermediates of damaged
// coefficients cannot overflow.
inline int mul_cos(int a) { return a + int((int64_t(a) * 20091) >> 16); }  // × √2·cos(π/8)
inline int mul_sin(int a) { return int((int64_t(a) * 35468) >> 16); }        // × √2·sin(π/8)

#if defined(__SSE2__)
// The transform in 16-bit lanes when every coefficient lies within
// +-2047: then no sum or product of either pass leaves 16 bits (the first
// pass stays within 3.85 x 2047, the second's sums within 30,400), and the
// high half of a 16-bit product is exactly the shifted 64-bit one. 35468
// does not fit a signed 16-bit factor: x * 35468 >> 16 is taken as
// (x * (35468 - 65536) >> 16) + x. False (nothing written) otherwise.
bool idct_add_sse2(const int16_t* in, uint8_t* dst, int stride) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    const __m128i top = _mm_set1_epi16(2047), bottom = _mm_set1_epi16(-2047);
    const __m128i out_of_range = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(lo, top), _mm_cmplt_epi16(lo, bottom)),
                                              _mm_or_si128(_mm_cmpgt_epi16(hi, top), _mm_cmplt_epi16(hi, bottom)));
    if (_mm_movemask_epi8(out_of_range)) return false;
    const __m128i k_cos = _mm_set1_epi16(20091), k_sin = _mm_set1_epi16(short(35468 - 65536));
    auto mul_cos = [&](__m128i x) { return _mm_add_epi16(x, _mm_mulhi_epi16(x, k_cos)); };
    auto mul_sin = [&](__m128i x) { return _mm_add_epi16(x, _mm_mulhi_epi16(x, k_sin)); };
    // Rows 0 to 3 of the coefficients, four lanes each.
    const __m128i r0 = lo, r1 = _mm_srli_si128(lo, 8), r2 = hi, r3 = _mm_srli_si128(hi, 8);
    __m128i a = _mm_add_epi16(r0, r2), b = _mm_sub_epi16(r0, r2);
    __m128i c = _mm_sub_epi16(mul_sin(r1), mul_cos(r3)), d = _mm_add_epi16(mul_cos(r1), mul_sin(r3));
    const __m128i t0 = _mm_add_epi16(a, d), t1 = _mm_add_epi16(b, c), t2 = _mm_sub_epi16(b, c),
                  t3 = _mm_sub_epi16(a, d);
    // Transposed: u_k holds element k of each of the four rows.
    const __m128i t01 = _mm_unpacklo_epi16(t0, t1), t23 = _mm_unpacklo_epi16(t2, t3);
    const __m128i u01 = _mm_unpacklo_epi32(t01, t23), u23 = _mm_unpackhi_epi32(t01, t23);
    const __m128i u0 = u01, u1 = _mm_srli_si128(u01, 8), u2 = u23, u3 = _mm_srli_si128(u23, 8);
    const __m128i four = _mm_set1_epi16(4);
    a = _mm_add_epi16(_mm_add_epi16(u0, u2), four);
    b = _mm_add_epi16(_mm_sub_epi16(u0, u2), four);
    c = _mm_sub_epi16(mul_sin(u1), mul_cos(u3));
    d = _mm_add_epi16(mul_cos(u1), mul_sin(u3));
    // Columns 0 to 3 of the residual, one lane a row.
    const __m128i c0 = _mm_srai_epi16(_mm_add_epi16(a, d), 3), c1 = _mm_srai_epi16(_mm_add_epi16(b, c), 3),
                  c2 = _mm_srai_epi16(_mm_sub_epi16(b, c), 3), c3 = _mm_srai_epi16(_mm_sub_epi16(a, d), 3);
    const __m128i c01 = _mm_unpacklo_epi16(c0, c1), c23 = _mm_unpacklo_epi16(c2, c3);
    const __m128i rows01 = _mm_unpacklo_epi32(c01, c23), rows23 = _mm_unpackhi_epi32(c01, c23);
    const __m128i zero = _mm_setzero_si128();
    auto pixels = [&](int r) {
        int32_t v;
        std::memcpy(&v, dst + r * stride, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    const __m128i p01 = _mm_unpacklo_epi64(pixels(0), pixels(1)), p23 = _mm_unpacklo_epi64(pixels(2), pixels(3));
    const __m128i sum01 = _mm_packus_epi16(_mm_add_epi16(p01, rows01), zero);
    const __m128i sum23 = _mm_packus_epi16(_mm_add_epi16(p23, rows23), zero);
    auto put = [&](int r, __m128i x) {
        const int32_t v = _mm_cvtsi128_si32(x);
        std::memcpy(dst + r * stride, &v, 4);
    };
    put(0, sum01), put(1, _mm_srli_si128(sum01, 4)), put(2, sum23), put(3, _mm_srli_si128(sum23, 4));
    return true;
}
#endif

void idct_add(const int16_t* in, uint8_t* dst, int stride) {
#if defined(__SSE2__)
    if (idct_add_sse2(in, dst, stride)) return;
#endif
    int tmp[16];
    for (int i = 0; i < 4; ++i) {
        const int a = in[i] + in[8 + i];
        const int b = in[i] - in[8 + i];
        const int c = mul_sin(in[4 + i]) - mul_cos(in[12 + i]);
        const int d = mul_cos(in[4 + i]) + mul_sin(in[12 + i]);
        tmp[i] = a + d;
        tmp[4 + i] = b + c;
        tmp[8 + i] = b - c;
        tmp[12 + i] = a - d;
    }
    for (int r = 0; r < 4; ++r) {
        const int* t = tmp + r * 4;
        const int a = t[0] + t[2];
        const int b = t[0] - t[2];
        const int c = mul_sin(t[1]) - mul_cos(t[3]);
        const int d = mul_cos(t[1]) + mul_sin(t[3]);
        uint8_t* row = dst + r * stride;
        row[0] = clamp255(row[0] + ((a + d + 4) >> 3));
        row[1] = clamp255(row[1] + ((b + c + 4) >> 3));
        row[2] = clamp255(row[2] + ((b - c + 4) >> 3));
        row[3] = clamp255(row[3] + ((a - d + 4) >> 3));
    }
}

void dc_add(int16_t dc, uint8_t* dst, int stride) {
    const int v = (dc + 4) >> 3;
#if defined(__SSE2__)
    // The pixels plus v, clamped: the 16-bit sum cannot wrap (|v| <= 4096).
    const __m128i add = _mm_set1_epi16(short(v)), zero = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
        int32_t p;
        std::memcpy(&p, dst + r * stride, 4);
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(p), zero), add);
        p = _mm_cvtsi128_si32(_mm_packus_epi16(sum, zero));
        std::memcpy(dst + r * stride, &p, 4);
    }
#else
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) dst[r * stride + c] = clamp255(dst[r * stride + c] + v);
#endif
}

// The inverse Walsh-Hadamard transform: 16 second-order coefficients to the
// DC coefficient of each luma block (coefficient 0 of block i at out[16 i]).
void inverse_wht(const int16_t* in, int16_t* out) {
    int tmp[16];
    for (int i = 0; i < 4; ++i) {
        const int a = in[i] + in[12 + i];
        const int b = in[4 + i] + in[8 + i];
        const int c = in[4 + i] - in[8 + i];
        const int d = in[i] - in[12 + i];
        tmp[i] = a + b;
        tmp[4 + i] = c + d;
        tmp[8 + i] = a - b;
        tmp[12 + i] = d - c;
    }
    for (int r = 0; r < 4; ++r) {
        const int* t = tmp + r * 4;
        const int a = t[0] + t[3];
        const int b = t[1] + t[2];
        const int c = t[1] - t[2];
        const int d = t[0] - t[3];
        out[(r * 4 + 0) * 16] = int16_t((a + b + 3) >> 3);
        out[(r * 4 + 1) * 16] = int16_t((c + d + 3) >> 3);
        out[(r * 4 + 2) * 16] = int16_t((a - b + 3) >> 3);
        out[(r * 4 + 3) * 16] = int16_t((d - c + 3) >> 3);
    }
}

// Whole-block predictions of size n (16 luma, 8 chroma) at dst.
void predict_block(int mode, uint8_t* dst, int stride, int n, bool has_top, bool has_left) {
    const uint8_t* top = dst - stride;
    switch (mode) {
    case dc_pred: {
        int sum = 0, count = 0;
        if (has_top) {
            for (int i = 0; i < n; ++i) sum += top[i];
            count += n;
        }
        if (has_left) {
            for (int i = 0; i < n; ++i) sum += dst[i * stride - 1];
            count += n;
        }
        const int shift = std::bit_width(unsigned(count)) - 1;
        const uint8_t v = count ? uint8_t((sum + (count >> 1)) >> shift) : 128;
        for (int y = 0; y < n; ++y) std::memset(dst + y * stride, v, size_t(n));
        break;
    }
    case v_pred:
        for (int y = 0; y < n; ++y) std::memcpy(dst + y * stride, top, size_t(n));
        break;
    case h_pred:
        for (int y = 0; y < n; ++y) std::memset(dst + y * stride, dst[y * stride - 1], size_t(n));
        break;
    default: {
        const int corner = top[-1];
        for (int y = 0; y < n; ++y) {
            uint8_t* row = dst + y * stride;
            const int left = row[-1] - corner;
            for (int x = 0; x < n; ++x) row[x] = clamp255(left + top[x]);
        }
        break;
    }
    }
}

inline uint8_t avg3(int a, int b, int c) { return uint8_t((a + 2 * b + c + 2) >> 2); }
inline uint8_t avg2(int a, int b) { return uint8_t((a + b + 1) >> 1); }

// One 4 × 4 sub-block prediction. `above` holds the 8 pixels above (4 over
// the block, 4 above-right); the left column and corner come from the plane.
void predict_sub_block(int mode, uint8_t* dst, int stride, const uint8_t* above) {
    const int P = dst[-stride - 1];
    const int I = dst[-1], J = dst[stride - 1], K = dst[2 * stride - 1], L = dst[3 * stride - 1];
    const int A = above[0], B = above[1], C = above[2], D = above[3];
    const int E = above[4], F = above[5], G = above[6], H = above[7];
    auto put = [&](int x, int y, uint8_t v) { dst[y * stride + x] = v; };
    switch (mode) {
    case b_dc: {
        const uint8_t v = uint8_t((A + B + C + D + I + J + K + L + 4) >> 3);
        for (int y = 0; y < 4; ++y) std::memset(dst + y * stride, v, 4);
        break;
    }
    case b_tm:
        for (int y = 0; y < 4; ++y) {
            const int left = dst[y * stride - 1] - P;
            for (int x = 0; x < 4; ++x) put(x, y, clamp255(left + above[x]));
        }
        break;
    case b_ve: {
        const uint8_t v[4] = {avg3(P, A, B), avg3(A, B, C), avg3(B, C, D), avg3(C, D, E)};
        for (int y = 0; y < 4; ++y) std::memcpy(dst + y * stride, v, 4);
        break;
    }
    case b_he: {
        const uint8_t v[4] = {avg3(P, I, J), avg3(I, J, K), avg3(J, K, L), avg3(K, L, L)};
        for (int y = 0; y < 4; ++y) std::memset(dst + y * stride, v[y], 4);
        break;
    }
    case b_ld:
        put(0, 0, avg3(A, B, C));
        put(1, 0, avg3(B, C, D)), put(0, 1, avg3(B, C, D));
        put(2, 0, avg3(C, D, E)), put(1, 1, avg3(C, D, E)), put(0, 2, avg3(C, D, E));
        put(3, 0, avg3(D, E, F)), put(2, 1, avg3(D, E, F)), put(1, 2, avg3(D, E, F)), put(0, 3, avg3(D, E, F));
        put(3, 1, avg3(E, F, G)), put(2, 2, avg3(E, F, G)), put(1, 3, avg3(E, F, G));
        put(3, 2, avg3(F, G, H)), put(2, 3, avg3(F, G, H));
        put(3, 3, avg3(G, H, H));
        break;
    case b_rd:
        put(0, 3, avg3(J, K, L));
        put(1, 3, avg3(I, J, K)), put(0, 2, avg3(I, J, K));
        put(2, 3, avg3(P, I, J)), put(1, 2, avg3(P, I, J)), put(0, 1, avg3(P, I, J));
        put(3, 3, avg3(A, P, I)), put(2, 2, avg3(A, P, I)), put(1, 1, avg3(A, P, I)), put(0, 0, avg3(A, P, I));
        put(3, 2, avg3(B, A, P)), put(2, 1, avg3(B, A, P)), put(1, 0, avg3(B, A, P));
        put(3, 1, avg3(C, B, A)), put(2, 0, avg3(C, B, A));
        put(3, 0, avg3(D, C, B));
        break;
    case b_vr:
        put(0, 0, avg2(P, A)), put(1, 2, avg2(P, A));
        put(1, 0, avg2(A, B)), put(2, 2, avg2(A, B));
        put(2, 0, avg2(B, C)), put(3, 2, avg2(B, C));
        put(3, 0, avg2(C, D));
        put(0, 3, avg3(K, J, I));
        put(0, 2, avg3(J, I, P));
        put(0, 1, avg3(I, P, A)), put(1, 3, avg3(I, P, A));
        put(1, 1, avg3(P, A, B)), put(2, 3, avg3(P, A, B));
        put(2, 1, avg3(A, B, C)), put(3, 3, avg3(A, B, C));
        put(3, 1, avg3(B, C, D));
        break;
    case b_vl:
        put(0, 0, avg2(A, B));
        put(1, 0, avg2(B, C)), put(0, 2, avg2(B, C));
        put(2, 0, avg2(C, D)), put(1, 2, avg2(C, D));
        put(3, 0, avg2(D, E)), put(2, 2, avg2(D, E));
        put(0, 1, avg3(A, B, C));
        put(1, 1, avg3(B, C, D)), put(0, 3, avg3(B, C, D));
        put(2, 1, avg3(C, D, E)), put(1, 3, avg3(C, D, E));
        put(3, 1, avg3(D, E, F)), put(2, 3, avg3(D, E, F));
        put(3, 2, avg3(E, F, G));
        put(3, 3, avg3(F, G, H));
        break;
    case b_hd:
        put(0, 0, avg2(I, P)), put(2, 1, avg2(I, P));
        put(0, 1, avg2(J, I)), put(2, 2, avg2(J, I));
        put(0, 2, avg2(K, J)), put(2, 3, avg2(K, J));
        put(0, 3, avg2(L, K));
        put(3, 0, avg3(A, B, C));
        put(2, 0, avg3(P, A, B));
        put(1, 0, avg3(I, P, A)), put(3, 1, avg3(I, P, A));
        put(1, 1, avg3(J, I, P)), put(3, 2, avg3(J, I, P));
        put(1, 2, avg3(K, J, I)), put(3, 3, avg3(K, J, I));
        put(1, 3, avg3(L, K, J));
        break;
    default:  // b_hu
        put(0, 0, avg2(I, J));
        put(2, 0, avg2(J, K)), put(0, 1, avg2(J, K));
        put(2, 1, avg2(K, L)), put(0, 2, avg2(K, L));
        put(1, 0, avg3(I, J, K));
        put(3, 0, avg3(J, K, L)), put(1, 1, avg3(J, K, L));
        put(3, 1, avg3(K, L, L)), put(1, 2, avg3(K, L, L));
        put(3, 2, uint8_t(L)), put(2, 2, uint8_t(L)), put(0, 3, uint8_t(L));
        put(1, 3, uint8_t(L)), put(2, 3, uint8_t(L)), put(3, 3, uint8_t(L));
        break;
    }
}

// ---- Loop filters. `p` is the first pixel after the edge (q0); `step`
// crosses the edge (1 for a vertical edge, the stride for a horizontal one).

#if !defined(__SSE2__)
inline int clamp_s8(int v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
inline uint8_t to_pixel(int v) { return uint8_t(clamp_s8(v) + 128); }

inline int common_adjust(bool outer_taps, uint8_t* p, int step) {
    const int p1 = p[-2 * step] - 128, p0 = p[-step] - 128, q0 = p[0] - 128, q1 = p[step] - 128;
    int a = clamp_s8((outer_taps ? clamp_s8(p1 - q1) : 0) + 3 * (q0 - p0));
    const int b = clamp_s8(a + 3) >> 3;
    a = clamp_s8(a + 4) >> 3;
    p[0] = to_pixel(q0 - a);
    p[-step] = to_pixel(p0 + b);
    return a;
}

inline bool edge_passes(const uint8_t* p, int step, int edge_limit) {
    return std::abs(p[-step] - p[0]) * 2 + std::abs(p[-2 * step] - p[step]) / 2 <= edge_limit;
}

inline bool filter_yes(const uint8_t* p, int step, int interior, int edge_limit) {
    const int p3 = p[-4 * step], p2 = p[-3 * step], p1 = p[-2 * step], p0 = p[-step];
    const int q0 = p[0], q1 = p[step], q2 = p[2 * step], q3 = p[3 * step];
    return std::abs(p0 - q0) * 2 + std::abs(p1 - q1) / 2 <= edge_limit && std::abs(p3 - p2) <= interior &&
           std::abs(p2 - p1) <= interior && std::abs(p1 - p0) <= interior && std::abs(q3 - q2) <= interior &&
           std::abs(q2 - q1) <= interior && std::abs(q1 - q0) <= interior;
}

inline bool high_variance(const uint8_t* p, int step, int threshold) {
    return std::abs(p[-2 * step] - p[-step]) > threshold || std::abs(p[step] - p[0]) > threshold;
}

void simple_edge(uint8_t* p, int step, int along, int length, int edge_limit) {
    for (int i = 0; i < length; ++i, p += along)
        if (edge_passes(p, step, edge_limit)) common_adjust(true, p, step);
}

void inner_edge(uint8_t* p, int step, int along, int length, int edge_limit, int interior, int hev) {
    for (int i = 0; i < length; ++i, p += along) {
        if (!filter_yes(p, step, interior, edge_limit)) continue;
        const int p1 = p[-2 * step] - 128, q1 = p[step] - 128;
        const bool hv = high_variance(p, step, hev);
        const int a = (common_adjust(hv, p, step) + 1) >> 1;
        if (!hv) {
            p[step] = to_pixel(q1 - a);
            p[-2 * step] = to_pixel(p1 + a);
        }
    }
}

void macroblock_edge(uint8_t* p, int step, int along, int length, int edge_limit, int interior, int hev) {
    for (int i = 0; i < length; ++i, p += along) {
        if (!filter_yes(p, step, interior, edge_limit)) continue;
        if (high_variance(p, step, hev)) {
            common_adjust(true, p, step);
            continue;
        }
        const int p2 = p[-3 * step] - 128, p1 = p[-2 * step] - 128, p0 = p[-step] - 128;
        const int q0 = p[0] - 128, q1 = p[step] - 128, q2 = p[2 * step] - 128;
        const int w = clamp_s8(clamp_s8(p1 - q1) + 3 * (q0 - p0));
        int a = clamp_s8((27 * w + 63) >> 7);
        p[0] = to_pixel(q0 - a);
        p[-step] = to_pixel(p0 + a);
        a = clamp_s8((18 * w + 63) >> 7);
        p[step] = to_pixel(q1 - a);
        p[-2 * step] = to_pixel(p1 + a);
        a = clamp_s8((9 * w + 63) >> 7);
        p[2 * step] = to_pixel(q2 - a);
        p[-3 * step] = to_pixel(p2 + a);
    }
}

#endif

enum class EdgeKind { simple, inner, macroblock };

#if defined(__SSE2__)
// The same filters sixteen segments at a time: luma edges are 16 segments,
// the U and V edges of a macroblock travel together in one register. The
// saturating byte arithmetic gives exactly the clamps above; vertical edges
// are transposed into lines and back.
namespace sse2 {

using V = __m128i;

template <int N>
inline V shift_signed(V x) {  // arithmetic shift of each signed byte
    const V lo = _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8 + N);
    const V hi = _mm_srai_epi16(_mm_unpackhi_epi8(x, x), 8 + N);
    return _mm_packs_epi16(lo, hi);
}

inline V abs_diff(V a, V b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
inline V at_most(V x, int limit) {
    return _mm_cmpeq_epi8(_mm_subs_epu8(x, _mm_set1_epi8(char(limit))), _mm_setzero_si128());
}
inline V select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }

// clamp_s8((k × w + 63) >> 7) for signed bytes w.
template <int K>
inline V tap(V w) {
    const V k = _mm_set1_epi16(K), round = _mm_set1_epi16(63);
    const V lo = _mm_srai_epi16(_mm_unpacklo_epi8(w, w), 8), hi = _mm_srai_epi16(_mm_unpackhi_epi8(w, w), 8);
    return _mm_packs_epi16(_mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, k), round), 7),
                           _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, k), round), 7));
}

// v[0..7] = p3, p2, p1, p0, q0, q1, q2, q3.
template <EdgeKind Kind>
void filter(V* v, int edge_limit, int interior, int hev_threshold) {
    const V p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    const V d00 = abs_diff(p0, q0);
    const V half11 = _mm_and_si128(_mm_srli_epi16(abs_diff(p1, q1), 1), _mm_set1_epi8(0x7F));
    V on = at_most(_mm_adds_epu8(_mm_adds_epu8(d00, d00), half11), edge_limit);
    V hev = _mm_set1_epi8(-1);
    if (Kind != EdgeKind::simple) {
        const V m = _mm_max_epu8(_mm_max_epu8(_mm_max_epu8(abs_diff(p3, p2), abs_diff(p2, p1)), abs_diff(p1, p0)),
                                 _mm_max_epu8(_mm_max_epu8(abs_diff(q3, q2), abs_diff(q2, q1)), abs_diff(q1, q0)));
        on = _mm_and_si128(on, at_most(m, interior));
        hev = _mm_xor_si128(at_most(_mm_max_epu8(abs_diff(p1, p0), abs_diff(q1, q0)), hev_threshold),
                            _mm_set1_epi8(-1));
    }
    const V sign = _mm_set1_epi8(char(0x80));
    const V sp2 = _mm_xor_si128(p2, sign), sp1 = _mm_xor_si128(p1, sign), sp0 = _mm_xor_si128(p0, sign);
    const V sq0 = _mm_xor_si128(q0, sign), sq1 = _mm_xor_si128(q1, sign), sq2 = _mm_xor_si128(q2, sign);
    const V outer = _mm_subs_epi8(sp1, sq1);
    const V d = _mm_subs_epi8(sq0, sp0);
    const V base = Kind == EdgeKind::inner ? _mm_and_si128(outer, hev) : outer;
    const V a = _mm_adds_epi8(_mm_adds_epi8(_mm_adds_epi8(base, d), d), d);
    const V f1 = shift_signed<3>(_mm_adds_epi8(a, _mm_set1_epi8(4)));
    const V f2 = shift_signed<3>(_mm_adds_epi8(a, _mm_set1_epi8(3)));
    V np0 = _mm_adds_epi8(sp0, f2), nq0 = _mm_subs_epi8(sq0, f1);
    if (Kind == EdgeKind::inner) {
        const V a3 = shift_signed<1>(_mm_adds_epi8(f1, _mm_set1_epi8(1)));
        const V low = _mm_andnot_si128(hev, on);
        v[2] = select(low, _mm_xor_si128(_mm_adds_epi8(sp1, a3), sign), p1);
        v[5] = select(low, _mm_xor_si128(_mm_subs_epi8(sq1, a3), sign), q1);
    } else if (Kind == EdgeKind::macroblock) {
        const V a27 = tap<27>(a), a18 = tap<18>(a), a9 = tap<9>(a);
        const V low = _mm_andnot_si128(hev, on);
        np0 = select(hev, np0, _mm_adds_epi8(sp0, a27));
        nq0 = select(hev, nq0, _mm_subs_epi8(sq0, a27));
        v[2] = select(low, _mm_xor_si128(_mm_adds_epi8(sp1, a18), sign), p1);
        v[5] = select(low, _mm_xor_si128(_mm_subs_epi8(sq1, a18), sign), q1);
        v[1] = select(low, _mm_xor_si128(_mm_adds_epi8(sp2, a9), sign), p2);
        v[6] = select(low, _mm_xor_si128(_mm_subs_epi8(sq2, a9), sign), q2);
    }
    v[3] = select(on, _mm_xor_si128(np0, sign), p0);
    v[4] = select(on, _mm_xor_si128(nq0, sign), q0);
}

// 16 rows of 8 pixels (4 each side of a vertical edge) into 8 lines of 16.
void transpose_in(uint8_t* const rows[16], V out[8]) {
    V a[8], b[8], c[8];
    for (int i = 0; i < 8; ++i)
        a[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(rows[2 * i])),
                                 _mm_loadl_epi64(reinterpret_cast<const V*>(rows[2 * i + 1])));
    for (int i = 0; i < 4; ++i) {
        b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
        b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
    }
    for (int g = 0; g < 2; ++g) {
        c[4 * g + 0] = _mm_unpacklo_epi32(b[4 * g + 0], b[4 * g + 2]);
        c[4 * g + 1] = _mm_unpackhi_epi32(b[4 * g + 0], b[4 * g + 2]);
        c[4 * g + 2] = _mm_unpacklo_epi32(b[4 * g + 1], b[4 * g + 3]);
        c[4 * g + 3] = _mm_unpackhi_epi32(b[4 * g + 1], b[4 * g + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = _mm_unpacklo_epi64(c[i], c[4 + i]);
        out[2 * i + 1] = _mm_unpackhi_epi64(c[i], c[4 + i]);
    }
}

void transpose_out(const V in[8], uint8_t* const rows[16]) {
    V a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm_unpacklo_epi8(in[2 * i], in[2 * i + 1]);
        a[2 * i + 1] = _mm_unpackhi_epi8(in[2 * i], in[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {  // rows 0-7, then 8-15
        b[4 * h + 0] = _mm_unpacklo_epi16(a[h], a[h + 2]);
        b[4 * h + 1] = _mm_unpackhi_epi16(a[h], a[h + 2]);
        b[4 * h + 2] = _mm_unpacklo_epi16(a[h + 4], a[h + 6]);
        b[4 * h + 3] = _mm_unpackhi_epi16(a[h + 4], a[h + 6]);
    }
    auto put = [&](V x, int r) {
        _mm_storel_epi64(reinterpret_cast<V*>(rows[r]), x);
        _mm_storel_epi64(reinterpret_cast<V*>(rows[r + 1]), _mm_unpackhi_epi64(x, x));
    };
    for (int h = 0; h < 2; ++h) {
        put(_mm_unpacklo_epi32(b[4 * h + 0], b[4 * h + 2]), 8 * h + 0);
        put(_mm_unpackhi_epi32(b[4 * h + 0], b[4 * h + 2]), 8 * h + 2);
        put(_mm_unpacklo_epi32(b[4 * h + 1], b[4 * h + 3]), 8 * h + 4);
        put(_mm_unpackhi_epi32(b[4 * h + 1], b[4 * h + 3]), 8 * h + 6);
    }
}

// A vertical edge at `q0` of 16 luma rows, or of 8 rows in `u` and 8 in `v`.
template <EdgeKind Kind>
void vertical(uint8_t* q0, uint8_t* q0_v, int stride, int edge_limit, int interior, int hev_threshold) {
    uint8_t* rows[16];
    for (int i = 0; i < 16; ++i)
        rows[i] = q0_v ? (i < 8 ? q0 : q0_v) + (i & 7) * stride - 4 : q0 + i * stride - 4;
    V v[8];
    transpose_in(rows, v);
    filter<Kind>(v, edge_limit, interior, hev_threshold);
    transpose_out(v, rows);
}

template <EdgeKind Kind>
void horizontal(uint8_t* q0, uint8_t* q0_v, int stride, int edge_limit, int interior, int hev_threshold) {
    V v[8];
    for (int k = 0; k < 8; ++k) {
        const ptrdiff_t at = ptrdiff_t(k - 4) * stride;
        v[k] = q0_v ? _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const V*>(q0 + at)),
                                         _mm_loadl_epi64(reinterpret_cast<const V*>(q0_v + at)))
                    : _mm_loadu_si128(reinterpret_cast<const V*>(q0 + at));
    }
    filter<Kind>(v, edge_limit, interior, hev_threshold);
    for (int k = 1; k < 7; ++k) {
        const ptrdiff_t at = ptrdiff_t(k - 4) * stride;
        if (q0_v) {
            _mm_storel_epi64(reinterpret_cast<V*>(q0 + at), v[k]);
            _mm_storel_epi64(reinterpret_cast<V*>(q0_v + at), _mm_unpackhi_epi64(v[k], v[k]));
        } else {
            _mm_storeu_si128(reinterpret_cast<V*>(q0 + at), v[k]);
        }
    }
}

}  // namespace sse2
#endif

// The large-value part of the coefficient token tree, after "not 0 or 1".
[[gnu::always_inline]] inline int large_value(BoolDecoder& br, const uint8_t* p) {
    if (!br.bit(p[3])) {
        if (!br.bit(p[4])) return 2;
        return 3 + br.bit(p[5]);
    }
    if (!br.bit(p[6])) {
        if (!br.bit(p[7])) return 5 + br.bit(159);
        const int hi = br.bit(165);
        return 7 + 2 * hi + br.bit(145);
    }
    const int high = br.bit(p[8]);
    const int low = br.bit(p[9 + high]);
    static constexpr const uint8_t* extra[4] = {cat3_probs, cat4_probs, cat5_probs, cat6_probs};
    static constexpr int base[4] = {11, 19, 35, 67};
    const int category = 2 * high + low;
    int v = 0;
    for (const uint8_t* t = extra[category]; *t; ++t) v = v * 2 + br.bit(*t);
    return base[category] + v;
}

using BandProbs = uint8_t[8][3][11];

// Reads one block's tokens from position `first`, dequantised into `out`
// (raster order). Returns the position after the last token read (where the
// end of block came, or 16); `nonzero` is set when a non-zero value came.
[[gnu::always_inline]] inline int read_coefficients(BoolDecoder& br, const BandProbs& probs, int context, int dc_step,
                                                   int ac_step, int first, int16_t* out, bool& nonzero) {
    int n = first;
    const uint8_t* p = probs[bands[n]][context];
    while (n < 16) {
        if (!br.bit(p[0])) return n;  // end of block
        while (!br.bit(p[1])) {       // a zero
            if (++n == 16) return 16;
            p = probs[bands[n]][0];
        }
        int v, next;
        if (!br.bit(p[2])) {
            v = 1;
            next = 1;
        } else {
            v = large_value(br, p);
            next = 2;
        }
        const int signed_v = br.apply_sign(v);
        // Products are kept in 16 bits, as the bitstream defines them.
        out[zigzag[n]] = int16_t(uint16_t(signed_v * (n > 0 ? ac_step : dc_step)));
        nonzero = true;
        ++n;
        p = probs[bands[n]][next];
    }
    return 16;
}

// One macroblock's dequantised coefficients (24 blocks in raster order, the
// second-order block last, spread into the luma DCs when the macroblock is
// reconstructed) and per block 0 nothing to add, 1 DC only, 2 full
// transform. The coefficients are all zero whenever no row's tokens are
// waiting in it.
struct Residual {
    int16_t coeffs[25 * 16];
    uint8_t kind[24];
};

// The stages of a large frame: tokens, reconstruction, loop filter and the
// hand-out on worker threads, the modes on the calling thread, which then
// waits for the last row to go out.
enum Stage { token_stage, build_stage, filter_stage, output_stage, caller_stage, stage_count };

// The worker threads of a large frame's stages and the lock they pass the
// rows on by. A stage that finds nothing to do sleeps on a signal of its
// own, and a change wakes a sleeping stage only once its wait is over (a
// wake costs far more than the check, under wine above all), never one
// that is busy. Each thread starts its work only once all
// have been had; they are stopped and joined when this goes out of scope,
// whether the frame finished or not.
class StageThreads {
public:
    StageThreads() = default;
    StageThreads(const StageThreads&) = delete;
    StageThreads& operator=(const StageThreads&) = delete;
    ~StageThreads() { stop(); }

    // Runs works[i] as stage i on a thread of its own; false (and nothing
    // runs) when not every thread could be had.
    bool start(std::initializer_list<std::function<void()>> works) {
        try {
            int stage = 0;
            for (const auto& work : works)
                threads_.emplace_back([this, work, who = Stage(stage++)] {
                    if (wait(who, [&] { return go_; })) work();
                });
        } catch (const std::system_error&) {
            stop();
            return false;
        }
        change([&] { go_ = true; }, {token_stage, build_stage, filter_stage, output_stage});
        return true;
    }

    // Stage `who` waits until `ready()` holds (read under the lock, and
    // true forever once true; also read by the stages that change things
    // while it sleeps); false when the frame was given up.
    template <class Ready>
    bool wait(Stage who, Ready ready) {
        std::unique_lock lock(mutex_);
        while (!stop_ && !ready()) {
            sleeper_[who] = Sleeper{&ready, [](void* r) { return (*static_cast<Ready*>(r))(); }};
            woken_[who].wait(lock);
        }
        sleeper_[who] = {};
        return !stop_;
    }
    // Makes a change under the lock and wakes those of the stages `wake`
    // that sleep and whose wait it ends.
    template <class Change>
    void change(Change apply, std::initializer_list<Stage> wake) {
        Stage woken[stage_count];
        int count = 0;
        {
            const std::lock_guard lock(mutex_);
            apply();
            for (const Stage who : wake) {
                Sleeper& sleeper = sleeper_[who];
                if (!sleeper.ready || !sleeper.holds(sleeper.ready)) continue;
                sleeper = {};
                woken[count++] = who;
            }
        }
        for (int i = 0; i < count; ++i) woken_[woken[i]].notify_one();
    }

private:
    // What a sleeping stage waits for.
    struct Sleeper {
        void* ready = nullptr;
        bool (*holds)(void*) = nullptr;
    };

    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        for (std::condition_variable& woken : woken_) woken.notify_one();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable woken_[stage_count];
    Sleeper sleeper_[stage_count];
    bool go_ = false;
    bool stop_ = false;
};

// How far each stage of a frame has come: the rows done, and whether the
// stage has finished (all its rows, or as many as the rows before it let it).
struct StageCount {
    int rows = 0;
    bool ended = false;
};

class FrameDecoder {
public:
    std::string decode(ByteView payload, const Vp8StartFn& start, const Vp8RowFn& row);

private:
    bool read_frame_header(ByteView payload, std::string& error);
    // The modes of every macroblock; `rows_read` is told after each row.
    void read_macroblock_headers(const std::function<void(int)>& rows_read = {});
    void compute_dequant();
    // A row's tokens into its residuals; false when its partition ended early.
    bool read_row_tokens(int mby, Residual* out);
    [[gnu::always_inline]] void read_tokens(int mbx, int mby, BoolDecoder& tokens, Residual& out);
    // The lines above row `mby`'s slot, before its reconstruction.
    void prepare_above(int mby);
    void reconstruct(int mbx, int mby, Residual& residual);
    void reconstruct_row(int mby, Residual* residuals);
    void filter_row(int mby);
    void filter_row_edges(int mby, int slot);
    void hand_out(int mby, const Vp8RowFn& row);
    // The stages on worker threads, the modes read on this one; false when
    // no threads could be had (nothing was read).
    bool decode_threaded(const Vp8StartFn& start, const Vp8RowFn& row, std::string& error);

    BoolDecoder first_;
    BoolDecoder partitions_[8];
    int partition_count_ = 1;
    Segmentation segmentation_;
    FilterHeader filter_;
    int base_q_ = 0;
    int q_delta_[5] = {};  // y dc, y2 dc, y2 ac, uv dc, uv ac
    Dequant dequant_[4];
    uint8_t probs_[4][8][3][11];
    bool skip_enabled_ = false;
    int skip_prob_ = 0;
    int width_ = 0, height_ = 0;
    int mb_cols_ = 0, mb_rows_ = 0;
    // The rows between reconstruction and hand-out, row mby in slot
    // mby % slots.
    RowRing y_, u_, v_;
    std::vector<uint8_t> last_u_, last_v_;  // the bottom chroma rows handed out last
    std::vector<Macroblock> mbs_;
    std::vector<uint8_t> above_nz_;  // 9 a column: 4 Y, 2 U, 2 V, Y2
    uint8_t left_nz_[9] = {};
};

bool FrameDecoder::read_frame_header(ByteView payload, std::string& error) {
    if (payload.size() < 10) return error = "vp8: truncated frame header", false;
    const uint8_t* d = payload.data();
    if (d[0] & 1) return error = "vp8: a still image must carry a key frame", false;
    if (d[3] != 0x9D || d[4] != 0x01 || d[5] != 0x2A) return error = "vp8: bad key-frame start code", false;
    width_ = (d[6] | d[7] << 8) & 0x3FFF;
    height_ = (d[8] | d[9] << 8) & 0x3FFF;
    if (width_ == 0 || height_ == 0) return error = "vp8: implausible dimensions", false;
    const uint32_t first_size = (uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16) >> 5;
    if (first_size == 0 || first_size > payload.size() - 10)
        return error = "vp8: first partition runs past the chunk", false;
    first_.init(d + 10, first_size);
    BoolDecoder& br = first_;
    br.literal(2);  // colour space and clamping type: reconstruction always clamps

    segmentation_.enabled = br.bit(128);
    if (segmentation_.enabled) {
        segmentation_.update_map = br.bit(128);
        const bool update_data = br.bit(128);
        if (update_data) {
            segmentation_.absolute = br.bit(128);
            for (int& q : segmentation_.quantiser) q = br.optional_signed(7);
            for (int& f : segmentation_.filter_level) f = br.optional_signed(6);
        }
        if (segmentation_.update_map)
            for (uint8_t& p : segmentation_.map_probs) p = br.bit(128) ? uint8_t(br.literal(8)) : 255;
    }
    filter_.simple = br.bit(128);
    filter_.level = int(br.literal(6));
    filter_.sharpness = int(br.literal(3));
    filter_.deltas = br.bit(128);
    if (filter_.deltas && br.bit(128)) {
        for (int& r : filter_.ref_delta) r = br.optional_signed(6);
        for (int& m : filter_.mode_delta) m = br.optional_signed(6);
    }
    partition_count_ = 1 << br.literal(2);

    // The token partitions: a size table of 3 bytes for each but the last.
    const size_t table_at = 10 + size_t(first_size);
    const size_t table_size = 3 * size_t(partition_count_ - 1);
    if (payload.size() - table_at < table_size) return error = "vp8: truncated partition size table", false;
    size_t at = table_at + table_size;
    for (int i = 0; i < partition_count_; ++i) {
        size_t size = payload.size() - at;
        if (i + 1 < partition_count_) {
            const uint8_t* s = d + table_at + 3 * size_t(i);
            const size_t declared = size_t(s[0]) | size_t(s[1]) << 8 | size_t(s[2]) << 16;
            if (declared > size) return error = "vp8: a token partition runs past the chunk", false;
            size = declared;
        }
        partitions_[i].init(d + at, size);
        at += size;
    }

    base_q_ = int(br.literal(7));
    for (int& q : q_delta_) q = br.optional_signed(4);
    br.bit(128);  // refresh entropy probabilities: one frame only
    std::memcpy(probs_, default_coefficient_probs, sizeof(probs_));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 3; ++k)
                for (int t = 0; t < 11; ++t)
                    if (br.bit(coefficient_update_probs[i][j][k][t])) probs_[i][j][k][t] = uint8_t(br.literal(8));
    skip_enabled_ = br.bit(128);
    skip_prob_ = skip_enabled_ ? int(br.literal(8)) : 0;
    return true;
}

void FrameDecoder::compute_dequant() {
    auto clip = [](int v) { return v < 0 ? 0 : v > 127 ? 127 : v; };
    for (int s = 0; s < 4; ++s) {
        int q = base_q_;
        if (segmentation_.enabled)
            q = segmentation_.absolute ? segmentation_.quantiser[s] : base_q_ + segmentation_.quantiser[s];
        Dequant& dq = dequant_[s];
        dq.y_dc = dc_steps[clip(q + q_delta_[0])];
        dq.y_ac = ac_steps[clip(q)];
        dq.y2_dc = dc_steps[clip(q + q_delta_[1])] * 2;
        dq.y2_ac = std::max(ac_steps[clip(q + q_delta_[2])] * 155 / 100, 8);
        dq.uv_dc = std::min<int>(dc_steps[clip(q + q_delta_[3])], 132);
        dq.uv_ac = ac_steps[clip(q + q_delta_[4])];
    }
}

[[gnu::always_inline]] inline int read_sub_mode(BoolDecoder& br, const uint8_t* p) {
    if (!br.bit(p[0])) return b_dc;
    if (!br.bit(p[1])) return b_tm;
    if (!br.bit(p[2])) return b_ve;
    if (!br.bit(p[3])) {
        if (!br.bit(p[4])) return b_he;
        return br.bit(p[5]) ? b_vr : b_rd;
    }
    if (!br.bit(p[6])) return b_ld;
    if (!br.bit(p[7])) return b_vl;
    return br.bit(p[8]) ? b_hu : b_hd;
}

void FrameDecoder::read_macroblock_headers(const std::function<void(int)>& rows_read) {
    // A copy of the decoder that can stay in registers: the stores of the
    // modes, bytes, could otherwise alias it.
    BoolDecoder br = first_;
    std::vector<uint8_t> above(size_t(mb_cols_) * 4, b_dc);
    static constexpr uint8_t implied[4] = {b_dc, b_ve, b_he, b_tm};
    for (int mby = 0; mby < mb_rows_; ++mby) {
        uint8_t left[4] = {b_dc, b_dc, b_dc, b_dc};
        for (int mbx = 0; mbx < mb_cols_; ++mbx) {
            Macroblock& mb = mbs_[size_t(mby) * size_t(mb_cols_) + size_t(mbx)];
            if (segmentation_.update_map) {
                const uint8_t* p = segmentation_.map_probs;
                mb.segment = uint8_t(br.bit(p[0]) ? 2 + br.bit(p[2]) : br.bit(p[1]));
            }
            mb.skip = skip_enabled_ ? uint8_t(br.bit(skip_prob_)) : 0;
            uint8_t* top = above.data() + size_t(mbx) * 4;
            if (!br.bit(145)) {
                mb.luma = b_pred;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        const int mode = read_sub_mode(br, kf_bmode_probs[top[x]][left[y]]);
                        mb.sub[y * 4 + x] = uint8_t(mode);
                        top[x] = left[y] = uint8_t(mode);
                    }
            } else {
                if (!br.bit(156)) mb.luma = br.bit(163) ? v_pred : dc_pred;
                else mb.luma = br.bit(128) ? tm_pred : h_pred;
                const uint8_t m = implied[mb.luma];
                std::memset(mb.sub, m, 16);
                std::memset(top, m, 4);
                std::memset(left, m, 4);
            }
            if (!br.bit(142)) mb.chroma = dc_pred;
            else if (!br.bit(114)) mb.chroma = v_pred;
            else mb.chroma = br.bit(183) ? tm_pred : h_pred;
        }
        // Modes read past the end are refused whatever follows.
        if (br.eof()) break;
        if (rows_read) rows_read(mby + 1);
    }
    first_ = br;
}

bool FrameDecoder::read_row_tokens(int mby, Residual* out) {
    std::memset(left_nz_, 0, sizeof(left_nz_));
    // A copy of the partition's decoder for the row, which can stay in
    // registers (the coefficient stores could otherwise alias it).
    BoolDecoder& partition = partitions_[mby % partition_count_];
    BoolDecoder tokens = partition;
    bool read = true;
    for (int mbx = 0; mbx < mb_cols_ && read; ++mbx) {
        read_tokens(mbx, mby, tokens, out[mbx]);
        read = !tokens.eof();
    }
    partition = tokens;
    return read;
}

inline void FrameDecoder::read_tokens(int mbx, int mby, BoolDecoder& tokens, Residual& out) {
    Macroblock& mb = mbs_[size_t(mby) * size_t(mb_cols_) + size_t(mbx)];
    uint8_t* above = above_nz_.data() + size_t(mbx) * 9;
    uint8_t* left = left_nz_;
    const Dequant& dq = dequant_[mb.segment];
    int16_t* coeffs = out.coeffs;
    uint8_t* kind = out.kind;
    if (mb.skip) {
        std::memset(above, 0, 8);
        std::memset(left, 0, 8);
        if (mb.luma != b_pred) above[8] = left[8] = 0;
        mb.has_coefficients = 0;
    } else {
        bool nonzero = false;
        int first = 0;
        const BandProbs* luma_probs = &probs_[3];
        if (mb.luma != b_pred) {
            int16_t* y2 = coeffs + 24 * 16;
            const int n = read_coefficients(tokens, probs_[1], above[8] + left[8], dq.y2_dc, dq.y2_ac, 0, y2, nonzero);
            above[8] = left[8] = n > 0;
            first = 1;
            luma_probs = &probs_[0];
        }
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                int16_t* block = coeffs + (y * 4 + x) * 16;
                const int n =
                    read_coefficients(tokens, *luma_probs, above[x] + left[y], dq.y_dc, dq.y_ac, first, block, nonzero);
                above[x] = left[y] = n > first;
                kind[y * 4 + x] = n > 1 ? 2 : (block[0] != 0 || n == 1) ? 1 : 0;
            }
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    const int index = 16 + c * 4 + y * 2 + x;
                    uint8_t& a = above[4 + c * 2 + x];
                    uint8_t& l = left[4 + c * 2 + y];
                    const int n =
                        read_coefficients(tokens, probs_[2], a + l, dq.uv_dc, dq.uv_ac, 0, coeffs + index * 16, nonzero);
                    a = l = n > 0;
                    kind[index] = n > 1 ? 2 : n == 1 ? 1 : 0;
                }
        mb.has_coefficients = nonzero;
    }
}

void FrameDecoder::reconstruct(int mbx, int mby, Residual& residual) {
    const Macroblock& mb = mbs_[size_t(mby) * size_t(mb_cols_) + size_t(mbx)];
    // Each block's coefficients are cleared once added, so the token reader
    // finds the residual zero and writes only what it reads.
    auto add_residual = [&](int index, uint8_t* dst, int stride) {
        int16_t* block = residual.coeffs + index * 16;
        if (residual.kind[index] == 2) {
            idct_add(block, dst, stride);
            std::memset(block, 0, 16 * sizeof(int16_t));
        } else if (residual.kind[index] == 1) {
            dc_add(block[0], dst, stride);
            block[0] = 0;
        }
    };

    if (!mb.skip && mb.luma != b_pred) {
        // The second-order block into the luma DCs (the tokens of the luma
        // blocks start after their DC).
        int16_t* y2 = residual.coeffs + 24 * 16;
        inverse_wht(y2, residual.coeffs);
        std::memset(y2, 0, 16 * sizeof(int16_t));
    }
    const int slot = mby % y_.slots;
    const int x0 = mbx * 16;
    uint8_t* ydst = y_.at(slot, x0, 0);
    const int ys = y_.stride;
    if (mb.luma == b_pred) {
        // The above-right pixels of the right column's blocks are those over
        // the next macroblock; the last column repeats its last above pixel.
        uint8_t* top_right = ydst - ys + 16;
        if (mbx == mb_cols_ - 1 && mby > 0) std::memset(top_right, top_right[-1], 4);
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                uint8_t* dst = ydst + by * 4 * ys + bx * 4;
                uint8_t above_px[8];
                std::memcpy(above_px, dst - ys, 4);
                std::memcpy(above_px + 4, (bx == 3 && by > 0) ? top_right : dst - ys + 4, 4);
                predict_sub_block(mb.sub[by * 4 + bx], dst, ys, above_px);
                if (!mb.skip) add_residual(by * 4 + bx, dst, ys);
            }
    } else {
        predict_block(mb.luma, ydst, ys, 16, mby > 0, mbx > 0);
        if (!mb.skip)
            for (int b = 0; b < 16; ++b) add_residual(b, ydst + (b >> 2) * 4 * ys + (b & 3) * 4, ys);
    }
    const int cs = u_.stride;
    uint8_t* chroma[2] = {u_.at(slot, mbx * 8, 0), v_.at(slot, mbx * 8, 0)};
    for (int c = 0; c < 2; ++c) {
        predict_block(mb.chroma, chroma[c], cs, 8, mby > 0, mbx > 0);
        if (!mb.skip)
            for (int b = 0; b < 4; ++b) add_residual(16 + c * 4 + b, chroma[c] + (b >> 1) * 4 * cs + (b & 1) * 4, cs);
    }
}

void FrameDecoder::prepare_above(int mby) {
    const int slot = mby % y_.slots, previous = (mby + y_.slots - 1) % y_.slots;
    for (RowRing* ring : {&y_, &u_, &v_}) {
        // Above the first row, all of the line (its left corner and the
        // spare columns too) reads 127.
        if (mby == 0) std::memset(ring->at(slot, -1, -1), 127, size_t(ring->stride));
        else ring->copy_lines(slot, -1, previous, ring->rows - 1, 1);
    }
}

void FrameDecoder::reconstruct_row(int mby, Residual* residuals) {
    if (mby < y_.slots)
        for (RowRing* ring : {&y_, &u_, &v_}) ring->clear(mby);
    prepare_above(mby);
    for (int mbx = 0; mbx < mb_cols_; ++mbx) reconstruct(mbx, mby, residuals[mbx]);
}

// The loop filter of macroblock row mby; its top edge reaches into the row
// above, whose bottom lines are filtered in a copy above the slot.
void FrameDecoder::filter_row(int mby) {
    // A frame level of 0 turns the filter off for the whole frame, whatever
    // the segment levels and deltas say: that is what the bitstream's
    // reference decoder does, and libwebp's own test picture depends on it.
    if (filter_.level == 0) return;
    const int slot = mby % y_.slots, previous = (mby + y_.slots - 1) % y_.slots;
    if (mby > 0)
        for (RowRing* ring : {&y_, &u_, &v_})
            ring->copy_lines(slot, -RowRing::above, previous, ring->rows - RowRing::above, RowRing::above);
    filter_row_edges(mby, slot);
    if (mby > 0)
        for (RowRing* ring : {&y_, &u_, &v_})
            ring->copy_lines(previous, ring->rows - 3, slot, -3, 3);
}

void FrameDecoder::filter_row_edges(int mby, int slot) {
    const int ys = y_.stride, cs = u_.stride;
    for (int mbx = 0; mbx < mb_cols_; ++mbx) {
        const Macroblock& mb = mbs_[size_t(mby) * size_t(mb_cols_) + size_t(mbx)];
        int level = filter_.level;
        if (segmentation_.enabled) {
            level = segmentation_.filter_level[mb.segment] + (segmentation_.absolute ? 0 : level);
            level = std::clamp(level, 0, 63);
        }
        if (filter_.deltas) {
            level += filter_.ref_delta[0];
            if (mb.luma == b_pred) level += filter_.mode_delta[0];
            level = std::clamp(level, 0, 63);
        }
        if (level == 0) continue;
        int interior = level;
        if (filter_.sharpness > 0) {
            interior >>= filter_.sharpness > 4 ? 2 : 1;
            interior = std::min(interior, 9 - filter_.sharpness);
        }
        interior = std::max(interior, 1);
        const int hev = level >= 40 ? 2 : level >= 15 ? 1 : 0;
        const int mb_limit = (level + 2) * 2 + interior;
        const int sub_limit = level * 2 + interior;
        const bool inner = mb.luma == b_pred || mb.has_coefficients;
        uint8_t* y = y_.at(slot, mbx * 16, 0);
        uint8_t* u = u_.at(slot, mbx * 8, 0);
        uint8_t* v = v_.at(slot, mbx * 8, 0);
#if defined(__SSE2__)
        using sse2::horizontal;
        using sse2::vertical;
        constexpr EdgeKind simple = EdgeKind::simple, inside = EdgeKind::inner, edge = EdgeKind::macroblock;
        if (filter_.simple) {
            if (mbx > 0) vertical<simple>(y, nullptr, ys, mb_limit, 0, 0);
            if (inner)
                for (int x = 4; x < 16; x += 4) vertical<simple>(y + x, nullptr, ys, sub_limit, 0, 0);
            if (mby > 0) horizontal<simple>(y, nullptr, ys, mb_limit, 0, 0);
            if (inner)
                for (int r = 4; r < 16; r += 4) horizontal<simple>(y + r * ys, nullptr, ys, sub_limit, 0, 0);
            continue;
        }
        if (mbx > 0) {
            vertical<edge>(y, nullptr, ys, mb_limit, interior, hev);
            vertical<edge>(u, v, cs, mb_limit, interior, hev);
        }
        if (inner) {
            for (int x = 4; x < 16; x += 4) vertical<inside>(y + x, nullptr, ys, sub_limit, interior, hev);
            vertical<inside>(u + 4, v + 4, cs, sub_limit, interior, hev);
        }
        if (mby > 0) {
            horizontal<edge>(y, nullptr, ys, mb_limit, interior, hev);
            horizontal<edge>(u, v, cs, mb_limit, interior, hev);
        }
        if (inner) {
            for (int r = 4; r < 16; r += 4)
                horizontal<inside>(y + r * ys, nullptr, ys, sub_limit, interior, hev);
            horizontal<inside>(u + 4 * cs, v + 4 * cs, cs, sub_limit, interior, hev);
        }
#else
        if (filter_.simple) {
            if (mbx > 0) simple_edge(y, 1, ys, 16, mb_limit);
            if (inner)
                for (int x = 4; x < 16; x += 4) simple_edge(y + x, 1, ys, 16, sub_limit);
            if (mby > 0) simple_edge(y, ys, 1, 16, mb_limit);
            if (inner)
                for (int r = 4; r < 16; r += 4) simple_edge(y + r * ys, ys, 1, 16, sub_limit);
            continue;
        }
        if (mbx > 0) {
            macroblock_edge(y, 1, ys, 16, mb_limit, interior, hev);
            macroblock_edge(u, 1, cs, 8, mb_limit, interior, hev);
            macroblock_edge(v, 1, cs, 8, mb_limit, interior, hev);
        }
        if (inner) {
            for (int x = 4; x < 16; x += 4) inner_edge(y + x, 1, ys, 16, sub_limit, interior, hev);
            inner_edge(u + 4, 1, cs, 8, sub_limit, interior, hev);
            inner_edge(v + 4, 1, cs, 8, sub_limit, interior, hev);
        }
        if (mby > 0) {
            macroblock_edge(y, ys, 1, 16, mb_limit, interior, hev);
            macroblock_edge(u, cs, 1, 8, mb_limit, interior, hev);
            macroblock_edge(v, cs, 1, 8, mb_limit, interior, hev);
        }
        if (inner) {
            for (int r = 4; r < 16; r += 4) inner_edge(y + r * ys, ys, 1, 16, sub_limit, interior, hev);
            inner_edge(u + 4 * cs, cs, 1, 8, sub_limit, interior, hev);
            inner_edge(v + 4 * cs, cs, 1, 8, sub_limit, interior, hev);
        }
#endif
    }
}

void FrameDecoder::hand_out(int mby, const Vp8RowFn& row) {
    const int chroma_height = (height_ + 1) / 2;
    const int top = 16 * mby, rows = std::min(16, height_ - top);
    const int chroma_top = 8 * mby;
    const int slot = mby % y_.slots, next = (mby + 1) % y_.slots;
    auto chroma = [&](RowRing& p, const std::vector<uint8_t>& last, int c) -> const uint8_t* {
        if (c < chroma_top) return last.data();
        if (c >= chroma_top + 8) return p.at(next, 0, 0);  // the first line of the row below
        return p.at(slot, 0, c - chroma_top);
    };
    for (int j = 0; j < rows; ++j) {
        const int y = top + j;
        // The far chroma row: the neighbour across the sample's centre, the
        // edge row itself at the top and bottom.
        const int far = (y & 1) ? std::min(chroma_height - 1, y / 2 + 1) : std::max(y / 2 - 1, 0);
        Vp8Row r;
        r.y = uint32_t(y);
        r.luma = y_.at(slot, 0, j);
        r.u_near = chroma(u_, last_u_, y / 2), r.u_far = chroma(u_, last_u_, far);
        r.v_near = chroma(v_, last_v_, y / 2), r.v_far = chroma(v_, last_v_, far);
        row(r);
    }
    std::memcpy(last_u_.data(), u_.at(slot, 0, 7), last_u_.size());
    std::memcpy(last_v_.data(), v_.at(slot, 0, 7), last_v_.size());
}

// Rows of tokens read before their reconstruction when the stages run on
// threads, and the rows of pixels between reconstruction and hand-out. No
// row can go out before the picture is started, once the last mode is read
// (a first partition that ends early fails before `start`), and the token
// reader, the slowest stage, goes on meanwhile only while the ring has
// room: reading all the modes takes a fifth to a quarter of the time the
// tokens take, so the ring holds a third of the rows, at most 8 MB (64
// slots of 131 KB for a 4096-wide frame, whose modes take about 50 rows of
// tokens), and at least 8.
constexpr int threaded_ahead = 3;
constexpr int threaded_min_slots = 8;
constexpr size_t threaded_ring_bytes = size_t(8) << 20;
// Data that ends early is refused, as the reference decoder refuses it: the
// rest would be a picture made of nothing (and a few bytes would claim any
// size up to 16383 x 16383).
constexpr const char* first_ended_early = "vp8: the first partition ends before its macroblock modes";
constexpr const char* tokens_ended_early = "vp8: a token partition ends before its macroblocks";

std::string FrameDecoder::decode(ByteView payload, const Vp8StartFn& start, const Vp8RowFn& row) {
    std::string error;
    if (!read_frame_header(payload, error)) return error;
    compute_dequant();
    mb_cols_ = (width_ + 15) / 16;
    mb_rows_ = (height_ + 15) / 16;
    mbs_.assign(size_t(mb_cols_) * size_t(mb_rows_), Macroblock{});
    // A large frame's stages (tokens, reconstruction, loop filter, the
    // hand-out) run on threads of their own, each a few rows behind the one
    // before, while this thread reads the modes and then waits; a small
    // one's run here, one after the other for each row.
    const bool threaded = uint64_t(mb_cols_) * uint64_t(mb_rows_) >= 1024 && mb_rows_ > threaded_ahead &&
                          std::thread::hardware_concurrency() > 1;
    // One thread needs three slots: the row reconstructed, the one filtered
    // and the one handed out.
    int slots = 3;
    if (threaded) {
        const size_t slot_bytes =
            RowRing::slot_bytes(mb_cols_ * 16, 16, 4) + 2 * RowRing::slot_bytes(mb_cols_ * 8, 8, 0);
        const size_t fit = std::min(threaded_ring_bytes / slot_bytes, size_t(mb_rows_ / 3));
        slots = int(std::max(fit, size_t(threaded_min_slots)));
    }
    y_.make(mb_cols_ * 16, 16, 4, slots);
    u_.make(mb_cols_ * 8, 8, 0, slots);
    v_.make(mb_cols_ * 8, 8, 0, slots);
    last_u_.assign(size_t(mb_cols_) * 8, 0);
    last_v_.assign(size_t(mb_cols_) * 8, 0);
    above_nz_.assign(size_t(mb_cols_) * 9, 0);
    if (threaded && decode_threaded(start, row, error)) return error;

    read_macroblock_headers();
    if (first_.eof()) return first_ended_early;
    error = start(uint32_t(width_), uint32_t(height_));
    if (!error.empty()) return error;
    std::vector<Residual> residuals(static_cast<size_t>(mb_cols_));
    for (int mby = 0; mby < mb_rows_; ++mby) {
        if (!read_row_tokens(mby, residuals.data())) return tokens_ended_early;
        reconstruct_row(mby, residuals.data());
        if (mby >= 1) filter_row(mby - 1);
        if (mby >= 2) hand_out(mby - 2, row);
    }
    filter_row(mb_rows_ - 1);
    if (mb_rows_ >= 2) hand_out(mb_rows_ - 2, row);
    hand_out(mb_rows_ - 1, row);
    return {};
}

// A row is filtered once the row below it is reconstructed (prediction
// reads its bottom line unfiltered), and handed out once the row below it
// is filtered (whose top edge changes its bottom lines). When a partition
// ends early, each stage goes as far as the one before it lets it, so the
// same rows go out as on one thread.
bool FrameDecoder::decode_threaded(const Vp8StartFn& start, const Vp8RowFn& row, std::string& error) {
    const int last = mb_rows_ - 1;
    // How many rows the stage before must have done for row mby.
    auto with_below = [last](int mby) { return std::min(mby + 1, last) + 1; };
    std::vector<Residual> residuals(size_t(mb_cols_) * threaded_ahead);
    auto residuals_of = [&](int mby) { return residuals.data() + size_t(mby % threaded_ahead) * size_t(mb_cols_); };
    StageCount tokens, built, filtered, output;  // under the threads' lock
    int modes = 0, handed = 0;
    bool picture_started = false;
    std::exception_ptr thrown;
    StageThreads threads;
    const bool started = threads.start({
        [&] {
            for (int mby = 0; mby <= last; ++mby) {
                if (!threads.wait(token_stage, [&] { return modes > mby && mby - built.rows < threaded_ahead; }))
                    return;
                const bool read = read_row_tokens(mby, residuals_of(mby));
                threads.change(
                    [&] {
                        if (read) tokens.rows = mby + 1;
                        tokens.ended = !read || mby == last;
                    },
                    {build_stage});
                if (!read) return;
            }
        },
        [&] {
            for (int mby = 0; mby <= last; ++mby) {
                // Its tokens, and its slot no longer handed out from.
                bool have = false;
                if (!threads.wait(build_stage, [&] {
                        have = tokens.rows > mby;
                        return (have && handed > mby - y_.slots) || (tokens.ended && !have);
                    }))
                    return;
                if (!have) return threads.change([&] { built.ended = true; }, {filter_stage});
                reconstruct_row(mby, residuals_of(mby));
                threads.change(
                    [&] {
                        built.rows = mby + 1;
                        built.ended = mby == last;
                    },
                    {token_stage, filter_stage});
            }
        },
        [&] {
            for (int mby = 0; mby <= last; ++mby) {
                const int need = with_below(mby);
                bool have = false;
                if (!threads.wait(filter_stage, [&] { return (have = built.rows >= need) || built.ended; })) return;
                if (!have) return threads.change([&] { filtered.ended = true; }, {output_stage});
                filter_row(mby);
                threads.change(
                    [&] {
                        filtered.rows = mby + 1;
                        filtered.ended = mby == last;
                    },
                    {output_stage});
            }
        },
        [&] {
            // The row callback runs here; what it throws is thrown again
            // on the calling thread.
            for (int mby = 0; mby <= last; ++mby) {
                const int need = with_below(mby);
                bool have = false;
                if (!threads.wait(output_stage, [&] {
                        return picture_started && ((have = filtered.rows >= need) || filtered.ended);
                    }))
                    return;
                if (have) {
                    try {
                        hand_out(mby, row);
                    } catch (...) {
                        thrown = std::current_exception();
                        have = false;
                    }
                }
                if (!have) return threads.change([&] { output.ended = true; }, {caller_stage});
                threads.change(
                    [&] {
                        output.rows = handed = mby + 1;
                        output.ended = mby == last;
                    },
                    {build_stage, caller_stage});
            }
        },
    });
    if (!started) return false;
    // The tokens of a row are read as soon as its modes are; the rows wait
    // in the ring until the picture is started.
    read_macroblock_headers([&](int rows) { threads.change([&] { modes = rows; }, {token_stage}); });
    if (first_.eof()) return error = first_ended_early, true;
    error = start(uint32_t(width_), uint32_t(height_));
    if (!error.empty()) return true;
    threads.change([&] { picture_started = true; }, {output_stage});
    threads.wait(caller_stage, [&] { return output.ended; });
    if (thrown) std::rethrow_exception(thrown);
    if (output.rows <= last) error = tokens_ended_early;
    return true;
}

}  // namespace

std::string vp8_read_header(ByteView payload, uint32_t& width, uint32_t& height) {
    if (payload.size() < 10) return "vp8: truncated frame header";
    const uint8_t* d = payload.data();
    if ((d[0] & 1) || d[3] != 0x9D || d[4] != 0x01 || d[5] != 0x2A) return "vp8: not a key frame";
    const uint32_t w = (d[6] | d[7] << 8) & 0x3FFF, h = (d[8] | d[9] << 8) & 0x3FFF;
    if (w == 0 || h == 0) return "vp8: implausible dimensions";
    width = w;
    height = h;
    return {};
}

std::string vp8_decode_rows(ByteView payload, const Vp8StartFn& start, const Vp8RowFn& row) {
    auto decoder = std::make_unique<FrameDecoder>();
    return decoder->decode(payload, start, row);
}

std::string vp8_decode_frame(ByteView payload, YuvPlanes& out) {
    out = YuvPlanes{};
    return vp8_decode_rows(
        payload,
        [&](uint32_t width, uint32_t height) {
            out.width = width;
            out.height = height;
            out.luma_stride = width;
            out.chroma_width = (width + 1) / 2;
            out.luma.resize(size_t(width) * height);
            out.u.resize(size_t(out.chroma_width) * ((height + 1) / 2));
            out.v.resize(out.u.size());
            return std::string();
        },
        [&](const Vp8Row& r) {
            std::memcpy(out.luma.data() + size_t(r.y) * out.width, r.luma, out.width);
            if (r.y % 2) return;
            const size_t at = size_t(r.y / 2) * out.chroma_width;
            std::memcpy(out.u.data() + at, r.u_near, out.chroma_width);
            std::memcpy(out.v.data() + at, r.v_near, out.chroma_width);
        });
}

}  // namespace tarnwick
