// Pictures whose files cannot hold what their headers declare: tiny files
// claiming huge sides are refused before anything is allocated, and files
// cut short keep the rows that arrived with a note saying where they end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gif_test_writer.h"
#include "samples.h"
#include "tarnwick/image/codecs/decoders.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void put32(Bytes& b, size_t at, uint32_t v) { put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16); }

// A BMP info header for w x h at `bits` a pixel, then `body`.
Bytes bmp(uint32_t w, uint32_t h, uint16_t bits, uint32_t compression, const Bytes& body) {
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, w);
    put32(b, 22, h);
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 30, compression);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A GIF with a two-colour global table and one w x h image at (0, 0) on a
// screen of sw x sh, its LZW data `lzw` (root size 2).
Bytes gif(uint32_t sw, uint32_t sh, uint32_t w, uint32_t h, const Bytes& lzw) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    put16(b, 6, sw);
    put16(b, 8, sh);
    Bytes d = {',', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    put16(d, 5, w);
    put16(d, 7, h);
    b.insert(b.end(), d.begin(), d.end());
    const Bytes blocks = gif_test::sub_blocks(lzw);
    b.insert(b.end(), blocks.begin(), blocks.end());
    b.push_back(';');
    return b;
}

Bytes tga(uint32_t w, uint32_t h, uint8_t type, const Bytes& body) {
    Bytes t(18, 0);
    t[2] = type;
    put16(t, 12, w);
    put16(t, 14, h);
    t[16] = 24;
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// testorig.jpg with its frame header claiming w x h.
Bytes jpeg_claiming(uint32_t w, uint32_t h) {
    Bytes j = tw_test::read_all(tw_test::testdata("images/stb/testorig.jpg"));
    for (size_t i = 2; i + 9 < j.size(); ++i)
        if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2)) {
            j[i + 5] = uint8_t(h >> 8), j[i + 6] = uint8_t(h);
            j[i + 7] = uint8_t(w >> 8), j[i + 8] = uint8_t(w);
            break;
        }
    return j;
}

// A PNG header for w x h RGBA and an IDAT chunk of `idat` bytes (the
// chunks' CRCs are not checked before the size is).
Bytes png_claiming(uint32_t w, uint32_t h, size_t idat) {
    Bytes p = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h}) p.insert(p.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    p.insert(p.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    p.insert(p.end(), {0, 0, 0, uint8_t(idat), 'I', 'D', 'A', 'T'});
    p.insert(p.end(), idat + 4, 0x78);
    return p;
}

}  // namespace

// Each file is far too small for the size it declares (a 56-byte BMP of
// 16,777,220 x 1, say); the refusal comes before the picture is allocated.
TEST(DeclaredSize, TinyFilesClaimingHugePicturesAreRefused) {
    struct Case {
        const char* what;
        std::unique_ptr<ImageDecoder> decoder;
        Bytes file;
        const char* text;
    };
    Case cases[] = {
        {"bmp 24-bit row of 16,777,220", make_bmp_decoder(), bmp(16777220, 1, 24, 0, {1, 2}),
         "bmp: the file ends before its pixels"},
        {"bmp 8-bit, a row short", make_bmp_decoder(), bmp(8, 1, 8, 0, Bytes(7, 1)), "bmp: the file ends before its pixels"},
        {"bmp RLE8 8192 x 8192", make_bmp_decoder(), bmp(8192, 8192, 8, 1, {255, 1, 255, 1, 0, 1}),
         "bmp: the file ends before its pixels"},
        {"gif 32,774 x 1,024", make_gif_decoder(), gif(32774, 1024, 32774, 1024, Bytes(80, 0x55)),
         "gif: the file ends before its pixels"},
        {"gif small image on a huge screen", make_gif_decoder(), gif(8000, 8000, 2, 2, Bytes(80, 0x55)),
         "gif: the file ends before its pixels"},
        {"tga plain 8192 x 8192", make_stb_decoder(), tga(8192, 8192, 2, Bytes(300, 7)),
         "TGA: the file ends before its pixels"},
        {"tga RLE 8192 x 8192", make_stb_decoder(), tga(8192, 8192, 10, Bytes(300, 0xFF)),
         "TGA: the file ends before its pixels"},
        {"png 8192 x 8192", make_stb_decoder(), png_claiming(8192, 8192, 60), "PNG: the file ends before its pixels"},
        {"jpeg 8192 x 8192", make_stb_decoder(), jpeg_claiming(8192, 8192), "JPEG: the file ends before its pixels"},
        {"radiance 8192 x 8192", make_radiance_decoder(),
         text_bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8192 +X 8192\n" + std::string(64, '\x02')),
         "radiance: the file ends before its pixels"},
    };
    for (Case& c : cases) {
        Result<Image> r = c.decoder->decode(c.file);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.text) << c.what;
        Result<Image> s = c.decoder->decode_scaled(c.file, 256, 256, nullptr, nullptr);
        ASSERT_FALSE(s.ok()) << c.what;
        EXPECT_EQ(s.error(), c.text) << c.what;
    }
    // Files just big enough for their sizes still decode; LZW and runs
    // cover far more than their bytes.
    EXPECT_TRUE(make_bmp_decoder()->decode(bmp(8, 1, 8, 0, Bytes(8, 1))).ok());
    Bytes runs;
    for (int row = 0; row < 255; ++row) runs.insert(runs.end(), {255, 1, 0, 0});  // 255 pixels, end of line
    runs.insert(runs.end(), {0, 1});
    EXPECT_TRUE(make_bmp_decoder()->decode(bmp(255, 255, 8, 1, runs)).ok());
    Result<Image> flat = make_gif_decoder()->decode(gif(200, 200, 200, 200, gif_test::lzw_encode(Bytes(40000, 1), 2)));
    ASSERT_TRUE(flat.ok()) << flat.error();
    EXPECT_TRUE(flat->note.empty());
}

#ifndef _WIN32
namespace {

bool have_imagemagick() { return std::system("convert-im6.q16 -version >/dev/null 2>&1") == 0; }

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/declared_size_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
           "_" + name;
}

// A 24 x 16 picture that changes along both sides, written by ImageMagick
// with `options` (ending in the format's prefix) into `name`; and
// ImageMagick's own RGBA reading of it (turned as the file's origin says:
// ImageMagick only records a TGA's bottom-left origin).
bool imagemagick_file(const std::string& name, const std::string& options, Bytes& file, Bytes& rgba) {
    const std::string path = temp_path(name), raw = temp_path(name + ".rgba");
    const std::string make = "convert-im6.q16 -size 24x16 gradient:red-blue \\( -size 16x24 gradient:white-green "
                             "-rotate 90 \\) -compose multiply -composite " + options + "'" + path + "' && "
                             "convert-im6.q16 '" + path + "' -auto-orient -depth 8 rgba:'" + raw + "'";
    if (std::system(make.c_str()) != 0) return false;
    file = tw_test::read_sample(path);
    rgba = tw_test::read_sample(raw);
    std::remove(path.c_str());
    std::remove(raw.c_str());
    return !file.empty() && rgba.size() == 24 * 16 * 4;
}

std::array<int, 4> pixel(const Image& img, uint32_t x, uint32_t y) {
    const auto& t = gamma22_table();
    const float* p = &img.pixels[(size_t(y) * img.width + x) * 4];
    std::array<int, 4> v{};
    for (int c = 0; c < 3; ++c) v[c] = int(std::lower_bound(t.begin(), t.end(), p[c] - 1e-7f) - t.begin());
    v[3] = int(p[3] * 255.0f + 0.5f);
    return v;
}

// Where the pixel data begins: past the headers, tables and extensions.
size_t body_start(const Bytes& b, const std::string& label) {
    if (label == "bmp") return size_t(b[10]) | size_t(b[11]) << 8 | size_t(b[12]) << 16;
    if (label == "TGA") return 18 + b[0] + (b[1] ? (size_t(b[5]) | size_t(b[6]) << 8) * ((b[7] + 7u) / 8) : 0);
    size_t at = 13 + (b[10] & 0x80 ? 3 * (size_t(2) << (b[10] & 7)) : 0);
    while (b[at] == '!') {
        at += 2;
        while (b[at] != 0) at += b[at] + 1u;
        ++at;
    }
    return at + 10 + (b[at + 9] & 0x80 ? 3 * (size_t(2) << (b[at + 9] & 7)) : 0) + 1;
}

}  // namespace

// Every format that keeps a picture cut short, at several cut points (a
// share of its pixel data's bytes): refused while the data cannot cover its first
// row or a quarter of the picture, else the rows that arrived as
// ImageMagick reads the whole file, a note naming the last complete one,
// and blank rows after the one the data ended in.
TEST(DeclaredSize, CutShortPicturesKeepTheRowsThatArrived) {
    if (!have_imagemagick()) GTEST_SKIP() << "convert-im6.q16 is not installed";
    struct Format {
        const char* name;
        const char* options;
        std::unique_ptr<ImageDecoder> decoder;
        const char* label;       // first word of the texts
        bool bottom_up;          // rows stored from the bottom
        bool interlaced;         // GIF's four passes
        std::array<int, 5> kept;  // complete rows at each cut; -1 refused
    };
    const double cuts[5] = {0.05, 0.3, 0.55, 0.8, 0.97};
    Format formats[] = {
        {"a.bmp", "-type TrueColor bmp3:", make_bmp_decoder(), "bmp", true, false, {-1, 4, 8, 12, 15}},
        {"b.bmp", "-colors 16 -compress RLE bmp3:", make_bmp_decoder(), "bmp", true, false, {-1, 5, 8, 12, 15}},
        {"a.gif", "gif:", make_gif_decoder(), "gif", false, false, {-1, 4, 8, 13, 15}},
        {"b.gif", "-interlace GIF gif:", make_gif_decoder(), "gif", false, true, {-1, 4, 8, 12, 15}},
        {"a.tga", "-compress none tga:", make_stb_decoder(), "TGA", true, false, {-1, 4, 8, 12, 15}},
        {"b.tga", "-compress RLE tga:", make_stb_decoder(), "TGA", true, false, {-1, 4, 8, 12, 15}},
    };
    for (Format& f : formats) {
        Bytes file, reference;
        ASSERT_TRUE(imagemagick_file(f.name, f.options, file, reference)) << f.name;
        Result<Image> whole = f.decoder->decode(file);
        ASSERT_TRUE(whole.ok()) << f.name << ": " << whole.error();
        EXPECT_TRUE(whole->note.empty()) << f.name << ": " << whole->note;
        for (int i = 0; i < 5; ++i) {
            const size_t start = body_start(file, f.label);
            const size_t n = start + size_t(double(file.size() - start) * cuts[i]);
            const std::string where = std::string(f.name) + " cut at " + std::to_string(n);
            Result<Image> r = f.decoder->decode(Bytes(file.begin(), file.begin() + ptrdiff_t(n)));
            if (f.kept[i] < 0) {
                ASSERT_FALSE(r.ok()) << where;
                EXPECT_EQ(r.error(), std::string(f.label) + ": the file ends before its pixels")
                    << where;
                continue;
            }
            ASSERT_TRUE(r.ok()) << where << ": " << r.error();
            ASSERT_EQ(r->width, 24u);
            ASSERT_EQ(r->height, 16u);
            // Stored row k shows as picture row order[k].
            std::vector<uint32_t> order;
            for (uint32_t k = 0; k < 16; ++k) order.push_back(f.bottom_up ? 15 - k : k);
            if (f.interlaced) order = {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
            const uint32_t complete = uint32_t(f.kept[i]);
            EXPECT_EQ(r->note, std::string(f.label) + ": the pixel data ends after " + std::to_string(complete) +
                                   " of 16 rows (the last complete one is row " +
                                   std::to_string(order[complete - 1] + 1) + " from the top); the rest is left blank")
                << where;
            for (uint32_t k = 0; k < 16; ++k) {
                if (k == complete) continue;  // the row the data ended in
                size_t wrong = 0;
                for (uint32_t x = 0; x < 24; ++x) {
                    const uint8_t* q = reference.data() + (size_t(order[k]) * 24 + x) * 4;
                    const std::array<int, 4> want = k < complete ? std::array<int, 4>{q[0], q[1], q[2], q[3]}
                                                    : f.label == std::string("gif") ? std::array<int, 4>{0, 0, 0, 0}
                                                                                    : std::array<int, 4>{0, 0, 0, 255};
                    wrong += pixel(*r, x, order[k]) != want;
                }
                EXPECT_EQ(wrong, 0u) << where << ", stored row " << k;
            }
        }
    }
}
#endif
