/*
 * Shrinks pictures with box filters, packs float texels as half floats, and decodes picture files
 * to 8-bit RGBA. The resamplers share one scheme: each target pixel averages a block of at least
 * one source pixel, and unusable sizes give an empty vector, which callers have to check for.
 * Decoding goes from decode_picture_file(), which bounds the file size, to decode_picture(), which
 * picks a decoder by content, checks the header and only then decodes.
 */
#include "env/picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "tarnwick/base/files.h"
#include "tarnwick/base/half.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/image/limits.h"
#include "tarnwick/image/unorm8.h"

namespace tarnwick::render {

std::vector<uint8_t> downsample_rgba8(std::span<const uint8_t> src, uint32_t sw, uint32_t sh, uint32_t tw,
                                      uint32_t th) {
    if (sw == 0 || sh == 0 || tw == 0 || th == 0 || src.size() < uint64_t(sw) * sh * 4) return {};
    std::vector<uint8_t> out(size_t(tw) * th * 4);
    for (uint64_t y = 0; y < th; ++y) {
        // Blocks meet without gaps when shrinking: 5 rows to 2 gives 0-1 and 2-4. When enlarging,
        // y0 + 1 keeps a block from being empty: 2 rows to 4 reads 0, 0, 1, 1.
        const uint64_t y0 = y * sh / th, y1 = std::max(y0 + 1, (y + 1) * sh / th);
        for (uint64_t x = 0; x < tw; ++x) {
            const uint64_t x0 = x * sw / tw, x1 = std::max(x0 + 1, (x + 1) * sw / tw);
            uint64_t sum[4] = {};
            for (uint64_t yy = y0; yy < y1; ++yy)
                for (uint64_t xx = x0; xx < x1; ++xx)
                    for (int c = 0; c < 4; ++c) sum[c] += src[(yy * sw + xx) * 4 + c];
            const uint64_t n = (y1 - y0) * (x1 - x0);
            // Integer division cuts the fraction, so the average of 1 and 2 is stored as 1.
            for (int c = 0; c < 4; ++c) out[(y * tw + x) * 4 + c] = uint8_t(sum[c] / n);
        }
    }
    return out;
}

// Source texels within a block count equally; there is no weighting by latitude. The source is
// read with a stride of 4 floats and the result written with a stride of 3.
std::vector<float> downsample_equirect(std::span<const float> src, uint32_t sw, uint32_t sh, uint32_t tw,
                                       uint32_t th) {
    if (sw == 0 || sh == 0 || tw == 0 || th == 0 || src.size() < uint64_t(sw) * sh * 4) return {};
    std::vector<float> out(size_t(tw) * th * 3);
    const double ry = double(sh) / th, rx = double(sw) / tw;
    for (uint32_t y = 0; y < th; ++y) {
        uint64_t y0 = uint64_t(y * ry), y1 = uint64_t((y + 1) * ry);
        // max() keeps one row in the block when enlarging, and min() stops it at the last source
        // row should the double product round up.
        y1 = std::min<uint64_t>(std::max(y1, y0 + 1), sh);
        for (uint32_t x = 0; x < tw; ++x) {
            uint64_t x0 = uint64_t(x * rx), x1 = uint64_t((x + 1) * rx);
            x1 = std::min<uint64_t>(std::max(x1, x0 + 1), sw);
            double sum[3] = {};
            for (uint64_t yy = y0; yy < y1; ++yy)
                for (uint64_t xx = x0; xx < x1; ++xx)
                    for (int c = 0; c < 3; ++c) sum[c] += src[(yy * sw + xx) * 4 + c];
            const double n = double((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c) out[(size_t(y) * tw + x) * 3 + c] = float(sum[c] / n);
        }
    }
    return out;
}

std::vector<float> downsample_equirect_rgba(std::span<const float> src, uint32_t sw, uint32_t sh, uint32_t tw,
                                            uint32_t th) {
    // Refused input comes back empty from here, and the result is then empty as well.
    const std::vector<float> rgb = downsample_equirect(src, sw, sh, tw, th);
    std::vector<float> out(rgb.size() / 3 * 4);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        out[4 * i + 0] = rgb[3 * i + 0];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i + 2];
        out[4 * i + 3] = 1.0f;
    }
    return out;
}

std::vector<uint16_t> rgb_to_f16_rgba(std::span<const float> rgb) {
    // 4608 is 1536 texels of 3 floats, and 6144 below is the same texels with 4 values. Floats
    // beyond the first 4608 are ignored.
    if (rgb.size() < 4608) return {};
    std::vector<uint16_t> out(6144);
    for (size_t i = 0; i < 1536; ++i) {
        for (int c = 0; c < 3; ++c) out[4 * i + c] = float_to_half(rgb[3 * i + c]);
        // 0x3C00 is 1.0 as a half float: exponent field 15, equal to the bias, and a zero
        // mantissa.
        out[4 * i + 3] = 0x3C00;
    }
    return out;
}

std::string file_stem(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    // A dot in first place is not an extension: ".png" stays whole, while "a/b.tar.png" gives
    // "b.tar".
    if (dot != std::string_view::npos && dot >= 1) name = name.substr(0, dot);
    return std::string(name);
}

Result<Rgba8_Picture> decode_picture(std::span<const uint8_t> bytes, const std::string& name, uint32_t max_side) {
    // PNG, JPEG, TGA and BMP through the core's decoders (their guards
    // against damaged files and their budget), the display encoding undone
    // back to bytes.
    static const std::unique_ptr<ImageDecoder> decoders[] = {make_stb_decoder(), make_bmp_decoder()};
    const auto not_a_picture = [&] {
        return Result<Rgba8_Picture>::failure(fmt::format("picture: {} is not a picture this helper decodes", name));
    };
    const ByteView view(bytes.data(), bytes.size());
    if (bytes.empty()) return not_a_picture();
    const ImageDecoder* decoder = nullptr;
    // The content decides, not the file name, and the first decoder that recognises it is kept, so
    // the order of the array matters.
    for (const auto& candidate : decoders)
        if (!decoder && candidate->sniff(view)) decoder = candidate.get();
    if (!decoder) return not_a_picture();
    const Result<ImageInfo> info = decoder->probe(view);
    if (!info.ok() || info->width == 0 || info->height == 0) return not_a_picture();
    const uint32_t w = info->width, h = info->height;
    // The product is taken in 64 bits because two 32-bit sides can overflow 32 bits: 65536 x 65536
    // would wrap to 0 and pass.
    if (w > max_side || h > max_side || uint64_t(w) * uint64_t(h) > picture_pixel_limit)
        return Result<Rgba8_Picture>::failure(
            fmt::format("picture: {} is {}x{}, beyond the {} pixel limit", name, w, h, max_side));
    const Result<Image> image = decoder->decode(view);
    // Callers size their work by `width` and `height`, so a decode that disagrees with the header
    // is refused instead of returned.
    if (!image.ok() || image->width != w || image->height != h || image->pixels.size() != uint64_t(w) * h * 4)
        return not_a_picture();
    Rgba8_Picture picture;
    picture.width = w;
    picture.height = h;
    picture.pixels.resize(image->pixels.size());
    rgba_to_unorm8(image->pixels, picture.pixels.data(), false, image->transfer);
    return picture;
}

Result<Rgba8_Picture> decode_picture_file(const std::string& path, uint32_t max_side) {
    std::error_code ec;
    const auto fs_path = std::filesystem::u8path(path);
    // Asking for the size first avoids loading an oversized file, and lets it be reported as no
    // picture rather than as unreadable.
    const auto size = std::filesystem::file_size(fs_path, ec);
    if (ec) return Result<Rgba8_Picture>::failure(fmt::format("picture: cannot read {}", path));
    if (size > max_picture_file_bytes)
        return Result<Rgba8_Picture>::failure(fmt::format("picture: {} is not a picture this helper decodes", path));
    const Result<std::vector<uint8_t>> bytes = read_file(fs_path, max_picture_file_bytes);
    // A count other than the size seen above means the file changed in between or was read in
    // part. An empty file passes here and is refused by decode_picture().
    if (!bytes || bytes->size() != size)
        return Result<Rgba8_Picture>::failure(fmt::format("picture: cannot read {}", path));
    return decode_picture(*bytes, path, max_side);
}

}  // namespace tarnwick::render
