// The display panel through the window's panel caches: an unchanged panel
// replays its stored raster and a docked card its stored pixels, and they
// paint what a plain paint of the panel paints, over the same pixels or
// over others; a changed panel, another painted rectangle or another frame
// size rasterises anew; the statistics count both paths, a release clears
// them, and the panel comparison's answer carries them.
#include <windows.h>
#include <gtest/gtest.h>
#include <windowsx.h>

#include <array>
#include <cstring>
#include <vector>

#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/ui/toolbar.h"
#include "tarnwick/viewer/inspection_records.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/panel_raster.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr int32_t W = 1280, H = 800;

// A hidden model window of W x H with the scene card and the timeline
// docked, the panel text baked, and a picture in the pane that is not flat,
// so that the panel's blends land on pixels of every shade.
struct DockedPane : HiddenViewer {
    DockedPane() {
        SetWindowPos(w, nullptr, 0, 0, W, H, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        panel_text::start_panel_text();
        show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
        DisplayPanel& p = s.display_panel;
        p.set_keyed_tracks(true);
        p.set_enabled(scene_ids::kCard, true);
        p.toggle_popup(scene_ids::kCard);
        p.toggle_popup(511);
    }
    bool compose() { return compose_pane_frame(s, w, W, H, GetTickCount64()); }
    std::vector<uint8_t> frame() const {
        const auto* bits = static_cast<const uint8_t*>(s.pane_dcs[0].bits);
        return bits ? std::vector<uint8_t>(bits, bits + size_t(W) * H * 4) : std::vector<uint8_t>{};
    }
};

// A backdrop of width x height whose every pixel differs from its
// neighbours (`seed` shifts the pattern).
std::vector<uint8_t> pattern(int32_t width, int32_t height, int32_t seed) {
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = px.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = uint8_t(x * 7 + y * 3 + seed);
            p[1] = uint8_t(x * 3 + y * 11 + seed * 5);
            p[2] = uint8_t(x + y * 5 + seed * 9);
            p[3] = 255;
        }
    return px;
}

// The panel painted into `pixels` by DisplayPanel::paint_all, its runs
// lettered after it, as the window painted it before it kept anything.
void paint_plainly(const DisplayPanel& p, std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    CanvasRegion region(ui::Canvas::over(pixels.data(), width, height));
    ui::PaintOutput output;
    p.paint_all(region.canvas(), output);
    region.present(output);
}

void paint_cached(ViewerState& s, std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    CanvasRegion region(ui::Canvas::over(pixels.data(), width, height));
    paint_panel_cached(s.display_panel, s.panel_caches, region);
}

// The index of the first byte where two pictures differ, -1 when none.
int64_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return int64_t(i);
    return -1;
}

}  // namespace

TEST(PanelRaster, AnUnchangedPanelIsReplayedAndPaintsWhatAPlainPaintPaints) {
    DockedPane v;
    std::vector<uint8_t> picture = pattern(W, H, 1);
    v.s.shown_frame = std::make_shared<const std::vector<uint8_t>>(picture);
    v.s.frame_width = W;
    v.s.frame_height = H;
    const DisplayPanel& p = v.s.display_panel;

    const PanelPaintStatistics start = panel_statistics();
    ASSERT_TRUE(v.compose());
    ASSERT_TRUE(p.scene_docked && p.timeline_docked);
    const PanelPaintStatistics first = panel_statistics();
    EXPECT_EQ(first.rasters, start.rasters + 1) << "a new window's panel is rasterised";
    EXPECT_EQ(first.replays, start.replays);
    EXPECT_GT(first.commands, 0u);
    EXPECT_GT(first.spans, 0u);
    EXPECT_GE(first.span_pixels, uint64_t(first.spans));
    // The glyphs the first layout asked for, baked before the pictures are
    // compared.
    ASSERT_TRUE(panel_text::wait_for_panel_text(60000)) << panel_text::panel_text_failure();

    ASSERT_TRUE(v.compose());
    const std::vector<uint8_t> once = v.frame();
    ASSERT_TRUE(v.compose());
    const PanelPaintStatistics third = panel_statistics();
    EXPECT_EQ(third.rasters, first.rasters) << "nothing changed, nothing rasterised";
    EXPECT_EQ(third.replays, first.replays + 2);
    EXPECT_GE(third.replay_ms, first.replay_ms);
    EXPECT_EQ(third.commands, first.commands) << "the last rasterisation's numbers stay";
    EXPECT_TRUE(v.s.panel_caches.docked[0].valid) << "the docked scene card is kept";
    EXPECT_EQ(first_difference(v.frame(), once), -1) << "a replay paints what the paint before it painted";

    // Over other pixels of the frame's size the stored blends replay and the
    // docked card, painted over pixels it was not, paints again: both as a
    // plain paint. Then the card's stored pixels serve the same backdrop.
    const std::vector<uint8_t> backdrop = pattern(W, H, 40);
    std::vector<uint8_t> plain = backdrop;
    paint_plainly(p, plain, W, H);
    ASSERT_NE(first_difference(plain, backdrop), -1) << "the panel painted nothing";
    for (const char* pass : {"painted", "stored"}) {
        SCOPED_TRACE(pass);
        const uint64_t replays = panel_statistics().replays;
        std::vector<uint8_t> cached = backdrop;
        paint_cached(v.s, cached, W, H);
        EXPECT_EQ(panel_statistics().replays, replays + 1);
        EXPECT_EQ(first_difference(cached, plain), -1);
    }

    // A target of another size matches no cache.
    const uint64_t rasters = panel_statistics().rasters;
    std::vector<uint8_t> wider = pattern(W + 40, H, 2), wider_plain = wider;
    paint_plainly(p, wider_plain, W + 40, H);
    paint_cached(v.s, wider, W + 40, H);
    EXPECT_EQ(panel_statistics().rasters, rasters + 1);
    EXPECT_EQ(first_difference(wider, wider_plain), -1);
}

TEST(PanelRaster, AChangedPanelOrAnotherRectangleIsRasterisedAnew) {
    DockedPane v;
    ASSERT_TRUE(panel_text::wait_for_panel_text(60000)) << panel_text::panel_text_failure();
    ASSERT_TRUE(v.compose());
    ASSERT_TRUE(v.compose());
    ASSERT_GT(panel_statistics().replays, 0u);

    // A click on the strip's first card entry opens its card; the release
    // clears the statistics.
    DisplayPanel& p = v.s.display_panel;
    ASSERT_NE(p.toolbar, nullptr);
    const ui::IconButton* entry = nullptr;
    for (const auto& child : p.toolbar->children) {
        const auto* b = dynamic_cast<const ui::IconButton*>(child.get());
        if (b && b->toggles && b->visible && b->enabled && !b->rect.empty() && p.sheet(b->id) &&
            b->id != scene_ids::kCard && b->id != 511) {
            entry = b;
            break;
        }
    }
    ASSERT_NE(entry, nullptr) << "the strip shows no card entry";
    const int32_t card = entry->id;
    const LPARAM where = at((entry->rect.x0 + entry->rect.x1) / 2, (entry->rect.y0 + entry->rect.y1) / 2);
    send_move(v.w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessageW(v.w, WM_LBUTTONUP, 0, where);
    ASSERT_EQ(p.open_card, card) << "the click opened no card";
    const PanelPaintStatistics released = panel_statistics();
    EXPECT_EQ(released.replays, 0u) << "a release clears the statistics";
    EXPECT_EQ(released.rasters, 0u);
    EXPECT_EQ(released.replay_ms, 0.0);

    ASSERT_TRUE(v.compose());
    EXPECT_EQ(panel_statistics().rasters, 1u) << "the open card is rasterised";
    EXPECT_EQ(panel_statistics().replays, 0u);
    ASSERT_TRUE(v.compose());
    EXPECT_EQ(panel_statistics().replays, 1u);

    // A paint of a part (across the docked cards and the pane) has another
    // rectangle: rasterised within it, nothing outside it touched, then
    // replayed for the same part; the whole target after it is rasterised
    // again, and a part after that takes the docked cards' stored pixels.
    const std::vector<uint8_t> backdrop = pattern(W, H, 3);
    std::vector<uint8_t> plain = backdrop;
    paint_plainly(p, plain, W, H);
    const ui::Rect part{W / 4, H / 4, W * 7 / 8, H * 3 / 4};
    std::vector<uint8_t> expected = backdrop;
    for (int32_t y = part.y0; y < part.y1; ++y) {
        const size_t at_x = (size_t(y) * W + size_t(part.x0)) * 4;
        std::memcpy(expected.data() + at_x, plain.data() + at_x, size_t(part.width()) * 4);
    }
    auto paint_part = [&](const ui::Rect& r) {
        std::vector<uint8_t> px = backdrop;
        ui::Canvas canvas = ui::Canvas::over(px.data(), W, H);
        canvas.clip = r;
        CanvasRegion region(canvas);
        paint_panel_cached(v.s.display_panel, v.s.panel_caches, region);
        return px;
    };
    const struct {
        const char* what;
        ui::Rect rect;
        uint64_t rasters, replays;
    } steps[] = {
        {"a part", part, 2, 1},
        {"the same part", part, 2, 2},
        {"the whole", ui::Rect{0, 0, W, H}, 3, 2},
        {"the part again", part, 4, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const std::vector<uint8_t> px = paint_part(step.rect);
        EXPECT_EQ(panel_statistics().rasters, step.rasters);
        EXPECT_EQ(panel_statistics().replays, step.replays);
        EXPECT_EQ(first_difference(px, step.rect.x1 == W ? plain : expected), -1);
    }
    EXPECT_TRUE(v.s.panel_caches.docked[0].valid) << "the whole paint stored the docked scene card";
}

TEST(PanelRaster, ThePanelComparisonAnswerCarriesTheStatistics) {
    namespace pp = panel_parity;
    DockedPane v;
    ASSERT_TRUE(v.compose());
    const PanelPaintStatistics before = panel_statistics();
    std::array<uint8_t, pp::kSize> record{};
    const uint32_t size = pp::kSize;
    std::memcpy(record.data(), &size, 4);
    ASSERT_EQ(send_viewer_request(v.w, kPanelParityMessage, 0, record.data()), 1);
    PanelPaintStatistics carried;
    std::memcpy(&carried, record.data() + pp::kStatistics, sizeof carried);
    const PanelPaintStatistics now = panel_statistics();
    EXPECT_EQ(std::memcmp(&carried, &now, sizeof now), 0) << "the answer holds the statistics as they stand";
    // The comparison's GPU frame recorded the panel, so its CPU paint could
    // replay nothing.
    EXPECT_EQ(carried.rasters, before.rasters + 1);
    EXPECT_EQ(carried.replays, before.replays);
    EXPECT_GT(carried.commands, 0u);
    EXPECT_GT(carried.span_pixels, 0u);
}
