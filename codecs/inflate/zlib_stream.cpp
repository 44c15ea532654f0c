#include "tarnwick/codecs/inflate/zlib_stream.h"

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/inflate/inflate.h"

namespace tarnwick::codecs {

uint32_t zlib_adler32(std::span<const uint8_t> data, uint32_t adler) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    const uint8_t* p = data.data();
    size_t n = data.size();
    while (n) {
        // 5552 bytes is the longest run whose sums cannot overflow 32 bits.
        size_t run = n < 5552 ? n : 5552;
        n -= run;
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return a | b << 16;
}

namespace {

bool header_ok(std::span<const uint8_t> input) {
    if (input.size() < 6) return false;
    const uint8_t cmf = input[0], flg = input[1];
    return (cmf & 15) == 8 && (cmf >> 4) <= 7 && !(flg & 0x20) && ((uint32_t(cmf) << 8 | flg) % 31) == 0;
}

// inflate ignores what follows the final block: the trailer is found as
// the last four bytes (the writers put nothing after it).
bool adler_ok(std::span<const uint8_t> input, const ByteArray& out) {
    return read_be32(input.data() + input.size() - 4) == zlib_adler32({out.data, size_t(out.length)});
}

}  // namespace

bool zlib_inflate(std::span<const uint8_t> input, ByteArray& out, int64_t limit) {
    if (!header_ok(input)) return false;
    ScratchArena scratch;
    // The stream's own end is found by the inflater; the check follows it.
    if (inflate(input.subspan(2), out, limit, scratch) != InflateResult::None) return false;
    return adler_ok(input, out);
}

bool zlib_inflate_prefix(std::span<const uint8_t> input, ByteArray& out, int64_t length) {
    // The inflater refuses a piece whose output would pass its limit before
    // writing any of it: a stored block asks for up to 65,535 bytes at once.
    // With the limit one such piece beyond `length`, a stream that stops on
    // the limit has already given at least `length` bytes.
    constexpr int64_t kLongestPiece = 65535;
    if (length < 0 || length > INT64_MAX - kLongestPiece - 1 || !header_ok(input)) return false;
    ScratchArena scratch;
    const InflateResult r = inflate(input.subspan(2), out, length + kLongestPiece + 1, scratch);
    if (out.length < length) return false;
    // A stream that ends just there is checked as a whole one is; whatever
    // the inflater met beyond the bytes wanted is not their concern.
    if (out.length == length && r == InflateResult::None && !adler_ok(input, out)) return false;
    out.length = length;
    return true;
}

}  // namespace tarnwick::codecs
