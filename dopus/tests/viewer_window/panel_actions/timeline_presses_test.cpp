// The Reset items and the timeline's Isolate pressed in a hidden viewer of
// two composed boxes: "Everything" (from the host's menu) takes every key
// off and puts the objects and the look back, "Positions" keeps the look's
// keys and the look, "Scene" keeps the objects' keys, places and cameras;
// Isolate marks the selected row and unmarks it on a second press, and
// does nothing without a selected row.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr UINT kMenuCommandOf = 0x1405;

Curve keyed(uint8_t kind, int32_t index, uint8_t channel, std::initializer_list<float> times) {
    Curve c = make_curve(kind, index, channel);
    for (float t : times) c.set_key(make_key(t, t));
    return c;
}

// Per track, the target kinds of its curves.
std::vector<std::vector<uint8_t>> curve_kinds(const ViewerState& s) {
    std::vector<std::vector<uint8_t>> out;
    for (const Track& t : s.animation.tracks) {
        out.emplace_back();
        for (const Curve& c : track_curves(t)) out.back().push_back(c.target_kind);
    }
    return out;
}

// Two boxes at rest, then animated: the first box keyed along x, the second
// moved by hand, the scene camera "Front" looked through with a lens key,
// the key light's intensity keyed, and the exposure turned away from the
// panel's base. The hash of the rest pose comes back.
uint64_t animate(ViewerState& s, HWND w) {
    show_two_boxes(s);
    pose_scene_at_playhead(s, w);
    const uint64_t rest = node_matrix_hash(s.scene);
    Track objects = make_track("Object");
    track_curves(objects) = {keyed(kTargetObject, 0, kPropTx, {0, 2}), keyed(kTargetControl, 0x100004, kPropValue, {3})};
    Track camera = make_track("Camera");
    track_curves(camera) = {keyed(kTargetCamera, 0, kPropLens, {2})};
    s.animation.tracks = {objects, camera};
    AnimCamera front;
    front.name = "Front";
    s.animation.cameras = {front};
    s.camera_card.looked_through = true;
    s.camera_choice = 0;
    s.camera_view.chosen_scene_camera = 0;
    s.objects[1].t = {0, 1, 0};
    s.anim_time = 1;
    pose_scene_at_playhead(s, w);
    s.display_panel.set_exposure_value(s.display_panel.base_state.exposure_ev + 1.5f);
    adopt_panel_settings(s, w);
    sync_track_rows(s);
    return rest;
}

TEST(ResetPresses, EverythingFromTheMenuTakesEveryKeyOffAndPutsTheSceneBack) {
    HiddenViewer v;
    ViewerState& s = v.s;
    const uint64_t rest = animate(s, v.w);
    ASSERT_NE(node_matrix_hash(s.scene), rest);
    ASSERT_NE(s.scene_state.exposure_ev, s.display_panel.base_state.exposure_ev);
    ASSERT_FALSE(s.display_panel.tc.tracks->rows.empty());

    const LRESULT command = send_viewer_command(v.w, kMenuCommandOf, 677, 0);
    ASSERT_NE(command, 0) << "the menu offers Everything";
    SendMessageW(v.w, WM_COMMAND, WPARAM(command), 0);

    EXPECT_TRUE(s.animation.tracks.empty());
    EXPECT_TRUE(s.display_panel.tc.tracks->rows.empty());
    for (const SceneObjectSource& o : s.objects) EXPECT_FALSE(o.has_local_transform()) << o.name;
    EXPECT_EQ(node_matrix_hash(s.scene), rest) << "both boxes stand where their files put them";
    EXPECT_TRUE(s.animation.cameras.empty());
    EXPECT_FALSE(s.camera_card.looked_through);
    EXPECT_EQ(s.camera_choice, -1);
    EXPECT_EQ(s.camera_view.chosen_scene_camera, -1);
    EXPECT_EQ(s.scene_state.exposure_ev, s.display_panel.base_state.exposure_ev) << "the look came back";
}

// "Positions" takes the objects' and cameras' keys, "Scene" the look's;
// each leaves the other side as it was.
TEST(ResetPresses, PositionsAndSceneKeepTheOtherChannel) {
    struct Case {
        unsigned id;
        std::vector<std::vector<uint8_t>> kinds;
        bool objects_back, look_back;
    };
    const Case cases[] = {
        {678, {{kTargetControl}}, true, false},
        {679, {{kTargetObject}, {kTargetCamera}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HiddenViewer v;
        ViewerState& s = v.s;
        const uint64_t rest = animate(s, v.w);
        const float exposure = s.scene_state.exposure_ev;
        EXPECT_EQ(apply_panel_press(s, v.w, c.id), 2);
        EXPECT_EQ(curve_kinds(s), c.kinds);
        EXPECT_EQ(s.objects[1].has_local_transform(), !c.objects_back);
        EXPECT_EQ(s.animation.cameras.size(), c.objects_back ? 0u : 1u);
        EXPECT_EQ(s.camera_choice, c.objects_back ? -1 : 0);
        if (c.objects_back) { EXPECT_EQ(node_matrix_hash(s.scene), rest); }
        EXPECT_EQ(s.scene_state.exposure_ev, c.look_back ? s.display_panel.base_state.exposure_ev : exposure);
        // The rows show what is left.
        const std::vector<ui::TrackRow>& rows = s.display_panel.tc.tracks->rows;
        const bool object_row = std::any_of(rows.begin(), rows.end(), [](const ui::TrackRow& r) {
            return r.target_kind == kTargetObject;
        });
        EXPECT_EQ(object_row, !c.objects_back);
    }
}

TEST(IsolatePress, MarksTheSelectedRowAndASecondPressClearsIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Track t = make_track("Object");
    track_curves(t) = {keyed(kTargetObject, 0, kPropTx, {1}), keyed(kTargetObject, 1, kPropTy, {1, 2})};
    s.animation.tracks = {t};
    sync_track_rows(s);
    ui::TrackView& view = *s.display_panel.tc.tracks;
    const auto row_of = [&](int32_t target, const char16_t* channel) {
        for (size_t i = 0; i < view.rows.size(); ++i)
            if (view.rows[i].target == target && view.rows[i].channel == channel) return int32_t(i);
        return -1;
    };
    const std::vector<Track> keys = s.animation.tracks;

    // No row selected: the press is taken and changes nothing.
    view.selected_row = -1;
    EXPECT_EQ(apply_panel_press(s, v.w, 697), 2);
    EXPECT_TRUE(s.anim.isolated_rows.empty());

    view.selected_row = row_of(1, u"Position");
    ASSERT_GE(view.selected_row, 0);
    EXPECT_EQ(apply_panel_press(s, v.w, 697), 2);
    EXPECT_EQ(s.anim.isolated_rows, (std::vector<IsolatedRow>{{kTargetObject, 1, u"Position"}}));
    EXPECT_EQ(s.animation.tracks, keys) << "no key changes";
    // The group row above it is a row of its own.
    view.selected_row = row_of(1, u"");
    ASSERT_GE(view.selected_row, 0);
    apply_panel_press(s, v.w, 697);
    EXPECT_EQ(s.anim.isolated_rows,
              (std::vector<IsolatedRow>{{kTargetObject, 1, u"Position"}, {kTargetObject, 1, u""}}));

    // The marks outlive a rebuild that moves the rows.
    track_curves(s.animation.tracks[0]).push_back(keyed(kTargetObject, 0, kPropRx, {1}));
    sync_track_rows(s);
    view.selected_row = row_of(1, u"Position");
    ASSERT_GE(view.selected_row, 0);
    apply_panel_press(s, v.w, 697);
    EXPECT_EQ(s.anim.isolated_rows, (std::vector<IsolatedRow>{{kTargetObject, 1, u""}}));

    // Another model's rows start without marks.
    sync_anim_clips(s, v.w);
    EXPECT_TRUE(s.anim.isolated_rows.empty());
}

}  // namespace
