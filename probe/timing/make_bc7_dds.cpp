// Writes a BC7 DDS (DX10 header, DXGI_FORMAT_BC7_UNORM) of a smooth
// generated picture for the thumbnail timing, with its full mip chain or
// only level 0. Blocks use mode 6 with endpoints at the block's minimum and
// maximum: quick to make and enough to time a decoder.
//
//   make_bc7_dds OUT.dds SIDE [mips|nomips]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct Bits {
    uint8_t bytes[16] = {};
    unsigned at = 0;
    void put(uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i, ++at)
            if ((v >> i) & 1) bytes[at / 8] |= uint8_t(1u << (at % 8));
    }
};

void encode_block(const uint8_t* px, uint8_t* out) {  // 16 RGBA8 pixels
    int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) lo[c] = std::min<int>(lo[c], px[i * 4 + c]), hi[c] = std::max<int>(hi[c], px[i * 4 + c]);
    // Endpoint 0 takes p-bit 0, endpoint 1 p-bit 1.
    int e0[4], e1[4];
    for (int c = 0; c < 4; ++c) e0[c] = (lo[c] >> 1) * 2, e1[c] = (hi[c] >> 1) * 2 + 1;
    int axis[4], len = 0;
    for (int c = 0; c < 4; ++c) axis[c] = e1[c] - e0[c], len += axis[c] * axis[c];
    int index[16];
    for (int i = 0; i < 16; ++i) {
        int dot = 0;
        for (int c = 0; c < 4; ++c) dot += (px[i * 4 + c] - e0[c]) * axis[c];
        index[i] = len ? std::clamp(int(std::lround(15.0 * dot / len)), 0, 15) : 0;
    }
    bool swap = index[0] >= 8;  // the anchor index's top bit is implied 0
    if (swap)
        for (int& i : index) i = 15 - i;
    Bits b;
    b.put(1u << 6, 7);
    for (int c = 0; c < 4; ++c) {
        b.put(uint32_t((swap ? e1[c] : e0[c]) >> 1), 7);
        b.put(uint32_t((swap ? e0[c] : e1[c]) >> 1), 7);
    }
    b.put(swap ? 1 : 0, 1);
    b.put(swap ? 0 : 1, 1);
    b.put(uint32_t(index[0]), 3);
    for (int i = 1; i < 16; ++i) b.put(uint32_t(index[i]), 4);
    std::memcpy(out, b.bytes, 16);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_bc7_dds OUT.dds SIDE [mips|nomips]\n");
        return 2;
    }
    const uint32_t side = uint32_t(std::atoi(argv[2]));
    const bool mips = argc < 4 || std::strcmp(argv[3], "nomips") != 0;
    if (side < 4 || side % 4 != 0) return 2;
    std::vector<uint8_t> level(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = &level[(size_t(y) * side + x) * 4];
            const double u = double(x) / side, v = double(y) / side;
            p[0] = uint8_t(127.5 + 127.5 * std::sin(u * 23 + std::cos(v * 7) * 3));
            p[1] = uint8_t(127.5 + 127.5 * std::sin(v * 19 + u * 5));
            p[2] = uint8_t(255 * u * v);
            p[3] = 255;
        }
    uint32_t count = 1;
    if (mips)
        for (uint32_t s = side; s > 4; s /= 2) ++count;
    std::vector<uint8_t> file(148, 0);
    std::memcpy(file.data(), "DDS ", 4);
    put32(file, 4, 124);
    put32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (mips ? 0x20000 : 0));
    put32(file, 12, side);
    put32(file, 16, side);
    put32(file, 28, count);
    put32(file, 76, 32);
    put32(file, 80, 0x4);
    std::memcpy(file.data() + 84, "DX10", 4);
    put32(file, 108, 0x1000);
    put32(file, 128, 98);  // DXGI_FORMAT_BC7_UNORM
    put32(file, 132, 3);   // a 2-D texture
    put32(file, 140, 1);
    uint32_t s = side;
    for (uint32_t l = 0; l < count; ++l, s /= 2) {
        const size_t at = file.size();
        file.resize(at + size_t(s / 4) * (s / 4) * 16);
        uint8_t block[64];
        for (uint32_t by = 0; by < s / 4; ++by)
            for (uint32_t bx = 0; bx < s / 4; ++bx) {
                for (int r = 0; r < 4; ++r)
                    std::memcpy(block + r * 16, &level[((size_t(by) * 4 + r) * s + bx * 4) * 4], 16);
                encode_block(block, &file[at + (size_t(by) * (s / 4) + bx) * 16]);
            }
        if (l + 1 == count) break;
        std::vector<uint8_t> down(size_t(s / 2) * (s / 2) * 4);
        for (uint32_t y = 0; y < s / 2; ++y)
            for (uint32_t x = 0; x < s / 2; ++x)
                for (int c = 0; c < 4; ++c) {
                    auto at2 = [&](uint32_t xx, uint32_t yy) { return level[(size_t(yy) * s + xx) * 4 + size_t(c)]; };
                    down[(size_t(y) * (s / 2) + x) * 4 + size_t(c)] = uint8_t(
                        (at2(2 * x, 2 * y) + at2(2 * x + 1, 2 * y) + at2(2 * x, 2 * y + 1) + at2(2 * x + 1, 2 * y + 1) + 2) / 4);
                }
        level.swap(down);
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) return 1;
    return 0;
}
