// GIF's LZW and the pieces around it. TIFF's LZW (tiff_codecs.cpp) is a
// different code: fixed 8-bit roots, most significant bit first, and a code
// width that grows one code early; the two share no table walk worth a
// common core.
#include <algorithm>
#include <cstring>
#include <memory>

#include "base/saturating.h"
#include "image/codecs/gif_common.h"

namespace tarnwick {

bool read_gif_colour_table(ByteView bytes, size_t at, uint8_t flags, GifColourTable& table, size_t& end) {
    // The low three bits give 2 to 256 entries: 2 means 8 entries, or 24 bytes.
    const size_t entries = size_t(2) << (flags & 7);
    if (at > bytes.size() || bytes.size() - at < entries * 3) return false;
    // Clears the slots past the end, so an index beyond a short table reads as zero, fully
    // transparent. A table that is cut short returns before this and leaves table and end
    // untouched.
    table.words.fill(0);
    table.entries = uint32_t(entries);
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* p = bytes.data() + at + i * 3;
        table.words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u;
    }
    end = at + entries * 3;
    return true;
}

// Joins the length-prefixed blocks into out, or just steps over them when out is null. True means
// the zero-length terminator was found; on false pos is at the end of the bytes.
bool collect_sub_blocks(ByteView bytes, size_t& pos, std::vector<uint8_t>* out) {
    while (pos < bytes.size()) {
        const size_t size = bytes[pos];
        if (size == 0) {
            ++pos;
            return true;
        }
        if (bytes.size() - pos < size + 1) {
            // A block cut short still gives the bytes that arrived.
            if (out) out->insert(out->end(), bytes.begin() + ptrdiff_t(pos + 1), bytes.end());
            pos = bytes.size();
            return false;
        }
        if (out) out->insert(out->end(), bytes.begin() + ptrdiff_t(pos + 1), bytes.begin() + ptrdiff_t(pos + 1 + size));
        pos += size + 1;
    }
    return false;
}

bool is_gif_signature(ByteView b) {
    return b.size() >= 6 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' && (b[4] == '7' || b[4] == '9') &&
           b[5] == 'a';
}

// The extents are set before the colour table is read, so they are known even when the table is
// cut.
GifStop read_gif_screen(ByteView b, GifScreen& screen, size_t& pos) {
    if (b.size() < 13) return GifStop::short_header;
    if (!is_gif_signature(b)) return GifStop::bad_signature;
    screen.width = codecs::read_le16(b, 6);
    screen.height = codecs::read_le16(b, 8);
    pos = 13;
    if ((b[10] & 0x80) && !read_gif_colour_table(b, 13, b[10], screen.global, pos)) return GifStop::cut_global_table;
    return GifStop::none;
}

// Expects pos on the '!' and no further than the end. A graphic control updates control; other
// extensions are passed over by their blocks alone.
GifStop skip_gif_extension(ByteView b, size_t& pos, GifControl& control) {
    const size_t n = b.size();
    if (n - pos < 2) return GifStop::cut_extension;
    if (b[pos + 1] == 0xF9) {
        // A complete graphic control takes 8 bytes from '!' to terminator. A shorter one is marked
        // cut and its other fields are left as they were.
        if (n - pos < 8) {
            control.cut = true;
        } else {
            const uint8_t packed = b[pos + 3];
            control.disposal = (packed >> 2) & 7;
            control.transparent = packed & 1;
            // The file counts hundredths of a second: 5 becomes 50 ms.
            control.delay_ms = 10u * codecs::read_le16(b, pos + 4);
            control.transparent_index = b[pos + 6];
        }
    }
    pos += 2;
    return collect_sub_blocks(b, pos, nullptr) ? GifStop::none : GifStop::cut_extension_blocks;
}

// Steps over extensions up to the next image descriptor and leaves pos at the LZW root size byte.
// control is not reset here, so the caller must clear it between images or the last settings carry
// over.
GifStop next_gif_image(ByteView b, size_t& pos, const GifColourTable& global, GifControl& control,
                       GifImage& image) {
    const size_t n = b.size();
    for (;;) {
        if (pos >= n || b[pos] == ';') return GifStop::no_image;
        if (b[pos] != '!') break;
        if (const GifStop stop = skip_gif_extension(b, pos, control); stop != GifStop::none) return stop;
    }
    if (b[pos] != ',') return GifStop::unknown_block;
    if (n - pos < 10) return GifStop::cut_descriptor;
    image.left = codecs::read_le16(b, pos + 1);
    image.top = codecs::read_le16(b, pos + 3);
    image.width = codecs::read_le16(b, pos + 5);
    image.height = codecs::read_le16(b, pos + 7);
    const uint8_t flags = b[pos + 9];
    image.interlaced = flags & 0x40;
    pos += 10;
    if (flags & 0x80) {
        if (!read_gif_colour_table(b, pos, flags, image.table, pos)) return GifStop::cut_local_table;
    } else {
        // The image takes its own copy of the global table, so later code has one place to look.
        image.table = global;
    }
    // Tested after either table is chosen: the image has neither its own nor a global one.
    if (image.table.entries == 0) return GifStop::no_colour_table;
    if (image.width == 0 || image.height == 0) return GifStop::zero_extent;
    return GifStop::none;
}

// Missing the terminator is not an error: whole stays false and the bytes that arrived can still
// be drawn.
GifStop read_gif_image_data(ByteView b, size_t& pos, GifImage& image, bool& whole) {
    whole = false;
    if (pos >= b.size()) return GifStop::cut_before_lzw;
    image.root_size = b[pos++];
    if (image.root_size < 1 || image.root_size > gif_max_root_size) return GifStop::bad_root_size;
    // Blocks are appended, so image.lzw should be empty on entry.
    whole = collect_sub_blocks(b, pos, &image.lzw);
    return GifStop::none;
}

// The reference borrows the table and the LZW bytes, so image must outlive it.
GifImageRef gif_image_ref(const GifImage& image, const GifControl& control) {
    GifImageRef ref;
    ref.left = image.left;
    ref.top = image.top;
    ref.width = image.width;
    ref.height = image.height;
    ref.interlaced = image.interlaced;
    ref.transparent = control.transparent;
    ref.transparent_index = control.transparent_index;
    ref.root_size = image.root_size;
    ref.table = &image.table;
    ref.lzw = ByteView(image.lzw.data(), image.lzw.size());
    return ref;
}

// An upper bound on the pixels a stream can produce, found without decoding it. The k-th code
// after a clear yields at most k bytes: 9 bytes at root size 8 hold 8 codes, so at most 1 + 2 +
// ... + 8 = 36 pixels.
uint64_t gif_lzw_fill_bound(uint64_t bytes, uint32_t root_size) {
    // Uses the narrowest code width, which can only overstate the number of codes.
    const uint64_t codes = saturating_mul(bytes, 8) / (root_size + 1);
    // A string grows by one byte per table entry, from clear + 2 up to 4095.
    const uint64_t longest = 4096 - (uint64_t(1) << root_size) - 1;
    if (codes <= longest) return codes * (codes + 1) / 2;
    // Once strings reach their greatest length, 3839 at root size 8, each further code adds at
    // most that many.
    return saturating_add(longest * (longest + 1) / 2, saturating_mul(codes - longest, longest));
}

void LzwDecoder::reset_codes() {
    next_ = clear_ + 2;
    width_ = root_ + 1;
    // Root size 1 starts with 3-bit codes: its first free code already
    // needs the third bit.
    if (next_ == (1u << width_) && width_ < 12) ++width_;
    // No previous string: the first code after a clear must be a root and adds no table entry.
    previous_ = -1;
}

void LzwDecoder::init(uint32_t root_size, ByteView data) {
    data_ = data;
    pos_ = 0;
    root_ = root_size;
    clear_ = 1u << root_size;
    end_ = clear_ + 1;
    bits_ = held_ = 0;
    pending_ = 0;
    ended_ = false;
    std::memset(prefix_, 0, sizeof prefix_);
    std::memset(suffix_, 0, sizeof suffix_);
    for (uint32_t i = 0; i < clear_; ++i) suffix_[i] = uint8_t(i);
    reset_codes();
}

// Fills out up to capacity and can be called again to go on, since a string that does not fit
// waits on the stack. Fewer bytes than asked for means that the stream has ended. Codes 256, 1,
// 258, 1, 257 give 1, 1, 1, 1.
size_t LzwDecoder::decode(uint8_t* out, size_t capacity) {
    size_t written = 0;
    for (;;) {
        // The string of the last code, first byte on top of the stack.
        while (pending_ > 0 && written < capacity) out[written++] = stack_[--pending_];
        if (written == capacity || ended_) return written;

        // Bytes enter above the bits already held, so the lowest bits are the oldest.
        while (held_ < width_ && pos_ < data_.size()) {
            bits_ |= uint32_t(data_[pos_++]) << held_;
            held_ += 8;
        }
        // The bits left are too few for a code and are dropped.
        if (held_ < width_) {
            ended_ = true;
            continue;
        }
        const uint32_t code = bits_ & ((1u << width_) - 1);
        bits_ >>= width_;
        held_ -= width_;

        if (code == clear_) {
            reset_codes();
            continue;
        }
        // After a clear only roots are valid; later a code may be at most the next free one.
        // Anything beyond that ends the stream, keeping what was written before.
        if (code == end_ || (previous_ < 0 && code > end_) ||
            (previous_ >= 0 && code > next_)) {
            ended_ = true;
            continue;
        }
        // Gather the string: a code equal to the next free one is the
        // previous string followed by its own first byte.
        uint32_t length = 0;
        uint32_t walk = code;
        if (previous_ >= 0 && code == next_) {
            stack_[length++] = previous_first_;
            walk = uint32_t(previous_);
        }
        // Follows the prefixes back to a root, so the string is stacked last byte first.
        while (walk >= clear_) {
            if (length >= 4096) {
                ended_ = true;
                break;
            }
            stack_[length++] = suffix_[walk];
            walk = prefix_[walk];
        }
        if (ended_) continue;
        stack_[length++] = uint8_t(walk);
        const uint8_t first = uint8_t(walk);

        // The new entry is the previous string plus this one's first byte. A full table stays as
        // it is, with 12-bit codes, until a clear arrives.
        if (previous_ >= 0 && next_ < 4096) {
            prefix_[next_] = uint32_t(previous_);
            suffix_[next_] = first;
            ++next_;
            if (next_ == (1u << width_) && width_ < 12) ++width_;
        }
        previous_ = int32_t(code);
        previous_first_ = first;
        pending_ = length;
    }
}

// Maps the order of rows in the stream to rows of the image. Ten interlaced rows come as 0, 8, 4,
// 2, 6, 1, 3, 5, 7, 9.
std::vector<uint32_t> gif_row_order(uint32_t height, bool interlaced) {
    std::vector<uint32_t> order;
    order.reserve(height);
    if (!interlaced) {
        for (uint32_t y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    static constexpr uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (uint64_t y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(uint32_t(y));
    return order;
}

namespace {

// A whole canvas held in memory.
class CanvasRows final : public GifRowTarget {
public:
    CanvasRows(uint32_t* canvas, uint32_t cw) : canvas_(canvas), cw_(cw) {}
    uint32_t* row(uint64_t target) override { return canvas_ + size_t(target) * cw_; }
    // The row was written straight into the canvas, so nothing is left to do.
    void done(uint64_t) override {}

private:
    uint32_t* canvas_;
    uint32_t cw_;
};

}  // namespace

uint64_t draw_gif_image(const GifImageRef& img, uint32_t* canvas, uint32_t cw, uint32_t ch, GifTransparent mode,
                        uint64_t* complete_rows) {
    CanvasRows rows(canvas, cw);
    return draw_gif_image(img, rows, cw, ch, mode, complete_rows);
}

// Decodes row by row, clipped to the canvas, and returns the number of indices decoded.
// complete_rows counts full rows in stream order, which for an interlaced image is not a height
// from the top.
uint64_t draw_gif_image(const GifImageRef& img, GifRowTarget& rows, uint32_t cw, uint32_t ch, GifTransparent mode,
                        uint64_t* complete_rows) {
    const std::vector<uint32_t> order = gif_row_order(img.height, img.interlaced);
    // An image starting at or beyond the right edge has no visible columns; testing that first
    // keeps cw - img.left from wrapping.
    const uint32_t visible = img.left < cw ? std::min(img.width, cw - img.left) : 0;
    std::vector<uint8_t> row(img.width);
    std::vector<uint32_t> colours(visible);
    auto decoder = std::make_unique<LzwDecoder>();  // 21 KiB of tables: kept off the stack
    LzwDecoder& lzw = *decoder;
    lzw.init(img.root_size, img.lzw);
    const bool keep = mode == GifTransparent::keep && img.transparent;
    // The still leaves what its stream does not reach blank (the canvas is
    // clear); a frame fills it with the transparent index.
    const bool leave_blank = mode == GifTransparent::clear;
    const uint32_t ti = img.transparent_index;
    uint64_t decoded = 0, complete = 0;
    for (uint32_t k = 0; k < img.height; ++k) {
        // 64 bits, so that top plus row cannot wrap back onto the canvas.
        const uint64_t target = uint64_t(img.top) + order[k];
        const bool shown = target < ch && visible > 0;
        uint32_t count = visible;
        if (lzw.ended()) {
            // Nothing more comes: the rest of the rows are the transparent
            // index, and only the rows on the canvas cost anything.
            if (!shown) continue;
            // Transparent pixels would leave the canvas as it is, so no later row can change it.
            if (keep || leave_blank) break;
            // Only the visible part is read below.
            std::fill(row.begin(), row.begin() + visible, uint8_t(ti));
        } else {
            // Rows off the canvas are decoded too, because the rows after them follow in the same
            // stream.
            const size_t n = lzw.decode(row.data(), img.width);
            decoded += n;
            if (n == img.width) complete = k + 1;
            if (n < img.width) std::fill(row.begin() + ptrdiff_t(n), row.end(), uint8_t(ti));
            // Stops at the last decoded pixel, leaving the rest of the row untouched.
            if (leave_blank) count = uint32_t(std::min<size_t>(visible, n));
            // Stopping here means that the returned count and complete_rows cover only the rows
            // decoded so far.
            if (!img.interlaced && target >= ch && mode == GifTransparent::keep) break;  // all further rows are below
            if (!shown) continue;
        }
        expand_palette(row.data(), count, img.table->words, colours.data());
        uint32_t* out = rows.row(target) + img.left;
        for (uint32_t j = 0; j < count; ++j) {
            if (img.transparent && row[j] == ti) {
                // Without keep, a transparent pixel overwrites the canvas with zero.
                if (!keep) out[j] = 0;
            } else {
                out[j] = colours[j];
            }
        }
        rows.done(target);
    }
    if (complete_rows) *complete_rows = complete;
    return decoded;
}

}  // namespace tarnwick
