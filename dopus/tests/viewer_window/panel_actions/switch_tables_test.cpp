// The dispatch's single-id switches as tables: timeline settings after a
// press, the transport's seeks and keys through a real window, Play at the
// end of a play-once range, and the card ids (light kinds, together
// options, close).
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/panel_actions/switch_tables.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;

TEST(SwitchTables, TimelineSettingsAfterAPress) {
    TimelineSettings t;
    t.start = 0;
    t.end = 120;
    t.fps = 30;
    t.preview_start = 30;
    t.preview_end = 90;
    t.loop_mode = LoopMode::Once;

    // The loop mode cycles once -> ping-pong -> loop -> once.
    TimelineSettings c = t;
    const LoopMode cycle[] = {LoopMode::PingPong, LoopMode::Loop, LoopMode::Once};
    for (LoopMode want : cycle) {
        c = timeline_after_press(c, 566);
        EXPECT_EQ(c.loop_mode, want);
    }
    struct Case {
        uint32_t id;
        int32_t fps, start, end, preview_start, preview_end;
    };
    const Case rates[] = {
        {569, 24, 0, 96, 24, 72}, {570, 25, 0, 100, 25, 75}, {571, 30, 0, 120, 30, 90},
        {572, 48, 0, 192, 48, 144}, {573, 50, 0, 200, 50, 150}, {574, 60, 0, 240, 60, 180},
    };
    for (const Case& r : rates) {
        const TimelineSettings n = timeline_after_press(t, r.id);
        EXPECT_EQ(n.fps, r.fps) << r.id;
        EXPECT_EQ(n.start, r.start) << r.id;
        EXPECT_EQ(n.end, r.end) << r.id;
        EXPECT_EQ(n.preview_start, r.preview_start) << r.id;
        EXPECT_EQ(n.preview_end, r.preview_end) << r.id;
    }
    EXPECT_TRUE(timeline_after_press(t, 565).preview);
    EXPECT_TRUE(timeline_after_press(t, 576).show_timecode);
    EXPECT_FALSE(timeline_after_press(timeline_after_press(t, 576), 575).show_timecode);
    EXPECT_EQ(timeline_after_press(t, 999), t);
}

int32_t playhead_frame(const ViewerState& s) { return seconds_to_frame(s.anim_time, s.ticks.playback.timing.fps); }

// "Previous key" and "Next key" go to the key their enabled states are
// worked out from: a key of an enabled layer more than 0.0005 s away, also
// one less than a frame away; a switched-off layer's keys are passed over.
TEST(SwitchTables, TheKeyButtonsGoToTheKeysTheirStatesCount) {
    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    TimelineSettings t;
    t.start = 0;
    t.end = 60;
    t.fps = 30;
    s.ticks.playback.timing = t;
    Track on = make_track("on");
    Curve& a = track_curve(on, kTargetObject, 0, kPropTx);
    a.set_key(make_key(0.2f, 0));
    a.set_key(make_key(0.51f, 1));  // within the frame of 0.5 s
    Track off = make_track("off");
    off.enabled = false;
    track_curve(off, kTargetObject, 0, kPropTy).set_key(make_key(0.8f, 2));
    s.animation.tracks = {on, off};
    struct Case {
        double from;
        uint32_t id;
        double to;
    } cases[] = {
        {0.5, 560, double(0.51f)},
        {double(0.51f), 560, double(0.51f)},  // the switched-off key is no next key
        {double(0.51f), 556, double(0.2f)},
        {0.2003, 556, 0.2003},                // the key 0.0003 s back is where it stands
        {1.5, 556, double(0.51f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " from " << c.from);
        s.anim_time = c.from;
        EXPECT_TRUE(apply_panel_action_itself(s, w, c.id));
        EXPECT_EQ(s.anim_time, c.to);
    }
    DestroyWindow(w);
}

TEST(SwitchTables, TransportSeeksThroughTheDispatch) {
    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    TimelineSettings t;
    t.start = 10;
    t.end = 50;
    t.fps = 30;
    t.loop_mode = LoopMode::Once;
    s.ticks.playback.timing = t;
    s.anim_time = 1.0;
    // Keys at frames 20 and 40.
    Track track = make_track("keys");
    Curve& c = track_curve(track, kTargetObject, 0, kPropTx);
    c.set_key(make_key(20.0f / 30.0f, 0));
    c.set_key(make_key(40.0f / 30.0f, 1));
    s.animation.tracks = {track};

    struct Case {
        uint32_t id;
        int32_t frame;  // the playhead after the press
    };
    const Case cases[] = {
        {555, 10}, {559, 11}, {561, 50}, {557, 49}, {556, 40}, {556, 20}, {556, 20} /* no key before: stays */,
        {560, 40}, {560, 40} /* none after */, {555, 10},
    };
    for (const Case& k : cases) {
        EXPECT_TRUE(apply_panel_action_itself(s, w, k.id)) << k.id;
        EXPECT_EQ(playhead_frame(s), k.frame) << k.id;
    }

    // Play at the end of a play-once range starts again from the first frame
    // (nothing plays without a model, but the playhead goes back).
    s.anim_time = frame_to_seconds(50, 30);
    EXPECT_TRUE(apply_panel_action_itself(s, w, 558));
    EXPECT_EQ(playhead_frame(s), 10);
    // Looping: it plays on from where it is.
    s.ticks.playback.timing.loop_mode = LoopMode::Loop;
    s.anim_time = frame_to_seconds(50, 30);
    EXPECT_TRUE(apply_panel_action_itself(s, w, 558));
    EXPECT_EQ(playhead_frame(s), 50);

    // The rate chip through the dispatch: the range follows and the panel shows it.
    s.ticks.playback.timing = TimelineSettings{};
    s.ticks.playback.timing.end = 120;
    EXPECT_TRUE(apply_panel_action_itself(s, w, 569));
    EXPECT_EQ(s.ticks.playback.timing.fps, 24);
    EXPECT_EQ(s.ticks.playback.timing.end, 96);
    EXPECT_EQ(s.display_panel.timeline_end, 96);
    DestroyWindow(w);
}

TEST(SwitchTables, CardIds) {
    HWND w = make_viewer_window(0, 640, 480);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    struct Case {
        uint32_t id;
        int32_t armed;  // the light kind armed after the press
    };
    // Pressing the armed kind again leaves none armed.
    using scene_ids::kAddLightBase;
    const Case lights[] = {{kAddLightBase + 1, 1}, {kAddLightBase + 1, -1}, {kAddLightBase + 3, 3},
                           {kAddLightBase, 0},     {kAddLightBase, -1}};
    for (const Case& c : lights) {
        EXPECT_TRUE(apply_panel_action_itself(s, w, c.id)) << c.id;
        EXPECT_EQ(s.armed_light, c.armed) << c.id;
    }
    const bool together = s.display_panel.floor.floor_and_grid;
    EXPECT_TRUE(apply_panel_action_itself(s, w, 700));
    EXPECT_NE(s.display_panel.floor.floor_and_grid, together);
    EXPECT_TRUE(apply_panel_action_itself(s, w, 700));
    EXPECT_EQ(s.display_panel.floor.floor_and_grid, together);

    // The scene and timeline docks, apart and together.
    DisplayPanel& p = s.display_panel;
    struct Dock {
        uint32_t id;
        bool together, scene, timeline, handled;
    };
    const Dock docks[] = {
        {scene_ids::kCard, false, true, false, true}, {scene_ids::kCard, false, false, false, true},
        {716, false, false, false, false},            {scene_ids::kCard, true, true, true, true},
        {716, true, false, false, true},              {511, true, true, true, true},
        {511, false, true, false, true},
    };
    for (const Dock& d : docks) {
        p.set_scene_and_timeline(d.together);
        EXPECT_EQ(apply_panel_action_itself(s, w, d.id), d.handled) << d.id;
        EXPECT_EQ(p.scene_dock_wanted, d.scene) << d.id;
        EXPECT_EQ(p.timeline_dock_wanted, d.timeline) << d.id;
    }
    // The free camera and walking flip, only over a model.
    const bool free_before = free_camera_on(s);
    EXPECT_TRUE(apply_panel_action_itself(s, w, 18));
    EXPECT_EQ(free_camera_on(s), free_before) << "nothing shown has no free camera";
    const ContentKind kind = s.content_kind;
    s.content_kind = ContentKind::model;
    EXPECT_TRUE(apply_panel_action_itself(s, w, 18));
    EXPECT_NE(free_camera_on(s), free_before);
    s.content_kind = kind;
    // Undo and redo with nothing to undo are handled all the same.
    EXPECT_TRUE(apply_panel_action_itself(s, w, 634));
    EXPECT_TRUE(apply_panel_action_itself(s, w, 635));

    s.display_panel.toggle_popup(15, 0);
    ASSERT_NE(s.display_panel.popup.open_id, 0);
    EXPECT_TRUE(apply_panel_action_itself(s, w, 715));
    EXPECT_EQ(s.display_panel.popup.open_id, 0);
    DestroyWindow(w);
}

}  // namespace
