// The canvas: rasterising rules at chosen pixels, and recording then
// replaying a list gives the very bytes that direct drawing gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "tarnwick/ui/canvas.h"

namespace {

using namespace tarnwick::ui;

struct Buffer {
    int32_t w, h;
    std::vector<uint8_t> px;
    Buffer(int32_t w_, int32_t h_, uint8_t fill = 0, uint8_t alpha = 77) : w(w_), h(h_), px(size_t(w_) * h_ * 4, fill) {
        for (size_t i = 3; i < px.size(); i += 4) px[i] = alpha;
    }
    Canvas canvas() { return Canvas::over(px.data(), w, h); }
    const uint8_t* at(int32_t x, int32_t y) const { return &px[(size_t(y) * w + x) * 4]; }
    bool touched(int32_t x, int32_t y) const { return at(x, y)[0] || at(x, y)[1] || at(x, y)[2]; }
};

const Color kRed = rgb(0xFF0000, 1.0f);

TEST(Canvas, FillCoversExactlyItsPixelsAndKeepsTheAlphaByte) {
    Buffer b(32, 32);
    Canvas c = b.canvas();
    c.fill_rect({10, 10, 20, 20}, 0, rgb(0x102030, 1.0f));
    int count = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            if (inside) {
                EXPECT_EQ(b.at(x, y)[0], 0x30);
                EXPECT_EQ(b.at(x, y)[1], 0x20);
                EXPECT_EQ(b.at(x, y)[2], 0x10);
            }
            count += b.touched(x, y);
            EXPECT_EQ(b.at(x, y)[3], 77);
        }
    EXPECT_EQ(count, 100);

    // Half alpha over 0: 127.5 rounds away from zero.
    Buffer half(4, 4);
    Canvas hc = half.canvas();
    hc.fill_rect({0, 0, 4, 4}, 0, rgb(0xFF0000, 0.5f));
    EXPECT_EQ(half.at(1, 1)[2], 128);
    EXPECT_EQ(half.at(1, 1)[0], 0);
}

TEST(Canvas, HugeRadiusMakesADiscAndClipAndOriginHold) {
    Buffer b(20, 20);
    Canvas c = b.canvas();
    c.fill_rect({0, 0, 20, 20}, 1000, kRed);
    EXPECT_FALSE(b.touched(0, 0));
    EXPECT_EQ(b.at(10, 10)[2], 255);
    EXPECT_FALSE(b.touched(2, 2));
    EXPECT_GT(b.at(10, 0)[2], 240);  // the disc touches the middle of each side

    Buffer o(10, 10);
    Canvas oc = Canvas::over(o.px.data(), 10, 10, 100, 200);
    oc.clip = {100, 200, 105, 210};
    oc.fill_rect({0, 0, 1000, 1000}, 0, kRed);
    EXPECT_TRUE(o.touched(4, 9));
    EXPECT_FALSE(o.touched(5, 0));
}

TEST(Canvas, DegenerateShapesDrawNothing) {
    Buffer b(16, 16);
    Canvas c = b.canvas();
    c.line(2, 2, 10, 10, 0, kRed);
    c.stroke_ellipse(8, 8, 0, 0, 5, 3, 1, kRed);
    c.stroke_ellipse(8, 8, 1, 0, 0, 3, 1, kRed);
    c.fill_rect({5, 5, 5, 9}, 0, kRed);
    c.shadow({2, 2, 10, 10}, 0, 0, kRed);
    const uint8_t bytes[4] = {255, 255, 255, 255};
    c.draw_mask(0, 0, PixelView{bytes, 3, 2, 2}, kRed);  // too small for 2 x 2
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) ASSERT_FALSE(b.touched(x, y)) << x << "," << y;

    // Coincident ends: a round dot of diameter width.
    c.line(8, 8, 8, 8, 4, kRed);
    EXPECT_EQ(b.at(8, 8)[2], 255);
    EXPECT_EQ(b.at(7, 8)[2], 255);
    EXPECT_EQ(b.at(6, 8)[2], 234);  // centre 1.58 from the dot's: coverage 0.92
    EXPECT_FALSE(b.touched(5, 8));
    EXPECT_FALSE(b.touched(10, 10));
}

TEST(Canvas, ShadowLeavesItsInsideAlone) {
    Buffer b(40, 40);
    Canvas c = b.canvas();
    c.shadow({10, 10, 30, 30}, 4, 6, rgb(0xFFFFFF, 1.0f));
    EXPECT_FALSE(b.touched(15, 15));
    EXPECT_FALSE(b.touched(29, 20));
    EXPECT_TRUE(b.touched(31, 20));
    EXPECT_GT(b.at(30, 20)[0], b.at(34, 20)[0]);
}

TEST(Canvas, OutOfRangeCoordinatesSaturate) {
    Buffer b(16, 16);
    Canvas c = b.canvas();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    c.line(-1e30f, 4, 1e30f, 4, 2, kRed);
    c.line(nan, 0, 5, 5, 2, kRed);
    c.line(0, 0, inf, inf, 2, kRed);
    c.stroke_ellipse(1e20f, -1e20f, 1, 0, 3e9f, 2, 1, kRed);
    c.fill_circle(INT32_MAX, INT32_MIN, 1e12f, kRed);
    c.diamond(1e38f, 1e38f, 1e38f, kRed, kRed, 1);
    c.fill_rect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, rgb(0x00FF00, 1.0f));
    EXPECT_EQ(b.at(3, 3)[1], 255);
    EXPECT_EQ(saturate_to_int(1e30), INT32_MAX);
    EXPECT_EQ(saturate_to_int(-1e30), INT32_MIN);
    EXPECT_EQ(saturate_to_int(std::nan("")), 0);
    EXPECT_EQ(saturate_to_int(-2.7), -2);
}

// Every kind of shape, a clip change and a gradient that hangs off the left.
void paint_everything(Canvas& c, const uint8_t* mask) {
    c.fill_rect({4, 4, 60, 30}, 6, rgb(0x3366CC, 0.8f));
    const float radii[4] = {0, 4, 9, 2};
    c.fill_rect_corners({20, 20, 70, 50}, radii, rgb(0xCC6633, 0.6f));
    c.fill_gradient({-10, 52, 50, 70}, 5, [](float t) { return rgb(0xFF00FF, t); });
    c.stroke_rect({8, 8, 90, 60}, 3, 1.5f, rgb(0xFFFFFF, 0.4f));
    const Rect saved = c.clip;
    c.clip = intersect(c.clip, Rect{0, 0, 50, 50});
    c.fill_circle(40, 40, 12.5f, rgb(0x00FF00, 0.7f));
    c.stroke_circle(30, 30, 9, 2, rgb(0x0000FF, 1.0f));
    c.clip = saved;
    c.line(1.3f, 70.2f, 95.7f, 12.9f, 2.5f, rgb(0xFFFF00, 0.9f));
    c.stroke_ellipse(60, 40, 1, 1, 20, 8, 1.5f, rgb(0x00FFFF, 0.8f));
    c.shadow({50, 50, 80, 70}, 6, 8, rgb(0x000000, 0.5f));
    c.draw_mask(70, 5, PixelView{mask, 64, 8, 8}, rgb(0xABCDEF, 1.0f));
    c.diamond(85, 65, 5, rgb(0xE8A33D, 1.0f), rgb(0x101010, 1.0f), 1.5f);
    dashed_border(c, {2, 2, 98, 78}, 2, rgb(0x202020, 1.0f), rgb(0xF0F0F0, 1.0f), 4, 3);
}

TEST(Canvas, ReplayGivesTheBytesOfDirectDrawing) {
    uint8_t mask[64];
    for (int i = 0; i < 64; ++i) mask[i] = uint8_t(i * 4);
    Buffer direct(100, 80, 40), replayed(100, 80, 40);
    Canvas dc = direct.canvas();
    dc.clip = {0, 0, 96, 76};
    paint_everything(dc, mask);

    DrawList list;
    Canvas rc = Canvas::recording(&list, 100, 80);
    rc.clip = {0, 0, 96, 76};
    paint_everything(rc, mask);
    EXPECT_EQ(rc.clip.x1, 96);

    Canvas target = replayed.canvas();
    target.replay(list);
    EXPECT_EQ(target.draw_list, nullptr);
    EXPECT_EQ(target.clip.x1, kNoClip);
    EXPECT_EQ(direct.px, replayed.px);
    // Onto a clipped target: what drawing there directly gives.
    Buffer clipped_direct(100, 80, 40), clipped_replay(100, 80, 40);
    Canvas cd = clipped_direct.canvas(), cr = clipped_replay.canvas();
    cd.clip = cr.clip = {20, 10, 60, 50};
    {
        const ClipScope scope(cd, {0, 0, 96, 76});
        paint_everything(cd, mask);
    }
    cr.replay(list);
    EXPECT_EQ(cr.clip.x0, 20);
    EXPECT_EQ(clipped_direct.px, clipped_replay.px);
    EXPECT_NE(clipped_replay.px, replayed.px);
    int changed = 0;
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 100; ++x) changed += direct.at(x, y)[0] != 40;
    EXPECT_GT(changed, 1000);

    // Unknown kinds are skipped, and a gradient whose ramp is gone draws nothing.
    DrawList broken = list;
    broken.ramp.clear();
    broken.commands.push_back(DrawCommand{});
    broken.commands.back().kind = 200;
    Buffer a(100, 80, 40), b(100, 80, 40);
    Canvas ca = a.canvas(), cb = b.canvas();
    ca.replay(broken);
    DrawList without_gradient;
    for (const DrawCommand& cmd : list.commands)
        if (cmd.kind != uint8_t(DrawKind::Gradient)) without_gradient.commands.push_back(cmd);
    cb.replay(without_gradient);
    EXPECT_EQ(a.px, b.px);
}

TEST(Canvas, RecordedGradientSamplesOnlyVisibleColumns) {
    DrawList list;
    Canvas c = Canvas::recording(&list, 50, 10);
    std::vector<float> seen;
    c.fill_gradient({-20, 0, 20, 10}, 0, [&](float t) {
        seen.push_back(t);
        return rgb(0xFFFFFF, 1.0f);
    });
    ASSERT_EQ(list.commands.size(), 1u);
    const DrawCommand& g = list.commands[0];
    EXPECT_EQ(g.kind, uint8_t(DrawKind::Gradient));
    EXPECT_EQ(g.ramp_x, 0);
    EXPECT_EQ(g.ramp_count, 22u);  // columns 0..21 of the rectangle grown by 2
    EXPECT_EQ(seen.size(), 22u);
    EXPECT_FLOAT_EQ(seen.front(), 20.5f / 40);
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    // Recording touches no pixels and records defaults where a kind is silent.
    c.fill_circle(3, 4, 2, kRed);
    EXPECT_FLOAT_EQ(list.commands[1].a, 3);
    EXPECT_FLOAT_EQ(list.commands[1].opacity, 1);
    EXPECT_EQ(list.commands[1].clip.x0, -kNoClip);
}

TEST(Canvas, DashedBorderStartsWithTheGapThePhaseLeaves) {
    Buffer b(40, 20);
    Canvas c = b.canvas();
    dashed_border(c, {4, 4, 36, 16}, 2, rgb(0x000000, 0.0f), rgb(0xFFFFFF, 1.0f), 4, -1);
    // Top edge row y = 3 (from y0 - 1 to y0 + 1): 1-pixel gap at x = 4, then dash x = 5..8, gap 9..12.
    std::string row;
    for (int32_t x = 4; x < 20; ++x) row += b.at(x, 3)[0] == 255 ? '#' : '.';
    EXPECT_EQ(row, ".####....####...");
}

int32_t fixed_measure(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 10; }

TEST(Canvas, TextMeasureAndFitCheck) {
    set_canvas_text_measure(nullptr);
    set_text_margin(0);
    EXPECT_EQ(measure_text_padded(0, u"abc"), 0);
    std::vector<int32_t> reports;
    TextRun run;
    run.text = u"abcd";
    run.x0 = 0;
    run.x1 = 100;
    set_canvas_text_measure(fixed_measure);
    check_text_run(run);  // no fit hook: never checked
    set_text_margin(2);
    EXPECT_EQ(measure_text_padded(0, u"abc"), 34);
    set_text_run_hook([&](const TextRun&, int32_t needed, int32_t available, int32_t left) {
        reports.insert(reports.end(), {needed, available, left});
    });
    check_text_run(run);  // 44 fits in 100
    run.clip = {70, 0, 90, 10};
    check_text_run(run);
    run.extra = 1;
    check_text_run(run);
    EXPECT_EQ(reports, (std::vector<int32_t>{44, 20, 70}));
    set_text_run_hook(nullptr);
    set_canvas_text_measure(nullptr);
    set_text_margin(0);
}

// Filling skips the distance of pixels well inside the shape; the bytes
// are those of working out every pixel's coverage, for any corners, a clip
// and a half-covering colour over a patterned background.
TEST(Canvas, FillGivesTheBytesOfPerPixelCoverage) {
    struct Case {
        Rect r;
        float radii[4];
        Rect clip;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {{4, 4, 60, 40}, {0, 0, 0, 0}, {-kNoClip, -kNoClip, kNoClip, kNoClip}},
        {{4, 4, 60, 40}, {8, 8, 8, 8}, {-kNoClip, -kNoClip, kNoClip, kNoClip}},
        {{3, 5, 61, 47}, {0, 14, 3, 22}, {-kNoClip, -kNoClip, kNoClip, kNoClip}},
        {{10, 10, 13, 12}, {1, 1, 1, 1}, {-kNoClip, -kNoClip, kNoClip, kNoClip}},
        {{0, 0, 64, 48}, {100, 100, 100, 100}, {-kNoClip, -kNoClip, kNoClip, kNoClip}},
        {{2, 2, 50, 30}, {-3, 4, NAN, 2}, {-kNoClip, -kNoClip, kNoClip, kNoClip}},
        {{2, 2, 50, 30}, {inf, 4, 4, 4}, {-kNoClip, -kNoClip, kNoClip, kNoClip}},
        {{4, 4, 60, 40}, {6, 6, 6, 6}, {20, 0, 41, 9}},
    };
    const Color half = rgb(0x30C0F0, 0.5f);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        Buffer fast(64, 48), slow(64, 48);
        for (size_t i = 0; i < fast.px.size(); ++i) fast.px[i] = slow.px[i] = uint8_t(i * 37);
        Canvas a = fast.canvas();
        a.clip = c.clip;
        a.fill_rect_corners(c.r, c.radii, half);
        Canvas b = slow.canvas();
        b.clip = c.clip;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x)
                b.blend(x, y, half,
                        std::clamp(0.5f - rounded_rect_distance(x + 0.5f, y + 0.5f, c.r, c.radii), 0.0f, 1.0f));
        EXPECT_EQ(fast.px, slow.px) << "case " << k;
    }
}

enum class ShapeKind { Fill, Stroke, Shadow };

struct Shape {
    ShapeKind kind;
    Rect r;
    float radii[4];
};

constexpr float kStrokeWidth = 1.5f, kBlur = 9.0f;

void paint_shape(Canvas& canvas, const Shape& s, Color colour) {
    if (s.kind == ShapeKind::Fill) canvas.fill_rect_corners(s.r, s.radii, colour);
    if (s.kind == ShapeKind::Stroke) canvas.stroke_rect_corners(s.r, s.radii, kStrokeWidth, colour);
    if (s.kind == ShapeKind::Shadow) canvas.shadow(s.r, s.radii[0], kBlur, colour);
}

// The shape blended pixel by pixel, each with its own coverage.
void blend_each_pixel(Canvas& canvas, const Shape& s, Color colour) {
    const float shadow_radii[4] = {s.radii[0], s.radii[0], s.radii[0], s.radii[0]};
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) {
            const float d =
                rounded_rect_distance(x + 0.5f, y + 0.5f, s.r, s.kind == ShapeKind::Shadow ? shadow_radii : s.radii);
            float cover = 0;
            if (s.kind == ShapeKind::Fill) cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (s.kind == ShapeKind::Stroke) cover = std::clamp(0.5f - (std::fabs(d) - kStrokeWidth / 2), 0.0f, 1.0f);
            if (s.kind == ShapeKind::Shadow && d > 0) {
                const float f = 1 - std::clamp(d / kBlur, 0.0f, 1.0f);
                cover = f * f;
            }
            canvas.blend(x, y, colour, cover);
        }
}

// Wide shapes blend their runs a row at a time (one table per colour and
// coverage, a single word for an opaque colour, one look-up for a run of
// one background colour, the blends beside the straight edges made once
// for the rows alike, a row whose bytes before the shape equal the last
// such row's copied from it): the bytes are those of blending every pixel
// with its own coverage, for fills, strokes and shadows, opaque or not,
// with unequal corners and a clip, over a background plain on the left
// and patterned on the right, and over rows alike broken by a band.
TEST(Canvas, WideShapesGiveTheBytesOfPerPixelCoverage) {
    using enum ShapeKind;
    struct Case {
        Shape shape;
        float alpha;
        Rect clip;
    };
    const Rect all{-kNoClip, -kNoClip, kNoClip, kNoClip};
    const Case cases[] = {
        {{Fill, {6, 5, 630, 70}, {0, 0, 0, 0}}, 0.05f, all},
        {{Fill, {6, 5, 630, 70}, {10, 10, 10, 10}}, 1.0f, all},
        {{Fill, {-20, 9, 700, 31}, {0, 0, 0, 0}}, 0.5f, all},
        {{Fill, {3, 4, 633, 75}, {2, 17, 0, 9}}, 0.6f, {100, 10, 550, 60}},
        {{Fill, {40, 2, 600, 78}, {4, 4, 4, 4}}, 1.0f, {0, 0, 301, 80}},
        {{Fill, {6, 5, 630, 70}, {0, 0, 12, 3}}, 0.88f, all},
        {{Stroke, {6, 5, 630, 70}, {10, 10, 10, 10}}, 0.7f, all},
        {{Stroke, {8, 8, 620, 60}, {0, 12, 3, 0}}, 1.0f, {200, 0, 640, 30}},
        {{Stroke, {8, 3, 620, 77}, {2, 2, 9, 9}}, 0.1f, all},
        {{Shadow, {30, 20, 600, 50}, {12, 12, 12, 12}}, 0.4f, all},
        {{Shadow, {30, 20, 600, 50}, {0, 0, 0, 0}}, 1.0f, {0, 0, 320, 80}},
        {{Shadow, {-4, 14, 644, 76}, {3, 3, 3, 3}}, 0.45f, all},
        // Odd widths (the centre on a half pixel) and clips that cut one
        // side, so that a pixel right of the centre finds its mirror left
        // of it worked out or not.
        {{Shadow, {31, 20, 600, 50}, {12, 12, 12, 12}}, 0.4f, {0, 0, 590, 80}},
        {{Shadow, {31, 20, 600, 50}, {15, 15, 15, 15}}, 0.45f, {45, 0, 640, 80}},
        {{Fill, {7, 5, 630, 70}, {14, 14, 5, 5}}, 0.6f, {50, 0, 640, 80}},
        {{Fill, {7, 9, 300, 40}, {16, 16, 16, 16}}, 0.92f, all},
        {{Stroke, {7, 8, 620, 60}, {9, 9, 9, 9}}, 0.5f, all},
    };
    const int32_t w = 640, h = 80;
    for (int background = 0; background < 2; ++background)
        for (size_t k = 0; k < std::size(cases); ++k) {
            const Case& c = cases[k];
            const Color colour = rgb(0x30C0F0, c.alpha);
            Buffer fast(w, h), slow(w, h);
            for (size_t i = 0; i < fast.px.size(); ++i) {
                const size_t x = (i / 4) % size_t(w), y = i / 4 / size_t(w);
                if (background == 0)
                    fast.px[i] = x < size_t(w / 2) ? uint8_t(30 + i % 4) : uint8_t(i * 37);
                else
                    fast.px[i] = y >= 40 && y < 43 && x > 500 ? uint8_t(200 + y) : uint8_t(x * 7 + i % 4);
                slow.px[i] = fast.px[i];
            }
            Canvas a = fast.canvas();
            a.clip = c.clip;
            paint_shape(a, c.shape, colour);
            Canvas b = slow.canvas();
            b.clip = c.clip;
            blend_each_pixel(b, c.shape, colour);
            EXPECT_EQ(fast.px, slow.px) << "case " << k << " background " << background;
        }
}

// Small shapes keep their blends and make them again at the next place of
// the same size, corners and width: each paint, at a new place, cut by the
// clip or by the canvas's edge (which is blended afresh), over a patterned
// background, gives the bytes of blending every pixel with its own
// coverage.
TEST(Canvas, KeptSmallShapesGiveTheBytesOfPerPixelCoverage) {
    using enum ShapeKind;
    // Kept shapes are made again at other places, alphas and canvas origins.
    struct Place {
        int32_t x, y;
        Rect clip;
        float alpha = 0.7f;
        int32_t origin = 0;
    };
    const Rect all{-kNoClip, -kNoClip, kNoClip, kNoClip};
    const Place places[] = {{3, 4, all},         {41, 23, all},         {40, 22, {0, 0, 52, 60}}, {-6, 30, all},
                            {70, 9, all},        {20, 30, all, 0.3f},   {50, 5, all, 1.0f},       {9, 40, all, 0.3f, 5},
                            {30, 12, all, 0.7f, -3}};
    const Shape shapes[] = {
        {Stroke, {0, 0, 16, 16}, {4, 4, 4, 4}},   {Fill, {0, 0, 16, 16}, {4, 4, 4, 4}},
        {Fill, {0, 0, 31, 19}, {0, 6, 2, 9}},     {Stroke, {0, 0, 31, 19}, {0, 6, 2, 9}},
        {Shadow, {0, 0, 24, 12}, {5, 5, 5, 5}},   {Fill, {0, 0, 3, 2}, {1, 1, 1, 1}},
    };
    for (size_t k = 0; k < std::size(shapes); ++k) {
        Buffer fast(90, 60), slow(90, 60);
        for (size_t i = 0; i < fast.px.size(); ++i) fast.px[i] = slow.px[i] = uint8_t(i * 29);
        for (const Place& at : places) {
            const Color colour = rgb(0xE8A33D, at.alpha);
            Shape s = shapes[k];
            s.r = {s.r.x0 + at.x + at.origin, s.r.y0 + at.y + at.origin, s.r.x1 + at.x + at.origin,
                   s.r.y1 + at.y + at.origin};
            Canvas a = Canvas::over(fast.px.data(), fast.w, fast.h, at.origin, at.origin);
            a.clip = at.clip;
            paint_shape(a, s, colour);
            Canvas b = Canvas::over(slow.px.data(), slow.w, slow.h, at.origin, at.origin);
            b.clip = at.clip;
            s.r = {s.r.x0 - at.origin, s.r.y0 - at.origin, s.r.x1 - at.origin, s.r.y1 - at.origin};
            b.origin_x = b.origin_y = 0;
            blend_each_pixel(b, s, colour);
            EXPECT_EQ(fast.px, slow.px) << "shape " << k << " at " << at.x << ", " << at.y;
        }
    }
}

// A fill with square corners on whole pixels is blended row by row with no
// distances: a tick cut by the clip, a hairline, a single pixel, a band
// past the canvas's edge, an opaque block, a fill the clip leaves out, and
// fills beside the place where a float no longer holds every half (one
// still blended straight, one across it blended as before), over rows
// alike, a row breaking them and a patterned part, give the bytes of
// blending every pixel with its own coverage.
TEST(Canvas, SquareFillsGiveTheBytesOfPerPixelCoverage) {
    struct Case {
        Rect r;
        float alpha;
        Rect clip;
        int32_t origin_x;
    };
    const Rect all{-kNoClip, -kNoClip, kNoClip, kNoClip};
    const int32_t far = (1 << 22) - 40;
    const Case cases[] = {
        {{10, 36, 11, 40}, 0.5f, {0, 0, 64, 38}, 0},
        {{2, 20, 62, 21}, 0.35f, all, 0},
        {{30, 10, 31, 11}, 0.7f, all, 0},
        {{-5, 8, 70, 30}, 0.05f, all, 0},
        {{4, 4, 60, 44}, 1.0f, {9, 0, 50, 48}, 0},
        {{4, 4, 60, 44}, 0.6f, {0, 45, 64, 48}, 0},
        {{far + 2, 3, far + 38, 40}, 0.4f, all, far},
        {{far + 20, 3, far + 45, 40}, 0.4f, all, far},
    };
    const int32_t w = 64, h = 48;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const Color colour = rgb(0x30C0F0, c.alpha);
        Buffer fast(w, h), slow(w, h);
        for (size_t i = 0; i < fast.px.size(); ++i) {
            const size_t x = (i / 4) % size_t(w), y = i / 4 / size_t(w);
            fast.px[i] = slow.px[i] = y < 24 ? uint8_t(y == 12 && x > 40 ? 200 : 30) : uint8_t(i * 37);
        }
        Canvas a = Canvas::over(fast.px.data(), w, h, c.origin_x, 0);
        a.clip = c.clip;
        a.fill_rect(c.r, 0, colour);
        Canvas b = Canvas::over(slow.px.data(), w, h, c.origin_x, 0);
        b.clip = c.clip;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = c.origin_x; x < c.origin_x + w; ++x)
                b.blend(x, y, colour, rounded_rect_coverage(float(x) + 0.5f, float(y) + 0.5f, c.r, 0));
        EXPECT_EQ(fast.px, slow.px) << "case " << k;
    }
}

// Wide square fills at part alpha take the bytes of an earlier fill's row
// whose colour, alpha, width and bytes before were the same: lanes of bands
// and hairlines, a lane whose backdrop differs in its last pixel or in a
// byte the painter keeps, the same colour at another alpha, a narrower
// band, and more colours than are kept, each against per-pixel coverage.
TEST(Canvas, WideFillRowsTakenFromEarlierRowsGiveTheBytesOfPerPixelCoverage) {
    const int32_t w = 300, h = 150;
    Buffer fast(w, h, 30), slow(w, h, 30);
    for (Buffer* b : {&fast, &slow}) {
        b->px[(size_t(40) * w + 279) * 4 + 1] = 31;  // lane 2's band row, last pixel
        b->px[(size_t(60) * w + 100) * 4 + 3] = 9;   // lane 3's band row, the kept byte
    }
    struct Fill {
        Rect r;
        Color colour;
    };
    std::vector<Fill> fills;
    const Color band = rgb(0xFFFFFF, 0.05f), hairline = rgb(0xFFFFFF, 0.35f);
    for (int32_t lane = 0; lane < 7; ++lane) {
        const int32_t top = lane * 20, x1 = lane == 4 ? 240 : 280;
        fills.push_back({{0, top, x1, top + 20}, lane == 5 ? rgb(0xFFFFFF, 0.06f) : band});
        fills.push_back({{10, top + 10, x1, top + 11}, hairline});
    }
    const uint32_t others[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
    for (int32_t round = 0; round < 2; ++round)
        for (uint32_t c : others) fills.push_back({{0, 140, 290, 141 + round}, rgb(c, 0.5f)});
    Canvas a = fast.canvas(), b = slow.canvas();
    for (const Fill& f : fills) {
        a.fill_rect(f.r, 0, f.colour);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                b.blend(x, y, f.colour, rounded_rect_coverage(float(x) + 0.5f, float(y) + 0.5f, f.r, 0));
    }
    EXPECT_EQ(fast.px, slow.px);
}

// The lines a key diamond is made of, blended one by one.
void key_lines(Canvas& b, float cx, float cy, float s, float width, Color fill, Color outline) {
    for (float hh : {s + width / 2, s}) {
        const float lw = hh == s ? s : s + width;
        const Color col = hh == s ? fill : outline;
        b.line(cx, cy - hh, cx + hh, cy, lw, col);
        b.line(cx + hh, cy, cx, cy + hh, lw, col);
        b.line(cx, cy + hh, cx - hh, cy, lw, col);
        b.line(cx - hh, cy, cx, cy - hh, lw, col);
    }
    b.line(cx - s / 2, cy, cx + s / 2, cy, s, fill);
    b.line(cx, cy - s / 2, cx, cy + s / 2, s, fill);
}

// A key diamond at a whole-pixel centre is blended from one stored shape:
// the bytes are those of its ten lines (outline sides, fill sides, the
// middle cross), whole, cut by a clip and cut by the canvas's edge, for
// both key sizes; a centre between pixels draws the lines themselves.
TEST(Canvas, DiamondsGiveTheBytesOfTheirLines) {
    struct Case {
        float cx, cy, size;
        Rect clip;
    };
    const Rect all{-kNoClip, -kNoClip, kNoClip, kNoClip};
    const Case cases[] = {
        {20, 20, 3, all}, {20, 20, 2, all}, {21, 19, 3, {0, 0, 21, 40}}, {1, 38, 3, all},
        {39, 0, 2, all},  {20.25f, 19.5f, 3, all}, {-3, 20, 3, all},
    };
    // Translucent, and opaque as the timeline's keys are (an opaque blend
    // replaces those before it).
    const Color fills[] = {rgb(0xE8A33D, 0.8f), rgb(0xE8A33D, 1.0f)};
    const Color outlines[] = {rgb(0x0A0B0D, 0.72f), rgb(0x0A0B0D, 0.9f)};
    const float width = 1.5f;
    for (size_t k = 0; k < 2 * std::size(cases); ++k) {
        const Case& c = cases[k / 2];
        const Color fill = fills[k % 2], outline = outlines[k % 2];
        Buffer stamped(40, 40), lines(40, 40);
        for (size_t i = 0; i < stamped.px.size(); ++i) stamped.px[i] = lines.px[i] = uint8_t(i * 29);
        for (int pass = 0; pass < 2; ++pass) {  // twice: the second is blended from the stored shape
            Canvas a = stamped.canvas();
            a.clip = c.clip;
            a.diamond(c.cx, c.cy, c.size, fill, outline, width);
            Canvas b = lines.canvas();
            b.clip = c.clip;
            key_lines(b, c.cx, c.cy, c.size, width, fill, outline);
            EXPECT_EQ(stamped.px, lines.px) << "case " << k << " pass " << pass;
        }
    }
}

// A key on the backdrop of the last key of its shape and colours takes that
// key's bytes: over a plain backdrop, a key beside the last one, a key whose
// backdrop differs in one byte, and a key of another colour each give the
// bytes of their own lines.
TEST(Canvas, DiamondsOnTheLastBackdropGiveTheBytesOfTheirLines) {
    struct Key {
        float cx, cy;
        Color fill;
        bool touch;  // one byte of the backdrop changed first
    };
    const Color amber = rgb(0xE8A33D, 1.0f), grey = rgb(0x8A8F98, 1.0f);
    const Key keys[] = {{10, 10, amber, false}, {25, 10, amber, false}, {10, 25, amber, true}, {25, 25, grey, false},
                        {40, 25, grey, false}};
    const Color outline = rgb(0x0A0B0D, 0.9f);
    const float s = 3, width = 1.5f;
    Buffer stamped(50, 40, 30), lines(50, 40, 30);
    for (const Key& k : keys) {
        // A corner of the key's box, which no line covers.
        const size_t corner = (size_t(k.cy + 3) * 50 + size_t(k.cx + 3)) * 4;
        if (k.touch) stamped.px[corner] = lines.px[corner] = 99;
        Canvas a = stamped.canvas();
        a.diamond(k.cx, k.cy, s, k.fill, outline, width);
        Canvas b = lines.canvas();
        key_lines(b, k.cx, k.cy, s, width, k.fill, outline);
        EXPECT_EQ(stamped.px, lines.px) << "key at " << k.cx << ", " << k.cy;
    }
}

// Keys take the bytes of any of the last few backdrops of their shape and
// colours: keys that stand in turn on a lane and on a line across it, then
// on five backdrops one after another (more than are kept) and on the
// first of them again, each give the bytes of their own lines.
TEST(Canvas, DiamondsOnEarlierBackdropsGiveTheBytesOfTheirLines) {
    // The backdrop under each key: 0 the lane, otherwise a column of that
    // shade through the key's centre.
    const int shades[] = {0, 1, 0, 0, 1, 1, 0, 2, 3, 4, 5, 2, 0};
    const Color fill = rgb(0xE8A33D, 1.0f), outline = rgb(0x0A0B0D, 0.9f);
    const float s = 3, width = 1.5f;
    const int32_t w = 16 * int32_t(std::size(shades)) + 16;
    Buffer stamped(w, 20, 30), lines(w, 20, 30);
    for (size_t k = 0; k < std::size(shades); ++k) {
        const int32_t cx = 16 * int32_t(k) + 10;
        if (shades[k])
            for (int32_t y = 0; y < 20; ++y) {
                const size_t i = (size_t(y) * size_t(w) + size_t(cx)) * 4;
                stamped.px[i] = lines.px[i] = uint8_t(60 + 30 * shades[k]);
            }
        Canvas a = stamped.canvas();
        a.diamond(float(cx), 10, s, fill, outline, width);
        Canvas b = lines.canvas();
        key_lines(b, float(cx), 10, s, width, fill, outline);
        EXPECT_EQ(stamped.px, lines.px) << "key " << k;
    }
}

// The blend works as an 8-bit target's blender: the factor as a byte, the
// two products rounded each. It stays within a level and a half of the
// exact mix (half a level from the factor's byte, a level from the two
// roundings) over byte pairs and coverages that meet halves and the ends of
// the range, and gives the blender's own results where the two differ.
TEST(Canvas, BlendByteBlendsAsAnEightBitTarget) {
    std::vector<float> coverages = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 1.0f / 3, 2.0f / 3, 1e-7f, 0.9999999f, 1.5f, -0.5f};
    for (int k = 1; k < 255; ++k) coverages.push_back(float(k) / 255.0f);
    for (int k = 1; k < 64; ++k) coverages.push_back(0.5f / float(k));
    size_t far = 0;
    for (int old = 0; old < 256; ++old)
        for (int now = 0; now < 256; now += 3)
            for (float a : coverages) {
                const double v = std::clamp(double(old) + (double(now) - double(old)) * std::clamp(double(a), 0.0, 1.0),
                                            0.0, 255.0);
                far += std::abs(double(blend_byte(uint8_t(old), uint8_t(now), a)) - v) > 1.5 ? 1 : 0;
            }
    EXPECT_EQ(far, 0u);
    struct Case {
        uint8_t old, now;
        float a;
        uint8_t want;
    };
    const Case cases[] = {
        {40, 20, 0.88f, 23},          // 17.57 + 4.86: the exact mix is 22.4
        {44, 21, 0.88f, 23},          // 18.45 + 5.35: 23.76 exactly
        {40, 230, 2 / 255.0f, 42},    // 1.80 + 39.69: 41.49 exactly
        {40, 230, 16 / 255.0f, 51},   // 14.43 + 37.49: 51.92 exactly
        {22, 255, 0.0245f, 27},       // the factor is 6, not 6.25: 27.7 exactly
        {0, 255, 100 / 255.0f, 100},  // a plain factor is exact
        {255, 0, 1.5f, 0},            // clamped to 1
        {200, 10, -0.5f, 200},        // clamped to 0
        {255, 255, 0.5f, 255},        // never past a byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(blend_byte(c.old, c.now, c.a), c.want) << int(c.old) << " to " << int(c.now) << " at " << c.a;
    EXPECT_EQ(blend_byte(10, 20, std::numeric_limits<float>::quiet_NaN()), 0);
}

// A long run blends several pixels at once: every old byte, in each of the
// three colour bytes, at every factor byte gives blend_byte's result, the
// fourth byte is kept, and a width that is no multiple of the pixels taken
// at once ends as it should.
TEST(Canvas, LongRunsBlendEveryByteAsBlendByte) {
    const int32_t w = 259;
    const Color colour = rgb(0x30C0F0, 1.0f);
    size_t wrong = 0;
    for (int k = 1; k < 255; ++k) {
        Buffer buf(w, 1, 0, 0x5A);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &buf.px[size_t(x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(255 - x), p[2] = uint8_t(x * 37);
        }
        const std::vector<uint8_t> before = buf.px;
        Canvas c = buf.canvas();
        const Color at = {colour.r, colour.g, colour.b, float(k) / 255.0f};
        c.fill_rect({0, 0, w, 1}, 0, at);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* was = &before[size_t(x) * 4];
            const uint8_t* now = buf.at(x, 0);
            wrong += now[0] != blend_byte(was[0], colour.b, at.a) || now[1] != blend_byte(was[1], colour.g, at.a) ||
                             now[2] != blend_byte(was[2], colour.r, at.a) || now[3] != 0x5A
                         ? 1
                         : 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A small shape painted again and again, as a row of buttons is, gives the
// bytes a painter that has kept nothing gives (one on a thread of its own):
// over the backdrop it met before, over one that differs in a single byte
// of its box, in another colour, over a box it changed itself, and cut by
// a row's clip, alike or otherwise.
TEST(Canvas, ShapesPaintedAgainGiveTheBytesOfAFirstPaint) {
    struct Step {
        int32_t x;
        bool stroke;
        Color colour;
        int32_t poke_x, poke_y;  // a byte changed first; -1 for none
        int32_t clip_y0, clip_y1;
    };
    const Color ring = rgb(0xE0C080, 0.6f), plate = rgb(0x204060, 0.35f);
    const std::vector<Step> steps = {
        {4, true, ring, -1, -1, 0, 40},      {40, true, ring, -1, -1, 0, 40},    {76, true, ring, 77, 5, 0, 40},
        {112, true, ring, 140, 30, 0, 40},   {148, true, plate, -1, -1, 0, 40},  {40, true, ring, -1, -1, 0, 40},
        {4, false, plate, -1, -1, 0, 40},    {40, false, plate, 41, 20, 0, 40},  {76, false, plate, -1, -1, 0, 40},
        {4, false, plate, -1, -1, 0, 40},    {4, true, ring, -1, -1, 4, 30},     {40, true, ring, -1, -1, 4, 30},
        {76, true, ring, -1, -1, 4, 29},     {112, true, ring, -1, -1, 6, 30},   {148, false, plate, -1, -1, 4, 30},
        {4, false, plate, -1, -1, 4, 30},    {40, false, plate, -1, -1, 10, 20}, {76, false, plate, -1, -1, 10, 20},
    };
    Buffer buf(190, 40, 30, 30);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.poke_x >= 0) buf.px[(size_t(s.poke_y) * size_t(buf.w) + size_t(s.poke_x)) * 4 + 1] ^= 0x40;
        Buffer fresh = buf;
        auto paint = [&s](Buffer& b) {
            Canvas c = b.canvas();
            c.clip = {0, s.clip_y0, b.w, s.clip_y1};
            const Rect r{s.x, 4, s.x + 28, 30};
            if (s.stroke)
                c.stroke_rect(r, 5, 1, s.colour);
            else
                c.fill_rect(r, 5, s.colour);
        };
        paint(buf);
        std::thread([&] { paint(fresh); }).join();
        EXPECT_TRUE(buf.px == fresh.px) << "step " << i;
    }
}

// A narrow fill (a column, a tick) down rows that repeat one another, then
// differ in a colour byte or only in the fourth byte, blends each pixel as
// blend_byte does, at part and at full alpha.
TEST(Canvas, NarrowFillsDownRepeatedRowsBlendEachPixelAsBlendByte) {
    const std::vector<uint8_t> row_kinds = {0, 0, 0, 1, 0, 0, 2, 2, 0, 3, 0, 0};
    for (const int32_t width : {1, 2, 31})
        for (const float a : {0.35f, 1.0f}) {
            Buffer buf(width + 4, int32_t(row_kinds.size()));
            for (size_t y = 0; y < row_kinds.size(); ++y)
                for (int32_t x = 0; x < buf.w; ++x) {
                    uint8_t* p = &buf.px[(y * size_t(buf.w) + size_t(x)) * 4];
                    p[0] = 40, p[1] = uint8_t(60 + x), p[2] = 80, p[3] = 9;
                    if (row_kinds[y] == 1) p[2] = 81;
                    if (row_kinds[y] == 2) p[3] = 10;
                    if (row_kinds[y] == 3 && x == width) p[0] = 41;
                }
            const std::vector<uint8_t> before = buf.px;
            Canvas c = buf.canvas();
            const Color colour = rgb(0xC08040, a);
            c.fill_rect({1, 0, 1 + width, buf.h}, 0, colour);
            for (int32_t y = 0; y < buf.h; ++y)
                for (int32_t x = 0; x < buf.w; ++x) {
                    const uint8_t* was = &before[(size_t(y) * size_t(buf.w) + size_t(x)) * 4];
                    const uint8_t* got = buf.at(x, y);
                    const bool inside = x >= 1 && x < 1 + width;
                    const uint8_t want[4] = {inside ? blend_byte(was[0], colour.b, a) : was[0],
                                             inside ? blend_byte(was[1], colour.g, a) : was[1],
                                             inside ? blend_byte(was[2], colour.r, a) : was[2], was[3]};
                    EXPECT_TRUE(std::memcmp(got, want, 4) == 0)
                        << "width " << width << " alpha " << a << " pixel " << x << ", " << y;
                }
        }
}

// A run over stretches of one pixel value, as a fill over a plain backdrop
// meets, blends each pixel as blend_byte does: a stretch that starts or
// ends inside the pixels taken at once, a pixel that differs from its
// stretch in one colour byte or only in its fourth byte, and a stretch
// that comes back after another.
TEST(Canvas, LongRunsOverPlainStretchesBlendEachPixelAsBlendByte) {
    struct Stretch {
        int32_t length;
        uint8_t b, g, r, fourth;
    };
    const std::vector<Stretch> stretches = {
        {9, 30, 30, 30, 30}, {1, 30, 30, 30, 31}, {6, 30, 30, 30, 30}, {1, 30, 31, 30, 30},
        {13, 30, 30, 30, 30}, {3, 200, 10, 90, 255}, {8, 30, 30, 30, 30}, {4, 30, 30, 30, 0},
        {17, 30, 30, 30, 30}, {2, 0, 0, 0, 0},
    };
    int32_t w = 0;
    for (const Stretch& s : stretches) w += s.length;
    Buffer buf(w, 1);
    int32_t x = 0;
    for (const Stretch& s : stretches)
        for (int32_t i = 0; i < s.length; ++i, ++x) {
            uint8_t* p = &buf.px[size_t(x) * 4];
            p[0] = s.b, p[1] = s.g, p[2] = s.r, p[3] = s.fourth;
        }
    for (const float a : {0.45f, 0.88f, 1.0f / 255.0f}) {
        const std::vector<uint8_t> before = buf.px;
        Canvas c = buf.canvas();
        const Color colour = rgb(0x141518, a);
        c.fill_rect({0, 0, w, 1}, 0, colour);
        for (int32_t i = 0; i < w; ++i) {
            const uint8_t* was = &before[size_t(i) * 4];
            const uint8_t* now = buf.at(i, 0);
            EXPECT_EQ(now[0], blend_byte(was[0], colour.b, a)) << "pixel " << i << " at " << a;
            EXPECT_EQ(now[1], blend_byte(was[1], colour.g, a)) << "pixel " << i << " at " << a;
            EXPECT_EQ(now[2], blend_byte(was[2], colour.r, a)) << "pixel " << i << " at " << a;
            EXPECT_EQ(now[3], was[3]) << "pixel " << i << " at " << a;
        }
    }
}

}  // namespace
