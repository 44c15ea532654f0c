/*
 * Feeds the PFM decoder small files built in memory, a text header followed by raw floats, and
 * compares pixels, image facts and exact error texts. Decoded pixels are four floats each with
 * alpha 1, top row first, though the file stores its bottom row first. The last test reads a file
 * made by another program, so the row order is not checked against the builder here alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tarnwick/image/image_registry.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

const ImageDecoder& pfm() {
    static std::unique_ptr<ImageDecoder> d = make_pfm_decoder();
    return *d;
}

ByteView view(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }
std::string error_of(const Result<Image>& r) { return r.ok() ? "ok" : std::string(r.error()); }

// Samples go out in the host's byte order and big_endian reverses it, so the flag means what it
// says on a little-endian host.
std::vector<uint8_t> file(const std::string& header, const std::vector<float>& samples, bool big_endian) {
    std::vector<uint8_t> out(header.begin(), header.end());
    for (float f : samples) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        if (big_endian) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

}  // namespace

TEST(Pfm, ColourLittleAndBigEndian) {
    const std::vector<float> samples = {1, 2, 3, 4, 5, 6};
    const std::vector<float> expect = {1, 2, 3, 1, 4, 5, 6, 1};
    // The sign of the scale picks the byte order: negative is little-endian, positive big-endian,
    // and zero is read as little-endian.
    for (const auto& [scale, big] : {std::pair{"-1.0", false}, {"1.0", true}, {"0", false}}) {
        Result<Image> r = pfm().decode(view(file(std::string("PF\n2 1\n") + scale + "\n", samples, big)));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->pixels, expect) << scale;
        EXPECT_EQ(r->transfer, 0u);
    }
}

TEST(Pfm, GreyRowsBottomFirstWithComment) {
    Result<Image> r = pfm().decode(view(file("Pf\n# comment\n2 2\n-1\n", {1, 2, 3, 4}, false)));
    ASSERT_TRUE(r.ok()) << r.error();
    // The file's first row, 1 and 2, is the bottom one, so 3 and 4 come out first; each grey value
    // fills red, green and blue.
    const std::vector<float> expect = {3, 3, 3, 1, 4, 4, 4, 1, 1, 1, 1, 1, 2, 2, 2, 1};
    EXPECT_EQ(r->pixels, expect);
    Result<ImageInfo> info = pfm().probe(view(file("Pf\n2 2\n-1\n", {}, false)));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->channels, 1u);
    EXPECT_EQ(info->high_precision, 1);
}

TEST(Pfm, NanAndInfinityPassThrough) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Result<Image> r = pfm().decode(view(file("PF\n1 1\n-1\n", {nan, -inf, -2}, false)));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(std::isnan(r->pixels[0]));
    EXPECT_EQ(r->pixels[1], -inf);
    EXPECT_EQ(r->pixels[2], -2.0f);
}

TEST(Pfm, Errors) {
    // The first case needs 2 * 1 * 3 * 4 = 24 bytes of data. A single byte ends the header, so
    // after \r the \n counts as data and makes 25; five samples make only 20. The 9000 x 8000 file
    // is refused for its size although no samples follow, so that check comes before the one on
    // length.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {file("PF\n2 1\n-1.0\r\n", {1, 2, 3, 4, 5, 6}, false),
         "PFM data section does not exactly match declared dimensions"},
        {file("PF\n2 1\n-1.0\n", {1, 2, 3, 4, 5}, false),
         "PFM data section does not exactly match declared dimensions"},
        {file("PF7 1\n-1.0\n", {}, false), "not a PFM file (bad magic)"},
        {file("PF\n2 1\n", {}, false), "truncated PFM header"},
        {file("PF\n2 x\n-1\n", {}, false), "invalid or implausible PFM dimensions"},
        {file("PF\n0 1\n-1\n", {}, false), "invalid or implausible PFM dimensions"},
        {file("PF\n+2 1\n-1\n", {}, false), "invalid or implausible PFM dimensions"},
        {file("PF\n3000000000 1\n-1\n", {}, false), "invalid or implausible PFM dimensions"},
        {file("PF\n2 1\n+1.0\n", {}, false), "invalid PFM scale factor"},
        {file("PF\n2 1\nscale\n", {}, false), "invalid PFM scale factor"},
        {file("PF\n2 1\n-1.0", {}, false), "PFM header has no data section"},
        {file("PF\n9000 8000\n-1\n", {}, false), "image too large"},
        {file("P6\n", {}, false), "not a PFM file"},
    };
    for (const auto& [bytes, error] : cases) EXPECT_EQ(error_of(pfm().decode(view(bytes))), "pfm: " + error);
    // The probe reads only the header.
    EXPECT_TRUE(pfm().probe(view(file("PF\n9000 8000\nNaN\n", {}, false))).ok());
    EXPECT_TRUE(pfm().probe(view(file("PF\n2 2\ninfinity\n", {}, false))).ok());
}

TEST(Pfm, DecodeCostSaturates) {
    ImageInfo info;
    info.width = 0xffffffffu;
    info.height = 0xffffffffu;
    // The product of these sides still fits in 64 bits, but not times 16 bytes a pixel; the cost
    // must stay at the maximum instead of wrapping to a smaller number.
    EXPECT_EQ(pfm().decode_cost(info, {}).value(), UINT64_MAX);
    info.width = 10;
    info.height = 10;
    EXPECT_EQ(pfm().decode_cost(info, {}).value(), 1600u + 1'048'576);
}

TEST(Pfm, ImageMagickFile) {
    // Written by ImageMagick: 4 x 3 grey, j / 2 per row from the top.
    Result<Image> r = pfm().decode(view(tw_test::read_all(tw_test::testdata("images/ramp.pfm"))));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 4u);
    EXPECT_EQ(r->pixels[0], 0.0f);
    // Row 2, column 0: 2 / 2 = 1. With the rows left in file order this would be 0.
    EXPECT_EQ(r->pixels[(2 * 4) * 4], 1.0f);
}
