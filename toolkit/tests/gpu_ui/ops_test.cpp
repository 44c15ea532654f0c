// The op list a frame becomes: the atlas packing, the fields of each kind
// of op, the commands that draw nothing, the picture store's pinning, and
// the shaders' assembly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "shaders.h"
#include "tarnwick/gpu_ui/ops.h"
#include "tarnwick/gpu_ui/present_frame.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::gpu_ui;

std::vector<uint8_t> bytes(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// A picture needs its own size plus a free texel on both sides to fit a page, while neighbours
// share the texel between them. That is why the first slot is at 1, 1 and a 500 wide neighbour
// follows at 1 + 500 + 1 = 502.
TEST(PictureAtlas, PacksOnShelvesWithOneTexelGaps) {
    PictureAtlas masks(kMaskPage, 1);
    const auto big = bytes(1023 * 10, 1);
    bool changed = false;
    // 1023 + 2 does not fit a 1024 page; 1022 + 2 does.
    EXPECT_FALSE(masks.place(big.data(), 1023, 10, changed).valid);
    // A refused picture must not report a change, or the caller would count on pixels that were
    // never placed.
    EXPECT_FALSE(changed);
    AtlasSlot s = masks.place(big.data(), 1022, 10, changed);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.x, 1);
    EXPECT_EQ(s.y, 1);
    EXPECT_TRUE(changed);

    PictureAtlas fresh(kMaskPage, 1);
    const auto a = bytes(600 * 20, 2), b = bytes(500 * 30, 3);
    const AtlasSlot first = fresh.place(a.data(), 600, 20, changed);
    // 600 and 500 do not fit side by side in 1024, so the second picture opens a new shelf below
    // the first one's 20 rows, at 1 + 20 + 1 = 22.
    const AtlasSlot second = fresh.place(b.data(), 500, 30, changed);
    EXPECT_EQ(first.x, 1);
    EXPECT_EQ(first.y, 1);
    EXPECT_EQ(second.x, 1);
    EXPECT_EQ(second.y, 2 + 20);
    EXPECT_EQ(second.layer, 0);

    // Side by side while the shelf has room, then a new page when the
    // shelves are full.
    PictureAtlas pages(kMaskPage, 1);
    const auto tile = bytes(500 * 500, 4);
    // Five buffers with equal pixels but different addresses: each gets a slot of its own, as the
    // atlas tells pictures apart by pointer and size and not by content.
    std::vector<std::vector<uint8_t>> copies(5, tile);
    const AtlasSlot t0 = pages.place(copies[0].data(), 500, 500, changed);
    const AtlasSlot t1 = pages.place(copies[1].data(), 500, 500, changed);
    const AtlasSlot t2 = pages.place(copies[2].data(), 500, 500, changed);
    const AtlasSlot t4 = pages.place(copies[3].data(), 500, 500, changed);
    // Two tiles across and two shelves down use 1003 of the 1024 texels each way, so a fifth tile
    // has to start a second page.
    const AtlasSlot t5 = pages.place(copies[4].data(), 500, 500, changed);
    EXPECT_EQ(t1.x, 502);
    EXPECT_EQ(t1.y, 1);
    EXPECT_EQ(t2.x, 1);
    EXPECT_EQ(t2.y, 502);
    EXPECT_EQ(t4.x, 502);
    EXPECT_EQ(t5.layer, 1);
    EXPECT_EQ(t5.x, 1);
    EXPECT_EQ(t5.y, 1);
    EXPECT_EQ(t0.layer, 0);
    EXPECT_EQ(pages.page_count(), 2);
}

TEST(PictureAtlas, SamePixelsShareASlotAndAChangeIsCopiedAgain) {
    PictureAtlas atlas(kPicturePage, 4);
    auto pic = bytes(8 * 4 * 4, 9);
    bool changed = false;
    const AtlasSlot a = atlas.place(pic.data(), 8, 4, changed);
    // Uploads pile up until someone clears them; emptied here, the list shows only what the next
    // call adds.
    atlas.uploads.clear();
    const AtlasSlot b = atlas.place(pic.data(), 8, 4, changed);
    // The first call had set the flag, so this also proves that place writes false when nothing
    // was copied.
    EXPECT_FALSE(changed);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(atlas.item_count(), 1u);
    EXPECT_TRUE(atlas.uploads.empty());
    // The buffer changes behind an unchanged pointer and size, so the atlas can find out only from
    // the pixels themselves.
    pic[5] = 1;
    atlas.place(pic.data(), 8, 4, changed);
    EXPECT_TRUE(changed);
    ASSERT_EQ(atlas.uploads.size(), 1u);
    EXPECT_EQ(atlas.uploads[0].pixels[5], 1);
    // The same pointer with another size is another picture, never a copy
    // of the first's length over it.
    const AtlasSlot c = atlas.place(pic.data(), 4, 4, changed);
    EXPECT_NE(c.x, a.x);
    EXPECT_EQ(atlas.item_count(), 2u);
}

// The canvas records into this very frame's list through a pointer, so the fixture has to stay
// where it was built: a copy's canvas would go on writing to the first one's frame.
struct FrameFixture {
    PresentFrame frame;
    ui::Canvas canvas;
    FrameFixture() {
        frame.width = 200;
        frame.height = 100;
        canvas = ui::Canvas::recording(&frame.list, 200, 100);
    }
};

TEST(BuildOps, EachKindFillsItsFields) {
    FrameFixture f;
    const float radii[4] = {1, 2, 3, 4};
    f.canvas.fill_rect_corners({10, 20, 30, 40}, radii, ui::Color{255, 0, 51, 0.5f});
    f.canvas.stroke_rect({10, 20, 30, 40}, 0, 2.5f, ui::Color{});
    f.canvas.fill_circle(50, 60, 4.5f, ui::Color{});
    f.canvas.stroke_circle(50, 60, 4, 2, ui::Color{});
    f.canvas.line(1.5f, 2, 11, 5, 2, ui::Color{});
    f.canvas.shadow({10, 10, 20, 20}, 3, 4, ui::Color{});
    f.canvas.diamond(40.5f, 30, 5, ui::Color{}, ui::Color{255, 0, 0, 0.25f}, 1.5f);
    OpList out;
    build_ops(f.frame, out);
    // One op for each command, in the order of drawing; the indices below depend on it.
    ASSERT_EQ(out.ops.size(), 7u);
    const GpuOp& fill = out.ops[0];
    EXPECT_EQ(fill.k[0], op_fill);
    // The box is the area the op covers on screen and reaches 2 px beyond the rectangle on each
    // side, here from 10 - 2 = 8 to 30 + 2 = 32, which leaves room for soft edges.
    EXPECT_EQ(std::vector<float>(fill.box, fill.box + 4), (std::vector<float>{8, 18, 32, 42}));
    EXPECT_EQ(std::vector<float>(fill.radii, fill.radii + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_FLOAT_EQ(fill.color[0], 1.0f);
    // Colour channels are divided by 255, so 51 becomes 0.2, while alpha is passed on as it is.
    EXPECT_FLOAT_EQ(fill.color[2], 0.2f);
    EXPECT_FLOAT_EQ(fill.color[3], 0.5f);
    // The default clip arrives as +-10000000.
    EXPECT_EQ(fill.clip[0], -10000000.0f);
    EXPECT_EQ(fill.clip[3], 10000000.0f);
    const GpuOp& stroke = out.ops[1];
    EXPECT_EQ(stroke.k[0], op_stroke);
    EXPECT_EQ(stroke.box[0], 10 - 5);  // ceil(3.5) + 1
    EXPECT_EQ(stroke.extra[0], 2.5f);
    const GpuOp& circle = out.ops[2];
    EXPECT_EQ(circle.k[0], op_circle);
    EXPECT_EQ(circle.box[0], 50 - 7);
    EXPECT_EQ(circle.radii[0], 4.5f);
    const GpuOp& ring = out.ops[3];
    EXPECT_EQ(ring.radii[1], 2.0f);
    // The width counts towards the box as well: a ring of radius 4 and width 2 reaches 8 px from
    // its centre, more than the 7 px of the filled circle of radius 4.5.
    EXPECT_EQ(ring.box[1], 60 - 8);
    const GpuOp& line = out.ops[4];
    EXPECT_EQ(line.k[0], op_line);
    // The shape keeps the exact coordinates; rounding outwards is left to the box.
    EXPECT_EQ(line.shape[0], 1.5f);
    EXPECT_EQ(line.radii[1], 2.0f);
    const GpuOp& shadow = out.ops[5];
    EXPECT_EQ(shadow.k[0], op_shadow);
    EXPECT_EQ(shadow.radii[2], 4.0f);
    EXPECT_EQ(shadow.box[0], 10 - 6);
    const GpuOp& diamond = out.ops[6];
    EXPECT_EQ(diamond.k[0], op_diamond);
    // A diamond has two colours and the op one colour field, so the second is spread over free
    // fields: its red 255 arrives as 1.0 in radii[1] and its alpha in extra[1].
    EXPECT_EQ(diamond.radii[1], 1.0f);
    EXPECT_EQ(diamond.extra[0], 1.5f);
    EXPECT_EQ(diamond.extra[1], 0.25f);
}

// A large stroke or shadow is drawn as the four bands of its box around
// the inside where it draws nothing; the bands cover the rest of the box
// once each. Small ones, and ones whose inside cannot be known, stay one op.
TEST(BuildOps, LargeStrokesAndShadowsAreDrawnAsBandsAroundTheirInside) {
    struct Case {
        const char* what;
        bool shadow;
        ui::Rect rect;
        // For a shadow the width is handed over as the blur.
        float radius, width;
        float hole[4];  // x0, y0, x1, y1; all 0 for one op
    };
    // The hole is the rectangle drawn in by the margin noted beside each row. In the first row
    // that is 7, so x runs from 10 + 7 = 17 to 110 - 7 = 103. The shadow's margin comes from its
    // radius only, not from its blur of 8. A rectangle 45 wide would keep 45 - 14 = 31 px, too
    // little to be worth cutting.
    const Case cases[] = {
        {"stroke", false, {10, 20, 110, 80}, 4, 2, {17, 27, 103, 73}},         // ceil(4 + 1 + 2)
        {"thick stroke", false, {0, 0, 100, 100}, 0, 9, {7, 7, 93, 93}},       // ceil(4.5 + 2)
        {"shadow", true, {10, 20, 110, 80}, 6.5f, 8, {18, 28, 102, 72}},      // ceil(6.5 + 1)
        {"stroke too small", false, {0, 0, 45, 100}, 4, 2, {0, 0, 0, 0}},      // 31 px across
        {"stroke without a width", false, {0, 0, 100, 100}, 0, NAN, {0, 0, 0, 0}},
        {"stroke of an endless radius", false, {0, 0, 100, 100}, INFINITY, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameFixture f;
        if (c.shadow)
            f.canvas.shadow(c.rect, c.radius, c.width, ui::Color{0, 0, 0, 0.5f});
        else
            f.canvas.stroke_rect(c.rect, c.radius, c.width, ui::Color{255, 255, 255, 0.5f});
        OpList out;
        build_ops(f.frame, out);
        if (c.hole[2] == 0) {
            // No op at all is accepted too, since a stroke whose width is not a number may be
            // dropped altogether.
            EXPECT_LE(out.ops.size(), 1u) << "cut into bands";
            continue;
        }
        ASSERT_EQ(out.ops.size(), 4u);
        // The bands are the one op's box less the hole, each pixel in one.
        const float x0 = out.ops[0].box[0], y0 = out.ops[0].box[1], x1 = out.ops[0].box[2];
        // Relies on the order of the bands: the first spans the full width at the top and the
        // second reaches the bottom, so together they give the corners of the undivided box.
        const float y1 = out.ops[1].box[3];
        for (int32_t y = int32_t(y0) - 1; y <= int32_t(y1); ++y)
            for (int32_t x = int32_t(x0) - 1; x <= int32_t(x1); ++x) {
                // Pixel centres lie half a pixel off the bands' whole-number edges, so the strict
                // comparisons below can neither miss a pixel between two bands nor count it twice.
                // The loops go one pixel beyond the box to show that nothing spills out.
                const float px = x + 0.5f, py = y + 0.5f;
                int32_t in = 0;
                for (const GpuOp& op : out.ops)
                    in += px > op.box[0] && px < op.box[2] && py > op.box[1] && py < op.box[3];
                const bool in_box = px > x0 && px < x1 && py > y0 && py < y1;
                const bool in_hole = px > c.hole[0] && px < c.hole[2] && py > c.hole[1] && py < c.hole[3];
                ASSERT_EQ(in, in_box && !in_hole ? 1 : 0) << x << "," << y;
            }
        for (const GpuOp& op : out.ops) {
            EXPECT_EQ(op.k[0], c.shadow ? uint32_t(op_shadow) : uint32_t(op_stroke));
            // Every band carries the geometry of the whole figure and differs only in its box. A
            // band with a shape of its own would draw edges along the cuts.
            EXPECT_EQ(std::vector<float>(op.shape, op.shape + 4), std::vector<float>(out.ops[0].shape, out.ops[0].shape + 4));
        }
    }
}

// A frame drawn in part: what misses the part goes, the rest is clipped
// to it, and the background fill comes first.
TEST(BuildOps, OpsLimitedToAPartAreClippedAfterABackgroundFill) {
    PresentFrame f;
    f.width = 200, f.height = 100;
    ui::Canvas c = ui::Canvas::recording(&f.list, 200, 100);
    c.fill_rect({10, 10, 40, 40}, 0, ui::Color{255, 0, 0, 1});    // inside the part
    c.fill_rect({30, 30, 150, 60}, 0, ui::Color{0, 255, 0, 1});   // across its edge
    c.fill_rect({160, 70, 190, 90}, 0, ui::Color{0, 0, 255, 1});  // outside
    OpList list;
    build_ops(f, list);
    ASSERT_EQ(list.ops.size(), 3u);
    // Works on the finished list in place: the blue op falls out and the background goes in front,
    // so the count is 3 before and after for different reasons.
    limit_ops_to(list, ui::Rect{0, 0, 100, 50}, ui::Color{32, 32, 32, 1});
    ASSERT_EQ(list.ops.size(), 3u) << "the fill, then the two that meet the part";
    EXPECT_EQ(list.ops[0].k[0], uint32_t(op_fill));
    EXPECT_FLOAT_EQ(list.ops[0].color[0], 32 / 255.0f);
    EXPECT_FLOAT_EQ(list.ops[0].color[3], 1.0f);
    // The background's box ends exactly at the part's edge, without the 2 px that a recorded fill
    // gets.
    EXPECT_FLOAT_EQ(list.ops[0].box[2], 100.0f);
    EXPECT_FLOAT_EQ(list.ops[1].color[0], 1.0f);
    EXPECT_FLOAT_EQ(list.ops[2].color[1], 1.0f);
    // The ops were recorded with the default clip of +-10000000, so these bounds can come only
    // from the part.
    for (const GpuOp& op : list.ops) {
        EXPECT_GE(op.clip[0], 0.0f);
        EXPECT_LE(op.clip[2], 100.0f);
        EXPECT_LE(op.clip[3], 50.0f);
    }
    // An empty part keeps nothing.
    limit_ops_to(list, ui::Rect{}, ui::Color{});
    // Not even the background fill is added for an empty part.
    EXPECT_TRUE(list.ops.empty());
}

TEST(BuildOps, CommandsThatDrawNothingAreDropped) {
    FrameFixture f;
    ui::DrawCommand empty_gradient;
    empty_gradient.kind = uint8_t(ui::DrawKind::Gradient);
    empty_gradient.rect = {0, 0, 10, 10};
    empty_gradient.ramp_count = 0;
    f.frame.list.commands.push_back(empty_gradient);
    f.canvas.fill_gradient({0, 0, 4, 4}, 0, [](float t) { return ui::Color{uint8_t(t * 255), 0, 0, 1}; });
    // A copy of the valid gradient in which only the start of its colours is moved past the end of
    // the ramp, so nothing else can be the reason for dropping it.
    ui::DrawCommand past_ramp = f.frame.list.commands.back();
    past_ramp.ramp_first = 1000;
    f.frame.list.commands.push_back(past_ramp);
    ui::DrawCommand ellipse;
    ellipse.kind = uint8_t(ui::DrawKind::EllipseRing);
    ellipse.rx = ellipse.ry = 5;  // direction of length 0
    f.frame.list.commands.push_back(ellipse);
    ui::DrawCommand shadow;
    shadow.kind = uint8_t(ui::DrawKind::Shadow);
    shadow.rect = {0, 0, 5, 5};
    f.frame.list.commands.push_back(shadow);  // blur 0
    // A mask 1023 wide needs 1025 texels with its gaps and finds no place in a page, so its
    // command has no slot to draw from.
    const auto mask = bytes(1023 * 2, 7);
    f.canvas.draw_mask(0, 0, ui::PixelView{mask.data(), mask.size(), 1023, 2}, ui::Color{});
    f.canvas.fill_gradient({0, 0, 3, 3}, 0, [](float) { return ui::Color{0, 9, 0, 1}; });
    OpList out;
    build_ops(f.frame, out);
    // Seven commands go in; the gradients at index 1 and at the end are the ones that remain.
    ASSERT_EQ(out.ops.size(), 2u);
    EXPECT_EQ(out.ops[0].k[0], op_gradient);
    // For a gradient, k[3] is the index of its first colour in the op list's ramp and extra[1] the
    // number of its colours.
    EXPECT_EQ(out.ops[0].k[3], 0u);
    EXPECT_EQ(out.ops[0].extra[1], float(f.frame.list.commands[1].ramp_count));
    // The second gradient's colours follow the first's in the ramp.
    EXPECT_EQ(out.ops[1].k[3], f.frame.list.commands[1].ramp_count);
    // The ramp has four floats for each colour and holds the colours of the two drawn gradients
    // only; the dropped ones leave none behind.
    EXPECT_EQ(out.ramp.size() / 4, size_t(f.frame.list.commands[1].ramp_count + f.frame.list.commands.back().ramp_count));
    // Times 4 goes from a colour's index to its floats, and + 1 picks green.
    EXPECT_FLOAT_EQ(out.ramp[out.ops[1].k[3] * 4 + 1], 9 / 255.0f);
}

TEST(BuildOps, PicturesShareSlotsAndLargeOnesAreScaledIn) {
    FrameFixture f;
    std::vector<uint8_t> small(16 * 8 * 4, 200);
    const float none[4] = {0, 0, 0, 0};
    const float round[4] = {0, 3, 0, 0};
    f.canvas.draw_picture({0, 0, 32, 16}, ui::PixelView{small.data(), small.size(), 16, 8}, 1, none);
    f.canvas.draw_picture({40, 0, 72, 16}, ui::PixelView{small.data(), small.size(), 16, 8}, 0.5f, round);
    // 4000 px is wider than a picture page, so this one can enter the atlas only as a smaller
    // copy. Its pixels are all alike, so scaling must leave the values unchanged.
    std::vector<uint8_t> large(size_t(4000) * 10 * 4, 0);
    for (size_t i = 0; i < large.size(); i += 4) {
        large[i] = 10;
        large[i + 3] = 255;
    }
    f.canvas.draw_picture({0, 20, 100, 40}, ui::PixelView{large.data(), large.size(), 4000, 10}, 1, none);
    PictureStore store;
    // Has to come before build_ops: it moves the commands from the caller's buffers to the store's
    // copies, and the scaled picture is remembered for as long as such a copy lives.
    f.frame.prepare(store);
    OpList out;
    build_ops(f.frame, out);
    ASSERT_EQ(out.ops.size(), 3u);
    // Size on screen, opacity and corners belong to the op and not to the atlas, so two drawings
    // of one buffer can share a slot.
    EXPECT_EQ(out.ops[0].tex[0], out.ops[1].tex[0]);
    EXPECT_EQ(out.ops[0].k[2], 0u);
    EXPECT_EQ(out.ops[1].k[2], 2u);
    EXPECT_EQ(out.ops[1].extra[0], 0.5f);
    // The small picture once and the scaled large one.
    EXPECT_EQ(out.pictures.item_count(), 2u);
    const GpuOp& scaled = out.ops[2];
    EXPECT_EQ(scaled.k[0], op_picture);
    EXPECT_EQ(scaled.tex[2], kPicturePage - 2);
    EXPECT_EQ(scaled.tex[3], 5);  // 10 x 2046 / 4000, aspect kept
    ASSERT_EQ(out.pictures.uploads.size(), 2u);
    EXPECT_EQ(out.pictures.uploads[1].pixels[0], 10);
    EXPECT_EQ(out.pictures.uploads[1].pixels[3], 255);
    // The scaled copy is made once while its source stays pinned.
    build_ops(f.frame, out);
    EXPECT_EQ(out.scaled.size(), 1u);
}

TEST(BuildOps, PanePictureOverlayAndRunOrder) {
    FrameFixture f;
    f.frame.pane.pixels = std::make_shared<const std::vector<uint8_t>>(4 * 4 * 4, 1);
    f.frame.pane.width = f.frame.pane.height = 4;
    f.frame.pane.rect = {0, 0, 200, 100};
    // The overlay takes over the pane's size and rectangle, so its short buffer, 3 bytes where 4 x
    // 4 x 4 = 64 are needed, is all that is wrong with it.
    f.frame.overlay = f.frame.pane;
    f.frame.overlay.pixels = std::make_shared<const std::vector<uint8_t>>(3, 1);  // too few bytes
    f.canvas.fill_rect({0, 0, 5, 5}, 0, ui::Color{});
    f.canvas.fill_rect({0, 0, 6, 6}, 0, ui::Color{});
    f.frame.runs.resize(2);
    f.frame.run_positions = {1, 2};
    OpList out;
    out.glyph_pages = 0;  // no pages: the runs emit nothing
    build_ops(f.frame, out);
    // The pane picture and two fills. The overlay is dropped for its size, and the runs placed
    // after the first and second command add nothing without glyph pages.
    ASSERT_EQ(out.ops.size(), 3u);
    // The pane picture goes below everything the commands draw, so it has to be the first op.
    EXPECT_EQ(out.ops[0].k[0], op_pane_picture);
    EXPECT_EQ(out.ops[0].clip[2], 200.0f);
    EXPECT_EQ(out.ops[0].color[3], 1.0f);
}

// Glyphs come only from pages the renderer holds: none while it holds no
// page, and never from a page beyond the ones it uploaded.
TEST(BuildOps, TextRunsBecomeGlyphOpsOnlyFromHeldPages) {
    // The glyph pages are made in the background; without the wait their number could still be 0
    // or change during the test.
    panel_text::start_panel_text();
    ASSERT_TRUE(panel_text::wait_for_panel_text(60000)) << panel_text::panel_text_failure();
    const size_t pages = panel_text::panel_text_pages().size();
    ASSERT_GE(pages, 1u);
    FrameFixture f;
    ui::TextRun run;
    run.x0 = 10;
    run.y0 = 10;
    run.x1 = 190;
    run.y1 = 30;
    run.text = u"Glyphs";
    run.color = ui::Color{255, 255, 255, 1};
    run.clip = {12, 0, 200, 100};
    f.frame.runs.push_back(run);
    f.frame.text_margin = 2;
    OpList out;
    // Stands for a renderer that has uploaded nothing yet, although the text module already has
    // its pages.
    out.glyph_pages = 0;
    build_ops(f.frame, out);
    EXPECT_TRUE(out.ops.empty());
    out.glyph_pages = uint32_t(pages);
    build_ops(f.frame, out);
    // One op for each of the six letters.
    ASSERT_EQ(out.ops.size(), 6u);
    for (const GpuOp& op : out.ops) {
        EXPECT_EQ(op.k[0], op_glyph);
        EXPECT_LT(op.k[1], pages);
        EXPECT_EQ(op.k[2], 1u);  // light text
        // The shape keeps the glyph's fractional position, and the box is that shape rounded
        // outwards to whole pixels so that no partly covered pixel is lost.
        EXPECT_EQ(op.box[0], std::floor(op.shape[0]));
        EXPECT_EQ(op.box[3], std::ceil(op.shape[3]));
        // The run's clip starts at 12, to the right of its own left edge at 10, and has to reach
        // the op unchanged.
        EXPECT_EQ(op.clip[0], 12.0f);
        EXPECT_FLOAT_EQ(op.extra[1], 0.1f);
        EXPECT_FLOAT_EQ(op.extra[2], 1.8f);
        EXPECT_GT(op.tex[2], 0);
    }
}

TEST(PresentFrame, StoreCopiesOnceAndPinsEveryCopy) {
    PictureStore store;
    // 64 bytes, which are a 4 x 4 picture of four bytes a pixel as well as a 16 x 4 mask of one.
    std::vector<uint8_t> pic(4 * 4 * 4, 50);
    const float none[4] = {0, 0, 0, 0};
    // Plays one paint of the panel: a new frame each time, the same store and the same buffer.
    auto paint = [&] {
        auto frame = new_present_frame();
        ui::Canvas c = ui::Canvas::recording(&frame->list, 50, 50);
        c.draw_picture({0, 0, 8, 8}, ui::PixelView{pic.data(), pic.size(), 4, 4}, 1, none);
        // The same buffer as a 16 x 4 mask: another kind, another copy.
        c.draw_mask(0, 0, ui::PixelView{pic.data(), pic.size(), 16, 4}, ui::Color{});
        frame->prepare(store);
        return frame;
    };
    auto first = paint();
    // One copy for the picture and one for the mask, although both come from the same bytes.
    EXPECT_EQ(store.copies_made, 2u);
    ASSERT_EQ(first->kept.size(), 2u);
    // After prepare the commands point to the store's copies, so the caller may change or free its
    // buffer while the frame still waits to be drawn.
    EXPECT_NE(first->list.commands[0].pixels, pic.data());
    EXPECT_NE(first->list.commands[0].pixels, first->list.commands[1].pixels);
    auto second = paint();
    // Unchanged pixels are not copied again; both frames share the first copies.
    EXPECT_EQ(store.copies_made, 2u);
    EXPECT_EQ(second->list.commands[0].pixels, first->list.commands[0].pixels);
    pic[0] = 51;
    auto third = paint();
    // The changed byte belongs to the picture and to the mask, so both are copied again: 2 + 2.
    EXPECT_EQ(store.copies_made, 4u);
    EXPECT_EQ(third->list.commands[0].pixels[0], 51);
    EXPECT_EQ(second->list.commands[0].pixels[0], 50);  // the older frame keeps its copy
    // New copies take the place of the old ones under the same keys, so the store does not grow
    // with each change.
    EXPECT_EQ(store.entries.size(), 2u);
    // A picture not drawn in the latest frame leaves the store.
    auto empty = new_present_frame();
    empty->prepare(store);
    EXPECT_TRUE(store.entries.empty());
    // The store has let go of everything, yet the third frame can still be read, because its own
    // kept list holds the copies.
    EXPECT_EQ(third->list.commands[1].pixels[0], 51);
}

TEST(PictureKey, MixesPointerAndSize) {
    const PictureKey a{0x1000, 4, 4, PictureKind::Picture};
    const PictureKey b{0x1000, 4, 5, PictureKind::Picture};
    // Fixes the exact mixing: the pointer times the constant, one side of the size shifted up by
    // 32 bits, the other unshifted, and 1 for the picture kind. Any other formula fails here, even
    // one that spreads keys just as well.
    EXPECT_EQ(a.hash(), (0x1000ull * 0x9E3779B97F4A7C15ull) ^ (4ull << 32) ^ 4ull ^ 1ull);
    // The keys differ in the last dimension only, so a hash that left it out would be caught.
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_FALSE(a == b);
}

TEST(PanelShaders, Assemble) {
    const auto& vs = panel_vertex_shader();
    const auto& ps = panel_pixel_shader();
    // A mistake in a program's text shows here without a graphics device, and the assembler's
    // message names the line.
    ASSERT_TRUE(vs.ok()) << vs.error();
    ASSERT_TRUE(ps.ok()) << ps.error();
    EXPECT_EQ(std::memcmp(vs->data(), "DXBC", 4), 0);
    EXPECT_EQ(std::memcmp(ps->data(), "DXBC", 4), 0);
}

}  // namespace
