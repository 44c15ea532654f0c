// Pictures resampled into rectangles, and blend spans re-applied over a
// changed buffer: checked against hand-computed pixels and against drawing
// the same shapes directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tarnwick/ui/pictures.h"

namespace {

using namespace tarnwick::ui;

constexpr float kSquare[4] = {0, 0, 0, 0};

struct Buffer {
    int32_t w, h;
    std::vector<uint8_t> px;
    Buffer(int32_t w_, int32_t h_, uint8_t fill = 0) : w(w_), h(h_), px(size_t(w_) * h_ * 4, fill) {
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 200;
    }
    Canvas canvas() { return Canvas::over(px.data(), w, h); }
    const uint8_t* at(int32_t x, int32_t y) const { return &px[(size_t(y) * w + x) * 4]; }
};

// A BGRA picture from a function of (x, y) giving blue, green, red, alpha.
struct Picture {
    int32_t w, h;
    std::vector<uint8_t> px;
    template <typename F>
    Picture(int32_t w_, int32_t h_, F f) : w(w_), h(h_), px(size_t(w_) * h_ * 4) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const auto c = f(x, y);
                for (int k = 0; k < 4; ++k) px[(size_t(y) * w + x) * 4 + k] = c[k];
            }
    }
    PixelView view() const { return PixelView{px.data(), px.size(), w, h}; }
};

struct Bgra {
    uint8_t v[4];
    uint8_t operator[](int i) const { return v[i]; }
};

TEST(Picture, OwnSizeReproducesTheSource) {
    const Picture pic(7, 5, [](int32_t x, int32_t y) { return Bgra{{uint8_t(x * 30), uint8_t(y * 40), 99, 255}}; });
    Buffer b(16, 16);
    Canvas c = b.canvas();
    c.draw_picture({3, 4, 10, 9}, pic.view(), 1.0f, kSquare);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) {
            EXPECT_EQ(b.at(3 + x, 4 + y)[0], x * 30);
            EXPECT_EQ(b.at(3 + x, 4 + y)[1], y * 40);
            EXPECT_EQ(b.at(3 + x, 4 + y)[2], 99);
            EXPECT_EQ(b.at(3 + x, 4 + y)[3], 200);
        }
    EXPECT_EQ(b.at(2, 4)[2], 0);
    EXPECT_EQ(b.at(10, 4)[2], 0);
}

TEST(Picture, ShrinkingTakesAtMostFourSamplesAnAxis) {
    // 40 x 40 into 4 x 4: four samples an axis fall between source columns
    // (0, 1), (3, 4), (5, 6) and (8, 9) of each 10; a red column 2 is never
    // read, as it would be with ten samples.
    const Picture pic(40, 40, [](int32_t x, int32_t) {
        return x % 10 == 2 ? Bgra{{0, 0, 255, 255}} : Bgra{{255, 0, 0, 255}};
    });
    Buffer b(4, 4);
    Canvas c = b.canvas();
    c.draw_picture({0, 0, 4, 4}, pic.view(), 1.0f, kSquare);
    for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(b.at(x, 1)[0], 255) << x;
        EXPECT_EQ(b.at(x, 1)[2], 0) << x;
    }
}

TEST(Picture, TransparentSamplesLowerOnlyTheAlpha) {
    // Opaque red beside transparent black, shrunk to one pixel: the colour
    // stays red at half alpha (128 over black), not a darkened 64.
    const Picture pic(2, 1, [](int32_t x, int32_t) { return x == 0 ? Bgra{{0, 0, 255, 255}} : Bgra{{0, 0, 0, 0}}; });
    Buffer b(1, 1);
    Canvas c = b.canvas();
    c.draw_picture({0, 0, 1, 1}, pic.view(), 1.0f, kSquare);
    EXPECT_EQ(b.at(0, 0)[2], 128);
    EXPECT_EQ(b.at(0, 0)[0], 0);
    // Opacity and rounded corners scale the weight; a corner pixel of a
    // rounded picture is left alone.
    Buffer r(8, 8);
    Canvas rc = r.canvas();
    const Picture red(8, 8, [](int32_t, int32_t) { return Bgra{{0, 0, 255, 255}}; });
    const float round[4] = {4, 4, 4, 4};
    rc.draw_picture({0, 0, 8, 8}, red.view(), 0.5f, round);
    EXPECT_EQ(r.at(0, 0)[2], 0);
    EXPECT_EQ(r.at(4, 4)[2], 128);
}

TEST(Picture, ClippedPartMatchesTheWholeAndBandsMatchOneThread) {
    const Picture pic(300, 260, [](int32_t x, int32_t y) {
        return Bgra{{uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(x % 7 == 0 ? 0 : 255)}};
    });
    // 256 x 256 samples: enough for several bands.
    Buffer whole(300, 300, 10);
    Canvas wc = whole.canvas();
    wc.draw_picture({20, 30, 276, 286}, pic.view(), 0.9f, kSquare);

    // The same picture drawn in strips 8 rows high (single-threaded each),
    // and a clipped part: the same bytes where they draw.
    Buffer strips(300, 300, 10);
    Canvas sc = strips.canvas();
    for (int32_t y = 0; y < 300; y += 8) {
        sc.clip = {0, y, 300, y + 8};
        sc.draw_picture({20, 30, 276, 286}, pic.view(), 0.9f, kSquare);
    }
    EXPECT_EQ(strips.px, whole.px);

    Buffer part(300, 300, 10);
    Canvas pc = part.canvas();
    pc.clip = {100, 0, 180, 120};
    pc.draw_picture({20, 30, 276, 286}, pic.view(), 0.9f, kSquare);
    const Buffer untouched(1, 1, 10);
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const bool inside = x >= 100 && x < 180 && y < 120;
            const uint8_t* expected = inside ? whole.at(x, y) : untouched.at(0, 0);
            ASSERT_EQ(part.at(x, y)[0], expected[0]) << x << "," << y;
            ASSERT_EQ(part.at(x, y)[2], expected[2]) << x << "," << y;
        }

    // Recorded and replayed, and drawn with spans attached (blended on the
    // calling thread after the bands): the same bytes again.
    DrawList list;
    Canvas rec = Canvas::recording(&list, 300, 300);
    rec.draw_picture({20, 30, 276, 286}, pic.view(), 0.9f, kSquare);
    ASSERT_EQ(list.commands.size(), 1u);
    EXPECT_EQ(list.commands[0].kind, uint8_t(DrawKind::Picture));
    EXPECT_EQ(list.commands[0].opacity, 0.9f);
    Buffer replayed(300, 300, 10);
    Canvas rp = replayed.canvas();
    BlendSpans spans;
    rp.spans = &spans;
    rp.replay(list);
    EXPECT_EQ(replayed.px, whole.px);
    EXPECT_FALSE(spans.spans.empty());
}

TEST(BlendSpans, NotesMergeOnlyEqualNeighbours) {
    BlendSpans s;
    const Color red = rgb(0xFF0000, 1), blue = rgb(0x0000FF, 1);
    note_blend(s, 10, red, 0.5f);
    note_blend(s, 11, red, 0.5f);     // extends
    note_blend(s, 12, red, 0.25f);    // other weight
    note_blend(s, 13, red, 0.25f);    // extends
    note_blend(s, 15, red, 0.25f);    // not adjacent
    note_blend(s, 16, blue, 0.25f);   // other colour
    struct Expect {
        int32_t start;
        uint32_t count;
        float w;
    };
    const Expect expected[] = {{10, 2, 0.5f}, {12, 2, 0.25f}, {15, 1, 0.25f}, {16, 1, 0.25f}};
    ASSERT_EQ(s.spans.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.spans[i].start, expected[i].start) << i;
        EXPECT_EQ(s.spans[i].count, expected[i].count) << i;
        EXPECT_EQ(s.spans[i].coverage, expected[i].w) << i;
    }
}

// Shapes of a small panel: long runs of one fill (which get tables), edges,
// a ring, a line and a picture.
void paint_shapes(Canvas& c, const Picture& pic) {
    c.shadow({20, 20, 180, 120}, 10, 18, rgb(0x000000, 0.45f));
    c.fill_rect({20, 20, 180, 120}, 10, rgb(0x141518, 0.88f));
    c.stroke_rect({20, 20, 180, 120}, 10, 1, rgb(0xFFFFFF, 0.1f));
    c.fill_rect({30, 30, 90, 60}, 6, rgb(0xE8A33D, 1));
    c.stroke_circle(140, 70, 20, 2, rgb(0x76A8E6, 1));
    c.line(30, 100, 170, 90, 1.5f, rgb(0xE26A60, 1));
    c.draw_picture({100, 30, 130, 50}, pic.view(), 0.68f, kSquare);
}

TEST(BlendSpans, ReappliedOverAnotherPaneGiveTheDirectPixels) {
    const Picture pic(60, 40, [](int32_t x, int32_t y) { return Bgra{{uint8_t(x * 4), uint8_t(y * 6), 80, 255}}; });
    Buffer black(200, 140, 0);
    Canvas bc = black.canvas();
    BlendSpans spans;
    bc.spans = &spans;
    paint_shapes(bc, pic);

    Buffer white(200, 140, 255);
    Canvas wc = white.canvas();
    paint_shapes(wc, pic);

    Buffer again(200, 140, 255);
    Canvas ac = again.canvas();
    ac.reblend(spans);
    EXPECT_TRUE(spans.built);
    EXPECT_FALSE(spans.tables.empty());
    bool some_table = false, some_plain = false;
    for (const BlendSpan& s : spans.spans) (s.table ? some_table : some_plain) = true;
    EXPECT_TRUE(some_table && some_plain);
    EXPECT_EQ(again.px, white.px);

    // A span that would run past the end of a smaller target is skipped whole.
    Buffer small(10, 10, 255);
    BlendSpans one;
    note_blend(one, 95, rgb(0x000000, 1), 1.0f);
    for (int64_t i = 96; i < 105; ++i) note_blend(one, i, rgb(0x000000, 1), 1.0f);
    Canvas smc = small.canvas();
    smc.reblend(one);
    EXPECT_EQ(small.at(5, 9)[0], 255);
}

}  // namespace
