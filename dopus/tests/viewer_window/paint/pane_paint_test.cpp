// The pane's cards painted into a viewer window's DIB: the demo scene's
// notice card at its fixed place, the cannot-open card at once, the loading
// card only once a load has run 250 ms, and nothing where no card is.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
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

// The docks the panel shows beside a model take their side of the client:
// the pane is what they leave at its top left, and the pane's picture is
// painted there, not stretched under them.
TEST(PanePaint, ThePanelsDocksTakeTheirSideOfTheClientFromAModelsPane) {
    HWND w = make_viewer_window(0, 1000, 600, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    tarnwick::dopus::testing::show_model(s, tarnwick::dopus::testing::box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& panel = s.display_panel;
    // Both docks offered: the scene card, as for a scene of two objects.
    for (const char* name : {"a", "b"}) {
        SceneObjectSource o;
        o.name = name;
        o.model = std::make_shared<const Scene>(s.scene);
        s.objects.push_back(std::move(o));
    }
    sync_outliner(s, w);
    ASSERT_TRUE(panel.available(scene_ids::kCard));
    panel.set_enabled(511, true);
    const struct {
        const char* what;
        int32_t w, h;
        bool scene, timeline;
        int32_t pane_w, pane_h;
    } cases[] = {
        {"no docks", 1000, 600, false, false, 1000, 600},
        {"scene dock on a 900 px client", 900, 600, true, false, 600, 600},
        {"scene dock on an 899 px client", 899, 600, true, false, 679, 600},
        {"scene dock on a 579 px client", 579, 600, true, false, 579, 600},
        {"timeline dock", 1000, 600, false, true, 1000, 330},
        {"both docks", 1000, 600, true, true, 700, 330},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (panel.scene_dock_wanted != c.scene) { ASSERT_TRUE(apply_panel_action(s, w, scene_ids::kCard)); }
        if (panel.timeline_dock_wanted != c.timeline) { ASSERT_TRUE(apply_panel_action(s, w, 511)); }
        ASSERT_EQ(panel.scene_dock_wanted, c.scene);
        ASSERT_EQ(panel.timeline_dock_wanted, c.timeline);
        int32_t pw = 0, ph = 0;
        pane_area_of(s, c.w, c.h, pw, ph);

        EXPECT_EQ(pw, c.pane_w);
        EXPECT_EQ(ph, c.pane_h);
    }
    // The window's own client: the pane size the cameras and picks use.
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    EXPECT_EQ(pw, 700u);
    EXPECT_EQ(ph, 330u);
    s.content_kind = ContentKind::picture;
    pane_size(w, pw, ph);
    EXPECT_EQ(pw, 1000u) << "a picture's pane is the client";
    s.content_kind = ContentKind::model;

    // A frame of the pane's size lands 1:1 at the top left, its left half
    // green and its right half blue; the dock's side is not the picture.
    if (panel.timeline_dock_wanted) { ASSERT_TRUE(apply_panel_action(s, w, 511)); }
    const int32_t W = 700, H = 600;
    auto frame = std::make_shared<std::vector<uint8_t>>(size_t(W) * H * 4);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* p = frame->data() + (size_t(y) * W + x) * 4;
            const bool left = x < W / 2;
            p[0] = left ? 30 : 220;
            p[1] = left ? 200 : 40;
            p[2] = 10;
            p[3] = 255;
        }
    s.shown_frame = frame;
    s.frame_width = W;
    s.frame_height = H;
    s.pane_frame.resizing = true;  // the kept frame is shown as it is, nothing asked
    ASSERT_TRUE(compose_pane_frame(s, w, 1000, 600, GetTickCount64()));
    const auto* px = static_cast<const uint8_t*>(s.pane_dcs[0].bits);
    const auto colour = [&](int32_t x, int32_t y) {
        const uint8_t* p = px + (int64_t(y) * 1000 + x) * 4;
        return p[2] != 10 ? 'o' : p[0] == 30 && p[1] == 200 ? 'g' : p[0] == 220 && p[1] == 40 ? 'b' : 'o';
    };
    // Row 300 lies clear of the strip; the rail stands at the pane's top right.
    EXPECT_EQ(colour(2, 300), 'g');
    EXPECT_EQ(colour(W / 2 - 3, 300), 'g');
    EXPECT_EQ(colour(W / 2 + 3, 300), 'b') << "the picture is not stretched under the dock";
    EXPECT_EQ(colour(W - 80, 300), 'b');
    EXPECT_EQ(colour(W + 3, 300), 'o') << "the scene dock's side";
    EXPECT_EQ(colour(997, 300), 'o');
    DestroyWindow(w);
}

}  // namespace
