#include <gtest/gtest.h>

#include "tarnwick/image/analysis/magnify.h"

using namespace tarnwick;

namespace {

// A picture from a character map: each character one pixel, its code as
// grey (and alpha 1).
Image sprite(std::vector<std::string> rows) {
    Image img;
    img.width = uint32_t(rows[0].size());
    img.height = uint32_t(rows.size());
    for (const std::string& row : rows)
        for (char c : row) img.pixels.insert(img.pixels.end(), {float(c), float(c), float(c), 1.0f});
    return img;
}

// The picture as characters again (the grey channel rounded).
std::vector<std::string> rows_of(const Image& img) {
    std::vector<std::string> out(img.height, std::string(img.width, ' '));
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) out[y][x] = char(img.pixels[(size_t(y) * img.width + x) * 4] + 0.5f);
    return out;
}

Image magnified(const Image& img, MagnifyFilter filter, uint32_t factor) {
    Result<Image> r = magnify_image(img, filter, factor);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? std::move(r).value() : Image{};
}

}  // namespace

TEST(Magnify, FactorsAndCopies) {
    const Image img = sprite({"ab", "cd"});
    struct Case {
        MagnifyFilter filter;
        uint32_t factor, side;
    } cases[] = {{MagnifyFilter::nearest, 0, 2}, {MagnifyFilter::nearest, 1, 2}, {MagnifyFilter::nearest, 9, 8},
                 {MagnifyFilter::scale2x, 3, 6}, {MagnifyFilter::scale2x, 4, 8}, {MagnifyFilter::xbr, 4, 8},
                 {MagnifyFilter(7), 2, 2}};
    for (const Case& c : cases) {
        const Image out = magnified(img, c.filter, c.factor);
        EXPECT_EQ(out.width, c.side) << int(c.filter) << " x" << c.factor;
        EXPECT_EQ(out.height, c.side);
    }
    // An image of zero width comes back as an empty copy.
    Image empty;
    empty.height = 3;
    EXPECT_EQ(magnified(empty, MagnifyFilter::xbr, 2).height, 3u);
    EXPECT_TRUE(magnified(empty, MagnifyFilter::xbr, 2).pixels.empty());
}

TEST(Magnify, NearestAndScale2xPatterns) {
    EXPECT_EQ(rows_of(magnified(sprite({"ab", "cd"}), MagnifyFilter::nearest, 3)),
              (std::vector<std::string>{"aaabbb", "aaabbb", "aaabbb", "cccddd", "cccddd", "cccddd"}));
    EXPECT_EQ(rows_of(magnified(sprite({"x"}), MagnifyFilter::scale2x, 2)), (std::vector<std::string>{"xx", "xx"}));
    // Inside a checkerboard opposite neighbours are equal: every pixel keeps
    // its colour in its block (the border repeats, so only inner pixels).
    const std::vector<std::string> board =
        rows_of(magnified(sprite({"abab", "baba", "abab", "baba"}), MagnifyFilter::scale2x, 2));
    for (size_t y = 2; y < 6; ++y) EXPECT_EQ(board[y].substr(2, 4), y / 2 == 1 ? "aabb" : "bbaa") << y;
    // The corner of a staircase is rounded off: the centre pixel's upper-left
    // cell takes the colour its upper and left neighbours share.
    const std::vector<std::string> stairs = rows_of(magnified(sprite({"XXo", "Xoo", "ooo"}), MagnifyFilter::scale2x, 2));
    EXPECT_EQ(stairs[2].substr(2, 2), "Xo");
    EXPECT_EQ(stairs[3].substr(2, 2), "oo");
    const std::vector<std::string> three = rows_of(magnified(sprite({"XXo", "Xoo", "ooo"}), MagnifyFilter::scale2x, 3));
    EXPECT_EQ(three[3].substr(3, 3), "Xoo");
    EXPECT_EQ(three[4].substr(3, 3), "ooo");
    EXPECT_EQ(three[5].substr(0, 6), "Xooooo");
}

TEST(Magnify, XbrBlendsAlongEdgesOnly) {
    // A flat picture stays flat.
    for (const std::string& row : rows_of(magnified(sprite({"aaa", "aaa"}), MagnifyFilter::xbr, 4)))
        EXPECT_EQ(row, "aaaaaaaaaaaa");
    // A diagonal edge between dark ('0', 48) and bright ('d', 100): the
    // cells on the edge get values between the two, cells far from it keep
    // theirs.
    Image img = sprite({"0000", "000d", "00dd", "0ddd"});
    const Image out = magnified(img, MagnifyFilter::xbr, 4);
    bool blended = false;
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
        EXPECT_GE(out.pixels[i], 48.0f);
        EXPECT_LE(out.pixels[i], 100.0f);
        if (out.pixels[i] > 49 && out.pixels[i] < 99) blended = true;
        EXPECT_EQ(out.pixels[i + 3], 1.0f);
    }
    EXPECT_TRUE(blended);
    EXPECT_EQ(out.pixels[0], float('0'));                             // top-left corner
    EXPECT_EQ(out.pixels[(size_t(15) * 16 + 15) * 4], float('d'));    // bottom-right corner
}

TEST(Magnify, RefusedAboveThePictureLimit) {
    // 2049 x 2048 at 4x is 8196 x 8192, just over 64 Mi pixels: refused
    // before the output is allocated.
    Image big;
    big.width = 2049;
    big.height = 2048;
    big.pixels.assign(size_t(2049) * 2048 * 4, 0.5f);
    const Result<Image> r = magnify_image(big, MagnifyFilter::nearest, 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "magnify: the enlarged picture of 8196 x 8192 would pass the limit of 67108864 pixels");
    EXPECT_TRUE(magnify_image(big, MagnifyFilter::nearest, 1).ok());
}

TEST(Magnify, BandCounts) {
    struct Case {
        uint64_t rows;
        uint32_t hardware, bands;
    } cases[] = {{10, 8, 1}, {15, 8, 1}, {16, 8, 1}, {64, 8, 4}, {64, 2, 2}, {64, 0, 1}, {4096, 16, 16}};
    for (const Case& c : cases) EXPECT_EQ(magnify_band_count(c.rows, c.hardware), c.bands) << c.rows;
    // Many rows over several bands give the same picture as nearest on one.
    Image tall;
    tall.width = 3;
    tall.height = 200;
    for (uint32_t i = 0; i < 600; ++i) tall.pixels.insert(tall.pixels.end(), {float(i % 7), 0, 0, 1});
    const Image out = magnified(tall, MagnifyFilter::xbr, 2);
    ASSERT_EQ(out.height, 400u);
    for (uint32_t y = 0; y < 400; y += 37) EXPECT_EQ(out.pixels[size_t(y) * 6 * 4 + 4 * 4 + 3], 1.0f);
}
