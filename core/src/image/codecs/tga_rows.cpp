/*
 * Decodes a TGA file into a single row buffer that is handed to the callback each time it fills.
 * The header is checked first, then a palette, if there is one, is turned into RGBA as a whole,
 * and then one loop reads raw pixels or run-length packets. The read position `at` stays within
 * the data throughout, which the checks of the form b.size() - at rely on: past the end they would
 * wrap.
 */
#include "image/codecs/tga_rows.h"

#include <algorithm>
#include <vector>

#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick {

namespace {

uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// A stored value of `bytes` bytes as RGBA: 1 grey, 2 grey and alpha (or
// 5-5-5 colour when `rgb16`), 3 BGR, 4 BGRA.
uint32_t colour_of(const uint8_t* p, uint32_t bytes, bool rgb16) {
    switch (bytes) {
        case 1: return pack(p[0], p[0], p[0], 255);
        case 2: {
            if (!rgb16) return pack(p[0], p[0], p[0], p[1]);
            const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            // Red sits in the top five bits. Five bits spread to eight as v * 255 / 31: 31 gives
            // 255 and 16 gives 131.
            return pack(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31, 255);
        }
        case 3: return pack(p[2], p[1], p[0], 255);
        default: return pack(p[2], p[1], p[0], p[3]);
    }
}

}  // namespace

bool tga_stream_rows(ByteView b, const std::function<bool(uint32_t y, const uint32_t* rgba)>& row) {
    if (b.size() < 18) return false;
    const uint32_t id_length = b[0], map_type = b[1], type = b[2];
    const uint32_t map_first = codecs::read_le16(b, 3), map_length = codecs::read_le16(b, 5), map_bits = b[7];
    const uint32_t w = codecs::read_le16(b, 12), h = codecs::read_le16(b, 14), bits = b[16], descriptor = b[17];
    const bool rle = type > 8;
    // Types 9 to 11 are the run-length forms of 1 to 3, so one set of kinds serves both.
    const uint32_t kind = rle ? type - 8 : type;  // 1 colour-mapped, 2 true colour, 3 grey
    if (w == 0 || h == 0 || (kind != 1 && kind != 2 && kind != 3) || map_type > 1) return false;
    // Colour-mapped pixels need a palette and the other kinds must come without one. A palette
    // whose first index is not 0 is refused, as pixel() looks indices up without an offset.
    if ((kind == 1) != (map_type == 1) || map_first != 0) return false;
    // The stored value's bytes and what they hold.
    uint32_t value_bytes = 0, colour_bytes = 0;
    bool rgb16 = false;
    // Turns a bit depth into stored bytes. It is asked about the palette's entries for kind 1 and
    // about the pixels otherwise, so rgb16 describes whichever of them holds the colour.
    auto bytes_of = [&](uint32_t n, bool grey, uint32_t& out) {
        if (n == 8) out = 1;
        else if (n == 15 || n == 16) out = 2, rgb16 = !(n == 16 && grey);
        else if (n == 24 || n == 32) out = n / 8;
        else return false;
        return true;
    };
    std::vector<uint32_t> palette;
    size_t at = 18 + id_length;
    if (kind == 1) {
        if ((bits != 8 && bits != 16) || map_length == 0 || !bytes_of(map_bits, false, colour_bytes)) return false;
        value_bytes = bits / 8;
        if (at + size_t(map_length) * colour_bytes > b.size()) return false;
        palette.resize(map_length);
        for (uint32_t i = 0; i < map_length; ++i) palette[i] = colour_of(b.data() + at + size_t(i) * colour_bytes, colour_bytes, rgb16);
        at += size_t(map_length) * colour_bytes;
    } else {
        if (!bytes_of(bits, kind == 3, value_bytes)) return false;
        if (map_type == 1) at += size_t(map_length) * ((map_bits + 7) / 8);
        if (at > b.size()) return false;
    }
    auto pixel = [&](const uint8_t* p) {
        if (kind != 1) return colour_of(p, value_bytes, rgb16);
        const uint32_t index = value_bytes == 1 ? p[0] : uint32_t(p[0]) | uint32_t(p[1]) << 8;
        return palette[index < map_length ? index : 0];
    };
    const bool top_down = descriptor & 0x20, right_to_left = descriptor & 0x10;
    std::vector<uint32_t> out(w);
    // The packet state lives outside the row loop, so a packet may run past the end of one row and
    // go on in the next.
    uint32_t packet_left = 0;
    bool repeat = false;
    uint32_t repeated = 0;
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t px;
            if (!rle) {
                if (b.size() - at < value_bytes) return false;
                px = pixel(b.data() + at);
                at += value_bytes;
            } else {
                if (packet_left == 0) {
                    if (at >= b.size()) return false;
                    const uint8_t head = b[at++];
                    // The low seven bits hold the count less one: 0x83 repeats one value 4 times,
                    // 0x03 is followed by 4 separate values.
                    packet_left = (head & 0x7F) + 1u;
                    repeat = head & 0x80;
                    if (repeat) {
                        if (b.size() - at < value_bytes) return false;
                        repeated = pixel(b.data() + at);
                        at += value_bytes;
                    }
                }
                if (repeat) {
                    px = repeated;
                } else {
                    if (b.size() - at < value_bytes) return false;
                    px = pixel(b.data() + at);
                    at += value_bytes;
                }
                --packet_left;
            }
            out[right_to_left ? w - 1 - x : x] = px;
        }
        // A picture stored bottom row first goes out with y counting down: with h = 4 the first
        // stored row is y = 3.
        if (!row(top_down ? r : h - 1 - r, out.data())) return false;
    }
    return true;
}

}  // namespace tarnwick
