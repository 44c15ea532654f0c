/*
 * Checks the Aseprite decoder on small sprites built in memory, both as a still image and as a
 * list of animation frames with tags. Each frame of the sample sprite has its own grey, so a pixel
 * value tells which frame was decoded. The still path returns the first frame as floats through
 * the 2.2 table, while the frame list returns bytes, delays and the playing order of each tag.
 * Files that give no frame list yield an empty one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aseprite_writer.h"
#include "tarnwick/image/codecs/aseprite_frames.h"
#include "tarnwick/image/codecs/decoders.h"

using namespace tarnwick;
using tw_test::AseWriter;
using Bytes = std::vector<uint8_t>;

namespace {

// Built on the first call and kept until the program ends, so the reference stays valid between
// tests.
const ImageDecoder& aseprite() {
    static const auto d = make_aseprite_decoder();
    return *d;
}

// Four frames of a 2 x 1 sprite, each a different grey, and the tags given.
Bytes four_frames(const std::vector<AseWriter::Tag>& tags, std::vector<uint16_t> durations = {100, 0, 19, 20}) {
    AseWriter w(2, 1, 32);
    w.frame(durations[0]).layer(1);
    for (size_t f = 0; f < durations.size(); ++f) {
        if (f) w.frame(durations[f]);
        // Greys run 50, 100, 150, 200; a sixth frame would no longer fit in a byte.
        const uint8_t v = uint8_t(50 * (f + 1));
        w.cel_raw(0, 0, 0, 2, 1, {v, v, v, 255, v, v, v, 255});
    }
    if (!tags.empty()) w.tags(tags);
    return w.bytes();
}

TEST(AsepriteDecoder, SniffProbeAndStill) {
    const Bytes file = four_frames({});
    // The magic number sits in bytes 4 and 5, so five bytes are too few and six are enough.
    EXPECT_FALSE(aseprite().sniff(std::span(file).first(5)));
    EXPECT_TRUE(aseprite().sniff(std::span(file).first(6)));
    // 100 bytes contain the magic but not the whole 128-byte header.
    EXPECT_EQ(aseprite().probe(std::span(file).first(100)).error(), "aseprite: not an Aseprite file");
    Bytes no_width = file;
    // Bytes 8 and 9 hold the width and 10 onwards the height, so this is a 0 x 32 canvas. Probe
    // and decode refuse it with different messages.
    no_width[8] = no_width[9] = 0;
    no_width[10] = 32;
    EXPECT_EQ(aseprite().probe(no_width).error(), "aseprite: implausible dimensions");
    EXPECT_EQ(aseprite().decode(no_width).error(), "aseprite: canvas size out of range");
    const Result<ImageInfo> info = aseprite().probe(file);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->width, 2u);
    EXPECT_EQ(info->channels, 4u);

    const Result<Image> still = aseprite().decode(file);
    ASSERT_TRUE(still.ok()) << still.error();
    EXPECT_EQ(still->width, 2u);
    EXPECT_FLOAT_EQ(still->pixels[0], gamma22_table()[50]);  // the first frame only
    EXPECT_EQ(still->transfer, 1u);
}

TEST(AsepriteDecoder, FramesDelaysAndTags) {
    const Bytes file = four_frames({{0, 3, 2, "pingpong"},
                                    {0, 3, 3, "back and forth"},
                                    {0, 1, 2, "two"},
                                    {2, 2, 2, "one"},
                                    {1, 2, 1, "reverse"},
                                    {4, 9, 0, "past the end"},
                                    {2, 9, 0, "cut"}});
    uint32_t w = 0, h = 0;
    std::vector<SpriteAnimationTag> tags;
    const std::vector<ImageFrame> frames = decode_aseprite_frames(file, w, h, tags);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    std::vector<uint32_t> delays;
    for (const ImageFrame& f : frames) delays.push_back(f.delay_ms);
    // Durations below 20 ms are replaced by 100: 0 and 19 change, 20 stays.
    EXPECT_EQ(delays, (std::vector<uint32_t>{100, 100, 100, 20}));
    EXPECT_EQ(frames[2].rgba[0], 150);
    struct Want {
        std::string name;
        std::vector<uint32_t> frames;
    };
    // Ping-pong does not repeat its end frames, so 0 to 3 plays 0 1 2 3 2 1, and a two-frame range
    // has nothing to play on the way back. Of the seven tags six remain: the one starting at frame
    // 4 is dropped, and 2 to 9 is cut to 2 and 3.
    const std::vector<Want> want = {{"pingpong", {0, 1, 2, 3, 2, 1}}, {"back and forth", {3, 2, 1, 0, 1, 2}},
                                    {"two", {0, 1}},                 {"one", {2}},
                                    {"reverse", {2, 1}},             {"cut", {2, 3}}};
    ASSERT_EQ(tags.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(tags[i].name, want[i].name);
        EXPECT_EQ(tags[i].frames, want[i].frames) << want[i].name;
    }
}

TEST(AsepriteDecoder, FrameListsThatAreNotGiven) {
    // The 7s are markers: a refused file must leave the caller's width as it was, which the last
    // check confirms.
    uint32_t w = 7, h = 7;
    std::vector<SpriteAnimationTag> tags;
    EXPECT_TRUE(decode_aseprite_frames(four_frames({}, {100}), w, h, tags).empty());  // one frame: the still
    Bytes damaged = four_frames({});
    // The header takes 128 bytes and the frame's size field four more, which puts the magic at
    // 132.
    damaged[132] = 0;  // the first frame's magic
    EXPECT_TRUE(decode_aseprite_frames(damaged, w, h, tags).empty());
    EXPECT_TRUE(decode_aseprite_frames(Bytes(10, 0), w, h, tags).empty());
    // Two empty frames of 8192 x 8192 pass the list's pixel cap: refused
    // from the header, nothing composed.
    EXPECT_TRUE(decode_aseprite_frames(AseWriter(8192, 8192, 32).frame().frame().bytes(), w, h, tags).empty());
    EXPECT_EQ(w, 7u);
}

}  // namespace
