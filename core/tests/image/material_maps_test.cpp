/*
 * Checks the building of a square pair of material pictures: albedo with roughness in alpha, and a
 * normal map with Y in alpha. Inputs are small PNGs made in memory whose colours encode the pixel
 * position, so a crop offset can be read back from a texel. The results are encoded pictures too,
 * so the tests decode them with the same registry before looking at pixels. A bad roughness or
 * normal map falls back to defaults, whereas a bad albedo fails the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <zlib.h>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/material_maps.h"

using namespace tarnwick;

namespace {

const ImageDecoderRegistry& registry() {
    // Filled once, on first use, and then shared read-only by the tests. Registration needs a
    // mutable object, hence the lambda that fills a local one and returns it.
    static const ImageDecoderRegistry r = [] {
        ImageDecoderRegistry out;
        register_default_image_decoders(out);
        return out;
    }();
    return r;
}

// An RGB PNG whose pixel (x, y) has red x, green `green` and blue y (low bytes).
std::vector<uint8_t> png(uint32_t w, uint32_t h, uint8_t green = 100) {
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) rgb.insert(rgb.end(), {uint8_t(x), green, uint8_t(y)});
    return encode_png_channels(rgb, w, h, 3);
}

// A failed decode is recorded and yields an empty image, so a caller must know there are pixels
// before indexing them.
Image decode(const std::vector<uint8_t>& bytes) {
    DecodeOutcome d = registry().decode(bytes);
    EXPECT_TRUE(d.ok()) << d.error();
    return d.ok() ? d.value() : Image{};
}

}  // namespace

TEST(MaterialMaps, Conversions) {
    EXPECT_EQ(unit_to_byte(0.5f), 128);
    EXPECT_EQ(unit_to_byte(0.6f), 153);
    EXPECT_EQ(unit_to_byte(0.25f), 64);
    EXPECT_EQ(unit_to_byte(-1), 0);
    EXPECT_EQ(unit_to_byte(7), 255);
    // With no bytes the hash is its start value. One byte is XORed in and the result multiplied,
    // wrapping modulo 2^64.
    EXPECT_EQ(map_bytes_hash({}), 0x14650FB0739D0383ull);
    const std::vector<uint8_t> one = {1};
    EXPECT_EQ(map_bytes_hash(one), (0x14650FB0739D0383ull ^ 1) * 0x100000001B3ull);
    for (float x : {0.0f, 0.002f, 0.2f, 0.5f, 1.0f}) {
        EXPECT_NEAR(srgb_to_linear(linear_to_srgb(x)), x, 1e-5f) << x;
        EXPECT_EQ(encode_transfer(x, 2), linear_to_srgb(x));
        // Transfer 1 is a 2.2 power curve, so encoding x^2.2 gives x back.
        EXPECT_NEAR(encode_transfer(std::pow(x, 2.2f), 1), x, 1e-5f) << x;
    }
    // Negative values become 0, but values above 1 pass through.
    EXPECT_EQ(encode_transfer(-0.5f, 0), 0.0f);
    EXPECT_EQ(encode_transfer(3.0f, 0), 3.0f) << "not clamped";
}

TEST(MaterialMaps, SquaresAndSizes) {
    // The centred square of the albedo, its first column and row, and the side.
    const struct {
        const char* what;
        uint32_t w, h, cap;
        uint32_t side;
        uint8_t first_red, first_blue;  // of texel (0, 0) at full size
    } cases[] = {
        {"wide, cropped to the middle", 300, 200, 1024, 200, 50, 0},
        {"odd excess: the extra column right", 201, 200, 1024, 200, 0, 0},
        {"tall", 100, 160, 1024, 100, 0, 30},
        {"never enlarged", 64, 64, 1024, 64, 0, 0},
        {"shrunk to the cap", 256, 256, 128, 128, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result<MaterialMaps> maps = decode_material_maps(registry(), png(c.w, c.h), {}, {}, c.cap, 0.6f);
        ASSERT_TRUE(maps.ok()) << maps.error();
        EXPECT_EQ(maps->side, c.side);
        const Image a = decode(maps->albedo_roughness), n = decode(maps->normal);
        EXPECT_EQ(a.width, c.side);
        EXPECT_EQ(n.width, c.side);
        // Only at full size is a texel a single source pixel; a shrunk one is an average with no
        // simple expected byte.
        if (c.side == std::min(c.w, c.h)) {
            const std::vector<uint8_t> bytes = maps->albedo_roughness;
            // Back through the decoder's own linearisation to bytes: the
            // albedo comes back as stored.
            EXPECT_EQ(unit_to_byte(encode_transfer(a.pixels[0], a.transfer)), c.first_red);
            EXPECT_EQ(unit_to_byte(encode_transfer(a.pixels[2], a.transfer)), c.first_blue);
        }
        EXPECT_EQ(unit_to_byte(a.pixels[3]), 153) << "default roughness";
    }
}

TEST(MaterialMaps, RoughnessAndNormalBesideTheAlbedo) {
    const std::vector<uint8_t> albedo = png(64, 64);
    // The alpha, x and y columns are the expected bytes. Defaults are 0.6 * 255 = 153 for
    // roughness and 128, the middle of the range, for both normal axes. A map whose size differs
    // from the albedo's is ignored just like an unreadable one.
    const struct {
        const char* what;
        std::vector<uint8_t> roughness, normal;
        uint8_t alpha, x, y;
    } cases[] = {
        {"both absent", {}, {}, 153, 128, 128},
        {"green of the roughness map as stored", png(64, 64, 64), {}, 64, 128, 128},
        {"another size: dropped", png(128, 128, 64), png(32, 32), 153, 128, 128},
        {"unreadable: dropped", {1, 2, 3}, {4, 5}, 153, 128, 128},
        {"normal X and Y as stored", {}, png(64, 64, 200), 153, 0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result<MaterialMaps> maps = decode_material_maps(registry(), albedo, c.roughness, c.normal, 1024, 0.6f);
        ASSERT_TRUE(maps.ok()) << maps.error();
        const Image a = decode(maps->albedo_roughness), n = decode(maps->normal);
        // Stops the case before an empty picture is indexed below.
        ASSERT_FALSE(a.pixels.empty());
        ASSERT_FALSE(n.pixels.empty());
        EXPECT_EQ(unit_to_byte(a.pixels[3]), c.alpha);
        EXPECT_EQ(unit_to_byte(encode_transfer(n.pixels[0], n.transfer)), c.x);
        // X sits in a colour channel and has to be encoded back from linear, while Y is read from
        // alpha directly.
        EXPECT_EQ(unit_to_byte(n.pixels[3]), c.y) << "Y is the picture's alpha";
    }
}

TEST(MaterialMaps, OnlyTheAlbedoFailsTheCall) {
    const std::vector<uint8_t> junk = {1, 2, 3, 4};
    Result<MaterialMaps> maps = decode_material_maps(registry(), junk, png(4, 4), {}, 1024, 0.6f);
    ASSERT_FALSE(maps.ok());
    // A search limited to position 0 that returns 0 means the text starts with this prefix.
    EXPECT_EQ(std::string(maps.error()).rfind("cannot decode the albedo map: ", 0), 0u) << maps.error();
    // A header declaring 30000 x 30000 is refused before any pixel is
    // decoded (by the ceiling, or by the decoder seeing that so few bytes
    // cannot hold it).
    std::vector<uint8_t> huge = png(1, 1);
    const uint32_t side = 30000;
    // In a PNG the width is at byte 16 and the height at byte 20, both big-endian: 30000 is 00 00
    // 75 30.
    for (int k = 0; k < 2; ++k)
        for (int b = 0; b < 4; ++b) huge[16 + 4 * k + b] = uint8_t(side >> (24 - 8 * b));
    // The header's checksum covers the 4 type bytes and 13 data bytes from offset 12 and is stored
    // at 29. It has to match the edited sizes, or the file could be refused for a bad checksum
    // instead of its dimensions.
    const uLong crc = crc32(0, huge.data() + 12, 17);
    for (int b = 0; b < 4; ++b) huge[29 + b] = uint8_t(crc >> (24 - 8 * b));
    maps = decode_material_maps(registry(), huge, {}, {}, 1024, 0.6f);
    ASSERT_FALSE(maps.ok());
    EXPECT_EQ(std::string(maps.error()).rfind("cannot decode the albedo map: ", 0), 0u) << maps.error();
}
