/*
 * Turns 8-bit pixels into complete PNG files in memory, and also offers the chunk, filter and
 * resize steps singly. Both encoders check sizes in 64 bits, have filter_rows choose a filter for
 * each row, and pass the result to assemble, which compresses it and wraps it in chunks. The RGBA
 * path reads blue, green, red, alpha and reorders them; the channel path copies samples as they
 * are. Input that fails the size checks gives an empty vector from the encoders.
 */
#include "tarnwick/base/png_writer.h"

#include <array>
#include <cstring>

namespace tarnwick {

namespace {

constexpr uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Entry i is the CRC register after byte i has been shifted through bit by bit, low bit first.
// With the table built at compile time, crc32_update needs one lookup per byte.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

// a x b in 64 bits, false on overflow.
bool mul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours, taking the one
// nearest to a + b - c. For 10, 20, 10 the estimate is 20, so b wins. Ties must go to a, then b,
// because a PNG decoder repeats the same choice.
inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    int p = int(a) + int(b) - int(c);
    int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Distance from zero of a byte read as a signed difference: 3 gives 3, 255 gives 1, 128 gives 128.
inline uint32_t magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

// Filters rows supplied by `fetch(row, raw)` (which fills the raw bytes of
// one row) into `out`: one filter-type byte and `row_bytes` bytes per row.
template <typename Fetch>
std::vector<uint8_t> filter_rows(uint64_t rows, size_t row_bytes, size_t bpp, Fetch fetch) {
    std::vector<uint8_t> out;
    // The callers have already checked that this product fits in size_t.
    out.reserve(size_t(rows) * (row_bytes + 1));
    // PNG treats the row above the first one as all zeros, hence the zeroed start.
    std::vector<uint8_t> current(row_bytes), previous(row_bytes, 0);
    std::array<std::vector<uint8_t>, 5> candidate;
    for (auto& c : candidate) c.resize(row_bytes);
    for (uint64_t r = 0; r < rows; ++r) {
        fetch(r, current.data());
        const uint8_t* raw = current.data();
        const uint8_t* up = previous.data();
        uint8_t* none = candidate[0].data();
        uint8_t* sub = candidate[1].data();
        uint8_t* upf = candidate[2].data();
        uint8_t* avg = candidate[3].data();
        uint8_t* pae = candidate[4].data();
        uint32_t cost[5] = {0, 0, 0, 0, 0};
        // The first pixel has no left neighbour, so a and c count as 0: sub leaves the byte as it
        // is and average subtracts half of the byte above.
        for (size_t i = 0; i < bpp && i < row_bytes; ++i) {
            uint8_t x = raw[i], b = up[i];
            none[i] = x;
            sub[i] = x;
            upf[i] = uint8_t(x - b);
            avg[i] = uint8_t(x - (b >> 1));
            pae[i] = uint8_t(x - paeth(0, b, 0));
        }
        // Differences wrap modulo 256, and the decoder's addition wraps back: 5 after a left byte
        // of 10 is stored as 251.
        for (size_t i = bpp; i < row_bytes; ++i) {
            uint8_t x = raw[i], a = raw[i - bpp], b = up[i], c = up[i - bpp];
            none[i] = x;
            sub[i] = uint8_t(x - a);
            upf[i] = uint8_t(x - b);
            avg[i] = uint8_t(x - ((unsigned(a) + b) >> 1));
            pae[i] = uint8_t(x - paeth(a, b, c));
        }
        // The filter with the smallest sum of magnitudes wins, a usual estimate of what compresses
        // best. A tie keeps the lower filter number.
        for (int f = 0; f < 5; ++f) {
            const uint8_t* c = candidate[size_t(f)].data();
            uint32_t sum = 0;
            for (size_t i = 0; i < row_bytes; ++i) sum += magnitude(c[i]);
            cost[f] = sum;
        }
        int best = 0;
        for (int f = 1; f < 5; ++f)
            if (cost[f] < cost[best]) best = f;
        out.push_back(uint8_t(best));
        out.insert(out.end(), candidate[size_t(best)].begin(), candidate[size_t(best)].end());
        // This row becomes the upper neighbour of the next. The other buffer still holds older
        // bytes, so fetch has to fill the whole row each time.
        current.swap(previous);
    }
    return out;
}

std::vector<uint8_t> assemble(std::span<const uint8_t> filtered, uint32_t width, uint32_t height,
                              uint8_t colour_type) {
    std::vector<uint8_t> stream = zlib_compress(filtered);
    std::vector<uint8_t> out(png_signature, png_signature + 8);
    // Eight signature bytes, 25 for the header chunk (13 of data plus 12 of framing), 12 more for
    // each data chunk and 12 for the end chunk.
    out.reserve(8 + 25 + stream.size() + (stream.size() / png_max_chunk + 1) * 12 + 12);
    std::vector<uint8_t> ihdr = png_ihdr(width, height);
    // Byte 9 of the header is the colour type, after two 4-byte sizes and the bit depth. It must
    // match the channel count the rows were filtered with.
    ihdr[9] = colour_type;
    append_png_chunk(out, "IHDR", ihdr);
    append_png_idat(out, stream);
    append_png_chunk(out, "IEND", {});
    return out;
}

}  // namespace

// Works on the raw register, so data can come in pieces: start with 0xFFFFFFFF, pass each result
// on, and invert the last one.
uint32_t crc32_update(std::span<const uint8_t> data, uint32_t running) {
    for (uint8_t b : data) running = crc_table[(running ^ b) & 0xFF] ^ (running >> 8);
    return running;
}

void append_be32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Nothing is appended when this returns false. The length field counts the data alone, while the
// CRC covers type and data.
bool append_png_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
    if (data.size() > png_max_chunk || type.size() != 4) return false;
    append_be32(out, uint32_t(data.size()));
    const uint8_t* t = reinterpret_cast<const uint8_t*>(type.data());
    out.insert(out.end(), t, t + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = crc32_update({t, 4}, 0xFFFFFFFF);
    append_be32(out, ~crc32_update(data, crc));
    return true;
}

void append_png_idat(std::vector<uint8_t>& out, std::span<const uint8_t> stream, uint32_t max_chunk) {
    if (max_chunk == 0 || max_chunk > png_max_chunk) max_chunk = png_max_chunk;
    // The loop body runs before the test, so an empty stream still yields one empty IDAT chunk.
    do {
        size_t take = stream.size() < max_chunk ? stream.size() : max_chunk;
        append_png_chunk(out, "IDAT", stream.first(take));
        stream = stream.subspan(take);
    } while (!stream.empty());
}

std::vector<uint8_t> png_ihdr(uint32_t width, uint32_t height) {
    std::vector<uint8_t> b;
    append_be32(b, width);
    append_be32(b, height);
    // Bit depth 8 and colour type 6 (RGBA), then the standard compression and filter methods and
    // no interlacing.
    b.insert(b.end(), {8, 6, 0, 0, 0});
    return b;
}

uint8_t png_colour_type(uint8_t channels) {
    switch (channels) {
    case 1: return 0;
    case 2: return 4;
    case 3: return 2;
    default: return 6;
    }
}

// Cuts the rectangle at x, y out of a tightly packed picture and returns filtered rows, not yet
// compressed. An empty result means an empty rectangle, one reaching outside the picture, or too
// few pixels.
std::vector<uint8_t> filter_png_rows(std::span<const uint8_t> pixels, uint32_t picture_width,
                                     uint32_t picture_height, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                     int32_t alpha_mode) {
    uint64_t area, bytes, row_bytes, total;
    // x + w is summed in 64 bits, as a 32-bit sum could wrap and pass the bounds test.
    if (w == 0 || h == 0 || !mul(picture_width, picture_height, area) || !mul(area, 4, bytes) ||
        pixels.size() < bytes || uint64_t(x) + w > picture_width || uint64_t(y) + h > picture_height ||
        !mul(w, 4, row_bytes) || !mul(row_bytes + 1, h, total) || total > SIZE_MAX)
        return {};
    const uint8_t* base = pixels.data();
    const uint64_t stride = uint64_t(picture_width) * 4;
    return filter_rows(h, size_t(row_bytes), 4, [&](uint64_t r, uint8_t* raw) {
        const uint8_t* src = base + (uint64_t(y) + r) * stride + uint64_t(x) * 4;
        for (uint32_t i = 0; i < w; ++i, src += 4, raw += 4) {
            uint8_t b = src[0], g = src[1], red = src[2], a = alpha_mode == png_alpha_opaque ? 255 : src[3];
            if (alpha_mode == png_alpha_premultiplied && a != 255) {
                // At alpha 0 the colour cannot be recovered, and undo would divide by zero.
                if (a == 0) {
                    red = g = b = 0;
                } else {
                    auto undo = [a](uint8_t c) {
                        // Divides by alpha with rounding: 64 at alpha 128 gives (16320 + 64) / 128
                        // = 128. A colour above its alpha would pass 255, so it is capped.
                        unsigned v = (unsigned(c) * 255 + a / 2) / a;
                        return uint8_t(v > 255 ? 255 : v);
                    };
                    red = undo(red);
                    g = undo(g);
                    b = undo(b);
                }
            }
            raw[0] = red;
            raw[1] = g;
            raw[2] = b;
            raw[3] = a;
        }
    });
}

std::vector<uint8_t> encode_png(std::span<const uint8_t> pixels, int32_t width, int32_t height, int32_t alpha_mode) {
    if (width <= 0 || height <= 0) return {};
    std::vector<uint8_t> filtered = filter_png_rows(pixels, uint32_t(width), uint32_t(height), 0, 0,
                                                    uint32_t(width), uint32_t(height), alpha_mode);
    // A valid picture has at least one filter byte per row, so empty can only mean rejected input.
    if (filtered.empty()) return {};
    return assemble(filtered, uint32_t(width), uint32_t(height), 6);
}

std::vector<uint8_t> encode_png_channels(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                         uint8_t channels) {
    uint64_t area, bytes, row_bytes, total;
    if (width == 0 || height == 0 || width > png_max_dimension || height > png_max_dimension || channels == 0 ||
        !mul(width, height, area) || !mul(area, channels, bytes) || pixels.size() < bytes ||
        !mul(width, channels, row_bytes) || !mul(row_bytes + 1, height, total) || total > SIZE_MAX)
        return {};
    const uint8_t* base = pixels.data();
    std::vector<uint8_t> filtered = filter_rows(height, size_t(row_bytes), channels, [&](uint64_t r, uint8_t* raw) {
        std::memcpy(raw, base + r * row_bytes, size_t(row_bytes));
    });
    return assemble(filtered, width, height, png_colour_type(channels));
}

// An overflowing target size gives an empty vector; an unusable source gives a target of the right
// size filled with zeros.
std::vector<uint8_t> resize_nearest_rgba8(std::span<const uint8_t> pixels, uint32_t source_width,
                                          uint32_t source_height, uint32_t target_width, uint32_t target_height) {
    uint64_t target_area, target_bytes;
    if (!mul(target_width, target_height, target_area) || !mul(target_area, 4, target_bytes) ||
        target_bytes > SIZE_MAX)
        return {};
    std::vector<uint8_t> out(size_t(target_bytes), 0);
    uint64_t source_area, source_bytes;
    if (source_width == 0 || source_height == 0 || !mul(source_width, source_height, source_area) ||
        !mul(source_area, 4, source_bytes) || pixels.size() < source_bytes)
        return out;
    uint8_t* o = out.data();
    for (uint64_t ty = 0; ty < target_height; ++ty) {
        // Rounds down, so 4 rows shrunk to 2 take rows 0 and 2, and 2 rows grown to 4 take 0, 0,
        // 1, 1.
        uint64_t sy = uint64_t(source_height) * ty / target_height;
        if (sy >= source_height) sy = source_height - 1;
        const uint8_t* row = pixels.data() + sy * source_width * 4;
        for (uint64_t tx = 0; tx < target_width; ++tx, o += 4) {
            uint64_t sx = uint64_t(source_width) * tx / target_width;
            if (sx >= source_width) sx = source_width - 1;
            std::memcpy(o, row + sx * 4, 4);
        }
    }
    return out;
}

}  // namespace tarnwick
