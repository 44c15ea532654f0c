/*
 * Tests the JPEG writer by its refusals, its exact header bytes, the picture quality after
 * decoding, its vector kernels and its fitting of a file under a byte cap. Most tests build a
 * repeatable B,G,R,A image with picture and encode it; the quality tests then decode the file to
 * R,G,B and compare the two with psnr. The header test walks the segments instead and recomputes
 * the quantisation table. The cap tests take their limits from the size of a real encode, so they
 * hold no fixed file sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/codecs/jpeg_writer_detail.h"
#include "sample_files.h"
#include "tarnwick/base/cpu.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/jpeg_writer.h"

using namespace tarnwick;

namespace {

using Bytes = std::vector<uint8_t>;

// B,G,R,A: smooth gradients, a few hard edges and a little noise.
Bytes picture(uint32_t w, uint32_t h) {
    Bytes px(size_t(w) * h * 4);
    uint32_t noise = 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The seed is the same on each call, so pictures of one size are identical and their
            // encodes can be compared byte for byte. The top two bits add 0 to 3 to green, which
            // stays within 38 to 221 and so never leaves the byte range.
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
            // The max keeps a picture one pixel wide from dividing by zero; the row gradient below
            // does the same for the height.
            p[0] = uint8_t(x * 255 / std::max(1u, w - 1));
            p[1] = uint8_t(128 + 90 * std::sin(double(x + y) * 0.05) + (noise >> 30));
            p[2] = ((x / 16 + y / 16) & 1) ? 200 : uint8_t(y * 255 / std::max(1u, h - 1));
            p[3] = uint8_t(x);
        }
    return px;
}

// R, G, B of the tree's JPEG decoder (libjpeg-turbo behind the stb
// decoder), back to bytes.
Bytes decode_rgb(const Bytes& jpeg, uint32_t& w, uint32_t& h) {
    static const auto stb = make_stb_decoder();
    Result<Image> r = stb->decode(jpeg);
    if (!r.ok()) {
        // The failure is recorded here and w and h stay as they were, so callers start them at 0
        // and their size checks stop the test before the empty result is used.
        ADD_FAILURE() << r.error();
        return {};
    }
    w = r->width, h = r->height;
    const auto& t = gamma22_table();
    Bytes rgb;
    // The decoder's pixels are four values each, mapped through the gamma table. The table
    // ascends, so the position lower_bound finds for a value is the byte it came from. The fourth
    // value, alpha, is dropped.
    for (size_t i = 0; i < r->pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) rgb.push_back(uint8_t(std::lower_bound(t.begin(), t.end(), r->pixels[i + size_t(c)]) - t.begin()));
    return rgb;
}

// Peak signal-to-noise ratio in dB, higher being closer: a mean squared error of 1 gives about
// 48.1. The inputs differ in layout, so channel c of rgb is compared with byte 2 - c of the four
// in bgra, and alpha is left out. Identical pictures get 99, as the formula would divide by zero.
double psnr(const Bytes& bgra, const Bytes& rgb) {
    double sum = 0;
    const size_t n = rgb.size() / 3;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(bgra[i * 4 + size_t(2 - c)]) - double(rgb[i * 3 + size_t(c)]);
            sum += d * d;
        }
    const double mse = sum / double(n * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The position is that of the two length bytes, which the length itself counts. The payload
// therefore starts at at + 2, and the next marker at at + length.
struct Segment {
    uint8_t marker;
    size_t at, length;  // of the whole segment after the marker
};

std::vector<Segment> header_segments(const Bytes& f) {
    std::vector<Segment> out;
    size_t at = 2;
    while (at + 4 <= f.size() && f[at] == 0xFF) {
        const uint8_t m = f[at + 1];
        const size_t len = size_t(f[at + 2]) << 8 | f[at + 3];
        out.push_back({m, at + 2, len});
        // Entropy-coded data follows the start-of-scan segment and has no length to step by, so
        // the walk ends there, with that segment as the last entry.
        if (m == 0xDA) break;
        at += 2 + len;
    }
    return out;
}

// Maps a place in zig-zag order to its row-by-row index in the 8 x 8 block: place 2 is index 8,
// the first column of the second row.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

TEST(JpegWriter, RefusesWhatItCannotWrite) {
    const Bytes px = picture(4, 4);
    struct Case {
        const char* what;
        size_t bytes;
        uint32_t w, h;
        int32_t quality;
    } cases[] = {
        {"zero width", px.size(), 0, 4, 90},
        {"zero height", px.size(), 4, 0, 90},
        {"quality 0", px.size(), 4, 4, 0},
        {"quality 101", px.size(), 4, 4, 101},
        {"short view", px.size() - 1, 4, 4, 90},
        {"wider than the frame header holds", px.size(), 65536, 1, 90},
        // 2^30 pixels of 4 bytes is 2^32: a 32-bit product wraps to 0.
        {"size that wraps in 32 bits", 0, 32768, 32768, 90},
        {"more pixels than the planes index", px.size(), 65535, 65535, 90},
    };
    // Apart from the oversized pictures, each case spoils one argument of a valid 4 x 4 call over
    // 64 bytes. The wrapping case passes an empty view, which would look long enough if the needed
    // size were computed as 0.
    for (const Case& c : cases)
        EXPECT_TRUE(encode_jpeg(std::span<const uint8_t>(px.data(), c.bytes), c.w, c.h, c.quality, false).empty())
            << c.what;
    EXPECT_TRUE(encode_jpeg_within(px, 0, 4, 1000, 90, false, 40).bytes.empty());
    EXPECT_EQ(encode_jpeg_within(px, 0, 4, 1000, 90, false, 40).quality, 0);
    EXPECT_TRUE(encode_jpeg_capped(px, 0, 4, 1000, 90, false).bytes.empty());
}

TEST(JpegWriter, HeadersComeInTheirOrderWithTheScaledTables) {
    const Bytes px = picture(17, 9);
    for (int32_t quality : {1, 50, 90, 100}) {
        for (bool subsample : {false, true}) {
            const Bytes f = encode_jpeg(px, 17, 9, quality, subsample);
            ASSERT_GT(f.size(), 4u);
            EXPECT_EQ(f[0], 0xFF);
            EXPECT_EQ(f[1], 0xD8);
            const std::vector<Segment> s = header_segments(f);
            // The lengths follow from the contents, with 2 bytes for the length itself. The
            // quantisation segment holds two tables of 1 + 64 bytes, 132 in all. The frame header
            // is 8 bytes plus 3 for each of 3 components, 17. A Huffman table is 2 + 1 + 16 plus
            // its symbols: 12 for DC gives 31 and 162 for AC gives 181.
            ASSERT_EQ(s.size(), 8u);
            const uint8_t markers[] = {0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA};
            const size_t lengths[] = {16, 132, 17, 31, 181, 31, 181, 12};
            for (size_t i = 0; i < 8; ++i) {
                EXPECT_EQ(s[i].marker, markers[i]) << i;
                EXPECT_EQ(s[i].length, lengths[i]) << i;
            }
            EXPECT_EQ(std::memcmp(f.data() + s[0].at + 2, "JFIF\0\1\1", 7), 0);
            // SOF0: 8 bits, height, width, luminance sampling.
            const uint8_t* sof = f.data() + s[2].at + 2;
            EXPECT_EQ(sof[0], 8);
            EXPECT_EQ(sof[1] << 8 | sof[2], 9);
            EXPECT_EQ(sof[3] << 8 | sof[4], 17);
            EXPECT_EQ(sof[7], subsample ? 0x22 : 0x11);
            // DQT: the luminance table in zig-zag order.
            const uint8_t* dqt = f.data() + s[1].at + 2;
            static constexpr uint8_t kLuma[64] = {
                16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40, 57,
                69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
                81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
            for (int k = 0; k < 64; ++k) {
                const int base = kLuma[kZigzag[k]];
                // Worked for the first entry, 16: quality 50 scales by 100 and keeps 16, quality
                // 90 by 20 and gives 370 / 100 = 3. Quality 100 scales by 0 and quality 1 by 5000,
                // so the clamp has to raise the one to 1 and lower the other from 800 to 255.
                const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
                EXPECT_EQ(dqt[1 + k], std::clamp((base * scale + 50) / 100, 1, 255)) << quality << " " << k;
            }
            if (quality == 100) {
                EXPECT_EQ(dqt[1 + 10], 1);
            }
            if (quality == 1) {
                EXPECT_EQ(dqt[1 + 63], 255);
            }
            // The scan: every FF is followed by 00 up to the closing FF D9.
            const size_t scan = s[7].at + s[7].length;
            for (size_t i = scan; i + 2 < f.size(); ++i) {
                if (f[i] == 0xFF) {
                    EXPECT_EQ(f[i + 1], 0x00) << i;
                }
            }
            EXPECT_EQ(f[f.size() - 2], 0xFF);
            EXPECT_EQ(f.back(), 0xD9);
        }
    }
}

TEST(JpegWriter, DecodesBackWithGrowingQuality) {
    struct Case {
        uint32_t w, h;
        int32_t quality;
        bool subsample;
        double min_psnr;
    } cases[] = {
        {1, 1, 90, false, 35},    {17, 9, 90, true, 28},   {64, 48, 25, false, 27}, {64, 48, 50, false, 30},
        {64, 48, 75, false, 32},  {64, 48, 90, false, 36}, {64, 48, 100, false, 45}, {64, 48, 90, true, 30},
        {129, 67, 90, true, 30}, {129, 67, 95, false, 40},
    };
    // The floors are lower with subsampling, where colour edges blur: 30 against 36 for 64 x 48 at
    // quality 90. Sizes such as 1 x 1, 17 x 9 and 129 x 67 are not multiples of 8, so they also
    // exercise the partly filled blocks at the right and bottom edges.
    for (const Case& c : cases) {
        const Bytes px = picture(c.w, c.h);
        const Bytes f = encode_jpeg(px, c.w, c.h, c.quality, c.subsample);
        uint32_t w = 0, h = 0;
        const Bytes rgb = decode_rgb(f, w, h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        EXPECT_GT(psnr(px, rgb), c.min_psnr) << c.w << "x" << c.h << " q" << c.quality << (c.subsample ? " 4:2:0" : "");
    }
    // Grey stays grey: chroma is exactly 128 everywhere.
    Bytes grey(32 * 32 * 4, 128);
    uint32_t w = 0, h = 0;
    // Mid grey becomes zero after the level shift, so no quantisation step can alter it; the
    // tolerance of 1 is for rounding on the way back.
    const Bytes rgb = decode_rgb(encode_jpeg(grey, 32, 32, 75, true), w, h);
    for (uint8_t v : rgb) EXPECT_NEAR(v, 128, 1);
}

#ifndef _WIN32
// djpeg's reading of the same files: what any other decoder will show.
TEST(JpegWriter, DjpegReadsTheFiles) {
    // The test is skipped only when both probes fail, so a djpeg that exits with an error for
    // -version is still found by the shell's lookup.
    if (std::system("djpeg -version </dev/null >/dev/null 2>&1") != 0 && std::system("command -v djpeg >/dev/null") != 0)
        GTEST_SKIP() << "djpeg is not installed";
    const std::string dir = testing::TempDir();
    for (bool subsample : {false, true})
        for (int32_t quality : {30, 75, 90, 100}) {
            const uint32_t w = 100, h = 75;
            const Bytes px = picture(w, h);
            const Bytes f = encode_jpeg(px, w, h, quality, subsample);
            const std::string in = dir + "/tw_jpeg_writer.jpg", out = dir + "/tw_jpeg_writer.ppm";
            FILE* file = std::fopen(in.c_str(), "wb");
            ASSERT_TRUE(file);
            std::fwrite(f.data(), 1, f.size(), file);
            std::fclose(file);
            ASSERT_EQ(std::system(("djpeg -ppm -outfile '" + out + "' '" + in + "'").c_str()), 0);
            const Bytes ppm = tw_test::read_sample(out);
            // The exact header text both checks the size and tells where the samples start, here
            // after 14 bytes.
            const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
            ASSERT_GE(ppm.size(), head.size());
            ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + ptrdiff_t(head.size())), head);
            const Bytes rgb(ppm.begin() + ptrdiff_t(head.size()), ppm.end());
            ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
            EXPECT_GT(psnr(px, rgb), quality >= 90 ? 33.0 : 27.0) << quality << (subsample ? " 4:2:0" : "");
            // The tree's decoder sees nearly the same pixels.
            uint32_t dw = 0, dh = 0;
            const Bytes ours = decode_rgb(f, dw, dh);
            size_t far = 0;
            // Counting the samples that differ by more than 2 gives one failure for the whole
            // picture instead of one for each sample.
            for (size_t i = 0; i < rgb.size(); ++i) far += std::abs(int(rgb[i]) - int(ours[i])) > 2;
            EXPECT_EQ(far, 0u);
            std::remove(in.c_str());
            std::remove(out.c_str());
        }
}
#endif

TEST(JpegWriter, VectorKernelsMatchThePlainOnes) {
    const Bytes px = picture(37, 3);
    // 111 pixels is not a multiple of 4, 8 or 16, so the vector forms must also get the leftover
    // pixels at the end right.
    const size_t n = 37 * 3;
    std::vector<float> y0(n), cb0(n), cr0(n), y1(n), cb1(n), cr1(n);
    jpeg_detail::convert_plain(px.data(), n, y0.data(), cb0.data(), cr0.data());
    std::vector<void (*)(const uint8_t*, size_t, float*, float*, float*)> forms = {jpeg_detail::convert_sse2};
    // The AVX2 form may run only where the CPU has it, as its instructions would otherwise stop
    // the process.
    if (cpu_features().avx2) forms.push_back(jpeg_detail::convert_avx2);
    for (auto form : forms) {
        form(px.data(), n, y1.data(), cb1.data(), cr1.data());
        for (size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(y1[i], y0[i], 1e-3f);
            EXPECT_NEAR(cb1[i], cb0[i], 1e-3f);
            EXPECT_NEAR(cr1[i], cr0[i], 1e-3f);
        }
    }
    // A constant block has only a DC term: 8 times the sample.
    float flat[64];
    std::fill(std::begin(flat), std::end(flat), 10.0f);
    jpeg_detail::fdct_plain(flat);
    EXPECT_NEAR(flat[0], 80.0f, 1e-3f);
    for (int k = 1; k < 64; ++k) EXPECT_NEAR(flat[k], 0.0f, 1e-3f);
    // The AVX2 comparison comes last so that this return skips nothing that other machines can
    // check.
    if (!cpu_features().avx2) return;
    float a[64], b[64];
    // Both arrays get the same values, from -128 to 126, because each transform overwrites its
    // input.
    for (int i = 0; i < 64; ++i) a[i] = b[i] = float((i * 37) % 255) - 128.0f;
    jpeg_detail::fdct_plain(a);
    jpeg_detail::fdct_avx2(b);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(a[i], b[i], 1e-3f) << i;
}

TEST(JpegWriter, WithinACapTheBestQualityThatFits) {
    const Bytes px = picture(96, 64);
    JpegFit all = encode_jpeg_within(px, 96, 64, UINT64_MAX, 90, false, 40);
    EXPECT_EQ(all.quality, 90);
    EXPECT_FALSE(all.quality_lowered);
    EXPECT_EQ(all.bytes, encode_jpeg(px, 96, 64, 90, false));

    // No quality can reach 100 bytes, since the headers alone take 619: 2 to open the file, 8
    // markers of 2 and 601 of segments. The bytes come back empty, while the quality still names
    // the lowest one allowed.
    JpegFit none = encode_jpeg_within(px, 96, 64, 100, 90, false, 40);
    EXPECT_TRUE(none.bytes.empty());
    EXPECT_EQ(none.quality, 40);
    EXPECT_TRUE(none.quality_lowered);

    const size_t q60 = encode_jpeg(px, 96, 64, 60, false).size();
    // Quality 60 fits this cap exactly, so the answer may not be below it. It can be higher if a
    // better quality is no larger, which is why the check is that one step more no longer fits.
    JpegFit mid = encode_jpeg_within(px, 96, 64, q60, 90, false, 40);
    EXPECT_TRUE(mid.quality_lowered);
    EXPECT_GE(mid.quality, 60);
    EXPECT_LE(mid.bytes.size(), q60);
    EXPECT_GT(encode_jpeg(px, 96, 64, mid.quality + 1, false).size(), q60);
    EXPECT_EQ(mid.width, 96u);
    EXPECT_FALSE(mid.resized);

    // The lowest above the wanted becomes the wanted.
    EXPECT_EQ(encode_jpeg_within(px, 96, 64, UINT64_MAX, 50, false, 80).quality, 50);
}

TEST(JpegWriter, CappedShrinksThenGivesUpOnTheCap) {
    // 2000 x 1500 against a cap nothing reaches: 1414 x 1060, then 1280 x
    // 960, then quality 40 there, then the cap is ignored.
    const Bytes big = picture(2000, 1500);
    // A cap of 1 byte forces each fallback in turn. The first size divides both sides by about the
    // square root of 2, which halves the pixels; the second brings the longer side to 1280, and
    // 1500 * 1280 / 2000 is 960.
    JpegFit fit = encode_jpeg_capped(big, 2000, 1500, 1, 90, false);
    EXPECT_FALSE(fit.bytes.empty());
    EXPECT_TRUE(fit.over_cap);
    EXPECT_TRUE(fit.resized);
    EXPECT_TRUE(fit.quality_lowered);
    EXPECT_EQ(fit.quality, 40);
    EXPECT_EQ(fit.width, 1280u);
    EXPECT_EQ(fit.height, 960u);

    // A cap quality reaches at full size: no shrinking.
    const Bytes small = picture(200, 100);
    const size_t q80 = encode_jpeg(small, 200, 100, 80, false).size();
    JpegFit direct = encode_jpeg_capped(small, 200, 100, q80, 90, false);
    EXPECT_FALSE(direct.resized);
    EXPECT_FALSE(direct.over_cap);
    EXPECT_GE(direct.quality, 80);

    // A picture already at most 1,280 a side goes straight to quality 40.
    JpegFit tiny = encode_jpeg_capped(small, 200, 100, 1, 90, false);
    EXPECT_TRUE(tiny.over_cap);
    EXPECT_FALSE(tiny.resized);
    EXPECT_EQ(tiny.width, 200u);
    // With the cap given up, the result is the plain encode at quality 40 and full size, byte for
    // byte.
    EXPECT_EQ(tiny.bytes, encode_jpeg(small, 200, 100, 40, false));
}

}  // namespace
