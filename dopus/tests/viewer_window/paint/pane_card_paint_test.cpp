// The pane card paint step: a card is laid out for the pane and painted only
// when it then covers a rectangle; its text runs reach the present step.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnwick/viewer/pane_card_paint.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// A card that lays out to a given rectangle and notes each call.
struct FakeCard {
    ui::Rect rect;
    bool throw_in_paint = false;
    // The card and the region it is painted into append to the same list, so one comparison checks
    // the order of calls across both. It is dereferenced unchecked and has to be set before the
    // first call.
    std::vector<std::string>* calls = nullptr;
    void layout(int32_t w, int32_t h) { calls->push_back("layout " + std::to_string(w) + "x" + std::to_string(h)); }
    ui::Rect shown_rect() const { return rect; }
    void paint(ui::Canvas& canvas, ui::PaintOutput& output) const {
        calls->push_back("paint");
        canvas.fill_rect(rect, 0, ui::rgb(0xFFFFFF, 1));
        // The run is added before the throw below, so a failing paint leaves behind text that
        // could wrongly be presented.
        output.runs.push_back(ui::TextRun{rect.x0, rect.y0, rect.x1, rect.y1, u"card text"});
        if (throw_in_paint) throw std::runtime_error("card: paint failed");
    }
};

// Keeps the text of each presented run, so a test can tell that present was called from what it
// was handed.
struct Target : PaintRegion {
    ui::Canvas c;
    std::vector<std::string>* calls = nullptr;
    std::vector<std::u16string> presented;
    ui::Canvas& canvas() override {
        calls->push_back("canvas");
        return c;
    }
    void present(const ui::PaintOutput& output) override {
        calls->push_back("present");
        for (const auto& run : output.runs) presented.push_back(run.text);
    }
};

TEST(PaneCardPaint, OnlyACardWithARectangleTakesTheCanvas) {
    const struct {
        ui::Rect rect;
        bool painted;
    } cases[] = {
        {{16, 16, 576, 60}, true}, {{0, 0, 0, 0}, false},     {{10, 10, 10, 20}, false},
        {{10, 20, 30, 20}, false}, {{30, 10, 20, 20}, false}, {{0, 0, 1, 1}, true},
    };
    for (const auto& k : cases) {
        std::vector<std::string> calls;
        std::vector<uint8_t> pixels(64 * 64 * 4, 0);
        Target target;
        target.c = ui::Canvas::over(pixels.data(), 64, 64);
        target.calls = &calls;
        FakeCard card{k.rect, false, &calls};
        // The pane's size differs from the 64 x 64 canvas on purpose: the logged "layout 640x480"
        // shows the card is laid out for the pane.
        paint_pane_card(card, 640, 480, target);
        const std::vector<std::string> painted = {"layout 640x480", "canvas", "paint", "present"};
        const std::vector<std::string> hidden = {"layout 640x480"};
        EXPECT_EQ(calls, k.painted ? painted : hidden) << k.rect.x0 << "," << k.rect.y0;
        EXPECT_EQ(target.presented.size(), k.painted ? 1u : 0u);
        if (!k.painted) {
            // All 16384 bytes are still zero, so a hidden card drew nothing.
            EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), std::ptrdiff_t(pixels.size()));
        }
    }
}

TEST(PaneCardPaint, APaintThatThrowsPresentsNothing) {
    std::vector<std::string> calls;
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    Target target;
    target.c = ui::Canvas::over(pixels.data(), 16, 16);
    target.calls = &calls;
    FakeCard card{{0, 0, 8, 8}, true, &calls};
    EXPECT_THROW(paint_pane_card(card, 16, 16, target), std::runtime_error);
    // The exception passes through after the canvas was taken and drawn on; only the present step
    // is skipped.
    EXPECT_EQ(calls, (std::vector<std::string>{"layout 16x16", "canvas", "paint"}));
    EXPECT_TRUE(target.presented.empty());
}

TEST(PaneCardPaint, ACanvasRegionHandsItsRunsToItsPresentStep) {
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    std::vector<std::u16string> seen;
    CanvasRegion region(ui::Canvas::over(pixels.data(), 16, 16), [&](ui::Canvas& canvas, const ui::PaintOutput& out) {
        // The same pointer means the step sees the caller's own pixels, not a copy.
        EXPECT_EQ(canvas.pixels, pixels.data());
        for (const auto& run : out.runs) seen.push_back(run.text);
    });
    std::vector<std::string> calls;
    FakeCard card{{2, 2, 6, 6}, false, &calls};
    paint_pane_card(card, 16, 16, region);
    EXPECT_EQ(region.canvases_taken(), 1);
    EXPECT_EQ(seen, std::vector<std::u16string>{u"card text"});
    card.rect = {};
    paint_pane_card(card, 16, 16, region);
    // The count runs over the region's whole life, so staying at 1 shows the second call took no
    // canvas.
    EXPECT_EQ(region.canvases_taken(), 1);
}

}  // namespace
