// ETC1S blocks compressed with BasisLZ. The codebooks and tables are read
// once per file; each slice is a raster of blocks, each block an endpoint
// and a selector codebook index. Endpoint indices are predicted from the
// left, upper or upper-left block or sent as a Huffman-coded delta, one
// prediction symbol covering a 2 x 2 group of blocks; selector indices are
// Huffman-coded, with an approximate move-to-front history and runs of the
// most recent one. The bit stream is read least significant bit first and
// its Huffman codes are canonical, as Deflate builds them.
#include <algorithm>
#include <cstring>

#include "tarnwick/image/codecs/basis/basis_transcode.h"

namespace tarnwick::basis {

namespace {

// Reads past the end give zeros and set a flag that stays set, so callers may read several values
// and test overrun() once afterwards.
class BitReader {
public:
    explicit BitReader(ByteView b) : data_(b.data()), bits_(uint64_t(b.size()) * 8) {}

    // Up to 32 bits; past the end gives 0 and marks the stream overrun.
    uint32_t bits(uint32_t count) {
        if (count == 0) return 0;
        if (bits_ - pos_ < count) {
            overrun_ = true;
            pos_ = bits_;
            return 0;
        }
        const uint64_t byte = pos_ >> 3, bytes = (bits_ >> 3) - byte;
        uint64_t v = 0;
        // Five bytes are enough: 32 bits starting at bit 7 of a byte span 39 bits. Near the end
        // fewer are loaded, so the buffer is not read beyond its size.
        for (uint64_t i = 0; i < 5 && i < bytes; ++i) v |= uint64_t(data_[byte + i]) << (8 * i);
        const uint32_t shift = uint32_t(pos_ & 7);
        pos_ += count;
        return uint32_t((v >> shift) & ((uint64_t(1) << count) - 1));
    }
    uint32_t bit() {
        if (pos_ >= bits_) {
            overrun_ = true;
            return 0;
        }
        const uint32_t v = (data_[pos_ >> 3] >> (pos_ & 7)) & 1;
        ++pos_;
        return v;
    }
    bool overrun() const { return overrun_; }

    // A number sent in chunks of `chunk` bits, each followed by a bit that
    // says whether another chunk follows.
    uint32_t vlc(uint32_t chunk) {
        uint32_t v = 0;
        // With chunk 4, the groups 21 and 2 give 37: 21 has its fifth bit set, so its low 5 is
        // kept and another group follows, adding 2 << 4. The shift limit ends the loop even if
        // each group asks for another.
        for (uint32_t shift = 0; shift < 32; shift += chunk) {
            const uint32_t s = bits(chunk + 1);
            v |= (s & ((1u << chunk) - 1)) << shift;
            if (!(s >> chunk) || overrun_) break;
        }
        return v;
    }

private:
    const uint8_t* data_;
    uint64_t bits_, pos_ = 0;
    bool overrun_ = false;
};

constexpr uint32_t kMaxCodeLength = 16;

// Builds the canonical code of `lengths`; false when the lengths claim more
// codes than fit (an over-subscribed code). An incomplete code is allowed:
// a table of one symbol has one code of length 1.
bool build_code(const uint8_t* lengths, uint32_t n, HuffmanCode& code) {
    code.count.fill(0);
    for (uint32_t i = 0; i < n; ++i) ++code.count[lengths[i]];
    code.count[0] = 0;
    // left is the number of unused codes at the current length; it doubles with each further bit.
    // Lengths {2, 1, 2} leave 1 after length 1 and 0 after length 2, a full code.
    int64_t left = 1;
    for (uint32_t len = 1; len <= kMaxCodeLength; ++len) {
        left = left * 2 - code.count[len];
        if (left < 0) return false;
    }
    // offset[len] is where the symbols of that length start. Filling in index order sorts symbols
    // by length and then by number, which is the order decode counts in; lengths {2, 1, 2} give
    // symbols 1, 0, 2.
    std::array<uint32_t, kMaxCodeLength + 2> offset{};
    for (uint32_t len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + code.count[len];
    code.symbols.assign(offset[kMaxCodeLength + 1], 0);
    for (uint32_t i = 0; i < n; ++i)
        if (lengths[i]) code.symbols[offset[lengths[i]]++] = uint16_t(i);
    return true;
}

// One symbol, or -1 for a bit string that is no code of the table.
int decode(BitReader& br, const HuffmanCode& code) {
    // first is the lowest code of the current length and index the position of its symbol. With
    // symbols 1, 0, 2 from lengths {2, 1, 2}, the bits 1, 1 miss at length 1, leaving first = 2
    // and index = 1; at length 2 value is 3, so the result is symbols[1 + 3 - 2] = 2.
    int32_t value = 0, first = 0, index = 0;
    for (uint32_t len = 1; len <= kMaxCodeLength; ++len) {
        value |= int32_t(br.bit());
        const int32_t count = code.count[len];
        // This test comes before the overrun test, so a code completed by zeros from past the end
        // still gives a symbol. Callers therefore have to check overrun() as well.
        if (value - first < count) return code.symbols[size_t(index + value - first)];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
        if (br.overrun()) return -1;
    }
    return -1;
}

// A table as the stream stores it: its symbol count, a small code for the
// code lengths (sent in a fixed order), then the run-length coded lengths.
bool read_code(BitReader& br, HuffmanCode& code) {
    const uint32_t total = br.bits(14);
    if (total == 0) {
        // A table without symbols is accepted; decode gives -1 on it, so the stream fails only if
        // it really uses the table.
        code = HuffmanCode{};
        return !br.overrun();
    }
    static constexpr uint8_t kOrder[21] = {17, 18, 19, 20, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 16};
    const uint32_t sent = br.bits(5);
    if (sent < 1 || sent > 21) return false;
    // Entries that are not sent stay 0, meaning that the length symbol does not occur.
    uint8_t length_lengths[21] = {};
    for (uint32_t i = 0; i < sent; ++i) length_lengths[kOrder[i]] = uint8_t(br.bits(3));
    HuffmanCode lengths_code;
    if (br.overrun() || !build_code(length_lengths, 21, lengths_code)) return false;
    std::vector<uint8_t> lengths(total, 0);
    uint32_t at = 0;
    while (at < total) {
        const int c = decode(br, lengths_code);
        if (c < 0) return false;
        if (c <= 16) {
            lengths[at++] = uint8_t(c);
            continue;
        }
        uint32_t run;
        // Symbols up to 16 are lengths themselves. 17 and 18 are runs of 3 to 10 and 11 to 138
        // zeros; 19 and 20 repeat the previous length 3 to 6 and 7 to 134 times.
        if (c == 17) {
            run = br.bits(3) + 3;
        } else if (c == 18) {
            run = br.bits(7) + 11;
        } else {
            // A repeat needs a nonzero length before it, since zeros have run symbols of their
            // own.
            if (at == 0 || lengths[at - 1] == 0) return false;
            run = c == 19 ? br.bits(2) + 3 : br.bits(7) + 7;
        }
        // A run may not go past the table; at never exceeds total, so the subtraction cannot wrap.
        if (run > total - at) return false;
        const uint8_t fill = c >= 19 ? lengths[at - 1] : 0;
        for (const uint32_t end = at + run; at < end; ++at) lengths[at] = fill;
    }
    return !br.overrun() && build_code(lengths.data(), total, code);
}

// The ETC1 intensity modifier tables, smallest selector value first.
constexpr int kModifiers[8][4] = {{-8, -2, 2, 8},       {-17, -5, 5, 17},     {-29, -9, 9, 29},
                                  {-42, -13, 13, 42},   {-60, -18, 18, 60},   {-80, -24, 24, 80},
                                  {-106, -33, 33, 106}, {-183, -47, 47, 183}};

inline uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// Reads three independent streams: endpoints, selectors, and the tables that the slices use. The
// counts come from the caller, and each codebook is filled to exactly that size or the call fails.
Result<Etc1sCodebooks> read_etc1s_codebooks(ByteView endpoints, uint32_t endpoint_count, ByteView selectors,
                                            uint32_t selector_count, ByteView tables) {
    using R = Result<Etc1sCodebooks>;
    if (endpoint_count == 0 || selector_count == 0) return R::failure("the codebooks are empty");
    Etc1sCodebooks books;
    {
        BitReader br(endpoints);
        HuffmanCode colour[3], inten;
        for (HuffmanCode& c : colour)
            if (!read_code(br, c)) return R::failure("the endpoint codebook is damaged");
        if (!read_code(br, inten)) return R::failure("the endpoint codebook is damaged");
        // In a grey codebook one value per endpoint is sent and copied to all three channels.
        const bool grey = br.bit() != 0;
        books.endpoints.resize(endpoint_count);
        // Each endpoint is a difference from the one before it, so they can only be decoded in
        // order. The first starts from the middle of the 5-bit range.
        uint8_t prev[3] = {16, 16, 16};
        uint32_t prev_inten = 0;
        for (Etc1sEndpoint& e : books.endpoints) {
            const int d = decode(br, inten);
            if (d < 0) return R::failure("the endpoint codebook is damaged");
            // Sums wrap around instead of being clamped, so falling values are sent as large
            // deltas: intensity 6 plus 3 gives 1, and a channel value of 30 plus 5 gives 3 below.
            // The mask also keeps inten a valid row of kModifiers.
            prev_inten = (prev_inten + uint32_t(d)) & 7;
            e.inten = uint8_t(prev_inten);
            for (int c = 0; c < (grey ? 1 : 3); ++c) {
                // The delta's table depends on the previous value of the channel.
                const HuffmanCode& model = colour[prev[c] <= 9 ? 0 : prev[c] <= 21 ? 1 : 2];
                const int delta = decode(br, model);
                if (delta < 0) return R::failure("the endpoint codebook is damaged");
                prev[c] = uint8_t((prev[c] + delta) & 31);
            }
            e.r = prev[0];
            e.g = grey ? prev[0] : prev[1];
            e.b = grey ? prev[0] : prev[2];
        }
        if (br.overrun()) return R::failure("the endpoint codebook is damaged");
    }
    {
        BitReader br(selectors);
        const uint32_t global = br.bit(), hybrid = br.bit(), raw = br.bit();
        if (global || hybrid) return R::failure("the file uses a global selector codebook, which is not read");
        books.selectors.resize(selector_count);
        if (raw) {
            for (uint32_t& s : books.selectors) s = br.bits(8) | br.bits(8) << 8 | br.bits(8) << 16 | br.bits(8) << 24;
        } else {
            HuffmanCode delta;
            if (!read_code(br, delta)) return R::failure("the selector codebook is damaged");
            // A selector holds 2 bits for each of 16 pixels, one byte per row. The first is sent
            // plainly; later ones are XORed row by row with their predecessor, so an unchanged row
            // is a delta of 0.
            uint32_t prev = 0;
            for (uint32_t i = 0; i < selector_count; ++i) {
                uint32_t s = 0;
                for (uint32_t row = 0; row < 4; ++row) {
                    uint32_t byte;
                    if (i == 0) {
                        byte = br.bits(8);
                    } else {
                        const int d = decode(br, delta);
                        if (d < 0 || d > 255) return R::failure("the selector codebook is damaged");
                        byte = uint32_t(d) ^ ((prev >> (8 * row)) & 0xFF);
                    }
                    s |= byte << (8 * row);
                }
                books.selectors[i] = prev = s;
            }
        }
        if (br.overrun()) return R::failure("the selector codebook is damaged");
    }
    BitReader br(tables);
    // The tables lie one after another in a single bit stream, so this order is part of the
    // format; the history size follows them.
    if (!read_code(br, books.endpoint_pred) || !read_code(br, books.delta_endpoint) ||
        !read_code(br, books.selector) || !read_code(br, books.selector_rle))
        return R::failure("the Huffman tables are damaged");
    books.history_size = br.bits(13);
    if (br.overrun()) return R::failure("the Huffman tables are damaged");
    return books;
}

// Decodes one slice into target and returns an error text, empty on success. Blocks are written as
// they are decoded, so after a failure the target may be partly filled.
std::string decode_etc1s_slice(const Etc1sCodebooks& books, ByteView slice, uint32_t blocks_x, uint32_t blocks_y,
                               bool alpha_slice, bool video, const RgbaTarget& target) {
    const std::string damaged = "the ETC1S slice is damaged";
    if (books.endpoints.empty() || books.selectors.empty()) return damaged;
    const uint32_t endpoint_count = uint32_t(books.endpoints.size());
    const uint32_t selector_count = uint32_t(books.selectors.size());
    const uint32_t history_size = books.history_size;
    // The selector alphabet has three parts: codebook indices first, then history_size history
    // positions, then this one symbol that starts a run.
    const uint32_t rle_symbol = selector_count + history_size;
    constexpr int kRepeatLast = 256;

    struct Pred {
        uint16_t endpoint = 0;
        uint8_t bits = 0;
    };
    // Two rows are enough, as prediction looks back one row at most. They swap roles by the parity
    // of by.
    std::vector<Pred> rows[2] = {std::vector<Pred>(blocks_x), std::vector<Pred>(blocks_x)};
    // The approximate move-to-front history: a use swaps an entry with the
    // one halfway to the front; new entries go in from the middle on.
    std::vector<uint32_t> history(history_size, 0);
    uint32_t rover = history_size / 2;

    BitReader br(slice);
    uint32_t pred_bits = 0, prev_pred_symbol = 0, pred_repeat = 0, prev_endpoint = 0, selector_run = 0;
    for (uint32_t by = 0; by < blocks_y; ++by) {
        std::vector<Pred>& cur = rows[by & 1];
        // On even rows this is also the storage that becomes cur on the next row. The group's
        // lower predictors can be parked in its bits field because endpoint, still needed for this
        // row's prediction, is left alone.
        std::vector<Pred>& above = rows[(by & 1) ^ 1];
        for (uint32_t bx = 0; bx < blocks_x; ++bx) {
            if ((bx & 1) == 0) {
                if ((by & 1) == 0) {
                    if (pred_repeat) {
                        --pred_repeat;
                        pred_bits = prev_pred_symbol;
                    } else {
                        const int sym = decode(br, books.endpoint_pred);
                        if (sym < 0 || sym > kRepeatLast) return damaged;
                        if (sym == kRepeatLast) {
                            // A repeat covers at least three groups. The current group uses one of
                            // them, hence the - 1.
                            pred_repeat = br.vlc(4) + 3 - 1;
                            pred_bits = prev_pred_symbol;
                        } else {
                            pred_bits = prev_pred_symbol = uint32_t(sym);
                        }
                    }
                    // The group's lower two blocks are read on the next row.
                    above[bx].bits = uint8_t(pred_bits >> 4);
                } else {
                    pred_bits = cur[bx].bits;
                }
            }
            // Two bits per block, lowest first. Symbol 180 (binary 10110100) gives 0 and 1 to the
            // upper pair and stores 11, which gives 3 and 2 to the lower pair.
            const uint32_t pred = pred_bits & 3;
            pred_bits >>= 2;
            uint32_t endpoint;
            if (pred == 0) {
                // At the left edge prev_endpoint belongs to the end of the row above, so it is no
                // left neighbour. A coded delta may still build on it there.
                if (bx == 0) return damaged;
                endpoint = prev_endpoint;
            } else if (pred == 1) {
                if (by == 0) return damaged;
                endpoint = above[bx].endpoint;
            } else if (pred == 2) {
                if (video || bx == 0 || by == 0) return damaged;
                endpoint = above[bx - 1].endpoint;
            } else {
                const int delta = decode(br, books.delta_endpoint);
                if (delta < 0) return damaged;
                endpoint = prev_endpoint + uint32_t(delta);
                // Indices wrap around the codebook: with 100 endpoints, 90 plus 20 gives 10. One
                // subtraction is enough for a valid delta, and the check below refuses what is
                // still too large.
                if (endpoint >= endpoint_count) endpoint -= endpoint_count;
            }
            if (endpoint >= endpoint_count) return damaged;
            cur[bx].endpoint = uint16_t(endpoint);
            prev_endpoint = endpoint;

            uint32_t symbol;
            if (selector_run) {
                --selector_run;
                // Stands for history position 0, the entry that a run repeats.
                symbol = selector_count;
            } else {
                const int sym = decode(br, books.selector);
                if (sym < 0) return damaged;
                symbol = uint32_t(sym);
                if (symbol == rle_symbol) {
                    const int run = decode(br, books.selector_rle);
                    if (run < 0) return damaged;
                    // Values below 63 are the run itself, 63 announces a longer number. A decoded
                    // 5 means 8 blocks: this one and 7 more.
                    selector_run = (run == 63 ? br.vlc(7) : uint32_t(run)) + 3;
                    if (uint64_t(selector_run) > uint64_t(blocks_x) * blocks_y) return damaged;
                    symbol = selector_count;
                    --selector_run;
                }
            }
            uint32_t selector;
            if (symbol >= selector_count) {
                const uint32_t at = symbol - selector_count;
                if (at >= history_size) return damaged;
                selector = history[at];
                // Position 6 trades places with 3, so an entry in steady use reaches the front in
                // a few steps without shifting the list.
                if (at) std::swap(history[at], history[at / 2]);
            } else {
                selector = symbol;
                if (history_size) {
                    // New entries cycle through the upper half only, 32 to 63 for a size of 64, so
                    // they do not displace the often used ones at the front.
                    history[rover++] = selector;
                    if (rover == history_size) rover = history_size / 2;
                }
            }
            // Tested for each block before its pixels are written, so zeros read past the end do
            // not become picture data.
            if (selector >= selector_count || br.overrun()) return damaged;

            const Etc1sEndpoint& e = books.endpoints[endpoint];
            const uint32_t bits = books.selectors[selector];
            // Widens 5 bits to 8 by repeating the top bits, so 31 becomes 255 and 16 becomes 132.
            const int base[3] = {e.r << 3 | e.r >> 2, e.g << 3 | e.g >> 2, e.b << 3 | e.b >> 2};
            uint8_t colours[4][3];
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 3; ++c) colours[i][c] = clamp255(base[c] + kModifiers[e.inten][i]);
            const uint32_t x0 = bx * 4, y0 = by * 4;
            // Blocks at the right and bottom edges may stick out of the picture: with width 10,
            // the block at x0 = 8 writes 2 columns.
            const uint32_t w = std::min<uint32_t>(4, target.width > x0 ? target.width - x0 : 0);
            const uint32_t h = std::min<uint32_t>(4, target.height > y0 ? target.height - y0 : 0);
            for (uint32_t y = 0; y < h; ++y) {
                uint8_t* row = target.pixels + (uint64_t(y0 + y) * target.width + x0) * 4;
                for (uint32_t x = 0; x < w; ++x, row += 4) {
                    // Pixel x = 2, y = 1 takes its selector from bits 12 and 13.
                    const uint8_t* c = colours[(bits >> (8 * y + 2 * x)) & 3];
                    // An alpha slice is coded as a colour picture and its green value is used. It
                    // touches only the alpha byte and a colour slice only the other three, so both
                    // can be decoded into the same target.
                    if (alpha_slice) {
                        row[3] = c[1];
                    } else {
                        row[0] = c[0];
                        row[1] = c[1];
                        row[2] = c[2];
                    }
                }
            }
        }
    }
    return {};
}

}  // namespace tarnwick::basis
