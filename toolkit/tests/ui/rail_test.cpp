// Rails and rail groups: sizes and item rectangles against the theme's
// metrics (items 32, gaps 2, pads 6, divider space 9).
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/rail.h"

namespace {

using namespace tarnwick::ui;

// One row of the table below: the rail's settings, then the sizes and rectangles expected from
// them. Items are named by their index in the order they are added, hidden ones included.
struct RailCase {
    const char* what;
    int32_t items;
    std::vector<size_t> dividers;
    std::vector<int32_t> hidden;
    // Index of the first item in the second column; it has an effect only together with
    // two_columns.
    size_t split_at;
    bool two_columns;
    int32_t fixed_item;  // index of an item 40 wide, -1 for none
    int32_t width, height;
    std::vector<Rect> rects;  // of the visible items, for a layout at (0, 0)
};

// Each case builds a fresh rail, asks for its width and height, lays it out at exactly that size
// and compares the visible items' rectangles in order.
TEST(Rail, SizesAndItemRectangles) {
    // The first case, traced: item 1 ends at y 72, then the gap of 2 and the divider's 9 put item
    // 2 at 83; item 3 ends at 149 and the bottom pad makes 155. With two columns the second starts
    // at x 50, 12 past the first one's right edge at 38. In the last case the column spans 6 to
    // 46, so a 32-wide item is inset by (40 - 32) / 2 = 4 and starts at 10.
    const RailCase cases[] = {
        {"one column with a divider after item 1", 4, {1}, {}, 0, false, -1, 44, 155,
         {{6, 6, 38, 38}, {6, 40, 38, 72}, {6, 83, 38, 115}, {6, 117, 38, 149}}},
        {"a divider after the last item takes no room", 3, {2}, {}, 0, false, -1, 44, 112,
         {{6, 6, 38, 38}, {6, 40, 38, 72}, {6, 74, 38, 106}}},
        {"a divider followed only by hidden items takes no room", 3, {0}, {1, 2}, 0, false, -1, 44, 44,
         {{6, 6, 38, 38}}},
        {"two columns split at 3; no divider space at the split", 6, {2}, {}, 3, true, -1, 88, 112,
         {{6, 6, 38, 38}, {6, 40, 38, 72}, {6, 74, 38, 106}, {50, 6, 82, 38}, {50, 40, 82, 72}, {50, 74, 82, 106}}},
        {"split_at without two_columns is one column", 4, {}, {}, 2, false, -1, 44, 146,
         {{6, 6, 38, 38}, {6, 40, 38, 72}, {6, 74, 38, 106}, {6, 108, 38, 140}}},
        {"a 40-wide item widens the column; narrower ones are centred", 2, {}, {}, 0, false, 1, 52, 78,
         {{10, 6, 42, 38}, {6, 40, 46, 72}}},
    };
    const Theme theme;
    for (const RailCase& c : cases) {
        Rail rail;
        rail.divider_after = c.dividers;
        rail.split_at = c.split_at;
        rail.two_columns = c.two_columns;
        // The rail owns the widgets; these plain pointers are valid only while it lives.
        std::vector<Widget*> items;
        for (int32_t i = 0; i < c.items; ++i) {
            auto* b = rail.add(std::make_unique<IconButton>());
            if (i == c.fixed_item) b->fixed_width = 40;
            items.push_back(b);
        }
        for (int32_t i : c.hidden) items[size_t(i)]->visible = false;
        EXPECT_EQ(rail.width(theme), c.width) << c.what;
        EXPECT_EQ(rail.height(theme, c.width), c.height) << c.what;
        rail.layout(theme, {0, 0, c.width, c.height});
        // Counts visible items only, so it indexes the expected rectangles and can fall behind the
        // item's own index.
        size_t k = 0;
        for (Widget* w : items) {
            if (!w->visible) continue;
            // Must stop the test here, since the next line would otherwise read past the end of
            // the expected rectangles.
            ASSERT_LT(k, c.rects.size()) << c.what;
            const Rect& e = c.rects[k++];
            EXPECT_TRUE(w->rect.x0 == e.x0 && w->rect.y0 == e.y0 && w->rect.x1 == e.x1 && w->rect.y1 == e.y1)
                << c.what << " item " << k - 1 << ": " << w->rect.x0 << "," << w->rect.y0 << "," << w->rect.x1 << ","
                << w->rect.y1;
        }
        // Catches the opposite mismatch: fewer visible items than expected rectangles.
        EXPECT_EQ(k, c.rects.size()) << c.what;
    }
}

TEST(Rail, StableHeightCountsHiddenItemsUnlessOptional) {
    const Theme theme;
    Rail rail;
    for (int i = 0; i < 4; ++i) rail.add(std::make_unique<IconButton>());
    rail.divider_after = {1};
    rail.optional_items = {3};
    // Four items, three gaps, one divider and the two pads: 128 + 6 + 9 + 12 = 155.
    const int32_t full = 4 * 32 + 3 * 2 + 9 + 12;
    EXPECT_EQ(rail.stable_height(theme), full);
    rail.children[2]->visible = false;  // not optional: still counted
    EXPECT_EQ(rail.stable_height(theme), full);
    // A hidden item takes its 32 and one gap of 2 with it; the divider stays because item 3 is
    // still visible after it.
    EXPECT_EQ(rail.height(theme, 44), full - 34);
    rail.children[3]->visible = false;  // optional: its place goes
    // Item 2 is still hidden and still counted, so only one 34 is missing.
    EXPECT_EQ(rail.stable_height(theme), full - 34);
}

TEST(Rail, PaintsOnlyWhenRevealed) {
    const Theme theme;
    Rail rail;
    rail.add(std::make_unique<IconButton>())->id = 5;
    rail.add(std::make_unique<IconButton>());
    rail.divider_after = {0};
    rail.layout(theme, {10, 10, 54, 10 + rail.height(theme, 44)});
    EXPECT_EQ(rail.children[1]->rect.y0, 10 + 6 + 32 + 9 + 2);
    DrawList list;
    Canvas rec = Canvas::recording(&list, 100, 200);
    PaintOutput out;
    PaintState state;
    rail.paint(rec, theme, state, out);
    EXPECT_TRUE(list.commands.empty());
    rail.reveal[1] = true;
    rail.paint(rec, theme, state, out);
    // The three commands read below must exist; the items may add more after them. The first paint
    // recorded nothing, so index 0 belongs to the second.
    ASSERT_GE(list.commands.size(), 3u);
    EXPECT_EQ(list.commands[0].kind, uint8_t(DrawKind::Shadow));
    EXPECT_FLOAT_EQ(list.commands[0].blur, 18 * 0.35f);
    EXPECT_EQ(list.commands[1].kind, uint8_t(DrawKind::Fill));
    // The divider: 1 pixel high, 4 + 9 / 2 below the first item, inset by 5
    // from the column (x 16 .. 48, cut to the pads' 16 .. 48).
    const DrawCommand& d = list.commands[2];
    EXPECT_EQ(d.kind, uint8_t(DrawKind::Fill));
    // The first item ends at y 48, so the line fills row 52 alone, from x 21 to 43.
    EXPECT_EQ(d.rect.y0, 10 + 6 + 32 + 4);
    EXPECT_EQ(d.rect.y1, d.rect.y0 + 1);
    EXPECT_EQ(d.rect.x0, 10 + 6 + 5);
    EXPECT_EQ(d.rect.x1, 10 + 6 + 32 - 5);
}

TEST(RailGroup, RailsSideBySideFromTheTop) {
    const Theme theme;
    RailGroup group;
    std::vector<Rail*> rails;
    for (int r = 0; r < 3; ++r) {
        rails.push_back(group.add(std::make_unique<Rail>()));
        // The rails get one, two and three items, so their heights differ and the group's must
        // come from the tallest.
        for (int i = 0; i <= r; ++i) rails.back()->add(std::make_unique<IconButton>());
    }
    group.add(std::make_unique<Label>());  // not a rail: ignored
    // Three rails of 44 with 6 between neighbours: 144, which puts the later rails at x 150 and
    // 200 below.
    EXPECT_EQ(group.width(theme), 3 * 44 + 2 * 6);
    EXPECT_EQ(group.height(theme, 0), 3 * 32 + 2 * 2 + 12);
    group.layout(theme, {100, 50, 400, 400});
    EXPECT_EQ(rails[1]->rect.x0, 150);
    EXPECT_EQ(rails[2]->rect.x0, 200);
    EXPECT_EQ(rails[0]->rect.y1, 50 + 44);  // hangs from the top, not stretched
    rails[0]->visible = false;
    rails[2]->visible = false;
    // Hidden rails give up both their width and their gap, leaving the middle one alone.
    EXPECT_EQ(group.width(theme), 44);
}

}  // namespace
