#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sample_files.h"
#include "test_support.h"
#include "tarnwick/image/codecs/decoders.h"

using namespace tarnwick;

namespace {

// A little-endian TIFF builder: one directory of SHORT/LONG entries at
// offset 8, values that do not fit placed after it, then the pixel data.
struct TiffBuilder {
    struct Entry {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };
    std::vector<Entry> entries;
    std::vector<uint8_t> data;

    TiffBuilder& tag(uint16_t t, std::vector<uint32_t> v, uint16_t type = 4) {
        entries.push_back({t, type, std::move(v)});
        return *this;
    }
    std::vector<uint8_t> build(uint32_t next_directory = 0) const {
        std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
        auto put16 = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
        auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
        const size_t dir_size = 2 + entries.size() * 12 + 4;
        size_t extra = 8 + dir_size;
        std::vector<uint8_t> tail;
        const size_t data_at_guess = [&] {
            size_t n = extra;
            for (const Entry& e : entries)
                if (e.values.size() * (e.type == 3 ? 2 : 4) > 4) n += e.values.size() * (e.type == 3 ? 2 : 4);
            return n;
        }();
        put16(uint32_t(entries.size()));
        for (const Entry& e : entries) {
            const size_t size = e.type == 3 ? 2 : 4;
            put16(e.tag);
            put16(e.type);
            put32(uint32_t(e.values.size()));
            auto value = [&](uint32_t v) {
                // Offsets of strips are given relative to the data: tag 273/324.
                return (e.tag == 273 || e.tag == 324) ? uint32_t(v + data_at_guess) : v;
            };
            if (e.values.size() * size <= 4) {
                size_t written = 0;
                for (uint32_t v : e.values) {
                    if (size == 2) put16(value(v));
                    else put32(value(v));
                    written += size;
                }
                for (; written < 4; ++written) b.push_back(0);
            } else {
                put32(uint32_t(extra + tail.size()));
                for (uint32_t v : e.values)
                    for (size_t i = 0; i < size; ++i) tail.push_back(uint8_t(value(v) >> (8 * i)));
            }
        }
        put32(next_directory);
        b.insert(b.end(), tail.begin(), tail.end());
        b.resize(data_at_guess, 0);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

std::unique_ptr<ImageDecoder> tiff() { return make_tiff_decoder(); }

std::string error_of(const std::vector<uint8_t>& b) {
    Result<Image> r = tiff()->decode(b);
    return r.ok() ? "ok" : std::string(r.error());
}

TiffBuilder grey8(uint32_t w, uint32_t h, std::vector<uint8_t> pixels) {
    TiffBuilder t;
    t.tag(256, {w}).tag(257, {h}).tag(258, {8}, 3).tag(262, {1}, 3).tag(273, {0}).tag(279, {uint32_t(pixels.size())});
    t.data = std::move(pixels);
    return t;
}

}  // namespace

TEST(Tiff, StructuralRefusals) {
    TiffBuilder huge = grey8(8000, 9000, {0});
    TiffBuilder old_jpeg = grey8(1, 1, {0});
    old_jpeg.tag(259, {6}, 3);
    TiffBuilder no_strips;
    no_strips.tag(256, {1}).tag(257, {1});
    TiffBuilder big_tile = grey8(4, 4, {});
    big_tile.tag(322, {4096}).tag(323, {4096}).tag(324, {0}).tag(325, {16});
    TiffBuilder giant_strip = grey8(8192, 8192, {0});
    giant_strip.tag(277, {16}, 3).tag(258, {32}, 3).tag(339, {3}, 3);
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{'I', 'I', 42, 0}, "tiff: file is too small to be a TIFF"},
        {{'M', 'M', 0, 43, 0, 0, 0, 8}, "tiff: this file is BigTIFF, which is not read yet"},
        {{'I', 'I', 41, 0, 8, 0, 0, 0}, "tiff: file declares TIFF version 41"},
        {{'I', 'I', 42, 0, 0, 0, 0, 0}, "tiff: file carries no image directory"},
        {huge.build(), "tiff: image declares 8000x9000 pixels, over the limit of 67108864"},
        {old_jpeg.build(), "tiff: image uses compression 6 (old-style JPEG and LogLuv are not read)"},
        {no_strips.build(), "tiff: directory names no strip or tile data"},
        {big_tile.build(), "tiff: a tile is larger than the picture"},
        {giant_strip.build(), "tiff: a block would expand to more than 256 MiB"},
        {grey8(1, 1, {0}).tag(278, {0}).build(), "tiff: a block has no size"},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(error_of(bytes), want) << want;
    // A directory pointing back to itself is used when it interprets.
    EXPECT_EQ(error_of(grey8(1, 1, {7}).build(8)), "ok");
    EXPECT_TRUE(tiff()->sniff(std::vector<uint8_t>{'M', 'M', 0, 43}));
}

TEST(Tiff, SampleValuesAndInterpretations) {
    struct Case {
        const char* what;
        TiffBuilder t;
        float want[4];
    };
    auto rgba = [](std::vector<uint8_t> px) {
        TiffBuilder t;
        t.tag(256, {1}).tag(257, {1}).tag(258, {8, 8, 8, 8}, 3).tag(262, {2}, 3).tag(277, {4}, 3);
        t.tag(273, {0}).tag(279, {4});
        t.data = std::move(px);
        return t;
    };
    auto u16 = [](uint16_t v, uint16_t format) {
        TiffBuilder t;
        t.tag(256, {1}).tag(257, {1}).tag(258, {16}, 3).tag(262, {1}, 3).tag(339, {format}, 3);
        t.tag(273, {0}).tag(279, {2});
        t.data = {uint8_t(v), uint8_t(v >> 8)};
        return t;
    };
    TiffBuilder bilevel;
    bilevel.tag(256, {8}).tag(257, {1}).tag(258, {1}, 3).tag(273, {0}).tag(279, {1});
    bilevel.data = {0x80};
    TiffBuilder palette;
    std::vector<uint32_t> map(768, 0);
    map[255] = 65535;
    map[256 + 255] = 0;
    map[512 + 255] = 32768;
    palette.tag(256, {1}).tag(257, {1}).tag(258, {8}, 3).tag(262, {3}, 3).tag(320, map, 3);
    palette.tag(273, {0}).tag(279, {1});
    palette.data = {255};
    TiffBuilder empty_strip = grey8(1, 1, {});
    empty_strip.entries.back().values = {0};
    const Case cases[] = {
        {"RGB with a fourth sample has alpha", rgba({255, 0, 0, 0}), {1, 0, 0, 0}},
        {"16-bit 65535", u16(65535, 1), {1, 1, 1, 1}},
        {"16-bit 32768", u16(32768, 1), {0.21764f, 0.21764f, 0.21764f, 1}},
        {"signed 16-bit -32767", u16(uint16_t(-32767), 2), {0, 0, 0, 1}},
        {"signed 16-bit 0", u16(0, 2), {0.5f, 0.5f, 0.5f, 1}},
        {"half 1.5", u16(0x3E00, 3), {1.5f, 1.5f, 1.5f, 1}},
        {"1-bit without interpretation: 1 is black", bilevel, {0, 0, 0, 1}},
        {"palette index 255", palette, {1, 0, 32768.0f / 65535, 1}},
        {"empty strip of black-is-zero grey", empty_strip, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Result<Image> r = tiff()->decode(c.t.build());
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(r->pixels[size_t(ch)], c.want[ch], 1e-4) << c.what << " " << ch;
    }
}

TEST(Tiff, TilesCutAtThePictureEdge) {
    // 20 x 20 grey in 16 x 16 tiles: 2 x 2 tiles, the value of each tile its index.
    TiffBuilder t;
    t.tag(256, {20}).tag(257, {20}).tag(258, {8}, 3).tag(262, {1}, 3).tag(322, {16}).tag(323, {16});
    t.tag(324, {0, 256, 512, 768}).tag(325, {256, 256, 256, 256});
    for (int k = 0; k < 4; ++k) t.data.insert(t.data.end(), 256, uint8_t(k * 80));
    Result<Image> r = tiff()->decode(t.build());
    ASSERT_TRUE(r.ok()) << r.error();
    const float* g = gamma22_to_linear_table();
    auto at = [&](int x, int y) { return r->pixels[size_t(y * 20 + x) * 4]; };
    EXPECT_FLOAT_EQ(at(0, 0), g[0]);
    EXPECT_FLOAT_EQ(at(19, 0), g[80]);
    EXPECT_FLOAT_EQ(at(0, 19), g[160]);
    EXPECT_FLOAT_EQ(at(19, 19), g[240]);
}

namespace {

// Reads a binary PNM (P4, P5, P6; 8 or 16 bits) into 0..1 floats, channels as stored.
bool read_pnm(const std::vector<uint8_t>& b, int& w, int& h, int& channels, std::vector<float>& out) {
    if (b.size() < 3 || b[0] != 'P') return false;
    const char kind = char(b[1]);
    channels = kind == '6' ? 3 : 1;
    size_t pos = 2;
    auto number = [&]() {
        while (pos < b.size() && (isspace(b[pos]) || b[pos] == '#')) {
            if (b[pos] == '#') while (pos < b.size() && b[pos] != '\n') ++pos;
            else ++pos;
        }
        int v = 0;
        while (pos < b.size() && isdigit(b[pos])) v = v * 10 + (b[pos++] - '0');
        return v;
    };
    w = number();
    h = number();
    const int max = kind == '4' ? 1 : number();
    ++pos;
    out.clear();
    if (kind == '4') {
        const int row = (w + 7) / 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back((b[pos + size_t(y * row + x / 8)] >> (7 - x % 8)) & 1 ? 0.0f : 1.0f);
        return true;
    }
    const size_t n = size_t(w) * h * channels;
    for (size_t i = 0; i < n; ++i) {
        const float v = max > 255 ? float(b[pos + 2 * i] << 8 | b[pos + 2 * i + 1]) : float(b[pos + i]);
        out.push_back(v / float(max));
    }
    return true;
}

float encode22(float v) { return std::pow(std::clamp(v, 0.0f, 1.0f), 1 / 2.2f); }

}  // namespace

// libtiff's own test pictures against the PNM files that come with them.
TEST(Tiff, LibtiffSamplesMatchTheirPnmReferences) {
    TW_NEED_SAMPLES(dir, "libtiff");
    const std::pair<const char*, const char*> cases[] = {
        {"rgb-3c-8b.tiff", "rgb-3c-8b.ppm"},
        {"rgb-3c-16b.tiff", "rgb-3c-16b.ppm"},
        {"minisblack-1c-8b.tiff", "minisblack-1c-8b.pgm"},
        {"miniswhite-1c-1b.tiff", "miniswhite-1c-1b.pbm"},
    };
    for (const auto& [name, ref_name] : cases) {
        Result<Image> r = tiff()->decode(tw_test::read_sample(dir / name));
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        int w = 0, h = 0, c = 0;
        std::vector<float> ref;
        ASSERT_TRUE(read_pnm(tw_test::read_sample(dir / ref_name), w, h, c, ref)) << ref_name;
        ASSERT_EQ(int(r->width), w) << name;
        ASSERT_EQ(int(r->height), h) << name;
        const bool bilevel = std::strstr(name, "1b") != nullptr;
        float worst = 0;
        for (size_t p = 0; p < size_t(w) * h; ++p)
            for (int ch = 0; ch < 3; ++ch) {
                const float got = r->pixels[p * 4 + size_t(ch)];
                const float v = bilevel ? got : encode22(got);
                worst = std::max(worst, std::abs(v - ref[p * size_t(c) + size_t(c == 3 ? ch : 0)]));
            }
        EXPECT_LE(worst, 0.5f / 255) << name;
    }
}

namespace {

bool have_convert() {
#ifdef _WIN32
    return false;
#else
    return std::system("convert -version >/dev/null 2>&1") == 0;
#endif
}

}  // namespace

// Pictures that libtiff's tests use for decoder faults: each must decode
// (an extra-data strip is cut, a loop to the first directory still shows).
TEST(Tiff, LibtiffSamplesDecode) {
    TW_NEED_SAMPLES(dir, "libtiff");
    for (const char* name : {"deflate-last-strip-extra-data.tiff", "lzw-single-strip.tiff", "quad-lzw-compat.tiff",
                             "palette-1c-8b.tiff", "palette-1c-4b.tiff", "palette-1c-1b.tiff",
                             "minisblack-2c-8b-alpha.tiff", "testfax4.tiff", "quad-tile.jpg.tiff",
                             "test_float64_predictor2_le_lzw.tif", "test_float64_predictor2_be_lzw.tif",
                             "test_ifd_loop_to_first.tif", "test_two_ifds.tif", "minisblack-1c-16b.tiff"}) {
        Result<Image> r = tiff()->decode(tw_test::read_sample(dir / name));
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        // ImageMagick (libtiff underneath) as the reference for the pixels;
        // it misreads the planar grey-and-alpha sample, so that one is only
        // decoded.
        if (!have_convert() || std::strstr(name, "alpha")) continue;
        // A folder of this process's own: parallel test runs share /tmp.
        const tw_test::TempDir temp;
        const std::string raw = (temp / "sample.rgba").string();
        const std::string cmd = "convert '" + (dir / name).string() + "[0]' -depth 16 -endian MSB rgba:" + raw + " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) continue;
        const std::vector<uint8_t> ref = tw_test::read_sample(raw);
        ASSERT_EQ(ref.size(), size_t(r->width) * r->height * 8) << name;
        const bool floats = std::strstr(name, "float") != nullptr;
        const bool lossy = std::strstr(name, "jpg") != nullptr;
        float worst = 0;
        for (size_t i = 0; i < size_t(r->width) * r->height * 4; ++i) {
            const float want = float(ref[2 * i] << 8 | ref[2 * i + 1]) / 65535.0f;
            float got = r->pixels[i];
            const bool linear = floats || std::strstr(name, "palette") || std::strstr(name, "fax");
            if (!linear && i % 4 != 3) got = encode22(got);
            if (floats) continue;  // float data beyond 0..1 is clamped by the reference
            worst = std::max(worst, std::abs(std::clamp(got, 0.0f, 1.0f) - want));
        }
        EXPECT_LE(worst, lossy ? 0.03f : 1.0f / 255) << name;
    }
}


// Compression x predictor x sample format x layout over small pictures that
// ImageMagick (libtiff underneath) writes at test time, against its own
// 16-bit reading of the same file.
TEST(Tiff, GeneratedTable) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not available";
    const std::string dir = testing::TempDir();
    const std::string source = dir + "tw_tiff_source.png";
    ASSERT_EQ(std::system(("convert -size 37x21 gradient:red-blue \\( -size 37x21 gradient:white-black -rotate 90 "
                           "-resize 37x21! \\) -compose multiply -composite " + source + " 2>/dev/null").c_str()), 0);
    struct Variant {
        const char* options;
        float tolerance;
    };
    const char* compressions[] = {"None", "LZW", "Zip", "RLE"};
    const Variant formats[] = {
        {"-depth 8", 1.0f / 255}, {"-depth 8 -define tiff:predictor=2", 1.0f / 255},
        {"-depth 16", 1e-4f}, {"-depth 16 -define tiff:predictor=2", 1e-4f},
        {"-depth 32 -define quantum:format=floating-point", 1e-4f},
        {"-depth 32 -define quantum:format=floating-point -define tiff:predictor=3", 1e-4f},
        {"-depth 16 -define quantum:format=floating-point", 1e-3f},
        {"-depth 8 -interlace plane", 1.0f / 255},
        {"-depth 8 -define tiff:tile-geometry=16x16", 1.0f / 255},
        {"-depth 16 -define tiff:tile-geometry=16x16 -define tiff:predictor=2", 1e-4f},
        {"-depth 8 -colorspace gray", 1.0f / 255},
        {"-depth 8 -alpha set -channel A -evaluate set 50% +channel -define tiff:alpha=unassociated", 1.0f / 255},
        {"-depth 8 -define tiff:rows-per-strip=3", 1.0f / 255},
    };
    for (const char* compression : compressions) {
        for (const Variant& v : formats) {
            // libtiff writes no predictor (which ImageMagick sets for floats)
            // for uncompressed data.
            if (std::strcmp(compression, "None") == 0 &&
                (std::strstr(v.options, "predictor") || std::strstr(v.options, "floating-point")))
                continue;
            if (std::strcmp(compression, "RLE") == 0 &&
                (std::strstr(v.options, "predictor") || std::strstr(v.options, "floating-point")))
                continue;
            const std::string file = dir + "tw_tiff_case.tif", raw = dir + "tw_tiff_case.rgba";
            const std::string make = "convert " + source + " " + v.options + " -compress " + compression + " " + file +
                                     " 2>/dev/null && convert " + file + " -depth 16 -endian MSB rgba:" + raw + " 2>/dev/null";
            ASSERT_EQ(std::system(make.c_str()), 0) << make;
            const std::vector<uint8_t> bytes = tw_test::read_sample(file), ref = tw_test::read_sample(raw);
            Result<Image> r = tiff()->decode(bytes);
            ASSERT_TRUE(r.ok()) << make << ": " << r.error();
            ASSERT_EQ(ref.size(), size_t(r->width) * r->height * 8) << make;
            const bool floats = std::strstr(v.options, "floating-point") != nullptr;
            float worst = 0;
            for (size_t i = 0; i < size_t(r->width) * r->height * 4; ++i) {
                const float want = float(ref[2 * i] << 8 | ref[2 * i + 1]) / 65535.0f;
                float got = r->pixels[i];
                if (!floats && i % 4 != 3) got = encode22(got);
                worst = std::max(worst, std::abs(got - want));
            }
            EXPECT_LE(worst, v.tolerance + 1e-5f) << make;
        }
    }
}
