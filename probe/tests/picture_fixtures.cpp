/*
 * Writes a test picture in one of six formats, with red rising from left to right, green from top
 * to bottom and blue constant, so a flipped or swapped picture can be told from a right one. EXR
 * goes straight to the path through OpenEXR; the other formats are first built in memory and then
 * written in one call. An unknown format or an exception gives false.
 */
#include "picture_fixtures.h"

#include <ImfRgbaFile.h>

#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "test_support.h"

namespace probe_test {
namespace {

// A single column has no range to spread over and would divide by zero, so it gets the middle
// value. With w = 5 the columns are 0, 0.25, 0.5, 0.75 and 1.
float red_at(int x, int w) { return w > 1 ? float(x) / float(w - 1) : 0.5f; }
float green_at(int y, int h) { return h > 1 ? float(y) / float(h - 1) : 0.5f; }
constexpr float blue = 0.25f;

void append_text(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Radiance RGBE of one linear colour.
void append_rgbe(std::vector<uint8_t>& out, float r, float g, float b) {
    // The three colours share the exponent of the largest one.
    const float m = std::fmax(r, std::fmax(g, b));
    // Black is stored as four zeros, which also avoids the division by m below.
    if (m < 1e-32f) {
        out.insert(out.end(), {0, 0, 0, 0});
        return;
    }
    int e = 0;
    // frexp gives a fraction from 0.5 up to but not including 1, so the largest colour lands in
    // 128 to 255. For (1, 0.5, 0.25) the fraction is 0.5 and e is 1, the scale is 128 and the
    // bytes are 128, 64, 32, 129.
    const float scale = std::frexp(m, &e) * 256.0f / m;
    out.push_back(uint8_t(r * scale));
    out.push_back(uint8_t(g * scale));
    out.push_back(uint8_t(b * scale));
    out.push_back(uint8_t(e + 128));
}

}  // namespace

bool write_gradient(const std::string& format, const std::filesystem::path& path, int w, int h) {
    try {
        if (format == "exr") {
            std::vector<Imf::Rgba> pixels(size_t(w) * size_t(h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    pixels[size_t(y) * w + x] = Imf::Rgba(red_at(x, w), green_at(y, h), blue, 1.0f);
            Imf::RgbaOutputFile file(path.string().c_str(), w, h, Imf::WRITE_RGBA);
            // The strides count pixels, not bytes: 1 to the next column, w to the next row.
            file.setFrameBuffer(pixels.data(), 1, size_t(w));
            file.writePixels(h);
            return true;
        }
        std::vector<uint8_t> bytes;
        if (format == "hdr") {
            // The pixels follow as plain groups of four bytes, without run-length packing; a row
            // does not begin with the bytes 2, 2 that mark a packed one.
            append_text(bytes, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " +
                                   std::to_string(w) + "\n");
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) append_rgbe(bytes, red_at(x, w), green_at(y, h), blue);
        } else if (format == "pfm") {
            // Little-endian (negative scale), rows stored bottom first.
            append_text(bytes, "PF\n" + std::to_string(w) + " " + std::to_string(h) + "\n-1.0\n");
            // y still counts from the top, so green rises downwards here as in the other formats.
            for (int y = h - 1; y >= 0; --y)
                for (int x = 0; x < w; ++x) {
                    const float rgb[3] = {red_at(x, w), green_at(y, h), blue};
                    // Copies the floats as they lie in memory, which matches the header's negative
                    // scale only on a little-endian machine.
                    const uint8_t* p = reinterpret_cast<const uint8_t*>(rgb);
                    bytes.insert(bytes.end(), p, p + sizeof rgb);
                }
        } else {
            std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                    p[0] = uint8_t(std::lround(red_at(x, w) * 255));
                    p[1] = uint8_t(std::lround(green_at(y, h) * 255));
                    // Rounds to nearest: 0.25 * 255 = 63.75 becomes 64. The values are stored
                    // without a transfer curve.
                    p[2] = uint8_t(std::lround(blue * 255));
                }
            const auto sink = [](void* context, void* data, int size) {
                auto* out = static_cast<std::vector<uint8_t>*>(context);
                const auto* d = static_cast<const uint8_t*>(data);
                // Appends, because the encoder may hand over its output in several pieces.
                out->insert(out->end(), d, d + size);
            };
            // Stays 0 for an unknown format, which then returns false before a file is created.
            int ok = 0;
            if (format == "png") ok = stbi_write_png_to_func(sink, &bytes, w, h, 3, rgb.data(), w * 3);
            else if (format == "jpg") ok = stbi_write_jpg_to_func(sink, &bytes, w, h, 3, rgb.data(), 95);
            else if (format == "tga") ok = stbi_write_tga_to_func(sink, &bytes, w, h, 3, rgb.data());
            if (!ok) return false;
        }
        tw_test::write_all(path, bytes);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace probe_test
