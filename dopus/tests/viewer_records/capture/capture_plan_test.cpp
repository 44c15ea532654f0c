// Capture sizes and tiles: the pane multiple under the side limit, the
// presets, the tile side the device's memory allows, and tile plans whose
// kept rectangles cover the frame exactly once with every kept pixel at
// least the apron inside its render wherever the frame allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tarnwick/viewer_records/capture/capture_plan.h"

using namespace tarnwick::dopus;

namespace {

struct FitCase {
    uint32_t pane_w, pane_h, scale, limit;
    uint32_t width, height, used;
    bool clamped;
};

TEST(CaptureFit, PaneMultiplesUnderTheLimit) {
    const FitCase cases[] = {
        {900, 600, 4, 8192, 3600, 2400, 4, false},
        {3000, 1000, 4, 8192, 6000, 2000, 2, true},
        // Each side is held on its own: a pane wider than the limit keeps its height.
        {9000, 600, 1, 8192, 8192, 600, 1, false},
        {900, 600, 0, 8192, 900, 600, 1, false},  // scale 0 counts as 1
        {900, 600, 9, 16384, 3600, 2400, 4, false},
        {0, 600, 2, 8192, 0, 0, 1, false},
        {900, 600, 2, 0, 0, 0, 1, false},
    };
    for (const FitCase& c : cases) {
        const CaptureFit f = fit_pane_multiple(c.pane_w, c.pane_h, c.scale, c.limit);
        EXPECT_EQ(f.width, c.width) << c.pane_w << "x" << c.pane_h << " at " << c.scale;
        EXPECT_EQ(f.height, c.height) << c.pane_w << "x" << c.pane_h << " at " << c.scale;
        EXPECT_EQ(f.scale, c.used) << c.pane_w << "x" << c.pane_h << " at " << c.scale;
        EXPECT_EQ(f.clamped, c.clamped) << c.pane_w << "x" << c.pane_h << " at " << c.scale;
    }
    EXPECT_EQ(capture_side_limit(false), 8192u);
    EXPECT_EQ(capture_side_limit(true), 16384u);
}

TEST(CaptureFit, PresetsAndEvenMp4Sides) {
    EXPECT_EQ(preset_frame_size(2, 801, 601).width, 1280u);
    EXPECT_EQ(preset_frame_size(3, 801, 601).height, 1080u);
    EXPECT_EQ(preset_frame_size(1, 0, 601).width, 0u);  // no pane, no frame
    EXPECT_EQ(preset_frame_size(7, 801, 601).width, 801u);
    const CaptureFit mp4 = record_frame_size(0, 801, 601, 3);
    EXPECT_EQ(mp4.width, 800u);
    EXPECT_EQ(mp4.height, 600u);
    EXPECT_EQ(record_frame_size(0, 801, 601, 2).width, 801u);
}

TEST(CaptureTiles, SideFromTheMemoryBudget) {
    const uint64_t mib = uint64_t(1) << 20;
    EXPECT_EQ(tile_side_for_budget(0), 1024u);
    EXPECT_EQ(tile_side_for_budget(512 * mib), 1024u);  // within the reserve
    EXPECT_EQ(tile_side_for_budget(768 * mib), 1024u);  // past the 640 MiB reserve, below 1024 a side
    // 1 GiB: the 640 MiB floor of the reserve; sqrt(384 MiB / 379) = 1030.
    EXPECT_EQ(tile_side_for_budget(1024 * mib), 1030u);
    // 4 GiB: reserve 4 x (682.67 MiB / 3) = 910 MiB; sqrt(3186 MiB / 379) = 2968.
    EXPECT_EQ(tile_side_for_budget(4096 * mib), 2968u);
    EXPECT_EQ(tile_side_for_budget(64 * 1024 * mib), 4096u);
}

// Every pixel of the frame is kept by exactly one tile, from a render window
// of the plan's size inside the frame.
void expect_covers(const TilePlan& plan, uint32_t width, uint32_t height) {
    std::vector<uint8_t> hits(size_t(width) * height, 0);
    for (const CaptureTile& t : plan.tiles) {
        ASSERT_LE(t.render_x + plan.tile_width, width);
        ASSERT_LE(t.render_y + plan.tile_height, height);
        ASSERT_GE(t.keep_x, t.render_x);
        ASSERT_GE(t.keep_y, t.render_y);
        ASSERT_LE(t.keep_x + t.keep_width, t.render_x + plan.tile_width);
        ASSERT_LE(t.keep_y + t.keep_height, t.render_y + plan.tile_height);
        // The apron: kept pixels stay 208 away from a render edge that is not the frame's.
        if (t.render_x > 0) { EXPECT_GE(t.keep_x - t.render_x, kCaptureApron); }
        if (t.render_x + plan.tile_width < width) {
            EXPECT_GE(t.render_x + plan.tile_width - (t.keep_x + t.keep_width), kCaptureApron);
        }
        for (uint32_t y = t.keep_y; y < t.keep_y + t.keep_height; ++y)
            for (uint32_t x = t.keep_x; x < t.keep_x + t.keep_width; ++x) ++hits[size_t(y) * width + x];
    }
    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i], 1) << "pixel " << i % width << "," << i / width << " of " << width << "x" << height;
}

TEST(CaptureTiles, PlansCoverTheFrameOnce) {
    const TilePlan wide = plan_capture_tiles(5000, 3000, 4096);
    ASSERT_EQ(wide.tiles.size(), 2u);
    EXPECT_EQ(wide.tile_width, 2916u);
    EXPECT_EQ(wide.tile_height, 3000u);
    EXPECT_EQ(wide.tiles[0].keep_width, 2500u);
    EXPECT_EQ(wide.tiles[1].render_x, 2084u);
    EXPECT_EQ(wide.tiles[1].keep_x, 2500u);
    expect_covers(wide, 5000, 3000);

    const TilePlan square = plan_capture_tiles(4096, 4096, 1024);
    ASSERT_EQ(square.tiles.size(), 49u);
    EXPECT_EQ(square.tile_width, 1002u);
    EXPECT_EQ(square.tiles[1].keep_x, 586u);
    expect_covers(square, 4096, 4096);

    // One render when the frame fits; a side past the ceiling is clamped to it.
    const TilePlan one = plan_capture_tiles(4096, 2160, 9000);
    ASSERT_EQ(one.tiles.size(), 1u);
    EXPECT_EQ(one.tile_width, 4096u);
    expect_covers(one, 4096, 2160);
    const uint32_t sizes[][3] = {{4096, 2160, 2048}, {1025, 1030, 1024}, {16384, 9, 4096}, {3, 5000, 1024}};
    for (const auto& s : sizes) expect_covers(plan_capture_tiles(s[0], s[1], s[2]), s[0], s[1]);
    EXPECT_TRUE(plan_capture_tiles(0, 100, 1024).tiles.empty());
}

TEST(CaptureCrop, KeepsTheRectangleOrNothing) {
    std::vector<uint8_t> frame(4 * 3 * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i);
    const std::vector<uint8_t> cut = crop_frame(frame, 4, 3, 1, 1, 2, 2);
    ASSERT_EQ(cut.size(), 16u);
    EXPECT_EQ(cut[0], frame[(1 * 4 + 1) * 4]);
    EXPECT_EQ(cut[8], frame[(2 * 4 + 1) * 4]);
    EXPECT_TRUE(crop_frame(frame, 4, 3, 3, 0, 2, 1).empty());  // past the right edge
    EXPECT_TRUE(crop_frame(frame, 4, 3, 0, 0, 0, 1).empty());
    EXPECT_TRUE(crop_frame(std::span<const uint8_t>(frame).first(40), 4, 3, 0, 0, 1, 1).empty());
    // Offsets whose sum wraps 32 bits are past the frame, not inside it.
    EXPECT_TRUE(crop_frame(frame, 4, 3, 0xFFFFFFFFu, 0, 2, 1).empty());
}

TEST(CaptureRegion, FractionsToPixelsClippedToTheFrame) {
    const PixelRect r = region_in_frame(0.25f, 0.5f, 0.5f, 0.25f, 1000, 400);
    EXPECT_EQ(r.x, 250u);
    EXPECT_EQ(r.y, 200u);
    EXPECT_EQ(r.width, 500u);
    EXPECT_EQ(r.height, 100u);
    const PixelRect clipped = region_in_frame(0.75f, 0.0f, 0.5f, 1.0f, 1000, 400);
    EXPECT_EQ(clipped.width, 250u);
    EXPECT_TRUE(region_in_frame(1.0f, 0.0f, 0.5f, 0.5f, 1000, 400).whole());
    EXPECT_TRUE(region_in_frame(0.1f, 0.1f, 0.0f, 0.5f, 1000, 400).whole());
}

TEST(CaptureNote, SizeAndTheLargestThatFits) {
    EXPECT_EQ(capture_size_note({3600, 2400, 4, false}), u" at 3600 \u00d7 2400");
    EXPECT_EQ(capture_size_note({6000, 2000, 2, true}), u" at 6000 \u00d7 2000 (2\u00d7 is the largest that fits)");
}

}  // namespace
