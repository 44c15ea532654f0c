// The timeline's graph in a viewer window, driven by the window's own
// pointer and key messages: a double click re-types the key under it or keys
// the curve there; the key editor's "Frame" and "Value" fields move and set
// the picked key; "Add key" and "Remove key" with nothing picked work on the
// shown curves at the playhead; the value scale drags the values up and
// down; a Shift turn of the wheel pans them; F over the graph fits it to
// the picked key; a key drags after a
// click on empty space (which starts a marquee); Shift extends the pick.
// Each lands in the document.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/track_view.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/timeline/curve_channels.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tui = tarnwick::ui;

// A viewer showing two boxes whose second box's height is keyed at 1 s
// (value 1) and 3 s (value 3), with the graph shown on that curve and the
// key at 1 s picked, as a click on that key of the rows leaves it.
struct GraphWindow {
    // A fresh profile: a dock another test left wanted would be taken away.
    tw_test::Profile profile;
    OwnedViewer v{make_viewer_window(0, 1280, 800, false)};
    ViewerState& s = v.s;
    DisplayPanel& panel = s.display_panel;

    GraphWindow() {
        pump_until([&] { return window_ready(s); });
        show_two_boxes(s);
        Track t = make_track("Object");
        Curve c = make_curve(kTargetObject, 1, kPropTy);
        c.set_key(make_key(1, 1));
        c.set_key(make_key(3, 3));
        track_curves(t) = {c};
        s.animation.tracks = {t};
        // The timeline docked, as its rail button docks it once keys exist.
        panel.set_keyed_tracks(true);
        panel.toggle_popup(timeline_ids::kCard);
        sync_track_rows(s);
        const tui::TrackView& rows = *panel.tc.tracks;
        int32_t row = -1;
        for (size_t i = 0; i < rows.rows.size(); ++i)
            if (rows.rows[i].target == 1 && rows.rows[i].channel == u"Position") row = int32_t(i);
        select_keys_at(s.animation, curve_follow(s), panel, s.curve_target, row, 1);
        click_middle(v.w, dock_control_rect(v.w, panel, timeline_ids::kCard, timeline_ids::kGraph));
    }
    // The graph as the dock lays it out now (a hidden window is laid out
    // only when asked).
    tui::CurveView& graph() {
        dock_control_rect(v.w, panel, timeline_ids::kCard, timeline_ids::kCurves);
        return *panel.tc.curves;
    }
    // The document's keys of the keyed curve, as (time, value, interpolation).
    std::vector<std::tuple<float, float, int>> keys() {
        std::vector<std::tuple<float, float, int>> out;
        for (const CurveKey& k : track_curves(std::as_const(s.animation.tracks[0]))[0].keys)
            out.emplace_back(k.time, k.value, int(k.interpolation));
        return out;
    }
    // Where the graph draws a time and value of its first curve.
    POINT at(float time, float value) {
        const tui::Theme& theme = *graph().layout_theme;
        return {graph().x_of(theme, time), graph().y_of(theme, value, 0)};
    }
    POINT key_point(size_t key) {
        const CurveKey& k = graph().curves[0].curve.keys[key];
        return at(k.time, k.value);
    }
    void press(POINT p, WPARAM keys = 0) { SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(p.x, p.y)); }
    void release(POINT p) { SendMessageW(v.w, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y)); }
    void click(POINT p) {
        send_move(v.w, 0, p.x, p.y);
        press(p);
        release(p);
    }
    void drag(POINT from, POINT to, WPARAM keys = 0) {
        send_move(v.w, 0, from.x, from.y);
        press(from, keys);
        send_move(v.w, MK_LBUTTON, from.x, from.y + (to.y > from.y ? 3 : -3));
        send_move(v.w, MK_LBUTTON, to.x, to.y);
        release(to);
    }
    // A click into a field of the timeline dock, its text rubbed out, the
    // text typed and Enter; what went wrong, or empty.
    std::string type_into(int32_t id, std::wstring_view text) {
        const tui::Rect r = dock_control_rect(v.w, panel, timeline_ids::kCard, id);
        if (!click_middle(v.w, r)) return "the dock does not show the field";
        const auto* field = dynamic_cast<const tui::TextField*>(panel.find_in_cards(id));
        if (!field || !field->shows_caret()) return "the click did not put the caret into the field";
        SendMessageW(v.w, WM_KEYDOWN, VK_END, 1);
        for (size_t i = field->edit.text.size(); i-- > 0;) SendMessageW(v.w, WM_KEYDOWN, VK_BACK, 1);
        for (wchar_t c : text) SendMessageW(v.w, WM_CHAR, WPARAM(c), 1);
        SendMessageW(v.w, WM_KEYDOWN, VK_RETURN, 1);
        return {};
    }
    // A point of the plot far from the curve: a click there picks nothing.
    POINT empty_spot() { return {graph().plot_rect().x1 - 12, graph().plot_rect().y0 + 4}; }
};

using Keys = std::vector<std::tuple<float, float, int>>;

TEST(CurveViewWindow, ADoubleClickRetypesTheKeyUnderItOrKeysTheCurveThere) {
    GraphWindow g;
    ASSERT_TRUE(g.panel.motion.graph_shown && g.graph().visible) << "the Graph chip did not show the graph";
    ASSERT_EQ(g.graph().curves.size(), 1u);
    ASSERT_EQ(g.keys(), (Keys{{1, 1, kInterpBezier}, {3, 3, kInterpBezier}}));
    // The key at 1 s round its interpolations: Bezier, Linear, Step, Bezier.
    for (int expected : {int(kInterpLinear), int(kInterpStep), int(kInterpBezier)}) {
        const POINT p = g.key_point(0);
        g.click(p);
        g.click(p);
        EXPECT_EQ(std::get<2>(g.keys()[0]), expected);
    }
    // Between the keys, on the drawn curve: a key at 2 s on the curve.
    const float value = g.graph().curves[0].curve.evaluate(2);
    const POINT on_curve = g.at(2, value);
    g.click(on_curve);
    g.click(on_curve);
    const Keys keys = g.keys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_FLOAT_EQ(std::get<0>(keys[1]), 2.0f);
    EXPECT_NEAR(std::get<1>(keys[1]), value, 1e-4);
    // A single click there keys nothing more.
    g.click(g.empty_spot());
    g.click(on_curve);
    EXPECT_EQ(g.keys().size(), 3u);
}

TEST(CurveViewWindow, TheKeyEditorMovesAndSetsThePickedKey) {
    GraphWindow g;
    ASSERT_FALSE(g.graph().selection.empty());
    const struct {
        int32_t field;
        const wchar_t* typed;
        Keys after;
    } cases[] = {
        {timeline_ids::kKeyFrame, L"45", {{1.5f, 1, kInterpBezier}, {3, 3, kInterpBezier}}},
        {timeline_ids::kKeyValue, L"2.25", {{1.5f, 2.25f, kInterpBezier}, {3, 3, kInterpBezier}}},
        // No number: the key stays, the field shows it again.
        {timeline_ids::kKeyFrame, L"soon", {{1.5f, 2.25f, kInterpBezier}, {3, 3, kInterpBezier}}},
        {timeline_ids::kKeyValue, L"x", {{1.5f, 2.25f, kInterpBezier}, {3, 3, kInterpBezier}}},
        // Past the other key: the picked key moves there, keys stay in time order.
        {timeline_ids::kKeyFrame, L"120", {{3, 3, kInterpBezier}, {4, 2.25f, kInterpBezier}}},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.field) + " " + std::string(c.typed, c.typed + wcslen(c.typed));
        ASSERT_EQ(g.type_into(c.field, c.typed), "") << what;
        EXPECT_EQ(g.keys(), c.after) << what;
    }
    const auto* frame = dynamic_cast<const tui::TextField*>(g.panel.find_in_cards(timeline_ids::kKeyFrame));
    const auto* value = dynamic_cast<const tui::TextField*>(g.panel.find_in_cards(timeline_ids::kKeyValue));
    ASSERT_TRUE(frame && value);
    EXPECT_EQ(frame->text, u"120");
    EXPECT_EQ(value->text, u"2.250");
}

TEST(CurveViewWindow, AddAndRemoveKeyWithNothingPickedWorkOnTheShownCurveAtThePlayhead) {
    GraphWindow g;
    g.click(g.empty_spot());
    ASSERT_TRUE(g.graph().selection.empty()) << "a click on empty space keeps the pick";
    ASSERT_EQ(g.type_into(timeline_ids::kCurrentFrame, L"60"), "");
    ASSERT_NEAR(g.s.anim_time, 2.0, 1e-9);
    const tui::Rect add = dock_control_rect(g.v.w, g.panel, timeline_ids::kCard, timeline_ids::kAddKey);
    ASSERT_TRUE(click_middle(g.v.w, add)) << "\"Add key\" is not offered";
    Keys keys = g.keys();
    ASSERT_EQ(keys.size(), 3u) << "nothing was keyed at the playhead";
    EXPECT_FLOAT_EQ(std::get<0>(keys[1]), 2.0f);

    g.click(g.empty_spot());
    ASSERT_EQ(g.type_into(timeline_ids::kCurrentFrame, L"90"), "");
    const tui::Rect remove = dock_control_rect(g.v.w, g.panel, timeline_ids::kCard, timeline_ids::kRemoveKey);
    ASSERT_TRUE(g.graph().selection.empty());
    ASSERT_TRUE(click_middle(g.v.w, remove)) << "\"Remove key\" is not offered";
    keys = g.keys();
    ASSERT_EQ(keys.size(), 2u) << "the key at the playhead stayed";
    EXPECT_FLOAT_EQ(std::get<0>(keys[0]), 1.0f);
    EXPECT_FLOAT_EQ(std::get<0>(keys[1]), 2.0f);
}

TEST(CurveViewWindow, TheValueScaleDragsTheValuesAndFFitsTheGraphToThePick) {
    GraphWindow g;
    const tui::Rect plot = g.graph().plot_rect();
    const POINT before = g.key_point(0);
    // Down by 30 pixels on the value scale left of the plot: the keys follow.
    const POINT scale{g.graph().rect.x0 + 10, (plot.y0 + plot.y1) / 2};
    g.drag(scale, {scale.x, scale.y + 30});
    const POINT after = g.key_point(0);
    EXPECT_EQ(after.x, before.x);
    EXPECT_NEAR(after.y, before.y + 30, 1);
    EXPECT_EQ(g.keys(), (Keys{{1, 1, kInterpBezier}, {3, 3, kInterpBezier}})) << "a pan changed the keys";
    EXPECT_TRUE(g.graph().selection.size() == 1) << "the drag on the scale changed the pick";

    // F with the pointer over the graph: the picked key is at the plot's middle height.
    send_move(g.v.w, 0, (plot.x0 + plot.x1) / 2, plot.y0 + 4);
    SendMessageW(g.v.w, WM_KEYDOWN, 'F', 1);
    EXPECT_NEAR(g.key_point(0).y, (plot.y0 + plot.y1) / 2, 1);
    const float low = g.graph().value_min, high = g.graph().value_max;
    EXPECT_NEAR(low, 1 - 0.5f - 0.12f, 1e-4);
    EXPECT_NEAR(high, 1 + 0.5f + 0.12f, 1e-4);
    // Away from the graph F leaves it as it is.
    send_move(g.v.w, 0, 300, 100);
    SendMessageW(g.v.w, WM_KEYDOWN, 'F', 1);
    EXPECT_EQ(g.graph().value_min, low);
    EXPECT_EQ(g.graph().value_max, high);
}

TEST(CurveViewWindow, FitTheRangeShowsTheWholeRangeAgainAfterAZoom) {
    GraphWindow g;
    const tui::Rect plot = g.graph().plot_rect();
    const POINT fitted = g.key_point(1);
    ASSERT_TRUE(dock_control_rect(g.v.w, g.panel, timeline_ids::kCard, timeline_ids::kFitRange).empty())
        << "the graph starts fitted";
    // A wheel notch over the plot zooms the time axis about the pointer.
    POINT over{(plot.x0 + plot.x1) / 2, (plot.y0 + plot.y1) / 2};
    send_move(g.v.w, 0, over.x, over.y);
    ClientToScreen(g.v.w, &over);
    SendMessageW(g.v.w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(over.x, over.y));
    ASSERT_GT(std::abs(g.key_point(1).x - fitted.x), 3) << "the wheel did not zoom the graph";
    const tui::Rect fit = dock_control_rect(g.v.w, g.panel, timeline_ids::kCard, timeline_ids::kFitRange);
    ASSERT_FALSE(fit.empty()) << "a zoomed graph offers to fit";
    click_middle(g.v.w, fit);
    EXPECT_EQ(g.key_point(1).x, fitted.x) << "the key stands where the fitted range shows it";
    EXPECT_TRUE(dock_control_rect(g.v.w, g.panel, timeline_ids::kCard, timeline_ids::kFitRange).empty());
    EXPECT_EQ(g.panel.tc.tracks->view_end, g.graph().view_end) << "the rows keep to the same range";
    EXPECT_EQ(g.keys(), (Keys{{1, 1, kInterpBezier}, {3, 3, kInterpBezier}}));
}

// A wheel notch over the graph zooms its time axis; with Shift held (the
// wheel message's own key state) it pans the values instead, and Ctrl is
// no such modifier.
TEST(CurveViewWindow, ShiftWheelPansTheValuesWhereAPlainTurnZoomsTheTime) {
    const struct {
        const char* what;
        WPARAM keys;
        bool zooms;
    } cases[] = {{"no key", 0, true}, {"Ctrl", MK_CONTROL, true}, {"Shift", MK_SHIFT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GraphWindow g;
        const tui::Rect plot = g.graph().plot_rect();
        const POINT before = g.key_point(1);
        POINT over{(plot.x0 + plot.x1) / 2, (plot.y0 + plot.y1) / 2};
        send_move(g.v.w, 0, over.x, over.y);
        ClientToScreen(g.v.w, &over);
        SendMessageW(g.v.w, WM_MOUSEWHEEL, MAKEWPARAM(c.keys, WHEEL_DELTA), MAKELPARAM(over.x, over.y));
        const POINT after = g.key_point(1);
        if (c.zooms) {
            EXPECT_GT(std::abs(after.x - before.x), 3) << "the turn did not zoom the time axis";
            EXPECT_EQ(after.y, before.y) << "the turn panned the values";
        } else {
            EXPECT_EQ(after.x, before.x) << "the turn zoomed the time axis";
            EXPECT_GT(std::abs(after.y - before.y), 3) << "the turn did not pan the values";
        }
        EXPECT_EQ(g.keys(), (Keys{{1, 1, kInterpBezier}, {3, 3, kInterpBezier}})) << "a turn changed the keys";
    }
}

TEST(CurveViewWindow, AKeyDragsAfterAClickOnEmptySpace) {
    GraphWindow g;
    g.click(g.empty_spot());
    EXPECT_FALSE(g.graph().marquee_on) << "the marquee outlived its button";
    const POINT key = g.key_point(0);
    const tui::Theme& theme = *g.graph().layout_theme;
    const float expected = 1 + g.graph().value_at(theme, key.y - 20, 0) - g.graph().value_at(theme, key.y, 0);
    g.drag(key, {key.x, key.y - 20});
    const Keys keys = g.keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NEAR(std::get<1>(keys[0]), expected, 1e-4) << "the drag did not move the key";
    EXPECT_GT(std::get<1>(keys[0]), 1.0f);
}

TEST(CurveViewWindow, ShiftExtendsThePickAndADragMovesEveryPickedKey) {
    GraphWindow g;
    ASSERT_EQ(g.graph().selection.size(), 1u);
    // Shift on the second key: both picked; the drag moves both by the
    // same change of value.
    const POINT second = g.key_point(1);
    const tui::Theme& theme = *g.graph().layout_theme;
    const float change = g.graph().value_at(theme, second.y - 15, 0) - g.graph().value_at(theme, second.y, 0);
    g.drag(second, {second.x, second.y - 15}, MK_SHIFT);
    EXPECT_EQ(g.graph().selection.size(), 2u);
    Keys keys = g.keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NEAR(std::get<1>(keys[0]), 1 + change, 1e-4) << "the first picked key stayed";
    EXPECT_NEAR(std::get<1>(keys[1]), 3 + change, 1e-4);
    // Without Shift a click on an unpicked key picks it alone.
    g.click(g.empty_spot());
    g.click(g.key_point(0));
    g.click(g.key_point(1));
    EXPECT_EQ(g.graph().selection.size(), 1u);
}

}  // namespace
