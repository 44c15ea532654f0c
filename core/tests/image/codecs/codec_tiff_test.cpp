/*
 * Checks the TIFF decoder through its probe, sniff, decode and decode_scaled calls, on files of
 * three kinds: built in memory by TiffBuilder, taken from the libtiff and Pillow sample folders,
 * and written at test time by ImageMagick and tiffcp. Decoded pixels are linear floats, four per
 * pixel, so comparisons with display-encoded references go through encode22 first, while palette
 * and float samples are compared as they are. Refusals are matched by their exact error text, and
 * partly readable pictures by the note on the image. Tests that need an outside tool or sample
 * folder work in a temporary folder of their own, and cases with no usable reference are decoded
 * without a pixel comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "losing_bytes.h"
#include "run_program.h"
#include "sample_files.h"
#include "scaled_check.h"
#include "tarnwick/image/codecs/decoders.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

// A little-endian TIFF builder: one directory of SHORT/LONG entries at
// offset 8, values that do not fit placed after it, then the pixel data.
struct TiffBuilder {
    // One directory entry; the count field is taken from values.size(). Type 3 (SHORT) is written
    // with 2 bytes a value, every other type with 4.
    struct Entry {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };
    // Entries are written in the order they were added, with no sorting and no check for a tag
    // added twice. Tests also change an entry by its index here, so the order of the tag() calls
    // matters to them.
    std::vector<Entry> entries;
    std::vector<uint8_t> data;

    // Returns the builder itself so that calls chain, and a chained call changes the named
    // builder, not a copy. The type defaults to 4 (LONG); SHORT tags pass 3.
    TiffBuilder& tag(uint16_t t, std::vector<uint32_t> v, uint16_t type = 4) {
        entries.push_back({t, type, std::move(v)});
        return *this;
    }
    // Lays the file out as header, directory, tail of long values, then data. The builder is left
    // unchanged, so one can be built again with other settings. The argument is the offset of the
    // next directory: 0 ends the chain, and 8 makes this directory point to itself.
    std::vector<uint8_t> build(uint32_t next_directory = 0) const {
        // Byte order mark, version 42, and 8 as the offset of the first directory, which follows
        // the header directly.
        std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
        auto put16 = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
        auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
        const size_t dir_size = 2 + entries.size() * 12 + 4;
        // The tail starts right behind the directory: a 2-byte entry count, 12 bytes an entry and
        // the 4-byte link to the next directory.
        size_t extra = 8 + dir_size;
        std::vector<uint8_t> tail;
        // The start of the pixel data has to be known before the first entry is written, since
        // strip and tile offsets are counted from it. The sum takes in just the values that go to
        // the tail. The six entries of grey8 all fit in place, so its data starts at 8 + 2 + 6 *
        // 12 + 4 = 86 and its strip offset 0 is stored as 86.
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
            // Values of at most 4 bytes together sit in the entry itself: one LONG, or up to two
            // SHORTs. Four SHORTs, such as the bits of an RGBA pixel, take 8 bytes and go to the
            // tail.
            if (e.values.size() * size <= 4) {
                size_t written = 0;
                for (uint32_t v : e.values) {
                    if (size == 2) put16(value(v));
                    else put32(value(v));
                    written += size;
                }
                // Pads a short value on the right, so that the entry keeps its 12 bytes: a single
                // SHORT is followed by two zero bytes.
                for (; written < 4; ++written) b.push_back(0);
            } else {
                // The entry holds the absolute file position its values will have once the tail is
                // appended, so tail.size() must be read before they are pushed.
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

// Each call makes a new decoder, so no case depends on what an earlier decode left behind.
std::unique_ptr<ImageDecoder> tiff() { return make_tiff_decoder(); }

// Turns the outcome into one string, so that tables can hold either "ok" or the exact error text.
// A note on a decoded image does not show here.
std::string error_of(const std::vector<uint8_t>& b) {
    Result<Image> r = tiff()->decode(b);
    return r.ok() ? "ok" : std::string(r.error());
}

// One strip of 8-bit black-is-zero grey. Later tests patch the entries by position: 2 is the bits
// per sample, 3 the interpretation, 4 the strip offsets and 5 the byte counts. The byte count
// follows the pixels given, not w * h, so an empty list makes a strip of no bytes.
TiffBuilder grey8(uint32_t w, uint32_t h, std::vector<uint8_t> pixels) {
    TiffBuilder t;
    t.tag(256, {w}).tag(257, {h}).tag(258, {8}, 3).tag(262, {1}, 3).tag(273, {0}).tag(279, {uint32_t(pixels.size())});
    t.data = std::move(pixels);
    return t;
}

}  // namespace

// Each file has one property that the decoder must refuse, and the whole message is compared. A
// change of wording in the decoder therefore has to be made here as well.
TEST(Tiff, StructuralRefusals) {
    // 8000 * 9000 is 72,000,000 pixels, above the limit of 67,108,864 (8192 * 8192). The single
    // data byte does not matter, because the size is refused first.
    TiffBuilder huge = grey8(8000, 9000, {0});
    TiffBuilder old_jpeg = grey8(1, 1, {0});
    old_jpeg.tag(259, {6}, 3);
    // Only width and height are given, so there is neither a strip offset (273) nor a tile offset
    // (324) to read from.
    TiffBuilder no_strips;
    no_strips.tag(256, {1}).tag(257, {1});
    TiffBuilder half_tiled = grey8(4, 4, {});
    half_tiled.tag(322, {16}).tag(324, {0}).tag(325, {16});  // no tile length
    auto compressed = [](uint32_t compression) {
        TiffBuilder t = grey8(1, 1, {0});
        t.tag(259, {compression}, 3);
        return t.build();
    };
    // The chained call adds the compression tag and then rewrites entry 2, the bits per sample,
    // from 8 to 16 in the same builder.
    TiffBuilder jpeg16 = grey8(1, 1, {0});
    jpeg16.tag(259, {7}, 3).entries[2].values = {16};
    TiffBuilder twelve_bits = grey8(1, 1, {0});
    twelve_bits.entries[2].values = {12};
    // Two one-row strips with no data behind the directory. The file ends at byte 114, which is
    // also where the data would begin, so strip 0 points right at the end of the file and strip 1
    // a further 1000 bytes on.
    TiffBuilder missing = grey8(1, 2, {});
    missing.tag(278, {1});
    missing.entries[4].values = {0, 1000};
    missing.entries[5].values = {1, 1};
    // The picture has exactly 8192 * 8192 pixels, so it passes the pixel limit and reaches the
    // check on the expanded block. Tag 258 now occurs twice, but the case holds with either value:
    // 16 samples a pixel make 1 GiB at 8 bits and 4 GiB at 32, both over 256 MiB.
    TiffBuilder giant_strip = grey8(8192, 8192, {0});
    giant_strip.tag(277, {16}, 3).tag(258, {32}, 3).tag(339, {3}, 3);
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{'I', 'I', 42, 0}, "tiff: file is too small to be a TIFF"},
        {{'M', 'M', 0, 43, 0, 0, 0, 8}, "tiff: this file is BigTIFF, which is not read yet"},
        {{'I', 'I', 41, 0, 8, 0, 0, 0}, "tiff: file declares TIFF version 41"},
        {{'I', 'I', 42, 0, 0, 0, 0, 0}, "tiff: file carries no image directory"},
        {huge.build(), "tiff: image declares 8000x9000 pixels, over the limit of 67108864"},
        {old_jpeg.build(), "tiff: image uses old-style JPEG compression, which is not read"},
        {compressed(34925), "tiff: image uses LZMA compression, which is not read"},
        {compressed(50001), "tiff: image uses WebP compression, which is not read"},
        {compressed(34676), "tiff: image uses SGI LogL compression, which is not read"},
        {compressed(9), "tiff: image uses compression 9, which is not read"},
        {jpeg16.build(), "tiff: a JPEG-coded image with 16-bit samples is not read (only 8-bit)"},
        {twelve_bits.build(), "tiff: image stores 12 bits per sample, which is not read"},
        {no_strips.build(), "tiff: directory names no strip or tile data"},
        {half_tiled.build(), "tiff: a tile has no size"},
        // Every strip empty, or past the end of the file.
        {grey8(1, 1, {}).build(), "tiff: no strip could be read"},
        {missing.build(), "tiff: no strip could be read"},
        {giant_strip.build(), "tiff: a block would expand to more than 256 MiB"},
        {grey8(1, 1, {0}).tag(278, {0}).build(), "tiff: a block has no size"},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(error_of(bytes), want) << want;
    // A directory pointing back to itself is used when it interprets.
    EXPECT_EQ(error_of(grey8(1, 1, {7}).build(8)), "ok");
    // Four bytes are enough for sniff to claim a BigTIFF, although decode refuses it. The refusal
    // can then name the format, as the second case above expects.
    EXPECT_TRUE(tiff()->sniff(std::vector<uint8_t>{'M', 'M', 0, 43}));
}

// One pixel for each sample layout, with the linear RGBA it must give. Unsigned integer grey goes
// through the 2.2 curve, whereas signed, float and palette values are expected without it.
TEST(Tiff, SampleValuesAndInterpretations) {
    struct Case {
        const char* what;
        TiffBuilder t;
        float want[4];
    };
    // Four samples a pixel under the RGB interpretation, with no tag that says what the fourth one
    // is. The case expects it to be taken as alpha: a fourth byte of 0 gives alpha 0 and leaves
    // red at 1.
    auto rgba = [](std::vector<uint8_t> px) {
        TiffBuilder t;
        t.tag(256, {1}).tag(257, {1}).tag(258, {8, 8, 8, 8}, 3).tag(262, {2}, 3).tag(277, {4}, 3);
        t.tag(273, {0}).tag(279, {4});
        t.data = std::move(px);
        return t;
    };
    // A single 16-bit grey sample, low byte first to match the little-endian header. The format
    // goes into tag 339, where the cases use 1 for unsigned, 2 for signed and 3 for float.
    auto u16 = [](uint16_t v, uint16_t format) {
        TiffBuilder t;
        t.tag(256, {1}).tag(257, {1}).tag(258, {16}, 3).tag(262, {1}, 3).tag(339, {format}, 3);
        t.tag(273, {0}).tag(279, {2});
        t.data = {uint8_t(v), uint8_t(v >> 8)};
        return t;
    };
    // There is no interpretation tag (262) here. The first pixel is the top bit of 0x80, a 1, and
    // it must come out black, which is the opposite of the "1-bit grey 1" case, where 262 is 1.
    TiffBuilder bilevel;
    bilevel.tag(256, {8}).tag(257, {1}).tag(258, {1}, 3).tag(273, {0}).tag(279, {1});
    bilevel.data = {0x80};
    TiffBuilder palette;
    // A TIFF colour map holds all the reds, then all the greens, then all the blues, 256 of each
    // for 8-bit indexes. Index 255 therefore reads entries 255, 511 and 767, here 65535, 0 and
    // 32768.
    std::vector<uint32_t> map(768, 0);
    map[255] = 65535;
    map[256 + 255] = 0;
    map[512 + 255] = 32768;
    palette.tag(256, {1}).tag(257, {1}).tag(258, {8}, 3).tag(262, {3}, 3).tag(320, map, 3);
    palette.tag(273, {0}).tag(279, {1});
    palette.data = {255};
    // Entry 3 is the interpretation, and 0 makes white the zero level. Level 64 becomes 255 - 64 =
    // 191, and (191 / 255) to the power 2.2 is 0.5295; applying the curve before the turn would
    // give another value.
    TiffBuilder white_is_zero8 = grey8(1, 1, {64});
    white_is_zero8.entries[3].values = {0};
    // The sample sits in the top bits of the byte. With 2 bits, 0x40 is 01 followed by padding, so
    // level 1 of 3, and (1 / 3) to the power 2.2 is 0.0892. With 4 bits, 0xA0 is level 10 of 15.
    auto grey_bits = [](uint32_t bits, uint8_t byte) {
        TiffBuilder t;
        t.tag(256, {1}).tag(257, {1}).tag(258, {bits}, 3).tag(262, {1}, 3).tag(273, {0}).tag(279, {1});
        t.data = {byte};
        return t;
    };
    const Case cases[] = {
        {"RGB with a fourth sample has alpha", rgba({255, 0, 0, 0}), {1, 0, 0, 0}},
        {"16-bit 65535", u16(65535, 1), {1, 1, 1, 1}},
        {"16-bit 32768", u16(32768, 1), {0.21764f, 0.21764f, 0.21764f, 1}},
        {"signed 16-bit -32767", u16(uint16_t(-32767), 2), {0, 0, 0, 1}},
        {"signed 16-bit 0", u16(0, 2), {0.5f, 0.5f, 0.5f, 1}},
        {"half 1.5", u16(0x3E00, 3), {1.5f, 1.5f, 1.5f, 1}},
        {"1-bit without interpretation: 1 is black", bilevel, {0, 0, 0, 1}},
        {"palette index 255", palette, {1, 0, 32768.0f / 65535, 1}},
        // Grey of fewer than 8 bits is display-encoded like 8-bit grey.
        {"2-bit grey 1 of 3", grey_bits(2, 0x40), {0.08919f, 0.08919f, 0.08919f, 1}},
        {"4-bit grey 10 of 15", grey_bits(4, 0xA0), {0.40983f, 0.40983f, 0.40983f, 1}},
        {"1-bit grey 1", grey_bits(1, 0x80), {1, 1, 1, 1}},
        // White-is-zero levels are turned round before the display curve.
        {"8-bit white-is-zero 64", white_is_zero8, {0.52952f, 0.52952f, 0.52952f, 1}},
    };
    for (const Case& c : cases) {
        Result<Image> r = tiff()->decode(c.t.build());
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        // Only the first pixel is compared. The bilevel picture has eight, and the other seven are
        // left unchecked.
        for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(r->pixels[size_t(ch)], c.want[ch], 1e-4) << c.what << " " << ch;
    }
}

TEST(Tiff, TilesCutAtThePictureEdge) {
    // 20 x 20 grey in 16 x 16 tiles: 2 x 2 tiles, the value of each tile its index.
    TiffBuilder t;
    t.tag(256, {20}).tag(257, {20}).tag(258, {8}, 3).tag(262, {1}, 3).tag(322, {16}).tag(323, {16});
    // Tiles are numbered along each row of tiles, and each is stored whole at 16 * 16 = 256 bytes,
    // including the part outside the picture.
    t.tag(324, {0, 256, 512, 768}).tag(325, {256, 256, 256, 256});
    // Tile k is filled with k * 80, that is 0, 80, 160 and 240, so a pixel's level tells which
    // tile it was copied from.
    for (int k = 0; k < 4; ++k) t.data.insert(t.data.end(), 256, uint8_t(k * 80));
    Result<Image> r = tiff()->decode(t.build());
    ASSERT_TRUE(r.ok()) << r.error();
    const float* g = gamma22_to_linear_table();
    auto at = [&](int x, int y) { return r->pixels[size_t(y * 20 + x) * 4]; };
    // The four corners fall in four different tiles. Pixel (19, 0) is column 3 of tile 1 and (0,
    // 19) is row 3 of tile 2, so both lie in tiles of which only 4 columns or 4 rows are inside
    // the picture.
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
    // Reads the next decimal number of the header, first stepping over white space and over
    // comments that run from # to the end of the line. It stops on the byte after the last digit.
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
    // A P4 header has no maximum value, so asking for one would eat into the pixel data.
    const int max = kind == '4' ? 1 : number();
    // Exactly one white-space byte separates the header from the pixels. Skipping more could lose
    // pixel bytes that happen to look like white space.
    ++pos;
    out.clear();
    if (kind == '4') {
        // P4 rows are padded to whole bytes, so 9 pixels take 2 bytes. The leftmost pixel is the
        // top bit, and a 1 is black, hence 0.0.
        const int row = (w + 7) / 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back((b[pos + size_t(y * row + x / 8)] >> (7 - x % 8)) & 1 ? 0.0f : 1.0f);
        return true;
    }
    const size_t n = size_t(w) * h * channels;
    for (size_t i = 0; i < n; ++i) {
        // Samples take two bytes, high byte first, once the maximum exceeds 255. Dividing by the
        // maximum brings both widths to the same 0..1 range.
        const float v = max > 255 ? float(b[pos + 2 * i] << 8 | b[pos + 2 * i + 1]) : float(b[pos + i]);
        out.push_back(v / float(max));
    }
    return true;
}

// Back from linear light to the display value the references hold, so 0.21764 gives about 0.5.
// Values outside 0..1 are clamped first, which also keeps a negative base out of the power, where
// it would give NaN.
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
        // Matches only the name with "-1b" among these four; "16b" does not contain "1b". The
        // curve leaves 0 and 1 where they are, so bilevel pixels can be compared without it.
        const bool bilevel = std::strstr(name, "1b") != nullptr;
        float worst = 0;
        for (size_t p = 0; p < size_t(w) * h; ++p)
            for (int ch = 0; ch < 3; ++ch) {
                const float got = r->pixels[p * 4 + size_t(ch)];
                const float v = bilevel ? got : encode22(got);
                // A one-channel reference is compared with each of the three colour channels,
                // which also checks that grey is spread evenly over red, green and blue.
                worst = std::max(worst, std::abs(v - ref[p * size_t(c) + size_t(c == 3 ? ch : 0)]));
            }
        // Half a step of an 8-bit sample, so a value that is off by one whole level does not pass.
        EXPECT_LE(worst, 0.5f / 255) << name;
    }
}

namespace {

bool have_convert() {
#ifdef _WIN32
    // On Windows the name convert belongs to a system tool that has nothing to do with
    // ImageMagick, so finding it would prove nothing.
    return false;
#else
    return std::system("convert -version >/dev/null 2>&1") == 0;
#endif
}

}  // namespace

// Pictures that libtiff's tests use for decoder faults: each must decode
// (an extra-data strip is cut, a loop to the first directory still shows).
// Its float pictures are checked against libtiff's reading below.
TEST(Tiff, LibtiffSamplesDecode) {
    TW_NEED_SAMPLES(dir, "libtiff");
    for (const char* name : {"deflate-last-strip-extra-data.tiff", "lzw-single-strip.tiff", "quad-lzw-compat.tiff",
                             "palette-1c-8b.tiff", "palette-1c-4b.tiff", "palette-1c-1b.tiff",
                             "minisblack-2c-8b-alpha.tiff", "testfax4.tiff", "quad-tile.jpg.tiff",
                             "test_ifd_loop_to_first.tif", "test_two_ifds.tif", "minisblack-1c-16b.tiff"}) {
        // The decode is asserted for every file before the comparison is considered, so this part
        // of the test counts even where ImageMagick is absent.
        Result<Image> r = tiff()->decode(tw_test::read_sample(dir / name));
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        // ImageMagick (libtiff underneath) as the reference for the pixels;
        // it misreads the planar grey-and-alpha sample, so that one is only
        // decoded.
        if (!have_convert() || std::strstr(name, "alpha")) continue;
        // A folder of this process's own: parallel test runs share /tmp.
        const tw_test::TempDir temp;
        const std::string raw = (temp / "sample.rgba").string();
        // "[0]" takes the first picture of a file with several, the one our decoder is compared
        // on. The output is raw RGBA with 16 bits a sample, high byte first, so 8 bytes a pixel
        // and no header.
        const std::string cmd = "convert '" + (dir / name).string() + "[0]' -depth 16 -endian MSB rgba:" + raw + " 2>/dev/null";
        // A file that ImageMagick cannot read has no reference, and its successful decode is all
        // that is checked.
        if (std::system(cmd.c_str()) != 0) continue;
        const std::vector<uint8_t> ref = tw_test::read_sample(raw);
        // Besides comparing the dimensions, this keeps the loop below inside the reference, which
        // it reads without further checks.
        ASSERT_EQ(ref.size(), size_t(r->width) * r->height * 8) << name;
        const bool lossy = std::strstr(name, "jpg") != nullptr;
        float worst = 0;
        for (size_t i = 0; i < size_t(r->width) * r->height * 4; ++i) {
            const float want = float(ref[2 * i] << 8 | ref[2 * i + 1]) / 65535.0f;
            float got = r->pixels[i];
            // Palette colours come out of the decoder without the 2.2 curve, so encoding them
            // would shift them away from the reference. The fax picture has only 0 and 1, which
            // the curve does not move.
            const bool linear = std::strstr(name, "palette") || std::strstr(name, "fax");
            // Every fourth value is alpha, which is stored as it is and never display-encoded.
            if (!linear && i % 4 != 3) got = encode22(got);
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
    // A folder of this process's own: parallel test runs share /tmp.
    const tw_test::TempDir temp;
    const std::string dir = temp.path().string() + "/";
    const std::string source = dir + "tw_tiff_source.png";
    // A vertical red-blue gradient multiplied by a horizontal white-black one, so that values
    // change along rows and columns alike and a predictor has real differences to undo. The size
    // is no multiple of a block: 16 x 16 tiles leave 5 columns and 5 rows at the edges, since 37 =
    // 2 * 16 + 5 and 21 = 16 + 5.
    ASSERT_EQ(std::system(("convert -size 37x21 gradient:red-blue \\( -size 37x21 gradient:white-black -rotate 90 "
                           "-resize 37x21! \\) -compose multiply -composite " + source + " 2>/dev/null").c_str()), 0);
    // Options go into the convert command as they stand. The loops below also search this text for
    // "predictor" and "floating-point", so those words decide which cases run and how they are
    // compared.
    struct Variant {
        const char* options;
        float tolerance;
    };
    const char* compressions[] = {"None", "LZW", "Zip", "RLE"};
    // The tolerance follows the sample width: one level for 8 bits and much less for 16 and 32.
    // Half floats have 11 significant bits, a step of about 0.0005 just below 1, which 1e-3
    // covers.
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
            // The same six of the thirteen formats are left out for RLE as for None, so LZW and
            // Zip run thirteen cases each and the other two seven each.
            if (std::strcmp(compression, "RLE") == 0 &&
                (std::strstr(v.options, "predictor") || std::strstr(v.options, "floating-point")))
                continue;
            const std::string file = dir + "tw_tiff_case.tif", raw = dir + "tw_tiff_case.rgba";
            // The first command writes the TIFF and the second reads it back as the reference.
            // They are joined by &&, so a failed write cannot leave the previous case's file to be
            // read as if it were this one, as both names are reused in every round.
            const std::string make = "convert " + source + " " + v.options + " -compress " + compression + " " + file +
                                     " 2>/dev/null && convert " + file + " -depth 16 -endian MSB rgba:" + raw + " 2>/dev/null";
            ASSERT_EQ(std::system(make.c_str()), 0) << make;
            const std::vector<uint8_t> bytes = tw_test::read_sample(file), ref = tw_test::read_sample(raw);
            Result<Image> r = tiff()->decode(bytes);
            ASSERT_TRUE(r.ok()) << make << ": " << r.error();
            ASSERT_EQ(ref.size(), size_t(r->width) * r->height * 8) << make;
            // Float samples are decoded as linear values with no curve, so they are compared
            // directly. Integer samples are encoded back first.
            const bool floats = std::strstr(v.options, "floating-point") != nullptr;
            float worst = 0;
            for (size_t i = 0; i < size_t(r->width) * r->height * 4; ++i) {
                const float want = float(ref[2 * i] << 8 | ref[2 * i + 1]) / 65535.0f;
                float got = r->pixels[i];
                if (!floats && i % 4 != 3) got = encode22(got);
                worst = std::max(worst, std::abs(got - want));
            }
            // The small addition leaves room for float rounding when a difference lies right on
            // the tolerance.
            EXPECT_LE(worst, v.tolerance + 1e-5f) << make;
        }
    }
}


TEST(Tiff, BlocksThatCannotBeReadAreNamed) {
    // 4 x 4 grey in four one-row strips of values 10, 20, 30, 40; one strip
    // is damaged in each case.
    auto strips = [](uint32_t compression, std::vector<uint32_t> offsets, std::vector<uint32_t> counts,
                     std::vector<uint8_t> data) {
        TiffBuilder t;
        t.tag(256, {4}).tag(257, {4}).tag(258, {8}, 3).tag(259, {compression}, 3).tag(262, {1}, 3);
        t.tag(278, {1}).tag(273, std::move(offsets)).tag(279, std::move(counts));
        t.data = std::move(data);
        return t.build();
    };
    std::vector<uint8_t> rows;
    for (uint8_t v : {10, 20, 30, 40}) rows.insert(rows.end(), 4, v);
    // PackBits: each row one repeat run; the third run is cut after its count.
    const std::vector<uint8_t> packed = {0xFD, 10, 0xFD, 20, 0xFD, 0xFD, 40};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string note;
        // Counted from 0 at the top. The value -2 means that no strip can be read and the decode
        // as a whole must fail, in which case the note is not looked at.
        int unread_row;  // -1: none
    };
    // In the LZW case the only data is four 0xFF bytes, so the first 9-bit code is 511, which no
    // table has yet. The other three strips start at or after the end of the file, and so all four
    // are lost. With the short offset list, the count of 4 strips comes from the picture's height
    // and not from the list.
    const Case cases[] = {
        {"all strips", strips(1, {0, 4, 8, 12}, {4, 4, 4, 4}, rows), "", -1},
        {"a strip past the end of the file", strips(1, {0, 4, 5000, 12}, {4, 4, 4, 4}, rows),
         "1 of 4 strips could not be read", 2},
        {"a strip of no bytes", strips(1, {0, 4, 8, 12}, {0, 4, 4, 4}, rows), "1 of 4 strips could not be read", 0},
        {"an offset list that is too short", strips(1, {0, 4, 8}, {4, 4, 4}, rows), "1 of 4 strips could not be read", 3},
        {"LZW that begins with a code not yet defined", strips(5, {0, 4, 8, 12}, {4, 4, 4, 4}, {0xFF, 0xFF, 0xFF, 0xFF}),
         "", -2},
        {"a PackBits run cut short", strips(32773, {0, 2, 4, 5}, {2, 2, 1, 2}, packed),
         "1 of 4 strips could not be read", 2},
    };
    const float* g = gamma22_to_linear_table();
    for (const Case& c : cases) {
        Result<Image> r = tiff()->decode(c.file);
        if (c.unread_row == -2) {
            EXPECT_EQ(r.ok() ? "ok" : std::string(r.error()), "tiff: no strip could be read") << c.what;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_EQ(r->note, c.note) << c.what;
        // Looks at the last pixel of each row, which is right only if the row was filled to its
        // end. A row that could not be read stays 0, and the rows around it must keep their values
        // 10, 20, 30 and 40.
        for (int y = 0; y < 4; ++y)
            EXPECT_FLOAT_EQ(r->pixels[size_t(y * 4 + 3) * 4], y == c.unread_row ? 0.0f : g[10 * (y + 1)]) << c.what << " row " << y;
    }
}

TEST(Tiff, TilesLargerThanThePicture) {
    // A 20 x 10 picture in one 32 x 32 tile (libtiff writes such tiles for
    // small pictures), pixel value x + 8 y; only the rows inside are needed.
    TiffBuilder t;
    t.tag(256, {20}).tag(257, {10}).tag(258, {8}, 3).tag(262, {1}, 3).tag(322, {32}).tag(323, {32});
    // The byte count covers ten rows of 32 bytes, 320 in all, where a full tile would hold 1024.
    // The decoder must accept this without a note, since the missing rows lie below the picture.
    t.tag(324, {0}).tag(325, {32 * 10});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 32; ++x) t.data.push_back(uint8_t(x + 8 * y));
    Result<Image> r = tiff()->decode(t.build());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->note, "");
    const float* g = gamma22_to_linear_table();
    // The last pixel inside the picture, x 19 and y 9, holds 19 + 8 * 9 = 91. Its place in the
    // tile is 9 * 32 + 19 but in the picture 9 * 20 + 19, so a mixed-up row length shows here.
    EXPECT_FLOAT_EQ(r->pixels[size_t(9 * 20 + 19) * 4], g[19 + 72]);
    EXPECT_FLOAT_EQ(r->pixels[size_t(3 * 20 + 5) * 4], g[5 + 24]);
}

TEST(Tiff, OrientationTurnsThePicture) {
    // Stored as a b c / d e f (grey 0, 40, ... 200); each orientation as shown.
    struct Case {
        uint32_t tag, width;
        const char* shown;
    };
    // Orientations 5 to 8 swap width and height. Number 6 turns the picture a quarter clockwise:
    // "daebfc" at width 2 is da / eb / fc, with the stored left column d over a now lying along
    // the top.
    const Case cases[] = {
        {1, 3, "abcdef"}, {2, 3, "cbafed"}, {3, 3, "fedcba"}, {4, 3, "defabc"},
        {5, 2, "adbecf"}, {6, 2, "daebfc"}, {7, 2, "fcebda"}, {8, 2, "cfbead"},
    };
    const float* g = gamma22_to_linear_table();
    for (const Case& c : cases) {
        TiffBuilder t = grey8(3, 2, {0, 40, 80, 120, 160, 200});
        const std::vector<uint8_t> file = t.tag(274, {c.tag}, 3).build();
        Result<Image> r = tiff()->decode(file);
        ASSERT_TRUE(r.ok()) << c.tag << ": " << r.error();
        ASSERT_EQ(r->width, c.width) << c.tag;
        ASSERT_EQ(r->height, 6 / c.width) << c.tag;
        for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(r->pixels[i * 4], g[(c.shown[i] - 'a') * 40]) << c.tag << " " << i;
        // The probe must already report the turned width, so that a caller who reads only the size
        // gets the same one as the decode gives.
        Result<ImageInfo> info = tiff()->probe(file);
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info->width, c.width) << c.tag;
    }
}

namespace {

// Asks the shell whether a command of this name can be found, without running it. The name is
// pasted into the command line unquoted, so it has to be a plain word, as it is in the calls here.
bool have_tool(const char* name) {
#ifdef _WIN32
    (void)name;
    return false;
#else
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

// Passes the arguments as a list, so file names need no shell quoting. Callers take 0 as success.
int run(const std::vector<std::string>& args) { return tw_test::run_program(args); }

// The values of one SHORT or LONG tag of a classic TIFF's first directory.
std::vector<uint64_t> tag_values(const std::vector<uint8_t>& b, uint16_t tag) {
    if (b.size() < 8) return {};
    const bool be = b[0] == 'M';
    // Reads n bytes in the file's byte order. Past the end it gives 0, so a directory offset
    // outside the file leads to an entry count of 0 and an empty result.
    auto get = [&](size_t at, int n) -> uint64_t {
        if (at + size_t(n) > b.size()) return 0;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint64_t(b[at + size_t(i)]) << (8 * (be ? n - 1 - i : i));
        return v;
    };
    const size_t dir = size_t(get(4, 4));
    const uint64_t n = get(dir, 2);
    for (uint64_t i = 0; i < n; ++i) {
        const size_t e = dir + 2 + size_t(i) * 12;
        if (get(e, 2) != tag) continue;
        const int size = get(e + 2, 2) == 3 ? 2 : 4;
        const uint64_t count = get(e + 4, 4);
        // Values that fit in 4 bytes lie in the entry itself, otherwise the entry holds their
        // offset. Two SHORTs are read at e + 8, while three, 6 bytes, are read where that field
        // points.
        const size_t at = count * size_t(size) <= 4 ? e + 8 : size_t(get(e + 8, 4));
        std::vector<uint64_t> out;
        for (uint64_t k = 0; k < count && at + (k + 1) * size_t(size) <= b.size(); ++k) out.push_back(get(at + k * size_t(size), size));
        return out;
    }
    return {};
}

// ImageMagick's reading of the file through libtiff, as 16-bit RGBA;
// empty when it cannot read it.
std::vector<uint8_t> magick_rgba(const std::filesystem::path& file, const tw_test::TempDir& temp, bool auto_orient) {
    const std::string raw = (temp / "reference.rgba").string();
    std::vector<std::string> args = {"convert-im6.q16", file.string() + "[0]"};
    if (auto_orient) args.push_back("-auto-orient");
    for (const char* a : {"-depth", "16", "-endian", "MSB"}) args.push_back(a);
    args.push_back("rgba:" + raw);
    // The output name is the same for every call with the same folder, so the last result is
    // removed before it could pass for this file's.
    std::filesystem::remove(raw);
    if (run(args) != 0) return {};
    return tw_test::read_sample(raw);
}

// The largest difference between the decode and the reference, display
// encoded (the decode's colour through the 2.2 curve, alpha as it is).
float worst_against(const Image& image, const std::vector<uint8_t>& ref, bool linear_colour = false) {
    // A missing or wrongly sized reference, including the empty list from magick_rgba, gives a
    // value far above the tolerances in use, so the comparison fails instead of passing with
    // nothing compared.
    if (ref.size() != size_t(image.width) * image.height * 8) return 99.0f;
    float worst = 0;
    for (size_t i = 0; i < size_t(image.width) * image.height * 4; ++i) {
        const float want = float(ref[2 * i] << 8 | ref[2 * i + 1]) / 65535.0f;
        const float got = i % 4 == 3 || linear_colour ? image.pixels[i] : encode22(image.pixels[i]);
        worst = std::max(worst, std::abs(std::clamp(got, 0.0f, 1.0f) - want));
    }
    return worst;
}

}  // namespace

// Real pictures of libtiff's and Pillow's source packages, damaged and
// whole: what each gives (the refusal or the note), and the pixels against
// ImageMagick's libtiff reading where it reads them.
TEST(Tiff, RealFilesTable) {
    TW_NEED_SAMPLES(pillow, "pillow");
    TW_NEED_SAMPLES(libtiff, "libtiff");
    struct Case {
        const char* name;
        bool from_pillow;
        // A note and an error are separate outcomes. A note may count every strip, as in "1 of 1",
        // while the decode still succeeds and returns a picture; the error text is expected where
        // no picture is returned.
        std::string want;  // "ok", "note: ..." or the error text
        float tolerance;   // 0: the pixels are not compared
    };
    // One 8-bit level with a little room for rounding, and a wider margin for JPEG, where two
    // decoders need not agree to the last level.
    const float lossless = 1.0f / 255 + 1e-5f, lossy = 0.03f;
    const Case cases[] = {
        {"crash-0c7e0e8e11ce787078f00b5b0ca409a167f070e0.tif", true, "tiff: no strip could be read", 0},
        {"crash-0da013a13571cc8eb457a39fee8db18f8a3c7127.tif", true, "note: 1 of 1 strip could not be read", 0},
        {"crash-0e16d3bfb83be87356d026d66919deaefca44dac.tif", true, "tiff: no strip could be read", 0},
        {"crash-1152ec2d1a1a71395b6f2ce6721c38924d025bf3.tif", true, "tiff: no strip could be read", 0},
        {"crash-1185209cf7655b5aed8ae5e77784dfdd18ab59e9.tif", true, "tiff: no strip could be read", 0},
        {"crash-338516dbd2f0e83caddb8ce256c22db3bd6dc40f.tif", true, "tiff: no strip could be read", 0},
        {"crash-4f085cc12ece8cde18758d42608bed6a2a2cfb1c.tif", true, "tiff: no strip could be read", 0},
        {"crash-f46f5b2f43c370fe65706c11449f567ecc345e74.tif", true, "tiff: no strip could be read", 0},
        {"crash-86214e58da443d2b80820cff9677a38a33dcbbca.tif", true, "tiff: no tile could be read", 0},
        // Group 4 rows that run past the width are mended as libtiff mends
        // them, so row 348 meets the bad code libtiff stops at.
        {"crash-74d2a78403a5a59db1fb0a2b8735ac068a75f6e3.tif", true, "note: 1 of 1 strip could not be read", 0},
        {"crash-2020-10-test.tif", true, "tiff: a directory runs past the end of the file", 0},
        {"pil168.tif", true, "ok", lossy},
        {"hopper_jpg.tif", true, "ok", lossy},
        {"tiff_strip_ycbcr_jpeg_2x2_sampling.tif", true, "ok", lossy},
        {"tiff_tiled_ycbcr_jpeg_1x1_sampling.tif", true, "ok", lossy},
        {"hopper_gray_4bpp.tif", true, "ok", lossless},
        {"tiff_gray_2_4_bpp/hopper2.tif", true, "ok", lossless},
        {"tiff_gray_2_4_bpp/hopper4.tif", true, "ok", lossless},
        {"tiff_16bit_RGB.tiff", true, "ok", lossless},
        {"tiff_tiled_planar_lzw.tiff", true, "ok", lossless},
        {"tiff_wrong_bits_per_sample.tiff", true, "ok", lossless},
        // libtiff stops at its row 29 too.
        {"tiff_overflow_rows_per_strip.tif", true, "note: 3 of 3 strips could not be read", 0},
        {"hopper_lzma.tif", true, "tiff: image uses LZMA compression, which is not read", 0},
        {"hopper_webp.tif", true, "tiff: image uses WebP compression, which is not read", 0},
        {"hopper_bigtiff.tif", true, "tiff: this file is BigTIFF, which is not read yet", 0},
        {"12bit.cropped.tif", true, "tiff: image stores 12 bits per sample, which is not read", 0},
        {"tiff_strip_cmyk_jpeg.tif", true,
         "tiff: a JPEG-coded image with 4 samples per pixel is not read (only grey or RGB)", 0},
        // Every orientation, upright as ImageMagick turns it.
        {"g4_orientation_1.tif", true, "ok", lossless}, {"g4_orientation_2.tif", true, "ok", lossless},
        {"g4_orientation_3.tif", true, "ok", lossless}, {"g4_orientation_4.tif", true, "ok", lossless},
        {"g4_orientation_5.tif", true, "ok", lossless}, {"g4_orientation_6.tif", true, "ok", lossless},
        {"g4_orientation_7.tif", true, "ok", lossless}, {"g4_orientation_8.tif", true, "ok", lossless},
        {"quad-tile.jpg.tiff", false, "ok", lossy},
        {"logluv-3c-16b.tiff", false, "tiff: image uses SGI LogL compression, which is not read", 0},
        {"ojpeg_chewey_subsamp21_multi_strip.tiff", false, "tiff: image uses old-style JPEG compression, which is not read", 0},
    };
    const bool magick = have_tool("convert-im6.q16");
    for (const Case& c : cases) {
        const std::filesystem::path path = (c.from_pillow ? pillow : libtiff) / c.name;
        Result<Image> r = tiff()->decode(tw_test::read_sample(path));
        const std::string got = !r.ok() ? std::string(r.error()) : r->note.empty() ? "ok" : "note: " + r->note;
        EXPECT_EQ(got, c.want) << c.name;
        // The text is checked for every file, the pixels only for those that decode, have a
        // tolerance and have ImageMagick at hand.
        if (!r.ok() || c.tolerance == 0 || !magick) continue;
        const tw_test::TempDir temp;
        // The reference is turned upright too, because the decoder applies the orientation tag
        // itself.
        EXPECT_LE(worst_against(*r, magick_rgba(path, temp, true)), c.tolerance) << c.name;
    }
}

// Pillow's JPEG-coded picture with part of its JPEG tables zeroed: the
// Huffman tables are damaged, so no strip decodes (under the sanitizers,
// nothing is written out of bounds on the way).
TEST(Tiff, DamagedJpegTablesAreRefused) {
    TW_NEED_SAMPLES(pillow, "pillow");
    std::vector<uint8_t> bytes = tw_test::read_sample(pillow / "pil168.tif");
    // The positions below belong to this one sample file. The size check keeps the fill inside the
    // buffer if another file is found under that name.
    ASSERT_GT(bytes.size(), 5656u);
    std::fill(bytes.begin() + 5592, bytes.begin() + 5656, uint8_t(0));
    EXPECT_EQ(error_of(bytes), "tiff: no strip could be read");
}

// Pillow's 2 and 4-bit grey stored white-is-zero (I), with the bits of each
// byte reversed (R), and both: each shows as the plain one does (ImageMagick
// turns the white-is-zero ones round, so they are not compared with it).
TEST(Tiff, PillowGreyVariantsShowAlike) {
    TW_NEED_SAMPLES(pillow, "pillow");
    for (const char* depth : {"2", "4"}) {
        const std::string plain = std::string("tiff_gray_2_4_bpp/hopper") + depth;
        Result<Image> want = tiff()->decode(tw_test::read_sample(pillow / (plain + ".tif")));
        ASSERT_TRUE(want.ok()) << plain;
        for (const char* variant : {"I", "R", "IR"}) {
            const std::string name = plain + variant + ".tif";
            Result<Image> r = tiff()->decode(tw_test::read_sample(pillow / name));
            ASSERT_TRUE(r.ok()) << name << ": " << r.error();
            // Exact equality, since the variants store the same levels in another form and undoing
            // that form brings in no rounding.
            EXPECT_TRUE(r->pixels == want->pixels) << name;
        }
    }
}

namespace {

// Five exponent bits and ten mantissa bits. Exponent 0 has no hidden bit and counts in steps of
// 2^-24; otherwise 1024 is added to the mantissa and the exponent lowered by 25. For 0x3E00, e is
// 15 and m is 512, so (1024 + 512) * 2^-10 = 1.5.
float half_to_float(uint16_t h) {
    const int e = (h >> 10) & 31, m = h & 1023;
    const float v = e == 0 ? std::ldexp(float(m), -24) : e == 31 ? INFINITY : std::ldexp(float(m | 1024), e - 25);
    return h & 0x8000 ? -v : v;
}

// libtiff's reading of a float picture: tiffcp writes it uncompressed,
// interleaved, little-endian and in one strip, whose samples are read as
// they are. Empty when tiffcp fails.
std::vector<float> libtiff_floats(const std::filesystem::path& file, const tw_test::TempDir& temp) {
    const std::string plain = (temp / "plain.tif").string();
    // The options remove compression and planes, fix the byte order, and ask for more rows per
    // strip than the pictures have. The samples then lie in one run from a single offset, and the
    // check below gives up if there is more than one.
    if (run({"tiffcp", "-c", "none", "-p", "contig", "-L", "-r", "100000", file.string(), plain}) != 0) return {};
    const std::vector<uint8_t> b = tw_test::read_sample(plain);
    const std::vector<uint64_t> offsets = tag_values(b, 273), bits = tag_values(b, 258);
    const std::vector<uint64_t> w = tag_values(b, 256), h = tag_values(b, 257), spp = tag_values(b, 277);
    if (offsets.size() != 1 || bits.empty() || w.empty() || h.empty()) return {};
    // Samples per pixel is 1 when its tag is absent, as TIFF defines it. The width in bytes comes
    // from the first channel's bits and is used for all of them.
    const size_t n = size_t(w[0] * h[0] * (spp.empty() ? 1 : spp[0])), bytes = size_t(bits[0] / 8);
    // Checked before the loop, which reads n * bytes from the offset with no check of its own.
    if (offsets[0] + n * bytes > b.size()) return {};
    std::vector<float> out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = b.data() + offsets[0] + i * bytes;
        uint64_t v = 0;
        // Puts the sample together from its low byte up, so the result does not depend on the byte
        // order of the machine. The bits are then copied into a float or double with memcpy and
        // not converted as a number.
        for (size_t k = 0; k < bytes; ++k) v |= uint64_t(p[k]) << (8 * k);
        if (bytes == 2) {
            out.push_back(half_to_float(uint16_t(v)));
        } else if (bytes == 4) {
            float f;
            const uint32_t u = uint32_t(v);
            std::memcpy(&f, &u, 4);
            out.push_back(f);
        } else {
            double d;
            std::memcpy(&d, &v, 8);
            // Narrowed to float, the type the decoder's pixels are compared in.
            out.push_back(float(d));
        }
    }
    return out;
}

}  // namespace

// Float samples under every predictor, against libtiff's own reading:
// libtiff's test files, and files tiffcp writes from ImageMagick's floats.
TEST(Tiff, FloatSamplesMatchLibtiff) {
    if (!have_tool("tiffcp") || !have_tool("convert-im6.q16")) GTEST_SKIP() << "tiffcp or convert-im6.q16 is not available";
    const tw_test::TempDir temp;
    std::vector<std::filesystem::path> files;
    const std::filesystem::path libtiff = tw_test::sample_folder("samples-libtiff", "fetch-image-samples.sh");
    // When the sample folder is absent the two files are left out and the generated ones still
    // run, so this test needs only the tools.
    if (!libtiff.empty())
        for (const char* name : {"test_float64_predictor2_le_lzw.tif", "test_float64_predictor2_be_lzw.tif"})
            files.push_back(libtiff / name);
    // RGB floats beyond 0..1 (an HDR gradient), in three widths.
    for (const char* depth : {"16", "32", "64"}) {
        const std::filesystem::path source = temp / (std::string("float") + depth + ".tif");
        ASSERT_EQ(run({"convert-im6.q16", "-size", "23x9", "gradient:red-blue", "-evaluate", "multiply", "3.5",
                       "-depth", depth, "-define", "quantum:format=floating-point", "-compress", "zip",
                       source.string()}),
                  0);
        for (const char* compression : {"zip:2", "lzw:2", "zip:3", "none"}) {
            if (std::strcmp(depth, "64") == 0 && std::strcmp(compression, "zip:3") == 0) continue;
            // The name takes the first and last character of the setting, so zip:2 gives z2, lzw:2
            // gives l2, zip:3 gives z3 and none gives ne. These four differ, so no file overwrites
            // another.
            const std::filesystem::path out = temp / (std::string("float") + depth + "_" + compression[0] +
                                                      compression[std::strlen(compression) - 1] + ".tif");
            ASSERT_EQ(run({"tiffcp", "-c", compression, source.string(), out.string()}), 0) << compression;
            files.push_back(out);
        }
    }
    for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        Result<Image> r = tiff()->decode(tw_test::read_sample(file));
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        EXPECT_EQ(r->note, "") << name;
        const std::vector<float> want = libtiff_floats(file, temp);
        const size_t pixels = size_t(r->width) * r->height;
        // Also catches the empty list that libtiff_floats returns when it fails, before the
        // division below takes the channel count from it.
        ASSERT_TRUE(want.size() == pixels || want.size() == pixels * 3) << name << ": " << want.size();
        const size_t channels = want.size() / pixels;
        size_t wrong = 0;
        for (size_t p = 0; p < pixels; ++p)
            for (size_t c = 0; c < 3; ++c)
                wrong += !(r->pixels[p * 4 + c] == want[p * channels + (channels == 3 ? c : 0)]);
        EXPECT_EQ(wrong, 0u) << name;
    }
}

// Files libtiff's tiffcp and ImageMagick write at test time: tiles larger
// than the picture, JPEG strips and tiles in RGB and YCbCr, every
// orientation, grey of 1, 2 and 4 bits; against ImageMagick's libtiff
// reading (turned upright by it for the orientations).
TEST(Tiff, GeneratedByLibtiffTable) {
    if (!have_tool("tiffcp") || !have_tool("tiffset") || !have_tool("convert-im6.q16"))
        GTEST_SKIP() << "tiffcp, tiffset or convert-im6.q16 is not available";
    const tw_test::TempDir temp;
    const std::string source = (temp / "source.tif").string();
    ASSERT_EQ(std::system(("convert-im6.q16 -size 100x40 gradient:red-blue \\( -size 100x40 gradient:white-black "
                           "-rotate 90 -resize 100x40! \\) -compose multiply -composite -depth 8 -compress none " +
                           source + " 2>/dev/null").c_str()),
              0);
    // One generated file. With tiffcp options the source is copied by tiffcp, and without them the
    // ImageMagick options make it. An orientation other than 1 is written into the finished file
    // afterwards.
    struct Case {
        std::vector<std::string> tiffcp;  // options; empty: the ImageMagick command makes the file
        std::string magick;
        uint32_t orientation;
        float tolerance;
    };
    const float lossless = 1.0f / 255 + 1e-5f, lossy = 0.03f;
    std::vector<Case> cases = {
        {{"-t", "-w", "256", "-l", "256"}, "", 1, lossless},
        {{"-c", "lzw:2", "-t", "-w", "256", "-l", "256"}, "", 1, lossless},
        {{"-c", "zip", "-t", "-w", "48", "-l", "32"}, "", 1, lossless},
        {{"-c", "jpeg:r:95", "-r", "16"}, "", 1, lossy},
        {{"-c", "jpeg:95", "-r", "16"}, "", 1, lossy},
        {{"-c", "jpeg:95", "-t", "-w", "64", "-l", "64"}, "", 1, lossy},
        {{}, "-colorspace gray -depth 1 -compress none", 1, lossless},
        {{}, "-colorspace gray -depth 2 -compress lzw", 1, lossless},
        {{}, "-colorspace gray -depth 4 -compress none", 1, lossless},
    };
    // Seven more cases, one for each orientation besides 1, all with the same LZW data, so that
    // only the tag differs between them.
    for (uint32_t k = 2; k <= 8; ++k) cases.push_back({{"-c", "lzw"}, "", k, lossless});
    int index = 0;
    for (const Case& c : cases) {
        const std::string file = (temp / ("case" + std::to_string(index++) + ".tif")).string();
        std::string what;
        if (!c.tiffcp.empty()) {
            std::vector<std::string> args = {"tiffcp"};
            args.insert(args.end(), c.tiffcp.begin(), c.tiffcp.end());
            args.push_back(source);
            args.push_back(file);
            for (const std::string& a : c.tiffcp) what += a + " ";
            ASSERT_EQ(run(args), 0) << what;
        } else {
            what = c.magick;
            ASSERT_EQ(std::system(("convert-im6.q16 " + source + " " + c.magick + " " + file + " 2>/dev/null").c_str()), 0)
                << what;
        }
        if (c.orientation != 1) {
            // Changes tag 274 in the file and leaves the stored pixels alone. Both the decoder and
            // the reference then have to turn the picture.
            ASSERT_EQ(run({"tiffset", "-s", "274", std::to_string(c.orientation), file}), 0);
            what += "orientation " + std::to_string(c.orientation);
        }
        Result<Image> r = tiff()->decode(tw_test::read_sample(file));
        ASSERT_TRUE(r.ok()) << what << ": " << r.error();
        EXPECT_EQ(r->note, "") << what;
        EXPECT_LE(worst_against(*r, magick_rgba(file, temp, true)), c.tolerance) << what;
    }
    // JPEG-coded grey marked white-is-zero shows as the negative of the
    // same file marked black-is-zero.
    const std::string grey = (temp / "grey.tif").string(), jpeg = (temp / "grey_jpeg.tif").string();
    ASSERT_EQ(std::system(("convert-im6.q16 " + source + " -colorspace gray -depth 8 -compress none " + grey +
                           " 2>/dev/null").c_str()),
              0);
    ASSERT_EQ(run({"tiffcp", "-c", "jpeg:90", "-r", "16", grey, jpeg}), 0);
    Result<Image> black_is_zero = tiff()->decode(tw_test::read_sample(jpeg));
    // Rewrites the interpretation of the same file in place, so the first decode must come before
    // it. The compressed data stays the same, and any difference between the two results comes
    // from the tag.
    ASSERT_EQ(run({"tiffset", "-s", "262", "0", jpeg}), 0);
    Result<Image> white_is_zero = tiff()->decode(tw_test::read_sample(jpeg));
    ASSERT_TRUE(black_is_zero.ok() && white_is_zero.ok());
    float worst = 0;
    for (size_t i = 0; i < black_is_zero->pixels.size(); ++i)
        if (i % 4 != 3)
            worst = std::max(worst, std::abs(encode22(white_is_zero->pixels[i]) - (1 - encode22(black_is_zero->pixels[i]))));
    EXPECT_LE(worst, 1e-3f);
}

// Files cut short at several points: what arrived is shown and the note
// counts the blocks that did not arrive whole (found from the directory,
// which these files keep at the front); a cut before any block can be read
// is refused.
TEST(Tiff, TruncatedFiles) {
    TW_NEED_SAMPLES(pillow, "pillow");
    TW_NEED_SAMPLES(libtiff, "libtiff");
    const std::filesystem::path files[] = {
        pillow / "tiff_strip_planar_lzw.tiff",          pillow / "tiff_tiled_planar_lzw.tiff",
        pillow / "tiff_strip_ycbcr_jpeg_2x2_sampling.tif", pillow / "tiff_tiled_ycbcr_jpeg_1x1_sampling.tif",
        pillow / "tiff_adobe_deflate.tif",              pillow / "tiff_16bit_RGB.tiff",
        pillow / "issue_2278.tif",                      libtiff / "testfax4.tiff",
    };
    for (const std::filesystem::path& path : files) {
        const std::vector<uint8_t> whole = tw_test::read_sample(path);
        ASSERT_FALSE(whole.empty()) << path;
        const bool tiled = !tag_values(whole, 324).empty();
        const std::vector<uint64_t> offsets = tag_values(whole, tiled ? 324 : 273);
        const std::vector<uint64_t> counts = tag_values(whole, tiled ? 325 : 279);
        ASSERT_EQ(offsets.size(), counts.size()) << path;
        const uint64_t first = *std::min_element(offsets.begin(), offsets.end());
        // The blocks that hold row 0: one per plane of planar files.
        const std::vector<uint64_t> planar = tag_values(whole, 284), spp = tag_values(whole, 277);
        // With planar configuration 2 every sample has its own set of blocks, so an RGB file has
        // three blocks that hold row 0. Otherwise one block holds all the samples.
        const size_t planes = !planar.empty() && planar[0] == 2 && !spp.empty() ? size_t(spp[0]) : 1;
        Result<Image> full = tiff()->decode(whole);
        ASSERT_TRUE(full.ok()) << path;
        for (const double at : {0.3, 0.6, 0.9, 0.999}) {
            // Keeps at least one byte of the earliest block, so that the directory in front of it
            // is always whole, even where 30 % of the file would end sooner.
            const size_t cut = std::max<size_t>(size_t(first) + 1, size_t(double(whole.size()) * at));
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(cut));
            uint64_t unread = 0;
            // A block counts as lost if even its last byte is cut off, although the rows that did
            // arrive may still be shown.
            for (size_t k = 0; k < offsets.size(); ++k) unread += offsets[k] + counts[k] > cut;
            const std::string name = path.filename().string() + " cut at " + std::to_string(cut);
            // The noun follows the total, not the number lost, so a file with a single strip gives
            // "1 of 1 strip".
            const char* noun = tiled ? (offsets.size() == 1 ? "tile" : "tiles") : (offsets.size() == 1 ? "strip" : "strips");
            const std::string want = std::to_string(unread) + " of " + std::to_string(offsets.size()) + " " + noun +
                                     " could not be read";
            Result<Image> r = tiff()->decode(part);
            if (!r.ok()) {
                // Only when no block arrived in a state to show anything.
                EXPECT_EQ(unread, offsets.size()) << name;
                EXPECT_EQ(std::string(r.error()), std::string("tiff: no ") + (tiled ? "tile" : "strip") + " could be read") << name;
                continue;
            }
            EXPECT_EQ(r->note, unread ? want : "") << name;
            ASSERT_EQ(r->pixels.size(), full->pixels.size()) << name;
            // The first row of the first block (of each plane), when those
            // arrived, is as in the whole file.
            bool first_row = true;
            // The list holds the blocks plane after plane, so plane k starts at k * count /
            // planes. For 12 blocks in 3 planes those are entries 0, 4 and 8.
            for (size_t k = 0; k < planes; ++k)
                first_row = first_row && offsets[k * offsets.size() / planes] + counts[k * offsets.size() / planes] <= cut;
            if (!first_row) continue;
            // A strip spans the whole row, but the first tile only its own width, and the tiles to
            // its right may have been lost.
            const size_t across = std::min<size_t>(r->width, tiled ? size_t(tag_values(whole, 322)[0]) : r->width);
            for (size_t i = 0; i < across * 4; ++i) ASSERT_EQ(r->pixels[i], full->pixels[i]) << name << " " << i;
        }
    }
}

// A thumbnail box-filters each row of strips or tiles as it expands; it
// must be the full decode shrunk afterwards: blocks missing, tiles larger
// than the picture, and every TIFF of libtiff's and pillow's samples that
// decodes (planes, palettes, fax, JPEG and turned pictures go the full way).
TEST(Tiff, ScaledMatchesFullThenShrunk) {
    std::vector<uint8_t> rows;
    // The multiplier makes neighbouring bytes differ widely and wrap round at 256, so a row or
    // column taken from the wrong place changes the averages.
    for (uint32_t i = 0; i < 23 * 17; ++i) rows.push_back(uint8_t(i * 37 + i / 23 * 11));
    TiffBuilder missing;
    missing.tag(256, {23}).tag(257, {17}).tag(258, {8}, 3).tag(262, {1}, 3).tag(278, {5});
    // 17 rows in strips of 5 give rows of 5, 5, 5 and 2, so 115 bytes three times and then 46. The
    // third offset lies beyond the file, which leaves rows 10 to 14 unread in both the full and
    // the scaled decode.
    missing.tag(273, {0, 115, 5000, 345}).tag(279, {115, 115, 115, 46});
    missing.data = rows;
    TiffBuilder tile;
    tile.tag(256, {20}).tag(257, {10}).tag(258, {8}, 3).tag(262, {1}, 3).tag(322, {32}).tag(323, {32});
    tile.tag(324, {0}).tag(325, {32 * 10});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 32; ++x) tile.data.push_back(uint8_t(x * 5 + 8 * y));
    tw_test::expect_scaled_matches_full(*tiff(), "a strip missing", missing.build(), {1, 7, 16}, 0.0f);
    tw_test::expect_scaled_matches_full(*tiff(), "a tile larger than the picture", tile.build(), {1, 7, 16}, 0.0f);
    TW_NEED_SAMPLES(pillow, "pillow");
    TW_NEED_SAMPLES(libtiff, "libtiff");
    size_t checked = 0;
    // The directory walk does not enter subfolders, so the folder of 2 and 4-bit grey is named on
    // its own.
    for (const std::filesystem::path& dir : {pillow, pillow / "tiff_gray_2_4_bpp", libtiff})
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".tif" && ext != ".tiff") continue;
            const std::vector<uint8_t> file = tw_test::read_sample(entry.path());
            Result<Image> full = tiff()->decode(file);
            // Files that the decoder refuses have nothing to compare, and pictures over four
            // million pixels are left out.
            if (!full.ok() || uint64_t(full->width) * full->height > 4'000'000) continue;
            tw_test::expect_scaled_matches_full(*tiff(), entry.path().filename().string(), file, {1, 9, 64}, 0.0f);
            ++checked;
        }
    // Guards against a walk that finds few files or skips nearly all of them, which would
    // otherwise pass without having checked much.
    EXPECT_GT(checked, 40u);
}

// The thumbnail reports, as it reaches each block, where the earliest of
// it and the blocks still to come begins: with strips in file order the
// pages behind it can go, in any other order only those before the lowest
// one left. Either way it comes out as from the intact file.
TEST(Tiff, BytesReportedDoneAreNotReadAgain) {
    const uint32_t w = 23, h = 17;
    std::vector<uint8_t> rows;
    for (uint32_t i = 0; i < w * h; ++i) rows.push_back(uint8_t(i * 37 + i / w * 11));
    // Strips of 5 rows (115 bytes, the last 46) placed at `offsets` within the data.
    auto strips = [&](std::vector<uint32_t> offsets) {
        TiffBuilder t;
        t.tag(256, {w}).tag(257, {h}).tag(258, {8}, 3).tag(262, {1}, 3).tag(278, {5});
        t.tag(273, offsets).tag(279, {115, 115, 115, 46});
        t.data.assign(4 * 115, 0);
        for (size_t n = 0; n < 4; ++n)
            std::copy(rows.begin() + ptrdiff_t(115 * n), rows.begin() + ptrdiff_t(std::min<size_t>(rows.size(), 115 * n + 115)),
                      t.data.begin() + offsets[n]);
        return t.build();
    };
    TiffBuilder tile;
    // 40 x 20 in 16 x 16 tiles is 3 across and 2 down, with 8 columns and 4 rows inside the
    // picture at the edges. The six tiles lie in the file in their own order.
    tile.tag(256, {40}).tag(257, {20}).tag(258, {8}, 3).tag(262, {1}, 3).tag(322, {16}).tag(323, {16});
    tile.tag(324, {0, 256, 512, 768, 1024, 1280}).tag(325, {256, 256, 256, 256, 256, 256});
    for (int n = 0; n < 6 * 256; ++n) tile.data.push_back(uint8_t(n * 13 + n / 16));
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint16_t offsets_tag;
    };
    // The strip data starts at byte 130. In file order the earliest block left begins at 130, 245,
    // 360 and 475 in turn. In reverse it stays at 130, since the last strip lies lowest. For the
    // order 115, 0, 345, 230 it is 130, 130, 360 and 360.
    const Case cases[] = {
        {"strips in file order", strips({0, 115, 230, 345}), 273},
        {"strips in reverse order", strips({345, 230, 115, 0}), 273},
        {"strips out of order", strips({115, 0, 345, 230}), 273},
        {"tiles", tile.build(), 324},
    };
    for (const Case& c : cases) {
        // The reference is the same thumbnail from a file that keeps all its bytes, so the two
        // runs differ only in the bytes that go away.
        Result<Image> clean = tiff()->decode_scaled(c.file, 7, 7, nullptr, nullptr);
        ASSERT_TRUE(clean.ok()) << c.what << ": " << clean.error();
        auto [losing, got] = tw_test::decode_losing(*tiff(), c.file, 7);
        ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
        EXPECT_EQ(got->pixels, clean->pixels) << c.what;
        EXPECT_EQ(got->note, clean->note) << c.what;
        // The reported position may stand still, as it does for strips in reverse order, but must
        // not move back.
        EXPECT_FALSE(losing.backwards) << c.what;
        // The last block is reached last.
        EXPECT_EQ(losing.done, tag_values(c.file, c.offsets_tag).back()) << c.what;
    }
}
