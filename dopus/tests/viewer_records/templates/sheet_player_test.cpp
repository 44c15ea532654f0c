/*
 * Drives a sprite sheet player through time and by hand, then checks the picture helpers beside
 * it: cutting cells out, splitting a picture into a grid and laying the previous cell under the
 * current one. Playback state is plain public fields, so the tests set them directly and read back
 * position, elapsed and playing. Position counts within the chosen animation's sequence, and
 * current_cell() turns it into a cell number. Picture checks rely on pixels that hold their own
 * coordinates.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/viewer_records/templates/sheet_player.h"

namespace tarnwick::dopus {
namespace {

// The cells get a duration but no rectangle, which is enough for timing and stepping since neither
// reads a picture here.
SheetPlayer player_of(uint32_t cells, int32_t duration_ms, bool loop = true) {
    SheetPlayer p;
    p.kind = SheetKind::grid;
    for (uint32_t i = 0; i < cells; ++i) {
        SheetCell c;
        c.duration_ms = duration_ms;
        p.cells.push_back(c);
    }
    p.loop = loop;
    return p;
}

TEST(SheetPlayer, AdvancesThroughTheDurations) {
    const struct {
        uint32_t cells;
        int32_t duration;
        float speed;
        bool loop;
        double seconds;
        uint32_t position;
        double elapsed;
        bool playing, moved;
    } cases[] = {
        {6, 100, 1, true, 0.25, 2, 50, true, true},
        {6, 100, 2, true, 0.25, 5, 0, true, true},
        {6, 100, 1, true, 0.05, 0, 50, true, false},
        {6, 100, 1, true, 0.65, 0, 50, true, true},     // wrapped
        {6, 100, 1, false, 0.65, 5, 0, false, true},    // stopped on the last cell
        {6, 0, 1, true, 0.0035, 3, 0.5, true, true},    // 0 ms counts as 1 ms
        {6, 1, 1, true, 1.0, 4, 0, true, true},         // 1000 cells of 1 ms, and it ends
        {1, 100, 1, true, 1.0, 0, 0, true, false},      // one cell is not played
        {6, 100, 0, true, 1.0, 0, 0, true, false},      // no speed
    };
    // Elapsed is what remains, in milliseconds, after whole cells are taken off. At speed 2, 0.25
    // s is 500 ms: five cells of 100 and 0 left. At speed 1, 0.65 s is 650 ms: six cells and 50
    // left, so the position is 0 again, yet advance() still reports a move. For 1000 steps over 6
    // cells, 1000 - 166 * 6 = 4.
    for (const auto& c : cases) {
        SheetPlayer p = player_of(c.cells, c.duration, c.loop);
        p.speed = c.speed;
        EXPECT_EQ(p.advance(c.seconds), c.moved) << c.cells << " " << c.seconds;
        EXPECT_EQ(p.position, c.position) << c.cells << " " << c.seconds;
        EXPECT_NEAR(p.elapsed, c.elapsed, 1e-6) << c.cells << " " << c.seconds;
        EXPECT_EQ(p.playing, c.playing);
    }
}

TEST(SheetPlayer, SequencesStepsAndPlay) {
    SheetPlayer p = player_of(6, 100, false);
    // The lists hold cell numbers out of order and of unequal length, so a position and the cell
    // it shows can differ. With no animation chosen, sequence() is all cells in sheet order.
    p.animations = {{"a", {4, 5}}, {"b", {1}}, {"c", {0, 2, 3}}};
    EXPECT_EQ(p.sequence(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // Stepping wraps at both ends even though loop is false, and it pauses playback.
    p.step(-1);
    EXPECT_EQ(p.position, 5u);
    EXPECT_FALSE(p.playing);
    p.step(1);
    EXPECT_EQ(p.position, 0u);
    // More than one lap back: -13 over 6 cells is two laps and one step, so 0 becomes 5.
    p.step(-13);
    EXPECT_EQ(p.position, 5u);
    // Choosing an animation starts it from position 0 again; the player stood at 5, which this
    // three-cell list does not have.
    p.select_animation(2);
    EXPECT_EQ(p.position, 0u);
    EXPECT_EQ(p.current_cell(), 0u);
    p.step(2);
    EXPECT_EQ(p.current_cell(), 3u);
    // An index outside the list, too high or negative, falls back to -1, the whole sheet.
    p.select_animation(7);
    EXPECT_EQ(p.animation, -1);
    p.select_animation(-4);
    EXPECT_EQ(p.sequence().size(), 6u);
    // A stopped, non-looping player on its last cell rewinds when played.
    p.playing = true;
    p.advance(10);
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(p.position, 5u);
    p.toggle_play();
    EXPECT_TRUE(p.playing);
    EXPECT_EQ(p.position, 0u);
    p.toggle_play();
    EXPECT_FALSE(p.playing);
    SheetPlayer empty;
    EXPECT_EQ(empty.current_cell(), 0u);
    empty.step(3);
    EXPECT_EQ(empty.position, 0u);
    empty.toggle_play();
    EXPECT_TRUE(empty.playing);  // fewer than two cells: unchanged
}

// Red and green hold the pixel's own column and row and alpha is 1, so a pixel cut from this
// picture tells where it came from, and alpha 0 marks one that was not copied.
Image picture(uint32_t w, uint32_t h) {
    Image im;
    im.width = w;
    im.height = h;
    im.transfer = 2;
    im.two_channel = 1;
    im.pixels.resize(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float* p = im.pixels.data() + (size_t(y) * w + x) * 4;
            p[0] = float(x);
            p[1] = float(y);
            p[2] = 0;
            p[3] = 1;
        }
    return im;
}

TEST(SheetPlayer, CellsAreCutOutAtTheirUntrimmedSize) {
    const Image sheet = picture(100, 80);
    SheetCell trimmed;
    // The 40 x 30 piece lands at (12, 20) of a 64 x 64 cell, filling columns 12 to 51 and rows 20
    // to 49. Its last pixel comes from (50 + 39, 10 + 29) = (89, 39); the neighbours just outside
    // must stay transparent.
    trimmed.x = 50, trimmed.y = 10, trimmed.w = 40, trimmed.h = 30;
    trimmed.source_w = 64, trimmed.source_h = 64;
    trimmed.offset_x = 12, trimmed.offset_y = 20;
    const Image cell = extract_cell(sheet, trimmed);
    ASSERT_EQ(cell.width, 64u);
    ASSERT_EQ(cell.height, 64u);
    EXPECT_EQ(cell.transfer, 2u);
    EXPECT_EQ(cell.two_channel, 1);
    const auto at = [&](const Image& im, uint32_t x, uint32_t y) { return im.pixels.data() + (size_t(y) * im.width + x) * 4; };
    EXPECT_EQ(at(cell, 12, 20)[0], 50);
    EXPECT_EQ(at(cell, 12, 20)[1], 10);
    EXPECT_EQ(at(cell, 51, 49)[0], 89);
    EXPECT_EQ(at(cell, 51, 49)[1], 39);
    EXPECT_EQ(at(cell, 11, 20)[3], 0);
    EXPECT_EQ(at(cell, 52, 49)[3], 0);
    EXPECT_EQ(at(cell, 12, 50)[3], 0);

    // Stored a quarter turn clockwise: 3 wide and 2 high as used, 2 x 3 in
    // the sheet.
    SheetCell rotated;
    rotated.x = 5, rotated.y = 7, rotated.w = 3, rotated.h = 2, rotated.rotated = true;
    const Image turned = extract_cell(sheet, rotated);
    ASSERT_EQ(turned.width, 3u);
    ASSERT_EQ(turned.height, 2u);
    // With x 5, y 7 and h 2, pixel (0, 0) reads (5 + 2 - 1 - 0, 7 + 0) = (6, 7) and pixel (2, 1)
    // reads (5 + 2 - 1 - 1, 7 + 2) = (5, 9).
    EXPECT_EQ(at(turned, 0, 0)[0], 6);  // (x + h - 1 - i, y + j)
    EXPECT_EQ(at(turned, 0, 0)[1], 7);
    EXPECT_EQ(at(turned, 2, 1)[0], 5);
    EXPECT_EQ(at(turned, 2, 1)[1], 9);

    // A cell reaching past the picture keeps its outside transparent.
    SheetCell edge;
    edge.x = 98, edge.y = 0, edge.w = 4, edge.h = 1;
    const Image cut = extract_cell(sheet, edge);
    EXPECT_EQ(at(cut, 1, 0)[3], 1);
    EXPECT_EQ(at(cut, 2, 0)[3], 0);
}

TEST(SheetPlayer, GridsAndTheOnionSkin) {
    const struct {
        uint32_t w, h, columns, rows;
        size_t cells;
        int32_t cell_w, cell_h;
    } grids[] = {
        {100, 50, 3, 2, 6, 33, 25}, {100, 50, 0, 5, 5, 100, 10}, {640, 10, 100, 1, 64, 10, 10}, {10, 10, 20, 1, 0, 0, 0},
    };
    // Cell sizes are whole divisions: 100 / 3 gives 33 and the last column of pixels is left over.
    // Zero columns count as one, 100 columns are held to 64, and 20 columns over 10 pixels leave
    // no width, so no cells.
    for (const auto& g : grids) {
        const SheetRead read = grid_sheet(g.w, g.h, g.columns, g.rows, 100);
        EXPECT_EQ(read.kind, SheetKind::grid);
        ASSERT_EQ(read.cells.size(), g.cells) << g.columns << "x" << g.rows;
        EXPECT_TRUE(read.animations.empty());
        // back() on an empty vector is undefined, so the grid without cells ends here.
        if (g.cells == 0) continue;
        EXPECT_EQ(read.cells.back().w, g.cell_w);
        EXPECT_EQ(read.cells.back().h, g.cell_h);
        EXPECT_EQ(read.cells.back().duration_ms, 100);
    }
    const SheetRead six = grid_sheet(100, 50, 3, 2, 100);
    EXPECT_EQ(six.cells[5].x, 66);
    EXPECT_EQ(six.cells[5].y, 25);
    EXPECT_EQ(six.cells[3].x, 0);  // row by row
    // Under a transparent current pixel the previous one shows at 35%;
    // an opaque current pixel hides it; different sizes change nothing.
    Image now = picture(2, 1), before = picture(2, 1);
    // Left pixel clear, right one opaque white, over opaque red and opaque black. The left result
    // keeps red at 1 with alpha 0.35, so colour is not multiplied by alpha.
    now.pixels = {0, 0, 0, 0, 1, 1, 1, 1};
    before.pixels = {1, 0, 0, 1, 0, 0, 0, 1};
    blend_onion_skin(now, before);
    EXPECT_FLOAT_EQ(now.pixels[0], 1);
    EXPECT_FLOAT_EQ(now.pixels[3], 0.35f);
    EXPECT_FLOAT_EQ(now.pixels[4], 1);
    EXPECT_FLOAT_EQ(now.pixels[7], 1);
    Image other = picture(1, 1);
    const std::vector<float> kept = other.pixels;
    blend_onion_skin(other, before);
    EXPECT_EQ(other.pixels, kept);
}

}  // namespace
}  // namespace tarnwick::dopus
