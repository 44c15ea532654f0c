// The panel's pending edits as the window takes them: breakdown keys
// between their neighbours, and in a real window the breakdown slider, the
// preview range dragged on the timeline, a scrub of the playhead, a camera
// named in the cameras card, a frame typed to go to, and the pose card's
// chain and tool.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_objects.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/key_channels_ids.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/ui/slider.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/cards/camera_card.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/panel_edits.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

Curve keyed(uint8_t target, int32_t node, uint8_t channel, std::vector<std::pair<float, float>> keys) {
    Curve c = make_curve(target, node, channel);
    for (const auto& [t, v] : keys) c.set_key(make_key(t, v));
    update_auto_tangents(c);
    return c;
}

const CurveKey* key_at(const Curve& c, float t) {
    for (const CurveKey& k : c.keys)
        if (std::fabs(k.time - t) <= kSameKeyTime) return &k;
    return nullptr;
}

TEST(PanelEdits, BreakdownKeysSitBetweenTheirNeighbours) {
    const uint32_t all = kPartTranslation | kPartRotation | kPartScale;
    struct Case {
        const char* what;
        Curve curve;
        bool layer_on;
        std::vector<int32_t> nodes;
        uint32_t mask;
        float x;
        bool set;
        float value;
    } cases[] = {
        {"a quarter of 0 to 8", keyed(kTargetObject, 0, kPropTx, {{0, 0}, {2, 8}}), true, {0}, all, 0.25f, true, 2},
        {"past the next key", keyed(kTargetObject, 0, kPropRy, {{0, 10}, {2, 20}}), true, {0}, all, 1.5f, true, 25},
        {"the scale group alone", keyed(kTargetObject, 0, kPropSz, {{0, 1}, {2, 3}}), true, {0}, kPartScale, 0.5f, true,
         2},
        {"a group not chosen", keyed(kTargetObject, 0, kPropTx, {{0, 0}, {2, 8}}), true, {0}, kPartRotation, 0.5f, false,
         0},
        {"no key after", keyed(kTargetObject, 0, kPropTx, {{0, 0}, {0.5f, 8}}), true, {0}, all, 0.5f, false, 0},
        {"the key after within the same-key span", keyed(kTargetObject, 0, kPropTx, {{0, 0}, {1.0002f, 8}}), true, {0},
         all, 0.5f, false, 0},
        {"another node", keyed(kTargetObject, 1, kPropTx, {{0, 0}, {2, 8}}), true, {0}, all, 0.5f, false, 0},
        {"a camera channel", keyed(kTargetCamera, 0, kPropTx, {{0, 0}, {2, 8}}), true, {0}, all, 0.5f, false, 0},
        {"the visibility channel", keyed(kTargetObject, 0, kPropVis, {{0, 0}, {2, 1}}), true, {0}, all, 0.5f, false, 0},
        {"a layer switched off", keyed(kTargetObject, 0, kPropTx, {{0, 0}, {2, 8}}), false, {0}, all, 0.5f, false, 0},
        {"a slider at NaN", keyed(kTargetObject, 0, kPropTx, {{0, 0}, {2, 8}}), true, {0}, all, std::nanf(""), false,
         0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Track> layers{make_track("Object")};
        layers[0].enabled = c.layer_on;
        track_curves(layers[0]).push_back(c.curve);
        const std::vector<Track> before = layers;
        EXPECT_EQ(key_breakdown_at(layers, c.nodes, c.mask, 1.0f, c.x), c.set);
        if (!c.set) {
            EXPECT_EQ(track_curves(layers[0]), track_curves(before[0]));
            continue;
        }
        const Curve& curve = track_curves(layers[0])[0];
        const CurveKey* k = key_at(curve, 1.0f);
        ASSERT_NE(k, nullptr);
        EXPECT_FLOAT_EQ(k->value, c.value);
        EXPECT_EQ(k->interpolation, kInterpBezier);
        EXPECT_EQ(k->ease_mode, kEaseOut);
        EXPECT_EQ(k->link, 1) << "marked as a breakdown";
        EXPECT_EQ(curve.keys.size(), 3u);
    }
}

// A model of one node with a translation keyed 0 at 0 s and 8 at 2 s.
void keyed_model(ViewerState& s) {
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    ensure_default_node(s.scene);
    s.animation.tracks = {make_track("Object")};
    track_curves(s.animation.tracks[0]).push_back(keyed(kTargetObject, 0, kPropTx, {{0, 0}, {2, 8}}));
    TimelineSettings t;
    t.start = 0;
    t.end = 90;
    t.fps = 30;
    t.preview_start = 0;
    t.preview_end = 90;
    apply_timeline_settings(s.ticks, s.display_panel, t, transport_facts(s));
    set_anim_time(s, 1.0);
}

TEST(PanelEdits, TheSliderKeysABreakdownOnlyWhenItMoved) {
    HiddenViewer v;
    ViewerState& s = v.s;
    keyed_model(s);
    DisplayPanel& panel = s.display_panel;
    ASSERT_NE(panel.tc.between, nullptr);
    const Curve& tx = track_curves(s.animation.tracks[0])[0];
    // The first value taken is the slider as built: noted, nothing keyed.
    on_panel_edit_body(s, v.w);
    EXPECT_EQ(tx.keys.size(), 2u);
    on_panel_edit_body(s, v.w);
    EXPECT_EQ(track_curves(s.animation.tracks[0])[0].keys.size(), 2u) << "an unmoved slider keys nothing";
    panel.tc.between->value = 0.25f;
    on_panel_edit_body(s, v.w);
    const Curve& now = track_curves(s.animation.tracks[0])[0];
    ASSERT_EQ(now.keys.size(), 3u);
    const CurveKey* k = key_at(now, 1.0f);
    ASSERT_NE(k, nullptr);
    EXPECT_FLOAT_EQ(k->value, 2.0f);
    EXPECT_EQ(k->link, 1);
}

// The key channels card's Reset puts "Between" back half way without
// keying a breakdown there: the breakdown its move keyed stays, and a
// second Reset has nothing to do.
TEST(PanelEdits, TheKeyChannelsResetKeysNoBreakdown) {
    HiddenViewer v;
    ViewerState& s = v.s;
    keyed_model(s);
    open_control_session(s.control, nullptr, {});
    on_panel_edit_body(s, v.w);
    const auto say = [&](const std::string& line) {
        const Edited said = apply_batch(s, v.w, line + "\n");
        on_panel_edit_body(s, v.w);
        return said.status == uint32_t(platform::ControlStatus::Ok) ? std::string() : said.text;
    };
    const auto breakdown = [&] {
        const CurveKey* k = key_at(track_curves(s.animation.tracks[0])[0], 1.0f);
        return k ? k->value : -1.0f;
    };
    ASSERT_EQ(say("set key_channels.Between = 0.25"), "");
    ASSERT_FLOAT_EQ(breakdown(), 2.0f) << "the move keyed no breakdown";
    ASSERT_EQ(say("press key_channels.Reset"), "");
    EXPECT_NE(read_text(s, v.w, "list controls key_channels").find("key_channels.Between slider 0.5 "), std::string::npos);
    EXPECT_FLOAT_EQ(breakdown(), 2.0f) << "the reset keyed a breakdown half way";
    EXPECT_FALSE(s.display_panel.reset_card(key_channels_ids::kSheet)) << "a second reset changed something";
}

// The slider clicked once, away from its middle, as the window's first panel
// edit: the value it was built with is already the one reported last, so
// the click's value is a move and keys its breakdown.
TEST(PanelEdits, TheFirstClickOnTheSliderKeysABreakdown) {
    constexpr int32_t W = 1280, H = 720;
    OwnedViewer v(make_viewer_window(0, W, H, false));
    ViewerState& s = v.s;
    keyed_model(s);
    DisplayPanel& p = s.display_panel;
    p.show_everything();
    ui::Slider* slider = nullptr;
    CardSheet* sheet = nullptr;
    bool listed = false;
    for (const ControlEntry& e : p.card_control_list()) {
        if (!e.card_key || std::string(e.card_key) != "key_channels" || e.name != u"Between") continue;
        listed = true;
        if (p.open_card != e.card_id) p.toggle_popup(e.card_id);
        p.layout(W, H);
        sheet = p.sheet(e.card_id);
        if (sheet && sheet->shown) slider = dynamic_cast<ui::Slider*>(ui::find_widget(sheet->root.root.get(), e.id));
    }
    ASSERT_TRUE(listed) << "the key channels card lists no Between slider";
    ASSERT_NE(slider, nullptr) << "no Between slider laid out on the key channels card";
    const ui::Rect track = slider->track_rect(sheet->root.theme);
    ASSERT_FALSE(track.empty());
    const int32_t y = (track.y0 + track.y1) / 2, x = track.x0 + track.width() * 7 / 8;
    send_move(v.w, 0, x, y);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
    ASSERT_GT(slider->value, 0.6f) << "the click did not move the slider";

    const Curve& tx = track_curves(s.animation.tracks[0])[0];
    const CurveKey* k = key_at(tx, 1.0f);
    ASSERT_NE(k, nullptr) << "the first move of the slider keyed nothing";
    EXPECT_NEAR(k->value, 8 * slider->value, 1e-4f);
    EXPECT_EQ(k->link, 1);
}

TEST(PanelEdits, TheDraggedRangeIsInForceBeforeTheScrubIsClamped) {
    HiddenViewer v;
    ViewerState& s = v.s;
    keyed_model(s);
    DisplayPanel& panel = s.display_panel;
    ASSERT_NE(panel.tc.tracks, nullptr);
    s.ticks.playback.playing = true;

    // The scrub to 1.26 s: playback stops, the time snaps to frame 38.
    panel.tc.tracks->playhead = 1.26f;
    panel.tc.tracks->playhead_changed = true;
    on_panel_edit_body(s, v.w);
    EXPECT_FALSE(s.ticks.playback.playing);
    EXPECT_DOUBLE_EQ(s.anim_time, 38.0 / 30);
    EXPECT_FALSE(on_panel_edit_body(s, v.w)) << "each edit is taken once";
    EXPECT_DOUBLE_EQ(s.anim_time, 38.0 / 30);

    // The preview range dragged to frames 10 .. 30: kept in the document,
    // and the playhead brought inside what plays.
    panel.tc.tracks->preview_start = 10.0f / 30;
    panel.tc.tracks->preview_end = 30.0f / 30;
    panel.tc.tracks->range_changed = true;
    on_panel_edit_body(s, v.w);
    EXPECT_EQ(s.ticks.playback.timing.preview_start, 10);
    EXPECT_EQ(s.ticks.playback.timing.preview_end, 30);
    EXPECT_EQ(s.animation.settings.preview_end, 30);
    EXPECT_TRUE(s.anim.timeline_settings_kept);
    EXPECT_EQ(s.ticks.playback.timing.start, 0);
    EXPECT_EQ(s.ticks.playback.timing.end, 90);
}

TEST(PanelEdits, AScrubSnapsToAWholeFrameWithinTheRange) {
    HiddenViewer v;
    ViewerState& s = v.s;
    keyed_model(s);
    const struct {
        double seconds, expected;
    } cases[] = {{1.26, 38.0 / 30}, {-4, 0}, {9, 3}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        scrub_to(s, v.w, c.seconds);
        EXPECT_DOUBLE_EQ(s.anim_time, c.expected) << c.seconds;
    }
}

// Keys as the window gets them: each character, then Enter.
void type_and_enter(HWND w, std::wstring_view text) {
    for (wchar_t c : text) SendMessageW(w, WM_CHAR, WPARAM(c), 1);
    SendMessageW(w, WM_KEYDOWN, VK_RETURN, 1);
}

// The sheet laid out in a 1280 x 720 window, with the field focused.
CardSheet* focus_in(HiddenViewer& v, int32_t card, int32_t field) {
    DisplayPanel& p = v.s.display_panel;
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 720, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    p.show_everything();
    // The timeline docks; a card opens over the pane.
    const bool docks = card == 511;
    if (docks ? !p.timeline_docked && !p.toggle_popup(card) : card != p.open_card && !p.toggle_popup(card))
        return nullptr;
    p.layout(1280, 720);
    CardSheet* sheet = p.sheet(card);
    if (!sheet || !(docks ? p.timeline_docked : sheet->shown) || !sheet->root.set_focus(field)) return nullptr;
    return sheet;
}

// A name typed into the cameras card and entered renames the chosen camera
// (not the other); entering it again changes nothing, and an emptied field
// renames nothing.
TEST(PanelEdits, ANameEnteredInTheCamerasCardRenamesTheChosenCamera) {
    HiddenViewer v;
    ViewerState& s = v.s;
    keyed_model(s);
    ASSERT_TRUE(camera_card_press(s, v.w, 517));
    ASSERT_TRUE(camera_card_press(s, v.w, 517));
    s.camera_card.selected = 1;
    constexpr int32_t kCamerasCard = 526, kNameField = 521;
    ASSERT_NE(focus_in(v, kCamerasCard, kNameField), nullptr) << "the cameras card is not laid out at 1280 x 720";
    type_and_enter(v.w, L"Hero");
    ASSERT_EQ(s.animation.cameras.size(), 2u);
    EXPECT_EQ(s.animation.cameras[1].name, "Hero");
    EXPECT_EQ(s.animation.cameras[0].name, "Camera 1");

    s.camera_card.selected = 0;
    ASSERT_NE(focus_in(v, kCamerasCard, kNameField), nullptr);
    SendMessageW(v.w, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(s.animation.cameras[0].name, "Camera 1") << "an unchanged name is no rename";

    ASSERT_NE(focus_in(v, kCamerasCard, kNameField), nullptr);
    for (int i = 0; i < 4; ++i) SendMessageW(v.w, WM_KEYDOWN, VK_BACK, 1);
    SendMessageW(v.w, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(s.animation.cameras[0].name, "Camera 1") << "an empty name renames nothing";
    EXPECT_EQ(s.animation.cameras[1].name, "Hero");
}

// A frame typed into "Current frame" sends the clock there: playback stops
// and the status line tells the animation; a text that is no frame sends
// it nowhere.
TEST(PanelEdits, AFrameTypedIntoCurrentFrameSendsTheClockThere) {
    HiddenViewer v;
    ViewerState& s = v.s;
    keyed_model(s);
    constexpr int32_t kTimelineCard = 511, kCurrentFrame = 562;
    s.ticks.playback.playing = true;
    ASSERT_NE(focus_in(v, kTimelineCard, kCurrentFrame), nullptr) << "the timeline is not laid out at 1280 x 720";
    ui::TextField* field = s.display_panel.tc.current;
    ASSERT_NE(field, nullptr);
    for (size_t i = field->edit.text.size(); i-- > 0;) SendMessageW(v.w, WM_KEYDOWN, VK_BACK, 1);
    type_and_enter(v.w, L"45");
    EXPECT_DOUBLE_EQ(s.anim_time, 1.5);
    EXPECT_FALSE(s.ticks.playback.playing);
    EXPECT_FALSE(on_panel_edit_body(s, v.w)) << "the frame is taken once";
}

// The pose handles follow the pose card: the chain slider rounded to whole
// joints and kept within 2 .. 5, the tool's handle mode.
TEST(PanelEdits, ThePoseHandlesTakeTheCardsChainAndTool) {
    HiddenViewer v;
    ViewerState& s = v.s;
    keyed_model(s);
    DisplayPanel& panel = s.display_panel;
    ASSERT_NE(panel.rc.chain, nullptr);
    const struct {
        float slider;
        int32_t tool;
        uint32_t chain;
    } cases[] = {{7.6f, 0, 5}, {1.2f, 1, 2}, {3.4f, 2, 3}, {3.5f, 0, 4}};
    for (const auto& c : cases) {
        panel.rc.chain->value = c.slider;
        panel.pose_tool = c.tool;
        on_panel_edit_body(s, v.w);
        EXPECT_EQ(s.handles.pose.edit.chain_depth, c.chain) << c.slider;
        EXPECT_EQ(s.handles.pose.handle_kind, c.tool) << c.slider;
    }
}

}  // namespace
