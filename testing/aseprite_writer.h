// A writer of Aseprite files for the sprite tests: the 128-byte header and
// frames of chunks, as the published file layout gives them (the tests check
// the reader against it, not against itself).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tw_test {

class AseWriter {
public:
    using Bytes = std::vector<uint8_t>;
    AseWriter(uint16_t width, uint16_t height, uint16_t depth, uint32_t header_flags = 1, uint8_t transparent = 0)
        : width_(width), height_(height), depth_(depth), flags_(header_flags), transparent_(transparent) {}

    // Starts a frame; chunks go to the latest frame.
    AseWriter& frame(uint16_t duration = 100) {
        frames_.push_back({duration, {}});
        return *this;
    }
    AseWriter& layer(uint16_t flags, uint16_t type = 0, uint16_t level = 0, uint16_t blend = 0, uint8_t opacity = 255,
                     uint32_t tileset = 0) {
        Bytes b;
        u16(b, flags), u16(b, type), u16(b, level), u16(b, 0), u16(b, 0), u16(b, blend);
        b.push_back(opacity), b.insert(b.end(), 3, 0);
        text(b, "layer");
        if (type == 2) u32(b, tileset);
        return chunk(0x2004, b);
    }
    AseWriter& cel_raw(uint16_t layer, int16_t x, int16_t y, uint16_t w, uint16_t h, const Bytes& pixels,
                       uint8_t opacity = 255, int16_t z = 0) {
        Bytes b = cel_head(layer, x, y, opacity, 0, z);
        u16(b, w), u16(b, h), b.insert(b.end(), pixels.begin(), pixels.end());
        return chunk(0x2005, b);
    }
    AseWriter& cel_compressed(uint16_t layer, int16_t x, int16_t y, uint16_t w, uint16_t h, const Bytes& pixels,
                              uint8_t opacity = 255, int16_t z = 0) {
        Bytes b = cel_head(layer, x, y, opacity, 2, z);
        u16(b, w), u16(b, h);
        const Bytes packed = deflate(pixels);
        b.insert(b.end(), packed.begin(), packed.end());
        return chunk(0x2005, b);
    }
    AseWriter& cel_linked(uint16_t layer, int16_t x, int16_t y, uint16_t linked_frame, uint8_t opacity = 255,
                          int16_t z = 0) {
        Bytes b = cel_head(layer, x, y, opacity, 1, z);
        u16(b, linked_frame);
        return chunk(0x2005, b);
    }
    AseWriter& cel_tilemap(uint16_t layer, int16_t x, int16_t y, uint16_t w, uint16_t h, const std::vector<uint32_t>& tiles,
                           uint32_t mask = 0x1FFFFFFF, uint16_t bits = 32) {
        Bytes b = cel_head(layer, x, y, 255, 3, 0);
        u16(b, w), u16(b, h), u16(b, bits), u32(b, mask);
        b.insert(b.end(), 22, 0);
        Bytes raw;
        for (uint32_t t : tiles) u32(raw, t);
        const Bytes packed = deflate(raw);
        b.insert(b.end(), packed.begin(), packed.end());
        return chunk(0x2005, b);
    }
    // Colours from index `first`, 4 bytes (R, G, B, A) each.
    AseWriter& palette(uint32_t first, const Bytes& rgba) {
        Bytes b;
        const uint32_t n = uint32_t(rgba.size() / 4);
        u32(b, first + n), u32(b, first), u32(b, first + n - 1), b.insert(b.end(), 8, 0);
        for (uint32_t i = 0; i < n; ++i) u16(b, 0), b.insert(b.end(), rgba.begin() + i * 4, rgba.begin() + i * 4 + 4);
        return chunk(0x2019, b);
    }
    struct Tag {
        uint16_t from, to;
        uint8_t direction;
        std::string name;
    };
    AseWriter& tags(const std::vector<Tag>& list) {
        Bytes b;
        u16(b, uint16_t(list.size())), b.insert(b.end(), 8, 0);
        for (const Tag& t : list) {
            u16(b, t.from), u16(b, t.to), b.push_back(t.direction), b.insert(b.end(), 12, 0);
            text(b, t.name);
        }
        return chunk(0x2018, b);
    }
    // A tileset whose image is `count` tiles of tw x th pixels stacked.
    AseWriter& tileset(uint32_t id, uint16_t tw, uint16_t th, uint32_t count, const Bytes& pixels) {
        Bytes b;
        u32(b, id), u32(b, 2), u32(b, count), u16(b, tw), u16(b, th), b.insert(b.end(), 16, 0);
        text(b, "tiles");
        const Bytes packed = deflate(pixels);
        u32(b, uint32_t(packed.size()));
        b.insert(b.end(), packed.begin(), packed.end());
        return chunk(0x2023, b);
    }
    AseWriter& chunk(uint16_t type, const Bytes& body) {
        Bytes& f = frames_.back().chunks;
        u32(f, uint32_t(body.size() + 6)), u16(f, type);
        f.insert(f.end(), body.begin(), body.end());
        ++frames_.back().count;
        return *this;
    }

    Bytes bytes() const {
        Bytes out(128, 0);
        set16(out, 4, 0xA5E0), set16(out, 6, uint16_t(frames_.size())), set16(out, 8, width_), set16(out, 10, height_);
        set16(out, 12, depth_), set32(out, 14, flags_), out[28] = transparent_;
        for (const Frame& f : frames_) {
            Bytes head;
            u32(head, uint32_t(16 + f.chunks.size())), u16(head, 0xF1FA), u16(head, uint16_t(f.count)),
                u16(head, f.duration), u16(head, 0), u32(head, f.count);
            out.insert(out.end(), head.begin(), head.end());
            out.insert(out.end(), f.chunks.begin(), f.chunks.end());
        }
        set32(out, 0, uint32_t(out.size()));
        return out;
    }

    static Bytes deflate(const Bytes& raw) {
        uLongf n = compressBound(uLong(raw.size()));
        Bytes out(n);
        compress(out.data(), &n, raw.data(), uLong(raw.size()));
        out.resize(n);
        return out;
    }

private:
    struct Frame {
        uint16_t duration;
        Bytes chunks;
        uint32_t count = 0;
    };
    static void u16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
    static void u32(Bytes& b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); }
    static void set16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
    static void set32(Bytes& b, size_t at, uint32_t v) { set16(b, at, v & 0xFFFF), set16(b, at + 2, v >> 16); }
    static void text(Bytes& b, const std::string& s) { u16(b, uint32_t(s.size())), b.insert(b.end(), s.begin(), s.end()); }
    static Bytes cel_head(uint16_t layer, int16_t x, int16_t y, uint8_t opacity, uint16_t type, int16_t z) {
        Bytes b;
        u16(b, layer), u16(b, uint16_t(x)), u16(b, uint16_t(y)), b.push_back(opacity), u16(b, type), u16(b, uint16_t(z));
        b.insert(b.end(), 5, 0);
        return b;
    }

    uint16_t width_, height_, depth_;
    uint32_t flags_;
    uint8_t transparent_;
    std::vector<Frame> frames_;
};

}  // namespace tw_test
