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

bool zlib_inflate(std::span<const uint8_t> input, ByteArray& out, int64_t limit) {
    if (input.size() < 6) return false;
    const uint8_t cmf = input[0], flg = input[1];
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (flg & 0x20) || ((uint32_t(cmf) << 8 | flg) % 31) != 0) return false;
    ScratchArena scratch;
    // The stream's own end is found by the inflater; the check follows it.
    if (inflate(input.subspan(2), out, limit, scratch) != InflateResult::None) return false;
    // inflate ignores what follows the final block: find the trailer as
    // the last four bytes (the writers put nothing after it).
    const uint8_t* t = input.data() + input.size() - 4;
    const uint32_t stored = read_be32(t);
    return stored == zlib_adler32({out.data, size_t(out.length)});
}

}  // namespace tarnwick::codecs
