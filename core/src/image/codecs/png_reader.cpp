#include "image/codecs/png_rows.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/saturating.h"
#include "image/codecs/picture_coverage.h"

namespace tarnwick {

namespace {

struct PngHead {
    uint32_t width = 0, height = 0;
    uint32_t depth = 0, colour = 0;
    uint32_t channels = 0;  // samples a pixel as stored
};

// What a grey level of 1, 2, 4 or 8 bits is multiplied by to span 0..255.
constexpr uint32_t kDepthScale[9] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 0x01};

// Channels of colour types 0, 2, 3, 4, 6; 0 for the others.
uint32_t channels_of(uint32_t colour) {
    static constexpr uint32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    return colour < 7 ? kChannels[colour] : 0;
}

bool depth_allowed(uint32_t colour, uint32_t depth) {
    switch (colour) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2: case 4: case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes a row's filter in place for pixels of S bytes (n a multiple of S).
// The pixel to the left and the one above it stay in registers, one chain
// per byte of the pixel, so no byte waits on the store of the byte before
// it; the zeros left of the first pixel start the chains.
template <size_t S>
void unfilter_pixels(uint8_t type, uint8_t* row, const uint8_t* above, size_t n) {
    uint8_t left[S] = {}, corner[S] = {};
    switch (type) {
        case 1:
            for (size_t i = 0; i < n; i += S)
                for (size_t c = 0; c < S; ++c) row[i + c] = left[c] = uint8_t(row[i + c] + left[c]);
            return;
        case 2:
            for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + above[i]);
            return;
        case 3:
            for (size_t i = 0; i < n; i += S)
                for (size_t c = 0; c < S; ++c)
                    row[i + c] = left[c] = uint8_t(row[i + c] + ((left[c] + above[i + c]) >> 1));
            return;
        case 4:
            for (size_t i = 0; i < n; i += S)
                for (size_t c = 0; c < S; ++c) {
                    const uint8_t up = above[i + c];
                    row[i + c] = left[c] = uint8_t(row[i + c] + paeth(left[c], up, corner[c]));
                    corner[c] = up;
                }
            return;
        default: return;
    }
}

// Undoes a row's filter in place against the row above (zeros above the
// first); `step` is the bytes of a pixel, at least 1 (1 for samples of
// fewer than 8 bits, whose filter works on whole bytes).
bool unfilter(uint8_t type, uint8_t* row, const uint8_t* above, size_t n, size_t step) {
    if (type == 0) return true;
    if (type > 4) return false;
    switch (step) {
        case 1: unfilter_pixels<1>(type, row, above, n); break;
        case 2: unfilter_pixels<2>(type, row, above, n); break;
        case 3: unfilter_pixels<3>(type, row, above, n); break;
        case 4: unfilter_pixels<4>(type, row, above, n); break;
        case 6: unfilter_pixels<6>(type, row, above, n); break;
        default: unfilter_pixels<8>(type, row, above, n); break;
    }
    return true;
}

class RowReader {
public:
    RowReader(const PngHead& h, const uint8_t* palette, bool has_trans, const uint16_t trans[3])
        : h_(h), has_trans_(has_trans) {
        std::memcpy(palette_, palette, sizeof palette_);
        // Samples of 8 bits or fewer meet the low byte of each tRNS value,
        // spread like the grey levels (and kept to a byte), as the
        // whole-picture reader has them.
        for (int k = 0; k < 3; ++k)
            trans_[k] = h.depth == 16 ? trans[k] : uint16_t(uint8_t((trans[k] & 255) * kDepthScale[h.depth]));
        bits_ = h.depth * h.channels;
        stored_ = (size_t(h.width) * bits_ + 7) / 8;
        step_ = std::max<size_t>(1, bits_ / 8);
        row_.assign(stored_ + 1, 0);
        above_.assign(stored_ + 1, 0);
        rgba_.resize(h.width);
    }

    uint32_t rows_done() const { return y_; }
    bool done() const { return y_ >= h_.height; }

    // Takes inflated bytes; false on a bad filter type or when `row` says stop.
    template <class Row>
    bool take(const uint8_t* data, size_t n, const Row& row) {
        while (n > 0 && !done()) {
            const size_t k = std::min(n, row_.size() - filled_);
            std::memcpy(row_.data() + filled_, data, k);
            filled_ += k, data += k, n -= k;
            if (filled_ < row_.size()) break;
            filled_ = 0;
            uint8_t* bytes = row_.data() + 1;
            if (!unfilter(row_[0], bytes, above_.data() + 1, stored_, step_)) return false;
            convert(bytes);
            if (!row(y_, rgba_.data())) return false;
            row_.swap(above_);  // this row is the next one's above
            ++y_;
        }
        return true;
    }

private:
    static uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

    void convert(const uint8_t* in) {
        const uint32_t w = h_.width;
        uint32_t* out = rgba_.data();
        if (h_.depth < 8) {
            // Indices, or grey spread over 0..255; tRNS grey is compared
            // after the spread, as the whole-picture reader does.
            const uint32_t d = h_.depth, mask = (1u << d) - 1;
            for (uint32_t x = 0; x < w; ++x) {
                const uint64_t bit = uint64_t(x) * d;
                const uint32_t v = (in[bit >> 3] >> (8 - d - (bit & 7))) & mask;
                if (h_.colour == 3) {
                    out[x] = palette_entry(v);
                } else {
                    const uint32_t g = v * kDepthScale[d];
                    out[x] = pack(g, g, g, has_trans_ && g == trans_[0] ? 0 : 255);
                }
            }
            return;
        }
        const bool wide = h_.depth == 16;
        // 8-bit colour with or without alpha, the common pictures, without
        // the per-pixel choice below.
        if (!wide && h_.colour == 2 && !has_trans_) {
            for (uint32_t x = 0; x < w; ++x, in += 3) out[x] = pack(in[0], in[1], in[2], 255);
            return;
        }
        if (!wide && h_.colour == 6) {
            for (uint32_t x = 0; x < w; ++x, in += 4) out[x] = pack(in[0], in[1], in[2], in[3]);
            return;
        }
        const size_t bytes = wide ? 2 : 1;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = in + size_t(x) * h_.channels * bytes;
            // The high byte of each 16-bit sample; tRNS is compared at full width.
            auto s = [&](uint32_t c) { return uint32_t(p[c * bytes]); };
            auto full = [&](uint32_t c) { return wide ? uint32_t(p[2 * c]) << 8 | p[2 * c + 1] : uint32_t(p[c]); };
            switch (h_.colour) {
                case 0: {
                    const bool clear = has_trans_ && full(0) == trans_[0];
                    out[x] = pack(s(0), s(0), s(0), clear ? 0 : 255);
                    break;
                }
                case 2: {
                    const bool clear = has_trans_ && full(0) == trans_[0] && full(1) == trans_[1] && full(2) == trans_[2];
                    out[x] = pack(s(0), s(1), s(2), clear ? 0 : 255);
                    break;
                }
                case 3: out[x] = palette_entry(p[0]); break;
                case 4: out[x] = pack(s(0), s(0), s(0), s(1)); break;
                default: out[x] = pack(s(0), s(1), s(2), s(3)); break;
            }
        }
    }

    uint32_t palette_entry(uint32_t i) const {
        const uint8_t* e = palette_ + 4 * i;
        return pack(e[0], e[1], e[2], e[3]);
    }

    PngHead h_;
    uint8_t palette_[1024];
    bool has_trans_;
    uint16_t trans_[3];
    uint32_t bits_ = 0;
    size_t stored_ = 0, step_ = 1, filled_ = 0;
    uint32_t y_ = 0;
    std::vector<uint8_t> row_, above_;  // each with its filter byte first
    std::vector<uint32_t> rgba_;
};

struct Inflater {
    z_stream z{};
    bool open = false;
    ~Inflater() {
        if (open) inflateEnd(&z);
    }
};

}  // namespace

bool png_idat_can_cover(uint64_t idat, uint64_t width, uint64_t height, uint64_t bits) {
    const uint64_t row_bytes = 1 + (saturating_mul(width, bits) + 7) / 8;
    const uint64_t rows = saturating_mul(idat, 1032) / row_bytes;
    return data_can_cover(saturating_mul(rows, width), width, height);
}

bool png_stream_rows(ByteView b, const std::function<bool(uint32_t y, const uint32_t* rgba)>& row,
                     const BytesDone& done) {
    if (b.size() < 8 + 25) return false;
    size_t at = 8;
    PngHead h;
    uint8_t palette[1024];
    for (int i = 0; i < 256; ++i) palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = 0, palette[4 * i + 3] = 255;
    uint32_t palette_size = 0;
    bool has_trans = false, seen_header = false, in_data = false, data_ended = false;
    uint16_t trans[3] = {0, 0, 0};
    std::vector<uint8_t> out(64 * 1024);
    Inflater inf;
    std::optional<RowReader> reader;
    uint64_t idat = 0;  // data bytes of the IDAT chunks reached
    uint8_t zlib_head[2] = {0, 0};
    uint32_t zlib_head_size = 0;
    while (at + 12 <= b.size()) {
        done(at);  // every chunk before this one has been read for good
        const uint32_t length = codecs::read_be32(b, at);
        if (length > b.size() - at - 12) return false;
        const uint8_t* type = b.data() + at + 4;
        const uint8_t* data = b.data() + at + 8;
        at += 12 + size_t(length);
        if (!seen_header) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
            h.width = codecs::read_be32(data);
            h.height = codecs::read_be32(data + 4);
            h.depth = data[8], h.colour = data[9];
            // Compression, filter method 0; no interlace.
            if (data[10] != 0 || data[11] != 0 || data[12] != 0) return false;
            if (h.width == 0 || h.height == 0 || !depth_allowed(h.colour, h.depth)) return false;
            h.channels = channels_of(h.colour);
            seen_header = true;
            continue;
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (data_ended || (h.colour == 3 && palette_size == 0)) return false;
            // No later chunk holds more data than the bytes after this one:
            // once even that could not cover the picture, nothing is
            // inflated (the whole decode refuses such a file).
            idat += length;
            if (!png_idat_can_cover(idat + (b.size() - at), h.width, h.height, uint64_t(h.depth) * h.channels))
                return false;
            if (!in_data) {
                in_data = true;
                reader.emplace(h, palette, has_trans, trans);
            }
            // The zlib header is read here and the DEFLATE data inflated
            // raw: every row is handed on before the checksum after the
            // data could be compared, so zlib is spared summing it.
            uint32_t used = 0;
            while (zlib_head_size < 2 && used < length) zlib_head[zlib_head_size++] = data[used++];
            if (zlib_head_size < 2) continue;
            if (!inf.open) {
                const uint32_t cmf = zlib_head[0], flg = zlib_head[1];
                if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf << 8 | flg) % 31 != 0 || (flg & 0x20) != 0)
                    return false;
                if (inflateInit2(&inf.z, -15) != Z_OK) return false;
                inf.open = true;
            }
            inf.z.next_in = const_cast<Bytef*>(data + used);
            inf.z.avail_in = length - used;
            // Until the chunk's bytes are used and inflate holds no more
            // output for them (a full output buffer may leave some behind).
            while (!reader->done()) {
                inf.z.next_out = out.data();
                inf.z.avail_out = uInt(out.size());
                const int r = inflate(&inf.z, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return false;
                if (!reader->take(out.data(), out.size() - inf.z.avail_out, row)) return false;
                if (r != Z_OK || (inf.z.avail_in == 0 && inf.z.avail_out != 0)) break;
            }
            if (reader->done()) return true;
            continue;
        }
        if (in_data) data_ended = true;
        if (std::memcmp(type, "PLTE", 4) == 0) {
            if (in_data || length % 3 != 0 || length / 3 > 256 || length == 0) return false;
            palette_size = length / 3;
            for (uint32_t i = 0; i < palette_size; ++i)
                palette[4 * i] = data[3 * i], palette[4 * i + 1] = data[3 * i + 1], palette[4 * i + 2] = data[3 * i + 2];
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (in_data) return false;
            if (h.colour == 3) {
                if (palette_size == 0 || length > palette_size) return false;
                for (uint32_t i = 0; i < length; ++i) palette[4 * i + 3] = data[i];
            } else if (h.colour == 0 && length == 2) {
                trans[0] = uint16_t(codecs::read_be16(data));
                has_trans = true;
            } else if (h.colour == 2 && length == 6) {
                for (int k = 0; k < 3; ++k) trans[k] = uint16_t(codecs::read_be16(data + 2 * k));
                has_trans = true;
            } else {
                return false;
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return false;
        } else if (!(type[0] & 0x20)) {
            return false;  // a critical chunk not read here (CgBI among them)
        }
    }
    return false;
}

}  // namespace tarnwick
