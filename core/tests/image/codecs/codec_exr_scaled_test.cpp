/*
 * Checks decode_scaled, which shrinks a picture while reading it, on EXR files built in memory. A
 * test fills a Spec, has tw_exr write bytes from a function of channel, position and level, then
 * decodes them towards a target size. The sample values are chosen so that one output pixel
 * reveals which source pixels or which stored level it came from. The last tests cover cancelling
 * and the size limits, the latter with files made from a header alone.
 */
#include <gtest/gtest.h>

#include "image/codecs/codec_exr_internal.h"
#include "image/codecs/exr_test_util.h"
#include "tarnwick/image/image_registry.h"

using namespace tarnwick;

namespace {

const ImageDecoder& exr_decoder() {
    static std::unique_ptr<ImageDecoder> d = make_exr_decoder();
    return *d;
}

ByteView view(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }
std::string error_of(const Result<Image>& r) { return r.ok() ? "ok" : std::string(r.error()); }
// Four floats a pixel, rows packed without padding. The cast comes before the multiplication so
// that the product cannot wrap at 32 bits. Nothing checks the range: x and y must lie inside the
// image.
const float* pixel(const Image& img, uint32_t x, uint32_t y) {
    return img.pixels.data() + (size_t(y) * img.width + x) * 4;
}

// Counts how often the decoder polls and says stop from call number cancel_on onwards, so calls
// afterwards tells how far the decoder got. The pointer handed over with check must be to a
// CancelAfter.
struct CancelAfter {
    int calls = 0;
    int cancel_on = 0;
    static bool check(void* p) {
        auto* self = static_cast<CancelAfter*>(p);
        return ++self->calls >= self->cancel_on;
    }
};

}  // namespace

TEST(ExrScaled, ArgumentsCheckedBeforeTheBytes) {
    EXPECT_EQ(error_of(exr_decoder().decode_scaled({}, 0, 100, nullptr, nullptr)),
              "exr: decode_scaled: target size must be non-zero");
    // With a zero width, empty bytes and a cancel all at once, the cancel is reported. The order
    // is therefore cancel, target size, then bytes.
    CancelAfter now{0, 1};
    EXPECT_EQ(error_of(exr_decoder().decode_scaled({}, 0, 100, &CancelAfter::check, &now)),
              "exr: decode_scaled: cancelled");
    EXPECT_EQ(error_of(exr_decoder().decode_scaled({}, 10, 10, nullptr, nullptr)), "exr: not an EXR file");
}

TEST(ExrScaled, ScanlineStreamAveragesBoxes) {
    tw_exr::Spec s;
    s.width = 40;
    s.height = 30;
    // The window starts away from the origin, yet the expected blocks line up with the picture's
    // corner, so this offset must not shift the result.
    s.min_x = 7;
    s.min_y = -4;
    s.compression = Imf::PIZ_COMPRESSION;
    // Each 10 x 10 block holds one value; values are exact in half.
    auto bytes = tw_exr::write(s, {{"B"}, {"G"}, {"R"}}, [](int c, int x, int y, int, int) {
        // Channel 2 is R; the half added to B and G shows up any mix-up of channels.
        return float((x / 10) + 4 * (y / 10)) + (c == 2 ? 0.0f : 0.5f);
    });
    Result<Image> r = exr_decoder().decode_scaled(view(bytes), 4, 4, nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->width, 4u);
    // s = min(0.133, 0.1) = 0.1, giving 4 x 3, and each output pixel averages exactly one 10 x 10
    // block.
    ASSERT_EQ(r->height, 3u);  // aspect kept: s = min(4/30, 4/40)
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_FLOAT_EQ(pixel(*r, x, y)[0], float(x + 4 * y));
            EXPECT_FLOAT_EQ(pixel(*r, x, y)[2], float(x + 4 * y) + 0.5f);
            EXPECT_FLOAT_EQ(pixel(*r, x, y)[3], 1.0f);
        }
    // A target at least as large decodes in full.
    Result<Image> full = exr_decoder().decode_scaled(view(bytes), 40, 30, nullptr, nullptr);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->width, 40u);
}

TEST(ExrScaled, ReducerUnevenColumns) {
    tw_exr::Spec s;
    s.width = 3;
    s.height = 1;
    auto bytes = tw_exr::write(s, {{"R", Imf::FLOAT}}, [](int, int x, int, int, int) { return float(x * 2); });
    Result<Image> r = exr_decoder().decode_scaled(view(bytes), 2, 1, nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->width, 2u);
    EXPECT_EQ(pixel(*r, 0, 0)[0], 0.0f);
    // Columns are assigned whole, not split: the first output takes column 0, the second columns 1
    // and 2. Splitting the middle column at 1.5 would give about 3.33 here.
    EXPECT_EQ(pixel(*r, 1, 0)[0], 3.0f);  // mean of 2 and 4
}

TEST(ExrScaled, LuminanceChromaStreams) {
    auto bytes = tw_exr::write_luma_chroma(64, 32, true, [](int, int) {
        Imf::Rgba p;
        p.r = p.g = p.b = 0.25f;
        p.a = 0.5f;
        return p;
    });
    Result<Image> r = exr_decoder().decode_scaled(view(bytes), 16, 16, nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 16u);
    EXPECT_EQ(r->height, 8u);
    // Colour is rebuilt from luminance and chroma and gets a loose tolerance; alpha needs no such
    // step and must match closely.
    EXPECT_NEAR(pixel(*r, 3, 3)[1], 0.25f, 0.01f);
    EXPECT_NEAR(pixel(*r, 3, 3)[3], 0.5f, 1e-6f);
}

TEST(ExrScaled, MipLevelNearTheTarget) {
    tw_exr::Spec s;
    s.width = 1024;
    s.height = 1024;
    s.tiled = true;
    s.tile_w = 64;
    s.tile_h = 64;
    s.levels = Imf::MIPMAP_LEVELS;
    // Each pixel holds its own level number, so a result averaged down from a larger level would
    // come out below 5.
    auto bytes = tw_exr::write(s, {{"G"}, {"R"}}, [](int, int, int, int lx, int) { return float(lx); });
    Result<Image> r = exr_decoder().decode_scaled(view(bytes), 32, 32, nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 32u);
    EXPECT_EQ(pixel(*r, 5, 5)[0], 5.0f);  // level 5 is 32 x 32
}

TEST(ExrScaled, RipLevelsPickEachAxis) {
    tw_exr::Spec s;
    s.width = 256;
    s.height = 64;
    s.tiled = true;
    s.tile_w = 32;
    s.tile_h = 32;
    s.levels = Imf::RIPMAP_LEVELS;
    // Level pair (3, 1) gives 3 * 10 + 1 = 31, and it measures 256 / 8 by 64 / 2, or 32 x 32.
    // Keeping the full picture's aspect would have given 32 x 8.
    auto bytes = tw_exr::write(s, {{"R"}}, [](int, int, int, int lx, int ly) { return float(lx * 10 + ly); });
    Result<Image> r = exr_decoder().decode_scaled(view(bytes), 32, 32, nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 32u);
    EXPECT_EQ(r->height, 32u);             // the aspect of the level read
    EXPECT_EQ(pixel(*r, 0, 0)[0], 31.0f);  // x level 3, y level 1
}

TEST(ExrScaled, CancelBetweenBlocks) {
    tw_exr::Spec s;
    s.width = 16;
    s.height = 64;
    s.compression = Imf::ZIP_COMPRESSION;  // 16 rows a block
    auto bytes = tw_exr::write(s, {{"R"}}, [](int, int, int, int, int) { return 1.0f; });
    // The 64 rows make four blocks; stopping at the third poll leaves the second block and those
    // after it unread.
    CancelAfter third{0, 3};
    EXPECT_EQ(error_of(exr_decoder().decode_scaled(view(bytes), 4, 4, &CancelAfter::check, &third)),
              "exr: decode_scaled: cancelled");
    EXPECT_EQ(third.calls, 3);  // once up front, then once before each of two blocks
}

TEST(ExrScaled, StreamLimits) {
    EXPECT_EQ(exr::check_stream_limits(100'000'000, 256, 256),
              "EXR is too large to thumbnail (100 megapixels, limit 67); open it in the viewer pane "
              "to see it");
    // The same source passes for a larger target, so the megapixel limit depends on the size asked
    // for.
    EXPECT_EQ(exr::check_stream_limits(100'000'000, 2048, 2048), "");
    // 2^30 + 1 source pixels are refused even for a large target.
    EXPECT_EQ(exr::check_stream_limits(1'073'741'825, 4096, 4096),
              "image requires decoding too many source pixels");

    tw_exr::Spec s;
    // Only 700,000 pixels in all, so it is the length of the side that is refused.
    s.width = 70'000;
    s.height = 10;
    auto wide = tw_exr::header_only(tw_exr::make_header(s, {{"R"}}), false);
    EXPECT_EQ(error_of(exr_decoder().decode_scaled(view(wide), 100, 100, nullptr, nullptr)),
              "exr: the picture is 70000 x 10 pixels, more than a thumbnail reads (65536 a side)");
    // Both sides are now within 65536, which leaves the pixel count as the reason.
    s.width = 10'000;
    s.height = 10'000;
    auto big = tw_exr::header_only(tw_exr::make_header(s, {{"R"}}), false);
    EXPECT_EQ(error_of(exr_decoder().decode_scaled(view(big), 256, 256, nullptr, nullptr)),
              "exr: EXR is too large to thumbnail (100 megapixels, limit 67); open it in the viewer pane "
              "to see it");

    // One row of 1,024-row tiles across 20,000 pixels would need 312 MiB.
    s.width = 20'000;
    // 20,000 x 1024 pixels at 16 bytes each is 312.5 MiB, yet only about 20 megapixels, so neither
    // limit above applies.
    s.height = 1024;
    s.tiled = true;
    s.tile_w = 1024;
    s.tile_h = 1024;
    auto tall_tiles = tw_exr::header_only(tw_exr::make_header(s, {{"R"}}), true, 20);
    EXPECT_EQ(error_of(exr_decoder().decode_scaled(view(tall_tiles), 256, 256, nullptr, nullptr)),
              "exr: EXR tile rows are too large to stream");
}
