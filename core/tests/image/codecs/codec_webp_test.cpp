#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "losing_bytes.h"
#include "scaled_check.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/vp8.h"
#include "tarnwick/image/codecs/webp.h"

using namespace tarnwick;

namespace {

using Bytes = std::vector<uint8_t>;

const ImageDecoder& webp() {
    static const auto d = make_webp_decoder();
    return *d;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The samples the build makes (fetch_webp_samples.sh); empty when missing.
Bytes sample(const std::string& name) { return read_file(std::string(TW_WEBP_SAMPLES) + "/" + name); }

#define TW_NEED_WEBP_SAMPLES()                                                                      \
    if (!std::filesystem::exists(std::string(TW_WEBP_SAMPLES) + "/.complete")) {                    \
        GTEST_SKIP() << "WebP samples not made (package webp missing?): " << TW_WEBP_SAMPLES;       \
    }

// A binary PPM (P6) or PAM (P7, RGB_ALPHA or RGB) as RGBA.
RgbaRaster read_netpbm(const Bytes& b) {
    RgbaRaster r;
    const std::string text(b.begin(), b.begin() + std::min<size_t>(b.size(), 200));
    size_t body = 0;
    int depth = 3;
    if (text.rfind("P6", 0) == 0) {
        int maxval = 0, used = 0;
        if (std::sscanf(text.c_str(), "P6 %u %u %d%n", &r.width, &r.height, &maxval, &used) != 3) return {};
        body = size_t(used) + 1;
    } else if (text.rfind("P7", 0) == 0) {
        const size_t end = text.find("ENDHDR\n");
        if (end == std::string::npos) return {};
        std::sscanf(text.c_str() + text.find("WIDTH"), "WIDTH %u", &r.width);
        std::sscanf(text.c_str() + text.find("HEIGHT"), "HEIGHT %u", &r.height);
        std::sscanf(text.c_str() + text.find("DEPTH"), "DEPTH %d", &depth);
        body = end + 7;
    } else {
        return {};
    }
    const size_t n = size_t(r.width) * r.height;
    if (b.size() < body + n * size_t(depth)) return {};
    r.rgba.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) r.rgba[i * 4 + c] = b[body + i * depth + c];
        r.rgba[i * 4 + 3] = depth == 4 ? b[body + i * 4 + 3] : 255;
    }
    return r;
}

// The largest difference of a colour channel and of alpha between two
// rasters of the same size.
struct Difference {
    int colour = 0;
    int alpha = 0;
};
Difference difference(const RgbaRaster& a, const RgbaRaster& b) {
    Difference d;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        const int v = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
        if (i % 4 == 3) d.alpha = std::max(d.alpha, v);
        else d.colour = std::max(d.colour, v);
    }
    return d;
}

// The payload of the first chunk with `tag` at the top level of a RIFF file.
ByteView chunk_payload(const Bytes& file, const char* tag) {
    for (size_t p = 12; p + 8 <= file.size();) {
        const uint32_t size = uint32_t(file[p + 4]) | uint32_t(file[p + 5]) << 8 | uint32_t(file[p + 6]) << 16 |
                              uint32_t(file[p + 7]) << 24;
        if (std::memcmp(&file[p], tag, 4) == 0) return ByteView(file).subspan(p + 8, std::min<size_t>(size, file.size() - p - 8));
        p += 8 + size + (size & 1);
    }
    return {};
}

// ---- Small files built here.

void put_le(Bytes& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes chunk(const char* tag, const Bytes& payload) {
    Bytes c(tag, tag + 4);
    put_le(c, uint32_t(payload.size()), 4);
    c.insert(c.end(), payload.begin(), payload.end());
    if (payload.size() & 1) c.push_back(0);
    return c;
}

Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes body{'W', 'E', 'B', 'P'};
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes f{'R', 'I', 'F', 'F'};
    put_le(f, uint32_t(body.size()), 4);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Bits least significant first, as the lossless bitstream packs them.
struct Bits {
    Bytes bytes;
    int used = 0;
    Bits& put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i, ++used) {
            if (used % 8 == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((v >> i) & 1) << (used % 8));
        }
        return *this;
    }
};

// A lossless payload of one colour (R, G, B, A): five one-symbol codes, so
// the pixels take no bits at all.
Bytes solid_vp8l(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Bits bits;
    bits.put(0x2F, 8).put(w - 1, 14).put(h - 1, 14).put(1, 1).put(0, 3);
    bits.put(0, 1).put(0, 1).put(0, 1);  // no transform, no cache, no meta codes
    for (uint8_t s : {g, r, b, a}) bits.put(1, 1).put(0, 1).put(1, 1).put(s, 8);
    bits.put(1, 1).put(0, 1).put(0, 1).put(0, 1);  // distance: symbol 0
    return bits.bytes;
}

Bytes vp8x(uint32_t w, uint32_t h, bool animated, bool alpha = true) {
    Bytes p{uint8_t((animated ? 2 : 0) | (alpha ? 16 : 0)), 0, 0, 0};
    put_le(p, w - 1, 3);
    put_le(p, h - 1, 3);
    return chunk("VP8X", p);
}

Bytes anmf(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t duration, uint8_t flags, const Bytes& image) {
    Bytes p;
    put_le(p, x / 2, 3);
    put_le(p, y / 2, 3);
    put_le(p, w - 1, 3);
    put_le(p, h - 1, 3);
    put_le(p, duration, 3);
    p.push_back(flags);
    p.insert(p.end(), image.begin(), image.end());
    return chunk("ANMF", p);
}

std::string rgba_error(const Bytes& file) {
    RgbaRaster r;
    return decode_webp_rgba(file, r);
}

const uint8_t* pixel(const RgbaRaster& r, uint32_t x, uint32_t y) { return &r.rgba[(size_t(y) * r.width + x) * 4]; }

// A lossy payload header: key frame, start code, size, given first
// partition size.
Bytes vp8_head(uint32_t w, uint32_t h, uint32_t first_size, size_t total) {
    Bytes p;
    put_le(p, first_size << 5 | 0x10, 3);  // key frame, version 0, shown
    p.insert(p.end(), {0x9D, 0x01, 0x2A});
    put_le(p, w, 2);
    put_le(p, h, 2);
    p.resize(std::max(total, p.size()), 0);
    return p;
}

// ---- The VP8 key-frame decoder on its own.

TEST(Vp8, HeaderAndFrameRefusals) {
    struct Case {
        Bytes payload;
        const char* header;  // vp8_read_header
        const char* frame;   // vp8_decode_frame
    };
    Bytes inter = vp8_head(16, 16, 1, 20);
    inter[0] |= 1;
    Bytes bad_code = vp8_head(16, 16, 1, 20);
    bad_code[4] = 0x02;
    const Case cases[] = {
        {Bytes(9, 0), "vp8: truncated frame header", "vp8: truncated frame header"},
        {inter, "vp8: not a key frame", "vp8: a still image must carry a key frame"},
        {bad_code, "vp8: not a key frame", "vp8: bad key-frame start code"},
        {vp8_head(0, 16, 1, 20), "vp8: implausible dimensions", "vp8: implausible dimensions"},
        // A first partition of 0 bytes, and one a byte longer than what follows.
        {vp8_head(16, 16, 0, 10), "", "vp8: first partition runs past the chunk"},
        {vp8_head(16, 16, 11, 20), "", "vp8: first partition runs past the chunk"},
    };
    for (const Case& c : cases) {
        uint32_t w = 7, h = 7;
        EXPECT_EQ(vp8_read_header(c.payload, w, h), c.header);
        YuvPlanes planes;
        EXPECT_EQ(vp8_decode_frame(c.payload, planes), c.frame);
    }
    // The scaling bits above the 14-bit sides are ignored.
    uint32_t w = 0, h = 0;
    EXPECT_EQ(vp8_read_header(vp8_head(0xC000 | 300, 0x4000 | 17, 1, 20), w, h), "");
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 17u);
}

TEST(Vp8, ZeroPartitionsDecodeToAPicture) {
    // All-zero partitions long enough for what they code: a picture of the
    // edge predictions, not an error (dwebp decodes these too). 1 × 1 and
    // 17 × 17 give chroma planes of 1 × 1 and 9 × 9.
    for (uint32_t side : {1u, 17u}) {
        YuvPlanes planes;
        ASSERT_EQ(vp8_decode_frame(vp8_head(side, side, 20, 60), planes), "");
        EXPECT_EQ(planes.width, side);
        EXPECT_EQ(planes.luma.size(), size_t(side) * side);
        EXPECT_EQ(planes.chroma_width, (side + 1) / 2);
        EXPECT_EQ(planes.u.size(), size_t((side + 1) / 2) * ((side + 1) / 2));
    }
}

// Partitions that end before what they code are refused, as dwebp refuses
// them ("not enough data"), instead of reading zeros for the rest: a file of
// a few hundred bytes would otherwise claim a picture of 16383 x 1535. A
// first partition that ends early fails before the picture is started, also
// for a frame whose tokens are read on threads while the modes still come.
TEST(Vp8, DataEndingEarlyIsRefused) {
    struct Case {
        const char* what;
        Bytes payload;
        const char* error;
        bool started;
    };
    const char* first_early = "vp8: the first partition ends before its macroblock modes";
    const Case cases[] = {
        {"a first partition of 4 bytes", vp8_head(1, 1, 4, 40), first_early, false},
        {"a wide frame with 20 bytes of modes", vp8_head(16383, 1535, 20, 60), first_early, false},
        {"a 2048 x 2048 frame with 600 bytes of modes", vp8_head(2048, 2048, 600, 700), first_early, false},
        {"tokens of 2 bytes for 64 macroblocks", vp8_head(128, 128, 200, 212),
         "vp8: a token partition ends before its macroblocks", true},
    };
    for (const Case& c : cases) {
        YuvPlanes planes;
        EXPECT_EQ(vp8_decode_frame(c.payload, planes), c.error) << c.what;
        RgbaRaster r;
        EXPECT_EQ(decode_webp_rgba(riff({chunk("VP8 ", c.payload)}), r), c.error) << c.what;
        bool started = false;
        int rows = 0;
        EXPECT_EQ(vp8_decode_rows(
                      c.payload,
                      [&](uint32_t, uint32_t) {
                          started = true;
                          return std::string();
                      },
                      [&](const Vp8Row&) { ++rows; }),
                  c.error)
            << c.what;
        EXPECT_EQ(started, c.started) << c.what;
        EXPECT_EQ(rows, 0) << c.what;
    }
}

// A large frame (its stages on threads of their own) cut short in its token
// partition fails where the cut is; every row handed out before, in order,
// is already its final pixels (dwebp's), also when the rows are taken
// slowly and the stages behind them wait for room.
TEST(Vp8, LargeFrameCutShortFailsWhereItEnds) {
    TW_NEED_WEBP_SAMPLES();
    const Bytes file = sample("large.webp");
    const Bytes yuv = sample("large.yuv");
    const ByteView payload = chunk_payload(file, "VP8 ");
    ASSERT_GT(payload.size(), 1000u);
    struct Case {
        size_t keep;
        bool slow;
    };
    const size_t n = payload.size();
    for (const Case c : {Case{n, true}, Case{n / 4, false}, Case{n / 2, true}, Case{n * 9 / 10, false},
                         Case{n - n / 100, true}}) {
        const Bytes cut(payload.begin(), payload.begin() + ptrdiff_t(c.keep));
        uint32_t rows = 0, width = 0, height = 0;
        bool in_order = true, final_pixels = true;
        const std::string error = vp8_decode_rows(
            cut,
            [&](uint32_t w, uint32_t h) {
                width = w, height = h;
                return std::string();
            },
            [&](const Vp8Row& r) {
                in_order = in_order && r.y == rows++;
                if (c.slow && r.y % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const size_t cw = (width + 1) / 2, luma = size_t(width) * height;
                const size_t chroma = cw * ((height + 1) / 2), at = size_t(r.y / 2) * cw;
                final_pixels = final_pixels && yuv.size() >= luma + 2 * chroma &&
                               std::equal(r.luma, r.luma + width, yuv.begin() + ptrdiff_t(size_t(r.y) * width)) &&
                               std::equal(r.u_near, r.u_near + cw, yuv.begin() + ptrdiff_t(luma + at)) &&
                               std::equal(r.v_near, r.v_near + cw, yuv.begin() + ptrdiff_t(luma + chroma + at));
            });
        EXPECT_TRUE(in_order) << c.keep;
        EXPECT_TRUE(final_pixels) << c.keep;
        if (c.keep == n) {
            EXPECT_EQ(error, "") << c.keep;
            EXPECT_EQ(rows, height);
            continue;
        }
        EXPECT_EQ(error, "vp8: a token partition ends before its macroblocks") << c.keep;
        EXPECT_LT(rows, height) << c.keep;
        EXPECT_EQ(rows % 16, 0u) << c.keep;
        if (c.keep == n / 2) {
            EXPECT_GT(rows, 0u);
        }
    }
}

// What the row callback throws comes out of the decode, also when a large
// frame's rows go out on a thread of the decoder's own; no row follows it.
TEST(Vp8, RowCallbackThrowsOutOfTheDecode) {
    TW_NEED_WEBP_SAMPLES();
    for (const char* name : {"q50", "large"}) {
        const Bytes file = sample(std::string(name) + ".webp");
        const ByteView payload = chunk_payload(file, "VP8 ");
        ASSERT_GT(payload.size(), 100u) << name;
        uint32_t rows = 0;
        auto start = [](uint32_t, uint32_t) { return std::string(); };
        auto row = [&](const Vp8Row& r) {
            ++rows;
            if (r.y == 20) throw std::runtime_error("row refused");
        };
        EXPECT_THROW(vp8_decode_rows(payload, start, row), std::runtime_error) << name;
        EXPECT_EQ(rows, 21u) << name;
    }
}

// A frame larger than the VP8X canvas it is drawn on is refused before any
// pixel is decoded.
TEST(Webp, AStillLargerThanItsCanvasIsRefused) {
    RgbaRaster r;
    EXPECT_EQ(decode_webp_rgba(riff({vp8x(10, 10, false), chunk("VP8 ", vp8_head(16383, 1535, 20, 60))}), r),
              "webp: the frame is larger than the canvas");
    const Bytes first = anmf(0, 0, 8, 8, 100, 0, chunk("VP8 ", vp8_head(16383, 1535, 20, 60)));
    EXPECT_EQ(decode_webp_rgba(riff({vp8x(10, 10, true), first}), r), "webp: the frame is larger than the canvas");
}

// Our planes against dwebp's raw YUV output: the VP8 decode is exact, the
// large frame's too, whose stages run on threads of their own.
TEST(Vp8, PlanesMatchDwebpExactly) {
    TW_NEED_WEBP_SAMPLES();
    for (const char* name : {"q10", "q50", "q90", "q100", "simple_filter", "no_filter", "strong_filter", "sharp_yuv",
                             "alpha_best", "alpha_q40", "test", "large"}) {
        const Bytes file = sample(std::string(name) + ".webp");
        const Bytes yuv = sample(std::string(name) + ".yuv");
        YuvPlanes planes;
        ASSERT_EQ(vp8_decode_frame(chunk_payload(file, "VP8 "), planes), "") << name;
        const size_t y = planes.luma.size(), c = planes.u.size();
        ASSERT_GE(yuv.size(), y + 2 * c) << name;
        EXPECT_TRUE(std::equal(planes.luma.begin(), planes.luma.end(), yuv.begin())) << name << ": luma";
        EXPECT_TRUE(std::equal(planes.u.begin(), planes.u.end(), yuv.begin() + ptrdiff_t(y))) << name << ": u";
        EXPECT_TRUE(std::equal(planes.v.begin(), planes.v.end(), yuv.begin() + ptrdiff_t(y + c))) << name << ": v";
    }
}

// The colour of a lossy picture is its planes through the fixed 9-3-3-1
// chroma filter and the 14-bit conversion, exactly (whatever the vector path).
TEST(Webp, LossyColourIsTheFilteredPlanes) {
    TW_NEED_WEBP_SAMPLES();
    for (const char* name : {"q90", "strong_filter", "test"}) {
        const Bytes file = sample(std::string(name) + ".webp");
        YuvPlanes p;
        ASSERT_EQ(vp8_decode_frame(chunk_payload(file, "VP8 "), p), "");
        RgbaRaster ours;
        ASSERT_EQ(decode_webp_rgba(file, ours), "");
        const uint32_t cw = p.chroma_width, ch = (p.height + 1) / 2;
        auto far = [](uint32_t i, uint32_t n) { return i & 1 ? std::min(n - 1, i / 2 + 1) : i >= 2 ? i / 2 - 1 : 0; };
        auto chroma = [&](const std::vector<uint8_t>& c, uint32_t x, uint32_t y) {
            const uint32_t nx = x / 2, ny = y / 2, fx = far(x, cw), fy = far(y, ch);
            return (9 * c[ny * cw + nx] + 3 * c[fy * cw + nx] + 3 * c[ny * cw + fx] + c[fy * cw + fx] + 8) >> 4;
        };
        auto clip = [](int v) { return std::clamp(v >> 6, 0, 255); };
        int wrong = 0;
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                const int l = (p.luma[y * p.width + x] * 19077) >> 8, u = chroma(p.u, x, y), v = chroma(p.v, x, y);
                const int rgb[3] = {clip(l + ((v * 26149) >> 8) - 14234),
                                    clip(l - ((v * 13320) >> 8) - ((u * 6419) >> 8) + 8708),
                                    clip(l + ((u * 33050) >> 8) - 17685)};
                for (int c = 0; c < 3; ++c) wrong += rgb[c] != pixel(ours, x, y)[c];
            }
        EXPECT_EQ(wrong, 0) << name;
    }
}

// ---- Whole files against dwebp and the sources.

// Lossy RGB differs from dwebp's only through the chroma upsampler (ours is
// the plain 9-3-3-1 filter, dwebp rounds in two steps): at most 2 levels.
// Alpha planes and lossless files are exact.
TEST(Webp, FilesMatchDwebp) {
    TW_NEED_WEBP_SAMPLES();
    struct Case {
        const char* name;
        int colour;  // largest allowed colour difference
    };
    const Case cases[] = {{"q10", 2},           {"q50", 2},         {"q90", 2},          {"q100", 2},
                          {"simple_filter", 2}, {"no_filter", 2},   {"strong_filter", 2}, {"sharp_yuv", 2},
                          {"alpha_none", 2},    {"alpha_fast", 2},  {"alpha_best", 2},   {"alpha_raw", 2},
                          {"alpha_q40", 2},     {"lossless", 0},    {"lossless_z9", 0},  {"near_lossless", 0}};
    for (const Case& c : cases) {
        RgbaRaster ours;
        ASSERT_EQ(decode_webp_rgba(sample(std::string(c.name) + ".webp"), ours), "") << c.name;
        const RgbaRaster ref = read_netpbm(sample(std::string(c.name) + ".pam"));
        ASSERT_EQ(ours.width, ref.width) << c.name;
        ASSERT_EQ(ours.height, ref.height) << c.name;
        const Difference d = difference(ours, ref);
        EXPECT_LE(d.colour, c.colour) << c.name;
        EXPECT_EQ(d.alpha, 0) << c.name;
    }
    // Lossless files hold their sources exactly.
    RgbaRaster ours;
    ASSERT_EQ(decode_webp_rgba(sample("lossless.webp"), ours), "");
    EXPECT_EQ(ours.rgba, read_netpbm(sample("alpha_source.pam")).rgba);
    ASSERT_EQ(decode_webp_rgba(sample("lossless_z9.webp"), ours), "");
    EXPECT_EQ(ours.rgba, read_netpbm(sample("opaque_source.pam")).rgba);
}

TEST(Webp, LibwebpTestPicture) {
    TW_NEED_WEBP_SAMPLES();
    const Bytes file = sample("test.webp");
    if (file.empty()) GTEST_SKIP() << "libwebp's source package is not in the cache";
    RgbaRaster ours;
    ASSERT_EQ(decode_webp_rgba(file, ours), "");
    const RgbaRaster ref = read_netpbm(sample("test_ref.ppm"));
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    EXPECT_LE(difference(ours, ref).colour, 2);
    Result<ImageInfo> info = webp().probe(file);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->channels, 3u);
}

TEST(Webp, PillowPictures) {
    TW_NEED_WEBP_SAMPLES();
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TW_WEBP_SAMPLES)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pillow_", 0) != 0 || entry.path().extension() != ".webp") continue;
        const Bytes file = read_file(entry.path().string());
        RgbaRaster ours;
        const std::string error = decode_webp_rgba(file, ours);
        const std::filesystem::path ref_path = entry.path().parent_path() / (entry.path().stem().string() + ".pam");
        if (!std::filesystem::exists(ref_path)) {
            // dwebp shows no still of an animation; ours is its first frame.
            EXPECT_EQ(error, "") << name;
            continue;
        }
        ASSERT_EQ(error, "") << name;
        const RgbaRaster ref = read_netpbm(read_file(ref_path.string()));
        ASSERT_EQ(ours.width, ref.width) << name;
        const bool lossless = !chunk_payload(file, "VP8L").empty();
        const Difference d = difference(ours, ref);
        EXPECT_LE(d.colour, lossless ? 0 : 2) << name;
        EXPECT_EQ(d.alpha, 0) << name;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "Pillow's samples were not at hand when the WebP samples were made";
}

TEST(Webp, AnimationsFromImg2webpAndGif2webp) {
    TW_NEED_WEBP_SAMPLES();
    uint32_t w = 0, h = 0;
    std::vector<ImageFrame> frames = decode_webp_frames(sample("anim_lossless.webp"), w, h);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    const uint32_t delays[] = {40, 100, 250};  // 10 ms plays for 100
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].rgba, read_netpbm(sample("frame" + std::to_string(i + 1) + ".pam")).rgba) << i;
        EXPECT_EQ(frames[i].delay_ms, delays[i]);
    }
    // The still of an animation is its first frame.
    RgbaRaster still;
    ASSERT_EQ(decode_webp_rgba(sample("anim_lossless.webp"), still), "");
    EXPECT_EQ(still.rgba, frames[0].rgba);

    frames = decode_webp_frames(sample("anim_lossy.webp"), w, h);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].delay_ms, 80u);
    ASSERT_EQ(decode_webp_rgba(sample("anim_lossy.webp"), still), "");
    EXPECT_EQ(still.rgba, frames[0].rgba);

    const Bytes gif = sample("from_gif.webp");
    if (!gif.empty()) {
        EXPECT_GE(decode_webp_frames(gif, w, h).size(), 2u);
    }
}

// Cutting a file at any chunk boundary, or inside a chunk, before its image
// data ends gives a text; the frame list of a cut animation stays valid.
TEST(Webp, TruncatedAtEveryChunkBoundary) {
    TW_NEED_WEBP_SAMPLES();
    for (const char* name : {"q50.webp", "alpha_best.webp", "lossless.webp", "anim_lossless.webp"}) {
        const Bytes file = sample(name);
        ASSERT_FALSE(file.empty()) << name;
        std::vector<size_t> cuts{0, 8, 12, 16, 19};
        size_t image_end = 0;
        for (size_t p = 12; p + 8 <= file.size();) {
            const uint32_t size = uint32_t(file[p + 4]) | uint32_t(file[p + 5]) << 8 |
                                  uint32_t(file[p + 6]) << 16 | uint32_t(file[p + 7]) << 24;
            for (size_t cut : {p, p + 4, p + 8, p + 8 + size / 2, p + 8 + size - 1}) cuts.push_back(cut);
            if (!image_end && (!std::memcmp(&file[p], "VP8 ", 4) || !std::memcmp(&file[p], "VP8L", 4) ||
                               !std::memcmp(&file[p], "ANMF", 4)))
                image_end = p + 8 + size;
            p += 8 + size + (size & 1);
        }
        for (size_t cut : cuts) {
            if (cut >= image_end) continue;
            const Bytes part(file.begin(), file.begin() + ptrdiff_t(cut));
            const std::string error = rgba_error(part);
            EXPECT_FALSE(error.empty()) << name << " cut at " << cut;
            EXPECT_EQ(error.rfind("webp: ", 0), 0u) << name << " cut at " << cut << ": " << error;
            uint32_t w = 0, h = 0;
            for (const ImageFrame& f : decode_webp_frames(part, w, h)) EXPECT_EQ(f.rgba.size(), size_t(w) * h * 4);
        }
    }
}

// ---- The container on built files.

TEST(Webp, ContainerRefusals) {
    const Bytes image = chunk("VP8L", solid_vp8l(2, 2, 1, 2, 3, 4));
    Bytes short_riff = riff({image});
    short_riff[4] = 4;
    short_riff[5] = short_riff[6] = short_riff[7] = 0;
    Bytes past = riff({image});
    past[16] = 0xFF;  // the chunk claims more than the file holds
    Bytes not_webp = riff({image});
    not_webp[8] = 'X';
    struct Case {
        Bytes file;
        const char* error;
    };
    const Case cases[] = {
        {Bytes(19, 0), "webp: file is too short to hold a RIFF header"},
        {not_webp, "webp: not a RIFF/WEBP file"},
        {short_riff, "webp: the RIFF header declares no chunks"},
        {past, "webp: a chunk runs past the end of the file"},
        {riff({chunk("EXIF", Bytes(9, 1))}), "webp: the file carries no VP8 or VP8L image data"},
        {riff({vp8x(2, 2, true), chunk("ANMF", Bytes(15, 0))}), "webp: truncated animation frame"},
        {riff({chunk("ALPH", {}), chunk("VP8 ", vp8_head(2, 2, 20, 60))}), "webp: truncated alpha chunk"},
        {riff({chunk("ALPH", {0, 1, 2, 3}), chunk("VP8 ", vp8_head(2, 2, 20, 60))}), "webp: truncated raw alpha"},
        {riff({chunk("ALPH", {2, 0, 0, 0, 0}), chunk("VP8 ", vp8_head(2, 2, 20, 60))}),
         "webp: unsupported alpha compression method"},
        {riff({chunk("VP8L", solid_vp8l(8193, 8193, 0, 0, 0, 0))}), "image too large"},
        {riff({vp8x(9000, 9000, false), image}), "image too large"},
        {riff({chunk("VP8 ", vp8_head(2, 2, 0, 30))}), "vp8: first partition runs past the chunk"},
        {riff({chunk("VP8L", {0x2F, 0, 0, 0})}), "lossless: truncated header"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rgba_error(c.file), c.error);
        // Through the decoder the text starts with its name.
        Result<Image> r = webp().decode(c.file);
        ASSERT_FALSE(r.ok());
        const std::string expected = std::string(c.error).rfind("webp:", 0) == 0 ? c.error : std::string("webp: ") + c.error;
        EXPECT_EQ(r.error(), expected);
    }
}

TEST(Webp, ChunkWalk) {
    const Bytes image = chunk("VP8L", solid_vp8l(3, 2, 10, 20, 30, 40));
    RgbaRaster r;
    // An odd chunk before the image is followed by its pad byte.
    ASSERT_EQ(decode_webp_rgba(riff({chunk("ICCP", Bytes(5, 7)), image}), r), "");
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(pixel(r, 2, 1)[0], 10);
    EXPECT_EQ(pixel(r, 2, 1)[3], 40);
    // A RIFF size smaller than the file: bytes after it are never read.
    Bytes file = riff({image});
    file.insert(file.end(), {'V', 'P', '8', 'L', 0xFF, 0xFF, 0xFF, 0x0F});
    EXPECT_EQ(decode_webp_rgba(file, r), "");
    // A last odd chunk without its pad byte still decodes.
    Bytes odd = solid_vp8l(3, 2, 1, 1, 1, 1);
    odd.push_back(0);  // bytes after the image data are ignored
    ASSERT_EQ(odd.size() % 2, 1u);
    Bytes no_pad = riff({chunk("VP8L", odd)});
    no_pad.pop_back();
    no_pad[4] = uint8_t(no_pad[4] - 1);
    EXPECT_EQ(decode_webp_rgba(no_pad, r), "");
    // ALPH beside a lossless image changes nothing, and probe says 4 channels.
    const Bytes with_alph = riff({chunk("ALPH", {0, 0, 0, 0, 0, 0, 0}), image});
    ASSERT_EQ(decode_webp_rgba(with_alph, r), "");
    EXPECT_EQ(pixel(r, 0, 0)[3], 40);
    ASSERT_TRUE(webp().probe(with_alph).ok());
    EXPECT_EQ(webp().probe(with_alph)->channels, 4u);
}

TEST(Webp, AlphaPlaneFilters) {
    // A lossy 4 × 3 picture (zero partitions) with raw alpha of all ones:
    // horizontal filtering counts up along each row, each row one higher.
    const Bytes lossy = chunk("VP8 ", vp8_head(4, 3, 20, 60));
    auto alpha_of = [&](uint8_t filter, const Bytes& values) {
        Bytes alph{uint8_t(filter << 2)};
        alph.insert(alph.end(), values.begin(), values.end());
        RgbaRaster r;
        EXPECT_EQ(decode_webp_rgba(riff({chunk("ALPH", alph), lossy}), r), "");
        Bytes a;
        for (size_t i = 3; i < r.rgba.size(); i += 4) a.push_back(r.rgba[i]);
        return a;
    };
    EXPECT_EQ(alpha_of(1, Bytes(12, 1)), (Bytes{1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6}));
    EXPECT_EQ(alpha_of(2, Bytes(12, 1)), (Bytes{1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6}));
    // Gradient: left + above − above-left, clamped.
    EXPECT_EQ(alpha_of(3, Bytes{200, 100, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0}),
              (Bytes{200, 44, 44, 44, 210, 54, 54, 54, 210, 54, 54, 54}));
    EXPECT_EQ(alpha_of(0, Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 99}), (Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2}));
    // Without ALPH a lossy picture is opaque and probes with 3 channels.
    RgbaRaster r;
    ASSERT_EQ(decode_webp_rgba(riff({lossy}), r), "");
    EXPECT_EQ(pixel(r, 3, 2)[3], 255);
    EXPECT_EQ(webp().probe(riff({lossy}))->channels, 3u);
}

TEST(Webp, CanvasPlacement) {
    const Bytes image = chunk("VP8L", solid_vp8l(2, 2, 50, 60, 70, 255));
    RgbaRaster r;
    // A canvas larger than the image: the image at the top left, the rest
    // the ANIM background (B, G, R, A in the stored word) or transparent.
    Bytes anim;
    put_le(anim, 0x80112233, 4);
    put_le(anim, 0, 2);
    ASSERT_EQ(decode_webp_rgba(riff({vp8x(4, 3, false), chunk("ANIM", anim), image}), r), "");
    EXPECT_EQ(r.width, 4u);
    EXPECT_EQ(r.height, 3u);
    EXPECT_EQ(pixel(r, 1, 1)[0], 50);
    const uint8_t bg[4] = {0x11, 0x22, 0x33, 0x80};
    EXPECT_EQ(std::memcmp(pixel(r, 3, 2), bg, 4), 0);
    ASSERT_EQ(decode_webp_rgba(riff({vp8x(4, 3, false), image}), r), "");
    EXPECT_EQ(pixel(r, 3, 0)[3], 0);
    EXPECT_EQ(webp().probe(riff({vp8x(4, 3, false), image}))->width, 4u);
    // An animation's still is its first frame at twice the stored offsets.
    const Bytes animated = riff({vp8x(6, 6, true), anmf(2, 4, 2, 2, 50, 0, image), anmf(0, 0, 2, 2, 50, 0, image)});
    ASSERT_EQ(decode_webp_rgba(animated, r), "");
    EXPECT_EQ(pixel(r, 2, 4)[0], 50);
    EXPECT_EQ(pixel(r, 1, 3)[3], 0);
}

TEST(Webp, FrameComposition) {
    const Bytes red = chunk("VP8L", solid_vp8l(2, 2, 255, 0, 0, 255));
    const Bytes half_blue = chunk("VP8L", solid_vp8l(2, 2, 0, 0, 255, 128));
    const Bytes clear_green = chunk("VP8L", solid_vp8l(2, 2, 0, 255, 0, 0));
    uint32_t w = 0, h = 0;
    // Frame 2 blends half-transparent blue over red; frame 3 (replace) puts
    // transparent green; frame 4 lies outside the canvas.
    std::vector<ImageFrame> frames = decode_webp_frames(
        riff({vp8x(4, 2, true), anmf(0, 0, 2, 2, 19, 0, red), anmf(0, 0, 2, 2, 20, 0, half_blue),
              anmf(2, 0, 2, 2, 0, 2, clear_green), anmf(8, 8, 2, 2, 30, 1, red)}),
        w, h);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].delay_ms, 100u);
    EXPECT_EQ(frames[1].delay_ms, 20u);
    const uint8_t* blended = &frames[1].rgba[0];
    // b = 255 × 127 / 255 = 127; alpha 128 + 127; red 255 × 127 / 255.
    EXPECT_EQ(blended[3], 255);
    EXPECT_EQ(blended[0], 127);
    EXPECT_EQ(blended[2], 128);
    EXPECT_EQ(frames[2].rgba[2 * 4 + 1], 255);
    EXPECT_EQ(frames[2].rgba[2 * 4 + 3], 0);
    EXPECT_EQ(frames[3].rgba, frames[2].rgba);
    // Disposal clears the frame's rectangle after its canvas was copied.
    frames = decode_webp_frames(riff({vp8x(2, 2, true), anmf(0, 0, 2, 2, 50, 1, red), anmf(0, 0, 2, 2, 50, 0, half_blue)}),
                                w, h);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].rgba[0], 255);
    EXPECT_EQ(frames[1].rgba[3], 128);  // blended over transparent black
}

TEST(Webp, FrameListRefusals) {
    const Bytes red = chunk("VP8L", solid_vp8l(2, 2, 255, 0, 0, 255));
    const Bytes big = chunk("VP8L", solid_vp8l(3, 2, 255, 0, 0, 255));
    uint32_t w = 0, h = 0;
    struct Case {
        const char* what;
        Bytes file;
        size_t frames;
    };
    const Case cases[] = {
        {"one frame", riff({vp8x(2, 2, true), anmf(0, 0, 2, 2, 50, 0, red)}), 0},
        {"no animation flag", riff({vp8x(2, 2, false), anmf(0, 0, 2, 2, 50, 0, red), anmf(0, 0, 2, 2, 50, 0, red)}), 0},
        {"no VP8X", riff({anmf(0, 0, 2, 2, 50, 0, red), anmf(0, 0, 2, 2, 50, 0, red)}), 0},
        // A frame wider than the canvas is refused before it is decoded:
        // the list ends with the frames before it.
        {"frame larger than the canvas",
         riff({vp8x(2, 2, true), anmf(0, 0, 2, 2, 50, 0, red), anmf(0, 0, 2, 2, 50, 0, red),
               anmf(0, 0, 3, 2, 50, 0, big)}),
         2},
        {"failing frame ends the list",
         riff({vp8x(2, 2, true), anmf(0, 0, 2, 2, 50, 0, red), anmf(0, 0, 2, 2, 50, 0, chunk("VP8L", {0x2F})),
               anmf(0, 0, 2, 2, 50, 0, red)}),
         0},
        // Two canvases of 6000 × 6000 pass the frame list's pixel cap.
        {"pixel cap", riff({vp8x(6000, 6000, true), anmf(0, 0, 2, 2, 50, 0, red), anmf(0, 0, 2, 2, 50, 0, red)}), 0},
        {"not a RIFF file", Bytes(40, 0), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_webp_frames(c.file, w, h).size(), c.frames) << c.what;
}

TEST(Webp, ScaledDecode) {
    const Bytes file = riff({chunk("VP8L", solid_vp8l(400, 200, 255, 128, 0, 255))});
    Result<Image> r = webp().decode_scaled(file, 100, 100, nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 100u);
    EXPECT_EQ(r->height, 50u);
    EXPECT_FLOAT_EQ(r->pixels[1], gamma22_table()[128]);
    EXPECT_EQ(r->transfer, 1u);
    r = webp().decode_scaled(file, 800, 800, nullptr, nullptr);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->width, 400u);
    auto cancel = [](void*) { return true; };
    EXPECT_EQ(webp().decode_scaled(file, 0, 10, cancel, nullptr).error(), "webp: decode_scaled: cancelled");
    EXPECT_EQ(webp().decode_scaled(file, 0, 10, nullptr, nullptr).error(),
              "webp: decode_scaled: target size must be non-zero");
    // The full decode: gamma 2.2 colour, linear alpha.
    Result<Image> full = webp().decode(riff({chunk("VP8L", solid_vp8l(2, 1, 255, 128, 0, 51))}));
    ASSERT_TRUE(full.ok());
    EXPECT_FLOAT_EQ(full->pixels[1], gamma22_table()[128]);
    EXPECT_FLOAT_EQ(full->pixels[3], 51 / 255.0f);
}

// A still's thumbnail filters its rows as they are converted from the
// decoded planes (one on a larger canvas is composed first); it must be the
// full decode shrunk afterwards: lossy with and without alpha, lossless,
// animations, over the made samples. A lossless still reports the bytes it
// is done with as it goes: the thumbnail is the same when each is
// overwritten at once.
TEST(Webp, ScaledMatchesFullThenShrunk) {
    TW_NEED_WEBP_SAMPLES();
    size_t checked = 0, reported = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TW_WEBP_SAMPLES)) {
        if (entry.path().extension() != ".webp") continue;
        const std::string what = entry.path().filename().string();
        const Bytes file = read_file(entry.path().string());
        if (!webp().decode(file).ok()) continue;
        tw_test::expect_scaled_matches_full(webp(), what, file, {1, 9, 64});
        ++checked;
        Result<Image> clean = webp().decode_scaled(file, 9, 9, nullptr, nullptr);
        auto [losing, lost] = tw_test::decode_losing(webp(), file, 9);
        ASSERT_TRUE(clean.ok() && lost.ok()) << what;
        EXPECT_EQ(lost->pixels, clean->pixels) << what;
        EXPECT_FALSE(losing.backwards) << what;
        if (losing.done > file.size() / 2) ++reported;
    }
    EXPECT_GT(checked, 10u);
    EXPECT_GT(reported, 0u);
}

TEST(Webp, Registered) {
    const Bytes file = riff({chunk("VP8L", solid_vp8l(2, 1, 1, 2, 3, 4))});
    EXPECT_TRUE(webp().sniff(file));
    EXPECT_FALSE(webp().sniff(ByteView(file).first(11)));
}

}  // namespace
