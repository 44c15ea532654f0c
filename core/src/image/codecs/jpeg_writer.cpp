// The baseline JPEG writer: colour conversion, optional 4:2:0 averaging,
// float DCT, quantisation with the scaled Annex K tables and Huffman coding
// with the Annex K example codes.
#include "tarnwick/image/codecs/jpeg_writer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image/codecs/jpeg_writer_detail.h"
#include "tarnwick/base/cpu.h"
#include "tarnwick/image/image_view.h"

namespace tarnwick {

namespace {

using namespace jpeg_detail;

// Entry i is the row * 8 + column position of the i-th coefficient in scan order; entry 2 is 8,
// the start of the second row. The quantisation tables in the headers and the coefficients in
// encode_block both go through it and must agree.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// T.81 Annex K, tables K.1 and K.2, natural order.
constexpr uint8_t kLumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChromaQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                      24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Annex K.3 to K.6: code counts by length 1-16, then the symbols.
constexpr uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// Shared by both DC tables. Each symbol is the bit count of a DC difference, so a difference may
// need at most 11 bits.
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The counts must add up to the 162 symbols that follow: 37 codes of up to 15 bits and 0x7d = 125
// of 16 bits. In a symbol the high four bits are the run of zeros before a coefficient and the low
// four its bit count; 0x00 ends a block and 0xF0 stands for 16 zeros.
constexpr uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Indexed by symbol. Codes are right-aligned, and length 0 marks a symbol that has no code.
struct HuffmanTable {
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> length{};
};

// Assigns canonical codes: consecutive within a length, then doubled for the next. For DC luma,
// symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and symbol 6 gets 1110. A decoder rebuilds the
// same codes from the same two lists, which is why write_headers stores only those.
HuffmanTable build_huffman(const uint8_t* bits, const uint8_t* values) {
    HuffmanTable t;
    uint32_t code = 0;
    size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < bits[len - 1]; ++i, ++k) {
            t.code[values[k]] = uint16_t(code++);
            t.length[values[k]] = uint8_t(len);
        }
        code <<= 1;
    }
    return t;
}

struct HuffmanTables {
    HuffmanTable dc_luma = build_huffman(kDcLumaBits, kDcValues);
    HuffmanTable ac_luma = build_huffman(kAcLumaBits, kAcLumaValues);
    HuffmanTable dc_chroma = build_huffman(kDcChromaBits, kDcValues);
    HuffmanTable ac_chroma = build_huffman(kAcChromaBits, kAcChromaValues);
};

// Built on the first call and shared afterwards; the language makes that initialisation happen
// once even with several threads.
const HuffmanTables& huffman_tables() {
    static const HuffmanTables tables;
    return tables;
}

// Quality 50 keeps the base table, lower values coarsen it and higher ones refine it. For a base
// of 16, quality 75 has scale 50 and gives 8, quality 25 has scale 200 and gives 32. The clamp
// matters at both ends: quality 100 has scale 0 and would give zero divisors, and quality 1 would
// give 800, too large for a one-byte entry. Quality 0 would divide by zero; accepted() rules it
// out.
std::array<uint8_t, 64> scaled_quant(const uint8_t* base, int32_t quality) {
    const int32_t scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<uint8_t, 64> q{};
    for (int i = 0; i < 64; ++i) q[size_t(i)] = uint8_t(std::clamp((base[i] * scale + 50) / 100, 1, 255));
    return q;
}

// The steps with several implementations. convert takes BGRA bytes and a pixel count and fills the
// Y, Cb and Cr planes, fdct transforms 64 floats in place, and quantise reads a block and a table
// and writes 64 integers.
struct Kernels {
    void (*convert)(const uint8_t*, size_t, float*, float*, float*);
    void (*fdct)(float*);
    void (*quantise)(const float*, const float*, int32_t*);
};

const Kernels& kernels() {
    // Chosen once per process, all three together. Without AVX2 only the colour conversion uses
    // vector code.
    static const Kernels k = cpu_features().avx2 ? Kernels{convert_avx2, fdct_avx2, quantise_avx2}
                                                 : Kernels{convert_sse2, fdct_plain, quantise_plain};
    return k;
}

// Bits most significant first; every FF byte written is followed by 00.
// Bytes go straight into the output, which reserve() keeps ahead of them.
class BitWriter {
public:
    // Writing starts behind whatever out already holds. Until flush() the vector's size runs ahead
    // of pos_, so nothing else may append to it in between.
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out), pos_(out.size()) {}
    // Room for at least `bytes` more output bytes.
    void reserve(size_t bytes) {
        // Grows the size, not just the capacity, because drain() stores by index with no check of
        // its own. At least doubling keeps the number of reallocations low.
        if (out_.size() - pos_ < bytes) out_.resize(std::max(out_.size() * 2, pos_ + bytes));
    }
    // Up to 32 bits at once.
    void put(uint32_t bits, uint32_t count) {
        // Fewer than 32 bits are held on entry, so 32 more still fit in the 64-bit accumulator.
        // The separate mask for 32 avoids a shift by the full width of the type, which is
        // undefined.
        acc_ = (acc_ << count) | (bits & (count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1));
        held_ += count;
        if (held_ >= 32) drain();
    }
    // 1 bits to the next byte boundary, then everything out.
    void flush() {
        // The first drain leaves fewer than 8 bits, so the padding is 1 to 7 bits: with 3 held,
        // five 1 bits follow. That put stays under its own threshold of 32, hence the second
        // drain. The resize then cuts off the room reserve() added.
        drain();
        if (held_ > 0) put((1u << (8 - held_)) - 1, 8 - held_);
        drain();
        out_.resize(pos_);
    }

private:
    void drain() {
        while (held_ >= 8) {
            // Bits already written stay in the accumulator above held_; the cast drops them.
            const uint8_t byte = uint8_t(acc_ >> (held_ - 8));
            out_[pos_++] = byte;
            // A decoder would otherwise take FF and the byte after it for a marker.
            if (byte == 0xFF) out_[pos_++] = 0;
            held_ -= 8;
        }
    }

    std::vector<uint8_t>& out_;
    size_t pos_;
    uint64_t acc_ = 0;
    uint32_t held_ = 0;
};

// The number of bits in the magnitude: 0 gives 0, -5 gives 3, 255 gives 8.
inline uint32_t category(int32_t v) {
    uint32_t m = uint32_t(v < 0 ? -v : v);
    uint32_t n = 0;
    while (m) {
        ++n;
        m >>= 1;
    }
    return n;
}

// Negative values are sent as v - 1 cut to n bits, so their top bit is 0 where a positive value
// has 1. With n = 3, 5 becomes 101 and -5 becomes 010. For n = 0 the mask is 0 and no bits result.
inline uint32_t value_bits(int32_t v, uint32_t n) { return uint32_t(v < 0 ? v - 1 : v) & ((1u << n) - 1); }

// A view that owns nothing; rows follow each other without padding. The chroma planes have their
// own, smaller size after halving.
struct Plane {
    const float* samples;
    uint32_t width, height;
};

// Codes the 8 x 8 block whose top left sample is (bx, by). The predictor is read and updated, so
// the blocks of one component must come in scan order with the same variable. The caller must have
// reserved room in the BitWriter.
void encode_block(const Plane& plane, uint32_t bx, uint32_t by, const std::array<float, 64>& quant,
                  const HuffmanTable& dc, const HuffmanTable& ac, int32_t& predictor, BitWriter& bits) {
    float block[64];
    const bool inside = bx + 8 <= plane.width && by + 8 <= plane.height;
    for (uint32_t y = 0; y < 8; ++y) {
        // Past the edge the last row and column are repeated. A block may even lie wholly outside:
        // in a picture 5 wide with subsampling, the luma block at column 8 reads column 4
        // throughout.
        const uint32_t sy = std::min(by + y, plane.height - 1);
        const float* row = plane.samples + size_t(sy) * plane.width;
        if (inside) {
            for (uint32_t x = 0; x < 8; ++x) block[y * 8 + x] = row[bx + x] - 128.0f;
        } else {
            for (uint32_t x = 0; x < 8; ++x) block[y * 8 + x] = row[std::min(bx + x, plane.width - 1)] - 128.0f;
        }
    }
    const Kernels& k = kernels();
    k.fdct(block);
    int32_t coef[64];
    k.quantise(block, quant.data(), coef);
    // Only the change from the component's previous DC value is coded; the predictor moves on
    // after the difference is taken.
    const int32_t diff = coef[0] - predictor;
    predictor = coef[0];
    const uint32_t dn = category(diff);
    // The code and its value bits go out in one put: at most 16 + 11 = 27 bits, within the 32 it
    // accepts.
    bits.put(uint32_t(dc.code[dn]) << dn | value_bits(diff, dn), dc.length[dn] + dn);
    uint32_t run = 0;
    for (int i = 1; i < 64; ++i) {
        const int32_t v = coef[kZigzag[i]];
        if (v == 0) {
            ++run;
            continue;
        }
        // A symbol has room for a run of 15, so longer runs first emit 0xF0 for every 16 zeros.
        // Thirty-five zeros followed by a 3 give 0xF0 twice, then symbol 0x32 and the bits 11.
        // This is done only once a nonzero value turns up, so trailing zeros cost no 0xF0.
        while (run >= 16) {
            bits.put(ac.code[0xF0], ac.length[0xF0]);
            run -= 16;
        }
        const uint32_t n = category(v);
        const uint32_t symbol = run << 4 | n;
        bits.put(uint32_t(ac.code[symbol]) << n | value_bits(v, n), ac.length[symbol] + n);
        run = 0;
    }
    // End of block stands for all the remaining zeros. It is left out when coefficient 63 is
    // nonzero, since the decoder has then counted all 64.
    if (run > 0) bits.put(ac.code[0], ac.length[0]);
}

// Big-endian, as JPEG stores its 16-bit fields.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Writes everything up to the first entropy-coded byte, so the scan data must follow directly. The
// tables and sampling factors declared here have to match what encode_jpeg uses for its blocks.
void write_headers(std::vector<uint8_t>& out, uint32_t width, uint32_t height, bool subsample,
                   const std::array<uint8_t, 64>& luma, const std::array<uint8_t, 64>& chroma) {
    static constexpr uint8_t kApp0[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    out.insert(out.end(), std::begin(kApp0), std::end(kApp0));
    // One segment holds both tables: 132 = 2 length bytes + 2 * (1 id byte + 64 entries).
    out.insert(out.end(), {0xFF, 0xDB, 0, 132, 0});
    for (int k = 0; k < 64; ++k) out.push_back(luma[kZigzag[k]]);
    out.push_back(1);
    for (int k = 0; k < 64; ++k) out.push_back(chroma[kZigzag[k]]);
    // Length 17 is 8 fixed bytes and 3 for each of three components; the 8 is the sample depth.
    // Height comes before width.
    out.insert(out.end(), {0xFF, 0xC0, 0, 17, 8});
    put16(out, height);
    put16(out, width);
    // 0x22 gives luma two blocks across and two down for one block of each chroma component, the
    // layout the loop in encode_jpeg follows. Luma uses quantisation table 0, both chroma
    // components table 1.
    out.insert(out.end(), {3, 1, uint8_t(subsample ? 0x22 : 0x11), 0, 2, 0x11, 1, 3, 0x11, 1});
    // The length covers its own 2 bytes, the id, 16 counts and the symbols: 31 for a DC table, 181
    // for an AC one. The high half of the id is 1 for AC, the low half is the table number.
    auto dht = [&out](uint8_t id, const uint8_t* bits, const uint8_t* values, size_t count) {
        out.insert(out.end(), {0xFF, 0xC4});
        put16(out, uint32_t(19 + count));
        out.push_back(id);
        out.insert(out.end(), bits, bits + 16);
        out.insert(out.end(), values, values + count);
    };
    dht(0x00, kDcLumaBits, kDcValues, 12);
    dht(0x10, kAcLumaBits, kAcLumaValues, 162);
    dht(0x01, kDcChromaBits, kDcValues, 12);
    dht(0x11, kAcChromaBits, kAcChromaValues, 162);
    // The scan interleaves all three components, luma with Huffman tables 0 and chroma with tables
    // 1, over the full coefficient range 0 to 63 in a single pass.
    out.insert(out.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
}

// The mean of the full-size samples of each 2 x 2 cell that lie inside.
std::vector<float> halve(const std::vector<float>& full, uint32_t w, uint32_t h, uint32_t hw, uint32_t hh) {
    std::vector<float> out(size_t(hw) * hh);
    for (uint32_t y = 0; y < hh; ++y) {
        // hw and hh must be the halves rounded up, so that y0 and x0 stay inside. At an odd edge
        // the second index collapses onto the first and is not counted twice: in a picture 5 wide,
        // output column 2 averages column 4 alone.
        const uint32_t y0 = 2 * y, y1 = std::min(2 * y + 1, h - 1);
        for (uint32_t x = 0; x < hw; ++x) {
            const uint32_t x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
            float sum = full[size_t(y0) * w + x0];
            float n = 1;
            if (x1 != x0) sum += full[size_t(y0) * w + x1], n += 1;
            if (y1 != y0) {
                sum += full[size_t(y1) * w + x0], n += 1;
                if (x1 != x0) sum += full[size_t(y1) * w + x1], n += 1;
            }
            out[size_t(y) * hw + x] = sum / n;
        }
    }
    return out;
}

// The gate for encode_jpeg and for the shrinking in encode_jpeg_capped. The span may be longer
// than the picture needs but not shorter; the product is taken in 64 bits.
bool accepted(std::span<const uint8_t> bgra, uint32_t width, uint32_t height, int32_t quality) {
    if (width == 0 || height == 0 || width > jpeg_max_dimension || height > jpeg_max_dimension) return false;
    const uint64_t pixels = uint64_t(width) * height;
    return pixels <= jpeg_max_pixels && quality >= 1 && quality <= 100 && bgra.size() / 4 >= pixels;
}

}  // namespace

std::vector<uint8_t> encode_jpeg(std::span<const uint8_t> bgra, uint32_t width, uint32_t height, int32_t quality,
                                 bool subsample) {
    // An empty vector is the only sign of refusal, and the callers below test for it.
    if (!accepted(bgra, width, height, quality)) return {};
    const size_t pixels = size_t(width) * height;
    std::vector<float> y(pixels), cb(pixels), cr(pixels);
    kernels().convert(bgra.data(), pixels, y.data(), cb.data(), cr.data());
    uint32_t cw = width, ch = height;
    if (subsample) {
        // Rounded up so that an odd last column or row keeps its chroma: 5 becomes 3.
        cw = (width + 1) / 2;
        ch = (height + 1) / 2;
        cb = halve(cb, width, height, cw, ch);
        cr = halve(cr, width, height, cw, ch);
    }
    const std::array<uint8_t, 64> luma = scaled_quant(kLumaQuant, quality);
    const std::array<uint8_t, 64> chroma = scaled_quant(kChromaQuant, quality);
    std::vector<uint8_t> out;
    out.reserve(pixels / 2 + 1024);
    write_headers(out, width, height, subsample, luma, chroma);
    std::array<float, 64> luma_q, chroma_q;
    // The same numbers that went into the headers, as floats for the quantiser. If the two
    // differed, a decoder would scale the coefficients back wrongly.
    for (size_t i = 0; i < 64; ++i) luma_q[i] = luma[i], chroma_q[i] = chroma[i];

    const HuffmanTables& huff = huffman_tables();
    const Plane py{y.data(), width, height}, pcb{cb.data(), cw, ch}, pcr{cr.data(), cw, ch};
    // Created after the headers, because it takes the current size of out as its starting point.
    BitWriter bits(out);
    // One DC predictor per component. They start at 0 and are not reset, since no restart markers
    // are written.
    int32_t dc[3] = {0, 0, 0};
    const uint32_t mcu = subsample ? 16 : 8;
    // Rounded up: a width of 17 needs two units of 16, and encode_block fills the part outside the
    // picture.
    const uint32_t across = (width + mcu - 1) / mcu, down = (height + mcu - 1) / mcu;
    // A block codes at most 68 symbols (DC, 63 AC, 3 runs of 16 zeros, end
    // of block) of up to 27 bits, each byte perhaps followed by a stuffed 00.
    constexpr size_t block_room = 68 * 27 / 8 * 2 + 16;
    for (uint32_t my = 0; my < down; ++my)
        for (uint32_t mx = 0; mx < across; ++mx) {
            // Enough for the largest unit, four luma and two chroma blocks: 6 * 474 = 2844 bytes.
            bits.reserve(6 * block_room);
            if (subsample) {
                // Top left, top right, bottom left, bottom right: the order a decoder expects for
                // 2 x 2 luma blocks.
                for (uint32_t i = 0; i < 4; ++i)
                    encode_block(py, mx * 16 + (i & 1) * 8, my * 16 + (i >> 1) * 8, luma_q, huff.dc_luma, huff.ac_luma,
                                 dc[0], bits);
            } else {
                encode_block(py, mx * 8, my * 8, luma_q, huff.dc_luma, huff.ac_luma, dc[0], bits);
            }
            // With subsampling, 8 samples of the halved plane cover 16 picture columns, so the
            // same mx * 8 serves both modes.
            encode_block(pcb, mx * 8, my * 8, chroma_q, huff.dc_chroma, huff.ac_chroma, dc[1], bits);
            encode_block(pcr, mx * 8, my * 8, chroma_q, huff.dc_chroma, huff.ac_chroma, dc[2], bits);
        }
    // Has to come before the end marker: it pads the last byte and trims the vector, so the two
    // bytes pushed next land right behind the data.
    bits.flush();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// Looks for the highest quality from lowest to wanted whose file fits cap, by bisection, taking
// size to grow with quality. Whatever is returned has been measured against cap. Empty bytes mean
// that the input was refused or that lowest was still too big.
JpegFit encode_jpeg_within(std::span<const uint8_t> bgra, uint32_t width, uint32_t height, uint64_t cap,
                           int32_t wanted, bool subsample, int32_t lowest) {
    wanted = std::clamp(wanted, 1, 100);
    // The floor cannot exceed the wanted quality: 60 with a floor of 75 searches nothing but 60.
    lowest = std::min(std::clamp(lowest, 1, 100), wanted);
    JpegFit fit;
    fit.width = width;
    fit.height = height;
    std::vector<uint8_t> first = encode_jpeg(bgra, width, height, wanted, subsample);
    if (first.empty()) return fit;
    if (first.size() <= cap) {
        fit.bytes = std::move(first);
        fit.quality = wanted;
        return fit;
    }
    fit.quality = lowest;
    fit.quality_lowered = true;
    std::vector<uint8_t> best = encode_jpeg(bgra, width, height, lowest, subsample);
    // The floor is tried before the search, so a hopeless cap costs two encodings rather than a
    // full bisection.
    if (best.empty() || best.size() > cap) return fit;
    // Both ends are already known. For 90 down to 75 the range is 76 to 89, starts at 82 and takes
    // at most four tries.
    int32_t lo = lowest + 1, hi = wanted - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        std::vector<uint8_t> tried = encode_jpeg(bgra, width, height, mid, subsample);
        if (!tried.empty() && tried.size() <= cap) {
            // lo only rises after a fit, so each new best has a higher quality than the one it
            // replaces.
            best = std::move(tried);
            fit.quality = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    fit.bytes = std::move(best);
    return fit;
}

// Gives up quality and size in stages: first quality down to 75, then smaller pictures at that
// same floor until the longer side reaches 1280, then quality down to 40 at the last size reached.
// If that fails too, the result exceeds the cap and says so in over_cap.
JpegFit encode_jpeg_capped(std::span<const uint8_t> bgra, uint32_t width, uint32_t height, uint64_t cap,
                           int32_t wanted, bool subsample) {
    JpegFit fit = encode_jpeg_within(bgra, width, height, cap, wanted, subsample, 75);
    // Empty bytes alone do not tell a refused input from one that is too big, so the input is
    // checked again and a refused one returned as it is.
    if (!fit.bytes.empty() || !accepted(bgra, width, height, std::clamp(wanted, 1, 100))) return fit;

    // Each attempt shrinks the input itself, never an earlier result.
    Rgba8Image last;
    const uint32_t longer = std::max(width, height);
    double factor = 1.0;
    while (true) {
        // A zero width in last means that nothing has been shrunk yet.
        const uint32_t tried_longer = last.width ? std::max(last.width, last.height) : longer;
        if (tried_longer <= 1280) break;
        // One over the square root of two, so each round halves the pixel count. A longer side of
        // 4000 goes to 2828, 2000, 1414 and then 1280, where the next step, 1000, is held.
        factor *= 0.7071067811865476;
        const uint32_t target = std::max<uint32_t>(uint32_t(double(longer) * factor), 1280);
        const double ratio = double(target) / double(longer);
        // Very flat pictures would round down to no rows or columns: 8000 x 2 brought to 1280 has
        // a height of 0.32, raised to 1.
        const uint32_t tw = std::max<uint32_t>(1, uint32_t(double(width) * ratio));
        const uint32_t th = std::max<uint32_t>(1, uint32_t(double(height) * ratio));
        Rgba8Image shrunk = downscale_rgba8_to_fit(bgra.data(), bgra.size(), width, height, tw, th);
        // Tested before the move, so that last keeps the previous usable picture when a shrink
        // yields nothing.
        if (shrunk.width == 0) break;
        last = std::move(shrunk);
        JpegFit smaller = encode_jpeg_within(last.bytes, last.width, last.height, cap, wanted, subsample, 75);
        if (!smaller.bytes.empty()) {
            smaller.resized = true;
            return smaller;
        }
        if (target == 1280) break;
    }
    // Views last.bytes or the caller's input without copying, so last must stay unchanged from
    // here on.
    const std::span<const uint8_t> pic = last.width ? std::span<const uint8_t>(last.bytes) : bgra;
    const uint32_t pw = last.width ? last.width : width, ph = last.width ? last.height : height;
    JpegFit low = encode_jpeg_within(pic, pw, ph, cap, wanted, subsample, 40);
    low.resized = pw != width || ph != height;
    if (!low.bytes.empty()) return low;
    // Nothing fitted, so the file is returned although it is larger than cap. Callers with a hard
    // limit have to look at over_cap, not just at whether bytes is empty.
    low.bytes = encode_jpeg(pic, pw, ph, 40, subsample);
    low.quality = 40;
    low.quality_lowered = true;
    low.over_cap = true;
    return low;
}

}  // namespace tarnwick
