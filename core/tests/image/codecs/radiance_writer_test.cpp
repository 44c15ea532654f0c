/*
 * Checks the Radiance writer from single pixels up to whole files: the four shared-exponent bytes
 * of a colour, the exact text and size of tiny files, the malformed pictures it refuses, and a
 * ramp read back. The ramp goes first through the project's own decoder, then through ImageMagick
 * as a PFM file, so a missing program skips only the second half.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "run_program.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/radiance_writer.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

// Pixels are four floats each, and their number is not checked here, so the refusal cases can pass
// too few.
Image picture(uint32_t w, uint32_t h, std::vector<float> pixels) {
    Image image;
    image.width = w, image.height = h, image.pixels = std::move(pixels);
    return image;
}

const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";

}  // namespace

TEST(RadianceWriter, SharedExponentBytes) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float r, g, b;
        std::array<uint8_t, 4> bytes;
    };
    // The largest channel sets the exponent: 1000 is 0.9765625 * 2^10, so red is 0.9765625 * 256 =
    // 250 and the last byte 10 + 128 = 138; green, 1 * 256 / 1024 = 0.25, is cut to 0.
    const Case cases[] = {
        {1, 1, 1, {128, 128, 128, 129}},
        {0.5f, 0.25f, 0, {128, 64, 0, 128}},
        {0, 0, 0, {0, 0, 0, 0}},
        {1e-33f, 1e-33f, 1e-33f, {0, 0, 0, 0}},
        {0.999f, 0, 0, {255, 0, 0, 128}},
        {1000, 1, 0, {250, 0, 0, 138}},
        // Negative and non-finite channels count as no light.
        {-1, 0.5f, 0, {0, 128, 0, 128}},
        {nan, 0.5f, 0, {0, 128, 0, 128}},
        {inf, 0.5f, -inf, {0, 128, 0, 128}},
        {nan, nan, nan, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(float_to_rgbe(c.r, c.g, c.b), c.bytes) << c.r << " " << c.g << " " << c.b;
}

TEST(RadianceWriter, FileLayoutAndRefusals) {
    std::vector<uint8_t> one = encode_radiance_hdr(picture(1, 1, {1, 1, 1, 0.5f}));
    std::string expected = head + "-Y 1 +X 1\n";
    expected += std::string{char(128), char(128), char(128), char(129)};
    EXPECT_EQ(std::string(one.begin(), one.end()), expected);
    std::vector<uint8_t> wide = encode_radiance_hdr(picture(2, 1, {0.5f, 0.25f, 0, 1, 0, 0, 0, 1}));
    // The size line is 10 characters; the two pixels after it take 4 bytes each, not run-length
    // packed although the header names the rle format.
    EXPECT_EQ(std::string(wide.begin(), wide.begin() + std::ptrdiff_t(head.size() + 10)), head + "-Y 1 +X 2\n");
    EXPECT_EQ(wide.size(), head.size() + 10 + 8);
    EXPECT_TRUE(encode_radiance_hdr(picture(0, 4, {})).empty());
    // A 2 x 2 picture needs 16 floats; 15 must give an empty result.
    EXPECT_TRUE(encode_radiance_hdr(picture(2, 2, std::vector<float>(15))).empty());
}

TEST(RadianceWriter, ReadsBackThroughOurDecoderAndImageMagick) {
    // A ramp over eight stops, with colour.
    const uint32_t w = 33, h = 7;
    // Integer division holds red for four pixels at a time, from 2^-4 at x = 0 to 2^4 at x = 32.
    std::vector<float> px;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) px.insert(px.end(), {std::ldexp(1.0f, int(x) / 4 - 4), 0.3f * float(y), 0.01f, 1});
    const std::vector<uint8_t> file = encode_radiance_hdr(picture(w, h, px));
    // ImageMagick's Q16 build holds no values above 1.
    auto close = [&](const std::vector<float>& back, size_t stride, const char* who, float ceiling) {
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (size_t c = 0; c < 3; ++c) {
                const float want = std::min(px[4 * i + c], ceiling), got = back[stride * i + c];
                // Eight bits of mantissa under the pixel's largest channel.
                const float largest = std::max({px[4 * i], px[4 * i + 1], px[4 * i + 2]});
                // Red 16 is 0.5 * 2^5, so one mantissa step is 32 / 256 = 0.125, which is 16 /
                // 128.
                EXPECT_NEAR(got, want, largest / 128) << who << " pixel " << i << " channel " << c;
            }
    };
    Result<Image> ours = make_radiance_decoder()->decode(ByteView(file.data(), file.size()), {});
    ASSERT_TRUE(ours.ok()) << ours.error();
    ASSERT_EQ(ours->width, w);
    ASSERT_EQ(ours->height, h);
    close(ours->pixels, 4, "ours", 1e30f);

    if (tw_test::run_program({"convert-im6.q16", "-version"}) != 0) GTEST_SKIP() << "convert-im6.q16 is not installed";
    const tw_test::TempDir dir;
    const std::string hdr = (dir.path() / "ramp.hdr").string(), pfm = (dir.path() / "ramp.pfm").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program reads it.
    std::ofstream(hdr, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_EQ(tw_test::run_program({"convert-im6.q16", hdr, "-endian", "LSB", pfm}, tw_test::ProgramOutput::show), 0);
    std::ifstream in(pfm, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Result<Image> magick = make_pfm_decoder()->decode(ByteView(bytes.data(), bytes.size()), {});
    ASSERT_TRUE(magick.ok()) << magick.error();
    ASSERT_EQ(magick->width, w);
    ASSERT_EQ(magick->height, h);
    close(magick->pixels, 4, "ImageMagick", 1.0f);
}
