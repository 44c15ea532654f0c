// The presentation floor's pictures: names, picks, loading with the file's
// own channel count, the size refusals, the box reduction and the average.
#include <gtest/gtest.h>

#include <filesystem>

#include "passes/floor/floor.h"
#include "tarnwick/base/png_writer.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

namespace fs = std::filesystem;

// A square PNG of `channels` channels whose texel (x, y) channel k is
// (x + 3 y + 50 k) & 255.
std::vector<uint8_t> png(uint32_t side, uint8_t channels, uint32_t height = 0) {
    const uint32_t h = height ? height : side;
    std::vector<uint8_t> px(size_t(side) * h * channels);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < side; ++x)
            for (uint32_t k = 0; k < channels; ++k)
                px[(size_t(y) * side + x) * channels + k] = uint8_t((x + 3 * y + 50 * k) & 255);
    return encode_png_channels(px, side, h, channels);
}

TEST(Floor, NamesAndPicks) {
    EXPECT_EQ(floor_hash_stem(0x1A2B), "0000000000001a2b");
    EXPECT_STREQ(floor_stem(Floor_Material::Marble), "marble");
    EXPECT_STREQ(floor_stem(Floor_Material::Carpet), "carpet");
    EXPECT_STREQ(floor_stem(Floor_Material::Neutral), "");
    Request_View r;
    wire::RenderSettings& s = r.header.settings;
    const struct {
        uint32_t floor_id;
        uint64_t user;
        Ground_Mode mode;
        Floor_Pick pick;
    } cases[] = {
        {3, 0, Ground_Mode::Presentation_Floor, {Floor_Material::WoodFloor, 0}},
        {13, 0, Ground_Mode::Presentation_Floor, {}},
        {3, 0x77, Ground_Mode::Presentation_Floor, {Floor_Material::Neutral, 0x77}},
        {3, 0, Ground_Mode::Shadow_Catcher, {}},
        {3, 0x77, Ground_Mode::Grid_Only, {}},
    };
    for (const auto& c : cases) {
        s.floor_id = c.floor_id;
        s.floor_user_hash = c.user;
        EXPECT_EQ(floor_pick_of(r, c.mode), c.pick) << c.floor_id << " " << c.user;
    }
}

TEST(Floor, PicturesAreReadWithTheirOwnChannels) {
    const tw_test::TempDir dir;
    auto file = [&](const char* name, const std::vector<uint8_t>& bytes) {
        tw_test::write_all(dir / name, bytes);
        return (dir / name).string();
    };
    // A two-channel normal map keeps its two channels; a three- or
    // four-channel one gives its R and G (not grey and alpha).
    for (uint8_t channels : {2, 3, 4}) {
        const auto normal = floor_load_png(file("n.png", png(8, channels)), 2);
        ASSERT_TRUE(normal.ok()) << normal.error();
        ASSERT_EQ(normal->pixels.size(), 8u * 8u * 2u);
        const size_t at = (2 * 8 + 5) * 2;  // texel (5, 2)
        EXPECT_EQ(normal->pixels[at], 11) << int(channels);
        EXPECT_EQ(normal->pixels[at + 1], 61) << int(channels);
    }
    const auto albedo = floor_load_png(file("a.png", png(8, 3)), 4);
    ASSERT_TRUE(albedo.ok()) << albedo.error();
    EXPECT_EQ(albedo->pixels[3], 255);  // opaque alpha added
    EXPECT_EQ(albedo->pixels[2], 100);
    // Refusals, from the header.
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } bad[] = {
        {png(8, 4, 4), "is not square"},
        {{'n', 'o', 'p', 'e'}, "is not a picture"},
        {{}, "cannot be read"},
    };
    for (const auto& b : bad) {
        const auto r = floor_load_png(file("bad.png", b.bytes), 4);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find(b.text), std::string::npos) << r.error();
    }
    // A header claiming 9000 x 9000 (81 megapixels) is refused without
    // decoding: the IHDR of a small file patched.
    std::vector<uint8_t> huge = png(8, 4);
    huge[16] = huge[20] = 0;
    huge[17] = huge[21] = 0;
    huge[18] = huge[22] = 0x23;
    huge[19] = huge[23] = 0x28;
    const auto r = floor_load_png(file("huge.png", huge), 4);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("larger than 16384 a side or 64 megapixels"), std::string::npos) << r.error();
    EXPECT_FALSE(floor_load_png((dir / "missing.png").string(), 4).ok());
}

TEST(Floor, BoxReductionAndAverage) {
    Floor_Picture p;
    p.side = 4;
    p.channels = 1;
    p.pixels = {0, 2, 4, 6, 1, 3, 5, 7, 8, 8, 9, 9, 8, 8, 9, 9};
    const Floor_Picture half = floor_downsample(p, 2);
    EXPECT_EQ(half.pixels, (std::vector<uint8_t>{1, 5, 8, 9}));
    // A side that does not divide: the top-left part (c = 1) is kept.
    const Floor_Picture cut = floor_downsample(p, 3);
    EXPECT_EQ(cut.pixels, (std::vector<uint8_t>{0, 2, 4, 1, 3, 5, 8, 8, 9}));
    EXPECT_EQ(floor_downsample(p, 4).pixels, p.pixels);
    // sRGB 188 is about 0.5 linear; no samples give the neutral grey.
    Floor_Picture grey;
    grey.side = 16;
    grey.channels = 4;
    grey.pixels.assign(16 * 16 * 4, 188);
    const auto avg = floor_average_albedo(grey);
    EXPECT_NEAR(avg[0], 0.5029f, 1e-3);
    EXPECT_EQ(floor_average_albedo(Floor_Picture{}), (std::array<float, 3>{0.22f, 0.22f, 0.23f}));
}

}  // namespace
}  // namespace tarnwick::render
