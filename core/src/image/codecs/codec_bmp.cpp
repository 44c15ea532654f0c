// Windows bitmaps (.bmp): the 14-byte file header, then a core (12-byte),
// info (40 to 124-byte) or OS/2 version 2 (16 to 64-byte) DIB header, an
// optional palette and the pixel rows,
// bottom-up unless the stored height is negative. Palette, 16-, 24- and
// 32-bit pixels, bit-field masks and RLE4/RLE8 bodies are read here; a body
// that is a PNG or JPEG stream goes to the stb decoder.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/codecs/expand_palette.h"
#include "image/codecs/picture_coverage.h"
#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/image/row_box_filter.h"

namespace tarnwick {

namespace {

// One channel's place in a pixel: the lowest set bit of its mask and the length of the run of ones
// from there. Width 0 means the channel is absent.
struct MaskField {
    uint32_t shift = 0;
    uint32_t width = 0;
};

// What parse_bmp_header hands on. After a success, width and height are non-zero, pixel_offset is
// not past the end of the file and pixel_bytes is everything from there to the end, which may be
// 0. The depth and compression are not yet checked; decode_bmp_rows does that.
struct BmpHeader {
    uint64_t pixel_offset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool top_down = false;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t palette_count = 0;
    uint64_t palette_offset = 0;
    // Bytes per palette entry: 4, or 3 after the 12-byte header.
    uint32_t palette_entry = 4;
    MaskField red, green, blue, alpha;
    uint64_t pixel_bytes = 0;
    // An OS/2 version 2 header: the info header's first fields, cut at any
    // length from 16 bytes (absent ones are 0) or followed by OS/2's own
    // (64 bytes); compressions 3 and 4 mean Huffman 1-D and RLE24 there.
    bool os2 = false;
};

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Where decoded rows go: the whole picture, or one row at a time into a
// thumbnail's box filter. Every picture row is begun and ended once, in the
// file's order; a row begins opaque black, and rows the file does not reach
// are ended as they began. Nothing is allocated before start(), which comes
// once the file is known to hold enough for its size.
class BmpRows {
public:
    virtual ~BmpRows() = default;
    virtual void start() = 0;
    virtual uint32_t* begin_row(uint32_t y) = 0;  // y from the top, width pixels
    virtual void end_row(uint32_t y) = 0;
};

// What the rows alone do not say.
struct BmpOutcome {
    // Empty unless the file ended before the last row.
    std::string note;
    // A plain 32-bit file whose fourth bytes are all zero meant them as
    // padding: its alpha is 1 throughout.
    bool force_opaque = false;
};

using codecs::read_le16;
using codecs::read_le32;
inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// 0x03E0 gives shift 5 and width 5. Only the lowest run of ones counts: 0xF0F gives shift 0 and
// width 4. A zero mask must return early, as the first loop would find no bit to stop at; the
// limit of 32 in the second keeps the shift defined for a mask that reaches the top bit.
MaskField mask_shift_width(uint32_t mask) {
    if (mask == 0) return {};
    uint32_t shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    uint32_t width = 0;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1u)) ++width;
    return {shift, width};
}

Result<BmpHeader> parse_bmp_header(ByteView b) {
    using R = Result<BmpHeader>;
    // 18 bytes cover the pixel offset at 10 and the DIB header size at 14, the two fields read
    // before the size is known.
    if (b.size() < 18) return R::failure("bmp: shorter than a header");
    if (b[0] != 'B' || b[1] != 'M') return R::failure("bmp: not a BMP (bad signature)");
    BmpHeader h;
    const uint32_t declared = read_le32(b, 10);
    const uint32_t s = read_le32(b, 14);
    // The sum is made in 64 bits, since a header size near the 32-bit maximum would wrap and pass.
    if (s < 12 || b.size() < uint64_t(s) + 14) return R::failure("bmp: truncated or unknown DIB header");
    // The 12-byte header has 16-bit sides and no compression field, so compression stays 0.
    if (s == 12) {
        h.width = read_le16(b, 18);
        h.height = read_le16(b, 20);
        h.bits = read_le16(b, 24);
        h.palette_entry = 3;
    } else if (s < 16) {
        return R::failure("bmp: unknown DIB header size");
    } else if (s < 40 || s == 64) {
        h.os2 = true;
        h.width = read_le32(b, 18);
        h.height = read_le32(b, 22);
        if (int32_t(h.width) <= 0) return R::failure("bmp: non-positive width");
        if (int32_t(h.height) < 0) return R::failure("bmp: OS/2 bitmaps are stored bottom-up; the height is negative");
        h.bits = read_le16(b, 28);
        // Each field is read only if the header reaches it: compression ends at byte 34, that is
        // 14 + 20, and the palette count at byte 50, that is 14 + 36. The depth ends at byte 30
        // and is covered by the minimum of 16.
        if (s >= 20) h.compression = read_le32(b, 30);
        if (s >= 36) h.palette_count = read_le32(b, 46);
    } else {
        const int32_t w = int32_t(read_le32(b, 18));
        if (w <= 0) return R::failure("bmp: non-positive width");
        const int32_t hh = int32_t(read_le32(b, 22));
        h.width = uint32_t(w);
        h.top_down = hh < 0;
        // Negated as unsigned, because the most negative height has no positive int32 counterpart;
        // it becomes 2147483648.
        h.height = hh < 0 ? uint32_t(0) - uint32_t(hh) : uint32_t(hh);
        h.bits = read_le16(b, 28);
        h.compression = read_le32(b, 30);
        h.palette_count = read_le32(b, 46);
    }
    if (h.width == 0) return R::failure("bmp: the picture is 0 pixels wide");
    if (h.height == 0) return R::failure("bmp: the picture is 0 pixels high");
    // The first byte after the headers, and after any masks that follow them. The palette begins
    // here.
    uint64_t end = uint64_t(s) + 14;
    // A 40-byte header has its masks behind it, at byte 54, so they push end forward by 12 or 16
    // bytes.
    if ((h.compression == 3 || h.compression == 6) && s == 40) {
        end += h.compression == 6 ? 16 : 12;
        if (b.size() < end) return R::failure("bmp: truncated bitfield masks");
        h.red = mask_shift_width(read_le32(b, 54));
        h.green = mask_shift_width(read_le32(b, 58));
        h.blue = mask_shift_width(read_le32(b, 62));
        if (h.compression == 6) h.alpha = mask_shift_width(read_le32(b, 66));
    } else if (s >= 52 && !h.os2) {
        h.red = mask_shift_width(read_le32(b, 54));
        h.green = mask_shift_width(read_le32(b, 58));
        h.blue = mask_shift_width(read_le32(b, 62));
        if (s >= 56) h.alpha = mask_shift_width(read_le32(b, 66));
    }
    // Without any colour mask, 16-bit pixels are read as 5-5-5 and 32-bit ones as 8-8-8. Alpha
    // keeps whatever was found above.
    if (h.red.width == 0 && h.green.width == 0 && h.blue.width == 0) {
        if (h.bits == 16) {
            h.red = mask_shift_width(0x7C00);
            h.green = mask_shift_width(0x03E0);
            h.blue = mask_shift_width(0x001F);
        } else if (h.bits == 32) {
            h.red = mask_shift_width(0xFF0000);
            h.green = mask_shift_width(0xFF00);
            h.blue = mask_shift_width(0xFF);
        }
    }
    uint64_t palette_end = 0;
    if (h.bits >= 1 && h.bits <= 8) {
        h.palette_offset = end;
        // An absent or oversized count becomes the full palette of the depth, such as 16 entries
        // for 4 bits.
        if (h.palette_count == 0 || h.palette_count > 256) h.palette_count = 1u << h.bits;
        palette_end = h.palette_offset + uint64_t(h.palette_count) * h.palette_entry;
    }
    // The declared offset is used only if it lies behind the headers and inside the file;
    // otherwise the pixels are taken to follow the palette. With a 40-byte header and 256
    // four-byte entries that is 54 + 1024 = 1078.
    if (declared >= end && declared < b.size()) h.pixel_offset = declared;
    else h.pixel_offset = std::max(end, palette_end);
    // Also keeps the subtraction below from wrapping.
    if (h.pixel_offset > b.size()) return R::failure("bmp: pixel data starts past the end of the file");
    h.pixel_bytes = b.size() - h.pixel_offset;
    return h;
}

std::array<uint32_t, 256> read_bmp_palette(ByteView b, const BmpHeader& h) {
    std::array<uint32_t, 256> palette;
    // All 256 entries are filled, so any 8-bit index is valid; those the file does not supply stay
    // black.
    palette.fill(kOpaqueBlack);
    const uint32_t count = std::min<uint32_t>(h.palette_count, 256);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = h.palette_offset + uint64_t(i) * h.palette_entry;
        // Entries are stored blue, green, red. Only these three bytes are needed, so a last entry
        // that lacks its fourth byte still counts.
        if (at + 3 > b.size()) break;
        palette[i] = rgba(b[at + 2], b[at + 1], b[at], 255);
    }
    return palette;
}

struct RleOutcome {
    bool finished = false;  // an end-of-bitmap code was read
    uint64_t rows = 0;      // rows complete (stored order) where the stream stopped
};

// Runs into `indices` (width x height, stored row order).
RleOutcome decode_bmp_rle(ByteView b, const BmpHeader& h, std::vector<uint8_t>& indices) {
    const bool rle4 = h.compression == 2;
    size_t at = size_t(h.pixel_offset);
    uint64_t x = 0, y = 0;
    // Pixels outside the picture are dropped, but x still moves on, so a run that is too long does
    // not spill into the next row. Only the codes below change y.
    auto put = [&](uint8_t v) {
        if (x < h.width && y < h.height) indices[size_t(y) * h.width + size_t(x)] = v;
        ++x;
    };
    // The subtraction relies on at never passing the end: the parser checked the start, and each
    // step below is checked before the loop comes back here.
    while (b.size() - at >= 2) {
        const uint8_t c = b[at], v = b[at + 1];
        at += 2;
        if (c > 0) {
            // In RLE4 the two nibbles alternate, high one first: count 5 with 0x12 gives 1 2 1 2
            // 1.
            for (uint32_t i = 0; i < c; ++i) put(rle4 ? uint8_t((i & 1) ? (v & 15) : (v >> 4)) : v);
        } else if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            // An explicit end counts every row as complete, even if y has not reached the last
            // one; pixels not written keep index 0.
            return {true, h.height};
        } else if (v == 2) {
            if (b.size() - at < 2) break;
            // A jump to the right and onward in stored order. The pixels skipped keep index 0.
            x += b[at];
            y += b[at + 1];
            at += 2;
        } else {
            // A literal run of v indices, padded to an even number of bytes. In RLE4, v = 5 takes
            // 3 bytes and one of padding.
            const size_t run = rle4 ? (size_t(v) + 1) / 2 : v;
            if (b.size() - at < run) break;
            for (uint32_t i = 0; i < v; ++i)
                put(rle4 ? uint8_t((i & 1) ? (b[at + i / 2] & 15) : (b[at + i / 2] >> 4)) : b[at + i]);
            at += run + (run & 1);
            // The padding byte may be missing at the end of the file, which puts at one past it;
            // leaving here keeps the loop's subtraction from wrapping.
            if (at > b.size()) break;
        }
    }
    // Row y itself may be partly filled, so only the y rows before it count.
    return {false, std::min<uint64_t>(y, h.height)};
}

inline uint8_t mask_channel(uint32_t value, MaskField m, uint8_t absent) {
    if (m.width == 0) return absent;
    // 64-bit arithmetic, since a 32-bit wide mask would otherwise need a shift by 32.
    const uint64_t v = (uint64_t(value) >> m.shift) & ((uint64_t(1) << m.width) - 1);
    if (m.width >= 8) return uint8_t(v >> (m.width - 8));
    // Repeat the bits until 8 are filled: five ones give 255.
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        // Five bits holding 16 become 16, then 16 << 5 | 16 = 528 with 10 bits filled; dropping
        // the lowest 2 gives 132.
        out = (out << m.width) | uint32_t(v);
        filled += int(m.width);
    }
    return uint8_t(out >> (filled - 8));
}

// Plain rows are read in file order and each one's end goes to `done`.
Result<BmpOutcome> decode_bmp_rows(ByteView b, const BmpHeader& h, BmpRows& rows, const BytesDone& done) {
    using R = Result<BmpOutcome>;
    // Comes first because the buffers below are sized by this product, which cannot wrap in 64
    // bits.
    if (uint64_t(h.width) * h.height > picture_pixel_limit) return R::failure("bmp: image exceeds the decodable size");
    // Tested before the general check, which would let 3 through as bit-field masks.
    if (h.os2 && h.compression == 3) return R::failure("bmp: OS/2 Huffman 1-D compression is not supported");
    if (h.os2 && h.compression == 4) return R::failure("bmp: OS/2 RLE24 compression is not supported");
    const bool rle = h.compression == 1 || h.compression == 2;
    if (rle && h.bits != 4 && h.bits != 8) return R::failure("bmp: an RLE body needs a 4- or 8-bit depth");
    if (!rle && h.compression != 0 && h.compression != 3 && h.compression != 6)
        return R::failure("bmp: unsupported compression");
    const uint16_t bpp = h.bits;
    // This also rules out a depth of 0 before the division by bpp below.
    if (!rle && bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return R::failure("bmp: unsupported bit depth");

    // A run of two bytes fills at most 255 pixels; plain rows fill what
    // their bits hold.
    const uint64_t fillable = rle ? saturating_mul(h.pixel_bytes, 128) : saturating_mul(h.pixel_bytes, 8) / bpp;
    if (!data_can_cover(fillable, h.width, h.height)) return R::failure(ends_before_pixels("bmp"));

    BmpOutcome pic;
    // Stored row to picture row: in a bottom-up picture 100 rows high, stored row 0 is row 99.
    auto picture_row = [&](uint64_t r) { return h.top_down ? r : h.height - 1 - r; };
    // Needs at least one complete row because of complete - 1. With 30 of 100 bottom-up rows
    // present, the last complete one is row 70 from the top, passed on as 71.
    auto cut_short = [&](uint64_t complete) {
        pic.note = rows_cut_short_note("bmp", complete, h.height, picture_row(complete - 1) + 1);
    };

    if (rle) {
        // The stream can jump about, so the indices are gathered whole before any row goes out.
        // Pixels it never writes take palette entry 0.
        std::vector<uint8_t> indices(size_t(h.width) * h.height, 0);
        const RleOutcome outcome = decode_bmp_rle(b, h, indices);
        if (outcome.rows < h.height) {
            if (outcome.rows == 0 || !data_can_cover(outcome.rows * h.width, h.width, h.height))
                return R::failure(ends_before_pixels("bmp"));
            cut_short(outcome.rows);
        } else if (!outcome.finished) {
            TW_WARN("bmp: the RLE stream ended without an end-of-bitmap code");
        }
        rows.start();
        const std::array<uint32_t, 256> palette = read_bmp_palette(b, h);
        // Rows past the one the stream ended in stay black.
        const uint64_t reached = std::min<uint64_t>(h.height, outcome.rows + 1);
        for (uint32_t r = 0; r < h.height; ++r) {
            const uint32_t y = uint32_t(picture_row(r));
            uint32_t* out = rows.begin_row(y);
            if (r < reached) expand_palette(indices.data() + size_t(r) * h.width, h.width, palette, out);
            rows.end_row(y);
        }
        return pic;
    }

    // A row is complete once its pixels are there; the last row's padding
    // may be missing.
    const uint64_t stride = (uint64_t(h.width) * bpp + 31) / 32 * 4;
    const uint64_t row_bytes = (uint64_t(h.width) * bpp + 7) / 8;
    // Rows start at multiples of 4 bytes. At 24 bits, a width of 5 has 15 pixel bytes and a stride
    // of 16, so 47 bytes hold (47 - 15) / 16 + 1 = 3 complete rows. Testing for less than one row
    // first keeps the subtraction from wrapping.
    const uint64_t complete =
        h.pixel_bytes < row_bytes ? 0 : std::min<uint64_t>(h.height, (h.pixel_bytes - row_bytes) / stride + 1);
    if (complete == 0) return R::failure(ends_before_pixels("bmp"));
    if (complete < h.height) cut_short(complete);
    rows.start();
    std::array<uint32_t, 256> palette{};
    if (bpp <= 8) palette = read_bmp_palette(b, h);
    const bool plain32 = bpp == 32 && h.compression == 0 && h.alpha.width == 0;
    std::vector<uint8_t> indices(bpp <= 8 ? h.width : 0);
    bool any_alpha = false;
    for (uint64_t r = 0; r < h.height; ++r) {
        const uint64_t start = h.pixel_offset + stride * r;
        const uint32_t y = uint32_t(picture_row(r));
        uint32_t* out = rows.begin_row(y);
        // How many of the row's bytes the file holds. Both the count and the pointer are clamped,
        // so a row past the end gets 0 bytes and no pointer beyond the data.
        const size_t n = start < b.size() ? size_t(std::min<uint64_t>(stride, b.size() - start)) : 0;
        const uint8_t* p = b.data() + std::min<uint64_t>(start, b.size());
        if (n == 0) {
            // Past the end of the file: the row stays black.
        } else if (bpp == 8) {
            // In a row cut short, the pixels without data stay black as the row began.
            expand_palette(p, std::min<size_t>(n, h.width), palette, out);
        } else if (bpp < 8) {
            const uint32_t per = 8 / bpp, mask = (1u << bpp) - 1;
            for (uint32_t x = 0; x < h.width; ++x) {
                const size_t byte = x / per;
                // The leftmost pixel is in the highest bits: at 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0.
                const uint32_t shift = 8 - bpp * (x % per + 1);
                // A missing byte gives index 0 here, so the rest of a cut row takes palette entry
                // 0 rather than black.
                indices[x] = byte < n ? uint8_t((p[byte] >> shift) & mask) : 0;
            }
            expand_palette(indices.data(), h.width, palette, out);
        } else if (bpp == 24) {
            const size_t count = std::min<size_t>(n / 3, h.width);
            for (size_t x = 0; x < count; ++x) out[x] = rgba(p[x * 3 + 2], p[x * 3 + 1], p[x * 3], 255);
        } else if (plain32) {
            const size_t count = std::min<size_t>(n / 4, h.width);
            for (size_t x = 0; x < count; ++x) {
                out[x] = rgba(p[x * 4 + 2], p[x * 4 + 1], p[x * 4], p[x * 4 + 3]);
                // Gathered over all rows, so whether the fourth bytes are alpha is known only
                // after the last one. By then the rows have been handed on, which is why the
                // answer travels in BmpOutcome and is applied in to_image.
                any_alpha |= p[x * 4 + 3] != 0;
            }
        } else {
            const size_t bytes = bpp / 8;
            const size_t count = std::min<size_t>(n / bytes, h.width);
            for (size_t x = 0; x < count; ++x) {
                // 16-bit pixels, and 32-bit ones that have bit-field compression or an alpha mask.
                // A missing colour channel reads as 0, a missing alpha as 255.
                const uint32_t v = bytes == 2 ? read_le16(p + x * 2) : read_le32(p + x * 4);
                out[x] = rgba(mask_channel(v, h.red, 0), mask_channel(v, h.green, 0),
                              mask_channel(v, h.blue, 0), mask_channel(v, h.alpha, 255));
            }
        }
        rows.end_row(y);
        // Reports a position in the file, capped at its size for rows that lie beyond the end.
        done(std::min<uint64_t>(start + stride, b.size()));
    }
    pic.force_opaque = plain32 && !any_alpha;
    return pic;
}

// The whole picture in 8 bits, R in byte 0 up to A in byte 3.
class WholePicture final : public BmpRows {
public:
    explicit WholePicture(const BmpHeader& h) : width_(h.width), height_(h.height) {}
    // Filling everything here is what makes each row begin black; begin_row only hands out a
    // pointer into the picture, and end_row has nothing left to do.
    void start() override { pixels_.assign(size_t(width_) * height_, kOpaqueBlack); }
    uint32_t* begin_row(uint32_t y) override { return pixels_.data() + size_t(y) * width_; }
    void end_row(uint32_t) override {}

    Image to_image(const BmpOutcome& outcome) const {
        Image image = packed_rgba8_to_image(width_, height_, pixels_, outcome.force_opaque ? 0xFF000000u : 0u);
        image.note = outcome.note;
        return image;
    }

private:
    uint32_t width_, height_;
    std::vector<uint32_t> pixels_;
};

// One 8-bit row at a time into the thumbnail's box filter.
class ThumbnailRows final : public BmpRows {
public:
    ThumbnailRows(const BmpHeader& h, uint32_t w, uint32_t ht)
        : width_(h.width), height_(h.height), out_w_(w), out_h_(ht) {}
    void start() override {
        filter_.emplace(width_, height_, out_w_, out_h_);
        row_.resize(width_);
    }
    uint32_t* begin_row(uint32_t) override {
        // One buffer serves all rows, so it must be reset each time or a short row would show the
        // previous one's pixels. The pointer's contents last only until the next begin_row.
        std::fill(row_.begin(), row_.end(), kOpaqueBlack);
        return row_.data();
    }
    // The row number goes along because bottom-up files deliver the last picture row first.
    void end_row(uint32_t y) override { filter_->add_row_rgba8(y, row_.data(), gamma22_table()); }

    Image to_image(const BmpOutcome& outcome) const {
        Image image = filter_->finish();
        image.transfer = 1;
        image.note = outcome.note;
        // Alpha has already been through the filter when the flag is known, so it is overwritten
        // in the result: every fourth float, from index 3.
        if (outcome.force_opaque)
            for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 1.0f;
        return image;
    }

private:
    uint32_t width_, height_, out_w_, out_h_;
    std::optional<RowBoxFilter> filter_;
    std::vector<uint32_t> row_;
};

class BmpDecoder final : public ImageDecoder {
public:
    std::string_view name() const override { return "bmp"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view kExt[] = {".bmp"};
        return kExt;
    }

protected:
    bool sniff_head(ByteView head) const override {
        if (head.size() < 18 || head[0] != 'B' || head[1] != 'M') return false;
        const uint32_t s = read_le32(head, 14);
        // Stricter than the parser, which also takes other lengths, such as a 20-byte OS/2 header;
        // such a file decodes but is not recognised by its head.
        return s == 12 || s == 16 || s == 40 || s == 52 || s == 56 || s == 64 || s == 108 || s == 124;
    }

    Result<Image> decode_image(ByteView bytes, const DecodeOptions& options) const override {
        Result<BmpHeader> h = parse_bmp_header(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        // Here the pixel data is a whole image file of its own, starting at pixel_offset. With an
        // OS/2 header the same numbers mean something else and go on to decode_bmp_rows, which
        // refuses them.
        if (!h->os2 && (h->compression == 4 || h->compression == 5)) {
            Result<Image> inner = make_stb_decoder()->decode(bytes.subspan(size_t(h->pixel_offset)));
            if (!inner.ok()) return make_image_error("bmp: embedded image: " + std::string(inner.error()));
            return inner;
        }
        WholePicture picture(*h);
        Result<BmpOutcome> outcome = decode_bmp_rows(bytes, *h, picture, options.bytes_done);
        if (!outcome.ok()) return make_image_error(std::string(outcome.error()));
        TW_DEBUG("bmp: decoded {}x{} at {} bpp", h->width, h->height, h->bits);
        return make_image_value(picture.to_image(*outcome));
    }

    // Rows go one at a time into the box filter, so only one 8-bit row and
    // the thumbnail's sums are held (RLE bodies keep their 8-bit indices).
    Result<Image> decode_image_scaled(ByteView bytes, uint32_t w, uint32_t ht,
                                      const DecodeOptions& options) const override {
        if (options.cancel && options.cancel(options.user)) return make_image_error("decode_scaled: cancelled");
        if (w == 0 || ht == 0) return make_image_error("decode_scaled: target size must be non-zero");
        Result<BmpHeader> h = parse_bmp_header(bytes);
        if (!h.ok()) return make_image_error(std::string(h.error()));
        uint32_t out_w = 0, out_h = 0;
        const bool embedded = !h->os2 && (h->compression == 4 || h->compression == 5);
        // An embedded stream cannot be fed row by row, so it is decoded whole and then reduced.
        // The same path serves sizes that box_fit_sides turns down; out_w and out_h are used only
        // when it accepts.
        if (embedded || !box_fit_sides(h->width, h->height, w, ht, out_w, out_h)) {
            Result<Image> full = decode_image(bytes, options);
            if (!full.ok()) return full;
            return make_image_value(downscale_to_fit(full.value(), w, ht));
        }
        ThumbnailRows rows(*h, out_w, out_h);
        Result<BmpOutcome> outcome = decode_bmp_rows(bytes, *h, rows, options.bytes_done);
        if (!outcome.ok()) return make_image_error(std::string(outcome.error()));
        return make_image_value(rows.to_image(*outcome));
    }

    Result<ImageInfo> probe_header(ByteView bytes) const override {
        Result<BmpHeader> h = parse_bmp_header(bytes);
        if (!h.ok()) return make_probe_error(std::string(h.error()));
        ImageInfo info;
        info.width = h->width;
        info.height = h->height;
        // Judged from the header alone: a 32-bit file reports 4 channels even if its fourth bytes
        // later prove to be padding, and palette files report 3.
        info.channels = h->alpha.width != 0 || h->bits == 32 ? 4 : 3;
        return info;
    }
};

}  // namespace

std::unique_ptr<ImageDecoder> make_bmp_decoder() { return std::make_unique<BmpDecoder>(); }

}  // namespace tarnwick
