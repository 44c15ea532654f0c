#include "tarnwick/codecs/lz4/lz4.h"

#include <cstring>

#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::codecs {
namespace {

// A length nibble of 15 continues in bytes of 255 until one below 255.
bool extend_length(const uint8_t*& p, const uint8_t* end, size_t& length) {
    for (;;) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        length += b;
        if (length > (size_t(1) << 40)) return false;  // no real block is this long
        if (b != 255) return true;
    }
}

// False when the block is malformed or does not fit `size`; `written` is
// the count of bytes it produced.
bool decode_block(std::span<const uint8_t> input, uint8_t* out, size_t size, size_t& written) {
    const uint8_t* p = input.data();
    const uint8_t* const end = p + input.size();
    written = 0;
    while (p < end) {
        const uint8_t token = *p++;
        size_t literals = token >> 4;
        if (literals == 15 && !extend_length(p, end, literals)) return false;
        if (literals > size_t(end - p) || literals > size - written) return false;
        if (literals) std::memcpy(out + written, p, literals);
        p += literals;
        written += literals;
        if (p == end) break;  // the last sequence has literals only
        if (end - p < 2) return false;
        const size_t offset = read_le16(p);
        p += 2;
        size_t match = (token & 15u) + 4;
        if ((token & 15u) == 15 && !extend_length(p, end, match)) return false;
        if (offset == 0 || offset > written || match > size - written) return false;
        uint8_t* dst = out + written;
        const uint8_t* src = dst - offset;
        if (offset >= 16) {
            // The source ends at least 16 bytes before the destination: whole
            // 16-byte steps never read what this match writes.
            size_t i = 0;
            for (; i + 16 <= match; i += 16) std::memcpy(dst + i, src + i, 16);
            for (; i < match; ++i) dst[i] = src[i];
        } else {
            for (size_t i = 0; i < match; ++i) dst[i] = src[i];  // overlapping: byte by byte
        }
        written += match;
    }
    return true;
}

}  // namespace

bool lz4_block_decode(std::span<const uint8_t> input, uint8_t* out, size_t size) {
    size_t written = 0;
    return decode_block(input, out, size, written) && written == size;
}

size_t lz4_block_decode_within(std::span<const uint8_t> input, uint8_t* out, size_t capacity) {
    size_t written = 0;
    return decode_block(input, out, capacity, written) ? written : 0;
}

}  // namespace tarnwick::codecs
