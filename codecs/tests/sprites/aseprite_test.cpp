/*
 * Builds small Aseprite files in memory with AseWriter, decodes them and compares pixels, counts
 * and error texts. Most tests go through decode(), where an empty string means success, and read
 * single pixels with at(); two go through the exported ta_ functions to check results, failure
 * state and release. Damaged files are made by overwriting or cutting bytes of a valid one, so
 * those tests depend on fixed header offsets. The order of the writer's calls matters, because
 * chunks belong to the frame started last and layers are numbered in the order they are added. The
 * last test reads a sample from disk and is skipped when its folder is not found.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "aseprite_writer.h"
#include "samples.h"
#include "sprites/aseprite.h"
#include "tarnwick/codecs/sprites/abi.h"

using namespace tarnwick::codecs;
using tw_test::AseWriter;
using Bytes = std::vector<uint8_t>;

namespace {

using Px = std::array<int, 4>;

// Frames lie one after another, each row by row with 4 bytes a pixel. In a 2 x 1 sprite, frame 1,
// x 1, y 0 is pixel (1 * 1 + 0) * 2 + 1 = 3, at byte 12. The cast keeps the product from wrapping
// at 32 bits. Nothing checks the range, so the decode must have succeeded first.
Px at(const AsepriteSprite& s, uint32_t frame, uint32_t x, uint32_t y) {
    const uint8_t* p = &s.pixels[((size_t(frame) * s.height + y) * s.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::string decode(const Bytes& b, AsepriteSprite& s) { return decode_aseprite(b, s); }

TEST(Aseprite, HeaderAndFrameRefusals) {
    Bytes minimal = AseWriter(4, 3, 32).frame(250).bytes();
    // A 128-byte file header and a 16-byte frame header. The patches below rely on this: frame
    // count at 6, width at 8, height at 10, depth at 12, frame size at 128, frame magic at 132,
    // first chunk at 144.
    ASSERT_EQ(minimal.size(), 144u);
    auto patched = [&](size_t at, std::initializer_list<uint8_t> v) {
        Bytes b = minimal;
        std::copy(v.begin(), v.end(), b.begin() + ptrdiff_t(at));
        return b;
    };
    Bytes chunk_past = AseWriter(4, 3, 32).frame().chunk(0x2007, Bytes(10, 0)).bytes();
    // The chunk's size field still counts the 4 bytes cut off here.
    chunk_past.resize(chunk_past.size() - 4);
    Bytes frame_past = minimal;
    // Counted from offset 128 this reaches byte 328 of a 144-byte file. With no chunk in the
    // frame, the frame's own size is what gets refused.
    frame_past[128] = 200;  // the frame claims more bytes than follow
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    };
    // The first two cases sit on either side of the header's length: 128 bytes pass as a header
    // and fail at the frame, 127 do not pass. The 65535 x 65535 canvas has legal sides, but a
    // single frame would need about 17 GB.
    const Case cases[] = {
        {"header alone", Bytes(minimal.begin(), minimal.begin() + 128), "a frame header is damaged"},
        {"127 bytes", Bytes(minimal.begin(), minimal.begin() + 127), "not an Aseprite file"},
        {"magic", patched(4, {0xE1, 0xA5}), "not an Aseprite file"},
        {"width 0", patched(8, {0, 0}), "canvas size out of range"},
        {"depth 24", patched(12, {24, 0}), "unknown colour depth"},
        {"no frames", patched(6, {0, 0}), "the file holds no frames"},
        {"65535 x 65535", patched(8, {0xFF, 0xFF, 0xFF, 0xFF}), "too many frames for their size"},
        {"frame magic", patched(132, {0xFA, 0xF2}), "a frame header is damaged"},
        {"chunk past the file", chunk_past, "a chunk runs past the file"},
        {"chunk of 5 bytes", [] {
             Bytes b = AseWriter(4, 3, 32).frame().chunk(0x2007, {}).bytes();
             // A chunk's size includes its own 6-byte header, so 5 is smaller than any chunk can
             // be.
             b[144] = 5;
             return b;
         }(),
         "a chunk runs past the file"},
        {"frame past the file", frame_past, "a frame runs past the file"},
        // A frame of 0 bytes would have every frame read the same chunks.
        {"frame of 0 bytes", patched(128, {0, 0, 0, 0}), "a frame header is damaged"},
        {"chunk past its frame", [] {
             Bytes b = AseWriter(4, 3, 32).frame().chunk(0x2007, Bytes(10, 0)).bytes();
             b[128] = 16;  // the frame holds its header alone
             return b;
         }(),
         "a chunk runs past its frame"},
        {"raw cel cut short", AseWriter(2, 2, 32).frame().layer(1).cel_raw(0, 0, 0, 2, 2, Bytes(12, 9)).bytes(),
         "a cel is cut short"},
        {"compressed cel short", [] {
             AseWriter w(2, 2, 32);
             w.frame().layer(1);
             Bytes b = w.bytes();
             // 2 x 2 pixels of 4 bytes need 16 bytes, and the stream inflates to 15.
             return AseWriter(2, 2, 32).frame().layer(1).cel_compressed(0, 0, 0, 2, 2, Bytes(15, 1)).bytes();
         }(),
         "a cel's pixels do not inflate"},
        {"tilemap of 16-bit tiles", AseWriter(2, 2, 32).frame().layer(1, 2).cel_tilemap(0, 0, 0, 1, 1, {1}, 0xFF, 16).bytes(),
         "a tilemap cel is not 32-bit"},
        {"tilemap tiles short", [] {
             AseWriter w(2, 2, 32);
             w.frame().layer(1, 2);
             Bytes body(16, 0);  // layer, x, y, opacity, type 3, z, reserved
             body[7] = 3;
             // Width 2, height 2, 32 bits a tile, then the tile id mask. The 22 zeros after it are
             // three 4-byte flip masks and 10 reserved bytes.
             const Bytes tail = {2, 0, 2, 0, 32, 0, 0xFF, 0xFF, 0xFF, 0xFF};
             body.insert(body.end(), tail.begin(), tail.end());
             body.insert(body.end(), 22, 0);
             // Four tiles of 4 bytes need 16 bytes, and this stream holds 12.
             const Bytes packed = AseWriter::deflate(Bytes(12, 0));
             body.insert(body.end(), packed.begin(), packed.end());
             return w.chunk(0x2005, body).bytes();
         }(),
         "a tilemap's tiles do not inflate"},
    };
    for (const Case& c : cases) {
        AsepriteSprite s;
        EXPECT_EQ(decode(c.file, s), c.error) << c.what;
    }
    AsepriteSprite s;
    // The unpatched file has to decode, otherwise the refusals above could come from something
    // other than their patches.
    ASSERT_EQ(decode(minimal, s), "");
    EXPECT_EQ(s.frame_count, 1u);
    EXPECT_EQ(s.durations, std::vector<uint32_t>{250});
    EXPECT_EQ(s.pixels, Bytes(4 * 3 * 4, 0));
    EXPECT_TRUE(s.tags.empty());
}

Bytes rgba(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

// Two one-pixel layers: the bottom one normal, the top one in `mode`.
Px blended(uint16_t mode, const Bytes& bottom, const Bytes& top) {
    AseWriter w(1, 1, 32);
    w.frame().layer(1).layer(1, 0, 0, mode).cel_raw(0, 0, 0, 1, 1, bottom).cel_raw(1, 0, 0, 1, 1, top);
    AsepriteSprite s;
    EXPECT_EQ(decode(w.bytes(), s), "");
    // A failed decode gives a zero pixel instead of an index into an empty buffer, so the caller's
    // comparison reports it as well.
    return s.pixels.empty() ? Px{} : at(s, 0, 0, 0);
}

TEST(Aseprite, BlendModes) {
    const Bytes b = rgba({128, 64, 255, 255}), s = rgba({128, 128, 0, 255});
    struct Case {
        uint16_t mode;
        Px want;
    };
    // Multiply (1) gives 128 * 128 / 255 = 64 in red. Addition (16) stops at 255 and subtraction
    // (17) at 0. Divide (18) gives 64 / 128 = 0.5, or 128, in green, and 255 in blue where the
    // divisor is 0; mode 25 expects the same pixel. For 15, adding 0.038 to each channel takes
    // blue to 1.038, so all three are drawn towards the luminosity 0.447 until blue is 1.
    const Case cases[] = {
        {0, {128, 128, 0, 255}},   {1, {64, 32, 0, 255}},     {2, {192, 160, 255, 255}}, {4, {128, 64, 0, 255}},
        {5, {128, 128, 255, 255}}, {10, {0, 64, 255, 255}},  {11, {128, 128, 255, 255}}, {16, {255, 192, 255, 255}},
        {17, {0, 0, 255, 255}},    {18, {255, 128, 255, 255}}, {25, {255, 128, 255, 255}},
        // Luminosity: the bottom colour moved to the top's luminosity
        // (0.3 x 0.5 + 0.59 x 0.5), blue then clipped back to 1.
        {15, {136, 76, 255, 255}},
    };
    for (const Case& c : cases) {
        const Px got = blended(c.mode, b, s);
        // One step either way is allowed for rounding.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1) << "mode " << c.mode << " channel " << i;
    }
    // Half-transparent normal over opaque: straight alpha mix.
    EXPECT_EQ(blended(0, rgba({0, 0, 0, 255}), rgba({255, 255, 255, 128})), (Px{128, 128, 128, 255}));
    // Over nothing: the source as it is.
    EXPECT_EQ(blended(1, rgba({0, 0, 0, 0}), rgba({10, 20, 30, 200})), (Px{10, 20, 30, 200}));
}

// Cels are drawn in order of layer index plus z-index, later ones on top. On a tie the smaller
// z-index is drawn first, so it ends up underneath.
TEST(Aseprite, CelOrderVisibilityAndLinks) {
    const Bytes red = rgba({255, 0, 0, 255}), green = rgba({0, 255, 0, 255}), blue = rgba({0, 0, 255, 255});
    struct Case {
        const char* what;
        Bytes file;
        Px want;  // the pixel at (0, 0) of the last frame
    };
    // In the tie, red has 0 + 1 and green 1 + 0, so red covers green. Blue's z-index of -2 on
    // layer 2 brings its sum to 0, below green's 1. In the clipped cel only the last of four
    // pixels falls on the canvas. The link to an earlier frame is placed at x = 1, so (0, 0) stays
    // empty.
    const Case cases[] = {
        {"file order does not matter",
         AseWriter(1, 1, 32).frame().layer(1).layer(1).cel_raw(1, 0, 0, 1, 1, green).cel_raw(0, 0, 0, 1, 1, red).bytes(),
         {0, 255, 0, 255}},
        {"equal sums: smaller z-index first",
         AseWriter(1, 1, 32).frame().layer(1).layer(1).cel_raw(0, 0, 0, 1, 1, red, 255, 1).cel_raw(1, 0, 0, 1, 1, green).bytes(),
         {255, 0, 0, 255}},
        {"sums 0, 1, 0",
         AseWriter(1, 1, 32).frame().layer(1).layer(1).layer(1)
             .cel_raw(0, 0, 0, 1, 1, red).cel_raw(1, 0, 0, 1, 1, green).cel_raw(2, 0, 0, 1, 1, blue, 255, -2).bytes(),
         {0, 255, 0, 255}},
        {"hidden layer", AseWriter(1, 1, 32).frame().layer(1).layer(0).cel_raw(0, 0, 0, 1, 1, red).cel_raw(1, 0, 0, 1, 1, green).bytes(),
         {255, 0, 0, 255}},
        {"hidden group hides a grandchild",
         AseWriter(1, 1, 32).frame().layer(1).layer(0, 1, 0).layer(1, 1, 1).layer(1, 0, 2)
             .cel_raw(0, 0, 0, 1, 1, red).cel_raw(3, 0, 0, 1, 1, green).bytes(),
         {255, 0, 0, 255}},
        {"group opacity does not dim",
         AseWriter(1, 1, 32).frame().layer(1, 1, 0, 0, 10).layer(1, 0, 1).cel_raw(1, 0, 0, 1, 1, green).bytes(),
         {0, 255, 0, 255}},
        {"layer opacity dims", AseWriter(1, 1, 32).frame().layer(1, 0, 0, 0, 51).cel_raw(0, 0, 0, 1, 1, green).bytes(),
         {0, 255, 0, 51}},
        {"layer opacity ignored without header flag 1",
         AseWriter(1, 1, 32, 0).frame().layer(1, 0, 0, 0, 51).cel_raw(0, 0, 0, 1, 1, green).bytes(), {0, 255, 0, 255}},
        {"cel off the canvas is clipped",
         AseWriter(1, 1, 32).frame().layer(1).cel_raw(0, -1, -1, 2, 2, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 255}).bytes(),
         {7, 8, 9, 255}},
        {"link to an earlier frame",
         AseWriter(2, 1, 32).frame().layer(1).cel_compressed(0, 0, 0, 1, 1, green).frame().cel_linked(0, 1, 0, 0).bytes(),
         {0, 0, 0, 0}},
        {"link to its own frame adds nothing",
         AseWriter(1, 1, 32).frame().layer(1).frame().cel_linked(0, 0, 0, 1).bytes(), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        AsepriteSprite s;
        // Has to stop the test on failure, because at() would then read pixels that are not there.
        ASSERT_EQ(decode(c.file, s), "") << c.what;
        EXPECT_EQ(at(s, s.frame_count - 1, 0, 0), c.want) << c.what;
    }
    // The linked cel lands at its own chunk's position.
    AsepriteSprite s;
    // Index 9 is "link to an earlier frame", so a case inserted above it has to move this number
    // too.
    ASSERT_EQ(decode(cases[9].file, s), "");
    EXPECT_EQ(at(s, 1, 1, 0), (Px{0, 255, 0, 255}));
    // The link counts as a cel of its own.
    EXPECT_EQ(s.cel_count, 2u);
}

TEST(Aseprite, IndexedPalettesAndTilemaps) {
    // Index 0 is the transparent index; a palette chunk in the last frame
    // colours every frame.
    AseWriter w(2, 1, 8, 1, 0);
    // Flag 8 marks the first layer as the background. It has no cel in the second frame, so
    // nothing lies under the other layer's index 0 there.
    w.frame().layer(1 | 8).layer(1).cel_raw(0, 0, 0, 2, 1, {0, 1}).frame().cel_raw(1, 0, 0, 2, 1, {0, 2});
    w.palette(0, rgba({10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}));
    AsepriteSprite s;
    ASSERT_EQ(decode(w.bytes(), s), "");
    EXPECT_EQ(at(s, 0, 0, 0), (Px{10, 20, 30, 255}));  // the background layer shows index 0
    EXPECT_EQ(at(s, 0, 1, 0), (Px{40, 50, 60, 255}));
    EXPECT_EQ(at(s, 1, 0, 0), (Px{0, 0, 0, 0}));  // a normal layer does not
    EXPECT_EQ(at(s, 1, 1, 0), (Px{70, 80, 90, 255}));

    // Tiles of 1 x 2 pixels, tile 0 the empty one; bit 31 (a flip) is masked.
    const Bytes strip = rgba({0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255});
    AseWriter t(3, 2, 32);
    t.frame().tileset(7, 1, 2, 3, strip).layer(1, 2, 0, 0, 255, 7).cel_tilemap(0, 0, 0, 3, 1, {1, 0x80000002u, 0});
    AsepriteSprite tiles;
    ASSERT_EQ(decode(t.bytes(), tiles), "");
    EXPECT_EQ(at(tiles, 0, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(tiles, 0, 0, 1), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(tiles, 0, 1, 0), (Px{0, 0, 255, 255}));  // drawn unflipped
    EXPECT_EQ(at(tiles, 0, 2, 0), (Px{0, 0, 0, 0}));      // tile 0 draws nothing
    AseWriter missing(3, 2, 32);
    // The layer names tileset 8, which the file does not hold. That is no error and the cel draws
    // nothing. `tiles` still holds the previous picture, so the comparison also shows that a
    // second decode replaces it.
    missing.frame().layer(1, 2, 0, 0, 255, 8).cel_tilemap(0, 0, 0, 3, 1, {1, 2, 1});
    ASSERT_EQ(decode(missing.bytes(), tiles), "");
    EXPECT_EQ(tiles.pixels, Bytes(3 * 2 * 4, 0));
}

// A compressed cel or tileset whose stream holds more than it needs gives
// its first bytes and ignores the rest, however far the rest runs.
TEST(Aseprite, StreamsLongerThanTheyNeed) {
    const Bytes two = rgba({255, 0, 0, 255, 0, 0, 255, 255});
    // 0 is the exact fit of 8 bytes, for comparison. The fillers 7 and 9 occur in no expected
    // pixel, so any that leaked in would show.
    for (const size_t extra : {size_t(0), size_t(4), size_t(300000)}) {
        Bytes cel = two;
        cel.insert(cel.end(), extra, 7);
        AseWriter w(2, 1, 32);
        w.frame().layer(1).cel_compressed(0, 0, 0, 2, 1, cel);
        AsepriteSprite s;
        ASSERT_EQ(decode(w.bytes(), s), "") << extra << " bytes more";
        EXPECT_EQ(at(s, 0, 0, 0), (Px{255, 0, 0, 255})) << extra;
        EXPECT_EQ(at(s, 0, 1, 0), (Px{0, 0, 255, 255})) << extra;

        // Two tiles of one pixel: an empty one and a green one, which the tilemap picks with id 1.
        Bytes strip = rgba({0, 0, 0, 0, 0, 255, 0, 255});
        strip.insert(strip.end(), extra, 9);
        AseWriter t(1, 1, 32);
        t.frame().tileset(3, 1, 1, 2, strip).layer(1, 2, 0, 0, 255, 3).cel_tilemap(0, 0, 0, 1, 1, {1});
        AsepriteSprite tiles;
        ASSERT_EQ(decode(t.bytes(), tiles), "") << extra;
        EXPECT_EQ(at(tiles, 0, 0, 0), (Px{0, 255, 0, 255})) << "tileset with " << extra << " bytes more";
    }
}

TEST(Aseprite, ExportsTagsAndFree) {
    // Depth 16 stores a grey value and an alpha for each pixel.
    AseWriter w(2, 2, 16);
    w.frame(0).layer(1).cel_raw(0, 0, 0, 1, 1, {200, 255}).frame(19).frame(20);
    // Direction 7 is expected back as 3, and the name of 100 letters as its first 63 with a
    // terminator.
    w.tags({{0, 2, 7, std::string(100, 'n')}, {1, 2, 0, "walk"}});
    const Bytes file = w.bytes();
    EXPECT_EQ(ta_is_aseprite(file.data(), int64_t(file.size())), 1);
    EXPECT_EQ(ta_is_aseprite(file.data(), 127), 0);
    SpriteDecode d;
    ASSERT_EQ(ta_decode(file.data(), int64_t(file.size()), &d), 1) << d.error;
    EXPECT_EQ(d.frame_count, 3u);
    EXPECT_EQ(d.durations[1], 19u);
    ASSERT_EQ(d.tag_count, 2u);
    EXPECT_EQ(std::string(d.tags[0].name), std::string(63, 'n'));
    EXPECT_EQ(d.tags[0].direction, 3);
    EXPECT_EQ(std::string(d.tags[1].name), "walk");
    EXPECT_EQ(d.pixels[0], 200);  // grey 200 over (0, 0)
    ta_free(&d);
    // Freeing twice has to be harmless, so the first call must leave nothing in `d` for the second
    // to release.
    ta_free(&d);
    ta_free(nullptr);

    SpriteDecode failed;
    EXPECT_EQ(ta_decode(file.data(), 100, &failed), 0);
    EXPECT_STREQ(failed.error, "not an Aseprite file");
    // A failed decode hands out no pixels, yet the struct can still be passed to ta_free.
    EXPECT_EQ(failed.pixels, nullptr);
    ta_free(&failed);
}

TEST(Aseprite, CutsAtEveryByte) {
    AseWriter w(4, 4, 32);
    // The file mixes layers, a tileset, compressed, tilemap and linked cels, a palette and tags,
    // so the cuts fall inside many kinds of chunk. The tilemap layer comes before the tileset it
    // names.
    w.frame().layer(1).layer(1, 2, 0, 0, 255, 1).tileset(1, 2, 2, 2, Bytes(32, 77))
        .cel_compressed(0, 1, 1, 2, 2, Bytes(16, 5)).cel_tilemap(1, 0, 0, 2, 2, {1, 0, 1, 1});
    w.palette(0, rgba({1, 2, 3, 4})).frame().cel_linked(0, 0, 0, 0).tags({{0, 1, 2, "t"}});
    const Bytes file = w.bytes();
    for (size_t n = 0; n <= file.size(); ++n) {
        SpriteDecode d;
        ta_decode(file.data(), int64_t(n), &d);
        if (n < file.size()) {
            // A cut file may fail or decode, but never half of each: either there are pixels and
            // no error text, or an error text and no pixels.
            EXPECT_EQ(d.pixels == nullptr, d.error[0] != 0) << n;
        }
        ta_free(&d);
    }
    AsepriteSprite s;
    // Shows that the uncut file is valid, which the loop does not check.
    EXPECT_EQ(decode(file, s), "");
}

// ase-parser's own sample: the counts it reads are ours.
TEST(AsepriteSamples, AseParserIndexedFile) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-ase-parser", "make-sprite-samples.sh");
    if (dir.empty()) GTEST_SKIP() << "ase-parser's sample not found (run tools/make-sprite-samples.sh; it needs npm)";
    std::ifstream counts(dir / "counts.txt");
    uint32_t width = 0, height = 0, frames = 0, layers = 0, cels = 0, depth = 0, tags = 0;
    // The order of these reads has to match counts.txt. If the file cannot be read, the values
    // stay 0 and the check on width stops the test.
    counts >> width >> height >> frames >> layers >> cels >> depth >> tags;
    ASSERT_GT(width, 0u);
    AsepriteSprite s;
    ASSERT_EQ(decode(tw_test::read_sample(dir / "indexed.aseprite"), s), "");
    EXPECT_EQ(s.width, width);
    EXPECT_EQ(s.height, height);
    EXPECT_EQ(s.frame_count, frames);
    EXPECT_EQ(s.layer_count, layers);
    EXPECT_EQ(s.cel_count, cels);
    EXPECT_EQ(s.tags.size(), tags);
    EXPECT_EQ(depth, 8u);
    // An indexed drawing: some pixels drawn, none half-way transparent.
    size_t drawn = 0;
    // Starts at byte 3 and steps by 4, so it visits alpha alone and counts the pixels where it is
    // not 0.
    for (size_t i = 3; i < s.pixels.size(); i += 4) drawn += s.pixels[i] != 0;
    EXPECT_GT(drawn, 0u);
}

}  // namespace
