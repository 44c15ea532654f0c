#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/image/codecs/codec_stb.h"
#include "tarnwick/image/image_registry.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

using Bytes = std::vector<uint8_t>;

const ImageDecoder& stb() {
    static std::unique_ptr<ImageDecoder> decoder = make_stb_decoder();
    return *decoder;
}

Bytes fixture(const std::string& name) { return tw_test::read_all(tw_test::testdata("images/stb/" + name)); }

void put_be32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG of the given header with `zdata` as its one IDAT.
Bytes make_png_z(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, const Bytes& zdata) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {depth, color, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", zdata);
    chunk(out, "IEND", {});
    return out;
}

// The same with `rows` (filter bytes included) deflated at `level`.
Bytes make_png(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, const Bytes& rows, int level) {
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    Bytes z(size);
    compress2(z.data(), &size, rows.data(), static_cast<uLong>(rows.size()), level);
    z.resize(size);
    return make_png_z(w, h, depth, color, z);
}

// A zlib stream that spends `padding` empty stored blocks (5 bytes each,
// no output) before the deflated rows: very poorly compressed, but valid.
Bytes padded_zlib(const Bytes& rows, size_t padding) {
    Bytes out = {0x78, 0x01};
    out.reserve(2 + padding * 5 + rows.size() + 64);
    for (size_t i = 0; i < padding; ++i) out.insert(out.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes raw(deflateBound(&z, static_cast<uLong>(rows.size())));
    z.next_in = const_cast<Bytef*>(rows.data());
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    deflate(&z, Z_FINISH);
    raw.resize(z.total_out);
    deflateEnd(&z);
    out.insert(out.end(), raw.begin(), raw.end());
    put_be32(out, static_cast<uint32_t>(adler32(1, rows.data(), static_cast<uInt>(rows.size()))));
    return out;
}

// RGBA 8-bit rows: pixel (x, y) = (x, y, x ^ y, 255 - x).
Bytes rgba_rows(uint32_t w, uint32_t h) {
    Bytes rows;
    for (uint32_t y = 0; y < h; ++y) {
        rows.push_back(0);
        for (uint32_t x = 0; x < w; ++x)
            rows.insert(rows.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(255 - x)});
    }
    return rows;
}

TEST(StbDecoder, LeadingByteTests) {
    Bytes tga(18, 0);
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 4;
    tga[16] = 32;
    Bytes tga_bad_map = tga;
    tga_bad_map[5] = 1;  // colour-map length without a colour map
    Bytes tga_bad_bits = tga;
    tga_bad_bits[17] = 0x40;
    Bytes tga_zero_width = tga;
    tga_zero_width[12] = 0;
    const std::pair<Bytes, bool> cases[] = {
        {{0xFF, 0xD8, 0xFF}, true},
        {{0xFF, 0xD8}, false},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, true},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, false},
        {tga, true},
        {tga_bad_map, false},
        {tga_bad_bits, false},
        {tga_zero_width, false},
        {Bytes(17, 0), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(stb().sniff(cases[i].first), cases[i].second) << i;
    EXPECT_EQ(stb().name(), "stb");
    ASSERT_EQ(stb().extensions().size(), 4u);
    EXPECT_EQ(stb().extensions()[3], ".tga");
    EXPECT_FALSE(stb_input_length(2147483648ull).ok());
    EXPECT_EQ(stb_input_length(2147483647ull).value(), 2147483647);
}

TEST(StbDecoder, RefusalTexts) {
    const std::pair<Bytes, std::string> cases[] = {
        {{1, 2, 3}, "stb: not a PNG/JPEG/TGA file"},
        {{0xFF, 0xD8, 0xFF}, "stb: stb_image: "},
        {fixture("testimgari.jpg"), "stb: stb_image: "},  // arithmetic coding is not read
        {make_png(0, 4, 8, 6, {}, 6), "stb: stb_image: "},
    };
    for (const auto& [bytes, prefix] : cases) {
        Result<Image> r = stb().decode(bytes);
        ASSERT_FALSE(r.ok()) << prefix;
        EXPECT_EQ(std::string(r.error()).rfind(prefix, 0), 0u) << r.error();
    }
}

TEST(StbDecoder, PngSuiteInterlacedMatchesPlainAndSixteenBitsReduce) {
    const std::pair<const char*, const char*> pairs[] = {{"basn6a08.png", "ibasn6a08.png"},
                                                         {"basn6a16.png", "ibasn6a16.png"}};
    for (const auto& [plain_name, interlaced_name] : pairs) {
        Result<Image> plain = stb().decode(fixture(plain_name));
        Result<Image> interlaced = stb().decode(fixture(interlaced_name));
        ASSERT_TRUE(plain.ok()) << plain.error();
        ASSERT_TRUE(interlaced.ok()) << interlaced.error();
        EXPECT_EQ(plain->width, 32u);
        EXPECT_EQ(plain->height, 32u);
        EXPECT_EQ(plain->transfer, 1u);
        EXPECT_EQ(plain->pixels, interlaced->pixels) << plain_name;
    }
    Result<ImageInfo> info = stb().probe(fixture("basn6a16.png"));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->channels, 4u);
    // The 16-bit estimate charges two bytes a sample: 32 * 32 * 12 + 32 MiB.
    EXPECT_EQ(stb().decode_cost(info.value(), fixture("basn6a16.png")).value(), 32u * 32u * 12u + 33554432u);
    for (const char* name : {"basn3p08.png", "basn0g16.png"}) {
        Result<Image> r = stb().decode(fixture(name));
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        EXPECT_EQ(r->pixels.size(), 32u * 32u * 4u);
        EXPECT_EQ(r->pixels[3], 1.0f) << name;  // opaque
    }
}

TEST(StbDecoder, GeneratedPngPixelsAreLinearised) {
    Result<Image> r = stb().decode(make_png(5, 3, 8, 6, rgba_rows(5, 3), 9));
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& g = gamma22_table();
    const float* p = r->pixels.data() + (2 * 5 + 4) * 4;  // pixel (4, 2)
    EXPECT_EQ(p[0], g[4]);
    EXPECT_EQ(p[1], g[2]);
    EXPECT_EQ(p[2], g[4 ^ 2]);
    EXPECT_EQ(p[3], (255 - 4) / 255.0f);
}

// libjpeg's own decode of the same file: stb_image's IDCT and upsampling
// differ a little, never by much.
TEST(StbDecoder, JpegAgreesWithTheReferenceDecode) {
    Result<Image> r = stb().decode(fixture("testorig.jpg"));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->width, 227u);
    ASSERT_EQ(r->height, 149u);
    Bytes ppm = fixture("testorig.ppm");
    const std::string header = "P6\n227 149\n255\n";
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
    const uint8_t* ref = ppm.data() + header.size();
    double total = 0;
    for (size_t i = 0; i < size_t(227) * 149; ++i)
        for (int c = 0; c < 3; ++c) {
            double got = std::pow(r->pixels[i * 4 + c], 1 / 2.2) * 255;
            total += std::fabs(got - ref[i * 3 + c]);
        }
    EXPECT_LT(total / (227.0 * 149 * 3), 2.0);
}

TEST(StbDecoder, TgaUncompressedAndRunLength) {
    // 2 x 2, 24 bits, bottom-up rows: BGR triples.
    Bytes raw(18, 0);
    raw[2] = 2;
    raw[12] = 2;
    raw[14] = 2;
    raw[16] = 24;
    Bytes plain = raw;
    plain.insert(plain.end(), {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255});
    Bytes rle = raw;
    rle[2] = 10;
    rle.insert(rle.end(), {0x83, 10, 20, 30});  // one run of four pixels
    Result<Image> a = stb().decode(plain), b = stb().decode(rle);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    const auto& g = gamma22_table();
    // The bottom row comes first in the file: (0, 1) is red.
    EXPECT_EQ(a->pixels[(2 + 0) * 4 + 0], g[255]);
    EXPECT_EQ(a->pixels[(2 + 0) * 4 + 1], 0.0f);
    EXPECT_EQ(b->pixels[0], g[30]);
    EXPECT_EQ(b->pixels[2], g[10]);
}

TEST(StbDecoder, DecodeScaled) {
    Bytes png = make_png(40, 20, 8, 6, rgba_rows(40, 20), 6);
    Result<Image> full = stb().decode(png);
    ASSERT_TRUE(full.ok());
    Result<Image> same = stb().decode_scaled(png, 100, 100, nullptr, nullptr);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->pixels, full->pixels);
    Result<Image> one = stb().decode_scaled(png, 1, 1, nullptr, nullptr);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->width, 1u);
    EXPECT_EQ(one->height, 1u);
    double mean = 0;
    for (size_t i = 0; i < 800; ++i) mean += full->pixels[i * 4];
    EXPECT_NEAR(one->pixels[0], mean / 800, 1e-4);
    Result<Image> half = stb().decode_scaled(png, 10, 10, nullptr, nullptr);
    ASSERT_TRUE(half.ok());
    EXPECT_EQ(half->width, 10u);
    EXPECT_EQ(half->height, 5u);

    EXPECT_EQ(stb().decode_scaled(png, 0, 10, nullptr, nullptr).error(), "stb: decode_scaled: target size must be non-zero");
    auto yes = [](void*) { return true; };
    EXPECT_EQ(stb().decode_scaled({}, 0, 0, yes, nullptr).error(), "stb: decode_scaled: cancelled");
    // A cancel that answers later gives the same text and no partial image.
    int calls = 0;
    auto later = [](void* user) { return ++*static_cast<int*>(user) > 3; };
    EXPECT_EQ(stb().decode_scaled(png, 10, 10, later, &calls).error(), "stb: decode_scaled: cancelled");
}

TEST(StbDecoder, PixelCapAndBombs) {
    // 8193 x 8193 passes the header but not the pixel cap; probe still answers.
    Bytes huge = make_png(8193, 8193, 8, 6, {}, 6);
    EXPECT_EQ(stb().decode(huge).error(), "stb: image too large");
    EXPECT_TRUE(stb().probe(huge).ok());
    // 8192 x 8192 is exactly the cap: it gets past it (and fails on its data).
    EXPECT_NE(stb().decode(make_png(8192, 8192, 8, 6, {}, 6)).error(), "image too large");

    // Declares 16 x 16 but its IDAT inflates to 48 MiB of zero rows.
    Bytes bomb_rows(size_t(48) << 20, 0);
    Bytes bomb = make_png(16, 16, 8, 6, bomb_rows, 9);
    bomb_rows = {};
    ASSERT_LT(bomb.size(), 1u << 20);
    Result<Image> r = stb().decode(bomb);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(std::string(r.error()).rfind("stb: image declares 16x16 but its compressed data expands past ", 0), 0u)
        << r.error();
    EXPECT_NE(r.error().find(" MB - refused as a decompression bomb"), std::string_view::npos);
}

// stb_image gathers all IDAT data before it inflates, so a file whose
// compressed data is much larger than its pixels needs more than a budget
// counted from the pixels alone. Within the caps that is no bomb.
TEST(StbDecoder, PoorlyCompressedPngWithinTheCapsDecodes) {
    const uint32_t w = 64, h = 64;
    Bytes png = make_png_z(w, h, 8, 6, padded_zlib(rgba_rows(w, h), 7u << 20));  // 35 MiB of padding
    ASSERT_GT(png.size(), 32u * 1048576u + 32u * w * h);
    Result<Image> full = stb().decode(png);
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->pixels, stb().decode(make_png(w, h, 8, 6, rgba_rows(w, h), 9))->pixels);
    Result<Image> thumb = image_decoders().decode_scaled(png, 16, 16, nullptr, nullptr, DecodePurpose::background);
    ASSERT_TRUE(thumb.ok()) << thumb.error();
    EXPECT_EQ(thumb->width, 16u);
}

TEST(StbDecoder, BudgetNeverFallsBelowStbImagesNeed) {
    EXPECT_EQ(stb_budget_bytes(1000, 4, true, 0), 32u * 1000u + 33554432u);
    EXPECT_EQ(stb_budget_bytes(1000, 0, false, 0), 16u * 1000u + 33554432u);
    EXPECT_EQ(stb_budget_bytes(uint64_t(1) << 32, 4, true, 0), 1879048192u);
    EXPECT_EQ(stb_budget_bytes(uint64_t(1) << 32, 4, false, 0), 805306368u);
    EXPECT_EQ(stb_budget_bytes(1000, 4, false, 5000000000u), 5000000000u);
}

}  // namespace
