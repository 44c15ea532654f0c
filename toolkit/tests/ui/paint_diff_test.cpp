// The repaint area found from two recordings of one root: what changed,
// was added or removed, a picture rewritten in place, a text, a moved root.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "tarnwick/ui/paint_diff.h"
#include "tarnwick/ui/widget.h"

namespace {

using namespace tarnwick::ui;

// Paints a filled box per entry, an optional picture and an optional text.
class Boxes : public Widget {
public:
    std::vector<Rect> boxes;
    // Runs parallel to boxes: paint reads colours[i] for each box, so whoever inserts or erases a
    // box has to do the same here at the same index.
    std::vector<Color> colours;
    // Null for no picture; otherwise 4 x 4 pixels of four bytes, owned by the test and needed for
    // as long as the widget paints.
    const uint8_t* picture = nullptr;
    Rect picture_rect{};
    std::u16string text;
    void paint(Canvas& canvas, const Theme&, const PaintState&, PaintOutput& output) const override {
        for (size_t i = 0; i < boxes.size(); ++i) canvas.fill_rect(boxes[i], 4, colours[i]);
        if (picture) {
            const float radii[4] = {0, 0, 0, 0};
            canvas.draw_picture(picture_rect, PixelView{picture, 4 * 4 * 4, 4, 4}, 1, radii);
        }
        if (!text.empty()) {
            // The text has a fixed place, 300 to 360 by 10 to 30, and goes to the output instead
            // of the canvas. A changed text therefore leaves the list of shapes as it was.
            TextRun run;
            run.x0 = 300;
            run.y0 = 10;
            run.x1 = 360;
            run.y1 = 30;
            run.text = text;
            output.runs.push_back(run);
        }
    }
};

// Shared edges count as inside, so an area that fits exactly passes.
bool inside(const Rect& inner, const Rect& outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

TEST(PaintDiff, TheAreaCoversWhatPaintsOtherwiseAndNothingElse) {
    std::vector<uint8_t> pixels(64, 9);
    WidgetRoot root;
    auto boxes = std::make_unique<Boxes>();
    // The root takes ownership of the widget; this pointer stays good while the root keeps it and
    // lets the cases change it between recordings.
    Boxes* b = boxes.get();
    root.set_root(std::move(boxes));
    root.layout({0, 0, 400, 300});
    // Puts the widget back to one starting state, since each case alters it. The bytes of the
    // picture are not restored here, only the pointer to them.
    auto reset = [&] {
        b->boxes = {{10, 10, 50, 50}, {100, 100, 140, 140}, {200, 200, 240, 240}};
        b->colours = {rgb(0xFF0000, 1), rgb(0x00FF00, 1), rgb(0x0000FF, 1)};
        b->picture = pixels.data();
        b->picture_rect = {350, 250, 390, 290};
        b->text = u"3.0 EV";
    };
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; the widget and the pixels are
        // handed in.
        void (*change)(Boxes&, std::vector<uint8_t>&);
        Rect must_cover;   // empty: nothing to repaint
        Rect must_avoid;   // a place that did not change
    };
    const Case cases[] = {
        {"nothing", [](Boxes&, std::vector<uint8_t>&) {}, {}, {}},
        {"a colour", [](Boxes& w, std::vector<uint8_t>&) { w.colours[1] = rgb(0xFFFFFF, 1); }, {100, 100, 140, 140},
         {10, 10, 50, 50}},
        {"a box moved", [](Boxes& w, std::vector<uint8_t>&) { w.boxes[2] = {210, 200, 250, 240}; },
         {200, 200, 250, 240}, {100, 100, 140, 140}},
        {"a box added", [](Boxes& w, std::vector<uint8_t>&) {
             // Inserting at index 1 shifts the later boxes by one. The box at 200 must still count
             // as unchanged, so recordings cannot simply be compared index by index.
             w.boxes.insert(w.boxes.begin() + 1, Rect{60, 60, 70, 70});
             w.colours.insert(w.colours.begin() + 1, rgb(0x808080, 1));
         },
         {60, 60, 70, 70}, {200, 200, 240, 240}},
        {"a box removed", [](Boxes& w, std::vector<uint8_t>&) {
             // Here all the remaining boxes move down one index, and again the one at 200 must
             // stay out of the area.
             w.boxes.erase(w.boxes.begin());
             w.colours.erase(w.colours.begin());
         },
         {10, 10, 50, 50}, {200, 200, 240, 240}},
        {"a picture rewritten in place", [](Boxes&, std::vector<uint8_t>& px) { px[5] = 200; }, {350, 250, 390, 290},
         {10, 10, 50, 50}},
        {"a text", [](Boxes& w, std::vector<uint8_t>&) { w.text = u"3.1 EV"; }, {300, 10, 360, 30},
         {100, 100, 140, 140}},
    };
    for (const Case& c : cases) {
        reset();
        // Takes back the write of the picture case. That case keeps the same pointer and rectangle
        // and changes a single byte, so only the contents can give it away.
        std::fill(pixels.begin(), pixels.end(), uint8_t(9));
        PaintedForm before, after;
        // The first recording has to be finished before the change, because both are taken from
        // the same live widget.
        record_root(root, 400, 300, before);
        c.change(*b, pixels);
        record_root(root, 400, 300, after);
        const Rect area = changed_area(before, after);
        // The same paint exactly when there is nothing to repaint.
        EXPECT_EQ(same_paint(before, after), c.must_cover.empty()) << c.what;
        // An empty must_cover stands for no change at all, so the area has to be empty and the two
        // checks below do not apply.
        if (c.must_cover.empty()) {
            EXPECT_TRUE(area.empty()) << c.what;
            continue;
        }
        EXPECT_TRUE(inside(c.must_cover, area)) << c.what;
        EXPECT_TRUE(intersect(area, c.must_avoid).empty()) << c.what;
    }
    // A root that moved repaints both of its places; an unrecorded side
    // repaints the other whole.
    reset();
    PaintedForm before, after, none;
    record_root(root, 400, 300, before);
    // Boxes paints at absolute positions, so the shapes are the same after the move; the
    // difference lies in the root's rectangle. The area must reach 420, beyond the 400 given as
    // the recording width.
    root.layout({20, 0, 420, 300});
    record_root(root, 400, 300, after);
    EXPECT_TRUE(inside(Rect{0, 0, 420, 300}, changed_area(before, after)));
    EXPECT_TRUE(inside(Rect{20, 0, 420, 300}, changed_area(none, after)));
    EXPECT_FALSE(same_paint(before, after)) << "a moved root";
    // A form that was not recorded equals nothing, not even another such form.
    EXPECT_FALSE(same_paint(none, none)) << "nothing recorded";
}

// Apart: a box at one end and a text at the other are two small parts, a
// box added among others costs its own box, and every changed pixel lies
// in a part (checked by painting both recordings).
TEST(PaintDiff, PartsKeepFarPlacesApart) {
    WidgetRoot root;
    auto boxes = std::make_unique<Boxes>();
    Boxes* b = boxes.get();
    root.set_root(std::move(boxes));
    root.layout({0, 0, 400, 300});
    auto reset = [&] {
        b->boxes = {{10, 10, 50, 50}, {100, 100, 140, 140}, {200, 200, 240, 240}, {20, 250, 60, 290}};
        b->colours = {rgb(0xFF0000, 1), rgb(0x00FF00, 1), rgb(0x0000FF, 1), rgb(0xFFFF00, 1)};
        b->picture = nullptr;
        b->text = u"0:01";
    };
    // parts is the exact number of rectangles expected. most_area limits their summed area, which
    // leaves a few pixels of margin but fails if far places are joined.
    struct Case {
        const char* what;
        void (*change)(Boxes&);
        size_t parts;
        int64_t most_area;
    };
    const Case cases[] = {
        {"a box at the top and the text", [](Boxes& w) {
             // The old and new places overlap and make one part, 42 x 40 before any margin; the
             // text is the second.
             w.boxes[0] = {12, 10, 52, 50};
             w.text = u"0:02";
         },
         2, 2 * 46 * 46 + 64 * 24},
        {"a box added among others", [](Boxes& w) {
             // The new box goes between others in the list, yet only its own 10 x 10 pixels may
             // cost anything, with up to 3 pixels of margin a side.
             w.boxes.insert(w.boxes.begin() + 2, Rect{300, 150, 310, 160});
             w.colours.insert(w.colours.begin() + 2, rgb(0x808080, 1));
         },
         1, 16 * 16},
        {"the last box gone", [](Boxes& w) {
             w.boxes.pop_back();
             w.colours.pop_back();
         },
         1, 46 * 46},
    };
    std::vector<uint8_t> one(400 * 300 * 4), two(400 * 300 * 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        PaintedForm before, after;
        record_root(root, 400, 300, before);
        c.change(*b);
        record_root(root, 400, 300, after);
        const std::vector<Rect> parts = changed_parts(before, after);
        EXPECT_EQ(parts.size(), c.parts);
        int64_t area = 0;
        for (const Rect& r : parts) area += int64_t(r.width()) * r.height();
        EXPECT_LE(area, c.most_area);
        // Shapes painted: a pixel that differs lies in a part.
        std::fill(one.begin(), one.end(), uint8_t(0));
        std::fill(two.begin(), two.end(), uint8_t(0));
        Canvas a = Canvas::over(one.data(), 400, 300), z = Canvas::over(two.data(), 400, 300);
        // Only the shapes are replayed. Text runs are not in the list, so the part for the text is
        // checked by count and area alone.
        a.replay(before.list);
        z.replay(after.list);
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x) {
                const size_t i = (size_t(y) * 400 + size_t(x)) * 4;
                // The fourth byte of a pixel is not compared.
                if (one[i] == two[i] && one[i + 1] == two[i + 1] && one[i + 2] == two[i + 2]) continue;
                bool in = false;
                for (const Rect& r : parts) in = in || r.contains(x, y);
                // Stops the test at the first uncovered pixel, which would otherwise be reported
                // up to 120,000 times.
                ASSERT_TRUE(in) << x << "," << y;
            }
    }
    // More parts than asked for become one around them all.
    reset();
    PaintedForm before, after;
    record_root(root, 400, 300, before);
    // All four boxes change and the text does not, hence four parts. With a limit of 2 the result
    // is one rectangle around them all, from the first box's corner at 10, 10 to the third's right
    // edge at 240 and the fourth's bottom at 290.
    for (Color& col : b->colours) col = rgb(0x123456, 1);
    record_root(root, 400, 300, after);
    ASSERT_EQ(changed_parts(before, after).size(), 4u);
    const std::vector<Rect> one_part = changed_parts(before, after, 2);
    ASSERT_EQ(one_part.size(), 1u);
    EXPECT_TRUE(inside(Rect{10, 10, 240, 290}, one_part[0]));
}

TEST(PaintDiff, BoxesHoldStrokesAndAreCutToTheirClip) {
    DrawCommand stroke;
    stroke.kind = uint8_t(DrawKind::Stroke);
    stroke.rect = {10, 10, 20, 20};
    stroke.width = 6;
    const Rect s = command_box(stroke);
    // Half of the width of 6 lies outside the rectangle: 10 - 3 = 7 and 20 + 3 = 23.
    EXPECT_TRUE(inside(Rect{7, 7, 23, 23}, s));
    stroke.clip = {0, 0, 15, 15};
    EXPECT_TRUE(inside(command_box(stroke), Rect{0, 0, 15, 15}));
    DrawCommand line;
    line.kind = uint8_t(DrawKind::Line);
    // Runs from (5, 40) up to (30, 2), so the box has to put the ends in order before adding half
    // the width: 5 - 1 = 4 and 2 - 1 = 1.
    line.a = 5;
    line.b = 40;
    line.c = 30;
    line.d = 2;
    line.width = 2;
    EXPECT_TRUE(inside(Rect{4, 1, 32, 42}, command_box(line)));
    // A shape with a non-finite size still gets a box, not an empty one.
    DrawCommand ring;
    ring.kind = uint8_t(DrawKind::Ring);
    ring.a = ring.b = 50;
    ring.size = std::numeric_limits<float>::infinity();
    // An empty box would drop the shape from the repaint area, and a change to it would go
    // unnoticed.
    EXPECT_FALSE(command_box(ring).empty());
}

}  // namespace
