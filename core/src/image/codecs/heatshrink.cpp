// heatshrink expansion of a whole stream whose output size is known.
#include "tarnwick/image/codecs/heatshrink.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Most significant bit first within each byte.
class BitReader {
public:
    explicit BitReader(ByteView bytes) : bytes_(bytes) {}
    uint64_t left() const { return uint64_t(bytes_.size()) * 8 - position_; }
    // n <= 16 bits; the caller has checked left() >= n.
    uint32_t take(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i, ++position_) {
            v = v << 1 | ((bytes_[size_t(position_ >> 3)] >> (7 - (position_ & 7))) & 1u);
        }
        return v;
    }

private:
    ByteView bytes_;
    uint64_t position_ = 0;
};

}  // namespace

std::string heatshrink_decode(ByteView input, uint8_t window_bits, uint8_t lookahead_bits, uint64_t expected,
                              std::vector<uint8_t>& out) {
    if (window_bits < 4 || window_bits > 15) return "heatshrink: window size is out of range";
    if (lookahead_bits < 3 || lookahead_bits >= window_bits) return "heatshrink: lookahead size is out of range";
    out.assign(size_t(expected), 0);
    BitReader bits(input);
    uint64_t produced = 0;
    while (produced < expected) {
        if (bits.left() == 0) return "heatshrink: stream ends before the declared size";
        if (bits.take(1) == 1) {
            if (bits.left() < 8) return "heatshrink: truncated literal";
            out[size_t(produced++)] = uint8_t(bits.take(8));
            continue;
        }
        if (bits.left() < window_bits) return "heatshrink: truncated back-reference index";
        const uint64_t back = uint64_t(bits.take(window_bits)) + 1;
        if (bits.left() < lookahead_bits) return "heatshrink: truncated back-reference length";
        const uint64_t count = std::min<uint64_t>(uint64_t(bits.take(lookahead_bits)) + 1, expected - produced);
        if (back > produced) return "heatshrink: back-reference points before the output";
        // Byte by byte: a source overlapping the destination repeats the
        // recent bytes.
        for (uint64_t i = 0; i < count; ++i, ++produced) out[size_t(produced)] = out[size_t(produced - back)];
    }
    return {};
}

}  // namespace tarnwick
