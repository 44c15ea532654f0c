#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "losing_bytes.h"
#include "sample_files.h"
#include "scaled_check.h"
#include "tarnwick/image/codecs/decoders.h"

using namespace tarnwick;

namespace {

const ImageDecoder& bmp() {
    static const auto d = make_bmp_decoder();
    return *d;
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16);
}

// File header, a DIB header of `dib` bytes (40 and up), then `body` (masks,
// palette and pixels as the caller lays them out). The pixel offset points
// just past the headers plus `palette_bytes`.
std::vector<uint8_t> make_bmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                              const std::vector<uint8_t>& body, uint32_t dib = 40, uint32_t colours = 0,
                              uint32_t palette_bytes = 0) {
    std::vector<uint8_t> b(14 + dib, 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 10, 14 + dib + palette_bytes);
    put32(b, 14, dib);
    put32(b, 18, uint32_t(w));
    put32(b, 22, uint32_t(h));
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 30, compression);
    put32(b, 46, colours);
    b.insert(b.end(), body.begin(), body.end());
    put32(b, 2, uint32_t(b.size()));
    return b;
}

// Pixel (x, y) as 8-bit values back from the linear floats.
std::array<int, 4> at(const Image& img, uint32_t x, uint32_t y) {
    const auto& t = gamma22_table();
    const float* p = &img.pixels[(size_t(y) * img.width + x) * 4];
    std::array<int, 4> v{};
    for (int c = 0; c < 3; ++c) v[c] = int(std::lower_bound(t.begin(), t.end(), p[c]) - t.begin());
    v[3] = int(p[3] * 255.0f + 0.5f);
    return v;
}

using Px = std::array<int, 4>;

TEST(BmpDecoder, Bottom24BitRowsArePaddedAndFlipped) {
    // 2 x 2, rows of 6 bytes padded to 8; the first stored row is the bottom.
    const std::vector<uint8_t> body = {0, 0, 255, 0, 255, 0, 0, 0,      // red, green
                                       255, 0, 0, 255, 255, 255, 0, 0};  // blue, white
    Result<Image> r = bmp().decode(make_bmp(2, 2, 24, 0, body));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->transfer, 1u);
    EXPECT_EQ(at(*r, 0, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(at(*r, 1, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(*r, 0, 1), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(*r, 1, 1), (Px{0, 255, 0, 255}));

    Result<Image> top = bmp().decode(make_bmp(2, -2, 24, 0, body));
    ASSERT_TRUE(top.ok()) << top.error();
    EXPECT_EQ(at(*top, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(*top, 0, 1), (Px{0, 0, 255, 255}));
}

TEST(BmpDecoder, MasksAndAlpha) {
    // V5 header, 32 bits, compression 0 with an alpha mask inside the header.
    std::vector<uint8_t> v5 = make_bmp(1, 1, 32, 0, {0x10, 0x20, 0x30, 0x80}, 124);
    put32(v5, 54, 0xFF0000), put32(v5, 58, 0xFF00), put32(v5, 62, 0xFF), put32(v5, 66, 0xFF000000);
    Result<Image> r = bmp().decode(v5);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(at(*r, 0, 0), (Px{0x30, 0x20, 0x10, 0x80}));
    EXPECT_EQ(bmp().probe(v5)->channels, 4u);

    // Plain 32 bits whose fourth bytes are all zero: opaque.
    Result<Image> plain = bmp().decode(make_bmp(2, 1, 32, 0, {1, 2, 3, 0, 4, 5, 6, 0}));
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(at(*plain, 0, 0), (Px{3, 2, 1, 255}));
    EXPECT_EQ(at(*plain, 1, 0), (Px{6, 5, 4, 255}));

    // 16 bits without masks is 5-5-5: 0x7FFF white, 0x7C00 full red.
    Result<Image> w = bmp().decode(make_bmp(2, 1, 16, 0, {0xFF, 0x7F, 0x00, 0x7C}));
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_EQ(at(*w, 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(*w, 1, 0), (Px{255, 0, 0, 255}));

    // 5-6-5 masks after an info header (compression 3).
    std::vector<uint8_t> m565 = make_bmp(1, 1, 16, 3, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 0xE0, 0x07, 0, 0});
    put32(m565, 10, 14 + 40 + 12);
    Result<Image> g = bmp().decode(m565);
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(at(*g, 0, 0), (Px{0, 255, 0, 255}));
}

TEST(BmpDecoder, PalettesAndOffsets) {
    // 8 bits, two palette entries (blue, red); index 5 lies beyond them.
    const std::vector<uint8_t> pal = {255, 0, 0, 0, 0, 0, 255, 0};
    std::vector<uint8_t> body = pal;
    body.insert(body.end(), {1, 0, 5, 0});
    std::vector<uint8_t> f = make_bmp(3, 1, 8, 0, body, 40, 2, 8);
    Result<Image> r = bmp().decode(f);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(at(*r, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(*r, 1, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(at(*r, 2, 0), (Px{0, 0, 0, 255}));

    // A declared pixel offset of 0 is replaced by the end of headers and palette.
    put32(f, 10, 0);
    Result<Image> z = bmp().decode(f);
    ASSERT_TRUE(z.ok()) << z.error();
    EXPECT_EQ(at(*z, 0, 0), (Px{255, 0, 0, 255}));

    // 1 bit, most significant bit first.
    std::vector<uint8_t> one = {0, 0, 0, 0, 255, 255, 255, 0, 0b10100000, 0, 0, 0};
    Result<Image> b1 = bmp().decode(make_bmp(3, 1, 1, 0, one, 40, 2, 8));
    ASSERT_TRUE(b1.ok()) << b1.error();
    EXPECT_EQ(at(*b1, 0, 0), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(*b1, 1, 0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(*b1, 2, 0), (Px{255, 255, 255, 255}));
}

TEST(BmpDecoder, RleBodies) {
    const std::vector<uint8_t> pal = {0, 0, 0, 0, 0, 0, 255, 0};
    // RLE8: three of index 1, then an absolute run "0 1" (padded), no end code.
    std::vector<uint8_t> body = pal;
    body.insert(body.end(), {3, 1, 0, 0, 0, 3, 0, 1, 1, 0});
    Result<Image> r = bmp().decode(make_bmp(3, 2, 8, 1, body, 40, 2, 8));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(at(*r, 0, 1), (Px{255, 0, 0, 255}));  // first stored row is the bottom
    EXPECT_EQ(at(*r, 2, 1), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(*r, 0, 0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(*r, 1, 0), (Px{255, 0, 0, 255}));

    // RLE4 alternates nibbles, high first.
    std::vector<uint8_t> b4 = pal;
    b4.insert(b4.end(), {3, 0x10, 0, 1});
    Result<Image> r4 = bmp().decode(make_bmp(3, 1, 4, 2, b4, 40, 2, 8));
    ASSERT_TRUE(r4.ok()) << r4.error();
    EXPECT_EQ(at(*r4, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(*r4, 1, 0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(*r4, 2, 0), (Px{255, 0, 0, 255}));
}

TEST(BmpDecoder, RefusalTexts) {
    auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v) { return put32(b, at, v), b; };
    const std::vector<uint8_t> good = make_bmp(1, 1, 24, 0, {1, 2, 3, 0});
    std::vector<uint8_t> core(26, 0);
    core[0] = 'B', core[1] = 'M', core[14] = 12, core[20] = 1, core[24] = 24;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {"short", {'B', 'M', 0}, "bmp: shorter than a header"},
        {"signature", with(good, 0, 0x4D42 ^ 0x0101), "bmp: not a BMP (bad signature)"},
        {"dib size", with(good, 14, 200), "bmp: truncated or unknown DIB header"},
        {"dib 14", with(good, 14, 14), "bmp: unknown DIB header size"},
        {"negative width", with(good, 18, uint32_t(-1)), "bmp: non-positive width"},
        {"zero core width", core, "bmp: the picture is 0 pixels wide"},
        {"zero height", with(good, 22, 0), "bmp: the picture is 0 pixels high"},
        {"masks cut", make_bmp(1, 1, 16, 3, {}), "bmp: truncated bitfield masks"},
        {"rle 24", make_bmp(1, 1, 24, 2, {0, 1}), "bmp: an RLE body needs a 4- or 8-bit depth"},
        {"compression 9", make_bmp(1, 1, 24, 9, {0, 0, 0, 0}), "bmp: unsupported compression"},
        {"depth 7", make_bmp(1, 1, 7, 0, {0, 0, 0, 0}), "bmp: unsupported bit depth"},
        {"too large", with(with(good, 18, 8193), 22, 8193), "bmp: image exceeds the decodable size"},
        {"broken png", make_bmp(1, 1, 0, 5, {0x89, 'P', 'N', 'G', 1, 2}), "bmp: embedded image: stb"},
    };
    for (const Case& c : cases) {
        Result<Image> r = bmp().decode(c.bytes);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().rfind(c.text, 0), 0u) << c.what << ": " << r.error();
    }
    // Header faults fail the probe too; the pixel cap does not.
    EXPECT_FALSE(bmp().probe(cases[4].bytes).ok());
    EXPECT_TRUE(bmp().probe(cases[11].bytes).ok());
}

// The second stored row (the top) is gone; the first keeps its pixels
// with or without its padding, and without its pixels nothing is left.
TEST(BmpDecoder, TruncatedPixelsStayBlack) {
    const std::vector<uint8_t> f = make_bmp(1, 2, 24, 0, {0, 0, 255, 0, 255, 255, 255, 0});
    for (size_t n : {f.size() - 4, f.size() - 5}) {
        Result<Image> r = bmp().decode(std::vector<uint8_t>(f.begin(), f.begin() + n));
        ASSERT_TRUE(r.ok()) << n << ": " << r.error();
        EXPECT_EQ(at(*r, 0, 0), (Px{0, 0, 0, 255}));
        EXPECT_EQ(at(*r, 0, 1), (Px{255, 0, 0, 255}));
        EXPECT_EQ(r->note, "bmp: the pixel data ends after 1 of 2 rows (the last complete one is row 2 from the top); "
                           "the rest is left blank");
    }
    Result<Image> r = bmp().decode(std::vector<uint8_t>(f.begin(), f.end() - 6));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "bmp: the file ends before its pixels");
}

TEST(BmpDecoder, SniffsInfoAndCoreHeaders) {
    std::vector<uint8_t> f = make_bmp(1, 1, 24, 0, {0, 0, 0, 0});
    EXPECT_TRUE(bmp().sniff(f));
    put32(f, 14, 60);
    EXPECT_FALSE(bmp().sniff(f));
    for (uint32_t os2 : {12u, 16u, 64u}) {
        put32(f, 14, os2);
        EXPECT_TRUE(bmp().sniff(f)) << os2;
    }
}

// Pillow's "good" set against the reference PNGs beside it. Several files
// share one reference (the same picture stored another way).
TEST(BmpDecoder, PillowGoodFilesMatchReferencePngs) {
    TW_NEED_SAMPLES(dir, "pillow");
    const std::map<std::string, std::string> shared = {
        {"pal1wb", "pal1"},     {"pal4rle", "pal4"},        {"pal8-0", "pal8"},
        {"pal8rle", "pal8"},    {"pal8topdown", "pal8"},    {"pal8os2", "pal8"},
        {"pal8v4", "pal8"},     {"pal8v5", "pal8"},
        {"rgb16-565pal", "rgb16-565"}, {"rgb24pal", "rgb24"}, {"rgb32", "rgb24"}, {"rgb32bf", "rgb24"}};
    // The references of the 8-bit palette and 16-bit files round a few
    // levels one step apart from the files (5- and 6-bit channels scaled by
    // rounding rather than by repeating their bits); the rest match exactly.
    auto within_one = [](const std::string& stem) { return stem.rfind("pal8", 0) == 0 || stem.rfind("rgb16", 0) == 0; };
    const auto stb = make_stb_decoder();
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "bmp" / "g")) {
        std::string stem = entry.path().stem().string();
        auto it = shared.find(stem);
        const std::filesystem::path ref = dir / "bmp" / "html" / ((it == shared.end() ? stem : it->second) + ".png");
        if (!std::filesystem::exists(ref)) continue;
        Result<Image> got = bmp().decode(tw_test::read_sample(entry.path()));
        ASSERT_TRUE(got.ok()) << stem << ": " << got.error();
        Result<Image> want = stb->decode(tw_test::read_sample(ref));
        ASSERT_TRUE(want.ok()) << stem << ": " << want.error();
        ASSERT_EQ(got->width, want->width) << stem;
        ASSERT_EQ(got->height, want->height) << stem;
        int worst = 0;
        for (uint32_t y = 0; y < got->height; ++y)
            for (uint32_t x = 0; x < got->width; ++x) {
                const Px a = at(*got, x, y), b = at(*want, x, y);
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
            }
        EXPECT_LE(worst, within_one(stem) ? 1 : 0) << stem;
        ++compared;
    }
    EXPECT_EQ(compared, 22);
}

// The questionable set's files that have a reference picture (OS/2
// version 2 headers among them), and the bad set's refusals in words.
TEST(BmpDecoder, PillowOddFilesAgainstReferencesAndTexts) {
    TW_NEED_SAMPLES(dir, "pillow");
    struct Case {
        const char* file;
        const char* reference;  // in html/, or the refusal text
        int tolerance;
    };
    const Case cases[] = {
        {"q/pal8os2v2.bmp", "pal8.png", 1},       // OS/2 2.x, 64-byte header
        {"q/pal8os2v2-16.bmp", "pal8.png", 1},    // OS/2 2.x cut to 16 bytes
        {"q/pal8os2sp.bmp", "pal8.png", 1},       // OS/2 1.x, a palette smaller than 256
        {"q/pal8offs.bmp", "pal8.png", 1},        // gap before the pixels
        {"q/pal8oversizepal.bmp", "pal8.png", 1},
        {"q/pal1p1.bmp", "pal1p1.png", 0},
        {"q/pal2.bmp", "pal2.png", 0},
        {"q/rgb16-231.bmp", "rgb16-231.png", 1},
        {"q/rgba16-4444.bmp", "rgba16-4444.png", 1},
        {"q/rgb24largepal.bmp", "rgb24.png", 0},
        {"q/rgb24prof.bmp", "rgb24.png", 0},
        {"q/rgb24lprof.bmp", "rgb24.png", 0},
        {"q/rgb24png.bmp", "rgb24.png", 0},
        {"q/rgb32bf-xbgr.bmp", "rgb24.png", 0},
        {"q/rgba32.bmp", "rgba32.png", 0},
        {"b/badbitcount.bmp", "bmp: unsupported bit depth", 0},
        {"b/badwidth.bmp", "bmp: non-positive width", 0},
        {"b/reallybig.bmp", "bmp: image exceeds the decodable size", 0},
        // 211 of its 1,024 pixel bytes: 13 of 64 rows, less than a quarter.
        {"b/shortfile.bmp", "bmp: the file ends before its pixels", 0},
    };
    const auto stb = make_stb_decoder();
    for (const Case& c : cases) {
        Result<Image> got = bmp().decode(tw_test::read_sample(dir / "bmp" / c.file));
        if (std::string_view(c.reference).rfind("bmp: ", 0) == 0) {
            ASSERT_FALSE(got.ok()) << c.file;
            EXPECT_EQ(got.error(), c.reference) << c.file;
            continue;
        }
        ASSERT_TRUE(got.ok()) << c.file << ": " << got.error();
        EXPECT_TRUE(got->note.empty()) << c.file;
        Result<Image> want = stb->decode(tw_test::read_sample(dir / "bmp" / "html" / c.reference));
        ASSERT_TRUE(want.ok()) << c.reference << ": " << want.error();
        ASSERT_EQ(got->width, want->width) << c.file;
        ASSERT_EQ(got->height, want->height) << c.file;
        int worst = 0;
        for (uint32_t y = 0; y < got->height; ++y)
            for (uint32_t x = 0; x < got->width; ++x) {
                // Colour under full transparency is not compared.
                const Px a = at(*got, x, y), b = at(*want, x, y);
                for (int k = a[3] == 0 && b[3] == 0 ? 3 : 0; k < 4; ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
            }
        EXPECT_LE(worst, c.tolerance) << c.file;
    }
}

// The questionable and bad sets decode or give a text; nothing else.
TEST(BmpDecoder, PillowOddFilesGiveImageOrText) {
    TW_NEED_SAMPLES(dir, "pillow");
    for (const char* set : {"q", "b"})
        for (const auto& entry : std::filesystem::directory_iterator(dir / "bmp" / set)) {
            Result<Image> r = bmp().decode(tw_test::read_sample(entry.path()));
            if (r.ok()) EXPECT_TRUE(r->valid()) << entry.path();
            else EXPECT_EQ(r.error().rfind("bmp", 0), 0u) << entry.path() << ": " << r.error();
        }
}

}  // namespace

namespace {

void expect_scaled_matches_full(const char* what, const std::vector<uint8_t>& file) {
    tw_test::expect_scaled_matches_full(bmp(), what, file);
}

}  // namespace

// Whatever the row order, depth, compression or cut.
TEST(BmpDecoder, ScaledMatchesFullThenShrunk) {
    auto pattern = [](size_t n, uint32_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 131 + seed * 17 + i / 7 * 29) % 251);
        return v;
    };
    std::vector<uint8_t> palette = pattern(256 * 4, 3);
    for (size_t i = 3; i < palette.size(); i += 4) palette[i] = 0;
    std::vector<uint8_t> rle_body = palette;
    for (int r = 0; r < 21; ++r) rle_body.insert(rle_body.end(), {30, uint8_t(r * 7), 7, uint8_t(r), 0, 0});
    std::vector<uint8_t> pal_body = palette;
    const std::vector<uint8_t> indices = pattern(40 * 23, 5);
    pal_body.insert(pal_body.end(), indices.begin(), indices.end());
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases = {
        {"24-bit bottom-up", make_bmp(37, 23, 24, 0, pattern(112 * 23, 1))},
        {"24-bit top-down", make_bmp(37, -23, 24, 0, pattern(112 * 23, 2))},
        {"32-bit with alpha", make_bmp(19, 31, 32, 0, pattern(19 * 4 * 31, 4))},
        {"32-bit alpha all zero", make_bmp(19, 31, 32, 0, std::vector<uint8_t>(19 * 4 * 31, 0x80))},
        {"8-bit palette", make_bmp(40, 23, 8, 0, pal_body, 40, 256, 1024)},
        {"8-bit cut short", make_bmp(40, 23, 8, 0, std::vector<uint8_t>(pal_body.begin(), pal_body.end() - 300), 40,
                                     256, 1024)},
        {"RLE8 ending early", make_bmp(37, 30, 8, 1, rle_body, 40, 256, 1024)},
    };
    for (const Case& c : cases) expect_scaled_matches_full(c.what, c.file);
}

TEST(BmpDecoder, PillowScaledMatchesFullThenShrunk) {
    TW_NEED_SAMPLES(dir, "pillow");
    for (const auto& entry : std::filesystem::directory_iterator(dir / "bmp" / "g"))
        expect_scaled_matches_full(entry.path().filename().string().c_str(), tw_test::read_sample(entry.path()));
}

// Whole and scaled decodes come out the same when every byte reported done
// is lost straight after, and the reports reach the end of the rows.
TEST(BmpDecoder, BytesReportedDoneAreNotReadAgain) {
    std::vector<uint8_t> palette(256 * 4);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 37 + 11);
    auto body = [&](size_t palette_bytes, size_t pixel_bytes) {
        std::vector<uint8_t> b(palette.begin(), palette.begin() + ptrdiff_t(palette_bytes));
        for (size_t i = 0; i < pixel_bytes; ++i) b.push_back(uint8_t(i * 131 + i / 5));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    const std::vector<uint8_t> eight_bit = make_bmp(40, 23, 8, 0, body(1024, 40 * 23), 40, 256, 1024);
    const std::vector<Case> cases = {
        {"24-bit bottom-up", make_bmp(37, 23, 24, 0, body(0, 112 * 23))},
        {"24-bit top-down", make_bmp(37, -23, 24, 0, body(0, 112 * 23))},
        {"32-bit, alpha all zero", make_bmp(19, 31, 32, 0, std::vector<uint8_t>(19 * 4 * 31, 0x40))},
        {"8-bit palette", eight_bit},
        {"4-bit palette", make_bmp(33, 9, 4, 0, body(64, 20 * 9), 40, 16, 64)},
        {"8-bit cut short", std::vector<uint8_t>(eight_bit.begin(), eight_bit.end() - 300)},
    };
    for (const Case& c : cases) {
        Result<Image> clean_full = bmp().decode(c.file);
        Result<Image> clean_scaled = bmp().decode_scaled(c.file, 7, 7, nullptr, nullptr);
        ASSERT_TRUE(clean_full.ok() && clean_scaled.ok()) << c.what;
        for (const bool scaled : {false, true}) {
            auto [losing, got] = tw_test::decode_losing(bmp(), c.file, scaled ? 7 : 0);
            ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
            const Image& want = scaled ? *clean_scaled : *clean_full;
            EXPECT_FALSE(losing.backwards) << c.what;
            EXPECT_EQ(losing.done, c.file.size()) << c.what;
            EXPECT_EQ(got->note, want.note) << c.what;
            EXPECT_EQ(got->pixels, want.pixels) << c.what << (scaled ? " scaled" : " whole");
        }
    }
}
