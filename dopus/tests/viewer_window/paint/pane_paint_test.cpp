// The pane's cards painted into a viewer window's DIB: the demo scene's
// notice card at its fixed place, the cannot-open card at once, the loading
// card only once a load has run 250 ms, and nothing where no card is.
#include <gtest/gtest.h>

#include <cstring>

#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

bool is_background(const uint8_t* p) {
    return p[0] == kPaneBackground.b && p[1] == kPaneBackground.g && p[2] == kPaneBackground.r;
}

// Pixels of the frame DIB that are not the pane background, and their box.
struct Painted {
    int64_t count = 0;
    ui::Rect box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
};

Painted painted_pixels(const ViewerState& s) {
    Painted out;
    const OffscreenDC& f = s.pane_dcs[0];
    const auto* px = static_cast<const uint8_t*>(f.bits);
    if (!px) return out;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            if (is_background(px + (int64_t(y) * f.width + x) * 4)) continue;
            ++out.count;
            out.box.x0 = std::min(out.box.x0, x);
            out.box.y0 = std::min(out.box.y0, y);
            out.box.x1 = std::max(out.box.x1, x + 1);
            out.box.y1 = std::max(out.box.y1, y + 1);
        }
    return out;
}

// Inside the card's rectangle, widened by its shadow.
bool within(const ui::Rect& inner, const ui::Rect& card, int32_t shadow) {
    return inner.x0 >= card.x0 - shadow && inner.y0 >= card.y0 - shadow && inner.x1 <= card.x1 + shadow &&
           inner.y1 <= card.y1 + shadow;
}

TEST(PanePaint, TheDemoNoticeCardPaintsAtItsPlaceWhenThePaneHasRoom) {
    const struct {
        int32_t w, h;
        bool shown;
    } cases[] = {{800, 600, true}, {592, 400, true}, {591, 400, false}, {800, 40, false}};
    for (const auto& c : cases) {
        HWND w = make_viewer_window(0, c.w, c.h);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        s.demo_scene_shown = true;
        InvalidateRect(w, nullptr, FALSE);
        UpdateWindow(w);
        ASSERT_EQ(s.pane_dcs[0].width, c.w);
        ASSERT_EQ(s.pane_dcs[0].height, c.h);
        const Painted p = painted_pixels(s);
        if (!c.shown) {
            EXPECT_EQ(p.count, 0) << c.w << "x" << c.h;
        } else {
            const int32_t text_h = s.demo_card.root.root->height(s.demo_card.root.theme, 560);
            const ui::Rect card{16, 16, 576, 16 + text_h};
            EXPECT_EQ(s.demo_card.shown_rect().x1, 576);
            EXPECT_GT(p.count, int64_t(card.width()) * card.height() / 2) << c.w << "x" << c.h;
            EXPECT_TRUE(within(p.box, card, 16)) << p.box.x0 << "," << p.box.y0 << "-" << p.box.x1 << "," << p.box.y1;
            // The card's middle is painted.
            const auto* px = static_cast<const uint8_t*>(s.pane_dcs[0].bits);
            EXPECT_FALSE(is_background(px + (int64_t(16 + text_h / 2) * c.w + 296) * 4));
        }
        DestroyWindow(w);
    }
}

TEST(PanePaint, StatusCardsLoadingOnlyAfter250MillisecondsCannotOpenAtOnce) {
    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const uint64_t start = 1000000;
    s.load_progress.mark_start(start);
    const struct {
        int32_t kind;
        uint64_t now;
        bool shown;
    } cases[] = {
        {PaneStatusCard::Loading, start, false},       {PaneStatusCard::Loading, start + 249, false},
        {PaneStatusCard::Loading, start + 250, true},  {PaneStatusCard::CannotOpen, start, true},
        {PaneStatusCard::None, start + 10000, false},
    };
    for (const auto& c : cases) {
        s.cannot_open_card.show(c.kind, u"model.glb could not be read: the file ends early");
        ASSERT_TRUE(compose_pane_frame(s, w, 800, 600, c.now));
        const Painted p = painted_pixels(s);
        if (!c.shown) {
            EXPECT_EQ(p.count, 0) << c.kind << " at +" << (c.now - start);
            continue;
        }
        const ui::Rect card = s.cannot_open_card.shown_rect();
        EXPECT_EQ(card.width(), kStatusFullWidth);
        EXPECT_GT(p.count, int64_t(card.width()) * card.height() / 2);
        EXPECT_TRUE(within(p.box, card, 24)) << c.kind;
    }
    DestroyWindow(w);
}

TEST(PanePaint, TheLoadingCardPaintsFromTheTimerOnceTheLoadIsSlow) {
    HWND w = make_viewer_window(0, 800, 600);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // An open waiting for its decode, as a decode start leaves it.
    s.pending_open = std::make_unique<PendingOpen>();
    s.cannot_open_card.show(PaneStatusCard::Loading, u"Reading model.glb");
    s.load_progress.mark_start(GetTickCount64());
    SetTimer(w, kLoadProgressTimer, 40, nullptr);
    // The painter draws straight into the window when no presenter runs.
    EXPECT_TRUE(pump_until([&] { return painted_pixels(s).count > 0; }, 5000));
    const ui::Rect card = s.cannot_open_card.shown_rect();
    EXPECT_FALSE(card.empty());
    EXPECT_TRUE(within(painted_pixels(s).box, card, 24));
    // Once the open is done the timer stops itself.
    s.pending_open.reset();
    pump_until([] { return false; }, 120);
    EXPECT_FALSE(KillTimer(w, kLoadProgressTimer));
    DestroyWindow(w);
}

}  // namespace
