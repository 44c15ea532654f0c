#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sample_files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/codecs/apng_frames.h"

using namespace tarnwick;

namespace {

using Bytes = std::vector<uint8_t>;
using Px = std::array<int, 4>;

Px px(const ImageFrame& f, uint32_t w, uint32_t x, uint32_t y) {
    const uint8_t* p = f.rgba.data() + (size_t(y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void be32(Bytes& out, uint32_t v) { append_be32(out, v); }
void be16(Bytes& out, uint32_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); }

Bytes zlib_rows(uint32_t w, uint32_t h, const std::vector<Px>& pixels) {
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < w; ++x)
            for (int c : pixels[size_t(y) * w + x]) raw.push_back(uint8_t(c));
    }
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), uLong(raw.size()));
    out.resize(size);
    return out;
}

struct Frame {
    uint32_t x = 0, y = 0, w = 1, h = 1;
    uint16_t num = 1, den = 10;
    uint8_t dispose = 0, blend = 0;
    Px colour{0, 0, 0, 255};
    Bytes data;  // when set, used as the frame's compressed data
};

// An RGBA APNG of w x h whose frames are single colours; the first frame's
// data is the IDAT (part of the animation), the others fdAT.
Bytes write_apng(uint32_t w, uint32_t h, const std::vector<Frame>& frames, bool actl = true) {
    Bytes file = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    append_png_chunk(file, "IHDR", png_ihdr(w, h));
    if (actl) {
        Bytes a;
        be32(a, uint32_t(frames.size()));
        be32(a, 0);
        append_png_chunk(file, "acTL", a);
    }
    uint32_t sequence = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        Bytes c;
        be32(c, sequence++);
        be32(c, f.w), be32(c, f.h), be32(c, f.x), be32(c, f.y);
        be16(c, f.num), be16(c, f.den);
        c.push_back(f.dispose), c.push_back(f.blend);
        append_png_chunk(file, "fcTL", c);
        const Bytes data = f.data.empty() ? zlib_rows(f.w, f.h, std::vector<Px>(size_t(f.w) * f.h, f.colour)) : f.data;
        if (i == 0) {
            append_png_chunk(file, "IDAT", data);
        } else {
            Bytes d;
            be32(d, sequence++);
            d.insert(d.end(), data.begin(), data.end());
            append_png_chunk(file, "fdAT", d);
        }
    }
    append_png_chunk(file, "IEND", {});
    return file;
}

const Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

TEST(ApngFrames, BlendOverIsStraightAlphaInIntegers) {
    uint8_t d[4] = {0, 0, 255, 255};
    const uint8_t s[4] = {255, 0, 0, 128};
    blend_over_rgba8(d, s);
    EXPECT_EQ((Px{d[0], d[1], d[2], d[3]}), (Px{128, 0, 127, 255}));
    uint8_t keep[4] = {1, 2, 3, 4};
    const uint8_t none[4] = {9, 9, 9, 0};
    blend_over_rgba8(keep, none);
    EXPECT_EQ((Px{keep[0], keep[1], keep[2], keep[3]}), (Px{1, 2, 3, 4}));
    const uint8_t solid[4] = {9, 8, 7, 255};
    blend_over_rgba8(keep, solid);
    EXPECT_EQ((Px{keep[0], keep[1], keep[2], keep[3]}), (Px{9, 8, 7, 255}));
}

TEST(ApngFrames, DisposeAndBlendSequences) {
    // Frame 1 fills the 2 x 1 canvas blue; frame 2 puts a colour on pixel 0
    // with its blend and dispose ops; frame 3 draws green on pixel 1 (source).
    struct Case {
        uint8_t dispose, blend;
        Px colour;
        Px shown;  // pixel 0 in frame 2
        Px after;  // pixel 0 in frame 3
    } cases[] = {
        {0, 0, kRed, kRed, kRed},
        {1, 0, kRed, kRed, kClear},
        {2, 0, kRed, kRed, kBlue},
        {0, 0, {255, 0, 0, 128}, {255, 0, 0, 128}, {255, 0, 0, 128}},
        {0, 1, {255, 0, 0, 128}, {128, 0, 127, 255}, {128, 0, 127, 255}},
        {0, 1, {255, 0, 0, 0}, kBlue, kBlue},
        {0, 0, {255, 0, 0, 0}, {255, 0, 0, 0}, {255, 0, 0, 0}},
        {9, 7, kRed, kRed, kRed},  // unknown ops: plain copy, canvas stays
    };
    for (const Case& c : cases) {
        Frame a, b, g;
        a.w = 2, a.colour = kBlue;
        b.dispose = c.dispose, b.blend = c.blend, b.colour = c.colour;
        g.x = 1, g.colour = kGreen;
        uint32_t w = 0, h = 0;
        const std::vector<ImageFrame> frames = decode_apng_frames(write_apng(2, 1, {a, b, g}), w, h);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(w, 2u);
        EXPECT_EQ(px(frames[1], w, 0, 0), c.shown) << int(c.dispose) << " " << int(c.blend);
        EXPECT_EQ(px(frames[2], w, 0, 0), c.after) << int(c.dispose) << " " << int(c.blend);
        EXPECT_EQ(px(frames[2], w, 1, 0), kGreen);
    }
    // Dispose "previous" on the first frame clears its rectangle.
    Frame first, second;
    first.w = 2, first.colour = kRed, first.dispose = 2;
    second.x = 1, second.colour = kGreen;
    uint32_t w = 0, h = 0;
    const std::vector<ImageFrame> frames = decode_apng_frames(write_apng(2, 1, {first, second}), w, h);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(px(frames[0], w, 0, 0), kRed);
    EXPECT_EQ(px(frames[1], w, 0, 0), kClear);
}

TEST(ApngFrames, DelaysAndDefaultImages) {
    struct Case {
        uint16_t num, den;
        uint32_t ms;
    } cases[] = {{0, 0, 100}, {1, 100, 100}, {1, 50, 20}, {1, 0, 100}, {3, 0, 30}, {65535, 1, 65535000}};
    std::vector<Frame> frames(std::size(cases));
    for (size_t i = 0; i < frames.size(); ++i) frames[i].num = cases[i].num, frames[i].den = cases[i].den;
    uint32_t w = 0, h = 0;
    const std::vector<ImageFrame> out = decode_apng_frames(write_apng(1, 1, frames), w, h);
    ASSERT_EQ(out.size(), frames.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].delay_ms, cases[i].ms) << i;

    // An IDAT ahead of the first fcTL is a default image, not a frame.
    Bytes file = write_apng(1, 1, {Frame{}, Frame{}});
    const Bytes idat_first = [&] {
        Bytes f(file.begin(), file.begin() + 8 + 25);  // signature and IHDR
        append_png_chunk(f, "IDAT", zlib_rows(1, 1, {kRed}));
        f.insert(f.end(), file.begin() + 8 + 25, file.end());
        return f;
    }();
    const std::vector<ImageFrame> two = decode_apng_frames(idat_first, w, h);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(px(two[0], 1, 0, 0), (Px{0, 0, 0, 255}));
    // No acTL, or one frame: the still is shown.
    EXPECT_TRUE(decode_apng_frames(write_apng(1, 1, {Frame{}, Frame{}}, false), w, h).empty());
    EXPECT_TRUE(decode_apng_frames(write_apng(1, 1, {Frame{}}), w, h).empty());
}

TEST(ApngFrames, BadFramesEndTheList) {
    uint32_t w = 0, h = 0;
    Frame ok, wide, empty_side;
    wide.x = 1, wide.w = 2;  // passes the 2-pixel canvas
    EXPECT_EQ(decode_apng_frames(write_apng(2, 1, {ok, ok, wide, ok}), w, h).size(), 2u);
    EXPECT_TRUE(decode_apng_frames(write_apng(2, 1, {ok, wide, ok}), w, h).empty());
    // Offsets near 2^32 do not wrap around.
    Frame wrap;
    wrap.x = 0xFFFFFFFFu;
    EXPECT_EQ(decode_apng_frames(write_apng(2, 1, {ok, ok, wrap}), w, h).size(), 2u);
    empty_side.w = 0;
    EXPECT_EQ(decode_apng_frames(write_apng(2, 1, {ok, ok, empty_side}), w, h).size(), 2u);
    // Data stb_image cannot read.
    Frame junk;
    junk.data = {1, 2, 3, 4, 5};
    EXPECT_EQ(decode_apng_frames(write_apng(2, 1, {ok, ok, junk}), w, h).size(), 2u);
}

// Lines that reached the logger since the capture began.
struct Warnings : LogSink {
    std::mutex mutex;
    std::vector<std::string> lines;
    void write(const LogRecord& r) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(r.text);
    }
    static Warnings& get() {
        static Warnings* s = [] {
            auto owned = std::make_unique<Warnings>();
            Warnings* raw = owned.get();
            add_log_sink(std::move(owned));
            return raw;
        }();
        return *s;
    }
};

TEST(ApngFrames, AFrameThatInflatesPastItsSizeStopsAtItsSize) {
    // 1 x 1 declared, 96 MiB of rows inside: its one row is inflated and
    // read, the rest never.
    Bytes raw(96u << 20, 0);
    uLongf size = compressBound(uLong(raw.size()));
    Bytes bomb(size);
    compress2(bomb.data(), &size, raw.data(), uLong(raw.size()), 9);
    bomb.resize(size);
    raw = {};
    Frame ok, big;
    big.data = bomb;
    set_log_threshold(log_info);
    Warnings& log = Warnings::get();
    const size_t start = log.lines.size();
    uint32_t w = 0, h = 0;
    EXPECT_EQ(decode_apng_frames(write_apng(1, 1, {ok, ok, big}), w, h).size(), 3u);
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(std::find(log.lines.begin() + ptrdiff_t(start), log.lines.end(), "apng: frame 3 of 3 not decoded"),
              log.lines.end());
}

TEST(ApngFrames, ListSizeIsCapped) {
    uint32_t w = 0, h = 0;
    // 2 frames of 8192 x 8192 pass the whole list's pixel cap.
    Frame f;
    Bytes file = write_apng(8192, 8192, {f, f});
    EXPECT_TRUE(decode_apng_frames(file, w, h).empty());
    EXPECT_EQ(w, 8192u);
    // Two 1 x 1 frames' data could not fill a quarter of a 2048 x 2048
    // canvas (deflate gives at most 1032 bytes for one): no list, and no
    // canvas allocated. Frames that cover it make one.
    EXPECT_TRUE(decode_apng_frames(write_apng(2048, 2048, {f, f}), w, h).empty());
    Frame whole;
    whole.w = whole.h = 2048;
    EXPECT_EQ(decode_apng_frames(write_apng(2048, 2048, {whole, whole}), w, h).size(), 2u);
    // More frames than a list may hold: the first that many, flagged.
    bool stopped = false;
    const std::vector<Frame> many(frame_list_frame_limit + 2, f);
    EXPECT_EQ(decode_apng_frames(write_apng(1, 1, many), w, h, nullptr, &stopped).size(), frame_list_frame_limit);
    EXPECT_TRUE(stopped);
    const std::vector<Frame> exact(frame_list_frame_limit, f);
    EXPECT_EQ(decode_apng_frames(write_apng(1, 1, exact), w, h, nullptr, &stopped).size(), frame_list_frame_limit);
    EXPECT_FALSE(stopped);
    // Three canvases of 4730 x 4730 pass the pixel cap where two do not: the
    // first two play, flagged, instead of none.
    Frame large;
    large.w = large.h = 4730;
    EXPECT_EQ(decode_apng_frames(write_apng(4730, 4730, {large, large, large}), w, h, nullptr, &stopped).size(), 2u);
    EXPECT_TRUE(stopped);
}

TEST(ApngFrames, RoomInAListOfFrames) {
    struct Case {
        uint32_t width, height;
        uint64_t room;
    } cases[] = {
        {0, 5, frame_list_frame_limit},
        {1, 1, frame_list_frame_limit},
        {8192, 8192, 1},
        {4730, 4730, 2},
        {65536, 65536, 0},  // the product passes 32 bits
        {4096, 4096, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_list_room(c.width, c.height), c.room) << c.width << " x " << c.height;
}

TEST(ApngFrames, EveryTruncationGivesFewerFrames) {
    Frame a, b, c;
    a.w = 2, a.colour = kRed;
    b.colour = kGreen;
    c.x = 1, c.colour = kBlue;
    const Bytes file = write_apng(2, 1, {a, b, c});
    uint32_t w = 0, h = 0;
    size_t previous = 0;
    for (size_t n = 0; n <= file.size(); ++n) {
        const std::vector<ImageFrame> frames = decode_apng_frames(Bytes(file.begin(), file.begin() + ptrdiff_t(n)), w, h);
        EXPECT_TRUE(frames.empty() || frames.size() >= previous) << n;
        if (!frames.empty()) previous = frames.size();
        for (const ImageFrame& f : frames) EXPECT_EQ(f.rgba.size(), 8u);
    }
    EXPECT_EQ(previous, 3u);
}

// The last frames of the APNG cases in Pillow's test pictures at two
// points. Where Pillow's own tests expect other values, they follow its own
// compositing (palette frames pasted without blending, its alpha rule);
// the values here follow the straight-alpha "over" of the APNG format.
TEST(ApngFrames, PillowCasesShowTheirLastFrame) {
    TW_NEED_SAMPLES(dir, "pillow");
    const Px kStill{-1, -1, -1, -1};
    struct Case {
        const char* name;
        Px at_origin, at_middle;  // last frame, pixels (0, 0) and (64, 32); kStill: no list
    } cases[] = {
        {"apng/dispose_op_none.png", kGreen, kGreen},
        {"apng/dispose_op_background.png", kClear, kClear},
        {"apng/dispose_op_background_final.png", kGreen, kGreen},
        {"apng/dispose_op_previous.png", kGreen, kGreen},
        {"apng/dispose_op_previous_final.png", kGreen, kGreen},
        {"apng/dispose_op_previous_first.png", kClear, kClear},
        {"apng/dispose_op_none_region.png", kGreen, kGreen},
        {"apng/dispose_op_background_before_region.png", kClear, kClear},
        {"apng/dispose_op_background_region.png", kBlue, kClear},
        {"apng/dispose_op_previous_region.png", kGreen, kGreen},
        {"apng/dispose_op_previous_frame.png", kRed, kGreen},
        {"apng/blend_op_source_solid.png", kGreen, kGreen},
        {"apng/blend_op_source_transparent.png", kClear, kClear},
        {"apng/blend_op_source_near_transparent.png", {0, 255, 0, 2}, {0, 255, 0, 2}},
        {"apng/blend_op_over.png", kGreen, kGreen},
        // Nearly transparent green blended over the opaque green first frame
        // keeps it opaque.
        {"apng/blend_op_over_near_transparent.png", kGreen, kGreen},
        {"apng/fctl_actl.png", kGreen, kGreen},
        // Blue at half alpha over the first frame's opaque black (16-bit
        // samples reduced to 8).
        {"apng/mode_16bit.png", {0, 0, 128, 255}, {0, 0, 128, 255}},
        {"apng/mode_greyscale.png", {128, 128, 128, 255}, {255, 255, 255, 255}},
        // White at half alpha over opaque black.
        {"apng/mode_greyscale_alpha.png", {128, 128, 128, 255}, {128, 128, 128, 255}},
        {"apng/mode_palette.png", kGreen, kGreen},
        // Half-transparent blue (its tRNS) blended over the opaque black of
        // the first frame.
        {"apng/mode_palette_1bit_alpha.png", {0, 0, 128, 255}, {0, 0, 128, 255}},
        {"apng/single_frame_default.png", kStill, kStill},  // one frame: the still is shown
        {"apng/single_frame.png", kStill, kStill},
        {"apng/chunk_no_actl.png", kStill, kStill},
        {"apng/split_fdat.png", kStill, kStill},  // its only frame follows a default image
        {"apng/split_fdat_zero_chunk.png", kStill, kStill},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        const std::vector<ImageFrame> frames = decode_apng_frames(tw_test::read_sample(dir / c.name), w, h);
        if (c.at_origin == kStill) {
            EXPECT_TRUE(frames.empty()) << c.name;
            continue;
        }
        ASSERT_GE(frames.size(), 2u) << c.name;
        ASSERT_GT(w, 64u) << c.name;
        EXPECT_EQ(px(frames.back(), w, 0, 0), c.at_origin) << c.name;
        EXPECT_EQ(px(frames.back(), w, 64, 32), c.at_middle) << c.name;
    }
    // delay.png: a default image, then frames of 50/100, 100/100,
    // 10000/20000 and 1/1 seconds.
    uint32_t w = 0, h = 0;
    const std::vector<ImageFrame> delays = decode_apng_frames(tw_test::read_sample(dir / "apng/delay.png"), w, h);
    ASSERT_EQ(delays.size(), 4u);
    EXPECT_EQ(delays[0].delay_ms, 500u);
    EXPECT_EQ(delays[1].delay_ms, 1000u);
    EXPECT_EQ(delays[2].delay_ms, 500u);
    EXPECT_EQ(delays[3].delay_ms, 1000u);
}

}  // namespace
