// Layout containers: tables of sizes and constraints.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/ui/layout.h"

namespace {

using namespace tarnwick::ui;

// A child with a natural width and a height that depends on nothing.
class Box : public Widget {
public:
    int32_t nat = 0, h = 10;
    Box(int32_t nat_, int32_t h_, int32_t fixed = 0) : nat(nat_), h(h_) { fixed_width = fixed; }
    int32_t natural_width(const Theme&) const override { return nat; }
    // A positive fixed_height wins over h, and the width passed in is ignored, so the expected
    // heights can be added up by hand.
    int32_t height(const Theme&, int32_t) const override { return fixed_height > 0 ? fixed_height : h; }
};

struct BoxSpec {
    int32_t nat, h, fixed;
};

// One row to lay out. measure yields widths and lines, layout yields rects; widths and rects need
// one entry per box, in the order of boxes.
struct RowCase {
    const char* what;
    int32_t width;
    bool wrap;
    std::vector<BoxSpec> boxes;
    std::vector<int32_t> widths;
    int32_t lines;
    int32_t height;
    std::vector<Rect> rects;  // for a layout of (0, 0, width, height)
};

TEST(Row, SharesWidthsAndWraps) {
    // Children sit 8 pixels apart. Three equal shares of 300 are (300 - 16) / 3 = 94, which leaves
    // 2 pixels after 298. Three boxes of 120 need 376: without wrapping they shrink to 120 * 284 /
    // 360 = 94; with it, two take 248 and the third starts a line at 10 + 8 = 18. Fixed widths are
    // kept, so 200 + 200 leaves the flexible box 0 and the row runs on to 416. A box shorter than
    // its line is centred: (20 - 10) / 2 = 5.
    const RowCase cases[] = {
        {"equal shares, spare pixels stay right", 300, false, {{0, 10, 0}, {0, 10, 0}, {0, 10, 0}}, {94, 94, 94}, 1, 10,
         {{0, 0, 94, 10}, {102, 0, 196, 10}, {204, 0, 298, 10}}},
        {"natural widths that fit share the spare", 300, false, {{50, 10, 0}, {0, 20, 0}}, {146, 146}, 1, 20,
         {{0, 5, 146, 15}, {154, 0, 300, 20}}},
        {"too wide: shrink in proportion", 300, false, {{120, 10, 0}, {120, 10, 0}, {120, 10, 0}}, {94, 94, 94}, 1, 10,
         {{0, 0, 94, 10}, {102, 0, 196, 10}, {204, 0, 298, 10}}},
        {"too wide and wrapping: natural widths on two lines", 300, true,
         {{120, 10, 0}, {120, 10, 0}, {120, 10, 0}}, {120, 120, 120}, 2, 28,
         {{0, 0, 120, 10}, {128, 0, 248, 10}, {0, 18, 120, 28}}},
        {"fixed children wider than the row", 300, false, {{200, 10, 200}, {0, 10, 0}, {0, 10, 200}}, {200, 0, 200},
         1, 10, {{0, 0, 200, 10}, {208, 0, 208, 10}, {216, 0, 416, 10}}},
    };
    Theme theme;
    for (const RowCase& c : cases) {
        Row row;
        row.wrap = c.wrap;
        std::vector<Box*> boxes;
        // The row takes ownership of each box; the plain pointers are for reading the rectangles
        // back while the row lives.
        for (const BoxSpec& b : c.boxes) boxes.push_back(row.add(std::make_unique<Box>(b.nat, b.h, b.fixed)));
        std::vector<int32_t> widths;
        // measure returns the line count and fills widths in the same call, so it has to run
        // before widths is compared.
        EXPECT_EQ(row.measure(theme, c.width, widths), c.lines) << c.what;
        EXPECT_EQ(widths, c.widths) << c.what;
        EXPECT_EQ(row.height(theme, c.width), c.height) << c.what;
        row.layout(theme, {0, 0, c.width, c.height});
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i]->rect.x0, c.rects[i].x0) << c.what << " #" << i;
            EXPECT_EQ(boxes[i]->rect.y0, c.rects[i].y0) << c.what << " #" << i;
            EXPECT_EQ(boxes[i]->rect.x1, c.rects[i].x1) << c.what << " #" << i;
            EXPECT_EQ(boxes[i]->rect.y1, c.rects[i].y1) << c.what << " #" << i;
        }
    }
}

TEST(Column, StacksVisibleChildrenWithPadsAndGaps) {
    Theme theme;
    Column col;
    auto* a = col.add(std::make_unique<Box>(0, 10));
    auto* hidden = col.add(std::make_unique<Box>(0, 50));
    // A recognisable rectangle, so that a layout writing to the hidden child would show.
    hidden->rect = {1, 2, 3, 4};
    hidden->visible = false;
    auto* b = col.add(std::make_unique<Box>(0, 20));
    // The hidden box adds neither its 50 nor a gap: 10 + 8 + 20 = 38.
    EXPECT_EQ(col.height(theme, 100), 38);
    col.pad_left = 4;
    col.pad_top = 3;
    col.pad_right = 6;
    col.pad_bottom = 100;  // measured, not used by layout
    EXPECT_EQ(col.height(theme, 100), 141);
    col.layout(theme, {10, 10, 110, 60});
    EXPECT_EQ(a->rect.x0, 14);
    EXPECT_EQ(a->rect.x1, 104);
    EXPECT_EQ(a->rect.y0, 13);
    // a ends at 13 + 10 = 23, and the gap of 8 puts b at 31.
    EXPECT_EQ(b->rect.y0, 31);
    EXPECT_EQ(b->rect.y1, 51);
    EXPECT_EQ(hidden->rect.x1, 3);  // keeps its old rectangle
    // A fixed height replaces the whole sum, pads included.
    col.fixed_height = 7;
    EXPECT_EQ(col.height(theme, 100), 7);
}

TEST(Group, TakesNoRoomAndPaintsNothingWhenEmpty) {
    Theme theme;
    Group g;
    auto* child = g.add(std::make_unique<Box>(0, 10));
    EXPECT_EQ(g.height(theme, 100), 20);  // pads 4 + 6
    child->visible = false;
    // Without a visible child the pads go too, so the group leaves no blank strip of 10 pixels.
    EXPECT_EQ(g.height(theme, 100), 0);
    // The group gets 40 pixels although it asked for none, so an empty list below is due to the
    // missing children and not to an empty rectangle.
    g.layout(theme, {0, 0, 100, 40});
    DrawList list;
    Canvas c = Canvas::recording(&list, 100, 40);
    PaintOutput out;
    g.paint(c, theme, PaintState{}, out);
    EXPECT_TRUE(list.commands.empty());
}

TEST(Split, EqualColumnsOrAStack) {
    Theme theme;
    Split s;
    auto* a = s.add(std::make_unique<Box>(0, 10));
    auto* b = s.add(std::make_unique<Box>(0, 30));
    auto* c = s.add(std::make_unique<Box>(0, 20));
    EXPECT_EQ(s.height(theme, 100), 30);
    // Three columns of (100 - 2 * 8) / 3 = 28 start at 0, 36 and 72. Children are not stretched to
    // the tallest: c ends at 20, not 30.
    s.layout(theme, {0, 0, 100, 30});
    EXPECT_EQ(a->rect.x1, 28);
    EXPECT_EQ(b->rect.x0, 36);
    EXPECT_EQ(c->rect.x0, 72);
    EXPECT_EQ(c->rect.y1, 20);
    s.vertical = true;
    // Stacked, the heights add up with two gaps, 10 + 30 + 20 + 16 = 76, and c starts at 10 + 8 +
    // 30 + 8 = 56.
    EXPECT_EQ(s.height(theme, 100), 76);
    s.layout(theme, {0, 0, 100, 76});
    EXPECT_EQ(c->rect.y0, 56);
    EXPECT_EQ(c->rect.x1, 100);
}

TEST(Card, ScrollsByDragAndWheelBetweenItsEnds) {
    Theme theme;
    Card card;
    card.insets[0] = -1;
    card.insets[1] = 50;  // ignored: the first is -1
    for (int i = 0; i < 5; ++i) card.content->add(std::make_unique<Box>(0, 40));
    EXPECT_EQ(card.height(theme, 200), 12 + 5 * 40 + 4 * 8 + 12);
    card.layout(theme, {0, 0, 200, 124});  // viewport 100, content 232
    EXPECT_EQ(card.max_scroll(), 132);
    EXPECT_TRUE(card.captures_drag());
    // A negative step reveals what lies below, 48 pixels for one line; the children are moved at
    // once, without another layout.
    EXPECT_TRUE(card.scroll(-1));
    EXPECT_EQ(card.scroll_offset, 48);
    EXPECT_EQ(card.content->children[0]->rect.y0, 12 - 48);
    // The press comes at offset 48, so a drag up by 100 asks for 148 and is held at 132.
    card.on_press(10, 100);
    card.on_drag(10, 0);  // up by 100 more: stops at the end
    EXPECT_EQ(card.scroll_offset, 132);
    // 300 pixels below the press point asks for less than 0 and is held at the top, where a
    // further step up reports that nothing moved.
    card.on_drag(10, 400);
    EXPECT_EQ(card.scroll_offset, 0);
    EXPECT_FALSE(card.scroll(1));

    Card small;
    small.content->add(std::make_unique<Box>(0, 10));
    small.layout(theme, {0, 0, 200, 124});
    EXPECT_EQ(small.max_scroll(), 0);
    EXPECT_FALSE(small.captures_drag());
    EXPECT_FALSE(small.scroll(-1));
    EXPECT_EQ(small.content->rect.y1, 112);  // the content fills the inner rectangle
}

}  // namespace
