// TIFF block codecs: LZW, PackBits and the predictors are our own; deflate
// goes through the codec library's inflate, JPEG through stb_image.
#include <stb_image.h>

#include <cstring>

#include "base/bytes.h"
#include "inflate/inflate.h"
#include "tarnwick/image/codecs/tiff_codecs.h"

namespace tarnwick {

namespace {

void pad_or_cut(std::vector<uint8_t>& out, uint64_t expected) { out.resize(size_t(expected), 0); }

}  // namespace

bool tiff_copy_block(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected) {
    out.assign(block.begin(), block.begin() + std::min<uint64_t>(block.size(), expected));
    pad_or_cut(out, expected);
    return true;
}

bool tiff_lzw_decode(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected) {
    out.clear();
    out.reserve(size_t(expected));
    static thread_local uint32_t prefix[4096];
    static thread_local uint8_t last[4096];
    std::memset(prefix, 0, sizeof prefix);
    std::memset(last, 0, sizeof last);
    uint8_t scratch[4097];
    // Files of old writers pack the codes least significant bit first and
    // widen them one code later; their streams begin with the clear code
    // stored that way (bytes 00, then an odd byte).
    const bool lsb_first = block.size() >= 2 && block[0] == 0 && (block[1] & 1);
    uint32_t width = 9, next = 258;
    int64_t previous = -1;
    uint64_t buffer = 0;
    uint32_t have = 0;
    size_t in = 0;
    // The first byte of a code's string.
    auto first_byte = [&](uint32_t code) -> int {
        for (int steps = 0; steps <= 4096; ++steps) {
            if (code < 256) return int(code);
            if (code >= 4096) return -1;
            code = prefix[code];
        }
        return -1;
    };
    for (;;) {
        if (out.size() >= expected) {
            out.resize(size_t(expected));
            return true;
        }
        while (have < width && in < block.size()) {
            if (lsb_first) buffer |= uint64_t(block[in++]) << have;
            else buffer = buffer << 8 | block[in++];
            have += 8;
        }
        if (have < width) {
            pad_or_cut(out, expected);
            return expected != 0;
        }
        uint32_t code;
        if (lsb_first) {
            code = uint32_t(buffer) & ((1u << width) - 1);
            buffer >>= width;
        } else {
            code = uint32_t(buffer >> (have - width)) & ((1u << width) - 1);
        }
        have -= width;
        if (code == 257) {
            pad_or_cut(out, expected);
            return true;
        }
        if (code == 256) {
            width = 9;
            next = 258;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code >= 256) return false;
            out.push_back(uint8_t(code));
            previous = code;
            continue;
        }
        // Build the string backwards into the scratch list.
        size_t len = 0;
        int first;
        if (code < next) {
            uint32_t c = code;
            for (;;) {
                if (c >= 4096 || len >= 4097) return false;
                if (c < 256) {
                    scratch[len++] = uint8_t(c);
                    break;
                }
                scratch[len++] = last[c];
                c = prefix[c];
            }
            first = scratch[len - 1];
            for (size_t k = len; k-- > 0;) out.push_back(scratch[k]);
        } else {
            if (previous >= 4096) return false;
            first = first_byte(uint32_t(previous));
            if (first < 0) return false;
            uint32_t c = uint32_t(previous);
            for (;;) {
                if (c >= 4096 || len >= 4096) return false;
                if (c < 256) {
                    scratch[len++] = uint8_t(c);
                    break;
                }
                scratch[len++] = last[c];
                c = prefix[c];
            }
            for (size_t k = len; k-- > 0;) out.push_back(scratch[k]);
            out.push_back(uint8_t(first));
        }
        if (next < 4096) {
            prefix[next] = uint32_t(previous);
            last[next] = uint8_t(first);
            ++next;
            const uint32_t widen_at = lsb_first ? next : next + 1;
            if (widen_at >= (1u << width) && width < 12) ++width;
        }
        previous = code;
    }
}

bool tiff_packbits_decode(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected) {
    out.clear();
    out.reserve(size_t(expected));
    size_t i = 0;
    while (i < block.size() && out.size() < expected) {
        const int8_t n = int8_t(block[i++]);
        if (n == -128) continue;
        if (n < 0) {
            if (i >= block.size()) return false;
            out.insert(out.end(), size_t(1 - n), block[i++]);
        } else {
            const size_t count = size_t(n) + 1;
            if (block.size() - i < count) return false;
            out.insert(out.end(), block.begin() + i, block.begin() + i + count);
            i += count;
        }
    }
    pad_or_cut(out, expected);
    return true;
}

bool tiff_inflate_block(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected) {
    if (block.size() > 2'147'483'647u || expected > 2'147'483'647u) return false;
    out.assign(size_t(expected), 0);
    // The zlib wrapper: deflate method, a window of at most 32 KiB, the check
    // bits, and no preset dictionary.
    if (block.size() < 2) return false;
    const uint32_t cmf = block[0], flg = block[1];
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) return false;
    codecs::ByteArray produced;
    codecs::ScratchArena scratch;
    // Room beyond the expected size so that a strip with trailing data stops
    // with at least the expected bytes in hand (a stored block is at most
    // 65,535 bytes, a match 258).
    const int64_t limit = int64_t(expected) + 65'536 + 512;
    const codecs::InflateResult r = codecs::inflate(block.subspan(2), produced, limit, scratch);
    const bool ok = (r == codecs::InflateResult::None || r == codecs::InflateResult::Too_Large) &&
                    produced.length > 0;
    if (ok) std::memcpy(out.data(), produced.data, size_t(std::min<int64_t>(produced.length, int64_t(expected))));
    produced.free();
    return ok;
}

bool tiff_jpeg_block(std::span<const uint8_t> block, const TiffJpegBlock& where, Image& picture) {
    if (block.size() < 4) return false;
    static constexpr uint8_t kAdobe[16] = {0xFF, 0xEE, 0x00, 0x0E, 0x41, 0x64, 0x6F, 0x62,
                                           0x65, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> stream;
    stream.reserve(where.tables.size() + block.size() + 16);
    const bool block_soi = block[0] == 0xFF && block[1] == 0xD8;
    const auto& t = where.tables;
    if (t.size() > 3 && t[0] == 0xFF && t[1] == 0xD8) {
        size_t n = t.size();
        if (t[n - 2] == 0xFF && t[n - 1] == 0xD9) n -= 2;
        stream.insert(stream.end(), t.begin(), t.begin() + n);
    } else if (block_soi) {
        stream.insert(stream.end(), {0xFF, 0xD8});
    }
    if (where.photometric == 2 && where.samples == 3 && !where.data_is_ycbcr)
        stream.insert(stream.end(), kAdobe, kAdobe + 16);
    stream.insert(stream.end(), block.begin() + (block_soi ? 2 : 0), block.end());
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_memory(stream.data(), int(stream.size()), &w, &h, &n, 4);
    if (!px) return false;
    const float* g = gamma22_to_linear_table();
    const uint64_t x0 = uint64_t(where.column) * where.block_w, y0 = uint64_t(where.row) * where.block_h;
    for (uint64_t y = 0; y < uint64_t(h) && y0 + y < picture.height; ++y) {
        for (uint64_t x = 0; x < uint64_t(w) && x0 + x < picture.width; ++x) {
            const stbi_uc* s = px + (y * uint64_t(w) + x) * 4;
            float* o = picture.pixels.data() + ((y0 + y) * picture.width + x0 + x) * 4;
            o[0] = g[s[0]];
            o[1] = g[s[1]];
            o[2] = g[s[2]];
            o[3] = 1.0f;
        }
    }
    stbi_image_free(px);
    return true;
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

void undo_horizontal_predictor(uint8_t* row, uint32_t width, uint32_t samples, uint32_t bits,
                               uint32_t sample_format, bool big_endian) {
    const uint32_t bytes = bits / 8;
    const size_t stride = size_t(samples) * bytes;
    if (sample_format == 3) {
        if (bits != 32 && bits != 64) return;
        for (uint32_t x = 1; x < width; ++x) {
            for (uint32_t s = 0; s < samples; ++s) {
                uint8_t* cur = row + x * stride + s * bytes;
                const uint8_t* prev = cur - stride;
                if (bits == 32) {
                    const uint32_t a = uint32_t(load(prev, 4, big_endian)), b = uint32_t(load(cur, 4, big_endian));
                    float fa, fb;
                    std::memcpy(&fa, &a, 4);
                    std::memcpy(&fb, &b, 4);
                    const float sum = float(double(fa) + double(fb));
                    uint32_t out;
                    std::memcpy(&out, &sum, 4);
                    store(cur, 4, big_endian, out);
                } else {
                    const uint64_t a = load(prev, 8, big_endian), b = load(cur, 8, big_endian);
                    double da, db;
                    std::memcpy(&da, &a, 8);
                    std::memcpy(&db, &b, 8);
                    const double sum = da + db;
                    uint64_t out;
                    std::memcpy(&out, &sum, 8);
                    store(cur, 8, big_endian, out);
                }
            }
        }
        return;
    }
    if (bits != 8 && bits != 16 && bits != 32) return;
    if (bits == 8) {
        for (size_t i = stride; i < size_t(width) * stride; ++i) row[i] = uint8_t(row[i] + row[i - stride]);
        return;
    }
    const uint64_t mask = bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
    for (size_t i = stride; i < size_t(width) * stride; i += bytes)
        store(row + i, bytes, big_endian, (load(row + i, bytes, big_endian) + load(row + i - stride, bytes, big_endian)) & mask);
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
