/*
 * Encodes pictures held in memory as complete file images and puts them on disk. Both writers
 * build all their bytes in a vector first and finish in the same routine, which writes a temporary
 * and renames it. The HDR path converts each pixel to shared-exponent bytes, splits a scanline
 * into four component planes and run-length encodes each plane. The PNG path filters the rows,
 * compresses them with zlib and wraps the result in checksummed chunks. Failures come back as
 * false with a message.
 */
#include "picture_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <zlib.h>

namespace tarnwick::assets {

namespace {

// The shared exponent form of one pixel: the mantissas of the largest
// component fill 8 bits.
std::array<uint8_t, 4> rgbe(float r, float g, float b) {
    r = std::max(r, 0.0f);
    g = std::max(g, 0.0f);
    b = std::max(b, 0.0f);
    const float m = std::max({r, g, b});
    // The negated comparison also catches a NaN maximum, which is stored as black like values too
    // small to matter.
    if (!(m >= 1e-32f) || !std::isfinite(m)) return {0, 0, 0, 0};
    int e = 0;
    // frexp gives m as a fraction in [0.5, 1) times 2^e, so f equals 256 / 2^e and the largest
    // component lands in 128 to 255. For m = 1, e is 1, f is 128 and the bytes are 128 and
    // exponent 129.
    const float f = std::frexp(m, &e) * 256.0f / m;
    return {uint8_t(std::min(r * f, 255.0f)), uint8_t(std::min(g * f, 255.0f)), uint8_t(std::min(b * f, 255.0f)),
            uint8_t(e + 128)};
}

// One component row of a scanline: runs of 3 to 127 equal bytes as
// (128 + n, byte), everything else as literal groups of at most 128.
void rle_row(const uint8_t* row, uint32_t n, std::vector<uint8_t>& out) {
    uint32_t i = 0;
    while (i < n) {
        // A run stops at 127 so that 128 + run still fits a byte.
        uint32_t run = 1;
        while (i + run < n && run < 127 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(uint8_t(128 + run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // Literals up to the next run of three.
        uint32_t j = i;
        // No run of three starts at i here, so j advances at least once and a literal count of 0
        // is never written. The bytes 5 5 5 5 9 7 become 132 5, then 2 9 7.
        while (j < n && j - i < 128) {
            if (j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
            ++j;
        }
        out.push_back(uint8_t(j - i));
        out.insert(out.end(), row + i, row + j);
        i = j;
    }
}

uint32_t crc_of(const uint8_t* data, size_t size, uint32_t crc = 0) {
    return uint32_t(crc32(crc, data, uInt(size)));
}

// Most significant byte first, as PNG stores its integers.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void png_chunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& data) {
    put_be32(out, uint32_t(data.size()));
    // Taken after the length, because the checksum covers the tag and data but not the length.
    const size_t start = out.size();
    out.insert(out.end(), tag, tag + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc_of(out.data() + start, out.size() - start));
}

// Picks whichever of left, above and upper left lies nearest a + b - c. For 10, 20 and 12 the
// estimate is 18, so 20 wins. Ties must resolve in this order, since the decoder repeats the same
// choice.
uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

}  // namespace

bool write_whole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string temporary = path + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        error = "cannot create " + temporary;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may show only here. It runs even after a
    // short write, to release the handle.
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !closed) {
        std::filesystem::remove(temporary, ec);
        error = "cannot write " + temporary;
        return false;
    }
    // The final name is touched only once the bytes are written and the file closed.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot rename " + temporary + " to " + path + ": " + ec.message();
        return false;
    }
    return true;
}

uint8_t linear_to_srgb8(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    // Straight line near black, power curve above: 0.5 gives about 0.735, stored as 188.
    const float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(s * 255.0f));
}

bool write_hdr(const std::string& path, const Rgb_Picture& picture, std::string& error) {
    const uint32_t w = picture.width, h = picture.height;
    std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y " + std::to_string(h) + " +X " +
                       std::to_string(w) + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    // One scanline, regrouped as all reds, then greens, blues and exponents, since equal
    // neighbours are likelier within one component. The buffer is reused for each row.
    std::vector<uint8_t> planes(size_t(w) * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float* p = &picture.rgb[(size_t(y) * w + x) * 3];
            const auto e = rgbe(p[0], p[1], p[2]);
            for (uint32_t k = 0; k < 4; ++k) planes[size_t(k) * w + x] = e[k];
        }
        // The run-length form needs a width of 8 to 32767.
        out.insert(out.end(), {2, 2, uint8_t(w >> 8), uint8_t(w & 0xFF)});
        for (uint32_t k = 0; k < 4; ++k) rle_row(&planes[size_t(k) * w], w, out);
    }
    return write_whole(path, out, error);
}

bool write_png(const std::string& path, uint32_t width, uint32_t height, uint32_t channels,
               const std::vector<uint8_t>& pixels, std::string& error) {
    // Indexed by the channel count, which must be 1 to 4; entry 0 is filler.
    static const uint8_t colour_types[5] = {0, 0, 4, 2, 6};
    const size_t stride = size_t(width) * channels;
    // Each row filtered with the predictor of Paeth, which suits both the
    // smooth swatches and the noisy floors.
    std::vector<uint8_t> filtered;
    // Each row carries one extra byte in front naming its filter; 4 is Paeth.
    filtered.reserve((stride + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        filtered.push_back(4);
        const uint8_t* row = &pixels[y * stride];
        const uint8_t* up = y ? row - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The left neighbour is the same channel one pixel back. Neighbours outside the
            // picture count as 0, as the decoder assumes.
            const int a = i >= channels ? row[i - channels] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= channels ? up[i - channels] : 0;
            // The difference wraps modulo 256: 3 - 250 is stored as 9, and 250 + 9 wraps back to
            // 3.
            filtered.push_back(uint8_t(row[i] - paeth(a, b, c)));
        }
    }
    // Starts as the worst-case capacity; compress2 replaces it with the real length, to which the
    // buffer is then cut.
    uLongf packed_size = compressBound(uLong(filtered.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, filtered.data(), uLong(filtered.size()), 6) != Z_OK) {
        error = "cannot compress " + path;
        return false;
    }
    packed.resize(packed_size);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_be32(header, width);
    put_be32(header, height);
    // Bit depth and colour type, then the standard compression and filter methods and no
    // interlacing.
    header.insert(header.end(), {8, colour_types[channels], 0, 0, 0});
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", {});
    return write_whole(path, out, error);
}

}  // namespace tarnwick::assets
