// Aseprite files: a 128-byte header, then frames of chunks (little-endian
// throughout). Palettes, layers and tilesets are file-wide: every frame is
// drawn with the state the whole file leaves.
#include "sprites/aseprite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/inflate/zlib_stream.h"

namespace tarnwick::codecs {

namespace {

// 2^28 pixels of four bytes each are 1 GiB, so this also bounds the output buffer that
// decode_aseprite allocates before it composes.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;    // canvas x frames, and one cel
constexpr uint64_t kMaxTilesetBytes = uint64_t(1) << 30;

// Reads past the end clear `ok` and give zeros; so does every later read.
class Reader {
public:
    // The caller must give at <= end <= bytes.size(), because has() subtracts pos_ from end_
    // unsigned. read_frames passes the end of one chunk as `end`, so a chunk's reader can't run
    // into the next chunk.
    Reader(std::span<const uint8_t> bytes, uint64_t at, uint64_t end) : bytes_(bytes), pos_(at), end_(end) {}
    bool ok() const { return ok_; }
    uint64_t pos() const { return pos_; }
    uint64_t left() const { return ok_ ? end_ - pos_ : 0; }
    bool has(uint64_t n) {
        // Compares with the bytes left instead of adding n to pos_, so a huge n can't wrap around
        // and pass. A failed check leaves pos_ where it was.
        if (!ok_ || end_ - pos_ < n) ok_ = false;
        return ok_;
    }
    uint8_t u8() { return has(1) ? bytes_[size_t(pos_++)] : 0; }
    uint16_t u16() {
        if (!has(2)) return 0;
        pos_ += 2;
        return read_le16(bytes_.data() + pos_ - 2);
    }
    uint32_t u32() {
        if (!has(4)) return 0;
        pos_ += 4;
        return read_le32(bytes_.data() + pos_ - 4);
    }
    int16_t i16() { return int16_t(u16()); }
    void skip(uint64_t n) {
        if (has(n)) pos_ += n;
    }
    std::span<const uint8_t> run(uint64_t n) {
        if (!has(n)) return {};
        pos_ += n;
        return bytes_.subspan(size_t(pos_ - n), size_t(n));
    }
    std::string_view text() {
        const std::span<const uint8_t> s = run(u16());
        return {reinterpret_cast<const char*>(s.data()), s.size()};
    }
    std::span<const uint8_t> rest() { return run(left()); }

private:
    std::span<const uint8_t> bytes_;
    uint64_t pos_, end_;
    bool ok_ = true;
};

struct Layer {
    uint16_t flags = 0;
    uint16_t type = 0;  // 0 image, 1 group, 2 tilemap
    uint32_t blend = 0;
    float opacity = 1;
    uint32_t tileset = 0;
    int64_t parent = -1;
};

// Owns no pixels: a linked cel is a plain copy that shares `data`. The input bytes and
// Sprite::kept must therefore outlive every Cel.
struct Cel {
    int64_t layer = 0;
    int32_t x = 0, y = 0;
    float opacity = 1;
    int64_t z = 0;
    uint32_t width = 0, height = 0;  // pixels, or tiles for a tilemap cel
    const uint8_t* data = nullptr;   // into the input or a kept buffer
    uint32_t tile_mask = 0;
    bool tilemap = false;
};

struct Tileset {
    uint32_t tile_width = 0, tile_height = 0, count = 0;
    std::vector<uint8_t> image;  // a strip of `count` tiles, in the file's depth
};

struct Frame {
    uint32_t duration = 0;
    std::vector<Cel> cels;
};

// Filled by the read_* functions while read_frames walks the file, then used by compose_frame.
// Nothing is drawn before the last chunk is read, so a palette or layer in a late frame also
// affects the first one.
struct Sprite {
    uint32_t width = 0, height = 0, depth = 0, flags = 0, bpp = 0;
    uint8_t transparent = 0;
    std::array<std::array<uint8_t, 4>, 256> palette{};
    std::vector<Layer> layers;
    std::vector<int64_t> level_last;  // the latest layer of each child level
    std::vector<Frame> frames;
    std::unordered_map<uint32_t, Tileset> tilesets;
    std::vector<AsepriteTag> tags;
    // Cels point into the inner vectors. Growth of the outer vector moves these without moving
    // their heap buffers, so the pointers hold, but an inner vector must not be resized once a cel
    // uses it.
    std::vector<std::vector<uint8_t>> kept;  // inflated cel data
    uint64_t working = 0;                    // bytes inflated so far
};

// Inflates the `expected` bytes a cel or tileset needs from its zlib data,
// counted against the decode's working limit. A stream that gives more
// (another writer's padding, a cel stored larger) gives its first bytes;
// the rest is ignored.
bool inflate_exact(Sprite& s, std::span<const uint8_t> stream, uint64_t expected, std::vector<uint8_t>& out) {
    // s.working never passes the limit, so the subtraction can't wrap. Only a successful inflate
    // is added, which keeps that true.
    if (expected > aseprite_working_limit - s.working) return false;
    ByteArray inflated;
    const bool ok = zlib_inflate_prefix(stream, inflated, int64_t(expected));
    if (ok) out.assign(inflated.data, inflated.data + inflated.length);
    inflated.free();
    if (ok) s.working += expected;
    return ok;
}

// Each packet is a skip, a count and that many RGB triples. The skip is relative to where the last
// packet ended: skip 2 with 3 colours sets entries 2 to 4, and a following skip of 1 starts at
// entry 6.
void read_old_palette(Reader& r, Sprite& s, bool six_bit) {
    const uint32_t packets = r.u16();
    uint32_t index = 0;
    for (uint32_t p = 0; p < packets && r.ok(); ++p) {
        index += r.u8();
        uint32_t n = r.u8();
        // The count is one byte, so 0 stands for a full 256 entries.
        if (n == 0) n = 256;
        for (uint32_t i = 0; i < n; ++i, ++index) {
            // A braced list evaluates its reads from left to right, which keeps the bytes in file
            // order; as function arguments their order would be unspecified.
            uint8_t c[3] = {r.u8(), r.u8(), r.u8()};
            if (!r.ok()) return;
            // Widens 0..63 to 0..255 with rounding: 32 gives 129.52 + 0.5, so 130, and 63 gives
            // 255. Bytes above 63 would pass 255 and are capped by the min.
            if (six_bit)
                for (uint8_t& v : c) v = uint8_t(std::min(255.0, std::floor(v * 4.047619 + 0.5)));
            // Entries past 255 are still read, so that later packets start at the right byte, but
            // they are dropped.
            if (index < 256) s.palette[index] = {c[0], c[1], c[2], 255};
        }
    }
}

void read_palette(Reader& r, Sprite& s) {
    r.skip(4);
    const uint32_t first = r.u32(), last = r.u32();
    r.skip(8);
    if (last < first) return;
    // The index is 64-bit because `last` may be 0xFFFFFFFF, which a 32-bit index could never
    // exceed. A range larger than the chunk ends at the first failed read, and the entries set
    // until then stay.
    for (uint64_t i = first; i <= last && r.ok(); ++i) {
        const uint16_t flags = r.u16();
        const uint8_t c[4] = {r.u8(), r.u8(), r.u8(), r.u8()};
        // The entry's name isn't kept, but it has to be read to reach the next entry.
        if (flags & 1) r.text();
        if (!r.ok()) return;
        if (i < 256) s.palette[size_t(i)] = {c[0], c[1], c[2], c[3]};
    }
}

// Layers come as a flat list with a nesting level, and the parent is the latest layer one level
// up. Levels 0, 1, 1, 0, 1 give the parents -1, 0, 0, -1, 3. A layer's position in this list is
// the index that cels refer to, so every layer chunk must add one entry, even a damaged one.
void read_layer(Reader& r, Sprite& s) {
    Layer l;
    l.flags = r.u16();
    l.type = r.u16();
    const uint16_t level = r.u16();
    r.skip(4);
    l.blend = std::min<uint32_t>(r.u16(), 18);
    const uint8_t opacity = r.u8();
    const bool has_opacity = r.ok();
    // Bit 0 of the file's flags says whether layer opacities count; without it each layer is fully
    // opaque whatever its byte holds.
    l.opacity = (s.flags & 1) ? (has_opacity ? opacity / 255.0f : 0.0f) : 1.0f;
    r.skip(3);
    r.text();
    if (l.type == 2) l.tileset = r.u32();
    const int64_t index = int64_t(s.layers.size());
    if (s.level_last.size() < size_t(level) + 1) s.level_last.resize(size_t(level) + 1, 0);
    l.parent = level == 0 ? -1 : s.level_last[level - 1];
    s.level_last[level] = index;
    s.layers.push_back(l);
}

void read_tags(Reader& r, Sprite& s) {
    const uint32_t count = r.u16();
    r.skip(8);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        AsepriteTag t;
        t.from = r.u16();
        t.to = r.u16();
        t.direction = std::min<int32_t>(r.u8(), 3);
        r.skip(12);
        t.name = std::string(r.text());
        // A tag cut short by the end of the chunk is dropped, and the whole ones before it stay.
        if (r.ok()) s.tags.push_back(std::move(t));
    }
}

// Any early return leaves the sprite without this tileset and the decode goes on; tilemap cels
// that refer to it then draw nothing. A later tileset with the same id replaces the earlier one.
void read_tileset(Reader& r, Sprite& s) {
    const uint32_t id = r.u32(), flags = r.u32();
    Tileset t;
    t.count = r.u32();
    t.tile_width = r.u16();
    t.tile_height = r.u16();
    r.skip(16);
    r.text();
    if (flags & 1) r.skip(8);
    // Without bit 1 the chunk carries no tile pixels of its own, so there is nothing to store.
    if (!(flags & 2)) return;
    const uint32_t length = r.u32();
    const std::span<const uint8_t> stream = r.run(length);
    if (!r.ok()) return;
    const uint64_t expected = uint64_t(t.tile_width) * t.tile_height * t.count * s.bpp;
    if (expected == 0 || expected > kMaxTilesetBytes) return;
    if (!inflate_exact(s, stream, expected, t.image)) return;
    s.tilesets[id] = std::move(t);
}

// Returns an error text to stop the whole decode, or an empty one to go on. An unknown cel type or
// an unusable link is left out without an error. The layer index isn't checked here, since layers
// may still follow; compose_frame checks it.
std::string read_cel(Reader& r, Sprite& s, size_t frame_index) {
    Cel c;
    c.layer = r.u16();
    c.x = r.i16();
    c.y = r.i16();
    c.opacity = r.u8() / 255.0f;
    const uint16_t type = r.u16();
    c.z = r.i16();
    r.skip(5);
    Frame& frame = s.frames[frame_index];
    switch (type) {
        case 0: {
            c.width = r.u16();
            c.height = r.u16();
            // Raw pixels stay in the input and the cel points at them. The run fails if the chunk
            // holds fewer bytes than the size claims, so no separate size limit is needed.
            const std::span<const uint8_t> px = r.run(uint64_t(c.width) * c.height * s.bpp);
            if (!r.ok()) return "a cel is cut short";
            c.data = px.data();
            break;
        }
        case 1: {
            const uint16_t linked = r.u16();
            // Only an earlier frame can be linked, as its cels are already read. This also keeps
            // the loop below from growing the very vector it walks, which would invalidate its
            // iterators.
            if (!r.ok() || linked >= frame_index) return {};
            for (const Cel& other : s.frames[linked].cels) {
                if (other.layer != c.layer) continue;
                Cel copy = other;
                // The link shares pixels, size and tile data with its source but has its own
                // place, opacity and z. As the source may itself be a copy, chains of links need
                // no further lookup.
                copy.x = c.x, copy.y = c.y, copy.opacity = c.opacity, copy.z = c.z;
                frame.cels.push_back(copy);
            }
            return {};
        }
        case 2: {
            c.width = r.u16();
            c.height = r.u16();
            if (!r.ok()) return "a cel is cut short";
            if (uint64_t(c.width) * c.height > kMaxPixels) return "a cel is too large";
            std::vector<uint8_t> px;
            if (!inflate_exact(s, r.rest(), uint64_t(c.width) * c.height * s.bpp, px)) return "a cel's pixels do not inflate";
            s.kept.push_back(std::move(px));
            c.data = s.kept.back().data();
            break;
        }
        case 3: {
            c.width = r.u16();
            c.height = r.u16();
            const uint16_t bits = r.u16();
            c.tile_mask = r.u32();
            r.skip(22);
            if (!r.ok()) return "a cel is cut short";
            // The tiles are read as four bytes each, both in the size below and by read_le32 in
            // compose_frame, so any other width is refused.
            if (bits != 32) return "a tilemap cel is not 32-bit";
            if (uint64_t(c.width) * c.height > kMaxPixels) return "a cel is too large";
            std::vector<uint8_t> tiles;
            if (!inflate_exact(s, r.rest(), uint64_t(c.width) * c.height * 4, tiles))
                return "a tilemap's tiles do not inflate";
            s.kept.push_back(std::move(tiles));
            c.data = s.kept.back().data();
            c.tilemap = true;
            break;
        }
        default: return {};
    }
    // An empty cel has no bytes to point at; it draws nothing.
    if (c.width == 0 || c.height == 0) return {};
    frame.cels.push_back(c);
    return {};
}

// Walks frames and their chunks by their stated sizes, not by what the chunk readers consumed. A
// reader may thus stop early or ignore trailing fields without throwing off the next chunk.
std::string read_frames(std::span<const uint8_t> bytes, Sprite& s, uint32_t frame_count) {
    const uint64_t size = bytes.size();
    uint64_t at = 128;
    // All frames exist before any chunk is read, so the reference read_cel takes into this vector
    // stays valid.
    s.frames.resize(frame_count);
    for (uint32_t f = 0; f < frame_count; ++f) {
        Reader fr(bytes, at, size);
        const uint32_t frame_bytes = fr.u32();
        const uint16_t magic = fr.u16();
        // A frame counts its own 16-byte header, and its chunks lie inside
        // it: a frame of 0 bytes would read the same chunks again for every
        // frame the header counts (up to 65,535 inflates of one cel).
        if (!fr.ok() || magic != 0xF1FA || frame_bytes < 16) return "a frame header is damaged";
        // A frame that runs past the file is refused once its chunks are read.
        const uint64_t frame_end = std::min(at + frame_bytes, size);
        const uint32_t old_count = fr.u16();
        s.frames[f].duration = fr.u16();
        fr.skip(2);
        const uint32_t new_count = fr.u32();
        // The 32-bit count takes precedence, and 0 there means the 16-bit one holds.
        const uint32_t chunks = new_count != 0 ? new_count : old_count;
        uint64_t chunk_at = fr.pos();
        for (uint32_t c = 0; c < chunks && fr.ok(); ++c) {
            Reader head(bytes, chunk_at, size);
            const uint32_t chunk_bytes = head.u32();
            const uint16_t type = head.u16();
            // A chunk counts its own 6-byte header, so a smaller size is damaged, and a size of 0
            // would never move chunk_at on. Since chunk_at stays at or below both size and
            // frame_end, the subtractions here and below can't wrap.
            if (!head.ok() || chunk_bytes < 6 || chunk_bytes > size - chunk_at) return "a chunk runs past the file";
            if (chunk_bytes > frame_end - chunk_at) return "a chunk runs past its frame";
            Reader r(bytes, head.pos(), chunk_at + chunk_bytes);
            switch (type) {
                case 0x0004: read_old_palette(r, s, false); break;
                case 0x0011: read_old_palette(r, s, true); break;
                case 0x2004: read_layer(r, s); break;
                case 0x2005:
                    if (std::string e = read_cel(r, s, f); !e.empty()) return e;
                    break;
                case 0x2018: read_tags(r, s); break;
                case 0x2019: read_palette(r, s); break;
                case 0x2023: read_tileset(r, s); break;
                default: break;
            }
            chunk_at += chunk_bytes;
        }
        if (!fr.ok() || frame_bytes > size - at) return "a frame runs past the file";
        at += frame_bytes;
    }
    return {};
}

// ---- composition ---------------------------------------------------------

float lum(const Rgbaf& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

// Pulls channels outside 0..1 back towards the luminance l. The weights of lum add up to 1, so
// scaling the distances from l leaves the luminance as it was.
Rgbaf clip_colour(Rgbaf c) {
    const float l = lum(c);
    const float n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    auto each = [&](auto f) { c.r = f(c.r), c.g = f(c.g), c.b = f(c.b); };
    if (n < 0) each([&](float v) { return l + (v - l) * l / (l - n); });
    if (x > 1) each([&](float v) { return l + (v - l) * (1 - l) / (x - l); });
    return c;
}

// Shifts all channels equally, then clips. Red (1, 0, 0) set to 0.59 becomes (1.29, 0.29, 0.29),
// and clip_colour scales that by 0.41 / 0.7 around 0.59 to about (1, 0.41, 0.41).
Rgbaf set_lum(Rgbaf c, float l) {
    const float d = l - lum(c);
    c.r += d, c.g += d, c.b += d;
    return clip_colour(c);
}

float sat(const Rgbaf& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

// Stretches the channels so that the lowest is 0 and the highest is s: (0.2, 0.4, 0.6) with s =
// 0.8 gives (0, 0.4, 0.8). A grey has no spread to stretch and gives black, which also avoids
// dividing by zero; set_lum then restores its brightness.
Rgbaf set_sat(Rgbaf c, float s) {
    const float n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    auto each = [&](float v) { return x > n ? (v - n) * s / (x - n) : 0.0f; };
    return {each(c.r), each(c.g), each(c.b), c.a};
}

float screen(float b, float s) { return b + s - b * s; }

// One channel of the separable modes, with b the canvas and s the source. Modes 3 and 8 are the
// same formula with b and s swapped. Modes 6, 7 and 18 test their end values first, because their
// divisors reach zero there.
float blend_channel(float b, float s, uint32_t mode) {
    switch (mode) {
        case 1: return b * s;
        case 2: return screen(b, s);
        case 3: return b <= 0.5f ? 2 * b * s : screen(s, 2 * b - 1);
        case 4: return std::min(b, s);
        case 5: return std::max(b, s);
        case 6: return b == 0 ? 0 : s >= 1 ? 1 : std::min(1.0f, b / (1 - s));
        case 7: return b >= 1 ? 1 : s == 0 ? 0 : 1 - std::min(1.0f, (1 - b) / s);
        case 8: return s <= 0.5f ? 2 * s * b : screen(b, 2 * s - 1);
        case 9: {
            if (s <= 0.5f) return b - (1 - 2 * s) * b * (1 - b);
            const float d = b <= 0.25f ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
            return b + (2 * s - 1) * (d - b);
        }
        case 10: return std::fabs(b - s);
        case 11: return b + s - 2 * b * s;
        case 16: return std::min(1.0f, b + s);
        case 17: return std::max(0.0f, b - s);
        case 18: return s != 0 ? std::min(1.0f, b / s) : b == 0 ? 0 : 1;
        default: return s;
    }
}

// Modes 12 to 15 mix hue, saturation and luminance over all three channels, so they can't go
// channel by channel. set_sat must come before set_lum, as it changes the luminance. The alpha of
// the result has no meaning, and blend_pixel ignores it.
Rgbaf blend_colour(const Rgbaf& b, const Rgbaf& s, uint32_t mode) {
    switch (mode) {
        case 12: return set_lum(set_sat(s, sat(b)), lum(b));
        case 13: return set_lum(set_sat(b, sat(s)), lum(b));
        case 14: return set_lum(s, lum(b));
        case 15: return set_lum(b, lum(s));
        default: return {blend_channel(b.r, s.r, mode), blend_channel(b.g, s.g, mode), blend_channel(b.b, s.b, mode), 0};
    }
}

uint8_t to_byte(float v) { return uint8_t(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); }

// A source pixel of the file's depth as RGBA bytes.
std::array<uint8_t, 4> source_rgba(const Sprite& s, const uint8_t* p, bool background) {
    switch (s.bpp) {
        case 4: return {p[0], p[1], p[2], p[3]};
        case 2: return {p[0], p[0], p[0], p[1]};
        default:
            // The transparent index is see-through except on a background layer, where it shows
            // its palette colour.
            if (p[0] == s.transparent && !background) return {0, 0, 0, 0};
            return s.palette[p[0]];
    }
}

// The canvas is rounded back to bytes after every cel, so the next cel blends over the rounded
// values.
void draw_pixel(uint8_t* dst, const std::array<uint8_t, 4>& src, float strength, uint32_t mode) {
    const Rgbaf b{dst[0] / 255.0f, dst[1] / 255.0f, dst[2] / 255.0f, dst[3] / 255.0f};
    const Rgbaf s{src[0] / 255.0f, src[1] / 255.0f, src[2] / 255.0f, src[3] / 255.0f};
    const Rgbaf o = blend_pixel(b, s, strength, mode);
    dst[0] = to_byte(o.r), dst[1] = to_byte(o.g), dst[2] = to_byte(o.b), dst[3] = to_byte(o.a);
}

// Draws a w x h block of source pixels (row stride `stride` bytes) with its
// top-left corner at (x, y), clipped to the canvas.
void draw_block(const Sprite& s, uint8_t* canvas, const uint8_t* src, uint64_t stride, int64_t x, int64_t y, uint32_t w,
                uint32_t h, float strength, const Layer& layer) {
    // The visible columns c0..c1 and rows r0..r1 are counted within the block. With x = -3, w = 8
    // and a canvas 6 wide, c0 is 3 and c1 is min(8, 9) = 8, so columns 3 to 7 land on canvas
    // columns 0 to 4. A block wholly outside leaves an empty range.
    const int64_t c0 = std::max<int64_t>(0, -x), r0 = std::max<int64_t>(0, -y);
    const int64_t c1 = std::min<int64_t>(w, int64_t(s.width) - x), r1 = std::min<int64_t>(h, int64_t(s.height) - y);
    const bool background = (layer.flags & 8) != 0;
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* row = canvas + (uint64_t(y + r) * s.width + uint64_t(x + c0)) * 4;
        const uint8_t* from = src + uint64_t(r) * stride + uint64_t(c0) * s.bpp;
        for (int64_t c = c0; c < c1; ++c, row += 4, from += s.bpp)
            draw_pixel(row, source_rgba(s, from, background), strength, layer.blend);
    }
}

// A layer shows only if its own bit 0 and that of every group above it are set. The guard ends the
// walk where a layer is its own parent, as when the first layer in the file has level 1.
bool visible(const Sprite& s, int64_t layer) {
    for (int guard = 0; layer >= 0 && guard < 65536; ++guard) {
        const Layer& l = s.layers[size_t(layer)];
        if (!(l.flags & 1)) return false;
        layer = l.parent;
    }
    return true;
}

void compose_frame(const Sprite& s, Frame& frame, uint8_t* canvas) {
    if (frame.cels.size() >= 2) {
        // Draws from low to high layer + z, and on a tie the lower z first. A cel on layer 2 with
        // z 0 and one on layer 1 with z 1 both give 2, so the latter is drawn on top. Otherwise
        // equal cels keep their file order.
        std::stable_sort(frame.cels.begin(), frame.cels.end(), [](const Cel& a, const Cel& b) {
            const int64_t sa = a.layer + a.z, sb = b.layer + b.z;
            return sa < sb || (sa == sb && a.z < b.z);
        });
    }
    for (const Cel& c : frame.cels) {
        if (c.layer < 0 || uint64_t(c.layer) >= s.layers.size()) continue;
        const Layer& layer = s.layers[size_t(c.layer)];
        if (layer.type == 1 || !visible(s, c.layer)) continue;
        const float strength = c.opacity * layer.opacity;
        if (!c.tilemap) {
            draw_block(s, canvas, c.data, uint64_t(c.width) * s.bpp, c.x, c.y, c.width, c.height, strength, layer);
            continue;
        }
        const auto found = s.tilesets.find(layer.tileset);
        if (found == s.tilesets.end()) continue;
        const Tileset& t = found->second;
        const uint64_t tile_bytes = uint64_t(t.tile_width) * t.tile_height * s.bpp;
        for (uint32_t r = 0; r < c.height; ++r) {
            for (uint32_t col = 0; col < c.width; ++col) {
                // The mask strips the bits of the entry that aren't part of the tile number.
                // Number 0 is the empty tile and draws nothing.
                const uint32_t v = read_le32(c.data + (uint64_t(r) * c.width + col) * 4) & c.tile_mask;
                if (v == 0 || v >= t.count) continue;
                draw_block(s, canvas, t.image.data() + v * tile_bytes, uint64_t(t.tile_width) * s.bpp,
                           int64_t(c.x) + int64_t(col) * t.tile_width, int64_t(c.y) + int64_t(r) * t.tile_height,
                           t.tile_width, t.tile_height, strength, layer);
            }
        }
    }
}

}  // namespace

// Blends in proportion to how opaque the canvas is. On a clear canvas (ab = 0) the result is the
// plain source colour whatever the mode; on an opaque one with as = 0.5 it is half the blended
// colour and half the old one. Returning early for as <= 0 also keeps ao above zero for the
// division.
Rgbaf blend_pixel(Rgbaf b, Rgbaf s, float strength, uint32_t mode) {
    const float as = s.a * strength;
    if (as <= 0) return b;
    const float ab = b.a;
    const Rgbaf m = blend_colour(b, s, mode);
    const float ao = as + ab - as * ab;
    auto mix = [&](float cb, float cs, float bm) { return (as * ((1 - ab) * cs + ab * bm) + (1 - as) * ab * cb) / ao; };
    return {mix(b.r, s.r, m.r), mix(b.g, s.g, m.g), mix(b.b, s.b, m.b), ao};
}

// Clears `out` first, and fills it only after the whole file has been read, so an error leaves an
// empty sprite.
std::string decode_aseprite(std::span<const uint8_t> bytes, AsepriteSprite& out) {
    out = {};
    if (bytes.size() < 128 || read_le16(bytes.data() + 4) != 0xA5E0) return "not an Aseprite file";
    Sprite s;
    const uint32_t frames = read_le16(bytes.data() + 6);
    s.width = read_le16(bytes.data() + 8);
    s.height = read_le16(bytes.data() + 10);
    s.depth = read_le16(bytes.data() + 12);
    s.flags = read_le32(bytes.data() + 14);
    s.transparent = bytes[28];
    if (s.width == 0 || s.height == 0) return "canvas size out of range";
    if (s.depth != 8 && s.depth != 16 && s.depth != 32) return "unknown colour depth";
    if (frames == 0) return "the file holds no frames";
    if (uint64_t(s.width) * s.height * frames > kMaxPixels) return "too many frames for their size";
    // Must be set before read_frames, which sizes cels and tilesets by it.
    s.bpp = s.depth / 8;
    // Starts from an opaque grey ramp, so indices that no palette chunk sets still have a colour.
    for (uint32_t i = 0; i < 256; ++i) s.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};
    if (std::string e = read_frames(bytes, s, frames); !e.empty()) return e;

    const uint64_t frame_bytes = uint64_t(s.width) * s.height * 4;
    out.pixels.assign(size_t(frame_bytes * frames), 0);
    out.durations.resize(frames);
    for (uint32_t f = 0; f < frames; ++f) {
        compose_frame(s, s.frames[f], out.pixels.data() + f * frame_bytes);
        out.durations[f] = s.frames[f].duration;
    }
    out.width = s.width;
    out.height = s.height;
    out.frame_count = frames;
    out.tags = std::move(s.tags);
    out.layer_count = uint32_t(s.layers.size());
    for (const Frame& f : s.frames) out.cel_count += f.cels.size();
    return {};
}

}  // namespace tarnwick::codecs
