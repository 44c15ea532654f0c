#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "image/codecs/codec_exr_internal.h"
#include "image/codecs/exr_test_util.h"
#include "samples.h"
#include "tarnwick/image/image_registry.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

const ImageDecoder& exr_decoder() {
    static std::unique_ptr<ImageDecoder> d = make_exr_decoder();
    return *d;
}

ByteView view(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }

std::string error_of(const Result<Image>& r) { return r.ok() ? "ok" : std::string(r.error()); }

// A smooth test value per channel that half floats keep exactly enough.
float ramp(int c, int x, int y, int, int) { return float(c + 1) * 0.25f + float(x) * 0.5f + float(y); }

const float* pixel(const Image& img, uint32_t x, uint32_t y) {
    return img.pixels.data() + (size_t(y) * img.width + x) * 4;
}

}  // namespace

TEST(ExrDecoder, EveryCompressionRoundTrips) {
    const Imf::Compression all[] = {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION,  Imf::ZIPS_COMPRESSION,
                                    Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION, Imf::PXR24_COMPRESSION,
                                    Imf::B44_COMPRESSION, Imf::B44A_COMPRESSION, Imf::DWAA_COMPRESSION,
                                    Imf::DWAB_COMPRESSION};
    for (Imf::Compression c : all) {
        for (bool tiled : {false, true}) {
            tw_exr::Spec s;
            s.width = 37;
            s.height = 41;  // more rows than one block of most compressions
            s.min_x = -3;
            s.min_y = 5;
            s.compression = c;
            s.tiled = tiled;
            s.tile_w = 16;
            s.tile_h = 8;
            auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, [](int ch, int x, int y, int, int) {
                return ch == 2 ? 1.0f : ch == 1 ? 0.5f : 0.25f + 0.0f * float(x + y);
            });
            SCOPED_TRACE(::testing::Message() << "compression " << int(c) << " tiled " << tiled);
            Result<Image> r = exr_decoder().decode(view(bytes));
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_EQ(r->width, 37u);
            ASSERT_EQ(r->height, 41u);
            EXPECT_EQ(r->transfer, 0u);
            // Flat colours survive even the lossy codecs exactly.
            for (uint32_t y = 0; y < 41; y += 10)
                for (uint32_t x = 0; x < 37; x += 9) {
                    const float* p = pixel(*r, x, y);
                    EXPECT_NEAR(p[0], 1.0f, 1e-3);
                    EXPECT_NEAR(p[1], 0.5f, 1e-3);
                    EXPECT_NEAR(p[2], 0.25f, 1e-3);
                    EXPECT_EQ(p[3], 1.0f);
                }
        }
    }
}

TEST(ExrDecoder, LosslessValuesNegativeAndNanCopiedUnchanged) {
    tw_exr::Spec s;
    s.width = 5;
    s.height = 3;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto bytes = tw_exr::write(s, {{"A"}, {"B"}, {"G"}, {"R", Imf::FLOAT}},
                               [&](int c, int x, int y, int, int) {
                                   if (c == 3 && x == 1 && y == 1) return nan;
                                   if (c == 3 && x == 2) return -7.5f;
                                   return c == 0 ? 0.5f : ramp(c, x, y, 0, 0);
                               });
    Result<Image> r = exr_decoder().decode(view(bytes));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(std::isnan(pixel(*r, 1, 1)[0]));
    EXPECT_EQ(pixel(*r, 2, 0)[0], -7.5f);
    EXPECT_EQ(pixel(*r, 3, 2)[1], ramp(2, 3, 2, 0, 0));
    EXPECT_EQ(pixel(*r, 4, 1)[2], ramp(1, 4, 1, 0, 0));
    EXPECT_EQ(pixel(*r, 0, 0)[3], 0.5f);
    Result<ImageInfo> info = exr_decoder().probe(view(bytes));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->channels, 4u);
    EXPECT_EQ(info->high_precision, 1);
}

TEST(ExrDecoder, SingleChannelsBecomeGrey) {
    tw_exr::Spec s;
    s.width = 4;
    s.height = 2;
    {
        auto bytes = tw_exr::write(s, {{"A"}}, [](int, int x, int, int, int) { return 0.25f * x; });
        Result<Image> r = exr_decoder().decode(view(bytes));
        ASSERT_TRUE(r.ok()) << r.error();
        const float* p = pixel(*r, 3, 1);
        EXPECT_EQ(p[0], 0.75f);
        EXPECT_EQ(p[1], 0.75f);
        EXPECT_EQ(p[2], 0.75f);
        EXPECT_EQ(p[3], 1.0f);
        EXPECT_EQ(exr_decoder().probe(view(bytes))->channels, 1u);
    }
    {
        auto bytes = tw_exr::write(s, {{"Z", Imf::FLOAT}}, [](int, int x, int, int, int) { return 10.0f * x; });
        Result<Image> r = exr_decoder().decode(view(bytes));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(pixel(*r, 2, 0)[1], 20.0f);
        EXPECT_EQ(pixel(*r, 2, 0)[3], 1.0f);
    }
    {
        auto bytes = tw_exr::write(s, {{"A"}, {"Z", Imf::FLOAT}},
                                   [](int c, int x, int, int, int) { return c == 0 ? 0.5f : 3.0f * x; });
        Result<Image> r = exr_decoder().decode(view(bytes));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(pixel(*r, 1, 0)[2], 3.0f);
        EXPECT_EQ(pixel(*r, 1, 0)[3], 0.5f);
    }
}

TEST(ExrDecoder, SpectralAndBandViews) {
    tw_exr::Spec s;
    s.width = 3;
    s.height = 2;
    // Same value in every band: the spectrum view is white.
    std::vector<tw_exr::Channel> bands;
    for (int nm = 400; nm <= 700; nm += 10) bands.push_back({std::to_string(nm) + "nm"});
    auto flat = tw_exr::write(s, bands, [](int, int, int, int, int) { return 2.0f; });
    Result<Image> r = exr_decoder().decode(view(flat));
    ASSERT_TRUE(r.ok()) << r.error();
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(*r, 1, 1)[c], 2.0f, 2e-5f) << c;

    auto three = tw_exr::write(s, {{"400nm"}, {"500nm"}, {"700nm"}},
                               [](int c, int, int, int, int) { return float(c + 1); });
    Result<Image> b = exr_decoder().decode_with_mode(view(three), "|bands");
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(pixel(*b, 0, 0)[0], 3.0f);  // 700nm
    EXPECT_EQ(pixel(*b, 0, 0)[1], 2.0f);  // 500nm
    EXPECT_EQ(pixel(*b, 0, 0)[2], 2.0f);  // 500nm again

    ImageNotes notes = exr_decoder().notes(view(three));
    EXPECT_EQ(notes.channel_names, (std::vector<std::string>{"400nm", "500nm", "700nm"}));
    EXPECT_EQ(notes.mode, "|spectrum");
    EXPECT_EQ(notes.explanation, "400-700 nm through the CIE curves");
    ASSERT_GE(notes.modes.size(), 3u);
    EXPECT_EQ(notes.modes[1].key, "|bands");
}

TEST(ExrDecoder, LayersAverageAndMode) {
    tw_exr::Spec s;
    s.width = 2;
    s.height = 2;
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}, {"diffuse.B"}, {"diffuse.G"}, {"diffuse.R"}},
                               [](int c, int, int, int, int) { return float(c); });
    Result<Image> plain = exr_decoder().decode(view(bytes));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(pixel(*plain, 0, 0)[0], 2.0f);
    Result<Image> avg = exr_decoder().decode_with_mode(view(bytes), "diffuse|luminance");
    ASSERT_TRUE(avg.ok()) << avg.error();
    EXPECT_NEAR(pixel(*avg, 1, 1)[0], 4.0f, 1e-6);  // (3 + 4 + 5) / 3
    EXPECT_EQ(pixel(*avg, 1, 1)[3], 1.0f);
    // A mode nobody offers falls back to the default view.
    Result<Image> other = exr_decoder().decode_with_mode(view(bytes), "diffuse|foo");
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(pixel(*other, 0, 0)[0], 2.0f);
}

TEST(ExrDecoder, LuminanceChroma) {
    auto bytes = tw_exr::write_luma_chroma(24, 20, false, [](int x, int y) {
        Imf::Rgba p;
        p.r = 0.5f;
        p.g = 0.5f;
        p.b = 0.5f;
        p.a = 1.0f;
        (void)x;
        (void)y;
        return p;
    });
    Result<Image> r = exr_decoder().decode(view(bytes));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NEAR(pixel(*r, 10, 10)[0], 0.5f, 0.01f);
    EXPECT_NEAR(pixel(*r, 10, 10)[2], 0.5f, 0.01f);
    EXPECT_EQ(pixel(*r, 10, 10)[3], 1.0f);
    EXPECT_EQ(exr_decoder().probe(view(bytes))->channels, 3u);
    ImageNotes notes = exr_decoder().notes(view(bytes));
    EXPECT_EQ(notes.channel_names, (std::vector<std::string>{"BY", "RY", "Y"}));
    EXPECT_TRUE(notes.modes.empty());
}

TEST(ExrDecoder, RefusalsFromTheHeader) {
    tw_exr::Spec s;
    s.width = 4;
    s.height = 4;
    auto uint_only = tw_exr::write(s, {{"depth", Imf::UINT}, {"id", Imf::UINT}},
                                   [](int, int, int, int, int) { return 1.0f; });
    auto chroma_no_ry = tw_exr::write(s, {{"BY"}, {"Y"}}, [](int, int, int, int, int) { return 1.0f; });
    s.tiled = true;
    auto tiled_yc = tw_exr::write(s, {{"BY"}, {"RY"}, {"Y"}}, [](int, int, int, int, int) { return 1.0f; });

    struct Case {
        std::vector<uint8_t> bytes;
        std::string error;
    };
    auto with_version = [](uint32_t v) {
        std::vector<uint8_t> b = {0x76, 0x2f, 0x31, 0x01, uint8_t(v), uint8_t(v >> 8), 0, 0, 0};
        return b;
    };
    const Case cases[] = {
        {{0x76, 0x2f, 0x31}, "not an EXR file"},
        {{0x76, 0x2f, 0x31, 0x01, 2}, "not a valid EXR file (truncated header)"},
        {with_version(0x102), "EXR version flags contain unrecognised bits"},
        {with_version(0x1), "unsupported EXR file format version 1"},
        {with_version(0x1802), "multi-part EXR files are not supported (single-part only)"},
        {with_version(0x802), "deep EXR images are not supported"},
        {uint_only, "none of the 2 channels can be read as colour (integer or subsampled data)"},
        {chroma_no_ry, "EXR carries chroma (RY/BY) with no Y channel to reconstruct it against"},
        {tiled_yc, "tiled luminance-chroma (Y/RY/BY) EXR is not supported"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(exr_decoder().decode(view(c.bytes))), "exr: " + c.error);
        EXPECT_EQ(error_of(exr_decoder().decode_scaled(view(c.bytes), 8, 8, nullptr, nullptr)), "exr: " + c.error);
    }
    // A version of 0x202 is an ordinary tiled file.
    EXPECT_TRUE(exr_decoder().decode(view(tiled_yc)).error().find("exr: tiled luminance") == 0);
}

TEST(ExrDecoder, SizeLimitsFromHeaderOnlyFiles) {
    // 8192 x 8193 is just over 64 Mi pixels: refused in full, fine to probe.
    tw_exr::Spec s;
    s.width = 8192;
    s.height = 8193;
    auto big = tw_exr::header_only(tw_exr::make_header(s, {{"B"}, {"G"}, {"R"}}), false);
    EXPECT_EQ(error_of(exr_decoder().decode(view(big))), "exr: image too large");
    ASSERT_TRUE(exr_decoder().probe(view(big)).ok());

    // One ZIP block of 16 rows x 300000 px x 16 FLOAT channels.
    s.width = 300000;
    s.height = 20;
    std::vector<tw_exr::Channel> many;
    for (char c = 'a'; c < 'a' + 16; ++c) many.push_back({std::string(1, c), Imf::FLOAT});
    auto wide = tw_exr::header_only(tw_exr::make_header(s, many), false);
    EXPECT_EQ(error_of(exr_decoder().decode(view(wide))),
              "exr: EXR file obliges 292 MB per scanline block (16 rows x 300000 px x 16 channels x 4 B), "
              "limit 256 MB");

    // 8192 x 8192 tiles of three HALF channels.
    s.width = 100;
    s.height = 100;
    s.tiled = true;
    s.tile_w = 8192;
    s.tile_h = 8192;
    auto tiles = tw_exr::header_only(tw_exr::make_header(s, {{"B"}, {"G"}, {"R"}}), true);
    EXPECT_EQ(error_of(exr_decoder().decode(view(tiles))),
              "exr: EXR file obliges 384 MB per tile (8192 rows x 8192 px x 3 channels x 2 B), limit 256 MB");

    // A hostile tile size whose block product would wrap a 64-bit count is
    // refused by the same limit, not let through.
    s.tile_w = 0x7fffffff;
    s.tile_h = 0x7fffffff;
    auto hostile = tw_exr::header_only(tw_exr::make_header(s, many), true);
    std::string e = error_of(exr_decoder().decode(view(hostile)));
    EXPECT_EQ(e.rfind("exr: EXR file obliges ", 0), 0u) << e;
    EXPECT_EQ(exr_decoder().decode_cost({}, view(hostile)).value(), 134'217'728u);
}

TEST(ExrDecoder, DecodeCostAndNotesOfBrokenInput) {
    EXPECT_EQ(exr_decoder().decode_cost({}, {}).value(), 134'217'728u);
    tw_exr::Spec s;
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, ramp);
    // Cut inside the header: the library throws, nothing escapes.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    EXPECT_EQ(exr_decoder().decode_cost({}, view(cut)).value(), 134'217'728u);
    EXPECT_TRUE(exr_decoder().notes(view(cut)).empty());
    EXPECT_EQ(error_of(exr_decoder().decode(view(cut))).rfind("exr: ", 0), 0u);
    Result<ImageInfo> p = exr_decoder().probe(view(cut));
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(std::string(p.error()).rfind("exr: ", 0), 0u);
    // An attribute that claims 2 GiB in a small file is refused before the
    // library would allocate it.
    std::vector<uint8_t> claim(bytes.begin(), bytes.begin() + 8);
    const std::string attr = std::string("note") + '\0' + "blob" + '\0' + "\xff\xff\xff\x7f";
    claim.insert(claim.end(), attr.begin(), attr.end());
    claim.insert(claim.end(), bytes.begin() + 8, bytes.end());
    EXPECT_EQ(error_of(exr_decoder().decode(view(claim))), "exr: read past end of EXR data");
    // Cut inside the pixels.
    std::vector<uint8_t> short_pixels(bytes.begin(), bytes.end() - 10);
    EXPECT_EQ(error_of(exr_decoder().decode(view(short_pixels))).rfind("exr: ", 0), 0u);
}

TEST(ExrDecoder, HtCompressionIsNamedInTheRefusal) {
    tw_exr::Spec s;
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, ramp);
    // Rewrite the compression attribute's value to the id of HTJ2K.
    const std::string key = std::string("compression") + '\0' + "compression" + '\0';
    auto it = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(it, bytes.end());
    size_t value = size_t(it - bytes.begin()) + key.size() + 4;
    bytes[value] = 10;
    EXPECT_EQ(error_of(exr_decoder().decode(view(bytes))),
              "exr: the file's htj2k256 compression is not supported");
    bytes[value] = 11;
    EXPECT_EQ(error_of(exr_decoder().decode_scaled(view(bytes), 2, 2, nullptr, nullptr)),
              "exr: the file's htj2k32 compression is not supported");
    EXPECT_EQ(std::string(exr_decoder().probe(view(bytes)).error()),
              "exr: the file's htj2k32 compression is not supported");
}

// A PIZ block whose sizes agree but whose bytes are damaged is refused by
// the library as it reads the pixels, in a sentence of ours before its own
// reason.
TEST(ExrDecoder, PixelsTheLibraryCannotReadAreSaidPlainly) {
    tw_exr::Spec s;
    s.width = 64;
    s.height = 32;
    s.compression = Imf::PIZ_COMPRESSION;
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, ramp);
    // The one block's offset is the table's only entry, just before it.
    size_t block = 0;
    for (size_t at = 8; at + 16 <= bytes.size() && block == 0; ++at) {
        uint64_t offset = 0;
        std::memcpy(&offset, bytes.data() + at, 8);
        if (offset == at + 8) block = size_t(offset);
    }
    ASSERT_NE(block, 0u);
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + block + 4, 4);
    ASSERT_LT(size, uint32_t(64 * 32 * 3 * 2)) << "the block is not compressed";
    std::fill(bytes.begin() + ptrdiff_t(block + 8), bytes.begin() + ptrdiff_t(block + 8 + size), uint8_t(0xA5));
    const std::string text = error_of(exr_decoder().decode(view(bytes)));
    EXPECT_EQ(text.rfind("exr: the pixels could not be read: ", 0), 0u) << text;
    EXPECT_EQ(text.find("<memory>"), std::string::npos) << text;
}

// A header attribute whose type name is damaged is said plainly, its name
// escaped: the library's own text quotes it as it stands.
TEST(ExrDecoder, AnAttributeOfADamagedTypeIsSaidPlainly) {
    tw_exr::Spec s;
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, ramp);
    const std::string key = std::string("dataWindow") + '\0' + "box2i" + '\0';
    auto it = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(it, bytes.end());
    *(it + ptrdiff_t(key.size()) - 2) = 'j';  // box2j, a type of no known kind
    EXPECT_EQ(error_of(exr_decoder().decode(view(bytes))), "exr: the header's attribute dataWindow has the wrong type");
}

TEST(ExrDecoder, SubsampledAlphaFails) {
    tw_exr::Spec s;
    s.width = 4;
    s.height = 4;
    auto bytes = tw_exr::write(s, {{"A", Imf::HALF, 2, 2}, {"B"}, {"G"}, {"R"}},
                               [](int, int, int, int, int) { return 1.0f; });
    EXPECT_EQ(error_of(exr_decoder().decode(view(bytes))).rfind("exr: ", 0), 0u);
}

TEST(ExrDecoder, MipmappedFileDecodesLevelZero) {
    tw_exr::Spec s;
    s.width = 64;
    s.height = 32;
    s.tiled = true;
    s.levels = Imf::MIPMAP_LEVELS;
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}},
                               [](int, int, int, int lx, int) { return float(lx + 1); });
    Result<Image> r = exr_decoder().decode(view(bytes));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 64u);
    EXPECT_EQ(pixel(*r, 63, 31)[0], 1.0f);
}

TEST(ExrDecoder, LibraryTestImages) {
    // Small damaged files from the library's own tests.
    for (const char* name : {"tiled.exr", "comp_early_eof_piz.exr", "comp_bad_pos_bounds_piz.exr",
                             "comp_invalid_unknown.exr", "comp_short_decode_piz.exr",
                             "comp_bad_neg_bounds_pxr24.exr", "comp_bad_pos_bounds_pxr24.exr"}) {
        SCOPED_TRACE(name);
        auto bytes = tw_test::read_all(tw_test::testdata(std::string("images/exr/") + name));
        Result<Image> r = exr_decoder().decode(view(bytes));
        Result<Image> t = exr_decoder().decode_scaled(view(bytes), 4, 4, nullptr, nullptr);
        (void)exr_decoder().notes(view(bytes));
        (void)exr_decoder().decode_cost({}, view(bytes));
        // Damaged files either fail with a text or decode to a valid image.
        // The texts never name the in-memory stream the library reads.
        if (r.ok()) {
            EXPECT_TRUE(r->valid());
        } else {
            EXPECT_FALSE(std::string(r.error()).empty());
            EXPECT_EQ(std::string(r.error()).find("memory>"), std::string::npos) << r.error();
        }
        if (t.ok()) {
            EXPECT_TRUE(t->valid());
        } else {
            EXPECT_EQ(std::string(t.error()).find("memory>"), std::string::npos) << t.error();
        }
    }
}

TEST(ExrDecoder, ChunksShorterThanTheirLinesAreRefused) {
    // tinyexr's 2x2 uncompressed file with its data window widened to 1026
    // pixels: each stored line holds 16 bytes where 8208 are read.
    auto wide = tw_test::read_all(tw_test::testdata("images/exr/2by2_window_past_its_pixels.exr"));
    const std::string short_line = "the block at line 0 holds 16 bytes but its lines need 8208";
    EXPECT_EQ(error_of(exr_decoder().decode(view(wide))), "exr: " + short_line);
    EXPECT_EQ(error_of(exr_decoder().decode_scaled(view(wide), 4, 4, nullptr, nullptr)),
              "exr: " + short_line);

    // The same with the window widened to 262,146 pixels, past what a
    // thumbnail streams: the thumbnail names the fault too, not the width.
    // This file made the library read past its bytes.
    auto far = tw_test::read_all(tw_test::testdata("images/exr/2by2_window_far_past_its_pixels.exr"));
    const std::string far_line = "the block at line 0 holds 16 bytes but its lines need 2097168";
    EXPECT_EQ(error_of(exr_decoder().decode(view(far))), "exr: " + far_line);
    EXPECT_EQ(error_of(exr_decoder().decode_scaled(view(far), 4, 4, nullptr, nullptr)),
              "exr: " + far_line);
    // Its header itself reads: the picture claims 262,146 x 2 pixels.
    const Result<ImageInfo> far_info = exr_decoder().probe(view(far));
    ASSERT_TRUE(far_info.ok()) << far_info.error();
    EXPECT_EQ(far_info->width, 262146u);
    EXPECT_EQ(exr_decoder().notes(view(far)).channel_names.size(), 4u);

    // An uncompressed tiled file whose first tile claims 4 bytes fewer than
    // its 8 x 8 x 3 halves.
    tw_exr::Spec s;
    s.width = s.height = 16;
    s.tiled = true;
    s.tile_w = s.tile_h = 8;
    s.compression = Imf::NO_COMPRESSION;
    auto tiled = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, ramp);
    ASSERT_TRUE(exr_decoder().decode(view(tiled)).ok());
    const uint8_t leader[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0, 0};
    auto at = std::search(tiled.begin(), tiled.end(), std::begin(leader), std::end(leader));
    ASSERT_NE(at, tiled.end());
    at[16] = 0x7C;
    const std::string short_tile = "tile (0, 0) of level (0, 0) holds 380 bytes but its pixels need 384";
    EXPECT_EQ(error_of(exr_decoder().decode(view(tiled))), "exr: " + short_tile);
    EXPECT_EQ(error_of(exr_decoder().decode_scaled(view(tiled), 4, 4, nullptr, nullptr)),
              "exr: " + short_tile);

    // A table its writer never filled in: the chunks are found one after
    // another behind it, as the library finds them, and still checked.
    tw_exr::Spec plain_spec;
    plain_spec.compression = Imf::NO_COMPRESSION;
    auto plain = tw_exr::write(plain_spec, {{"B"}, {"G"}, {"R"}}, ramp);
    const Result<Image> whole = exr_decoder().decode(view(plain));
    ASSERT_TRUE(whole.ok()) << whole.error();
    const Result<exr::ExrFacts> facts = exr::inspect_exr_header(view(plain), {});
    ASSERT_TRUE(facts.ok());
    const auto table = plain.begin() + ptrdiff_t(facts->header_end);
    std::fill(table, table + 8 * 8, uint8_t(0));  // eight lines, one a block
    const Result<Image> rebuilt = exr_decoder().decode(view(plain));
    ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
    EXPECT_EQ(rebuilt->pixels, whole->pixels);
    table[8 * 8 + 4] = 8;  // the first block's size: 8 of its 48 bytes
    EXPECT_EQ(error_of(exr_decoder().decode(view(plain))),
              "exr: the block at line 0 holds 8 bytes but its lines need 48");
}

// OpenEXR's own test pictures: every file the library itself reads whole
// through its RGBA interface decodes (the chunk checks refuse no sound
// file), with the library's values for plain R, G, B (and A) files.
TEST(ExrDecoder, LibrarySamplesDecodeAsTheLibraryReadsThem) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    if (dir.empty()) GTEST_SKIP() << "OpenEXR's test pictures not found (run tools/fetch-image-samples.sh)";
    size_t compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".exr") continue;
        const std::vector<uint8_t> bytes = tw_test::read_sample(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        std::vector<Imf::Rgba> theirs;
        Imath::Box2i window;
        bool plain = false;
        try {
            exr::SpanIStream in(view(bytes), 0);
            Imf::RgbaInputFile file(in, 0);
            const Imf::ChannelList& channels = file.header().channels();
            plain = channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B");
            for (auto it = channels.begin(); it != channels.end(); ++it)
                plain = plain && (std::string(it.name()) == "R" || std::string(it.name()) == "G" ||
                                  std::string(it.name()) == "B" || std::string(it.name()) == "A") &&
                        it.channel().type == Imf::HALF;
            window = file.dataWindow();
            const int64_t w = int64_t(window.max.x) - window.min.x + 1, h = int64_t(window.max.y) - window.min.y + 1;
            if (w * h > (1 << 22)) continue;
            theirs.resize(size_t(w * h));
            file.setFrameBuffer(theirs.data() - window.min.x - int64_t(window.min.y) * w, 1, size_t(w));
            file.readPixels(window.min.y, window.max.y);
        } catch (const std::exception&) {
            continue;  // damaged on purpose, or more than this reader reads
        }
        // Refused on its header (multi-part, deep, subsampled colour, ...).
        if (!exr_decoder().probe(view(bytes)).ok()) continue;
        Result<Image> ours = exr_decoder().decode(view(bytes));
        ASSERT_TRUE(ours.ok()) << ours.error();
        if (!plain) continue;
        for (size_t i = 0; i < theirs.size(); ++i) {
            const float* p = ours->pixels.data() + i * 4;
            const float want[4] = {float(theirs[i].r), float(theirs[i].g), float(theirs[i].b), float(theirs[i].a)};
            for (int c = 0; c < 4; ++c)
                if (!(p[c] == want[c] || (std::isnan(p[c]) && std::isnan(want[c])))) {
                    ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << p[0] << " " << p[1] << " " << p[2] << " "
                                  << p[3] << " vs " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
                    i = theirs.size();
                    break;
                }
        }
        ++compared;
    }
    EXPECT_GT(compared, 0u);
}

// Flat files whose "type" attribute names another kind of part, deep ones
// included: the library reads their 40 x 40 pixels, and so does the decoder,
// in full and for a thumbnail.
TEST(ExrDecoder, FlatFilesThatNameAnotherPartTypeDecode) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    if (dir.empty()) GTEST_SKIP() << "OpenEXR's test pictures not found (run tools/fetch-image-samples.sh)";
    for (const char* name : {"scanline_with_deepscanline_type.exr", "scanline_with_deeptiled_type.exr",
                             "scanline_with_tiledimage_type.exr", "tiled_with_deepscanline_type.exr",
                             "tiled_with_deeptile_type.exr", "tiled_with_scanlineimage_type.exr"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = tw_test::read_sample(dir / name);
        ASSERT_FALSE(bytes.empty());
        const Result<ImageInfo> info = exr_decoder().probe(view(bytes));
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(info->width, 40u);
        const Result<Image> image = exr_decoder().decode(view(bytes));
        ASSERT_TRUE(image.ok()) << image.error();
        EXPECT_EQ(image->width, 40u);
        EXPECT_EQ(image->height, 40u);
        const Result<Image> small = exr_decoder().decode_scaled(view(bytes), 10, 10, nullptr, nullptr);
        ASSERT_TRUE(small.ok()) << small.error();
        EXPECT_EQ(small->width, 10u);
    }
}

// A block whose compressed bytes are scribbled over makes the library throw
// with the name of the stream it reads in its message; the text a user sees
// says "the file" instead, in every compression the library decodes.
TEST(ExrDecoder, LibraryTextsDoNotNameTheStream) {
    for (Imf::Compression compression : {Imf::PIZ_COMPRESSION, Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION,
                                         Imf::RLE_COMPRESSION, Imf::DWAA_COMPRESSION}) {
        SCOPED_TRACE(int(compression));
        tw_exr::Spec s;
        s.width = s.height = 64;
        s.compression = compression;
        auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, ramp);
        const Result<exr::ExrFacts> facts = exr::inspect_exr_header(view(bytes), {});
        ASSERT_TRUE(facts.ok());
        // Past the chunk table and the first block's line number and size.
        const size_t table_bytes = 8 * size_t((64 + exr::lines_in_buffer(compression) - 1) /
                                              exr::lines_in_buffer(compression));
        const size_t first = size_t(facts->header_end) + table_bytes + 8;
        for (size_t i = first; i < std::min(bytes.size(), first + 40); ++i) bytes[i] = 0xFF;
        for (const Result<Image>& r : {exr_decoder().decode(view(bytes)),
                                       exr_decoder().decode_scaled(view(bytes), 4, 4, nullptr, nullptr)}) {
            if (r.ok()) continue;
            EXPECT_EQ(std::string(r.error()).find("memory>"), std::string::npos) << r.error();
        }
    }
}

TEST(ExrStream, BoundsOfTheInMemoryStream) {
    std::vector<uint8_t> data(10, 7);
    exr::SpanIStream s(view(data), 0);
    s.seekg(10);  // the end itself is allowed
    EXPECT_EQ(s.tellg(), 10u);
    EXPECT_THROW(s.seekg(11), Iex::InputExc);
    s.seekg(6);
    char buf[8];
    EXPECT_TRUE(s.read(buf, 3));
    EXPECT_FALSE(s.read(buf, 1));  // reached the end
    EXPECT_THROW(s.read(buf, 1), Iex::InputExc);
    EXPECT_THROW(s.read(buf, -1), Iex::InputExc);
    s.seekg(0);
    EXPECT_EQ(s.readMemoryMapped(4), reinterpret_cast<char*>(data.data()));
    EXPECT_EQ(s.size, 10u);
}

TEST(ExrInternals, RowsPerBlockAndLabels) {
    EXPECT_EQ(exr::rows_per_block(Imf::ZIP_COMPRESSION, 100), 16u);
    EXPECT_EQ(exr::rows_per_block(Imf::DWAB_COMPRESSION, 100), 256u);
    EXPECT_EQ(exr::rows_per_block(Imf::DWAB_COMPRESSION, 1'000'000), 8u);  // 128 MiB of RGBA rows
    EXPECT_EQ(exr::rows_per_block(Imf::PIZ_COMPRESSION, 0), 32u);
    EXPECT_EQ(exr::rows_per_block(Imf::PIZ_COMPRESSION, 20'000'000), 1u);
    EXPECT_EQ(exr::compression_label(4), "piz");
    EXPECT_EQ(exr::compression_label(12), "unknown(12)");
}
