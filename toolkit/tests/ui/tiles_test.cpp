// Tiles, swatches, figures and small displays: what each records for its
// state (opacity, rings, badges, marks), sizes from the theme, and the
// fractions and counts that must stay inside their bars.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarnwick/ui/tiles.h"

namespace {

using namespace tarnwick::ui;

struct Recorded {
    DrawList list;
    PaintOutput out;
    void paint(const Widget& w, const PaintState& state = PaintState{}) {
        list.commands.clear();
        out.runs.clear();
        Canvas rec = Canvas::recording(&list, 400, 400);
        w.paint(rec, Theme{}, state, out);
    }
    std::vector<const DrawCommand*> of(DrawKind kind) const {
        std::vector<const DrawCommand*> v;
        for (const DrawCommand& c : list.commands)
            if (c.kind == uint8_t(kind)) v.push_back(&c);
        return v;
    }
};

bool same(const Rect& a, const Rect& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

TEST(Tiles, FitAspect) {
    struct Case {
        Rect r;
        int32_t w, h;
        Rect expected;
    };
    const Case cases[] = {
        {{0, 0, 100, 50}, 200, 100, {0, 0, 100, 50}},
        {{0, 0, 100, 100}, 200, 100, {0, 25, 100, 75}},
        {{10, 10, 110, 60}, 10, 40, {54, 10, 66, 60}},
        {{0, 0, 100, 100}, 0, 5, {0, 0, 100, 100}},
        {{0, 0, 0, 100}, 5, 5, {0, 0, 0, 100}},
        // Products taken in 64 bits: no wrap for large sizes.
        {{0, 0, 2000000000, 2000000000}, 2000000000, 1000000000, {0, 500000000, 2000000000, 1500000000}},
    };
    for (const Case& c : cases) EXPECT_TRUE(same(fit_aspect(c.r, c.w, c.h), c.expected)) << c.w << "x" << c.h;
}

TEST(Tiles, TilePictureOpacityRingAndMark) {
    std::vector<uint8_t> px(16 * 8 * 4, 255);
    Tile tile;
    tile.id = 7;
    tile.picture = PixelView{px.data(), px.size(), 16, 8};
    tile.rect = {0, 0, 60, 60};
    struct Case {
        const char* what;
        PaintState state;
        bool enabled;
        float opacity;
        int rings;
    };
    PaintState selected, hovered, marked;
    selected.selected = 7;
    hovered.hovered = 7;
    marked.marked = 7;
    const Case cases[] = {
        {"selected", selected, true, 1.0f, 1},  {"hovered", hovered, true, 0.92f, 1},
        {"idle", PaintState{}, true, 0.68f, 0}, {"disabled, selected", selected, false, 0.35f, 1},
        {"disabled, idle", PaintState{}, false, 0.68f * 0.35f, 0},
    };
    Recorded r;
    for (const Case& c : cases) {
        tile.enabled = c.enabled;
        r.paint(tile, c.state);
        const auto pictures = r.of(DrawKind::Picture);
        ASSERT_EQ(pictures.size(), 1u) << c.what;
        EXPECT_FLOAT_EQ(pictures[0]->opacity, c.opacity) << c.what;
        // Fitted into the inner rectangle, 2 in from the edge, radius 6 - 2.
        EXPECT_TRUE(same(pictures[0]->rect, {2, 16, 58, 44})) << c.what;
        EXPECT_EQ(pictures[0]->radii[0], 4) << c.what;
        int rings = 0;
        for (const DrawCommand* s : r.of(DrawKind::Stroke)) rings += s->width == 2;
        EXPECT_EQ(rings, c.rings) << c.what;
    }
    // A disabled selected ring is greyed.
    tile.enabled = false;
    r.paint(tile, selected);
    EXPECT_EQ(r.of(DrawKind::Stroke)[0]->color.r, 172);
    tile.enabled = true;
    // The mark: a shade and a dot at the bottom centre, only when not selected.
    r.paint(tile, marked);
    ASSERT_EQ(r.of(DrawKind::Circle).size(), 2u);
    EXPECT_EQ(r.of(DrawKind::Circle)[1]->size, 2);
    EXPECT_EQ(r.of(DrawKind::Circle)[1]->b, 58);
    marked.selected = 7;
    r.paint(tile, marked);
    EXPECT_TRUE(r.of(DrawKind::Circle).empty());
}

TEST(Tiles, TileFallbacksAndBadge) {
    std::vector<uint8_t> mask(12 * 12, 200);
    Recorded r;
    Tile tile;
    tile.id = 3;
    tile.rect = {0, 0, 40, 40};
    // Neither picture, icon nor caption: framed background and frame.
    r.paint(tile);
    EXPECT_EQ(r.of(DrawKind::Fill).size(), 1u);
    EXPECT_EQ(r.of(DrawKind::Stroke).size(), 1u);
    EXPECT_TRUE(r.out.runs.empty());
    tile.caption = u"Studio";
    r.paint(tile);
    ASSERT_EQ(r.out.runs.size(), 1u);
    EXPECT_EQ(r.out.runs[0].color.r, Theme{}.text_muted.r);
    // A 12-pixel badge needs 12 + 2 x (4 + 3) = 26 pixels of inner room.
    tile.badge = PixelView{mask.data(), mask.size(), 12, 12};
    r.paint(tile);
    ASSERT_EQ(r.of(DrawKind::Mask).size(), 1u);
    EXPECT_EQ(r.of(DrawKind::Mask)[0]->a, 2 + 4);
    EXPECT_EQ(r.of(DrawKind::Mask)[0]->b, 38 - 4 - 12);
    tile.rect = {0, 0, 29, 29};
    r.paint(tile);
    EXPECT_TRUE(r.of(DrawKind::Mask).empty());
    tile.rect = {0, 0, 30, 30};
    r.paint(tile);
    EXPECT_EQ(r.of(DrawKind::Mask).size(), 1u);
}

TEST(Tiles, SwatchCaptionReadsOnItsColour) {
    const Theme theme;
    Swatch s;
    s.colour = rgb(0xFFFFFF, 1);
    EXPECT_EQ(s.caption_colour(theme).r, theme.brown_dark.r);
    s.colour = rgb(0x808080, 1);
    EXPECT_EQ(s.caption_colour(theme).r, theme.text_alt.r);
    EXPECT_EQ(s.height(theme, 50), 50);
    EXPECT_EQ(s.height(theme, 0), 34);
    EXPECT_FALSE(s.interactive());
    s.id = 4;
    EXPECT_TRUE(s.interactive());
}

TEST(Tiles, ProgressFillsInsideItsBar) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        bool indeterminate;
        double fraction;
        uint64_t clock;
        int32_t x0, x1;
    };
    const Case cases[] = {
        {false, 0.5, 0, 10, 110},    {false, -1, 0, 10, 10},   {false, 7, 0, 10, 210},
        {false, nan, 0, 10, 10},     {false, INFINITY, 0, 10, 210},
        {true, 0, 0, 10, 10},        // the segment starts out of sight at the left
        {true, 0, 550, 80, 140},     // 35 % to 65 %
        {true, 0, 1100 + 550, 80, 140},
    };
    const Theme theme;
    Progress p;
    p.rect = {10, 0, 210, 34};
    for (const Case& c : cases) {
        p.indeterminate = c.indeterminate;
        p.fraction = float(c.fraction);
        p.clock = c.clock;
        const Rect f = p.filled(theme);
        EXPECT_EQ(f.x0, c.x0) << c.fraction << " " << c.clock;
        EXPECT_EQ(f.x1, c.x1) << c.fraction << " " << c.clock;
        EXPECT_EQ(f.y0, 14);
        EXPECT_EQ(f.y1, 20);
    }
}

TEST(Tiles, StatRowAndHistogram) {
    const Theme theme;
    StatRow row;
    EXPECT_EQ(row.name_column(100), 50);
    EXPECT_EQ(row.name_column(400), 96);
    EXPECT_EQ(row.name_column(-20), 0);
    row.value = u"aaaa bbbb cccc";
    EXPECT_EQ(row.height(theme, 200), 34);
    row.wrap_value = true;
    // 104 - 52 = 52 pixels for the value: 7 characters at 7 pixels.
    EXPECT_EQ(row.height(theme, 104), 34 + 2 * 20);

    Histogram h;
    h.rect = {0, 0, 100, 76};
    h.bins = {1, 1000000, 0, 5};
    h.marker_a = 2;
    h.marker_b = 9;  // beyond the bins: not drawn
    Recorded r;
    r.paint(h);
    const auto fills = r.of(DrawKind::Fill);
    ASSERT_EQ(fills.size(), 4u);  // the well and three bars
    EXPECT_EQ(fills[1]->rect.y1 - fills[1]->rect.y0, 4);  // 76 x ln 2 / ln 1000001 + 0.5
    EXPECT_EQ(fills[1]->rect.x0, 0);
    EXPECT_EQ(fills[1]->rect.x1, 24);
    EXPECT_EQ(fills[2]->rect.y0, 0);
    ASSERT_EQ(r.of(DrawKind::Line).size(), 1u);
    EXPECT_EQ(r.of(DrawKind::Line)[0]->a, 50);
    h.bins = {0, 0};
    r.paint(h);
    EXPECT_EQ(r.list.commands.size(), 1u);
    // Many bins in few pixels: every bar is at least one pixel wide.
    h.bins.assign(300, 1);
    r.paint(h);
    for (const DrawCommand* f : r.of(DrawKind::Fill)) EXPECT_GE(f->rect.x1 - f->rect.x0, 1);
}

}  // namespace
