/*
 * Checks how animated GIF, PNG, WebP and Aseprite bytes are recognised and how their frames are
 * loaded into one tall strip. The small builders make byte arrays in memory, some only a header or
 * a chain of empty chunks, which is enough for is_animated because it is expected to answer
 * without decoding. load_animated_frames is then held to one rule throughout: the strip height
 * equals the frame height times the number of durations, also when the input is cut short. The
 * tests on real files skip themselves when the samples or the apngasm program are absent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "image/codecs/gif_test_writer.h"
#include "run_program.h"
#include "samples.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/analysis/animated_frames.h"
#include "tarnwick/image/codecs/gif_frames.h"
#include "test_support.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {

// The palette behind the indices below: 0 is red, 1 green, 2 blue and 3 white.
const std::vector<uint32_t> kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// Every pixel gets the same palette index. The control extension is switched on so that the delay
// has a place in the file; it counts hundredths of a second, so 5 is read back as 50 ms.
gif_test::Image solid(uint16_t w, uint16_t h, uint8_t index, uint16_t delay = 0) {
    gif_test::Image im;
    im.width = w, im.height = h;
    im.gce = true;
    im.delay = delay;
    im.indices.assign(size_t(w) * h, index);
    return im;
}

// PNG stores its numbers with the highest byte first, so a length of 13 goes out as 0, 0, 0, 13.
void put_be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A PNG of chunks (type, data length) with zero data and zero CRCs: only
// the chunk walk is under test.
Bytes png_chunks(std::vector<std::pair<std::string, uint32_t>> chunks, uint32_t actl_frames = 0) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const auto& [type, length] : chunks) {
        put_be32(b, length);
        b.insert(b.end(), type.begin(), type.end());
        Bytes data(length, 0);
        // The frame count is the first big-endian number in acTL, so its low 16 bits go to bytes 2
        // and 3. The length test keeps the writes inside data when a case asks for a shorter
        // chunk.
        if (type == "acTL" && length >= 4) data[3] = uint8_t(actl_frames), data[2] = uint8_t(actl_frames >> 8);
        b.insert(b.end(), data.begin(), data.end());
        put_be32(b, 0);
    }
    return b;
}

// A RIFF header of 12 bytes, a chunk header of 8 and the 10 bytes of VP8X make 30. The flags land
// at byte 20, the first of the VP8X data, where 0x02 marks animation and 0x10 alpha.
Bytes webp_head(uint8_t flags) {
    Bytes b = {'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, flags};
    b.resize(30, 0);
    return b;
}

// The magic number and the frame count are little-endian, at bytes 4 and 6. A full header takes
// 128 bytes, so the cases try 128 and 127 to pin that limit.
Bytes aseprite_head(size_t size, uint16_t frames) {
    Bytes b(size, 0);
    if (size >= 8) b[4] = 0xE0, b[5] = 0xA5, b[6] = uint8_t(frames), b[7] = uint8_t(frames >> 8);
    return b;
}

}  // namespace

TEST(AnimatedFrames, RecognisesAnimationsWithoutDecoding) {
    const Bytes one = gif_test::write_gif(4, 4, kFour, {solid(4, 4, 0)});
    gif_test::Image plain = solid(4, 4, 1);
    // This image has no control extension of its own, so the count of 2 must come from the images
    // and not from their extensions.
    plain.gce = false;
    Bytes two = gif_test::write_gif(4, 4, kFour, {solid(4, 4, 0), plain});
    // The second image's sub-blocks run past the end: the count so far.
    Bytes cut = gif_test::write_gif(4, 4, kFour, {solid(4, 4, 0), solid(4, 4, 1)}, false);
    cut.resize(cut.size() - 3);
    Bytes cut_first = one;
    // The trailer and the block terminator take the last two bytes, so removing four also cuts
    // into the data of the only image and leaves none complete.
    cut_first.resize(one.size() - 4);
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t gif_count;
        bool animated;
    } cases[] = {
        {"gif of one image", one, 1, false},
        {"gif of two with an extension between", two, 2, true},
        {"gif whose second image is cut", cut, 1, false},
        {"gif whose first image is cut", cut_first, 0, false},
        {"12 bytes", Bytes(one.begin(), one.begin() + 12), 0, false},
        {"apng with acTL of 3", png_chunks({{"IHDR", 13}, {"acTL", 8}, {"IDAT", 2}, {"IEND", 0}}, 3), 0, true},
        {"apng with acTL of 1", png_chunks({{"IHDR", 13}, {"acTL", 8}, {"IDAT", 2}, {"IEND", 0}}, 1), 0, false},
        {"acTL after the first IDAT", png_chunks({{"IHDR", 13}, {"IDAT", 2}, {"acTL", 8}, {"IEND", 0}}, 3), 0, false},
        {"acTL of length 4", png_chunks({{"IHDR", 13}, {"acTL", 4}, {"IDAT", 2}, {"IEND", 0}}, 3), 0, false},
        {"webp flagged animated", webp_head(0x02), 0, true},
        {"webp with alpha only", webp_head(0x10), 0, false},
        {"aseprite of 2 frames", aseprite_head(128, 2), 0, true},
        {"aseprite of 1 frame", aseprite_head(128, 1), 0, false},
        {"aseprite of 127 bytes", aseprite_head(127, 2), 0, false},
        {"nothing", Bytes{}, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_animated(c.bytes), c.animated) << c.name;
        // Only cases whose name starts with g have their count compared; in the other rows
        // gif_count has no effect. A new GIF case needs such a name to be counted.
        if (c.name[0] == 'g') { EXPECT_EQ(count_gif_frames(c.bytes), c.gif_count) << c.name; }
    }
    // A PNG chunk whose length passes the bytes ends the walk.
    Bytes huge = png_chunks({{"IHDR", 13}, {"acTL", 8}, {"IDAT", 2}}, 3);
    // Byte 11 is the low byte of the IHDR length, after the 8 signature bytes. It turns 13 into
    // 255, more than the 67 bytes there are, so the walk must end before it reaches an acTL that
    // would otherwise report three frames.
    huge[8 + 3] = 0xFF;
    EXPECT_FALSE(is_animated(huge));
}

TEST(AnimatedFrames, StripOfFrames) {
    // Three frames of 40 x 30: white, black, then white with a transparent
    // corner; the strip is 40 x 90.
    gif_test::Image third = solid(40, 30, 3, 25);
    third.transparent = true;
    third.transparent_index = 0;
    third.disposal = 0;
    // An image of one transparent pixel on the 40 x 30 canvas still makes a full frame, which is
    // why the strip has 90 rows and not 61.
    gif_test::Image corner = solid(1, 1, 0, 7);
    corner.transparent = true;
    corner.transparent_index = 0;
    corner.disposal = 2;
    const Bytes gif = gif_test::write_gif(40, 30, kFour, {solid(40, 30, 3, 5), solid(40, 30, 0, 1), corner});
    ASSERT_TRUE(is_animated(gif));
    const AnimatedFrames a = load_animated_frames(gif);
    ASSERT_TRUE(a.present);
    EXPECT_EQ(a.frame_width, 40u);
    EXPECT_EQ(a.frame_height, 30u);
    EXPECT_EQ(a.strip.width, 40u);
    EXPECT_EQ(a.strip.height, 90u);
    EXPECT_EQ(a.strip.pixels.size(), size_t(40) * 90 * 4);
    EXPECT_EQ(a.strip.transfer, 1u);
    EXPECT_EQ(a.durations, (std::vector<uint32_t>{50, 100, 70}));  // 10 ms is shown for 100
    EXPECT_TRUE(a.tags.empty());
    EXPECT_FALSE(a.stopped_at_limit);
    // Byte 255 is 1.0 and byte 0 is 0.0; frame 1 (red, index 0) starts at row 30.
    const float* white = a.strip.pixels.data();
    EXPECT_EQ(white[0], 1.0f);
    EXPECT_EQ(white[1], 1.0f);
    EXPECT_EQ(white[3], 1.0f);
    // Frames lie one below the other, four floats a pixel, so frame 1 begins at float 30 * 40 * 4
    // = 4800.
    const float* red = a.strip.pixels.data() + size_t(30) * 40 * 4;
    EXPECT_EQ(red[0], 1.0f);
    EXPECT_EQ(red[1], 0.0f);
    EXPECT_EQ(red[2], 0.0f);
    EXPECT_EQ(red[3], 1.0f);

    // One image, or bytes of no animation: nothing.
    EXPECT_FALSE(load_animated_frames(gif_test::write_gif(4, 4, kFour, {solid(4, 4, 0)})).present);
    EXPECT_FALSE(load_animated_frames(Bytes{1, 2, 3}).present);
    // This header passes is_animated in the test above, but no frame follows it: present depends
    // on frames that were decoded, not on what a header announces.
    EXPECT_FALSE(load_animated_frames(webp_head(0x02)).present);
    EXPECT_FALSE(load_animated_frames(aseprite_head(128, 5)).present);
}

TEST(AnimatedFrames, StopsAtTheFrameCapFlagged) {
    // More images than one list may hold: the first that many, flagged.
    const std::vector<gif_test::Image> many(frame_list_frame_limit + 3, solid(1, 1, 2));
    const Bytes gif = gif_test::write_gif(1, 1, kFour, many);
    uint32_t w = 0, h = 0;
    bool stopped = false;
    EXPECT_EQ(decode_gif_frames(gif, w, h, nullptr, &stopped).size(), frame_list_frame_limit);
    EXPECT_TRUE(stopped);
    const AnimatedFrames a = load_animated_frames(gif);
    ASSERT_TRUE(a.present);
    EXPECT_TRUE(a.stopped_at_limit);
    EXPECT_EQ(a.strip.height, frame_list_frame_limit);
    EXPECT_EQ(a.durations.size(), frame_list_frame_limit);
    // Exactly the cap is no cut; a comment after the last image is none either.
    Bytes exact = gif_test::write_gif(1, 1, kFour, std::vector<gif_test::Image>(frame_list_frame_limit, solid(1, 1, 2)));
    // The extension goes in before the trailer, the last byte: introducer, comment label, a block
    // of 2 bytes and the terminator. More data after the last image must not be taken for another
    // image.
    exact.insert(exact.end() - 1, {'!', 0xFE, 2, 'h', 'i', 0});
    EXPECT_EQ(decode_gif_frames(exact, w, h, nullptr, &stopped).size(), frame_list_frame_limit);
    // The flag is still true from the first call, so this also checks that the decoder resets it.
    EXPECT_FALSE(stopped);
}

TEST(AnimatedFrames, RealGifsOfGiflib) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-giflib", "fetch-image-samples.sh");
    if (dir.empty()) GTEST_SKIP() << "giflib's pictures are not at hand";
    int animated = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".gif") continue;
        const Bytes bytes = tw_test::read_sample(entry.path());
        const std::string name = entry.path().filename().string();
        const AnimatedFrames a = load_animated_frames(bytes);
        uint32_t w = 0, h = 0;
        const size_t frames = decode_gif_frames(bytes, w, h).size();
        // Comparing with exactly 2 holds for longer animations only because the count stops at the
        // second image, which is enough to decide.
        EXPECT_EQ(is_animated(bytes), count_gif_frames(bytes) == 2) << name;
        EXPECT_EQ(a.present, frames >= 2) << name;
        if (!a.present) continue;
        ++animated;
        EXPECT_TRUE(is_animated(bytes)) << name;
        EXPECT_EQ(a.durations.size(), frames) << name;
        EXPECT_EQ(a.strip.height, a.frame_height * frames) << name;
        EXPECT_EQ(a.strip.pixels.size(), size_t(a.frame_width) * a.strip.height * 4) << name;
        // Cut in half, the file gives no more frames than whole, and never a
        // strip that disagrees with its frame count.
        const Bytes half(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() / 2));
        const AnimatedFrames b = load_animated_frames(half);
        EXPECT_LE(b.durations.size(), a.durations.size()) << name;
        if (b.present) { EXPECT_EQ(b.strip.height, b.frame_height * b.durations.size()) << name; }
    }
    // Without this the loop could pass on a folder where no file reached the strip checks.
    EXPECT_GT(animated, 0) << "no animated GIF among giflib's pictures";
}

TEST(AnimatedFrames, RealWebpAnimations) {
    const std::string dir = TW_WEBP_SAMPLES;
    if (!std::filesystem::exists(dir + "/.complete")) GTEST_SKIP() << "WebP samples not made (package webp missing?)";
    const AnimatedFrames lossless = load_animated_frames(tw_test::read_sample(dir + "/anim_lossless.webp"));
    ASSERT_TRUE(lossless.present);
    // The 10 ms frame comes back as 100, the same rule as for GIF, while 40 and 250 are kept.
    EXPECT_EQ(lossless.durations, (std::vector<uint32_t>{40, 100, 250}));  // img2webp -d 40, 10, 250
    EXPECT_EQ(lossless.strip.height, lossless.frame_height * 3);
    const Bytes lossy_bytes = tw_test::read_sample(dir + "/anim_lossy.webp");
    EXPECT_TRUE(is_animated(lossy_bytes));
    const AnimatedFrames lossy = load_animated_frames(lossy_bytes);
    ASSERT_TRUE(lossy.present);
    EXPECT_EQ(lossy.durations, (std::vector<uint32_t>{80, 80}));
    // A still WebP is no animation; a cut animation gives what it can.
    EXPECT_FALSE(is_animated(tw_test::read_sample(dir + "/lossless.webp")));
    const Bytes cut(lossy_bytes.begin(), lossy_bytes.begin() + ptrdiff_t(lossy_bytes.size() * 2 / 3));
    const AnimatedFrames partial = load_animated_frames(cut);
    // How many frames survive the cut is left open; only the strip and the durations must agree.
    if (partial.present) { EXPECT_EQ(partial.strip.height, partial.frame_height * partial.durations.size()); }
}

TEST(AnimatedFrames, RealApngOfApngasm) {
    tw_test::TempDir dir;
    // Three 8 x 6 frames: red, green, and blue with a half-transparent row.
    std::vector<std::string> args = {"apngasm", (dir / "anim.png").string()};
    for (int f = 0; f < 3; ++f) {
        std::vector<uint8_t> bgra(8 * 6 * 4, 0);
        for (size_t p = 0; p < 48; ++p) {
            // The encoder takes blue first, so frame 0 sets byte 2 (red), frame 1 byte 1 (green)
            // and frame 2 byte 0 (blue).
            bgra[p * 4 + size_t(2 - f)] = 255;
            bgra[p * 4 + 3] = p < 8 && f == 2 ? 128 : 255;
        }
        const std::string name = (dir / ("f" + std::to_string(f) + ".png")).string();
        tw_test::write_all(name, encode_png(bgra, 8, 6, png_alpha_straight));
        args.push_back(name);
    }
    // The delay is given as a fraction of a second: 1/4 is the 250 ms expected for each frame
    // below.
    args.insert(args.end(), {"1", "4", "-z0"});
    const int status = tw_test::run_program(args);
    // A status of -1 skips the test, while any other status but 0 fails it.
    if (status == -1) GTEST_SKIP() << "apngasm is not installed (package apngasm)";
    ASSERT_EQ(status, 0);
    const Bytes bytes = tw_test::read_all(dir / "anim.png");
    EXPECT_TRUE(is_animated(bytes));
    const AnimatedFrames a = load_animated_frames(bytes);
    ASSERT_TRUE(a.present);
    EXPECT_EQ(a.frame_width, 8u);
    EXPECT_EQ(a.frame_height, 6u);
    EXPECT_EQ(a.durations, (std::vector<uint32_t>{250, 250, 250}));
    ASSERT_EQ(a.strip.height, 18u);
    // A frame has 8 * 6 = 48 pixels, so pixel(2, 0) is pixel 96 of the strip, the start of the
    // half-transparent row. Channels are red first here, unlike in the bytes given to the encoder.
    auto pixel = [&](uint32_t frame, uint32_t index) { return a.strip.pixels.data() + (frame * 48 + index) * 4; };
    EXPECT_EQ(pixel(0, 0)[0], 1.0f);
    EXPECT_EQ(pixel(1, 9)[1], 1.0f);
    EXPECT_EQ(pixel(1, 9)[0], 0.0f);
    EXPECT_EQ(pixel(2, 20)[2], 1.0f);
    EXPECT_FLOAT_EQ(pixel(2, 0)[3], 128.0f / 255.0f);
    EXPECT_EQ(pixel(2, 40)[3], 1.0f);
    // Cut inside its last frame's data chunk, the file gives at most two
    // frames.
    size_t last = 0;
    // The scan runs on after a match so that last ends at the final fdAT. It stays 0 if there is
    // none, since the signature occupies the start of the file.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, "fdAT", 4) == 0) last = i;
    ASSERT_GT(last, 0u);
    // Eight bytes keep the chunk type and its 4-byte sequence number but none of the picture data,
    // so the third frame cannot be complete.
    const Bytes cut(bytes.begin(), bytes.begin() + ptrdiff_t(last + 8));
    EXPECT_LE(load_animated_frames(cut).durations.size(), 2u);
}
