// Row marks: painting with rows known alike gives the very bytes of painting
// without them, whatever is drawn between the fills that copy rows down.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/ui/canvas.h"
#include "tarnwick/ui/pictures.h"
#include "tarnwick/ui/row_marks.h"

namespace {

using namespace tarnwick::ui;

constexpr int32_t kW = 300, kH = 220;

// A plain backdrop with a patterned patch and a row that differs in one
// byte, so that rows are found alike and not alike.
std::vector<uint8_t> backdrop() {
    std::vector<uint8_t> px(size_t(kW) * kH * 4, 30);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 200;
    for (int32_t y = 60; y < 72; ++y)
        for (int32_t x = 40; x < 180; ++x) px[(size_t(y) * kW + x) * 4 + size_t(x % 3)] = uint8_t(x * 7 + y * 3);
    px[(size_t(130) * kW + 250) * 4] = 31;
    return px;
}

using Layers = std::function<void(Canvas&, std::vector<uint8_t>&)>;

void dock(Canvas& c) {
    const Rect card{20, 30, 280, 210};
    c.shadow(card, 8, 10, rgb(0x000000, 0.4f));
    c.fill_rect(card, 8, rgb(0x202428, 0.88f));
    c.stroke_rect(card, 8, 1, rgb(0xFFFFFF, 0.1f));
    c.fill_rect({40, 50, 270, 200}, 0, rgb(0x000000, 0.2f));  // range shade
    for (int32_t top = 50; top < 200; top += 20) {
        c.fill_rect({30, top, 270, top + 20}, 0, rgb(0xFFFFFF, 0.05f));  // band
        c.fill_rect({40, top + 10, 270, top + 11}, 0, rgb(0xFFFFFF, 0.35f));  // hairline
        for (int32_t x = 60; x < 260; x += 37) c.diamond(float(x), float(top + 10), 3, rgb(0xE0A030, 1.0f), rgb(0x0A0B0D, 0.9f), 1.5f);
    }
    c.fill_rect({150, 40, 152, 205}, 0, rgb(0x4080FF, 1.0f));  // playhead
    c.fill_rect({30, 90, 270, 180}, 4, rgb(0x102030, 0.3f));  // a layer over the keys
}

struct Arrangement {
    std::string name;
    Layers layers;
};

std::vector<Arrangement> arrangements() {
    static const uint8_t mask[6] = {255, 128, 0, 64, 255, 10};
    static const uint8_t picture[16] = {10, 200, 30, 255, 90, 20, 250, 128, 0, 0, 0, 0, 255, 255, 255, 255};
    return {
        {"a dock", [](Canvas& c, std::vector<uint8_t>&) { dock(c); }},
        {"fills of other widths over one another",
         [](Canvas& c, std::vector<uint8_t>&) {
             c.fill_rect({10, 10, 290, 200}, 0, rgb(0x406080, 1.0f));  // opaque
             c.fill_rect({50, 20, 200, 180}, 0, rgb(0xFF0000, 0.3f));
             c.fill_rect({0, 40, 300, 150}, 6, rgb(0x00FF00, 0.2f));  // wider than the marks
             c.fill_rect({100, 100, 120, 190}, 0, rgb(0x0000FF, 0.5f));  // narrow
             c.fill_rect({60, 149, 250, 210}, 3, rgb(0xFFFFFF, 0.15f));  // starts at the last's end
             c.fill_rect({5, 0, 295, 220}, 0, rgb(0x808080, 0.1f));
         }},
        {"shapes the marks cannot follow between fills",
         [](Canvas& c, std::vector<uint8_t>&) {
             c.fill_rect({10, 10, 290, 210}, 5, rgb(0x203040, 0.9f));
             c.line(20, 40, 280, 170, 1.5f, rgb(0xFFFFFF, 0.8f));
             c.fill_circle(150, 100, 12, rgb(0xFF8000, 0.7f));
             c.stroke_circle(80, 150, 9, 2, rgb(0x00FFFF, 0.6f));
             c.stroke_ellipse(200, 60, 1, 0.5f, 20, 8, 1.5f, rgb(0xFFFF00, 0.7f));
             c.draw_mask(120, 180, PixelView{mask, 6, 3, 2}, rgb(0xFFFFFF, 0.9f));
             c.fill_gradient({30, 120, 90, 140}, 2, [](float t) { return rgb(uint32_t(t * 255) << 16 | 0x40, 0.8f); });
             const float radii[4] = {0, 0, 0, 0};
             c.draw_picture({200, 130, 240, 170}, PixelView{picture, 16, 2, 2}, 0.8f, radii);
             c.diamond(100.5f, 90.25f, 3, rgb(0xE0A030, 1.0f), rgb(0x0A0B0D, 0.9f), 1.5f);  // off the whole pixels
             c.fill_rect({15, 20, 285, 205}, 0, rgb(0xFFFFFF, 0.05f));
             c.fill_rect({15, 20, 285, 205}, 0, rgb(0x000000, 0.3f));
         }},
        {"single blends, as lettering makes them",
         [](Canvas& c, std::vector<uint8_t>&) {
             c.fill_rect({10, 10, 290, 210}, 0, rgb(0x203040, 0.9f));
             for (int32_t i = 0; i < 40; ++i) c.blend(20 + i * 6, 30 + i * 4, rgb(0xFFFFFF, 1.0f), 0.5f);
             c.fill_rect({10, 10, 290, 210}, 0, rgb(0xFF0000, 0.2f));
         }},
        {"other canvases over the same bytes",
         [](Canvas& c, std::vector<uint8_t>& px) {
             c.fill_rect({10, 10, 290, 210}, 0, rgb(0x203040, 0.9f));
             // The same geometry at another origin follows the marks...
             Canvas moved = Canvas::over(px.data(), kW, kH, c.origin_x - 4, c.origin_y + 3);
             moved.fill_rect({30, 40, 200, 120}, 0, rgb(0x00FF00, 0.25f));
             moved.line(30, 100, 250, 101, 1, rgb(0xFFFFFF, 1.0f));
             c.fill_rect({10, 10, 290, 210}, 0, rgb(0xFF0000, 0.2f));
             // ...a view of part of them with another width does not.
             Canvas part = Canvas::over(px.data() + size_t(kW) * 80 * 4, kW / 2, 40);
             part.fill_rect({0, 0, 150, 40}, 0, rgb(0x0000FF, 0.4f));
             c.fill_rect({10, 10, 290, 210}, 0, rgb(0xFFFFFF, 0.1f));
             // A canvas noting its blends writes through no marks either.
             BlendSpans spans;
             Canvas noting = c;
             noting.spans = &spans;
             noting.fill_rect({50, 150, 250, 200}, 0, rgb(0xFFFF00, 0.3f));
             c.fill_rect({10, 10, 290, 210}, 0, rgb(0x000000, 0.1f));
             spans.clear();
             noting.fill_rect({60, 20, 200, 60}, 0, rgb(0xFF00FF, 0.5f));
             noting.spans = nullptr;
             noting.reblend(spans);
             c.fill_rect({10, 10, 290, 210}, 0, rgb(0x000000, 0.1f));
         }},
        {"a card as wide as the target, its sides stroked over rows known alike",
         [](Canvas& c, std::vector<uint8_t>&) {
             const Rect card{c.origin_x, c.origin_y + 20, c.origin_x + kW, c.origin_y + 200};
             c.fill_rect(card, 8, rgb(0x202428, 0.88f));
             c.blend(card.x0 + 1, card.y0 + 90, rgb(0xFFFFFF, 1.0f), 0.5f);  // one side's row differs
             c.blend(card.x1 - 2, card.y0 + 120, rgb(0xFFFFFF, 1.0f), 0.5f);  // the other side's
             c.stroke_rect(card, 8, 1, rgb(0xFFFFFF, 0.1f));
             c.stroke_rect(card, 8, 3, rgb(0xFF8040, 0.5f));
             const float radii[4] = {2, 6, 6, 2};  // halves that do not blend alike
             c.stroke_rect_corners(card, radii, 2, rgb(0x40FF80, 0.4f));
         }},
        {"a shadow's sides over rows known alike, one row beside a side differing",
         [](Canvas& c, std::vector<uint8_t>&) {
             const Rect card{c.origin_x + 40, c.origin_y + 30, c.origin_x + 260, c.origin_y + 200};
             // Rows of a rounded fill wider than the target are marked alike.
             c.fill_rect({c.origin_x - 20, c.origin_y - 20, c.origin_x + kW + 20, c.origin_y + kH + 20}, 4,
                         rgb(0x203040, 0.9f));
             c.blend(card.x0 - 3, card.y0 + 80, rgb(0xFFFFFF, 1.0f), 0.5f);
             c.shadow(card, 8, 10, rgb(0x000000, 0.4f));
             c.shadow(card, 8, 10, rgb(0x000000, 0.4f));  // over its own rows
         }},
        {"clipped fills and kept small shapes",
         [](Canvas& c, std::vector<uint8_t>&) {
             c.fill_rect({10, 10, 290, 210}, 0, rgb(0x203040, 0.9f));
             {
                 ClipScope clip(c, {0, 70, 300, 130});
                 c.fill_rect({20, 20, 280, 200}, 0, rgb(0xFFFFFF, 0.2f));
             }
             for (int32_t pass = 0; pass < 2; ++pass)
                 for (int32_t y = 30; y < 190; y += 25) {
                     c.fill_rect({40, y, 90, y + 18}, 4, rgb(0x3070F0, 0.6f));
                     c.stroke_rect({100, y, 150, y + 18}, 4, 1, rgb(0xFFFFFF, 0.3f));
                     c.shadow({170, y, 220, y + 14}, 3, 4, rgb(0x000000, 0.5f));
                 }
             c.fill_rect({20, 20, 280, 200}, 0, rgb(0x000000, 0.25f));
         }},
    };
}

TEST(RowMarks, PaintingWithRowsKnownAlikeGivesTheBytesOfPaintingWithout) {
    for (const Arrangement& a : arrangements())
        for (const int32_t origin : {0, 7}) {
            SCOPED_TRACE(a.name + ", origin " + std::to_string(origin));
            std::vector<uint8_t> plain = backdrop(), marked = backdrop();
            Canvas without = Canvas::over(plain.data(), kW, kH, origin, origin / 2);
            a.layers(without, plain);
            Canvas with = Canvas::over(marked.data(), kW, kH, origin, origin / 2);
            {
                const RowMarksScope scope(with);
                // Painted twice, so that the second paint meets the first's
                // marks and the painter's kept shapes.
                a.layers(with, marked);
                a.layers(with, marked);
            }
            a.layers(without, plain);
            ASSERT_EQ(plain.size(), marked.size());
            size_t first = 0;
            while (first < plain.size() && plain[first] == marked[first]) ++first;
            EXPECT_EQ(first, plain.size()) << "first differing pixel " << (first / 4) % kW << ", " << first / 4 / kW;
        }
}

TEST(RowMarks, SpansKeepTheWiderPartAndOpenOnlyOnce) {
    RowMarks m;
    m.width = 100, m.height = 4;
    m.above.assign(4, {});
    m.join(1, 10, 60);
    m.join(1, 60, 80);  // touching: one span
    EXPECT_TRUE(m.covers(1, 10, 80));
    m.join(1, 90, 95);  // apart and narrower: dropped
    EXPECT_FALSE(m.covers(1, 90, 95));
    m.forget(0, 4, 30, 35);  // the wider right part is kept
    EXPECT_TRUE(m.covers(1, 35, 80));
    EXPECT_FALSE(m.covers(1, 20, 40));
    m.join(0, 0, 100);  // row 0 has no row above
    EXPECT_FALSE(m.covers(0, 0, 10));

    std::vector<uint8_t> a(16 * 8 * 4, 0), b(16 * 8 * 4, 0);
    const Canvas ca = Canvas::over(a.data(), 16, 8), cb = Canvas::over(b.data(), 16, 8);
    const RowMarksScope outer(ca);
    {
        const RowMarksScope inner(cb);  // does nothing while one is open
        EXPECT_EQ(row_marks_of(cb), nullptr);
    }
    EXPECT_NE(row_marks_of(ca), nullptr);
}

// A card over a plain backdrop is known alike down its whole straight
// middle, through its centre row, when its top corners are its bottom
// ones; rows are copied only within what the clip and the marks allow.
TEST(RowMarks, CardsAreKnownAlikeThroughTheirCentreAndRowsCopyWithinTheClip) {
    struct Case {
        const char* name;
        float radii[4];
        bool through_centre;
    };
    const Case cases[] = {
        {"one radius", {8, 8, 8, 8}, true},
        {"left and right radii", {4, 8, 8, 4}, true},
        {"top and bottom radii", {8, 8, 4, 4}, false},
    };
    const Rect card{20, 30, 280, 211};  // centre row 120
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> px(size_t(kW) * kH * 4, 30);
        Canvas canvas = Canvas::over(px.data(), kW, kH);
        const RowMarksScope scope(canvas);
        canvas.shadow(card, c.radii[0], 10, rgb(0x000000, 0.4f));
        canvas.fill_rect_corners(card, c.radii, rgb(0x202428, 0.88f));
        canvas.stroke_rect_corners(card, c.radii, 1, rgb(0xFFFFFF, 0.1f));
        const std::vector<uint8_t> alike = rows_known_alike(canvas, card.x0, 60, card.x1, 180);
        for (int32_t y = 60; y < 180; ++y)
            EXPECT_EQ(alike[size_t(y - 60)] != 0, y != 120 || c.through_centre) << "row " << y;
    }

    std::vector<uint8_t> px = backdrop();
    Canvas canvas = Canvas::over(px.data(), kW, kH, 0, 10);
    canvas.clip = {0, 10, 200, 150};
    const RowMarksScope scope(canvas);
    canvas.fill_rect({10, 20, 290, 200}, 0, rgb(0x203040, 0.9f));
    EXPECT_FALSE(copy_rows(canvas, 20, 210, 40, 80, 10));  // past the clip's right
    EXPECT_FALSE(copy_rows(canvas, 20, 180, 130, 140, 12));  // past its bottom
    const std::vector<uint8_t> before = px;
    ASSERT_TRUE(copy_rows(canvas, 40, 180, 60, 62, 20));  // onto rows it copies from
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const bool onto = x >= 40 && x < 180 && y >= 52 && y < 72;
            const size_t from = (size_t(onto ? y - 2 : y) * kW + size_t(x)) * 4, at = (size_t(y) * kW + size_t(x)) * 4;
            ASSERT_EQ(std::memcmp(&px[at], &before[from], 4), 0) << x << ", " << y;
        }
    const std::vector<uint8_t> known = rows_known_alike(canvas, 40, 60, 180, 90);
    for (int32_t y = 60; y < 90; ++y) EXPECT_EQ(known[size_t(y - 60)] != 0, y < 62 || y > 82) << "row " << y;
}

}  // namespace
