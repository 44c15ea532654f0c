/*
 * Unpacks the compressed data of crate files: LZ4 blocks, and integer arrays stored as differences
 * with 2-bit width codes. decompress_ints expands a block into a scratch buffer sized for the
 * longest coding of n integers, and decode_ints then sums the differences. The functions at the
 * end fix the integer width. A result of false or 0 means that the data or the memory did not
 * suffice.
 */
#include "tarnwick/import/usd/crate_coding.h"

#include <cstring>
#include <new>

#include "tarnwick/codecs/lz4/lz4.h"

namespace tarnwick::usd {
namespace {

constexpr int64_t max_chunk_bytes = 2113929216;

template <typename T>
T read_le(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// W = sizeof(T); the differences of codes 1, 2, 3 are W/4, W/2 and W bytes.
template <typename T, typename U>
bool decode_ints(std::span<const uint8_t> coded, size_t n, T* out) {
    constexpr size_t w = sizeof(T);
    // The layout is one common difference, then four 2-bit codes per byte rounded up, then the
    // explicit differences. With common = 1, codes 0, 1, 0 and the byte 5, the output is 1, 6, 7.
    const uint64_t codes = (2 * uint64_t(n) + 7) / 8;
    if (coded.size() < w + codes) return false;
    const T common = read_le<T>(coded.data());
    const uint8_t* code = coded.data() + w;
    const uint8_t* p = code + codes;
    const uint8_t* const end = coded.data() + coded.size();
    // Summed unsigned, so that a wrap past the range of T is well defined.
    U running = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = (code[i / 4] >> (2 * (i % 4))) & 3u;
        U diff = 0;
        if (c == 0) {
            diff = U(common);
        } else {
            const size_t bytes = c == 1 ? w / 4 : c == 2 ? w / 2 : w;
            if (size_t(end - p) < bytes) return false;
            if (bytes == 1) diff = U(T(int8_t(*p)));
            else if (bytes == 2) diff = U(T(read_le<int16_t>(p)));
            else if (bytes == 4) diff = U(T(read_le<int32_t>(p)));
            else diff = U(T(read_le<int64_t>(p)));
            p += bytes;
        }
        running = U(running + diff);
        out[i] = T(running);
    }
    return true;
}

template <typename T, typename U>
bool decompress_ints(std::span<const uint8_t> compressed, size_t n, T* out, uint64_t bound) {
    if (n == 0) return true;
    std::vector<uint8_t> scratch;
    try {
        scratch.assign(size_t(bound), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t got = decompress_block(compressed, scratch);
    if (got == 0) return false;
    return decode_ints<T, U>(std::span<const uint8_t>(scratch.data(), got), n, out);
}

}  // namespace

// The first byte selects the form: 0 is a single block, 1 to 127 is the number of chunks, each
// behind a 4-byte size, and larger values are refused. Chunks are written one after another into
// out.
size_t decompress_block(std::span<const uint8_t> input, std::span<uint8_t> out) {
    if (input.empty()) return 0;
    const uint8_t k = input[0];
    if (k == 0) return codecs::lz4_block_decode_within(input.subspan(1), out.data(), out.size());
    if (k >= 128) return 0;
    size_t at = 1, total = 0;
    for (uint8_t c = 0; c < k; ++c) {
        if (input.size() - at < 4) return 0;
        const int32_t s = read_le<int32_t>(input.data() + at);
        at += 4;
        if (s < 1 || s > max_chunk_bytes || size_t(s) > input.size() - at) return 0;
        const size_t got = codecs::lz4_block_decode_within(input.subspan(at, size_t(s)), out.data() + total,
                                                           out.size() - total);
        if (got == 0) return 0;
        total += got;
        at += size_t(s);
    }
    return total;
}

// Room for the case where every difference has full width: 10 integers of 32 bits need 4 + 3 + 40
// = 47 bytes.
uint64_t encoded_int_bound32(uint64_t n) { return 4 + (2 * n + 7) / 8 + 4 * n; }
uint64_t encoded_int_bound64(uint64_t n) { return 8 + (2 * n + 7) / 8 + 8 * n; }

bool decode_int32s(std::span<const uint8_t> coded, size_t n, int32_t* out) {
    return decode_ints<int32_t, uint32_t>(coded, n, out);
}
bool decode_int64s(std::span<const uint8_t> coded, size_t n, int64_t* out) {
    return decode_ints<int64_t, uint64_t>(coded, n, out);
}
bool decompress_int32s(std::span<const uint8_t> compressed, size_t n, int32_t* out) {
    return decompress_ints<int32_t, uint32_t>(compressed, n, out, encoded_int_bound32(n));
}
bool decompress_int64s(std::span<const uint8_t> compressed, size_t n, int64_t* out) {
    return decompress_ints<int64_t, uint64_t>(compressed, n, out, encoded_int_bound64(n));
}

}  // namespace tarnwick::usd
