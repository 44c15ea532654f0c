#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "image/codecs/png_reader.h"
#include "image/codecs/tga_rows.h"
#include "losing_bytes.h"
#include "sample_files.h"
#include "scaled_check.h"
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

// testorig.jpg with one more DHT segment after the SOI marker: a table whose
// code counts add up to `codes`.
Bytes jpeg_with_dht(size_t codes) {
    Bytes jpeg = fixture("testorig.jpg");
    Bytes dht = {0xFF, 0xC4};
    const size_t length = 2 + 1 + 16 + codes;
    dht.insert(dht.end(), {uint8_t(length >> 8), uint8_t(length), 0x00});
    uint8_t counts[16] = {};
    for (size_t left = codes, i = 15; left > 0; --i) {
        counts[i] = uint8_t(std::min<size_t>(left, 255));
        left -= counts[i];
    }
    dht.insert(dht.end(), counts, counts + 16);
    for (size_t i = 0; i < codes; ++i) dht.push_back(uint8_t(i));
    jpeg.insert(jpeg.begin() + 2, dht.begin(), dht.end());
    return jpeg;
}

// A TGA header for w x h pixels of `depth` bits, of image type `type`.
Bytes tga_header(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor) {
    Bytes t(18, 0);
    t[2] = type;
    t[12] = uint8_t(w);
    t[13] = uint8_t(w >> 8);
    t[14] = uint8_t(h);
    t[15] = uint8_t(h >> 8);
    t[16] = depth;
    t[17] = descriptor;
    return t;
}

// Every refusal names the decoder and gives a reason in plain words; no text
// carries bytes of the file.
TEST(StbDecoder, RefusalTexts) {
    Bytes unknown_chunk = make_png(4, 4, 8, 6, rgba_rows(4, 4), 6);
    {
        Bytes extra;
        chunk(extra, "QxZy", {1, 2, 3});  // a critical chunk nobody knows
        unknown_chunk.insert(unknown_chunk.begin() + 33, extra.begin(), extra.end());
    }
    Bytes hex_marker = fixture("testorig.jpg");
    hex_marker.insert(hex_marker.begin() + 2, {0xFF, 0x02});  // reserved: libjpeg's text names it in hex
    Bytes bad_scan = fixture("testorig.jpg");  // its first scan names a component the frame lacks
    for (size_t i = 2; i + 5 < bad_scan.size(); ++i)
        if (bad_scan[i] == 0xFF && bad_scan[i + 1] == 0xDA) {
            bad_scan[i + 5] = 0x55;
            break;
        }
    Bytes short_plain = tga_header(2, 4, 4, 24, 0);
    short_plain.resize(short_plain.size() + 4 * 3 - 1);  // not even the first row
    Bytes short_rle = tga_header(10, 4, 4, 24, 0);
    short_rle.insert(short_rle.end(), {0x82, 1, 2, 3, 0x81, 4, 5});  // 3 pixels, then a packet cut short
    Bytes short_palette = tga_header(1, 2, 2, 8, 0);
    short_palette[1] = 1;
    short_palette[5] = 16;  // 16 entries of 24 bits announced, none there
    short_palette[7] = 24;
    const std::pair<Bytes, std::string> cases[] = {
        {{1, 2, 3}, "stb: not a PNG/JPEG/TGA file"},
        {{0xFF, 0xD8, 0xFF}, "JPEG: the file holds no picture, only the markers around one"},
        // A frame header of one component whose length counts three.
        {{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00, 0, 0, 0, 0, 0, 0},
         "JPEG: a marker's length is damaged"},
        {bad_scan, "JPEG: the file is damaged: a scan names a colour component the picture does not have"},
        {jpeg_with_dht(300), "JPEG: a Huffman table is malformed"},
        {make_png(0, 4, 8, 6, {}, 6), "PNG: implausible dimensions"},
        {unknown_chunk, "PNG: an unknown chunk is marked as needed"},
        {make_png(4, 4, 8, 6, Bytes(10, 0), 6), "PNG: the file ends before its pixels"},
        {short_plain, "TGA: the file ends before its pixels"},
        {short_rle, "TGA: the file ends before its pixels"},
        {short_palette, "TGA: the file ends inside its header or palette"},
    };
    for (const auto& [bytes, text] : cases) {
        Result<Image> r = stb().decode(bytes);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), text);
        if (stb().sniff(bytes)) {
            EXPECT_EQ(image_decoders().decode(bytes).error(), text);  // passed on unchanged
        }
    }
    // An unknown marker: libjpeg's own text, cut before the marker's value.
    std::string marker = std::string(stb().decode(hex_marker).error());
    EXPECT_EQ(marker.rfind("JPEG: ", 0), 0u) << marker;
    EXPECT_EQ(marker.find("0x"), std::string::npos) << marker;
}

// stb_image 2.27 writes past its code-size array for a DHT of more than 256
// codes; libjpeg refuses the table. Run under the sanitizers.
TEST(StbDecoder, OversizedHuffmanTableIsRefusedSafely) {
    for (size_t codes : {256u, 257u, 300u, 4080u}) {
        Bytes jpeg = jpeg_with_dht(codes);
        Result<Image> r = stb().decode(jpeg);
        if (codes <= 256) {
            // A valid (if odd) table that the file's own DHT then replaces.
            EXPECT_TRUE(r.ok()) << r.error();
        } else {
            EXPECT_EQ(r.error(), "JPEG: a Huffman table is malformed") << codes;
            EXPECT_FALSE(stb().decode_scaled(jpeg, 16, 16, nullptr, nullptr).ok());
        }
    }
}

// An empty first IDAT made stb_image memcpy from a null buffer; the picture
// decodes like the same file without it, and after a damaged header the
// file is refused on the header.
TEST(StbDecoder, EmptyFirstImageDataChunk) {
    const Bytes rows = rgba_rows(8, 8);
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    Bytes z(size);
    compress2(z.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 6);
    z.resize(size);
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(ihdr, 8);
    put_be32(ihdr, 8);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", {});
    chunk(png, "IDAT", {});
    chunk(png, "IDAT", Bytes(z.begin(), z.begin() + 10));
    chunk(png, "IDAT", {});  // empty chunks after the first data are harmless
    chunk(png, "IDAT", Bytes(z.begin() + 10, z.end()));
    chunk(png, "IEND", {});
    Result<Image> r = stb().decode(png);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->pixels, stb().decode(make_png(8, 8, 8, 6, rows, 6))->pixels);

    Bytes only_empty = make_png_z(8, 8, 8, 6, {});
    EXPECT_EQ(stb().decode(only_empty).error(), "PNG: the file holds no image data");

    const Bytes damaged = fixture("empty_idat_after_damaged_header.png");
    const std::string refusal = "PNG: a chunk's checksum does not match its bytes";
    EXPECT_EQ(stb().decode(damaged).error(), refusal);
    EXPECT_EQ(stb().decode_scaled(damaged, 1, 1, nullptr, nullptr).error(), refusal);
}

// Both origin bits of a TGA: bit 5 top-to-bottom, bit 4 right-to-left.
TEST(StbDecoder, TgaOriginBits) {
    // 2 x 2, 24 bits; the file's pixels in order are p0 p1 p2 p3 (BGR).
    const Bytes data = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0};
    const auto& g = gamma22_table();
    struct Case {
        uint8_t descriptor;
        uint8_t blue[4];  // expected blue of top-left, top-right, bottom-left, bottom-right
    } cases[] = {
        {0x00, {30, 40, 10, 20}},  // bottom-up, left to right
        {0x20, {10, 20, 30, 40}},  // top-down
        {0x10, {40, 30, 20, 10}},  // bottom-up, right to left
        {0x30, {20, 10, 40, 30}},  // top-down, right to left
    };
    for (const Case& c : cases) {
        Bytes tga = tga_header(2, 2, 2, 24, c.descriptor);
        tga.insert(tga.end(), data.begin(), data.end());
        Result<Image> r = stb().decode(tga);
        ASSERT_TRUE(r.ok()) << r.error();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r->pixels[i * 4 + 2], g[c.blue[i]]) << int(c.descriptor) << " " << i;
        // Run-length data with the same pixels comes out the same.
        Bytes rle = tga_header(10, 2, 2, 24, c.descriptor);
        rle.push_back(0x03);
        rle.insert(rle.end(), data.begin(), data.end());
        Result<Image> r2 = stb().decode(rle);
        ASSERT_TRUE(r2.ok()) << r2.error();
        EXPECT_EQ(r2->pixels, r->pixels);
    }
}

Bytes sample(const std::string& name) {
    const std::string path = std::string(TW_JPEG_SAMPLES) + "/" + name;
    Bytes b = tw_test::read_all(path);
    EXPECT_FALSE(b.empty()) << path << " is missing: the build fetches it from the libjpeg-turbo source package";
    return b;
}

// A binary PPM (P6, maxval 255) as width, height and RGB bytes.
struct Ppm {
    uint32_t width = 0, height = 0;
    Bytes rgb;
};
Ppm read_ppm(const Bytes& b) {
    Ppm p;
    std::string text(b.begin(), b.begin() + std::min<size_t>(b.size(), 64));
    int maxval = 0, used = 0;
    if (std::sscanf(text.c_str(), "P6 %u %u %d%n", &p.width, &p.height, &maxval, &used) != 3 || maxval != 255)
        return {};
    p.rgb.assign(b.begin() + used + 1, b.end());
    return p;
}

// The 8-bit value a decoded channel came from (the table is increasing).
int code_of(float v) {
    const auto& g = gamma22_table();
    return int(std::lower_bound(g.begin(), g.end(), v) - g.begin());
}

// libjpeg-turbo's test pictures (baseline, arithmetic-coded, progressive)
// decode exactly as its own djpeg decodes them, at full size and through
// the scaled IDCT; a 12-bit file is refused with a reason.
TEST(StbDecoder, JpegMatchesDjpeg) {
    for (const char* name : {"testorig", "testimgari", "testimgint"}) {
        const Bytes jpeg = sample(std::string(name) + ".jpg");
        const Ppm full = read_ppm(sample(std::string(name) + ".ppm"));
        const Ppm quarter = read_ppm(sample(std::string(name) + ".quarter.ppm"));
        ASSERT_EQ(full.width, 227u) << name;
        Result<Image> r = stb().decode(jpeg);
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        ASSERT_EQ(r->width, full.width);
        ASSERT_EQ(r->height, full.height);
        size_t wrong = 0;
        for (size_t i = 0; i < size_t(full.width) * full.height; ++i)
            for (int c = 0; c < 3; ++c) wrong += code_of(r->pixels[i * 4 + c]) != full.rgb[i * 3 + c];
        EXPECT_EQ(wrong, 0u) << name;
        // A box of the quarter size exactly: libjpeg's 1/4 scale, nothing more.
        Result<Image> q = stb().decode_scaled(jpeg, quarter.width, quarter.height, nullptr, nullptr);
        ASSERT_TRUE(q.ok()) << name << ": " << q.error();
        ASSERT_EQ(q->width, quarter.width) << name;
        ASSERT_EQ(q->height, quarter.height) << name;
        wrong = 0;
        for (size_t i = 0; i < size_t(quarter.width) * quarter.height; ++i)
            for (int c = 0; c < 3; ++c) wrong += code_of(q->pixels[i * 4 + c]) != quarter.rgb[i * 3 + c];
        EXPECT_EQ(wrong, 0u) << name;
    }
    const Bytes twelve = sample("testorig12.jpg");
    EXPECT_EQ(stb().decode(twelve).error(), "JPEG: 12-bit samples are not supported");
    EXPECT_EQ(stb().probe(twelve).error(), "JPEG: 12-bit samples are not supported");
}

// A JPEG cut short decodes what arrived and says so in its notes.
TEST(StbDecoder, TruncatedJpegDecodesWhatArrived) {
    const Bytes whole = sample("testorig.jpg");
    EXPECT_TRUE(stb().notes(whole).empty());
    const Bytes cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
    Result<Image> r = stb().decode(cut);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 227u);
    Result<Image> full = stb().decode(whole);
    ASSERT_TRUE(full.ok());
    // The top rows arrived whole.
    EXPECT_TRUE(std::equal(r->pixels.begin(), r->pixels.begin() + 227 * 4 * 16, full->pixels.begin()));
    EXPECT_EQ(stb().notes(cut).explanation, "the JPEG data ends early: the picture shows the part that arrived");
}

// Every cut of real PNG files past the middle of their image data keeps
// the rows that arrived, exactly as the whole file gives them, with the note
// the other formats use, in the full decode and the thumbnail's; the rows
// kept grow with the bytes.
TEST(StbDecoder, PngCutShortKeepsTheRowsThatArrived) {
    for (const char* name : {"basn6a16.png", "basn3p08.png", "basn6a08.png"}) {
        SCOPED_TRACE(name);
        const Bytes whole = fixture(name);
        const Result<Image> full = stb().decode(whole);
        ASSERT_TRUE(full.ok()) << full.error();
        ASSERT_TRUE(full->note.empty());
        const size_t row_floats = size_t(full->width) * 4;
        const size_t idat = size_t(std::search(whole.begin(), whole.end(), "IDAT", "IDAT" + 4) - whole.begin()) + 4;
        uint64_t last = 0;
        size_t kept = 0;
        // The IEND chunk and the last chunk's checksum are not needed for the
        // picture: from there on the file reads whole.
        for (size_t n = idat + (whole.size() - idat) / 2; n < whole.size(); ++n) {
            const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(n));
            const Result<Image> r = stb().decode(cut);
            ASSERT_TRUE(r.ok()) << n << ": " << r.error();
            ASSERT_EQ(r->pixels.size(), full->pixels.size());
            uint64_t complete = full->height;
            if (!r->note.empty()) {
                const std::string lead = "PNG: the pixel data ends after ";
                ASSERT_EQ(r->note.substr(0, lead.size()), lead) << n;
                complete = std::stoull(r->note.substr(lead.size()));
                EXPECT_EQ(r->note, lead + std::to_string(complete) + " of " + std::to_string(full->height) +
                                       " rows (the last complete one is row " + std::to_string(complete) +
                                       " from the top); the rest is left blank");
                ++kept;
            }
            EXPECT_GE(complete, last) << n;
            last = complete;
            EXPECT_TRUE(std::equal(r->pixels.begin(), r->pixels.begin() + ptrdiff_t(complete * row_floats),
                                   full->pixels.begin()))
                << n;
            for (size_t i = complete * row_floats; i < r->pixels.size(); ++i)
                ASSERT_EQ(r->pixels[i], i % 4 == 3 ? 1.0f : 0.0f) << n << " at " << i;
            const Result<Image> small = stb().decode_scaled(cut, 8, 8, nullptr, nullptr);
            ASSERT_TRUE(small.ok()) << n << ": " << small.error();
            EXPECT_EQ(small->note, r->note) << n;
        }
        EXPECT_GT(kept, 0u);
    }
}

// An interlaced file (seven passes over the whole picture) cut anywhere in
// its image data shows the passes that arrived whole: every pixel the one
// at the top left of its cell of the last whole pass, exactly as the whole
// file gives that one, with a note saying how many passes arrived, in the
// full decode and the thumbnail's; the passes kept grow with the bytes.
TEST(StbDecoder, InterlacedPngCutShortShowsThePassesThatArrived) {
    static constexpr uint32_t cell[7][2] = {{8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}, {1, 1}};
    for (const char* name : {"ibasn6a08.png", "ibasn6a16.png"}) {
        SCOPED_TRACE(name);
        const Bytes whole = fixture(name);
        const Result<Image> full = stb().decode(whole);
        ASSERT_TRUE(full.ok()) << full.error();
        const size_t idat = size_t(std::search(whole.begin(), whole.end(), "IDAT", "IDAT" + 4) - whole.begin()) + 4;
        uint64_t last = 0;
        std::set<uint64_t> seen;
        for (size_t n = idat + 1; n < whole.size(); ++n) {
            const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(n));
            const Result<Image> r = stb().decode(cut);
            if (!r.ok()) {
                // Before the first pass is whole there is nothing to show.
                EXPECT_TRUE(r.error() == "PNG: the file ends before its pixels" ||
                            r.error() == "PNG: the file ends before the picture does" ||
                            r.error() == "PNG: the file holds no image data")
                    << n << ": " << r.error();
                EXPECT_EQ(last, 0u) << n;
                continue;
            }
            ASSERT_EQ(r->pixels.size(), full->pixels.size());
            uint64_t passes = 7;
            if (!r->note.empty()) {
                const std::string lead = "PNG: the pixel data ends after ";
                ASSERT_EQ(r->note.substr(0, lead.size()), lead) << n;
                passes = std::stoull(r->note.substr(lead.size()));
                ASSERT_GE(passes, 1u);
                ASSERT_LE(passes, 6u);
                EXPECT_EQ(r->note, lead + std::to_string(passes) +
                                       " of the 7 interlaced passes; the picture shows the detail they give");
            }
            EXPECT_GE(passes, last) << n;
            last = passes;
            seen.insert(passes);
            const uint32_t cw = cell[passes - 1][0], ch = cell[passes - 1][1];
            for (uint32_t y = 0; y < full->height; ++y)
                for (uint32_t x = 0; x < full->width; ++x)
                    for (uint32_t c = 0; c < 4; ++c)
                        ASSERT_EQ(r->pixels[(size_t(y) * full->width + x) * 4 + c],
                                  full->pixels[(size_t(y - y % ch) * full->width + (x - x % cw)) * 4 + c])
                            << n << " at " << x << "," << y;
            const Result<Image> small = stb().decode_scaled(cut, 8, 8, nullptr, nullptr);
            ASSERT_TRUE(small.ok()) << n << ": " << small.error();
            EXPECT_EQ(small->note, r->note) << n;
        }
        EXPECT_EQ(last, 7u);
        EXPECT_GE(seen.size(), 5u);  // most passes were seen ending a cut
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
    EXPECT_EQ(stb().decode(huge).error(), "PNG: image too large");
    EXPECT_EQ(stb().decode_scaled(huge, 1, 1, nullptr, nullptr).error(), "PNG: image too large");
    EXPECT_TRUE(stb().probe(huge).ok());
    // 8192 x 8192 is exactly the cap: it gets past it (and fails on its data).
    EXPECT_NE(stb().decode(make_png(8192, 8192, 8, 6, {}, 6)).error(), "image too large");

    // Declares 16 x 16 but its IDAT inflates to 48 MiB of zero rows: the
    // rows are inflated as they are read, and reading stops at the 16th, so
    // the picture costs what its declared size does.
    Bytes bomb_rows(size_t(48) << 20, 0);
    Bytes bomb = make_png(16, 16, 8, 6, bomb_rows, 9);
    bomb_rows = {};
    ASSERT_LT(bomb.size(), 1u << 20);
    Result<Image> r = stb().decode(bomb);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 16u);
    EXPECT_EQ(r->height, 16u);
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

// A PNG thumbnail is filtered row by row as the data inflates (interlaced
// and damaged files are decoded whole); either way it must be the full
// decode shrunk afterwards: every colour type and depth, palettes and
// tRNS, over pillow's pictures.
TEST(StbDecoder, PngScaledMatchesFullThenShrunk) {
    // Made files: rows of a pattern under filter types 0 to 4 in turn.
    std::vector<std::pair<std::string, Bytes>> files;
    const std::pair<uint8_t, uint8_t> kinds[] = {{8, 6}, {8, 2}, {8, 0}, {8, 4}, {16, 6}, {16, 2}, {16, 0}, {1, 0}, {2, 0}, {4, 0}};
    for (const auto& [depth, colour] : kinds) {
        const uint32_t w = 37, h = 23, channels = colour == 6 ? 4 : colour == 2 ? 3 : colour == 4 ? 2 : 1;
        const size_t row_bytes = (size_t(w) * depth * channels + 7) / 8;
        Bytes rows;
        for (uint32_t y = 0; y < h; ++y) {
            rows.push_back(uint8_t(y % 5));
            for (size_t i = 0; i < row_bytes; ++i) rows.push_back(uint8_t(i * 29 + y * 7 + (i * y) % 13));
        }
        files.push_back({"made, depth " + std::to_string(depth) + " colour " + std::to_string(colour),
                         make_png(w, h, depth, colour, rows, 6)});
    }
    // Larger than the row reader's 64 KiB of inflated output at a time, its
    // stream stored (level 0) and cut into IDAT chunks of 1000, 7 and 1
    // bytes (the last splits the zlib header over two chunks).
    Bytes big_rows;
    for (uint32_t y = 0; y < 200; ++y) {
        big_rows.push_back(uint8_t(y % 5));
        for (size_t i = 0; i < 300 * 4; ++i) big_rows.push_back(uint8_t(i * 7 + y * 3 + (i * y) % 11));
    }
    for (size_t piece : {1000u, 7u, 1u}) {
        uLongf size = compressBound(uLong(big_rows.size()));
        Bytes z(size);
        compress2(z.data(), &size, big_rows.data(), uLong(big_rows.size()), 0);
        z.resize(size);
        Bytes png = make_png_z(300, 200, 8, 6, {});
        png.resize(png.size() - 24);  // the empty IDAT and IEND
        for (size_t at = 0; at < z.size(); at += piece)
            chunk(png, "IDAT", Bytes(z.begin() + ptrdiff_t(at), z.begin() + ptrdiff_t(std::min(z.size(), at + piece))));
        chunk(png, "IEND", {});
        files.push_back({"stored stream in IDATs of " + std::to_string(piece), png});
    }
    // The made files are all read by the row reader, every row once, and
    // the same thumbnail comes out when each chunk it reports done is
    // overwritten straight away.
    for (const auto& [what, file] : files) {
        uint32_t rows = 0;
        EXPECT_TRUE(png_stream_rows(file, [&](uint32_t y, const uint32_t*) { return y == rows++; })) << what;
        EXPECT_EQ(rows, file[23] | uint32_t(file[22]) << 8) << what;
        Result<Image> clean = stb().decode_scaled(file, 9, 9, nullptr, nullptr);
        auto [losing, lost] = tw_test::decode_losing(stb(), file, 9);
        ASSERT_TRUE(clean.ok() && lost.ok()) << what;
        EXPECT_EQ(lost->pixels, clean->pixels) << what;
        EXPECT_FALSE(losing.backwards) << what;
        // Past the header and, with many data chunks, most of the file.
        EXPECT_GE(losing.done, 33u) << what;
        if (what.rfind("stored", 0) == 0) { EXPECT_GT(losing.done, file.size() / 2) << what; }
    }
    const std::filesystem::path dir = tw_test::sample_folder("samples-pillow", "fetch-image-samples.sh");
    if (!dir.empty())
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".png") files.push_back({entry.path().filename().string(), tw_test::read_sample(entry.path())});
    size_t checked = 0;
    for (const auto& [what, file] : files) {
        Result<Image> full = stb().decode(file);
        if (!full.ok() || uint64_t(full->width) * full->height > 4'000'000) continue;
        tw_test::expect_scaled_matches_full(stb(), what, file, {1, 9, 64});
        ++checked;
    }
    EXPECT_GT(checked, dir.empty() ? 4u : 250u);
}

// The row reader checks the data chunks as it reaches them: once the bytes
// left could not inflate to a quarter of the declared rows it stops before
// handing out a row (and the whole decode names the fault), though its
// first chunk alone inflates to rows of the picture.
TEST(StbDecoder, PngRowReaderStopsWhereTheDataCannotCoverThePicture) {
    const uint32_t w = 16;
    const Bytes rows = rgba_rows(w, 64);
    uLongf size = compressBound(uLong(rows.size()));
    Bytes z(size);
    compress2(z.data(), &size, rows.data(), uLong(rows.size()), 0);  // stored: 1 byte in, 1 out
    z.resize(size);
    struct Case {
        uint32_t height;
        size_t pieces;  // IDAT chunks the stream is cut into
        bool streams;
    };
    // 64 rows of 65 bytes arrive: a picture of 64 rows is covered, not a
    // quarter of one of 8 * 1032 * 64 rows, whatever deflate made of them.
    const Case cases[] = {{64, 1, true}, {64, 5, true}, {8 * 1032 * 64, 1, false}, {8 * 1032 * 64, 5, false}};
    for (const Case& c : cases) {
        Bytes png = make_png_z(w, c.height, 8, 6, {});
        png.resize(png.size() - 24);  // the empty IDAT and IEND
        const size_t piece = (z.size() + c.pieces - 1) / c.pieces;
        for (size_t at = 0; at < z.size(); at += piece)
            chunk(png, "IDAT", Bytes(z.begin() + ptrdiff_t(at), z.begin() + ptrdiff_t(std::min(z.size(), at + piece))));
        chunk(png, "IEND", {});
        uint32_t handed = 0;
        EXPECT_EQ(png_stream_rows(png, [&](uint32_t, const uint32_t*) { return ++handed, true; }), c.streams)
            << c.height << " " << c.pieces;
        EXPECT_EQ(handed, c.streams ? c.height : 0u) << c.height << " " << c.pieces;
        if (!c.streams) {
            EXPECT_EQ(stb().decode_scaled(png, 8, 8, nullptr, nullptr).error(), "PNG: the file ends before its pixels");
        }
    }
}

// A TGA thumbnail is filtered row by row as the pixels are read (a file cut
// short is decoded whole); either way it must be the full decode shrunk
// afterwards: every type, depth and origin, run-length packets across rows,
// and pillow's pictures.
TEST(StbDecoder, TgaScaledMatchesFullThenShrunk) {
    // Header: no id, colour map type, image type, map length and bits, sides, bits, descriptor.
    auto tga = [](uint8_t type, uint8_t bits, uint8_t descriptor, uint16_t w, uint16_t h, const Bytes& map,
                  uint16_t map_length, uint8_t map_bits, const Bytes& body) {
        Bytes out = {0, uint8_t(map_length ? 1 : 0), type, 0, 0, uint8_t(map_length), uint8_t(map_length >> 8), map_bits,
                     0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), bits, descriptor};
        out.insert(out.end(), map.begin(), map.end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    auto pattern = [](size_t n, uint32_t seed) {
        Bytes v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 131 + seed * 17 + i / 7 * 29) % 251);
        return v;
    };
    // Run-length packets of 1 to 128 pixels, repeats and literals, across row ends.
    auto rle = [](size_t pixels, size_t value_bytes) {
        Bytes out;
        for (size_t done = 0, k = 0; done < pixels; ++k) {
            const size_t n = std::min<size_t>(pixels - done, 1 + (k * 37) % 128);
            const bool repeat = k % 2;
            out.push_back(uint8_t((repeat ? 0x80 : 0) | (n - 1)));
            for (size_t i = 0; i < (repeat ? 1 : n) * value_bytes; ++i) out.push_back(uint8_t(k * 11 + i * 3));
            done += n;
        }
        return out;
    };
    const uint16_t w = 37, h = 23;
    const size_t n = size_t(w) * h;
    Bytes cut = tga(2, 24, 0, w, h, {}, 0, 0, pattern(n * 3, 1));
    cut.resize(cut.size() - 700);
    std::vector<std::pair<std::string, Bytes>> files = {
        {"24-bit bottom-up", tga(2, 24, 0, w, h, {}, 0, 0, pattern(n * 3, 1))},
        {"32-bit top-down", tga(2, 32, 0x28, w, h, {}, 0, 0, pattern(n * 4, 2))},
        {"32-bit right to left", tga(2, 32, 0x18, w, h, {}, 0, 0, pattern(n * 4, 3))},
        {"16-bit colour", tga(2, 16, 0, w, h, {}, 0, 0, pattern(n * 2, 4))},
        {"15-bit colour", tga(2, 15, 0, w, h, {}, 0, 0, pattern(n * 2, 5))},
        {"8-bit grey", tga(3, 8, 0, w, h, {}, 0, 0, pattern(n, 6))},
        {"16-bit grey and alpha", tga(3, 16, 0x20, w, h, {}, 0, 0, pattern(n * 2, 7))},
        {"8-bit indices past a short palette", tga(1, 8, 0, w, h, pattern(40 * 3, 8), 40, 24, pattern(n, 9))},
        {"16-bit palette", tga(1, 8, 0x20, w, h, pattern(256 * 2, 10), 256, 16, pattern(n, 11))},
        {"run-length 24-bit", tga(10, 24, 0, w, h, {}, 0, 0, rle(n, 3))},
        {"run-length grey", tga(11, 8, 0x20, w, h, {}, 0, 0, rle(n, 1))},
        {"run-length palette", tga(9, 8, 0, w, h, pattern(256 * 4, 12), 256, 32, rle(n, 1))},
        {"cut short", cut},
    };
    // The whole made files are all read by the row reader, every row once.
    for (const auto& [what, file] : files) {
        uint32_t rows = 0;
        EXPECT_EQ(tga_stream_rows(file, [&](uint32_t, const uint32_t*) { return ++rows > 0; }), what != "cut short") << what;
        if (what != "cut short") { EXPECT_EQ(rows, h) << what; }
    }
    const std::filesystem::path dir = tw_test::sample_folder("samples-pillow", "fetch-image-samples.sh");
    if (!dir.empty())
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.path().extension() == ".tga") files.push_back({entry.path().filename().string(), tw_test::read_sample(entry.path())});
    size_t checked = 0;
    for (const auto& [what, file] : files) {
        if (!stb().decode(file).ok()) continue;
        tw_test::expect_scaled_matches_full(stb(), what, file, {1, 7, 16});
        ++checked;
    }
    EXPECT_GE(checked, dir.empty() ? files.size() : 40u);
}
