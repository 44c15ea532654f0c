// TIFF block codecs: LZW, PackBits and the predictors are our own; deflate
// goes through libdeflate when the stream is sound and fills its block, and
// through the codec library's inflate (which keeps what came out before
// damage) otherwise; JPEG through libjpeg-turbo (the reader of .jpg files,
// with its limits).
#include <algorithm>
#include <cstring>
#include <memory>

#include <libdeflate.h>

#include "image/codecs/jpeg_reader.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/inflate/inflate.h"
#include "tarnwick/image/codecs/tiff_codecs.h"

namespace tarnwick {

namespace {

// The bytes the data gave (at most `expected`), then `out` padded or cut to
// exactly `expected`.
uint64_t pad_or_cut(std::vector<uint8_t>& out, uint64_t expected) {
    const uint64_t produced = std::min<uint64_t>(out.size(), expected);
    out.resize(size_t(expected), 0);
    return produced;
}

}  // namespace

uint64_t tiff_copy_block(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected) {
    out.assign(block.begin(), block.begin() + std::min<uint64_t>(block.size(), expected));
    return pad_or_cut(out, expected);
}

namespace {

// The 256 one-byte strings of the LZW codes below 256, with room for the
// 16-byte reads of short strings.
struct LzwLiterals {
    uint8_t bytes[256 + 16] = {};
    constexpr LzwLiterals() {
        for (int i = 0; i < 256; ++i) bytes[i] = uint8_t(i);
    }
};
constexpr LzwLiterals lzw_literals;

// The LZW loop, for codes packed most (or least) significant bit first.
// Every code's string has already been written once (the codes below 256
// in lzw_literals), so a code is kept as where its string starts and how
// long it is; a string is copied from there (the next code's string is the
// previous one's and one byte more, so it starts where the previous one was
// written). Strings of both kinds take the same path, which keeps the loop
// free of a branch on the kind of code that data like noise cannot predict.
template <bool kLsbFirst>
uint64_t lzw_decode_codes(std::span<const uint8_t> block, uint8_t* dst, uint64_t expected) {
    // 48 KiB a block, against a block's thousands of codes.
    std::vector<const uint8_t*> start_table(4096);
    std::vector<uint32_t> length_table(4096, 1);
    const uint8_t** const start = start_table.data();
    uint32_t* const length = length_table.data();
    for (int i = 0; i < 256; ++i) start[i] = lzw_literals.bytes + i;
    uint32_t width = 9, next = 258;
    int32_t previous = -1;
    const uint8_t* previous_at = nullptr;  // where the previous code's string was written
    uint64_t buffer = 0;
    uint32_t have = 0;
    size_t in = 0;
    uint64_t pos = 0;
    for (;;) {
        if (pos >= expected) return pos;
        if (have < width) {
            if (in + 8 <= block.size()) {
                // Whole bytes up to 56 or more bits at once.
                const uint32_t take = (63 - have) >> 3;
                if (kLsbFirst) {
                    buffer |= (codecs::read_le64(block.data() + in) & ((uint64_t(1) << (take * 8)) - 1)) << have;
                } else {
                    buffer = buffer << (take * 8) | codecs::read_be<uint64_t>(block.data() + in) >> (64 - take * 8);
                }
                in += take;
                have += take * 8;
            } else {
                while (have <= 56 && in < block.size()) {
                    if (kLsbFirst) buffer |= uint64_t(block[in++]) << have;
                    else buffer = buffer << 8 | block[in++];
                    have += 8;
                }
                if (have < width) return pos;
            }
        }
        uint32_t code;
        if (kLsbFirst) {
            code = uint32_t(buffer) & ((1u << width) - 1);
            buffer >>= width;
        } else {
            code = uint32_t(buffer >> (have - width)) & ((1u << width) - 1);
        }
        have -= width;
        if (code == 257) return pos;
        if (code == 256) {
            width = 9;
            next = 258;
            previous = -1;
            continue;
        }
        uint8_t* out = dst + pos;
        if (previous < 0) {
            if (code >= 256) return pos;
            previous_at = out;
            *out = uint8_t(code);
            ++pos;
            previous = int32_t(code);
            continue;
        }
        // Only the next code to be defined may be used before it is: the
        // previous string and its own first byte.
        if (code > next) return pos;
        const uint32_t previous_length = length[previous];
        if (next < 4096) {
            start[next] = previous_at;
            length[next] = previous_length + 1;
        }
        // A full table has no next code: 12 bits reach 4095.
        const uint64_t n = std::min<uint64_t>(code == next ? previous_length + 1 : length[code], expected - pos);
        const uint8_t* src = code == next ? previous_at : start[code];
        if (code == next) {
            // Byte by byte, front to back: the string of the code being
            // defined ends with the byte its own copy writes first.
            for (uint64_t k = 0; k < n; ++k) out[k] = src[k];
        } else if (n <= 16 && pos + 16 <= expected) {
            // Short strings, the common case: 16 bytes at once, read before
            // any is written (the string ends before `out`; what is written
            // past it is written over next).
            uint64_t head, tail;
            std::memcpy(&head, src, 8);
            std::memcpy(&tail, src + 8, 8);
            std::memcpy(out, &head, 8);
            std::memcpy(out + 8, &tail, 8);
        } else {
            std::memcpy(out, src, size_t(n));
        }
        pos += n;
        previous_at = out;
        if (next < 4096) {
            ++next;
            const uint32_t widen_at = kLsbFirst ? next : next + 1;
            if (widen_at >= (1u << width) && width < 12) ++width;
        }
        previous = int32_t(code);
    }
}

}  // namespace

uint64_t tiff_lzw_decode(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected) {
    // Every byte before `produced` is written by the codes; the rest is
    // zeroed below (not the whole block first: that costs a pass).
    out.resize(size_t(expected));
    if (expected == 0) return 0;
    // Files of old writers pack the codes least significant bit first and
    // widen them one code later; their streams begin with the clear code
    // stored that way (bytes 00, then an odd byte).
    const bool lsb_first = block.size() >= 2 && block[0] == 0 && (block[1] & 1);
    const uint64_t produced = lsb_first ? lzw_decode_codes<true>(block, out.data(), expected)
                                        : lzw_decode_codes<false>(block, out.data(), expected);
    // Past the stream's bytes, and what the last short copy wrote there.
    std::fill(out.begin() + ptrdiff_t(produced), out.end(), 0);
    return produced;
}

uint64_t tiff_packbits_decode(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected) {
    out.clear();
    out.reserve(size_t(expected));
    size_t i = 0;
    while (i < block.size() && out.size() < expected) {
        const int8_t n = int8_t(block[i++]);
        if (n == -128) continue;
        if (n < 0) {
            if (i >= block.size()) break;
            out.insert(out.end(), size_t(1 - n), block[i++]);
        } else {
            const size_t count = size_t(n) + 1;
            if (block.size() - i < count) break;
            out.insert(out.end(), block.begin() + i, block.begin() + i + count);
            i += count;
        }
    }
    return pad_or_cut(out, expected);
}

uint64_t tiff_inflate_block(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected) {
    // libdeflate's success writes every byte; every other way out zeroes
    // the block first (not up front: that costs a pass over each block).
    out.resize(size_t(expected));
    const auto nothing = [&] {
        std::fill(out.begin(), out.end(), 0);
        return uint64_t(0);
    };
    if (block.size() > 2'147'483'647u || expected > 2'147'483'647u) return nothing();
    // The zlib wrapper: deflate method, a window of at most 32 KiB, the check
    // bits, and no preset dictionary.
    if (block.size() < 2) return nothing();
    const uint32_t cmf = block[0], flg = block[1];
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) return nothing();
    // A whole, sound stream that fills the block goes through libdeflate,
    // the fast path; anything else (damage, a stream longer or shorter
    // than the block) is inflated again below, keeping what came out.
    {
        const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        size_t actual = 0;
        if (d && libdeflate_zlib_decompress(d.get(), block.data(), block.size(), out.data(), size_t(expected),
                                            &actual) == LIBDEFLATE_SUCCESS &&
            actual == expected)
            return expected;
        std::fill(out.begin(), out.end(), 0);
    }
    codecs::ByteArray produced;
    codecs::ScratchArena scratch;
    // Room beyond the expected size so that a strip with trailing data stops
    // with at least the expected bytes in hand (a stored block is at most
    // 65,535 bytes, a match 258).
    const int64_t limit = int64_t(expected) + 65'536 + 512;
    // What came out before damage or the end of the data is kept: it is the
    // top of the block.
    codecs::inflate(block.subspan(2), produced, limit, scratch);
    const uint64_t n = uint64_t(std::clamp<int64_t>(produced.length, 0, int64_t(expected)));
    if (n > 0) std::memcpy(out.data(), produced.data, size_t(n));
    produced.free();
    return n;
}

TiffBlockRead tiff_jpeg_block(std::span<const uint8_t> block, const TiffJpegBlock& where, Image& picture) {
    if (block.size() < 4) return TiffBlockRead::none;
    // An Adobe marker with transform 0: the samples are RGB, not YCbCr.
    static constexpr uint8_t kAdobe[16] = {0xFF, 0xEE, 0x00, 0x0E, 0x41, 0x64, 0x6F, 0x62,
                                           0x65, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> stream;
    stream.reserve(where.tables.size() + block.size() + 16);
    const bool block_soi = block[0] == 0xFF && block[1] == 0xD8;
    const auto& t = where.tables;
    if (t.size() > 3 && t[0] == 0xFF && t[1] == 0xD8) {
        size_t n = t.size();
        if (t[n - 2] == 0xFF && t[n - 1] == 0xD9) n -= 2;
        stream.insert(stream.end(), t.begin(), t.begin() + ptrdiff_t(n));
    } else if (block_soi) {
        stream.insert(stream.end(), {0xFF, 0xD8});
    }
    if (where.photometric == 2 && where.samples == 3 && !where.data_is_ycbcr)
        stream.insert(stream.end(), kAdobe, kAdobe + 16);
    stream.insert(stream.end(), block.begin() + (block_soi ? 2 : 0), block.end());
    // The block's JPEG frame is the block's size; a larger one is damage.
    const uint64_t block_pixels = uint64_t(where.block_w) * where.block_h;
    // libjpeg's working memory: a progressive frame keeps every coefficient
    // (two bytes each, three components at most), a baseline one a few rows.
    const uint64_t memory = block_pixels * 6 + (16ull << 20);
    Result<JpegPixels> px = read_jpeg(stream, 1, block_pixels, memory, nullptr, nullptr);
    if (!px.ok()) return TiffBlockRead::none;
    const float* g = gamma22_to_linear_table();
    const uint64_t x0 = uint64_t(where.column) * where.block_w, y0 = uint64_t(where.row) * where.block_h;
    const uint64_t w = std::min<uint64_t>(px->width, where.block_w), h = std::min<uint64_t>(px->height, where.block_h);
    const uint8_t* rgba = px->rgba.get();
    // White-is-zero grey is turned round before the display curve.
    const uint8_t flip = where.photometric == 0 ? 0xFF : 0;
    for (uint64_t y = 0; y < h && y0 + y < picture.height; ++y) {
        for (uint64_t x = 0; x < w && x0 + x < picture.width; ++x) {
            const uint8_t* s = rgba + (y * px->width + x) * 4;
            float* o = picture.pixels.data() + ((y0 + y) * picture.width + x0 + x) * 4;
            o[0] = g[s[0] ^ flip];
            o[1] = g[s[1] ^ flip];
            o[2] = g[s[2] ^ flip];
            o[3] = 1.0f;
        }
    }
    return px->truncated ? TiffBlockRead::partly : TiffBlockRead::whole;
}

namespace {

inline uint64_t load(const uint8_t* p, uint32_t bytes, bool be) {
    return be ? codecs::read_be_n(p, bytes) : codecs::read_le_n(p, bytes);
}

inline void store(uint8_t* p, uint32_t bytes, bool be, uint64_t v) {
    if (be)
        for (uint32_t i = bytes; i-- > 0; v >>= 8) p[i] = uint8_t(v);
    else
        for (uint32_t i = 0; i < bytes; ++i, v >>= 8) p[i] = uint8_t(v);
}

}  // namespace

void undo_horizontal_predictor(uint8_t* row, uint32_t width, uint32_t samples, uint32_t bits, bool big_endian) {
    if (bits != 8 && bits != 16 && bits != 32 && bits != 64) return;
    const uint32_t bytes = bits / 8;
    const size_t stride = size_t(samples) * bytes;
    if (bits == 8) {
        // One to four samples a pixel carry their sums in registers, not
        // through the row just written.
        const size_t n = size_t(width) * stride;
        auto carried = [&]<size_t S>() {
            uint8_t sum[S];
            for (size_t c = 0; c < S; ++c) sum[c] = row[c];
            for (size_t i = S; i + S <= n; i += S)
                for (size_t c = 0; c < S; ++c) row[i + c] = sum[c] = uint8_t(sum[c] + row[i + c]);
        };
        switch (stride) {
            case 1: carried.operator()<1>(); return;
            case 2: carried.operator()<2>(); return;
            case 3: carried.operator()<3>(); return;
            case 4: carried.operator()<4>(); return;
            default:
                for (size_t i = stride; i < n; ++i) row[i] = uint8_t(row[i] + row[i - stride]);
                return;
        }
    }
    // Floats too: the writer differences the sample bits as integers of the
    // sample's width, and store() keeps the low `bits` bits of the sum.
    for (size_t i = stride; i < size_t(width) * stride; i += bytes)
        store(row + i, bytes, big_endian, load(row + i, bytes, big_endian) + load(row + i - stride, bytes, big_endian));
}

void undo_float_predictor(uint8_t* row, uint32_t width, uint32_t samples, uint32_t bits,
                          bool big_endian, std::vector<uint8_t>& scratch) {
    if (bits < 8) return;
    const size_t bytes = bits / 8, count = size_t(width) * samples, total = count * bytes;
    for (size_t i = samples; i < total; ++i) row[i] = uint8_t(row[i] + row[i - samples]);
    scratch.assign(row, row + total);
    for (size_t k = 0; k < count; ++k) {
        for (size_t b = 0; b < bytes; ++b) {
            // Plane b holds byte b of every sample, most significant first.
            const uint8_t v = scratch[b * count + k];
            row[k * bytes + (big_endian ? b : bytes - 1 - b)] = v;
        }
    }
}

}  // namespace tarnwick
