// Tree: hit tests across a row's parts, scrolling and its thumb, the
// selection set, and what a row paints at the right (buttons, tags,
// counters, "not found") as the room runs out.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/ui/tree.h"

namespace {

using namespace tarnwick::ui;

// has_first is left at its default, which gives the row a first toggle; tests that want none clear
// it.
TreeRow make_row(int32_t id, int32_t depth, bool children) {
    TreeRow r;
    r.id = id;
    r.label = u"Row";
    r.depth = depth;
    r.has_children = children;
    return r;
}

TEST(Tree, HitTestsEveryPart) {
    const Theme theme;
    Tree tree;
    tree.rows.push_back(make_row(100, 2, true));
    tree.rows.back().has_second = true;
    tree.rows.back().has_action = true;
    tree.rows.push_back(make_row(101, 0, false));
    tree.rows.back().has_first = false;
    tree.layout(theme, {0, 0, 300, 260});
    // Row 0: first toggle 265 .. 287 (gutter 11), second 235 .. 257, action
    // 205 .. 227; the disclosure area up to 2 x 10 + 16 = 36.
    struct Case {
        int32_t x, y, row;
        TreePart part;
    };
    // A hit area can reach past its box: 288 still hits the first toggle, up to the gutter at 300
    // - 11 = 289. What lies between the parts is Body, as at 260 between the toggles. Rows are 26
    // pixels high, so y = 30 is in row 1, which has no children and therefore no disclosure area
    // at x = 5.
    const Case cases[] = {
        {270, 5, 0, TreePart::FirstToggle}, {265, 5, 0, TreePart::FirstToggle}, {288, 5, 0, TreePart::FirstToggle},
        {289, 5, -1, TreePart::None},        // the gutter
        {240, 5, 0, TreePart::SecondToggle}, {260, 5, 0, TreePart::Body},
        {210, 5, 0, TreePart::Action},       {35, 5, 0, TreePart::Disclosure},
        {36, 5, 0, TreePart::Body},          {270, 30, 1, TreePart::Body},  // no first toggle
        {5, 30, 1, TreePart::Body},          {5, 60, -1, TreePart::None},   // past the last row
        {-1, 5, -1, TreePart::None},
    };
    for (const Case& c : cases) {
        const TreeHit h = tree.hit(theme, c.x, c.y);
        EXPECT_EQ(h.row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(h.part, c.part) << c.x << "," << c.y;
    }
    // Disabled, the tree reports no row even at a point that hit row 0's toggle above.
    tree.enabled = false;
    EXPECT_EQ(tree.hit(theme, 270, 5).row, -1);
    EXPECT_FALSE(tree.scroll(-1));
}

TEST(Tree, ScrollingAndTheThumb) {
    const Theme theme;
    Tree tree;
    for (int32_t i = 0; i < 100; ++i) tree.rows.push_back(make_row(i, 0, false));
    tree.scroll_offset = 99999;
    // Layout clamps the offset to the content less the view: 100 x 26 - 260 = 2340.
    tree.layout(theme, {0, 0, 200, 260});
    EXPECT_EQ(tree.scroll_offset, 2340);
    EXPECT_TRUE(tree.set_scroll(theme, 0));
    // scroll_to_row moves just far enough: row 99 stops at the lower edge, row 95 (2470 .. 2496)
    // is already in view, and row 3 stops at the upper edge, 3 x 26 = 78. The result is false when
    // nothing moved, as for an index past the end.
    EXPECT_TRUE(tree.scroll_to_row(theme, 99));
    EXPECT_EQ(tree.scroll_offset, 2340);
    EXPECT_FALSE(tree.scroll_to_row(theme, 95));
    EXPECT_TRUE(tree.scroll_to_row(theme, 3));
    EXPECT_EQ(tree.scroll_offset, 78);
    EXPECT_FALSE(tree.scroll_to_row(theme, 100));
    // 78 / 26 = 3 and (78 + 260) / 26 = 13. The second number is the last row, not one past it:
    // row 13 starts exactly at the lower edge and still counts.
    EXPECT_EQ(tree.visible_rows(theme), std::make_pair(3, 13));
    // One step is one row, and a negative one moves down the list.
    EXPECT_TRUE(tree.scroll(-2));
    EXPECT_EQ(tree.scroll_offset, 78 + 52);

    // 1,000 rows in 260 pixels: the thumb is the 18-pixel minimum.
    for (int32_t i = 100; i < 1000; ++i) tree.rows.push_back(make_row(i, 0, false));
    // The offset of 130 is within the new limit of 25740, so it survives this layout and the thumb
    // is measured from it.
    tree.layout(theme, tree.rect);
    DrawList list;
    Canvas rec = Canvas::recording(&list, 200, 260);
    PaintOutput out;
    tree.paint(rec, theme, PaintState{}, out);
    // The thumb has to be the last thing painted for back() to find it. In proportion it would be
    // only 260 x 260 / 26000 = 2.6 pixels high.
    const DrawCommand& thumb = list.commands.back();
    EXPECT_EQ(thumb.rect.y1 - thumb.rect.y0, 18);
    EXPECT_EQ(thumb.rect.x0, 200 - 4 - 3);
    EXPECT_EQ(thumb.rect.y0, 130 * (260 - 18) / (26000 - 260));
    EXPECT_EQ(out.runs.size(), 11u);  // rows 5 .. 15 only
}

TEST(Tree, SelectionSet) {
    Tree tree;
    for (int32_t i = 0; i < 4; ++i) tree.rows.push_back(make_row(10 + i, 0, false));
    struct Step {
        int32_t index;
        int32_t primary;
        std::vector<int32_t> further;
    };
    // The steps build on each other. Toggling the primary row off promotes the first further id,
    // as when 10 leaves and 13 takes over; a row toggled on while there is a primary joins the
    // further ones. With nothing left the primary is -1, and index 9, past the end, changes
    // nothing.
    const Step steps[] = {
        {0, 10, {}}, {2, 10, {12}}, {3, 10, {12, 13}}, {2, 10, {13}}, {0, 13, {}}, {0, 13, {10}}, {3, 10, {}},
        {0, -1, {}}, {9, -1, {}},
    };
    for (const Step& s : steps) {
        tree.toggle_selection(s.index);
        EXPECT_EQ(tree.primary_id, s.primary) << s.index;
        EXPECT_EQ(tree.further_ids, s.further) << s.index;
    }
    tree.primary_id = 11;
    // Ids start at 10, so an index mistaken for an id would not match.
    EXPECT_TRUE(tree.is_row_selected(1));
    EXPECT_FALSE(tree.is_selected(-1));
    EXPECT_EQ(tree.row_of_id(13), 3);
    EXPECT_EQ(tree.row_of_id(-1), -1);
    EXPECT_EQ(tree.id_of_row(4), -1);
}

TEST(Tree, RightSideTextsAsRoomRunsOut) {
    const Theme theme;
    Tree tree;
    TreeRow r = make_row(1, 0, true);
    r.count = 10;
    r.shown = 3;
    r.tag = u"LOD";
    r.missing = true;
    tree.rows.push_back(r);
    // With all children shown the counter shortens from "3 of 10" to "10", which needs less room.
    r.shown = 10;
    tree.rows.push_back(r);
    struct Case {
        int32_t width;
        std::vector<std::u16string> texts;  // in paint order, label last
    };
    // Width 300: c = 265 - 6 = 259; tag pill 28 wide, counter "3 of 10" 48,
    // "not found" 60; the label starts at 19.
    const Case cases[] = {
        {300, {u"LOD", u"3 of 10", u"not found", u"Row", u"LOD", u"10", u"not found", u"Row"}},
        {160, {u"LOD", u"3 of 10", u"Row", u"LOD", u"10", u"Row"}},
        {120, {u"LOD", u"Row", u"LOD", u"10", u"Row"}},
        {80, {u"LOD", u"Row", u"LOD", u"Row"}},
        {40, {u"Row", u"Row"}},
    };
    // The texts' right limit is the width less 41: 259, 119, 79, 39 and -1. "not found" goes
    // first, then the counter, then the tag. Each row decides for itself, so at 120 the second
    // still shows its "10" while the first has lost its longer counter.
    for (const Case& c : cases) {
        tree.layout(theme, {0, 0, c.width, 52});
        DrawList list;
        Canvas rec = Canvas::recording(&list, 400, 100);
        PaintOutput out;
        tree.paint(rec, theme, PaintState{}, out);
        std::vector<std::u16string> texts;
        for (const TextRun& run : out.runs) texts.push_back(run.text);
        EXPECT_EQ(texts, c.texts) << c.width;
        // The label of a missing row keeps the error colour even where "not found" no longer fits.
        EXPECT_EQ(out.runs.back().color.r, theme.error.r);
    }
}

TEST(Tree, ActionIconOnlyOnHoveredOrSelectedRowsAndTooltips) {
    const Theme theme;
    std::vector<uint8_t> mask(12 * 12, 255);
    const PixelView icon{mask.data(), mask.size(), 12, 12};
    Tree tree;
    tree.action_icon = icon;
    for (int32_t i = 0; i < 3; ++i) {
        TreeRow r = make_row(i, 0, false);
        r.has_first = false;
        r.has_action = true;
        r.action_tooltip = u"Remove from the scene";
        tree.rows.push_back(r);
    }
    tree.primary_id = 2;
    tree.layout(theme, {0, 0, 300, 78});
    EXPECT_TRUE(tree.hover_at(theme, 250, 30));
    EXPECT_EQ(tree.hovered_row, 1);
    EXPECT_EQ(tree.hovered_part, TreePart::Action);
    // Still the same row and part, so there is no change to report.
    EXPECT_FALSE(tree.hover_at(theme, 251, 31));
    DrawList list;
    Canvas rec = Canvas::recording(&list, 300, 78);
    PaintOutput out;
    tree.paint(rec, theme, PaintState{}, out);
    std::vector<int32_t> rows_with_icon;
    for (const DrawCommand& c : list.commands)
        if (c.kind == uint8_t(DrawKind::Mask)) {
            // Dividing by the row height gives the row. Below 52 that can only be the hovered row
            // 1, with the hover colour; the selected row 2 has the plain one.
            rows_with_icon.push_back(int32_t(c.b) / 26);
            EXPECT_EQ(c.color.a, c.b < 52 ? theme.icon_hover.a : theme.icon.a);
        }
    EXPECT_EQ(rows_with_icon, (std::vector<int32_t>{1, 2}));
    // Its rectangle is hit on every row that has it; its tooltip is anchored
    // on it.
    EXPECT_EQ(tree.hit(theme, 250, 5).part, TreePart::Action);
    Rect anchor;
    // The lookup goes by the point given: it answers for row 0 while row 1 is hovered.
    const std::u16string* tip = tree.tooltip_at(250, 5, anchor);
    ASSERT_TRUE(tip);
    EXPECT_EQ(*tip, u"Remove from the scene");
    // The first toggle's place stays reserved though these rows have none. The 22-pixel box is
    // centred in the row, (26 - 22) / 2 = 2.
    EXPECT_EQ(anchor.x0, 300 - 11 - 24 - 8 - 22);
    EXPECT_EQ(anchor.y0, 2);
    ASSERT_TRUE(tree.tooltip());
    // tooltip() follows the hover, so it ends here.
    EXPECT_TRUE(tree.clear_hover());
    EXPECT_FALSE(tree.tooltip());
    EXPECT_FALSE(tree.tooltip_at(20, 5, anchor));
}

}  // namespace
