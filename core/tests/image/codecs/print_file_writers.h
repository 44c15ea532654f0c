// Small writers of the printer files no Debian tool makes: heatshrink
// streams, QOI pictures, binary G-code, Chitu-family and GOO slice files.
// They follow the published layouts, so the decoders are checked against an
// independent writer rather than against themselves.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/zlib_writer.h"

namespace tw_test {

class BitWriter {
public:
    void put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= uint8_t(0x80u >> (used_ % 8));
            ++used_;
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t used_ = 0;
};

// Greedy longest match within the window, a literal where no match of two
// bytes or more is found.
inline std::vector<uint8_t> heatshrink_encode(const std::vector<uint8_t>& in, uint32_t window_bits,
                                              uint32_t lookahead_bits) {
    BitWriter out;
    const size_t window = size_t(1) << window_bits, longest = size_t(1) << lookahead_bits;
    for (size_t i = 0; i < in.size();) {
        size_t best_len = 0, best_back = 0;
        for (size_t back = 1; back <= window && back <= i; ++back) {
            size_t n = 0;
            while (n < longest && i + n < in.size() && in[i + n - back] == in[i + n]) ++n;
            if (n > best_len) best_len = n, best_back = back;
        }
        if (best_len >= 2) {
            out.put(0, 1);
            out.put(uint32_t(best_back - 1), window_bits);
            out.put(uint32_t(best_len - 1), lookahead_bits);
            i += best_len;
        } else {
            out.put(1, 1);
            out.put(in[i++], 8);
        }
    }
    return out.bytes();
}

inline void put_be32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void put_le16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void put_le32(std::vector<uint8_t>& b, uint32_t v) { put_le16(b, v & 0xFFFF), put_le16(b, v >> 16); }
inline void set_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void set_le_f32(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    set_le32(b, at, v);
}
inline void set_be(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}
inline void set_be_f32(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    set_be(b, at, v, 4);
}

// The reference encoder of the QOI format: runs, index hits, small and luma
// differences, else RGB or RGBA; `rgba` holds 4 bytes a pixel.
inline std::vector<uint8_t> qoi_encode(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, uint8_t channels) {
    std::vector<uint8_t> out = {'q', 'o', 'i', 'f'};
    put_be32(out, w), put_be32(out, h);
    out.push_back(channels), out.push_back(0);
    struct P { uint8_t r, g, b, a; };
    P seen[64] = {};
    P prev{0, 0, 0, 255};
    uint32_t run = 0;
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        P px{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
        if (std::memcmp(&px, &prev, 4) == 0) {
            if (++run == 62 || i + 1 == n) out.push_back(uint8_t(0xC0 | (run - 1))), run = 0;
            continue;
        }
        if (run) out.push_back(uint8_t(0xC0 | (run - 1))), run = 0;
        const uint32_t slot = (px.r * 3u + px.g * 5u + px.b * 7u + px.a * 11u) % 64u;
        if (std::memcmp(&seen[slot], &px, 4) == 0) {
            out.push_back(uint8_t(slot));
        } else {
            seen[slot] = px;
            if (px.a == prev.a) {
                const int dr = int8_t(px.r - prev.r), dg = int8_t(px.g - prev.g), db = int8_t(px.b - prev.b);
                const int dr_dg = dr - dg, db_dg = db - dg;
                if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                    out.push_back(uint8_t(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
                } else if (dg >= -32 && dg <= 31 && dr_dg >= -8 && dr_dg <= 7 && db_dg >= -8 && db_dg <= 7) {
                    out.push_back(uint8_t(0x80 | (dg + 32)));
                    out.push_back(uint8_t((dr_dg + 8) << 4 | (db_dg + 8)));
                } else {
                    out.insert(out.end(), {0xFE, px.r, px.g, px.b});
                }
            } else {
                out.insert(out.end(), {0xFF, px.r, px.g, px.b, px.a});
            }
        }
        prev = px;
    }
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return out;
}

// A w x h RGBA test picture with smooth and sharp parts, so every QOI chunk
// kind and every heatshrink form turns up.
inline std::vector<uint8_t> test_rgba(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            const bool flat = x < w / 4;
            p[0] = flat ? 200 : uint8_t(x * 7 + y);
            p[1] = flat ? 40 : uint8_t(y * 5);
            p[2] = flat ? 90 : uint8_t((x ^ y) * 13);
            p[3] = y < h / 2 ? 255 : uint8_t(128 + x);
        }
    return px;
}

// PNG of an RGBA picture (the PNG writer takes B,G,R,A).
inline std::vector<uint8_t> png_of(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    std::vector<uint8_t> bgra(rgba);
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return tarnwick::encode_png(bgra, int32_t(w), int32_t(h), tarnwick::png_alpha_straight);
}

// Binary G-code: magic, version 1, the checksum type, then blocks.
struct BgcodeWriter {
    std::vector<uint8_t> bytes;
    bool crc = false;

    explicit BgcodeWriter(bool with_crc = true) : crc(with_crc) {
        bytes = {'G', 'C', 'D', 'E'};
        put_le32(bytes, 1);
        put_le16(bytes, with_crc ? 1 : 0);
    }
    // compression: 0 none, 1 deflate, 2 heatshrink 11/4, 3 heatshrink 12/4,
    // other values written as they are over the plain bytes.
    void block(uint16_t type, uint16_t compression, const std::vector<uint8_t>& payload,
               const std::vector<uint8_t>& parameters, uint32_t crc_value = 0) {
        std::vector<uint8_t> stored = payload;
        if (compression == 1) stored = tarnwick::zlib_compress(payload);
        if (compression == 2) stored = heatshrink_encode(payload, 11, 4);
        if (compression == 3) stored = heatshrink_encode(payload, 12, 4);
        put_le16(bytes, type), put_le16(bytes, compression), put_le32(bytes, uint32_t(payload.size()));
        if (compression != 0) put_le32(bytes, uint32_t(stored.size()));
        bytes.insert(bytes.end(), parameters.begin(), parameters.end());
        bytes.insert(bytes.end(), stored.begin(), stored.end());
        if (crc) put_le32(bytes, crc_value);
    }
    void thumbnail(uint16_t compression, uint16_t format, uint16_t w, uint16_t h, const std::vector<uint8_t>& picture) {
        std::vector<uint8_t> params;
        put_le16(params, format), put_le16(params, w), put_le16(params, h);
        block(5, compression, picture, params);
    }
    void metadata(uint16_t type, uint16_t compression, std::string_view text) {
        block(type, compression, std::vector<uint8_t>(text.begin(), text.end()), {0, 0});
    }
};

// RGB565 tokens of the Chitu run-length previews: a run of n pixels of value
// v (bit 5 is the repeat flag, so v must have it clear).
inline void chitu_run(std::vector<uint8_t>& data, uint16_t v, uint32_t n) {
    if (n == 1) {
        put_le16(data, v);
        return;
    }
    put_le16(data, v | 0x20);
    put_le16(data, (n - 1) & 0x0FFF);
}

struct ChituPreview {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> data;  // the run-length tokens
};

// A Chitu-family file: the 112-byte header, then for each preview its
// 32-byte record and its data. A preview with width 0 is left out (its
// offset 0).
inline std::vector<uint8_t> chitu_file(const ChituPreview& large, const ChituPreview& small,
                                       uint32_t magic = 0x12FD0019u, uint32_t version = 2) {
    std::vector<uint8_t> b(112, 0);
    set_le32(b, 0, magic);
    set_le32(b, 4, version);
    auto add = [&](const ChituPreview& p, size_t field) {
        if (p.width == 0) return;
        const size_t at = b.size();
        set_le32(b, field, uint32_t(at));
        b.resize(at + 32, 0);
        set_le32(b, at, p.width), set_le32(b, at + 4, p.height);
        set_le32(b, at + 8, uint32_t(b.size())), set_le32(b, at + 12, uint32_t(p.data.size()));
        b.insert(b.end(), p.data.begin(), p.data.end());
    };
    add(large, 60);
    add(small, 72);
    return b;
}

// A GOO file's head through its previews and the fields of the print facts
// (195,462 bytes): both previews filled with `large` and `small`.
inline std::vector<uint8_t> goo_file(uint16_t large, uint16_t small) {
    std::vector<uint8_t> b(195462, 0);
    std::memcpy(b.data(), "V3.0", 4);
    const uint8_t magic[8] = {0x07, 0x00, 0x00, 0x00, 'D', 'L', 'P', 0x00};
    std::memcpy(b.data() + 4, magic, 8);
    for (size_t i = 0; i < 116 * 116; ++i) set_be(b, 194 + i * 2, small, 2);
    b[27106] = 0x0D, b[27107] = 0x0A;
    for (size_t i = 0; i < 290 * 290; ++i) set_be(b, 27108 + i * 2, large, 2);
    b[195308] = 0x0D, b[195309] = 0x0A;
    return b;
}

}  // namespace tw_test
