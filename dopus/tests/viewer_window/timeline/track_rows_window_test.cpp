// The timeline's track rows in a hidden viewer: the rows name the composed
// parts, the scene cameras, the rig-light channels and the card controls;
// they fold around the pick, keep their selection when nothing changed,
// widen the range to the keys; a key drag on the rows moves the document's
// keys once the button is up; the transport follows the clock; the move
// card follows the pick; posing at the playhead tells whether anything moved.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/ui/axis_field.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_view.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/panel_edits.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timeline/curve_channels.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
using ::tarnwick::ui::KeyRef;
using ::tarnwick::ui::TrackRow;

Curve keyed(uint8_t kind, int32_t index, uint8_t channel, std::initializer_list<float> times) {
    Curve c = make_curve(kind, index, channel);
    for (float t : times) c.set_key(make_key(t, t));
    return c;
}

std::vector<std::u16string> names_of(const std::vector<TrackRow>& rows) {
    std::vector<std::u16string> out;
    for (const TrackRow& r : rows) out.push_back(r.name);
    return out;
}

// Keys on both boxes, the scene camera "Front", the key light's intensity,
// a channel 0x100000 + 3 x 16 (no fourth rig light) and a setting no
// control has.
void key_scene(ViewerState& s) {
    Track t = make_track("Object");
    track_curves(t) = {keyed(kTargetObject, 0, kPropTx, {1, 2}),    keyed(kTargetObject, 1, kPropTy, {1}),
                       keyed(kTargetCamera, 0, kPropLens, {2}),     keyed(kTargetControl, 0x100004, kPropValue, {3}),
                       keyed(kTargetControl, 0x100030, kPropValue, {3}), keyed(kTargetControl, 0x7FFF0, kPropValue, {3})};
    s.animation.tracks = {t};
    AnimCamera front;
    front.name = "Front";
    s.animation.cameras = {front};
}

TEST(TrackRowsWindow, RowsNameThePartsCamerasAndSettings) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    ASSERT_EQ(s.scene.nodes.size(), 2u);
    s.scene.nodes[0].name = "";  // named by its object
    s.scene.nodes[1].name = "Lid";
    key_scene(s);
    sync_track_rows(s);
    const ui::TrackView& view = *s.display_panel.tc.tracks;
    EXPECT_EQ(names_of(view.rows),
              (std::vector<std::u16string>{u"a.obj", u"Position", u"Lid", u"Position", u"Front", u"Lens",
                                           u"Key light Intensity", u"Value", u"Setting 1048625", u"Value",
                                           u"Setting 524273", u"Value"}));

    // A model alone: a part without a name shows the file's name.
    s.objects.clear();
    s.scene.nodes[0].name = "";
    s.file_path = L"C:\\models\\crate.obj";
    sync_track_rows(s);
    ASSERT_FALSE(view.rows.empty());
    EXPECT_EQ(view.rows[0].name, u"crate.obj");
}

TEST(TrackRowsWindow, GroupsFoldAroundThePick) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    key_scene(s);
    const auto folded = [&] {
        std::vector<std::pair<int32_t, bool>> out;
        for (const TrackRow& r : s.display_panel.tc.tracks->rows)
            if (r.group && r.target_kind == kTargetObject) out.push_back({r.target, r.collapsed});
        return out;
    };
    s.pointer.picked_object = -1;
    sync_track_rows(s);
    EXPECT_EQ(folded(), (std::vector<std::pair<int32_t, bool>>{{0, true}, {1, true}}));
    s.pointer.picked_object = 1;
    sync_track_rows(s);
    EXPECT_EQ(folded(), (std::vector<std::pair<int32_t, bool>>{{0, true}, {1, false}}));
    // A fold the user set is kept for that object.
    s.display_panel.tc.tracks->collapse_memo.push_back({kTargetObject, 0, false});
    s.pointer.picked_object = -1;
    sync_track_rows(s);
    EXPECT_EQ(folded(), (std::vector<std::pair<int32_t, bool>>{{0, false}, {1, true}}));
}

// While the timeline card shows, a pick narrows the rows to the picked
// object's parts, and a rig light chosen in the scene tree to its own
// channels; hidden, or with nothing chosen, every row stays.
TEST(TrackRowsWindow, TheShownCardNarrowsToThePickAndTheChosenRigLight) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    key_scene(s);
    const auto rows = [&] {
        sync_track_rows(s);
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const TrackRow& r : s.display_panel.tc.tracks->rows)
            if (r.group) out.push_back({r.target_kind, r.target});
        return out;
    };
    using Rows = std::vector<std::pair<int32_t, int32_t>>;
    const Rows all{{kTargetObject, 0},         {kTargetObject, 1},         {kTargetCamera, 0},
                   {kTargetControl, 0x100004}, {kTargetControl, 0x100030}, {kTargetControl, 0x7FFF0}};
    s.pointer.picked_object = 1;
    ASSERT_EQ(rows(), all) << "the card is not shown";
    s.display_panel.timeline_docked = true;
    const struct {
        const char* what;
        int32_t picked, special_row;
        Rows rows;
    } cases[] = {
        {"nothing chosen", -1, -1, all},
        {"the second box", 1, -1, {{kTargetObject, 1}}},
        {"the Key light", -1, kRigLightRowCode, {{kTargetControl, 0x100004}}},
        {"the Fill light", -1, kRigLightRowCode + 1, {}},
        {"the box and the Key light", 0, kRigLightRowCode, {{kTargetObject, 0}, {kTargetControl, 0x100004}}},
        {"a file light names no rig light", -1, kRigLightRowCode + 3, all},
    };
    for (const auto& c : cases) {
        s.pointer.picked_object = c.picked;
        s.scene_tree_state.selected_special_row = c.special_row;
        EXPECT_EQ(rows(), c.rows) << c.what;
    }
}

TEST(TrackRowsWindow, KeysBeyondTheRangeWidenIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    TimelineSettings t;
    t.start = 0, t.end = 60, t.fps = 30;
    apply_timeline_settings(s.ticks, s.display_panel, t, transport_facts(s));
    Track track = make_track("Object");
    track_curves(track) = {keyed(kTargetObject, 0, kPropTx, {1, 10})};
    s.animation.tracks = {track};
    sync_track_rows(s);
    EXPECT_EQ(s.ticks.playback.timing.start, 0);
    EXPECT_EQ(s.ticks.playback.timing.end, 300);
    EXPECT_TRUE(s.animation.has_settings);
    EXPECT_EQ(s.animation.settings.end, 300);
}

TEST(TrackRowsWindow, AKeyDragMovesTheDocumentsKeysWhenTheButtonIsUp) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    key_scene(s);
    sync_track_rows(s);
    ui::TrackView& view = *s.display_panel.tc.tracks;
    ASSERT_EQ(view.rows[1].name, u"Position");
    ASSERT_EQ(view.rows[1].times, (std::vector<float>{1, 2}));
    view.selection = {{1, 1}};
    sync_track_rows(s);
    EXPECT_EQ(view.selection, (std::vector<KeyRef>{{1, 1}})) << "rows that come out the same keep their selection";

    // The drag is still under way: nothing is taken.
    view.key_drag = true;
    view.drag_offset = 0.5f;
    s.panel_drag = true;
    EXPECT_FALSE(take_track_view_edits(s, v.w));
    EXPECT_TRUE(view.key_drag);
    // The button is up: the key at 2 s moves to 2.5 s and stays selected,
    // and the parts take their places at the playhead again.
    s.anim_time = 2;
    pose_scene_at_playhead(s, v.w);
    const uint64_t posed = node_matrix_hash(s.scene);
    s.panel_drag = false;
    ASSERT_TRUE(take_track_view_edits(s, v.w));
    EXPECT_FALSE(view.key_drag);
    EXPECT_NE(node_matrix_hash(s.scene), posed) << "the first part at 2 s is between the moved keys";
    const Curve& x = track_curves(std::as_const(s.animation.tracks[0]))[0];
    ASSERT_EQ(x.keys.size(), 2u);
    EXPECT_FLOAT_EQ(x.keys[1].time, 2.5f);
    EXPECT_EQ(view.rows[1].times, (std::vector<float>{1, 2.5f}));
    EXPECT_EQ(view.selection, (std::vector<KeyRef>{{1, 1}}));
    // A press on a key that was not dragged moves nothing.
    view.key_drag = true;
    view.drag_offset = 0;
    EXPECT_FALSE(take_track_view_edits(s, v.w));
    EXPECT_FALSE(take_timeline_view_edits(s, v.w));
}

TEST(TrackRowsWindow, TheTransportFollowsTheClockAndTheKeys) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    TimelineSettings t;
    t.start = 0, t.end = 90, t.fps = 30;
    t.preview = true, t.preview_start = 30, t.preview_end = 60;
    apply_timeline_settings(s.ticks, s.display_panel, t, transport_facts(s));
    Track track = make_track("Object");
    track_curves(track) = {keyed(kTargetObject, 0, kPropTx, {1.0f, 1.5f})};
    s.animation.tracks = {track};
    const struct {
        double time;
        std::array<bool, 6> states;  // start, previous key, back, forward, next key, end
    } cases[] = {
        {1.0, {false, false, true, true, true, true}},   // at the preview's start, on the first key
        {1.0004, {false, false, true, true, true, true}},  // within 0.0005 s of the key: not past it
        {1.25, {true, true, true, true, true, true}},
        {2.0, {true, true, true, true, false, false}},    // the preview's end
        {0.0, {true, false, false, true, true, true}},   // the file's first frame
        {3.0, {true, true, true, false, false, true}},   // the file's last frame
    };
    DisplayPanel& p = s.display_panel;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        s.anim_time = c.time;
        show_transport(s.ticks.playback.timing, transport_facts(s), s.display_panel);
        for (size_t i = 0; i < 6; ++i) {
            const ui::IconButton* b = p.tc.transport[i < 3 ? i : i + 1];
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->enabled, c.states[i]) << "button " << i;
        }
    }
}

TEST(PickPose, TheMoveCardFollowsThePick) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    SceneObjectSource& o = s.objects[1];
    o.t = {1, 2, 3};
    o.r = euler_degrees_to_quat({10, 20, 30});
    o.s = {2, 2, 2};
    set_picked_index(s.pointer, s.scene_tree_state, 1);
    EXPECT_EQ(s.pointer.picked_object, 1);
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    DisplayPanel& p = s.display_panel;
    const char16_t* shown[9] = {u"1.000", u"2.000", u"3.000", u"10.0", u"20.0", u"30.0", u"2.000", u"2.000", u"2.000"};
    for (size_t i = 0; i < 9; ++i) {
        ASSERT_NE(p.axis_fields[i], nullptr);
        EXPECT_TRUE(p.axis_fields[i]->enabled) << i;
        EXPECT_EQ(p.axis_fields[i]->text, shown[i]) << i;
    }
    // Row codes that are not objects pick nothing; the card is told so.
    for (int32_t code : {0x10000, 0x10000040, -5}) {
        set_picked_index(s.pointer, s.scene_tree_state, 1);
        set_picked_index(s.pointer, s.scene_tree_state, code);
        EXPECT_EQ(s.pointer.picked_object, -1) << std::hex << code;
    }
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_FALSE(p.axis_fields[i]->enabled) << i;
        EXPECT_TRUE(p.axis_fields[i]->text.empty()) << i;
    }
    std::array<float, 9> values{};
    EXPECT_FALSE(pick_transform_values(s, values));
    EXPECT_EQ(values, (std::array<float, 9>{0, 0, 0, 0, 0, 0, 1, 1, 1}));
}

TEST(PickPose, APartPicksTheObjectItBelongsTo) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.objects[1].t = {4, 0, 0};
    const int64_t part = object_row(s.objects, 1);
    ASSERT_GE(part, 0);
    ASSERT_TRUE(pick_object_of_part(s, v.w, part));
    EXPECT_EQ(s.pointer.picked_object, 1);
    ASSERT_NE(s.display_panel.axis_fields[0], nullptr);
    EXPECT_EQ(s.display_panel.axis_fields[0]->text, u"4.000") << "the move card shows the pick";
    EXPECT_FALSE(pick_object_of_part(s, v.w, 999)) << "a part no object has";
    EXPECT_EQ(s.pointer.picked_object, 1) << "picks nothing else";
    EXPECT_FALSE(pick_object_of_part(s, v.w, -1));

    // Only a placed light whose shadow is on casts one.
    show_box_and_light(s, {0, 3, 0});
    EXPECT_TRUE(light_casts_shadow(s, s.objects[1].id));
    s.objects[1].light->casts = 0;
    EXPECT_FALSE(light_casts_shadow(s, s.objects[1].id));
    EXPECT_FALSE(light_casts_shadow(s, s.objects[0].id)) << "a model";
    EXPECT_FALSE(light_casts_shadow(s, 12345)) << "no such object";
}

TEST(PickPose, PosingAtThePlayheadTellsWhetherAnythingMoved) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    pose_scene_at_playhead(s, v.w);
    EXPECT_FALSE(pose_scene_at_playhead(s, v.w)) << "already posed";
    const uint64_t rest = node_matrix_hash(s.scene);
    s.objects[1].t = {0, 1, 0};
    // While a composition is in flight nothing moves.
    s.compose_ticket = s.adopted_ticket + 1;
    EXPECT_FALSE(pose_scene_at_playhead(s, v.w));
    EXPECT_EQ(node_matrix_hash(s.scene), rest);
    s.compose_ticket = s.adopted_ticket;
    EXPECT_TRUE(pose_scene_at_playhead(s, v.w));
    EXPECT_NE(node_matrix_hash(s.scene), rest);
    EXPECT_FALSE(pose_scene_at_playhead(s, v.w));
    // A key on the timeline moves the part at the playhead.
    Track track = make_track("Object");
    track_curves(track) = {keyed(kTargetObject, 0, kPropTx, {0, 2})};
    s.animation.tracks = {track};
    const uint64_t before = node_matrix_hash(s.scene);
    s.anim_time = 1;
    EXPECT_TRUE(pose_scene_at_playhead(s, v.w));
    EXPECT_NE(node_matrix_hash(s.scene), before);
}

// A composition's continuation that picks an object (an add, a paste, a
// group) leaves the move card showing it, and the rows naming the new parts.
TEST(PickPose, AComposedPickReachesTheMoveCard) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.objects[1].t = {0, 0.5f, 0};
    s.objects[1].given_name = "lid";  // a name the user gave: the composed nodes keep theirs
    Track track = make_track("Object");
    track_curves(track) = {keyed(kTargetObject, 1, kPropTx, {1})};
    s.animation.tracks = {track};
    ASSERT_TRUE(compose_and_adopt(s, v.w, [&s] { s.pointer.picked_object = 1; }));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    const DisplayPanel& p = s.display_panel;
    ASSERT_NE(p.axis_fields[1], nullptr);
    EXPECT_TRUE(p.axis_fields[1]->enabled);
    EXPECT_EQ(p.axis_fields[1]->text, u"0.500");
    const std::vector<TrackRow>& rows = p.tc.tracks->rows;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].name, s.scene.nodes[1].name.empty() ? u"lid" : utf8_to_utf16(s.scene.nodes[1].name));
}

// Fields the user changed on the move card move the picked object; a field
// holding no number, a zero scale or a field nobody changed leaves its part
// as it was.
TEST(PickPose, TheMoveCardsChangedFieldsMoveThePickedObject) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.objects[1].r = euler_degrees_to_quat({10, 20, 30});
    set_picked_index(s.pointer, s.scene_tree_state, 1);
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    DisplayPanel& p = s.display_panel;
    const auto type = [&](size_t i, const char16_t* text) {
        ASSERT_NE(p.axis_fields[i], nullptr);
        p.axis_fields[i]->set_text(text);
        p.axis_fields[i]->changed = true;
    };
    EXPECT_FALSE(apply_pick_card_transform(s, v.w)) << "nothing changed";
    // Set without the user (as Level does): not an edit.
    p.axis_fields[0]->set_text(u"7.000");
    EXPECT_FALSE(apply_pick_card_transform(s, v.w));
    type(0, u"1.5");
    type(7, u"0");     // a zero scale is refused
    type(8, u"nan");   // no number
    const size_t steps = s.undo_steps.size();
    ASSERT_TRUE(apply_pick_card_transform(s, v.w));
    const SceneObjectSource& o = s.objects[1];
    EXPECT_FLOAT_EQ(o.t.x, 1.5f);
    EXPECT_FLOAT_EQ(o.s.y, 1.0f);
    EXPECT_FLOAT_EQ(o.s.z, 1.0f);
    const Vec4 kept = euler_degrees_to_quat({10, 20, 30});
    EXPECT_EQ(o.r.x, kept.x) << "the rotation, not changed, is not rebuilt from the shown tenths";
    EXPECT_EQ(p.axis_fields[0]->text, u"1.500") << "the card shows what the object took";
    EXPECT_EQ(p.axis_fields[8]->text, u"1.000");
    EXPECT_GE(s.undo_steps.size(), steps);
    // A rotation field changes the rotation from the card's angles.
    type(4, u"45");
    ASSERT_TRUE(apply_pick_card_transform(s, v.w));
    const Vec3 degrees = quat_to_euler_degrees(o.r);
    EXPECT_NEAR(degrees.y, 45, 1e-3);
    EXPECT_NEAR(degrees.x, 10, 1e-3);
    // Nothing picked: the fields are not read.
    set_picked_index(s.pointer, s.scene_tree_state, -1);
    type(0, u"9");
    EXPECT_FALSE(apply_pick_card_transform(s, v.w));
    EXPECT_FLOAT_EQ(o.t.x, 1.5f);
}

}  // namespace

TEST(TrackRowsWindow, TheRowsFollowAnUndoAndARedoOfKeys) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    Track t = make_track("Object");
    track_curves(t) = {keyed(kTargetObject, 1, kPropTy, {1})};
    s.animation.tracks = {t};
    sync_track_rows(s);
    commit_history_step(s);
    const ui::TrackView& view = *s.display_panel.tc.tracks;
    ASSERT_EQ(names_of(view.rows), (std::vector<std::u16string>{u"b.obj", u"Position"}));
    ASSERT_TRUE(undo_step(s, v.w));
    EXPECT_TRUE(view.rows.empty()) << "the keys undone leave no rows";
    ASSERT_TRUE(redo_step(s, v.w));
    EXPECT_EQ(names_of(view.rows), (std::vector<std::u16string>{u"b.obj", u"Position"}));
}

// A key picked on the rows shows its row in the graph with the keys at its
// time selected, one per channel; a key drag keeps the graph on the moved
// keys; a key gone or a row outside the rows empties the graph's selection.
TEST(TrackRowsWindow, AKeyPickedOnTheRowsIsSelectedInTheGraph) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Track first = make_track("Object");
    track_curves(first) = {keyed(kTargetObject, 0, kPropTx, {1, 2}), keyed(kTargetObject, 0, kPropTy, {2}),
                           keyed(kTargetObject, 0, kPropRx, {2}), keyed(kTargetObject, 1, kPropTy, {1})};
    Track second = make_track("More");
    track_curves(second) = {keyed(kTargetObject, 0, kPropTx, {2})};
    s.animation.tracks = {first, second};
    sync_track_rows(s);
    ui::TrackView& rows = *s.display_panel.tc.tracks;
    ASSERT_NE(s.display_panel.tc.curves, nullptr);
    ui::CurveView& graph = *s.display_panel.tc.curves;
    const auto row_of = [&](int32_t target, const char16_t* channel) {
        for (size_t i = 0; i < rows.rows.size(); ++i)
            if (rows.rows[i].target_kind == kTargetObject && rows.rows[i].target == target &&
                rows.rows[i].channel == channel)
                return int32_t(i);
        return -1;
    };
    // What the graph selected: each pick's curve channel and key time.
    const auto picked = [&] {
        std::vector<std::pair<uint8_t, float>> out;
        for (const ui::CurvePick& p : graph.selection)
            out.emplace_back(graph.curves[size_t(p.curve)].curve.channel,
                             graph.curves[size_t(p.curve)].curve.keys[size_t(p.key)].time);
        return out;
    };
    using Picks = std::vector<std::pair<uint8_t, float>>;
    const struct {
        const char* name;
        int32_t row;
        float time;
        int32_t target;  // the graph's object
        Picks picks;
    } cases[] = {
        {"a channel row: its channel's keys, the first layer's of a channel",
         row_of(0, u"Position"), 2, 0, {{kPropTx, 2}, {kPropTy, 2}}},
        {"a group row: every channel of its part", row_of(0, u""), 2, 0, {{kPropTx, 2}, {kPropTy, 2}, {kPropRx, 2}}},
        {"a key within 0.0003 s", row_of(0, u"Position"), 1.0002f, 0, {{kPropTx, 1}}},
        {"no key at that time", row_of(0, u"Rotation"), 1.5f, 0, {}},
        {"the other part", row_of(1, u"Position"), 1, 1, {{kPropTy, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.row, 0);
        select_keys_at(s.animation, curve_follow(s), s.display_panel, s.curve_target, c.row, c.time);
        EXPECT_EQ(rows.selected_row, c.row);
        EXPECT_TRUE(s.curve_target.by_hand);
        EXPECT_EQ(s.curve_target.id, c.target);
        EXPECT_EQ(picked(), c.picks);
    }
    select_keys_at(s.animation, curve_follow(s), s.display_panel, s.curve_target, int32_t(rows.rows.size()), 2);
    EXPECT_TRUE(graph.selection.empty());

    // A press on a key of the rows, taken with the panel's edits.
    const int32_t position = row_of(0, u"Position");
    rows.selection = {{position, 0}};
    rows.selection_changed = true;
    on_panel_edit_body(s, v.w);
    EXPECT_FALSE(rows.selection_changed);
    EXPECT_EQ(picked(), (Picks{{kPropTx, 1}}));
    // The key dragged by half a second: the graph follows it.
    rows.selected_row = position;
    rows.key_drag = true;
    rows.drag_offset = 0.5f;
    ASSERT_TRUE(take_track_view_edits(s, v.w));
    EXPECT_EQ(picked(), (Picks{{kPropTx, 1.5f}}));
    // A key that is gone: nothing stays selected.
    rows.selection = {{position, 99}};
    rows.selection_changed = true;
    on_panel_edit_body(s, v.w);
    EXPECT_TRUE(graph.selection.empty());
}

// "Remove key" with keys selected on the rows: each selected key goes from
// every curve its row shows, on every track (a row of positions stands for
// x, y and z), and nothing of the other rows or times; a curve left without
// keys goes, and the rows are built again with nothing selected. With the
// graph shown, its own selected keys go instead.
TEST(TrackRowsWindow, RemoveKeyTakesTheSelectedKeysFromEveryCurveOfTheirRow) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Track object = make_track("Object"), more = make_track("More");
    track_curves(object) = {keyed(kTargetObject, 0, kPropTx, {1, 2}), keyed(kTargetObject, 0, kPropTy, {1, 2}),
                            keyed(kTargetObject, 0, kPropTz, {2}), keyed(kTargetObject, 1, kPropTy, {2})};
    track_curves(more) = {keyed(kTargetObject, 0, kPropTx, {2})};
    s.animation.tracks = {object, more};
    s.anim_time = 1;  // the playhead stands on the other key
    sync_track_rows(s);
    ui::TrackView& rows = *s.display_panel.tc.tracks;
    ASSERT_EQ(names_of(rows.rows), (std::vector<std::u16string>{u"a.obj", u"Position", u"b.obj", u"Position"}));
    ASSERT_EQ(rows.rows[1].times, (std::vector<float>{1, 2}));
    rows.selection = {{1, 1}};

    ASSERT_TRUE(apply_panel_action(s, v.w, timeline_ids::kRemoveKey));
    auto times = [&](size_t track) {
        std::vector<std::pair<int32_t, std::vector<float>>> out;
        for (const Curve& c : track_curves(std::as_const(s.animation.tracks[track]))) {
            if (c.keys.empty()) continue;
            std::vector<float> t;
            for (const CurveKey& k : c.keys) t.push_back(k.time);
            out.push_back({int32_t(c.target_index) * 16 + c.channel, t});
        }
        return out;
    };
    using Keys = std::vector<std::pair<int32_t, std::vector<float>>>;
    EXPECT_EQ(times(0), (Keys{{kPropTx, {1}}, {kPropTy, {1}}, {16 + kPropTy, {2}}})) << "z has no key left";
    if (s.animation.tracks.size() > 1) {
        EXPECT_TRUE(times(1).empty()) << "the second track's x at 2 s went too";
    }
    EXPECT_TRUE(rows.selection.empty());
    EXPECT_EQ(rows.rows[1].times, (std::vector<float>{1}));

    // The graph shown with a key picked: that key goes, the rows follow.
    ui::CurveView& graph = *s.display_panel.tc.curves;
    select_keys_at(s.animation, curve_follow(s), s.display_panel, s.curve_target, 3, 2);
    s.display_panel.motion.graph_shown = true;
    graph.visible = true;
    ASSERT_FALSE(graph.selection.empty());
    ASSERT_TRUE(apply_panel_action(s, v.w, timeline_ids::kRemoveKey));
    EXPECT_EQ(times(0), (Keys{{kPropTx, {1}}, {kPropTy, {1}}})) << "b.obj's only key went";
    EXPECT_EQ(names_of(rows.rows), (std::vector<std::u16string>{u"a.obj", u"Position"}));
}

// "Add key" keys what the user has in hand: with the graph shown and a key
// picked in it, that key's curve gets a key at the playhead; with the key
// light picked in the scene list, the light's nine channels are keyed.
TEST(TrackRowsWindow, AddKeyKeysThePickedCurveOrThePickedRigLight) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Track object = make_track("Object");
    track_curves(object) = {keyed(kTargetObject, 1, kPropTy, {1, 3})};
    s.animation.tracks = {object};
    sync_track_rows(s);
    ui::TrackView& rows = *s.display_panel.tc.tracks;
    ASSERT_EQ(names_of(rows.rows), (std::vector<std::u16string>{u"b.obj", u"Position"}));
    select_keys_at(s.animation, curve_follow(s), s.display_panel, s.curve_target, 1, 1);
    s.display_panel.motion.graph_shown = true;
    s.display_panel.tc.curves->visible = true;
    ASSERT_FALSE(s.display_panel.tc.curves->selection.empty());
    set_anim_time(s, 2);
    ASSERT_TRUE(apply_panel_action(s, v.w, timeline_ids::kAddKey));
    std::vector<float> times;
    for (const CurveKey& k : track_curves(std::as_const(s.animation.tracks[0]))[0].keys) times.push_back(k.time);
    EXPECT_EQ(times, (std::vector<float>{1, 2, 3})) << "the picked curve keyed at the playhead";
    EXPECT_EQ(rows.rows[1].times, (std::vector<float>{1, 2, 3}));

    // The key light picked in the scene list, the graph closed.
    s.display_panel.motion.graph_shown = false;
    ASSERT_TRUE(press_light_row(s, v.w, 0x10003));
    ASSERT_TRUE(apply_panel_action(s, v.w, timeline_ids::kAddKey));
    std::vector<int32_t> keyed_channels;
    for (const Track& t : s.animation.tracks)
        for (const Curve& c : track_curves(t))
            if (c.target_kind == kTargetControl && !c.keys.empty()) keyed_channels.push_back(int32_t(c.target_index));
    std::sort(keyed_channels.begin(), keyed_channels.end());
    EXPECT_EQ(keyed_channels, (std::vector<int32_t>{0x100000, 0x100001, 0x100002, 0x100003, 0x100004, 0x100005,
                                                     0x100006, 0x100007, 0x100008}));
    EXPECT_EQ(track_curves(std::as_const(s.animation.tracks[0]))[0].keys.size(), 3u) << "the boxes keep their keys";
}
