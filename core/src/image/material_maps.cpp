/*
 * Turns encoded albedo, roughness and normal pictures into two square PNGs of one side: RGBA with
 * roughness in alpha, and a two-channel normal map. Each picture is checked by its header,
 * decoded, converted to the values its kind of map needs, then cropped and shrunk to the cap. The
 * albedo goes first because its side sets the size the others must match. Its failure fails the
 * whole call, while an absent, undecodable or differently sized roughness or normal map gives way
 * to a constant.
 */
#include "tarnwick/image/material_maps.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/limits.h"

namespace tarnwick {

// The break is 12.92 * 0.0031308, the image of the break in linear_to_srgb, so each branch here
// undoes the matching branch there.
float srgb_to_linear(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x <= 0.04044994f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

float encode_transfer(float x, uint32_t transfer) {
    // Written as a negation so that NaN becomes 0 along with the negatives, for which pow with a
    // fractional exponent would give NaN.
    if (!(x > 0)) x = 0;
    if (transfer == 1) return std::pow(x, 0.45454544f);
    if (transfer == 2) return linear_to_srgb(x);
    return x;
}

uint8_t unit_to_byte(float x) {
    // nearbyint rounds halves to even in the default rounding mode.
    return uint8_t(std::nearbyint(std::clamp(x, 0.0f, 1.0f) * 255.0f));
}

// FNV-1a steps, xor then multiply, wrapping modulo 2^64. Changing either constant changes the
// hashes, and empty input gives the starting value.
uint64_t map_bytes_hash(ByteView bytes) {
    uint64_t hash = 0x14650FB0739D0383ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
    // Zero is never returned, so it stays distinguishable from the hash of any bytes.
    return hash == 0 ? 0x100000001B3ull : hash;
}

Image crop_to_square(const Image& image) {
    const uint32_t n = std::min(image.width, image.height);
    if (image.width == n && image.height == n) return image;
    Image out;
    out.width = out.height = n;
    out.transfer = image.transfer;
    out.two_channel = image.two_channel;
    out.pixels.resize(size_t(n) * n * 4);
    // An odd surplus loses its extra line at the bottom or right: 7x4 gives left = 1, dropping one
    // column on the left and two on the right.
    const size_t top = (image.height - n) >> 1, left = (image.width - n) >> 1;
    for (size_t i = 0; i < n; ++i) {
        const float* row = image.pixels.data() + ((top + i) * image.width + left) * 4;
        std::copy(row, row + size_t(n) * 4, out.pixels.data() + i * n * 4);
    }
    return out;
}

Image fit_map_size(const Image& image, uint32_t cap) {
    Image square = crop_to_square(image);
    if (square.width <= cap) return square;
    return downscale_to_fit(square, cap, cap);
}

// Encoding first recovers the number as stored in the picture. A data map keeps it, so linear
// 0.214 with transfer 2 becomes 0.5 again; a colour map reads it as sRGB and makes it linear.
void to_map_values(Image& image, bool data_map) {
    for (float& v : image.pixels) {
        const float stored = encode_transfer(v, image.transfer);
        v = data_map ? stored : srgb_to_linear(stored);
    }
    // The values are now final; with transfer 0, encode_transfer passes non-negative values
    // through instead of encoding them twice.
    image.transfer = 0;
}

Result<Image> decode_material_map(const ImageDecoderRegistry& registry, ByteView bytes, bool data_map,
                                  uint32_t cap, std::string_view name) {
    const std::string prefix = "cannot decode the " + std::string(name) + " map: ";
    // The header bounds the work: a picture past the pixel ceiling is never
    // decoded, and one larger than the cap needs is decoded scaled so that
    // its shorter side stays at least the cap.
    const Result<ImageInfo> header = registry.probe_header(bytes);
    if (!header.ok()) return make_image_error(prefix + std::string(header.error()));
    // The product is taken in 64 bits, since two large 32-bit sides could wrap and slip under the
    // limit.
    const uint64_t pixels = uint64_t(header->width) * header->height;
    if (header->width == 0 || header->height == 0) return make_image_error(prefix + "the picture is empty");
    if (pixels > picture_pixel_limit)
        return make_image_error(prefix + "declares " + std::to_string(header->width) + "x" +
                                std::to_string(header->height) + ", past the " +
                                std::to_string(picture_pixel_limit >> 20) + " megapixel ceiling");
    const uint32_t shorter = std::min(header->width, header->height);
    DecodeOutcome decoded = [&] {
        if (cap == 0 || shorter <= cap) return registry.decode(bytes);
        const double scale = double(cap) / double(shorter);
        // Rounding up keeps the shorter side from falling below the cap: 4000x3000 with a cap of
        // 1024 asks for 1366 wide and at least 1024 high.
        const uint32_t w = std::max<uint32_t>(cap, uint32_t(std::ceil(header->width * scale)));
        const uint32_t h = std::max<uint32_t>(cap, uint32_t(std::ceil(header->height * scale)));
        return registry.decode_scaled(bytes, w, h, nullptr, nullptr, DecodePurpose::background);
    }();
    if (!decoded.ok()) return make_image_error(prefix + std::string(decoded.error()));
    Image image = std::move(decoded.value());
    if (!image.valid()) return make_image_error(prefix + "the decoder returned an invalid image");
    // Convert before shrinking, so that the downscale blends linear light for colour and stored
    // numbers for data.
    to_map_values(image, data_map);
    return make_image_value(fit_map_size(image, cap));
}

Result<MaterialMaps> decode_material_maps(const ImageDecoderRegistry& registry, ByteView albedo,
                                          ByteView roughness, ByteView normal, uint32_t cap,
                                          float default_roughness) {
    using R = Result<MaterialMaps>;
    Result<Image> base = decode_material_map(registry, albedo, false, cap, "albedo");
    if (!base.ok()) return R::failure(std::string(base.error()));
    const Image& a = base.value();
    const uint32_t side = a.width;
    const size_t n = size_t(side) * side;
    // Errors are dropped here on purpose of the fallback: nullopt selects the constant. Nothing is
    // resampled to match, so a 512 map beside a 1024 albedo is ignored.
    auto matching = [&](ByteView bytes, std::string_view name) -> std::optional<Image> {
        if (bytes.empty()) return std::nullopt;
        Result<Image> map = decode_material_map(registry, bytes, true, cap, name);
        if (!map.ok() || map->width != a.width || map->height != a.height) return std::nullopt;
        return std::move(map.value());
    };
    const std::optional<Image> rough = matching(roughness, "roughness");
    std::vector<uint8_t> rgba(n * 4);
    const uint8_t fixed_roughness = unit_to_byte(default_roughness);
    for (size_t i = 0; i < n; ++i) {
        // The albedo was linear only for the shrinking; it is stored as sRGB again. Roughness is
        // read from the green channel.
        for (size_t c = 0; c < 3; ++c) rgba[4 * i + c] = unit_to_byte(linear_to_srgb(a.pixels[4 * i + c]));
        rgba[4 * i + 3] = rough ? unit_to_byte(rough->pixels[4 * i + 1]) : fixed_roughness;
    }
    const std::optional<Image> flat = matching(normal, "normal");
    // 128 is what unit_to_byte gives for 0.5 (127.5 goes to the even 128), so the fill is a normal
    // with no tilt in x or y.
    std::vector<uint8_t> xy(n * 2, 128);
    if (flat)
        for (size_t i = 0; i < n; ++i) {
            // Blue is left out because it follows from x and y, as complete_normal_z computes it.
            xy[2 * i] = unit_to_byte(flat->pixels[4 * i]);
            xy[2 * i + 1] = unit_to_byte(flat->pixels[4 * i + 1]);
        }
    MaterialMaps out;
    out.albedo_roughness = encode_png_channels(rgba, side, side, 4);
    out.normal = encode_png_channels(xy, side, side, 2);
    out.side = side;
    return out;
}

}  // namespace tarnwick
