// One panel with a rail group, a toolbar with a segmented bar, a grid of
// tiles and a swatch, a tree, menu rows and a tooltip, the small displays,
// value widgets, the timeline views and a colour picker, painted into a CPU buffer and
// checked at the pixels its layout puts; recorded and replayed, and
// re-applied from blend spans, it gives the same bytes. Set TW_PANEL_PNG to
// a path to write the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/ui/pictures.h"
#include "widget_panel.h"

namespace {

using namespace tarnwick::ui;
using tarnwick::ui::testing::WidgetPanel;

constexpr int32_t kW = 960, kH = 800;
constexpr uint8_t kBackground = 30;

// Letters a run as a box, 6 pixels a character, so that text shows where
// its runs fall.
void letter_boxes(Canvas& canvas, const TextRun& run) {
    const int32_t w = int32_t(run.text.size()) * 6;
    int32_t x = run.x0 + 2;
    if (run.align == 1) x = run.x0 + (run.x1 - run.x0 - w) / 2;
    if (run.align == 2) x = run.x1 - 2 - w;
    const int32_t mid = (run.y0 + run.y1) / 2;
    const Rect saved = canvas.clip;
    canvas.clip = run.clip;
    canvas.fill_rect({x, mid - 4, x + w, mid + 4}, 1, run.color);
    canvas.clip = saved;
}

std::vector<uint8_t> paint(const WidgetPanel& p, uint8_t background, bool recorded, BlendSpans* spans = nullptr) {
    std::vector<uint8_t> px(size_t(kW) * kH * 4, background);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    Canvas target = Canvas::over(px.data(), kW, kH);
    target.spans = spans;
    PaintOutput out;
    if (recorded) {
        DrawList list;
        Canvas rec = Canvas::recording(&list, kW, kH);
        p.root.paint(rec, out);
        target.replay(list);
    } else {
        p.root.paint(target, out);
    }
    for (const TextRun& run : out.runs) letter_boxes(target, run);
    return px;
}

struct Pixel {
    uint8_t b, g, r;
};

Pixel at(const std::vector<uint8_t>& px, int32_t x, int32_t y) {
    const uint8_t* p = &px[(size_t(y) * kW + x) * 4];
    return Pixel{p[0], p[1], p[2]};
}

void expect_colour(const std::vector<uint8_t>& px, int32_t x, int32_t y, Color c, const char* what) {
    const Pixel p = at(px, x, y);
    EXPECT_TRUE(p.r == c.r && p.g == c.g && p.b == c.b)
        << what << " at " << x << "," << y << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b);
}

TEST(WidgetPanel, PaintedAtTheLaidOutPixels) {
    const WidgetPanel p(kW, kH);
    const Theme& theme = p.root.theme;
    const std::vector<uint8_t> px = paint(p, kBackground, false);

    // The layout itself: the toolbar at the top, the row of families below.
    EXPECT_EQ(p.toolbar->rect.y0, 12);
    // The row is as high as its tallest child, the displays column
    // (32 + 34 + 10 + 34 + 76 + 4 gaps of 8 = 218); the others are centred.
    const int32_t row_top = 12 + 44 + 12;
    EXPECT_EQ(p.figure->rect.y0, row_top);
    EXPECT_EQ(p.grid->rect.y0, row_top + (218 - 200) / 2);
    EXPECT_EQ(p.rails->rect.y0, row_top + (218 - p.rails->height(theme, 0)) / 2);
    EXPECT_EQ(p.rails->rect.x1 - p.rails->rect.x0, 2 * 44 + 6);
    EXPECT_EQ(p.segmented->rect.x1 - p.segmented->rect.x0, 98);
    EXPECT_EQ(p.grid->columns, 3);
    EXPECT_GT(p.grid->max_scroll(), 0);

    // Opaque colours land exactly where the layout put them.
    const Rect s = p.swatch->rect;
    expect_colour(px, (s.x0 + s.x1) / 2, s.y0 + 5, p.swatch->colour, "swatch");
    const Rect f = fit_aspect(p.figure->rect, 48, 32);
    EXPECT_EQ(f.x1 - f.x0, 48);
    for (int32_t y : {0, 17, 31})
        for (int32_t x : {0, 23, 47}) {
            const uint8_t* src = &p.picture[(size_t(y) * 48 + x) * 4];
            expect_colour(px, f.x0 + x, f.y0 + y, Color{src[2], src[1], src[0], 1}, "figure");
        }
    const Rect fill = p.progress->filled(theme);
    expect_colour(px, fill.x0 + 5, (fill.y0 + fill.y1) / 2, p.progress->fill, "progress");
    expect_colour(px, fill.x1 + 5, (fill.y0 + fill.y1) / 2,
                  Color{blend_byte(kBackground, 255, 0.1f), blend_byte(kBackground, 255, 0.1f),
                        blend_byte(kBackground, 255, 0.1f), 1},
                  "progress track");
    const Rect t = p.selected_tile->rect;
    expect_colour(px, t.x0, (t.y0 + t.y1) / 2, theme.selection, "selected tile ring");
    const int32_t selected_row_top = p.tree->rect.y0 + 1 * theme.list_row_height;
    expect_colour(px, p.tree->rect.x0, selected_row_top + 10, theme.selection, "tree selection bar");
    expect_colour(px, p.dotted_row->rect.x0 + 15, p.dotted_row->rect.y1 - 5, theme.badge, "menu dot");
    const Rect h = p.histogram->rect;
    expect_colour(px, h.x0 + int32_t(10.5 * (h.x1 - h.x0) / 32), h.y1 - 2, theme.accent, "histogram bar");

    // The rail plate: its fill over the background, inside its rounded corners.
    const Rect rail = p.rails->children[0]->rect;
    const uint8_t plate_b = blend_byte(kBackground, theme.bar_fill.b, theme.bar_fill.a);
    EXPECT_EQ(at(px, rail.x0 + 3, (rail.y0 + rail.y1) / 2).b, plate_b);
    // The timeline views: the dope sheet's playhead line over its lanes,
    // and the curve view's key at the curve's peak in the curve's colour.
    ASSERT_LT(p.rails->rect.y1 + 8, p.last_row->rect.y0);
    const Rect lanes = p.tracks->plot_rect();
    expect_colour(px, p.tracks->x_of(theme, p.tracks->playhead), (lanes.y0 + lanes.y1) / 2, p.tracks->accent,
                  "dope sheet playhead");
    expect_colour(px, p.curves->x_of(theme, 1.5f), p.curves->y_of(theme, 1.0f, 0), p.curves->curves[0].colour,
                  "curve key");
    EXPECT_GT(p.slider->rect.y0, p.rails->rect.y1);
    const Rect sw = p.picker->swatch->rect;
    ASSERT_FALSE(sw.empty());
    EXPECT_LT(p.picker->rect.y1, kH);
    EXPECT_GT(p.picker->rect.x0, p.curves->rect.x1);

    // Below the rails, right of the tree column and under the panel: untouched.
    for (auto [x, y] : {std::pair{rail.x0 + 10, rail.y1 + 8}, std::pair{kW - 3, kH - 3}}) {
        const Pixel q = at(px, x, y);
        EXPECT_TRUE(q.b == kBackground && q.g == kBackground && q.r == kBackground) << x << "," << y;
    }

    // Recorded and replayed, or re-applied from spans over another pane:
    // the same bytes as painting directly.
    EXPECT_EQ(paint(p, kBackground, true), px);
    BlendSpans spans;
    paint(p, kBackground, true, &spans);
    std::vector<uint8_t> light = paint(p, 200, false);
    std::vector<uint8_t> again(size_t(kW) * kH * 4, 200);
    for (size_t i = 3; i < again.size(); i += 4) again[i] = 255;
    Canvas c = Canvas::over(again.data(), kW, kH);
    c.reblend(spans);
    EXPECT_EQ(again, light);

    if (const char* path = std::getenv("TW_PANEL_PNG")) {
        const std::vector<uint8_t> png = tarnwick::encode_png(px, kW, kH, tarnwick::png_alpha_opaque);
        if (FILE* file = std::fopen(path, "wb")) {
            std::fwrite(png.data(), 1, png.size(), file);
            std::fclose(file);
        }
    }
}

TEST(WidgetPanel, InputReachesEachFamily) {
    WidgetPanel p(kW, kH);
    // A click on a rail item, a toolbar button, a segment, a tile and a menu
    // row reports its id; arrows move the grid's selection; the wheel
    // scrolls the tree.
    struct Click {
        const Widget* widget;
        int32_t id;
    };
    const Click clicks[] = {
        {p.rails->children[1]->children[2].get(), 42},
        {p.toolbar->children[0].get(), 10},
        {p.segmented->children[2].get(), 23},
        {p.grid->children[1].get(), WidgetPanel::kTileBase + 1},
        {p.checked_row, 70},
        {p.toggle, 82},
    };
    for (const Click& c : clicks) {
        const int32_t x = (c.widget->rect.x0 + c.widget->rect.x1) / 2, y = (c.widget->rect.y0 + c.widget->rect.y1) / 2;
        EXPECT_EQ(p.root.press(x, y), c.id);
        EXPECT_EQ(p.root.release(x, y), c.id);
    }
    EXPECT_TRUE(p.grid->move_selection(Grid::Down));
    EXPECT_EQ(p.grid->selected_id, WidgetPanel::kTileBase + 7);
    EXPECT_EQ(p.grid->scroll_offset, 0);
    EXPECT_TRUE(p.grid->move_selection(Grid::Down));  // into the shorter last row: the last item
    EXPECT_EQ(p.grid->selected_id, WidgetPanel::kTileBase + 8);
    EXPECT_EQ(p.grid->scroll_offset, p.grid->max_scroll());
    const Rect tr = p.tree->rect;
    EXPECT_TRUE(p.root.scroll_at(tr.x0 + 20, tr.y0 + 20, -1));
    EXPECT_EQ(p.tree->scroll_offset, 26);
    EXPECT_TRUE(p.root.mouse_move(tr.x0 + 20, tr.y0 + 20));
    EXPECT_EQ(p.root.hovered_id, 60);
    EXPECT_EQ(p.tree->hovered_row, 1);
}

}  // namespace
