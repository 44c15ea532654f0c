/*
 * Checks and unwraps a gzip member in order of cost: header and size tests come first, then
 * inflating, then the CRC-32 over the output. The header walk gives the start of the deflate data,
 * and the last eight bytes give the expected CRC and size. The checksum uses constant tables that
 * take eight bytes per step.
 */
#include "gz/gz.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/inflate/inflate.h"

namespace tarnwick::codecs {

namespace {

// What a member without a caller's limit reserves before inflating, at most.
constexpr int64_t kFirstReserve = int64_t(1) << 20;

using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc32Tables make_crc32_tables() {
    Crc32Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // t[s][i] is the effect of byte i followed by s zero bytes, so t[0] must be complete before
    // this loop.
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr Crc32Tables crc32_tables = make_crc32_tables();

}  // namespace

uint32_t gz_crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    const auto& t = crc32_tables;
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    // Undoes the final complement of an earlier call, so chained calls equal one pass; empty input
    // returns `crc` unchanged.
    crc = ~crc;
    while (n && (reinterpret_cast<uintptr_t>(p) & 7)) {
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        --n;
    }
    while (n >= 8) {
        // The state folds into the first four bytes. p[0] has seven bytes after it in the step,
        // hence t[7]; p[7] has none, hence t[0].
        uint32_t lo = read_le32(p) ^ crc, hi = read_le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

size_t gz_member_start(std::span<const uint8_t> bytes) {
    const uint8_t* d = bytes.data();
    const size_t n = bytes.size();
    if (n < 10 || d[0] != 0x1F || d[1] != 0x8B || d[2] != 0x08) return 0;
    const uint8_t flags = d[3];
    size_t at = 10;
    if (flags & 0x04) {
        if (n < 12) return 0;
        // An extra length of 5 gives 17. This may pass the end; the checks below catch that.
        at = 12 + size_t(read_le16(d + 10));
    }
    // A name or a comment ends at its zero byte.
    for (uint8_t flag : {uint8_t(0x08), uint8_t(0x10)}) {
        if (!(flags & flag)) continue;
        // Keeps n - at from wrapping.
        if (at >= n) return 0;
        const void* zero = std::memchr(d + at, 0, n - at);
        if (!zero) return 0;
        at = size_t(static_cast<const uint8_t*>(zero) - d) + 1;
    }
    // The header CRC is skipped, not compared.
    if (flags & 0x02) at += 2;
    return at < n ? at : 0;
}

bool gz_inflate(std::span<const uint8_t> input, ByteBuffer& out, int64_t limit) {
    const uint8_t* d = input.data();
    int64_t length = int64_t(input.size());
    if (length < 18) return false;
    const size_t member = gz_member_start(input);
    if (member == 0) return false;
    const int64_t start = int64_t(member);
    // Negative when the header reaches into the trailer: 20 bytes with a 14-byte header give -2.
    int64_t compressed = length - 8 - start;
    if (compressed < 0) return false;
    uint32_t stored_crc = read_le32(d + length - 8);
    int64_t isize = read_le32(d + length - 4);
    // A deflate match yields at most 258 bytes from at least two bits, so 1032 per byte.
    if (isize > compressed * 1032) return false;
    if (limit >= 0 && isize > limit) return false;

    ByteArray& bytes = out.bytes;
    int64_t before = bytes.length;
    // ISIZE is the file's word: reserve no more than the caller allows, and
    // without a limit only a first step; the output grows as bytes arrive.
    const int64_t reserved = std::min(isize, limit >= 0 ? limit : kFirstReserve);
    if (!bytes.reserve(before + reserved + 8)) return false;
    // The limit stops output longer than the stored size; the length comparison below catches
    // shorter output.
    InflateResult r = inflate({d + start, size_t(compressed)}, bytes, before + isize,
                              heap_allocator());
    if (r != InflateResult::None) return false;
    if (bytes.length - before != isize) return false;
    return gz_crc32({bytes.data + before, size_t(isize)}) == stored_crc;
}

}  // namespace tarnwick::codecs
