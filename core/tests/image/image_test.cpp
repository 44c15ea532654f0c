/*
 * Checks image validity, box downscaling, the base decoder's entry points, float-to-byte
 * conversion and probe windows. Where a result can be computed a second way, the test does so:
 * byte rows are compared with float rows holding the same pixels, and the byte conversion with a
 * formula in doubles. The remaining expectations are small enough to work out by hand. A stub
 * decoder with a call counter and a settable error text stands in for a real format, so the base
 * class can be observed alone. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/image/row_box_filter.h"
#include "tarnwick/image/unorm8.h"

using namespace tarnwick;

namespace {

// Channel c of a pixel holds value(x, y) + c, so a value of 4 gives 4, 5, 6, 7 and swapped
// channels would show. The callback is a plain function pointer, so only lambdas without captures
// can be passed. The transfer and two_channel fields get fixed values that the downscale test
// looks for in its result.
Image make(uint32_t w, uint32_t h, float (*value)(uint32_t, uint32_t)) {
    Image img;
    img.width = w;
    img.height = h;
    img.transfer = 1;
    img.two_channel = 2;
    img.pixels.resize(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) img.pixels[(size_t(y) * w + x) * 4 + c] = value(x, y) + float(c);
    return img;
}

// Accepts any bytes, ignores them and decodes to a fixed 100 x 50 image. The counter is mutable
// because decode_image is const; it lets a test prove that a call returned before decoding.
struct Decoder : ImageDecoder {
    mutable int decodes = 0;
    std::string_view name() const override { return "t"; }
    std::span<const std::string_view> extensions() const override { return {}; }
    bool sniff_head(ByteView) const override { return true; }
    Result<Image> decode_image(ByteView, const DecodeOptions&) const override {
        ++decodes;
        return make(100, 50, [](uint32_t x, uint32_t) { return float(x); });
    }
    // Fails on every call with the current reason, so a test can change the text between two
    // probes of one object.
    Result<ImageInfo> probe_header(ByteView) const override { return make_probe_error(reason); }
    std::string reason = "t: no";
};

}  // namespace

// A 2 x 1 image needs 2 * 1 * 4 = 8 floats, so 7 is one short. The default image, with nothing
// set, is invalid too.
TEST(Image, Valid) {
    Image img;
    EXPECT_FALSE(img.valid());
    img.width = 2;
    img.height = 1;
    img.pixels.resize(7);
    EXPECT_FALSE(img.valid());
    img.pixels.resize(8);
    EXPECT_TRUE(img.valid());
}

TEST(Image, DownscaleToFit) {
    struct Case {
        uint32_t w, h, box_w, box_h, out_w, out_h;
    };
    // The tighter side sets the scale: 100 x 50 into 10 x 10 shrinks by 10 to 10 x 5. A box larger
    // than the source leaves the size alone, and so does a box with a zero side. For 1 x 1000 the
    // width would shrink to 0.01, but a side never drops below 1.
    const Case cases[] = {
        {100, 50, 10, 10, 10, 5}, {100, 50, 1000, 1000, 100, 50}, {1, 1000, 10, 10, 1, 10},
        {100, 50, 0, 10, 100, 50}, {3, 1, 2, 1, 2, 1},
    };
    for (const Case& c : cases) {
        Image src = make(c.w, c.h, [](uint32_t x, uint32_t y) { return float(x + y); });
        Image out = downscale_to_fit(src, c.box_w, c.box_h);
        EXPECT_EQ(out.width, c.out_w);
        EXPECT_EQ(out.height, c.out_h);
        EXPECT_TRUE(out.valid());
        EXPECT_EQ(out.transfer, 1u);
        EXPECT_EQ(out.two_channel, 2);
    }
    // 3 -> 2 columns: column 0 alone, columns 1 and 2 averaged.
    Image src = make(3, 1, [](uint32_t x, uint32_t) { return float(x) * 2; });
    // The red values are 0, 2 and 4, so the second output column is (2 + 4) / 2 = 3. Alpha is red
    // plus 3, hence (5 + 7) / 2 = 6.
    Image out = downscale_to_fit(src, 2, 1);
    EXPECT_EQ(out.pixels[0], 0.0f);
    EXPECT_EQ(out.pixels[4], 3.0f);
    EXPECT_EQ(out.pixels[7], 6.0f);  // alpha averaged too
}

// 8-bit rows give exactly the averages of the same pixels as float rows
// (the 8-bit path sums as integers when that is exact), for the tables the
// decoders pass, tables that need the float sums, boxes either side of the
// exact limit, and rows fed bottom-up; rows said to be opaque too.
TEST(Image, Rgba8RowsAverageExactlyAsTheirFloats) {
    const auto table = [](auto f) {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[size_t(i)] = f(i);
        return t;
    };
    const std::array<float, 256> unorm = table([](int i) { return float(i) / 255.0f; });
    const std::array<float, 256> srgb = table([](int i) {
        const float c = float(i) / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    });
    // Even entries are at most about 2.5e-28 while odd ones round to exactly 1, a spread of
    // magnitudes far wider than a float's precision.
    const std::array<float, 256> tiny = table([](int i) { return float(i) * 1e-30f + float(i & 1); });
    // Runs from -128 / 7 to 127 / 7, so sums can cancel as well as grow.
    const std::array<float, 256> negative = table([](int i) { return float(i - 128) / 7.0f; });
    const std::array<float, 256>* tables[] = {&gamma22_table(), &unorm, &srgb, &tiny, &negative};
    struct Size {
        uint32_t w, h, out_w, out_h;
    };
    // 16 x 16 boxes; odd spans; 4,096-pixel rows into one column (the
    // gamma table's exact limit is about 4,096 pixels a box); one box.
    const Size sizes[] = {{256, 64, 16, 4}, {1000, 301, 37, 11}, {4099, 3, 1, 1}, {300, 300, 1, 1}};
    std::mt19937 rng(7);
    for (const Size& z : sizes)  // each size plain and opaque
    for (const bool opaque : {false, true}) {
        std::vector<uint32_t> px(size_t(z.w) * z.h);
        // About a third of the pixels are one fixed word whose bytes, from the lowest, are 1, 255,
        // 0, 255; the rest are random. In the opaque pass the OR sets each alpha to 255, which
        // makes the flag given to add_row_rgba8 true. The fixed seed repeats the same pixels on
        // every run.
        for (uint32_t& p : px) p = (rng() % 3 == 0 ? 0xFF00FF01u : uint32_t(rng())) | (opaque ? 0xFF000000u : 0u);
        for (size_t t = 0; t < std::size(tables); ++t) {
            const std::array<float, 256>* colour = tables[t];
            RowBoxFilter bytes(z.w, z.h, z.out_w, z.out_h), floats(z.w, z.h, z.out_w, z.out_h);
            std::vector<float> row(size_t(z.w) * 4);
            for (uint32_t k = 0; k < z.h; ++k) {
                // Rows arrive last first: for a height of 3 the order is 2, 1, 0. Both filters get
                // the same order, so they differ only in the input format.
                const uint32_t y = z.h - 1 - k;
                const uint32_t* in = px.data() + size_t(y) * z.w;
                bytes.add_row_rgba8(y, in, *colour, opaque);
                for (uint32_t x = 0; x < z.w; ++x) {
                    // Byte c of the word, counted from the lowest, is channel c. Colour goes
                    // through the table, but alpha is divided by 255 whatever the table is.
                    for (int c = 0; c < 3; ++c) row[size_t(x) * 4 + c] = (*colour)[(in[x] >> (8 * c)) & 255];
                    row[size_t(x) * 4 + 3] = float(in[x] >> 24) / 255.0f;
                }
                floats.add_row(y, row.data());
            }
            const Image a = bytes.finish(), b = floats.finish();
            // The sizes must match before the loop indexes both results. The values are then
            // compared for equality, with no tolerance.
            ASSERT_EQ(a.pixels.size(), b.pixels.size());
            for (size_t i = 0; i < a.pixels.size(); ++i)
                ASSERT_EQ(a.pixels[i], b.pixels[i])
                    << z.w << "x" << z.h << " table " << t << (opaque ? " opaque" : "") << " at " << i;
        }
    }
}

TEST(Image, BaseDecodeScaledAndCost) {
    Decoder d;
    auto stop = [](void*) { return true; };
    // The target here is 0 x 0 as well, so the expected text shows that cancellation is reported
    // ahead of a bad size. The next call has no stop callback and gets the size error; neither
    // reaches the decoder.
    EXPECT_EQ(d.decode_scaled({}, 0, 0, stop, nullptr).error(), "t: decode_scaled: cancelled");
    EXPECT_EQ(d.decode_scaled({}, 0, 100, nullptr, nullptr).error(),
              "t: decode_scaled: target size must be non-zero");
    EXPECT_EQ(d.decodes, 0);
    // The stub's 100 x 50 image fitted into 10 x 10 comes out as 10 x 5.
    Result<Image> r = d.decode_scaled_with_mode({}, 10, 10, "any", nullptr, nullptr);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->width, 10u);
    EXPECT_EQ(r->height, 5u);
    EXPECT_TRUE(d.notes({}).empty());
    EXPECT_EQ(std::string(d.probe_window(make_image_probe({}, 4, 4)).error()), "t: no");

    ImageInfo info{1000, 1000, 0, 0};
    // A million pixels cost 16 bytes each before channels is set and 14 each with three channels,
    // plus the same constant in both cases.
    EXPECT_EQ(d.decode_cost(info, {}).value(), 16'000'000u + 33'554'432u);
    info.channels = 3;
    EXPECT_EQ(d.decode_cost(info, {}).value(), 14'000'000u + 33'554'432u);
    // The pixel count alone is just below 2^64, so a further factor of two would wrap. The cost
    // has to stop at the largest value, since a wrapped one could look cheap.
    ImageInfo huge{0xffffffffu, 0xffffffffu, 0xffffffffu, 0};
    EXPECT_EQ(d.decode_cost(huge, {}).value(), UINT64_MAX);
}

// The base entry points name every error after the decoder, once.
TEST(Image, ErrorTextsStartWithTheDecoderName) {
    Decoder d;
    // A text counts as already named only if the whole name is followed by a colon or a space, as
    // in the second and third cases. "tga:" merely shares the first letter and gets the prefix,
    // and so do the bare name and the empty text.
    struct Case {
        std::string reason, expected;
    } cases[] = {
        {"bad header", "t: bad header"},
        {"t: already named", "t: already named"},
        {"t decode: already named", "t decode: already named"},
        {"tga: another name", "t: tga: another name"},
        {"t", "t: t"},
        {"", "t: "},
    };
    for (const Case& c : cases) {
        d.reason = c.reason;
        EXPECT_EQ(std::string(d.probe({}).error()), c.expected) << c.reason;
    }
}

TEST(Image, FloatToUnorm8) {
    // With the colour flag 0.5 takes the sRGB curve: about 0.7354 * 255 = 187.5, just above the
    // half, gives 188. Without it, 127.5 rounds away from zero to 128.
    EXPECT_EQ(float_to_unorm8(0.5f, true, 0), 188);
    EXPECT_EQ(float_to_unorm8(0.5f, false, 0), 128);
    EXPECT_EQ(float_to_unorm8(1.7f, false, 0), 255);
    EXPECT_EQ(float_to_unorm8(-3.0f, false, 0), 0);
    EXPECT_EQ(float_to_unorm8(std::numeric_limits<float>::quiet_NaN(), true, 0), 0);
    EXPECT_EQ(float_to_unorm8(0.5f, false, 1), 186);  // 0.5^0.4545 = 0.7297
}

namespace {

// The conversion's definition, in doubles: clamp, curve, times 255, rounded
// half away from zero.
uint8_t unorm8_by_formula(float value, bool colour, uint32_t transfer) {
    // NaN would pass both comparisons below unchanged and reach the integer cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    double v = value < 0.0f ? 0.0 : (value > 1.0f ? 1.0 : double(value));
    // The colour flag outranks the transfer, so colour with transfer 1 still uses the sRGB curve.
    // Transfers other than 1 and 2 leave the clamped value linear.
    if (colour || transfer == 2)
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    else if (transfer == 1)
        v = std::pow(v, 0.45454544);
    return uint8_t(std::clamp(std::round(v * 255.0), 0.0, 255.0));
}

// The float nearest below which the curve's output crosses k - 0.5, so that
// the floats on both sides of every rounding edge are tried.
double rounding_edge(int k, bool colour, uint32_t transfer) {
    // The byte changes from k - 1 to k where the curve's output is (k - 0.5) / 255, so the inverse
    // curve gives the input there. For k = 128 on the linear path that is 127.5 / 255 = 0.5.
    const double c = (k - 0.5) / 255.0;
    if (colour || transfer == 2) return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    if (transfer == 1) return std::pow(c, 1.0 / 0.45454544);
    return c;
}

}  // namespace

TEST(Image, FloatToUnorm8AgreesWithItsFormulaAtEveryRoundingEdge) {
    struct Case {
        const char* name;
        bool colour;
        uint32_t transfer;
    };
    const Case cases[] = {
        {"colour", true, 0}, {"colour over gamma", true, 1}, {"sRGB", false, 2}, {"gamma 2.2", false, 1},
        {"linear", false, 0}, {"unknown transfer", false, 7},
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(), 1.0f, std::nextafter(1.0f, 0.0f),
                                 std::nextafter(1.0f, 2.0f), -1e-30f, -2.0f, 3.0f, inf, -inf, nan, -nan};
    // The decoders' own inputs: every byte through the gamma table.
    for (float v : gamma22_table()) values.push_back(v);
    // A sweep of the whole of [0, 1].
    for (uint32_t bits = 0; bits <= 0x3F800000u; bits += 4093) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    const size_t shared = values.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the edge values added for the previous curve and keeps the common ones.
        values.resize(shared);
        // The floats on both sides of every rounding edge of this curve.
        for (int k = 1; k <= 255; ++k) {
            float v = float(rounding_edge(k, c.colour, c.transfer));
            // Goes 64 floats below the edge and then collects 128 upwards, so an edge that is
            // slightly off after rounding to float is still straddled.
            for (int i = 0; i < 64; ++i) v = std::nextafter(v, 0.0f);
            for (int i = 0; i < 128; ++i, v = std::nextafter(v, 2.0f)) values.push_back(v);
        }
        // Each value as all four channels of a texel, and a partial texel
        // at the end that the row conversion leaves out.
        std::vector<float> rgba;
        for (float v : values) rgba.insert(rgba.end(), 4, v);
        rgba.insert(rgba.end(), {0.5f, 0.5f});
        // The fill value 7 marks bytes that were not written. A converted 0.5 would give at least
        // 128, so the last two bytes reveal any write past the whole texels.
        std::vector<uint8_t> row(rgba.size(), 7);
        rgba_to_unorm8(rgba, row.data(), c.colour, c.transfer);
        int mismatches = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const float v = values[i];
            const uint8_t want = unorm8_by_formula(v, c.colour, c.transfer);
            // Alpha is expected to be linear whatever the curve for colour.
            const uint8_t want_alpha = unorm8_by_formula(v, false, 0);
            const uint8_t got = float_to_unorm8(v, c.colour, c.transfer);
            const uint8_t* texel = &row[4 * i];
            // The counter goes up for each mismatch, but only the first eight are printed, which
            // keeps a broken curve from flooding the log.
            if ((got != want || texel[0] != want || texel[1] != want || texel[2] != want || texel[3] != want_alpha) &&
                ++mismatches <= 8)
                ADD_FAILURE() << "value " << std::hexfloat << v << ": " << int(got) << ", in a row " << int(texel[0])
                              << " " << int(texel[1]) << " " << int(texel[2]) << " alpha " << int(texel[3])
                              << "; formula " << int(want) << ", alpha " << int(want_alpha);
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(row[row.size() - 2], 7);
        EXPECT_EQ(row[row.size() - 1], 7);
    }
}

TEST(Image, Gamma22TableIsShared) {
    const auto& t = gamma22_table();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[255], 1.0f);
    EXPECT_NEAR(t[128], 0.2195f, 1e-4);
    // Compares addresses, not contents: both accessors must hand out the same storage.
    EXPECT_EQ(gamma22_to_linear_table(), t.data());
    for (int i = 1; i < 256; ++i) EXPECT_LT(t[i - 1], t[i]);
}

TEST(Image, ProbeWindow) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    ImageProbe p = make_image_probe(ByteView(bytes.data(), bytes.size()), 10, 20);
    EXPECT_EQ(p.head.size(), 10u);
    EXPECT_EQ(p.tail.size(), 20u);
    // Each byte holds its own index, so the first tail byte gives the tail's offset: 100 - 20 =
    // 80.
    EXPECT_EQ(p.tail[0], 80);
    EXPECT_EQ(p.size, 100u);
    EXPECT_EQ(p.whole.size(), 100u);
    // With fewer bytes than either window, head and tail both cover all five and overlap.
    ImageProbe small = make_image_probe(ByteView(bytes.data(), 5), 10, 20);
    EXPECT_EQ(small.head.size(), 5u);
    EXPECT_EQ(small.tail.size(), 5u);
}
