/*
 * Drives the Radiance decoder with pictures built in memory, either as flat four-byte pixels or as
 * run-length rows, and checks full decodes, streamed thumbnails, limits, cancelling and error
 * texts. A stored pixel is three mantissa bytes and a shared exponent e, and each channel comes
 * out as mantissa * 2^(e - 136). The builders use exponent 129 where they want simple numbers,
 * since that makes a stored byte v decode to v / 128.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarnwick/image/image_registry.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

const ImageDecoder& hdr() {
    static std::unique_ptr<ImageDecoder> d = make_radiance_decoder();
    return *d;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
ByteView view(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }
std::string error_of(const Result<Image>& r) { return r.ok() ? "ok" : std::string(r.error()); }

// The resolution line gives the height before the width, the reverse of the parameters.
// EXPOSURE=2.0 has no effect on the pixels the tests expect.
std::string header(int w, int h, const std::string& eol = "\n") {
    return "#?RADIANCE" + eol + "# made by a test" + eol + "FORMAT=32-bit_rle_rgbe" + eol +
           "EXPOSURE=2.0" + eol + eol + "-Y " + std::to_string(h) + " +X " + std::to_string(w) + eol;
}

// A flat file whose every pixel is (r, g, b, e).
std::vector<uint8_t> flat(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t e) {
    std::string s = header(w, h);
    for (int i = 0; i < w * h; ++i) s += std::string{char(r), char(g), char(b), char(e)};
    return bytes_of(s);
}

// Run-length rows: each plane one run of the same byte per row (value by row).
std::vector<uint8_t> rle(int w, int h) {
    std::string s = header(w, h);
    for (int y = 0; y < h; ++y) {
        // A run-length row opens with 2, 2 and the width in two bytes, high byte first: 300 is
        // written as 1, 44.
        s += std::string{2, 2, char(w >> 8), char(w & 0xff)};
        for (int plane = 0; plane < 4; ++plane) {
            // Plane 3 is the exponent; the three colour planes hold the row number, so row y
            // decodes to y / 128.
            uint8_t v = plane == 3 ? 129 : uint8_t(y % 256);
            int left = w;
            while (left > 0) {
                // The count byte is 128 + run and must fit in a byte, so a run is at most 127
                // long. A row of 300 takes 127 + 127 + 46, with count bytes 255, 255 and 174.
                int run = std::min(left, 127);
                s += char(128 + run);
                s += char(v);
                left -= run;
            }
        }
    }
    return bytes_of(s);
}

}  // namespace

TEST(Radiance, Sniff) {
    EXPECT_TRUE(hdr().sniff(view(bytes_of("#?RADIANCE\n"))));
    EXPECT_FALSE(hdr().sniff(view(bytes_of("#?RGBE\nFORMAT"))));
    EXPECT_FALSE(hdr().sniff(view(bytes_of("#?RADIANC"))));
}

TEST(Radiance, FlatPixelsAndCrLfHeaders) {
    std::string s = header(2, 1, "\r\n") + std::string{char(128), 64, 0, char(129), 9, 9, 9, 0};
    Result<Image> r = hdr().decode(view(bytes_of(s)));
    ASSERT_TRUE(r.ok()) << r.error();
    // 128 * 2^(129 - 136) = 1 and 64 gives 0.5. The second pixel has exponent 0, which means black
    // whatever its mantissas (here 9) say.
    const std::vector<float> expect = {1.0f, 0.5f, 0.0f, 1.0f, 0, 0, 0, 1};
    EXPECT_EQ(r->pixels, expect);
    EXPECT_EQ(r->transfer, 0u);
    Result<ImageInfo> info = hdr().probe(view(bytes_of(s)));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->width, 2u);
    EXPECT_EQ(info->channels, 3u);
    EXPECT_EQ(info->high_precision, 1);
}

TEST(Radiance, RunLengthRowsMatchFlat) {
    Result<Image> r = hdr().decode(view(rle(300, 5)));
    ASSERT_TRUE(r.ok()) << r.error();
    // The last pixel of the last row, y = 4; it is right only if the three runs of each plane were
    // joined across the whole width.
    EXPECT_EQ(r->pixels[(4 * 300 + 299) * 4], 4.0f / 128.0f);
}

TEST(Radiance, HeaderAndScanlineErrors) {
    const std::string base = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
    // The run-length cases use width 8, the narrowest that is read as run-length. Count byte 135
    // is a run of 7, and 130 adds 2 more, which makes 9 and overruns the row. 136 is a full run of
    // 8: without its value byte the run is cut short, and with it only the first of four planes is
    // there. In the 2 x 1 case 6 bytes hold one pixel and half of the next row's first four bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"#?RADIANCE", "missing FORMAT line"},
        {"#?RADIANCE\n\n-Y 1 +X 1\n", "missing FORMAT line"},
        {"#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n", "unsupported FORMAT: XYZE pictures are not read"},
        {"#?RADIANCE\nFORMAT=\x1b[31mred\n\n-Y 1 +X 1\n", "unsupported FORMAT: only 32-bit_rle_rgbe is read"},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n", "missing resolution line"},
        {base + "+Y 10 +X 20\n", "unsupported resolution line: only \"-Y height +X width\" is read"},
        {base + "-Y 10  +X 20\n", "unsupported resolution line: only \"-Y height +X width\" is read"},
        {base + "-Y 99999999999 +X 20\n", "unsupported resolution line: only \"-Y height +X width\" is read"},
        {base + "-Y 0 +X 20\n", "implausible dimensions"},
        {base + "-Y 1 +X 1\n", "the file ends before its pixels"},
        // 15 bytes give at most 240 pixels (runs of 127), not a quarter of 32 x 32.
        {base + "-Y 32 +X 32\n" + std::string(15, 'x'), "the file ends before its pixels"},
        {base + "-Y 2 +X 1\n" + std::string(6, 'x'), "truncated scanline header"},
        {base + "-Y 1 +X 2\n" + std::string(6, 'x'), "truncated flat scanline"},
        {base + "-Y 1 +X 8\n" + std::string{2, 2, 0, 8, 0}, "bad RLE literal length"},
        {base + "-Y 1 +X 8\n" + std::string{2, 2, 0, 8, 9}, "bad RLE literal length"},
        {base + "-Y 1 +X 8\n" + std::string{2, 2, 0, 8, 8, 1}, "truncated RLE literals"},
        {base + "-Y 1 +X 8\n" + std::string{2, 2, 0, 8, char(135), 1, char(130)}, "bad RLE run length"},
        {base + "-Y 1 +X 8\n" + std::string{2, 2, 0, 8, char(136)}, "truncated RLE run"},
        {base + "-Y 1 +X 8\n" + std::string{2, 2, 0, 8, char(136), 1}, "truncated RLE data"},
        {"#?RADIANC", "not a Radiance file"},
    };
    for (const auto& [text, error] : cases) EXPECT_EQ(error_of(hdr().decode(view(bytes_of(text)))), "radiance: " + error) << text;
    // Characters after the width are ignored.
    std::vector<uint8_t> extra = bytes_of(base + "-Y 1 +X 2 trailing\n" + std::string(8, '\x01'));
    Result<ImageInfo> p = hdr().probe(view(extra));
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->width, 2u);
}

TEST(Radiance, NarrowRowsWithRleMarkerAreFlat) {
    std::string s = header(7, 1);
    // These four bytes would be a correct run-length marker for width 7, but rows narrower than 8
    // are flat, so they are the first pixel: mantissas 2, 2, 0 and exponent 7.
    s += std::string{2, 2, 0, 7};
    for (int i = 1; i < 7; ++i) s += std::string{0, 0, 0, 0};
    Result<Image> r = hdr().decode(view(bytes_of(s)));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FLOAT_EQ(r->pixels[0], 2.0f * std::ldexp(1.0f, 7 - 136));
}

TEST(Radiance, StreamedThumbnailAveragesBlocks) {
    std::vector<uint8_t> file = rle(64, 32);
    // The box is 16 x 16, but the shape is kept: 64 x 32 shrinks by 4 to 16 x 8.
    Result<Image> r = hdr().decode_scaled(view(file), 16, 16, nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->width, 16u);
    ASSERT_EQ(r->height, 8u);
    // Output row j averages source rows 4j..4j+3, whose values are y/128.
    for (uint32_t j = 0; j < 8; ++j)
        EXPECT_FLOAT_EQ(r->pixels[(j * 16 + 5) * 4], (4 * j + 1.5f) / 128.0f) << j;
    EXPECT_EQ(r->pixels[3], 1.0f);
    // A box larger than the picture does not enlarge it.
    Result<Image> same = hdr().decode_scaled(view(file), 8192, 8192, nullptr, nullptr);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->width, 64u);
}

TEST(Radiance, StreamingLimitsAndCancel) {
    EXPECT_EQ(error_of(hdr().decode_scaled(view(flat(1, 1, 0, 0, 0, 0)), 0, 5, nullptr, nullptr)),
              "radiance: decode_scaled: target size must be non-zero");
    // Only a header, with no pixels behind it: the limits have to be applied before the data is
    // looked at, or the error would be about missing pixels.
    auto big = bytes_of(header(70'000, 10));
    EXPECT_EQ(error_of(hdr().decode_scaled(view(big), 100, 100, nullptr, nullptr)),
              "radiance: the picture is 70000 x 10 pixels, more than a thumbnail reads (65536 a side)");
    // The width is exactly the permitted 65536, so this reaches the check on the total, 65,536 *
    // 32,769 = 2,147,549,184 pixels.
    auto many = bytes_of(header(65'536, 32'769));
    EXPECT_EQ(error_of(hdr().decode_scaled(view(many), 100, 100, nullptr, nullptr)),
              "radiance: image requires decoding too many source pixels");
    EXPECT_EQ(error_of(hdr().decode(view(bytes_of(header(9000, 8000))))), "radiance: image too large");

    struct Counter {
        int calls = 0;
        // Answers true from the third call on. The count of exactly 3 below shows that the decoder
        // stops asking once it has been told to cancel.
        static bool third(void* p) { return ++static_cast<Counter*>(p)->calls >= 3; }
    } counter;
    EXPECT_EQ(error_of(hdr().decode_scaled(view(rle(64, 32)), 8, 8, &Counter::third, &counter)),
              "radiance: decode_scaled: cancelled");
    EXPECT_EQ(counter.calls, 3);
}

TEST(Radiance, DecodeCostIgnoresHeight) {
    ImageInfo info;
    info.width = 1000;
    info.height = 999'999;
    // 64 bytes for each column plus 1 MiB; the height of 999,999 adds nothing.
    EXPECT_EQ(hdr().decode_cost(info, {}).value(), 1000u * 64 + 1'048'576);
}

TEST(Radiance, ImageMagickFile) {
    // Written by ImageMagick: a 4 x 3 ramp, red rising to the right.
    auto bytes = tw_test::read_all(tw_test::testdata("images/ramp.hdr"));
    Result<Image> r = hdr().decode(view(bytes));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 4u);
    EXPECT_EQ(r->height, 3u);
    // Red of column 0 against red of column 3 in the top row.
    EXPECT_LT(r->pixels[0], r->pixels[3 * 4]);
}
