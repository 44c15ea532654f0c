// Grid: columns and cells for widths, selection moved by direction keys
// with the ids it reports, scrolling into view, wheel and scroll-bar drags,
// marks, and what the grid tells its tiles when they paint.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/tiles.h"

namespace {

using namespace tarnwick::ui;

constexpr int32_t kBase = 0x22000;

Grid* add_tiles(Grid& grid, int32_t n) {
    for (int32_t i = 0; i < n; ++i) grid.add(std::make_unique<Tile>())->id = kBase + i;
    return &grid;
}

struct LayoutCase {
    const char* what;
    int32_t width, items, min_cell, max_columns;
    bool fit;
    int32_t columns, cell_width, height;
    std::vector<int32_t> x0s, x1s;  // of the first row
};

TEST(Grid, ColumnsCellsAndRectangles) {
    const LayoutCase cases[] = {
        {"four columns of 69", 300, 10, 60, 0, false, 4, 69, 3 * 69 + 2 * 8, {0, 77, 154, 231}, {69, 146, 223, 300}},
        {"max columns", 300, 10, 60, 3, false, 3, 94, 4 * 94 + 3 * 8, {0, 102, 205}, {94, 197, 300}},
        {"fit to three items: thirds", 300, 3, 1, 0, true, 3, 94, 94, {0, 102, 205}, {94, 197, 300}},
        {"width 0: one column, cells of 1", 0, 2, 60, 0, false, 1, 1, 1 + 8 + 1, {0}, {0}},
        {"no items: pads only", 300, 0, 60, 0, false, 4, 69, 0, {}, {}},
    };
    const Theme theme;
    for (const LayoutCase& c : cases) {
        Grid grid;
        grid.min_cell_width = c.min_cell;
        grid.max_columns = c.max_columns;
        grid.fit_to_items = c.fit;
        add_tiles(grid, c.items);
        EXPECT_EQ(grid.columns_for(c.width), c.columns) << c.what;
        EXPECT_EQ(grid.cell_width(c.width), c.cell_width) << c.what;
        EXPECT_EQ(grid.height(theme, c.width), c.height) << c.what;
        grid.layout(theme, {0, 0, c.width, 1000});
        for (size_t k = 0; k < c.x0s.size(); ++k) {
            EXPECT_EQ(grid.children[k]->rect.x0, c.x0s[k]) << c.what << " #" << k;
            EXPECT_EQ(grid.children[k]->rect.x1, c.x1s[k]) << c.what << " #" << k;
        }
    }
}

TEST(Grid, DirectionKeysReportIdsAndScrollIntoView) {
    const Theme theme;
    Grid grid;
    grid.min_cell_width = 60;
    add_tiles(grid, 10);
    grid.layout(theme, {0, 0, 300, 100});  // rows 77 apart, content 223, max scroll 123
    ASSERT_EQ(grid.max_scroll(), 123);
    struct Step {
        int32_t direction;
        bool changed;
        int32_t selected;  // index, -1 none
        int32_t scroll;
    };
    const Step steps[] = {
        {Grid::Next, true, 0, 0},      {Grid::Down, true, 4, 46},   {Grid::Down, true, 8, 123},
        {Grid::Down, true, 9, 123},    {Grid::Down, false, 9, 123}, {Grid::Next, false, 9, 123},
        {Grid::Up, true, 5, 77},       {Grid::Previous, true, 4, 77}, {Grid::First, true, 0, 0},
        {Grid::Previous, false, 0, 0}, {Grid::Up, false, 0, 0},     {Grid::Last, true, 9, 123},
    };
    int n = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(grid.move_selection(s.direction), s.changed) << "step " << n;
        EXPECT_EQ(grid.selected_id, s.selected < 0 ? 0 : kBase + s.selected) << "step " << n;
        EXPECT_EQ(grid.scroll_offset, s.scroll) << "step " << n;
        ++n;
    }
    // Scrolled tiles move with the offset.
    EXPECT_EQ(grid.children[9]->rect.y0, 154 - 123);

    // With nothing selected, Previous and Up take the last item, Next and
    // Down the first; a disabled grid does not move.
    for (int32_t d : {int32_t(Grid::Previous), int32_t(Grid::Up), int32_t(Grid::Next), int32_t(Grid::Down)}) {
        grid.select(0);
        EXPECT_TRUE(grid.move_selection(d));
        EXPECT_EQ(grid.selected_id, d == Grid::Previous || d == Grid::Up ? kBase + 9 : kBase) << d;
    }
    grid.enabled = false;
    EXPECT_FALSE(grid.move_selection(Grid::Next));
}

TEST(Grid, SelectMarkAndRevert) {
    const Theme theme;
    Grid grid;
    add_tiles(grid, 6);
    grid.children[4]->visible = false;
    grid.layout(theme, {0, 0, 300, 300});
    EXPECT_EQ(grid.index_of(kBase + 5), 4);  // the hidden item is no item
    EXPECT_EQ(grid.id_at(4), kBase + 5);
    EXPECT_EQ(grid.index_of(0), -1);
    EXPECT_EQ(grid.id_at(5), 0);

    EXPECT_TRUE(grid.select(kBase + 2));
    EXPECT_FALSE(grid.select(kBase + 2));
    grid.mark_value();
    EXPECT_TRUE(grid.has_mark());
    EXPECT_TRUE(grid.select(kBase + 5));
    EXPECT_FALSE(grid.unchanged_since_mark());
    EXPECT_TRUE(grid.revert_to_mark());
    EXPECT_EQ(grid.selected_id, kBase + 2);
    EXPECT_TRUE(grid.unchanged_since_mark());

    // An absent or hidden id clears the selection but is remembered.
    EXPECT_TRUE(grid.select(kBase + 4));
    EXPECT_EQ(grid.selected_id, 0);
    EXPECT_EQ(grid.requested_id, kBase + 4);
    grid.mark_value();
    EXPECT_EQ(grid.mark_id, kBase + 4);
    EXPECT_FALSE(grid.revert_to_mark());
}

TEST(Grid, WheelAndScrollBarDragThroughTheRoot) {
    WidgetRoot root;
    auto g = std::make_unique<Grid>();
    Grid* grid = g.get();
    grid->id = 50;
    grid->min_cell_width = 60;
    grid->pad_right = 14;  // keeps the grab zone clear of the tiles
    add_tiles(*grid, 10);
    root.set_root(std::move(g));
    root.layout({0, 0, 314, 100});
    ASSERT_EQ(grid->max_scroll(), 123);
    ASSERT_EQ(grid->thumb_length(), 44);  // 100 * 100 / 223

    EXPECT_TRUE(root.scroll_at(50, 50, -1));  // one notch down: a row and a gap
    EXPECT_EQ(grid->scroll_offset, 77);
    EXPECT_TRUE(root.scroll_at(50, 50, 5));
    EXPECT_EQ(grid->scroll_offset, 0);
    EXPECT_FALSE(root.scroll_at(50, 50, 1));

    // A press on a tile reports the tile; one in the grab zone the grid,
    // and dragging there moves the thumb with the pointer.
    EXPECT_EQ(root.press(20, 20), kBase);
    EXPECT_EQ(root.release(20, 20), kBase);
    EXPECT_EQ(root.press(308, 10), 50);
    EXPECT_TRUE(root.mouse_move(308, 38));  // 28 of 56 pixels of room
    EXPECT_EQ(grid->scroll_offset, 61);
    EXPECT_TRUE(root.mouse_move(308, 400));
    EXPECT_EQ(grid->scroll_offset, 123);
    EXPECT_EQ(grid->thumb_top(), 56);
    root.release(308, 400);

    // A grid that fits has no bar and takes no presses of its own.
    root.layout({0, 0, 314, 400});
    EXPECT_EQ(grid->max_scroll(), 0);
    EXPECT_FALSE(grid->hit(308, 10));
    EXPECT_FALSE(grid->captures_drag());
}

TEST(Grid, TilesPaintWithTheGridsSelectionAndMark) {
    WidgetRoot root;
    auto g = std::make_unique<Grid>();
    Grid* grid = g.get();
    add_tiles(*grid, 3);
    grid->fit_to_items = true;
    root.set_root(std::move(g));
    root.layout({0, 0, 300, 94});
    grid->select(kBase + 1);
    grid->mark_value();
    grid->select(kBase + 2);

    DrawList list;
    Canvas rec = Canvas::recording(&list, 300, 94);
    PaintOutput out;
    root.paint(rec, out);
    // The selected tile (third) strokes its ring in the selection colour;
    // the marked one (second) gets a mark dot at its bottom centre.
    const Theme theme;
    int rings = 0, dots = 0;
    for (const DrawCommand& c : list.commands) {
        if (c.kind == uint8_t(DrawKind::Stroke) && c.width == 2 && c.color.r == theme.selection.r &&
            c.color.a == theme.selection.a) {
            EXPECT_EQ(c.rect.x0, 205);
            ++rings;
        }
        if (c.kind == uint8_t(DrawKind::Circle)) {
            EXPECT_EQ(int32_t(c.a), (102 + 197) / 2);
            EXPECT_EQ(int32_t(c.b), 94 - 2);
            ++dots;
        }
    }
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(dots, 1);
    EXPECT_EQ(grid->children[1]->rect.x1, 197);

    // Listing marks the selected tile active; the hash follows the selection.
    std::vector<ControlInfo> controls;
    root.collect_controls(controls);
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_FALSE(controls[1].active);
    EXPECT_TRUE(controls[2].active);
    const uint64_t before = root.state_hash(0, 1);
    grid->select(kBase);
    EXPECT_NE(root.state_hash(0, 1), before);
}

}  // namespace
