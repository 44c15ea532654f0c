#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gif_test_writer.h"
#include "log_capture.h"
#include "sample_files.h"
#include "scaled_check.h"
#include "tarnwick/base/log.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/codecs/gif_frames.h"

using namespace tarnwick;
using gif_test::Bytes;

namespace {

const ImageDecoder& gif() {
    static const auto d = make_gif_decoder();
    return *d;
}

using Px = std::array<int, 4>;

// Pixel (x, y) as 8-bit values back from the linear floats.
Px at(const Image& img, uint32_t x, uint32_t y) {
    const auto& t = gamma22_table();
    const float* p = &img.pixels[(size_t(y) * img.width + x) * 4];
    Px v{};
    for (int c = 0; c < 3; ++c) v[size_t(c)] = int(std::lower_bound(t.begin(), t.end(), p[c]) - t.begin());
    v[3] = int(p[3] * 255.0f + 0.5f);
    return v;
}

Px frame_px(const ImageFrame& f, uint32_t w, uint32_t x, uint32_t y) {
    const uint8_t* p = f.rgba.data() + (size_t(y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

const std::vector<uint32_t> kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

gif_test::Image solid(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t index) {
    gif_test::Image im;
    im.left = x, im.top = y, im.width = w, im.height = h;
    im.indices.assign(size_t(w) * h, index);
    return im;
}

using tw_test::LogCapture;

TEST(GifDecoder, RefusesBrokenHeadersAndBlocksInWords) {
    const Bytes header = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0};
    const Bytes global = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 1, 2, 3, 4, 5, 6};
    auto with = [](Bytes head, std::initializer_list<uint8_t> tail) {
        head.insert(head.end(), tail);
        return head;
    };
    const Bytes descriptor = {',', 0, 0, 0, 0, 2, 0, 2, 0, 0};
    Bytes no_lzw = with(global, {});
    no_lzw.insert(no_lzw.end(), descriptor.begin(), descriptor.end());
    struct Case {
        const char* what;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"12 bytes", Bytes(header.begin(), header.begin() + 12), "gif: shorter than a header"},
        {"bad signature", with({'G', 'I', 'F', '8', '8', 'a', 4, 0, 4, 0, 0, 0, 0}, {}), "gif: not a GIF (bad signature)"},
        {"header only", header, "gif: no image frame"},
        {"trailer first", with(header, {';'}), "gif: no image frame"},
        {"global table cut", Bytes(global.begin(), global.end() - 1), "gif: truncated global colour table"},
        {"lone bang", with(header, {'!'}), "gif: truncated extension"},
        {"short control", with(header, {'!', 0xF9, 4, 1, 0}), "gif: truncated graphic control extension"},
        {"comment cut", with(header, {'!', 0xFE, 5, 'a', 'b'}), "gif: truncated extension blocks"},
        {"comment unterminated", with(header, {'!', 0xFE, 1, 'a'}), "gif: truncated extension blocks"},
        {"unknown block", with(header, {'x'}), "gif: unknown block type"},
        {"descriptor cut", with(global, {',', 0, 0, 0, 0, 2, 0, 2}), "gif: truncated image descriptor"},
        {"local table cut", with(header, {',', 0, 0, 0, 0, 2, 0, 2, 0, 0x81, 1, 2, 3}), "gif: truncated local colour table"},
        {"no table", with(header, {',', 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 0}), "gif: frame has no colour table"},
        {"zero width", with(global, {',', 0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 0}), "gif: frame has zero extent"},
        {"no root size", no_lzw, "gif: truncated before the LZW stream"},
        {"root size 12", with(no_lzw, {12, 0}), "gif: LZW root code size out of range"},
        {"root size 0", with(no_lzw, {0, 0}), "gif: LZW root code size out of range"},
        // 3-bit codes: clear (4) then end (5) right away, then padding.
        {"empty stream", with(no_lzw, {2, 3, 0x2C, 0, 0, 0}), "gif: the LZW stream decoded no pixels"},
        // Three 3-bit codes give at most 1 + 2 + 3 pixels, fewer than a
        // quarter of the 4 x 4 screen the 2 x 2 image sits on.
        {"screen beyond the data", with(no_lzw, {2, 1, 0x2C, 0}), "gif: the file ends before its pixels"},
    };
    for (const Case& c : cases) {
        Result<Image> r = gif().decode(c.bytes);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.text) << c.what;
    }
    // The probe answers with the screen size whenever it was read.
    Result<ImageInfo> info = gif().probe(header);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->width, 4u);
    EXPECT_EQ(info->channels, 4u);
    EXPECT_FALSE(gif().probe(Bytes(header.begin(), header.begin() + 12)).ok());
    Result<ImageInfo> zero = gif().probe(with({'G', 'I', 'F', '8', '7', 'a', 0, 0, 0, 0, 0x80, 0, 0, 1, 2, 3, 4, 5, 6},
                                              {',', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error(), "gif: frame has zero extent");
    EXPECT_TRUE(gif().sniff(Bytes{'G', 'I', 'F', '8', '7', 'a'}));
    EXPECT_FALSE(gif().sniff(Bytes{'G', 'I', 'F', '8', '7'}));
}

TEST(GifDecoder, StillSitsOnACanvasThatGrowsToHoldIt) {
    gif_test::Image im = solid(5, 5, 8, 8, 1);
    const Bytes file = gif_test::write_gif(10, 10, kFour, {im});
    Result<Image> r = gif().decode(file);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 13u);
    EXPECT_EQ(r->height, 13u);
    EXPECT_EQ(r->transfer, 1u);
    EXPECT_EQ(at(*r, 0, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(at(*r, 5, 5), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(*r, 12, 12), (Px{0, 255, 0, 255}));
    Result<ImageInfo> info = gif().probe(file);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->width, 13u);
    EXPECT_EQ(info->channels, 4u);

    // A full-screen opaque image probes as 3 channels; transparency makes it 4
    // and shows transparent black at the transparent index.
    gif_test::Image full = solid(0, 0, 2, 1, 0);
    full.indices = {0, 2};
    EXPECT_EQ(gif().probe(gif_test::write_gif(2, 1, kFour, {full}))->channels, 3u);
    full.gce = true;
    full.transparent = true;
    full.transparent_index = 2;
    const Bytes clear = gif_test::write_gif(2, 1, kFour, {full});
    EXPECT_EQ(gif().probe(clear)->channels, 4u);
    Result<Image> c = gif().decode(clear);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(at(*c, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(*c, 1, 0), (Px{0, 0, 0, 0}));
}

TEST(GifDecoder, InterlacedRowsLandInPassOrder) {
    // Row k of the stream holds index k (a 16-colour local table of greys).
    gif_test::Image im;
    im.width = 1, im.height = 16, im.interlaced = true, im.root = 4;
    for (uint32_t i = 0; i < 16; ++i) im.local.push_back(i * 0x101010u);
    for (uint8_t k = 0; k < 16; ++k) im.indices.push_back(k);
    Result<Image> r = gif().decode(gif_test::write_gif(1, 16, {}, {im}));
    ASSERT_TRUE(r.ok()) << r.error();
    const int expected_row_of_stream_row[16] = {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(at(*r, 0, uint32_t(expected_row_of_stream_row[k]))[0], k * 16) << k;
}

TEST(GifDecoder, LzwRoundTripsAtEveryRootSize) {
    uint32_t noise = 7;
    for (unsigned root = 1; root <= 8; ++root) {
        for (bool clear_when_full : {true, false}) {
            // 300 x 100 pixels: long enough to fill the 4096-code table.
            gif_test::Image im;
            im.width = 300, im.height = 100, im.root = uint8_t(root);
            std::vector<uint32_t> table;
            for (uint32_t i = 0; i < (1u << std::max(root, 1u)); ++i) table.push_back((i * 0x010307u + 0x102030u) & 0xFFFFFFu);
            im.local = table;
            const uint32_t colours = 1u << root;
            for (size_t i = 0; i < size_t(im.width) * im.height; ++i) {
                noise = noise * 1664525u + 1013904223u;
                // Mostly runs, sometimes noise: both long and short strings.
                im.indices.push_back(uint8_t(((i / 7) % 3 == 0 ? (noise >> 24) : (i / 50)) % colours));
            }
            im.lzw = gif_test::lzw_encode(im.indices, root, clear_when_full);
            Result<Image> r = gif().decode(gif_test::write_gif(300, 100, {}, {im}));
            ASSERT_TRUE(r.ok()) << r.error();
            size_t wrong = 0;
            for (uint32_t y = 0; y < 100; ++y)
                for (uint32_t x = 0; x < 300; ++x) {
                    const uint32_t c = table[im.indices[size_t(y) * 300 + x]];
                    wrong += at(*r, x, y) != Px{int(c >> 16), int((c >> 8) & 255), int(c & 255), 255};
                }
            EXPECT_EQ(wrong, 0u) << "root " << root << (clear_when_full ? " with clears" : " without clears");
        }
    }
}

TEST(GifDecoder, DamagedStreamsStopAndLeaveTheRestBlank) {
    LogCapture log;
    // 3-bit codes (root 2): clear 4, end 5, first free 6.
    auto pack = [](std::initializer_list<uint32_t> codes) {
        Bytes out;
        uint32_t acc = 0, held = 0;
        for (uint32_t c : codes) {
            acc |= c << held;
            held += 3;
            while (held >= 8) out.push_back(uint8_t(acc)), acc >>= 8, held -= 8;
        }
        if (held) out.push_back(uint8_t(acc));
        return out;
    };
    struct Case {
        std::initializer_list<uint32_t> codes;
        uint32_t pixels;  // decoded before the stream stops
    } cases[] = {
        {{4, 1, 6, 5}, 3},     // 6 is the code being defined: "1" + its own first byte
        {{4, 1, 7, 1}, 1},     // 7 is beyond the next free code (6): decoding stops
        {{4, 6, 1, 1}, 0},     // no previous code: anything above the end code stops
        {{4, 2, 4, 1, 5}, 2},  // a clear in the middle forgets the previous code
    };
    // One pixel a row: each case stops after `pixels` of its 4 rows.
    for (const Case& c : cases) {
        gif_test::Image im;
        im.width = 1, im.height = 4, im.root = 2;
        im.gce = true, im.transparent_index = 3;
        im.lzw = pack(c.codes);
        Result<Image> r = gif().decode(gif_test::write_gif(1, 4, kFour, {im}));
        if (c.pixels == 0) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "gif: the LZW stream decoded no pixels");
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        for (uint32_t y = c.pixels; y < 4; ++y) EXPECT_EQ(at(*r, 0, y), (Px{0, 0, 0, 0})) << y;
        const std::string n = std::to_string(c.pixels);
        EXPECT_EQ(r->note, "gif: the pixel data ends after " + n + " of 4 rows (the last complete one is row " + n +
                               " from the top); the rest is left blank");
        if (c.pixels == 3) {
            for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(at(*r, 0, y), (Px{0, 255, 0, 255})) << y;
        }
        if (c.pixels == 2) {
            EXPECT_EQ(at(*r, 0, 1), (Px{0, 255, 0, 255}));
        }
    }

    // Half a stream, transparent index set: the lower half is transparent.
    gif_test::Image half = solid(0, 0, 4, 4, 1);
    half.gce = true, half.transparent = true, half.transparent_index = 0;
    Bytes codes = gif_test::lzw_encode(Bytes(8, 1), 8);
    codes.pop_back();  // no end code: the data just ends after 8 pixels
    half.lzw = codes;
    Result<Image> h = gif().decode(gif_test::write_gif(4, 4, kFour, {half}));
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(at(*h, 3, 1), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(*h, 0, 2), (Px{0, 0, 0, 0}));

    // An index past a 2-entry table is transparent black.
    gif_test::Image beyond = solid(0, 0, 2, 1, 0);
    beyond.indices = {1, 3};
    Result<Image> b = gif().decode(gif_test::write_gif(2, 1, {0x112233, 0x445566}, {beyond}));
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(at(*b, 0, 0), (Px{0x44, 0x55, 0x66, 255}));
    EXPECT_EQ(at(*b, 1, 0), (Px{0, 0, 0, 0}));

    // Sub-blocks cut short: a warn line, and what arrived is shown.
    Bytes cut = gif_test::write_gif(4, 4, kFour, {solid(0, 0, 4, 4, 2)}, false);
    cut.resize(cut.size() - 1);
    Result<Image> c = gif().decode(cut);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_TRUE(log.has("gif: LZW sub-blocks are truncated"));
}

// A three-frame animation on a 4 x 4 screen; every cut of it must give a
// text or a picture, and a frame list no longer than the whole file's.
TEST(GifDecoder, EveryTruncationGivesATextOrAPicture) {
    set_log_threshold(log_off);
    gif_test::Image a = solid(0, 0, 4, 4, 0), b = solid(1, 1, 2, 2, 1), c = solid(0, 0, 1, 1, 2);
    a.gce = b.gce = c.gce = true;
    b.local = {0x123456, 0x654321};
    const Bytes file = gif_test::write_gif(4, 4, kFour, {a, b, c});
    size_t previous_frames = 0;
    for (size_t n = 0; n <= file.size(); ++n) {
        const Bytes part(file.begin(), file.begin() + ptrdiff_t(n));
        Result<Image> r = gif().decode(part);
        if (r.ok()) EXPECT_TRUE(r->valid());
        else EXPECT_EQ(r.error().rfind("gif: ", 0), 0u) << r.error();
        uint32_t w = 0, h = 0;
        const std::vector<ImageFrame> frames = decode_gif_frames(part, w, h);
        EXPECT_GE(frames.size(), previous_frames == 1 ? 0u : previous_frames) << n;
        if (!frames.empty()) previous_frames = frames.size();
        for (const ImageFrame& f : frames) EXPECT_EQ(f.rgba.size(), 64u);
    }
    uint32_t w = 0, h = 0;
    EXPECT_EQ(decode_gif_frames(file, w, h).size(), 3u);
    set_log_threshold(log_info);
}

TEST(GifFrames, DisposalsComposeAsTheFileAsks) {
    // Frame 1 fills the 4 x 2 screen red; frame 2 draws green at (1, 0)
    // 2 x 1 with disposal d; frame 3 draws blue at (0, 1), 1 x 1.
    struct Case {
        uint8_t disposal;
        Px after_at_1_0;  // what frame 3 shows where frame 2 drew
    } cases[] = {
        {0, {0, 255, 0, 255}}, {1, {0, 255, 0, 255}}, {2, {0, 0, 0, 0}}, {3, {255, 0, 0, 255}}, {7, {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        gif_test::Image first = solid(0, 0, 4, 2, 0), second = solid(1, 0, 2, 1, 1), third = solid(0, 1, 1, 1, 2);
        second.gce = true, second.disposal = c.disposal;
        uint32_t w = 0, h = 0;
        const std::vector<ImageFrame> frames =
            decode_gif_frames(gif_test::write_gif(4, 2, kFour, {first, second, third}), w, h);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(w, 4u);
        EXPECT_EQ(h, 2u);
        EXPECT_EQ(frame_px(frames[1], w, 1, 0), (Px{0, 255, 0, 255}));
        EXPECT_EQ(frame_px(frames[2], w, 1, 0), c.after_at_1_0) << int(c.disposal);
        EXPECT_EQ(frame_px(frames[2], w, 3, 0), (Px{255, 0, 0, 255}));  // outside frame 2's rectangle
        EXPECT_EQ(frame_px(frames[2], w, 0, 1), (Px{0, 0, 255, 255}));
    }

    // Transparent pixels of a frame keep what the canvas had.
    gif_test::Image base = solid(0, 0, 2, 1, 0), over = solid(0, 0, 2, 1, 3);
    over.indices = {3, 1};
    over.gce = true, over.transparent = true, over.transparent_index = 3;
    uint32_t w = 0, h = 0;
    std::vector<ImageFrame> frames = decode_gif_frames(gif_test::write_gif(2, 1, kFour, {base, over}), w, h);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frame_px(frames[1], w, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(frame_px(frames[1], w, 1, 0), (Px{0, 255, 0, 255}));
}

TEST(GifFrames, DelaysAndControlValuesBelongToOneImage) {
    struct Case {
        uint16_t delay;  // hundredths
        uint32_t ms;
    } cases[] = {{0, 100}, {1, 100}, {2, 20}, {7, 70}, {65535, 655350}};
    std::vector<gif_test::Image> images;
    for (const Case& c : cases) {
        gif_test::Image im = solid(0, 0, 1, 1, 0);
        im.gce = true, im.delay = c.delay;
        images.push_back(im);
    }
    // No extension of its own: delay 0 (shown 100 ms), no transparency,
    // although the one before set both.
    images.back().transparent = true;
    gif_test::Image plain = solid(0, 0, 1, 1, 0);
    images.push_back(plain);
    uint32_t w = 0, h = 0;
    const std::vector<ImageFrame> frames = decode_gif_frames(gif_test::write_gif(1, 1, kFour, images), w, h);
    ASSERT_EQ(frames.size(), 6u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(frames[i].delay_ms, cases[i].ms) << i;
    EXPECT_EQ(frames[5].delay_ms, 100u);
    EXPECT_EQ(frame_px(frames[5], 1, 0, 0), (Px{255, 0, 0, 255}));
}

TEST(GifFrames, ListEndsAtTheFirstBadImageAndNeedsTwoFrames) {
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(decode_gif_frames(gif_test::write_gif(2, 2, kFour, {solid(0, 0, 2, 2, 1)}), w, h).empty());
    EXPECT_EQ(w, 2u);
    const gif_test::Image a = solid(0, 0, 2, 2, 0), b = solid(0, 0, 2, 2, 1);
    gif_test::Image zero = solid(0, 0, 0, 2, 1), twelve = solid(0, 0, 2, 2, 1);
    twelve.lzw = {0x00};
    twelve.root = 12;
    EXPECT_EQ(decode_gif_frames(gif_test::write_gif(2, 2, kFour, {a, b, zero, a}), w, h).size(), 2u);
    EXPECT_EQ(decode_gif_frames(gif_test::write_gif(2, 2, kFour, {a, b, twelve, a}), w, h).size(), 2u);
    // A last image whose sub-blocks are cut is still the last frame.
    Bytes cut = gif_test::write_gif(2, 2, kFour, {a, b, a}, false);
    cut.resize(cut.size() - 1);
    EXPECT_EQ(decode_gif_frames(cut, w, h).size(), 3u);
    // A screen side of 0 and a bad signature give nothing.
    EXPECT_TRUE(decode_gif_frames(gif_test::write_gif(0, 2, kFour, {a, b}), w, h).empty());
    EXPECT_TRUE(decode_gif_frames(Bytes{'G', 'I', 'F'}, w, h).empty());
}

TEST(GifFrames, ImagesReachingPastTheScreenAreClipped) {
    // A 60000 x 3 image on a 3 x 2 screen: clipped, not allocated whole, and
    // its rows below the screen are never drawn. Interlaced too.
    for (bool interlaced : {false, true}) {
        gif_test::Image wide = solid(1, 1, 60000, 3, 2);
        wide.interlaced = interlaced;
        uint32_t w = 0, h = 0;
        const std::vector<ImageFrame> frames =
            decode_gif_frames(gif_test::write_gif(3, 2, kFour, {solid(0, 0, 3, 2, 0), wide}), w, h);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].rgba.size(), 24u);
        EXPECT_EQ(frame_px(frames[1], 3, 0, 1), (Px{255, 0, 0, 255}));
        EXPECT_EQ(frame_px(frames[1], 3, 1, 1), (Px{0, 0, 255, 255}));
        EXPECT_EQ(frame_px(frames[1], 3, 2, 1), (Px{0, 0, 255, 255}));
        EXPECT_EQ(frame_px(frames[1], 3, 2, 0), (Px{255, 0, 0, 255}));
    }
    // A frame entirely off the screen draws nothing, and disposal 2 of it
    // clears nothing.
    gif_test::Image off = solid(9, 9, 4, 4, 1);
    off.gce = true, off.disposal = 2;
    uint32_t w = 0, h = 0;
    const std::vector<ImageFrame> frames =
        decode_gif_frames(gif_test::write_gif(3, 2, kFour, {solid(0, 0, 3, 2, 0), off, solid(0, 0, 1, 1, 0)}), w, h);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].rgba, frames[0].rgba);
    EXPECT_EQ(frames[2].rgba, frames[0].rgba);
}

TEST(GifFrames, ListSizeIsCapped) {
    // 2 frames of 8192 x 8192 pass the 64 Mi pixel cap of a whole list: no
    // frames (the still is shown); the LZW data is never decoded.
    uint32_t w = 0, h = 0;
    const gif_test::Image a = solid(0, 0, 1, 1, 0);
    EXPECT_TRUE(decode_gif_frames(gif_test::write_gif(8192, 8192, kFour, {a, a}), w, h).empty());
    EXPECT_EQ(w, 8192u);
    // Two 1 x 1 images cannot fill a quarter of 8192 x 4096: no list. With
    // 1,200 bytes of 3-bit codes each they could (up to 1 + 2 + ... + 3,200
    // pixels; every zero code is a pixel).
    EXPECT_TRUE(decode_gif_frames(gif_test::write_gif(8192, 4096, kFour, {a, a}), w, h).empty());
    gif_test::Image coded = a;
    coded.root = 2;
    coded.lzw = Bytes(1200, 0);
    EXPECT_EQ(decode_gif_frames(gif_test::write_gif(8192, 4096, kFour, {coded, coded}), w, h).size(), 2u);
    // More images than a list may hold: the list has the first that many.
    const std::vector<gif_test::Image> many(frame_list_frame_limit + 3, a);
    EXPECT_EQ(decode_gif_frames(gif_test::write_gif(1, 1, kFour, many), w, h).size(), frame_list_frame_limit);
}

#ifndef _WIN32
// The frames ImageMagick composes (-coalesce) for a file, as RGBA bytes;
// empty when it is not at hand.
std::vector<Bytes> reference_frames(const std::filesystem::path& file, uint32_t w, uint32_t h) {
    // ctest runs tests in parallel: one output file per test and picture.
    const std::string out = testing::TempDir() + "/gif_reference_" +
                            testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                            file.stem().string() + ".rgba";
    const std::string command = "convert '" + file.string() + "' -coalesce -depth 8 rgba:'" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    const Bytes all = tw_test::read_sample(out);
    std::remove(out.c_str());
    const size_t frame = size_t(w) * h * 4;
    std::vector<Bytes> frames;
    for (size_t at = 0; frame && at + frame <= all.size(); at += frame)
        frames.emplace_back(all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + frame));
    return frames;
}

// Pixels that differ, counting every transparent pixel as the same
// whatever colour it carries.
size_t differing(const Bytes& a, const Bytes& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4) {
        if (a[i + 3] == 0 && b[i + 3] == 0) continue;
        n += !std::equal(a.begin() + ptrdiff_t(i), a.begin() + ptrdiff_t(i + 4), b.begin() + ptrdiff_t(i));
    }
    return n + (a.size() != b.size() ? 1 : 0);
}

// The frame list against ImageMagick's composition, and the still against
// the first frame where the first image fits the screen.
void expect_frames_as_imagemagick(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const Bytes file = tw_test::read_sample(path);
    uint32_t w = 0, h = 0;
    const std::vector<ImageFrame> frames = decode_gif_frames(file, w, h);
    const std::vector<Bytes> expected = reference_frames(path, w, h);
    ASSERT_FALSE(expected.empty()) << name;
    if (frames.empty()) {
        EXPECT_EQ(expected.size(), 1u) << name;
    } else {
        ASSERT_EQ(frames.size(), expected.size()) << name;
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(differing(frames[i].rgba, expected[i]), 0u) << name << " frame " << i;
    }
    Result<Image> still = gif().decode(file);
    ASSERT_TRUE(still.ok()) << name << ": " << still.error();
    if (still->width != w || still->height != h) return;
    size_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* q = expected[0].data() + (size_t(y) * w + x) * 4;
            const Px p = at(*still, x, y);
            wrong += !(p[3] == 0 && q[3] == 0) && p != Px{q[0], q[1], q[2], q[3]};
        }
    EXPECT_EQ(wrong, 0u) << name;
}

bool have_imagemagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

TEST(GifFrames, PillowAnimationsMatchImageMagicksComposition) {
    TW_NEED_SAMPLES(dir, "pillow");
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const char* name : {"dispose_bgnd.gif", "dispose_bgnd_rgba.gif", "dispose_bgnd_transparency.gif",
                             "dispose_none.gif", "dispose_none_load_end.gif", "dispose_prev.gif",
                             "dispose_prev_first_frame.gif", "transparent_dispose.gif", "iss634.gif",
                             "different_transparency.gif", "duplicate_frame.gif", "second_frame_comment.gif",
                             "comment_after_last_frame.gif", "palette_not_needed_for_second_frame.gif",
                             "missing_background.gif", "first_frame_transparency.gif"})
        expect_frames_as_imagemagick(dir / name);
}

TEST(GifFrames, GiflibPicturesMatchImageMagick) {
    TW_NEED_SAMPLES(dir, "giflib");
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".gif") {
            expect_frames_as_imagemagick(entry.path());
            ++seen;
        }
    EXPECT_GE(seen, 8u);
}

TEST(GifDecoder, PillowStillsMatchImageMagick) {
    TW_NEED_SAMPLES(dir, "pillow");
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const char* name : {"hopper.gif", "chi.gif", "test.colors.gif", "text_mono.gif", "transparent.gif",
                             "hopper_zero_comment_subblocks.gif", "test_extents.gif",
                             // LZW root code size 11: codes from 12 bits wide, roots taken modulo 256
                             "issue_2811.gif"}) {
        const Bytes file = tw_test::read_sample(dir / name);
        Result<Image> r = gif().decode(file);
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        const std::vector<Bytes> expected = reference_frames(dir / name, r->width, r->height);
        ASSERT_FALSE(expected.empty()) << name;
        size_t wrong = 0;
        for (uint32_t y = 0; y < r->height; ++y)
            for (uint32_t x = 0; x < r->width; ++x) {
                const uint8_t* q = expected[0].data() + (size_t(y) * r->width + x) * 4;
                const Px p = at(*r, x, y);
                wrong += !(p[3] == 0 && q[3] == 0) && p != Px{q[0], q[1], q[2], q[3]};
            }
        EXPECT_EQ(wrong, 0u) << name;
        EXPECT_TRUE(r->note.empty()) << name;
    }
}
#endif

}  // namespace

// A thumbnail box-filters the 8-bit canvas; it must be the full decode
// shrunk afterwards: a canvas around a small image, interlaced rows,
// transparency, a stream cut short, and giflib's own pictures.
TEST(GifDecoder, ScaledMatchesFullThenShrunk) {
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 256; ++i) palette.push_back((i * 0x3A1F07u) & 0xFFFFFF);
    auto image = [&](uint16_t left, uint16_t top, uint16_t w, uint16_t h, bool interlaced) {
        gif_test::Image im;
        im.left = left, im.top = top, im.width = w, im.height = h, im.interlaced = interlaced;
        for (size_t i = 0; i < size_t(w) * h; ++i) im.indices.push_back(uint8_t((i * 7 + i / w * 13) % 256));
        return im;
    };
    gif_test::Image clear = image(0, 0, 33, 21, false);
    clear.gce = clear.transparent = true;
    clear.transparent_index = 7;
    std::vector<std::pair<const char*, Bytes>> files = {
        {"plain", gif_test::write_gif(37, 23, palette, {image(0, 0, 37, 23, false)})},
        {"on a larger screen", gif_test::write_gif(40, 30, palette, {image(5, 3, 20, 17, false)})},
        {"interlaced", gif_test::write_gif(31, 29, palette, {image(0, 0, 31, 29, true)})},
        {"transparent", gif_test::write_gif(33, 21, palette, {clear})},
    };
    Bytes cut = files[0].second;
    cut.resize(cut.size() - cut.size() / 4);
    files.push_back({"cut short", cut});
    // giflib's pictures where the sample cache has them.
    const std::filesystem::path dir = tw_test::sample_folder("samples-giflib", "fetch-image-samples.sh");
    if (!dir.empty())
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".gif") files.push_back({"giflib", tw_test::read_sample(entry.path())});
    for (const auto& [what, file] : files) tw_test::expect_scaled_matches_full(gif(), what, file, {1, 9, 64});
}
