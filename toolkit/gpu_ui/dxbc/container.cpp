/*
 * Hashes byte spans with MD5 and lays out DXBC containers and their signature chunks as
 * little-endian bytes. Both hash functions feed whole 64-byte blocks to the same compression step
 * and differ only in how they finish the message. build_container writes every other field before
 * it takes the checksum, since the sum covers everything from byte 20 on. No state is kept between
 * calls.
 */
#include "dxbc/container.h"

#include <cstring>

namespace tarnwick::gpu_ui::dxbc {

namespace {

// s must stay within 1 to 31, because a shift by 32 bits is undefined; the shift table's values
// run from 4 to 23.
uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// The MD5 state and its 64-byte compression step (RFC 1321).
struct Md5 {
    uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

    // Reads exactly 64 bytes from p and folds them into the state, so blocks must be passed in
    // message order. Padding is left to the callers.
    void block(const uint8_t* p) {
        static constexpr uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static constexpr int shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
        uint32_t m[16];
        // Words are assembled byte by byte, so the result depends on neither the host's byte order
        // nor p's alignment.
        for (int i = 0; i < 16; ++i)
            m[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
                   uint32_t(p[i * 4 + 3]) << 24;
        uint32_t A = a, B = b, C = c, D = d;
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            const int round = i / 16;
            if (round == 0) {
                f = (B & C) | (~B & D);
                g = i;
            } else if (round == 1) {
                f = (D & B) | (~D & C);
                g = (5 * i + 1) % 16;
            } else if (round == 2) {
                f = B ^ C ^ D;
                g = (3 * i + 5) % 16;
            } else {
                f = C ^ (B | ~D);
                g = (7 * i) % 16;
            }
            const uint32_t next = B + rotl(A + f + k[i] + m[g], shift[round][i % 4]);
            A = D;
            D = C;
            C = B;
            B = next;
        }
        a += A;
        b += B;
        c += C;
        d += D;
    }
};

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The write position is kept as an index because resize may move the buffer; the pointer is formed
// only afterwards.
void append32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    put32(out.data() + at, v);
}

}  // namespace

std::array<uint8_t, 16> md5(std::span<const uint8_t> bytes) {
    Md5 h;
    size_t i = 0;
    for (; i + 64 <= bytes.size(); i += 64) h.block(bytes.data() + i);
    uint8_t tail[128] = {};
    const size_t left = bytes.size() - i;
    if (left) std::memcpy(tail, bytes.data() + i, left);
    tail[left] = 0x80;
    // The 0x80 byte and the 8-byte bit count need 9 bytes after the remainder. With 55 left over
    // they just fill one block; with 56 the count moves to a second block, at tail[120].
    const size_t blocks = left + 9 > 64 ? 2 : 1;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    for (int k = 0; k < 8; ++k) tail[blocks * 64 - 8 + k] = uint8_t(bits >> (8 * k));
    for (size_t k = 0; k < blocks; ++k) h.block(tail + k * 64);
    std::array<uint8_t, 16> out{};
    put32(out.data(), h.a);
    put32(out.data() + 4, h.b);
    put32(out.data() + 8, h.c);
    put32(out.data() + 12, h.d);
    return out;
}

// A container of 120 bytes hashes 100: one full block, then 36 bytes at last[4] and 0x80 at
// last[40]. The first word becomes 800 and the last 201. A container of 20 bytes or fewer hashes
// as empty input.
std::array<uint32_t, 4> dxbc_checksum(std::span<const uint8_t> container) {
    const std::span<const uint8_t> bytes = container.size() > 20 ? container.subspan(20) : std::span<const uint8_t>{};
    Md5 h;
    size_t i = 0;
    for (; i + 64 <= bytes.size(); i += 64) h.block(bytes.data() + i);
    const size_t left = bytes.size() - i;
    const uint32_t count = uint32_t(bytes.size());
    uint8_t last[64] = {};
    // The last block keeps 4 bytes at each end for the counts, leaving 56 for the tail and its
    // 0x80, so at most 55 tail bytes fit.
    if (left >= 56) {
        // The tail, the 0x80 and zeros fill one block; the counts go in a
        // block of their own.
        uint8_t first[64] = {};
        std::memcpy(first, bytes.data() + i, left);
        first[left] = 0x80;
        h.block(first);
    } else {
        std::memcpy(last + 4, bytes.data() + i, left);
        last[4 + left] = 0x80;
    }
    put32(last, count * 8);
    put32(last + 60, count * 2 + 1);
    h.block(last);
    return {h.a, h.b, h.c, h.d};
}

std::vector<uint8_t> signature_chunk(const std::vector<SignatureElement>& elements) {
    std::vector<uint8_t> out;
    append32(out, uint32_t(elements.size()));
    append32(out, 8);
    // Name offsets count from the start of the chunk's data. For "SV_Position" and "TEXCOORD" the
    // names start at 56 and 68, and their 21 bytes are padded to 24, giving 80 in all. Repeated
    // names are stored again for each element.
    const size_t names_at = 8 + elements.size() * 24;
    std::vector<uint8_t> names;
    for (const SignatureElement& e : elements) {
        append32(out, uint32_t(names_at + names.size()));
        names.insert(names.end(), e.name.begin(), e.name.end());
        names.push_back(0);
        append32(out, e.semantic_index);
        append32(out, e.system_value);
        append32(out, e.component_type);
        append32(out, e.reg);
        out.push_back(e.mask);
        out.push_back(e.rw_mask);
        out.push_back(0);
        out.push_back(0);
    }
    while (names.size() % 4) names.push_back(0xAB);
    out.insert(out.end(), names.begin(), names.end());
    return out;
}

// Chunks are written in the order given and without padding, so data whose size is not a multiple
// of four would misalign the chunks after it.
std::vector<uint8_t> build_container(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> out(32, 0);
    std::memcpy(out.data(), "DXBC", 4);
    put32(out.data() + 20, 1);
    put32(out.data() + 28, uint32_t(chunks.size()));
    // Offsets count from the container's start and point at a chunk's tag. With two chunks the
    // first is at 40; if it holds 80 bytes of data, the second is at 128.
    size_t offset = 32 + chunks.size() * 4;
    for (const Chunk& c : chunks) {
        append32(out, uint32_t(offset));
        offset += 8 + c.data.size();
    }
    for (const Chunk& c : chunks) {
        out.insert(out.end(), c.tag.begin(), c.tag.end());
        append32(out, uint32_t(c.data.size()));
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    // The total size lies inside the hashed range, so it must be set before the checksum. The sum
    // itself goes into bytes 4 to 19, which the hash skips.
    put32(out.data() + 24, uint32_t(out.size()));
    const auto sum = dxbc_checksum(out);
    for (int k = 0; k < 4; ++k) put32(out.data() + 4 + k * 4, sum[k]);
    return out;
}

}  // namespace tarnwick::gpu_ui::dxbc
