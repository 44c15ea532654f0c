// A small GIF writer for the GIF tests: real LZW (with or without clear
// codes once the table is full), graphic control extensions, local and
// global tables and interlacing.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace gif_test {

using Bytes = std::vector<uint8_t>;

// LZW codes of `indices`, least significant bit first, starting with a
// clear code and ending with the end code. With `clear_when_full` false the
// table stays full and codes stay 12 bits wide.
inline Bytes lzw_encode(const Bytes& indices, unsigned root, bool clear_when_full = true) {
    Bytes out;
    uint32_t acc = 0, held = 0;
    auto put = [&](uint32_t code, uint32_t width) {
        acc |= code << held;
        held += width;
        while (held >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            held -= 8;
        }
    };
    const uint32_t clear = 1u << root, end = clear + 1;
    uint32_t next = 0, width = 0;
    std::map<uint32_t, uint32_t> dict;
    auto reset = [&] {
        dict.clear();
        next = clear + 2;
        width = root + 1;
        if (next == (1u << width)) ++width;
    };
    reset();
    put(clear, width);
    if (!indices.empty()) {
        uint32_t prefix = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            const uint32_t key = prefix << 8 | indices[i];
            auto found = dict.find(key);
            if (found != dict.end()) {
                prefix = found->second;
                continue;
            }
            put(prefix, width);
            if (next < 4096) {
                dict[key] = next++;
                if (next > (1u << width) && width < 12) ++width;
            }
            if (next == 4096 && clear_when_full) {
                put(clear, width);
                reset();
            }
            prefix = indices[i];
        }
        put(prefix, width);
        if (next < 4096) {
            ++next;
            if (next > (1u << width) && width < 12) ++width;
        }
    }
    put(end, width);
    if (held) out.push_back(uint8_t(acc));
    return out;
}

inline Bytes sub_blocks(const Bytes& data) {
    Bytes out;
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n));
    }
    out.push_back(0);
    return out;
}

struct Image {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    bool gce = false;
    uint8_t disposal = 0;
    uint16_t delay = 0;  // hundredths
    bool transparent = false;
    uint8_t transparent_index = 0;
    std::vector<uint32_t> local;  // 0xRRGGBB entries; empty: none
    uint8_t root = 8;
    Bytes indices;  // width x height, row order (interlaced rows in file order)
    Bytes lzw;      // used instead of encoding `indices` when not empty
};

inline void put_table(Bytes& out, const std::vector<uint32_t>& table) {
    for (uint32_t c : table) out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
}

// Tables must hold a power of two entries, 2 to 256.
inline uint8_t table_bits(size_t entries) {
    uint8_t b = 0;
    while ((size_t(2) << b) < entries) ++b;
    return b;
}

inline Bytes write_gif(uint16_t sw, uint16_t sh, const std::vector<uint32_t>& global, const std::vector<Image>& images,
                       bool trailer = true) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', uint8_t(sw), uint8_t(sw >> 8), uint8_t(sh), uint8_t(sh >> 8),
                 uint8_t(global.empty() ? 0 : 0x80 | table_bits(global.size())), 0, 0};
    put_table(out, global);
    for (const Image& im : images) {
        if (im.gce)
            out.insert(out.end(), {'!', 0xF9, 4, uint8_t(im.disposal << 2 | (im.transparent ? 1 : 0)), uint8_t(im.delay),
                                   uint8_t(im.delay >> 8), im.transparent_index, 0});
        out.insert(out.end(), {',', uint8_t(im.left), uint8_t(im.left >> 8), uint8_t(im.top), uint8_t(im.top >> 8),
                               uint8_t(im.width), uint8_t(im.width >> 8), uint8_t(im.height), uint8_t(im.height >> 8),
                               uint8_t((im.local.empty() ? 0 : 0x80 | table_bits(im.local.size())) |
                                       (im.interlaced ? 0x40 : 0))});
        put_table(out, im.local);
        out.push_back(im.root);
        const Bytes data = im.lzw.empty() ? lzw_encode(im.indices, im.root) : im.lzw;
        const Bytes blocks = sub_blocks(data);
        out.insert(out.end(), blocks.begin(), blocks.end());
    }
    if (trailer) out.push_back(';');
    return out;
}

}  // namespace gif_test
