// "key", "unkey", the clock and timeline lines and "camera" lines in a real
// viewer window: their refusals by line with nothing changed, keys written
// and taken off their channel, the timeline's range and the clock moved,
// layers added and removed, cameras added, keyed, looked through and
// dropped, and undo and redo giving the scene, the animation and the
// cameras back byte for byte.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/scene/matrix.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_camera_verbs.h"
#include "viewer_window/verbs/edit_key_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"
#include "viewer_window/verbs/edit_timeline_verbs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

struct RefusalRow {
    const char* body;
    std::string text;
};

// Two boxes #1 and #2, their scene committed, a control session open.
void show_boxes(HiddenViewer& v) {
    show_two_boxes(v.s);
    commit_history_step(v.s);
    open_control_session(v.s.control, nullptr, {});
}

std::string listed(ViewerState& s, HWND w, const char* what) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Get;
    r.text = std::string("list ") + what;
    const platform::ControlAnswer a = control_get(s, w, r);
    return std::string(a.body.begin(), a.body.end());
}

// Everything an undo must give back: the scene text, the animation
// document and the cameras.
std::string whole_text(ViewerState& s, HWND w) {
    return scene_text(s, w) + "--\n" + listed(s, w, "animation") + "--\n" + listed(s, w, "cameras");
}

void expect_refused(HiddenViewer& v, std::initializer_list<RefusalRow> rows) {
    const std::string before = whole_text(v.s, v.w);
    const uint64_t revision = v.s.scene_revision;
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.body);
        const Edited e = apply_batch(v.s, v.w, row.body);
        EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Refused));
        EXPECT_EQ(e.text, "line 1: " + row.text + "\n");
    }
    EXPECT_EQ(whole_text(v.s, v.w), before);
    EXPECT_EQ(v.s.scene_revision, revision);
}

const Curve* channel_of(const ViewerState& s, const std::string& layer, uint8_t kind, int32_t target, uint8_t prop) {
    for (const Track& t : s.animation.tracks) {
        if (t.name != layer) continue;
        for (const Curve& c : track_curves(t))
            if (c.target_kind == kind && curve_index(c) == target && c.channel == prop) return &c;
    }
    return nullptr;
}

void expect_ok(HiddenViewer& v, const std::string& body, const std::string& answer = {}) {
    SCOPED_TRACE(body);
    const Edited e = apply_batch(v.s, v.w, body);
    EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Ok)) << e.text;
    EXPECT_EQ(e.text, answer);
}

// Each text in turn after undo, undo, ... and then redo back to the last.
// The text without the lines of the camera's pose: the view is the user's,
// and undo and redo leave it where it stands (looking through a camera
// moves it).
std::string without_pose(const std::string& text) {
    static const char* const pose[] = {"cam.free ", "cam.azimuth ", "cam.elevation ", "cam.zoom ", "cam.pivot_",
                                       "cam.eye_",  "cam.yaw ",     "cam.pitch "};
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string_view line(text.data() + at, end - at);
        if (std::none_of(std::begin(pose), std::end(pose), [&](const char* p) { return line.starts_with(p); }))
            out += line;
        at = end;
    }
    return out;
}

void expect_travels(HiddenViewer& v, const std::vector<std::string>& texts) {
    for (size_t i = texts.size() - 1; i-- > 0;) {
        ASSERT_EQ(apply_batch(v.s, v.w, "undo").status, uint32_t(tp::ControlStatus::Ok));
        pump_messages(v.w, 10);
        EXPECT_EQ(without_pose(whole_text(v.s, v.w)), without_pose(texts[i])) << "after an undo to step " << i;
    }
    for (size_t i = 1; i < texts.size(); ++i) {
        ASSERT_EQ(apply_batch(v.s, v.w, "redo").status, uint32_t(tp::ControlStatus::Ok));
        pump_messages(v.w, 10);
        EXPECT_EQ(without_pose(whole_text(v.s, v.w)), without_pose(texts[i])) << "after a redo to step " << i;
    }
}

}  // namespace

TEST(EditKeyLines, RefusedLinesNameTheirFaultAndChangeNothing) {
    HiddenViewer v;
    show_boxes(v);
    const std::string key_form(kKeyForm);
    expect_refused(v, {
                          {"key", "key <property> ..."},
                          {"unkey", "unkey <property> ..."},
                          {"key #1 ty ;", "key names at least one <seconds> <value>"},
                          {"key #1 ty", "key names at least one <seconds> <value>"},
                          {"key #1 ty -1 5", key_form},
                          {"key #1 ty 0 1 in 0.1", key_form},
                          {"key #1 ty 0 nan", key_form},
                          {"key #1 ty inf 1", key_form},
                          {"key #1 ty 0 1 wobble", key_form},
                          {"key #1 ty 0 1 ease sideways", key_form},
                          // The first piece is sound, the second is not: no key is kept.
                          {"key #1 ty 0 1; 2", key_form},
                          {"key #9 ty 0 0", "no node is #9"},
                          {"key #1 wobble 0 0", "#1 is not a light; a model keys tx ty tz rx ry rz sx sy sz vis"},
                          {"unkey #1 ty 2 3", "unkey <property> [<seconds>]"},
                          {"unkey #1 ty nan", "unkey <property> [<seconds>]"},
                      });
}

TEST(EditKeyLines, KeysAreWrittenAndTakenOffAsOneUndoStepEach) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_boxes(v);
    std::vector<std::string> steps = {whole_text(s, v.w)};
    const int32_t node = node_of_object(s, 1);

    expect_ok(v, "key #1 ty 0 0; 1 2 bezier ease inout;;");
    const Curve* ty = channel_of(s, "Object", kTargetObject, node, kPropTy);
    ASSERT_NE(ty, nullptr);
    ASSERT_EQ(ty->keys.size(), 2u);
    EXPECT_EQ(ty->keys[0].interpolation, kInterpBezier);  // the target's own shape
    EXPECT_EQ(ty->keys[1].ease_mode, kEaseInOut);
    EXPECT_EQ(ty->keys[1].value, 2.0f);
    steps.push_back(whole_text(s, v.w));
    EXPECT_NE(steps[1], steps[0]);

    // Within 0.0003 s of a key: that key is replaced.
    expect_ok(v, "key #1 ty 1.0001 5 linear");
    ty = channel_of(s, "Object", kTargetObject, node, kPropTy);
    ASSERT_NE(ty, nullptr);
    ASSERT_EQ(ty->keys.size(), 2u);
    EXPECT_EQ(ty->keys[1].value, 5.0f);
    steps.push_back(whole_text(s, v.w));

    // vis holds to the next key; a layer of its own is made for "on".
    expect_ok(v, "key #2 vis on Blink 0 1; 0.5 0");
    const Curve* vis = channel_of(s, "Blink", kTargetObject, node_of_object(s, 2), kPropVis);
    ASSERT_NE(vis, nullptr);
    EXPECT_EQ(vis->keys[0].interpolation, kInterpStep);
    steps.push_back(whole_text(s, v.w));

    // Notes leave the other keys as they are.
    expect_ok(v, "unkey #1 ty 2", "line 1: no key stands at 2.000000 s\n");
    expect_ok(v, "unkey #1 tx", "line 1: that property has no keys\n");
    expect_ok(v, "unkey #2 vis on Missing", "line 1: that property has no keys\n");
    EXPECT_EQ(whole_text(s, v.w), steps.back());

    expect_ok(v, "unkey #1 ty 0");
    ASSERT_NE(channel_of(s, "Object", kTargetObject, node, kPropTy), nullptr);
    steps.push_back(whole_text(s, v.w));
    // The last key gone takes the channel out of the layers.
    expect_ok(v, "unkey #1 ty");
    EXPECT_EQ(channel_of(s, "Object", kTargetObject, node, kPropTy), nullptr);
    steps.push_back(whole_text(s, v.w));

    expect_travels(v, steps);
}

// An object's followers move with its keys: a transform key's change at
// each key time is keyed on them, visibility keys are copied, and unkeying
// takes theirs at the same times; an object that carries nothing keys alone.
TEST(EditKeyLines, WhatFollowsAKeyedObjectIsKeyedWithIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_boxes(v);
    const int32_t one = node_of_object(s, 1), two = node_of_object(s, 2);
    expect_ok(v, "key #1 ty 0 0; 1 1");
    EXPECT_EQ(channel_of(s, "Object", kTargetObject, two, kPropTy), nullptr) << "#2 does not follow #1 yet";
    ASSERT_EQ(apply_batch(s, v.w, "undo").status, uint32_t(tp::ControlStatus::Ok));
    expect_ok(v, "attach #2 to #1");
    pump_messages(v.w);
    std::vector<std::string> steps = {whole_text(s, v.w)};

    const auto node_x = [&](int32_t node) { return s.scene.nodes[size_t(node)].pending_transform.m[12]; };
    const float rest_one = node_x(one), rest_two = node_x(two);
    expect_ok(v, "key #1 tx 0 0; 1 2");
    const Curve* tx = channel_of(s, "Object", kTargetObject, two, kPropTx);
    ASSERT_NE(tx, nullptr) << "the follower got no keys";
    ASSERT_EQ(tx->keys.size(), 2u);
    EXPECT_NEAR(tx->keys[1].value - tx->keys[0].value, 2.0f, 1e-4f);
    EXPECT_EQ(channel_of(s, "Object", kTargetObject, two, kPropRx), nullptr) << "a translation keys no rotation";
    expect_ok(v, "time 1");
    EXPECT_NEAR(node_x(one) - rest_one, 2.0f, 1e-4f);
    EXPECT_NEAR(node_x(two) - rest_two, 2.0f, 1e-4f) << "the follower stayed behind";
    steps.push_back(whole_text(s, v.w));

    expect_ok(v, "key #1 vis 0 1; 0.5 0");
    const Curve* vis = channel_of(s, "Object", kTargetObject, two, kPropVis);
    ASSERT_NE(vis, nullptr);
    ASSERT_EQ(vis->keys.size(), 2u);
    EXPECT_EQ(vis->keys[1].value, 0.0f);
    steps.push_back(whole_text(s, v.w));

    expect_ok(v, "unkey #1 tx 1");
    tx = channel_of(s, "Object", kTargetObject, two, kPropTx);
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(tx->keys.size(), 1u);
    steps.push_back(whole_text(s, v.w));
    expect_ok(v, "unkey #1 vis");
    EXPECT_EQ(channel_of(s, "Object", kTargetObject, two, kPropVis), nullptr);
    steps.push_back(whole_text(s, v.w));
    // The object's last translation keys gone, the channels they emptied
    // go, the follower's as well as its own.
    expect_ok(v, "unkey #1 tx");
    EXPECT_EQ(channel_of(s, "Object", kTargetObject, one, kPropTx), nullptr);
    for (const uint8_t property : {kPropTx, kPropTy, kPropTz})
        EXPECT_EQ(channel_of(s, "Object", kTargetObject, two, property), nullptr) << int(property);
    EXPECT_EQ(listed(s, v.w, "keys"), "no keys\n");
    steps.push_back(whole_text(s, v.w));

    expect_travels(v, steps);
}

// Objects attached to a keyed object after its keys were set carry no keys
// of their own: each keeps its place relative to what it follows at every
// time, a follower of a follower as well, through a turn as through a
// move, and one let go stays where its keys put it, which is nowhere.
TEST(EditKeyLines, ObjectsAttachedAfterTheKeysFollowAtEveryTime) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    SceneObjectSource third = s.objects[1];
    third.id = 0;
    third.path = L"c.obj";
    third.name = "c.obj";
    third.scene = box_mesh({5, 1, -0.5f}, {6, 2, 0.5f});
    s.objects.push_back(std::move(third));
    assign_object_ids(s.objects, s.composition.next_object_id);
    show_model(s, compose_scene(s.objects).value());
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    const int32_t one = node_of_object(s, 1), two = node_of_object(s, 2), three = node_of_object(s, 3);
    ASSERT_GE(three, 0);
    const auto placement = [&](int32_t node) { return s.scene.nodes[size_t(node)].pending_transform; };
    const auto relative = [&](int32_t parent, int32_t child) {
        return mat4_mul(mat4_inverse(placement(parent)), placement(child));
    };
    const auto expect_same = [](const Mat4& a, const Mat4& b, const char* what) {
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-4f) << what << " element " << i;
    };

    expect_ok(v, "key #1 tx 0 0; 2 5\nkey #1 ry 0 0; 2 90");
    expect_ok(v, "attach #2 to #1\nattach #3 to #2");
    pump_messages(v.w);
    for (const int32_t node : {two, three})
        for (const uint8_t property : {kPropTx, kPropRy})
            EXPECT_EQ(channel_of(s, "Object", kTargetObject, node, property), nullptr) << "node " << node;
    const Mat4 rest_one = placement(one);
    const Mat4 two_on_one = relative(one, two), three_on_two = relative(two, three);
    for (const char* time : {"time 2", "time 0.5", "time 1.25", "time 0"}) {
        SCOPED_TRACE(time);
        expect_ok(v, time);
        expect_same(relative(one, two), two_on_one, "#2 on #1");
        expect_same(relative(two, three), three_on_two, "#3 on #2");
    }
    expect_ok(v, "time 2");
    EXPECT_NEAR(placement(one).m[12] - rest_one.m[12], 5.0f, 1e-4f) << "the keyed object did not move";
    // #3's centre, 5.5 units out along x, swung a quarter turn round #1.
    const Mat4& m = placement(three);
    EXPECT_NEAR(m.m[0] * 5.5f + m.m[4] * 1.5f + m.m[12], 5.0f, 1e-3f);
    EXPECT_NEAR(m.m[2] * 5.5f + m.m[6] * 1.5f + m.m[14], -5.5f, 1e-3f) << "the turn did not swing #3 round";

    // Let go at time 2, #2 stands where it was then (it has no keys), and
    // stays there at every time; #3 goes on following it.
    expect_ok(v, "detach #2");
    pump_messages(v.w);
    const Mat4 let_go = placement(two);
    for (const char* time : {"time 0", "time 1"}) {
        SCOPED_TRACE(time);
        expect_ok(v, time);
        expect_same(placement(two), let_go, "#2 let go");
        expect_same(relative(two, three), three_on_two, "#3 on #2");
    }
}

// A part riding a joint of a character moves with the character's keys
// and with nothing else's: the merged scene names the joint, not a node, as
// the part's parent, and here the joint's number is also the second box's
// node.
TEST(EditKeyLines, APartOnAJointFollowsItsCharacterNotTheNodeNumberedLikeTheJoint) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Scene rigged = box_mesh({-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f});
    rigged.bones.resize(3);
    rigged.bones[0].name = "hip";
    rigged.bones[1].name = "spine";
    rigged.bones[1].parent = 0;
    rigged.bones[2].name = "hand";
    rigged.bones[2].parent = 1;
    s.objects[0].scene = std::move(rigged);
    SceneObjectSource prop = s.objects[1];
    prop.id = 0;
    prop.path = L"c.obj";
    prop.name = "c.obj";
    s.objects.push_back(std::move(prop));
    assign_object_ids(s.objects, s.composition.next_object_id);
    show_model(s, compose_scene(s.objects).value());
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    expect_ok(v, "attach #3 to #1 joint spine");
    pump_messages(v.w);
    const int32_t one = node_of_object(s, 1), two = node_of_object(s, 2), three = node_of_object(s, 3);
    ASSERT_GE(three, 0);
    ASSERT_EQ(s.scene.nodes[size_t(three)].parent, 1) << "the prop rides the spine, bone 1";
    ASSERT_EQ(two, 1) << "the second box is node 1, numbered like the spine";

    const auto place = [&](int32_t node) {
        const Mat4& m = s.scene.nodes[size_t(node)].pending_transform;
        return Vec3{m.m[12], m.m[13], m.m[14]};
    };
    const Vec3 rest_one = place(one), rest_two = place(two), rest_three = place(three);
    expect_ok(v, "key #1 tx 0 0; 1 2\nkey #2 ty 0 0; 1 3");
    expect_ok(v, "time 1");
    EXPECT_NEAR(place(one).x - rest_one.x, 2.0f, 1e-4f);
    EXPECT_NEAR(place(two).y - rest_two.y, 3.0f, 1e-4f);
    EXPECT_NEAR(place(three).x - rest_three.x, 2.0f, 1e-4f) << "the prop stayed behind its character";
    EXPECT_NEAR(place(three).y - rest_three.y, 0.0f, 1e-4f) << "the prop followed the second box";
    EXPECT_EQ(channel_of(s, "Object", kTargetObject, three, kPropTx), nullptr)
        << "the joint carries the prop, so keying it too would move it twice";
}

// A group is keyed on its first member and carries the others.
TEST(EditKeyLines, AGroupIsKeyedThroughItsMembers) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_boxes(v);
    ASSERT_EQ(apply_batch(s, v.w, "group #1 #2 as Pair").text, "+ #3 Pair\n");
    pump_messages(v.w);
    const int32_t one = node_of_object(s, 1), two = node_of_object(s, 2);
    expect_ok(v, "key #3 tz 0 0; 2 -1");
    for (const int32_t node : {one, two}) {
        SCOPED_TRACE(node);
        const Curve* tz = channel_of(s, "Object", kTargetObject, node, kPropTz);
        ASSERT_NE(tz, nullptr);
        ASSERT_EQ(tz->keys.size(), 2u);
        EXPECT_NEAR(tz->keys[1].value - tz->keys[0].value, -1.0f, 1e-4f);
    }
    // The group's keys are its first member's row's: they read back under
    // either, and unkeying the group takes them off both members.
    const auto keys_of = [&](const char* node) {
        platform::ControlRequest r;
        r.kind = platform::ControlRequestKind::Get;
        r.text = std::string("get keys ") + node;
        const platform::ControlAnswer a = control_get(s, v.w, r);
        return std::string(a.body.begin(), a.body.end());
    };
    const std::string group_keys = keys_of("#3");
    EXPECT_NE(group_keys.find("tz"), std::string::npos) << group_keys;
    EXPECT_EQ(group_keys, keys_of("#1"));
    expect_ok(v, "unkey #3 tz");
    EXPECT_EQ(channel_of(s, "Object", kTargetObject, one, kPropTz), nullptr);
    EXPECT_EQ(channel_of(s, "Object", kTargetObject, two, kPropTz), nullptr);
}

TEST(EditTimelineLines, RefusedLinesNameTheirFaultAndChangeNothing) {
    HiddenViewer v;
    show_boxes(v);
    expect_ok(v, "layer add Bounce");
    const std::string range(kRangeForm);
    expect_refused(v, {
                          {"time", "time <seconds>"},
                          {"time -1", "time <seconds>"},
                          {"time nan", "time <seconds>"},
                          {"time 1 2", "time <seconds>"},
                          {"play now", "play"},
                          {"stop 1", "stop"},
                          {"range 10", range},
                          {"range 10 10", range},
                          {"range 20 10", range},
                          {"range -1 10", range},
                          {"range 0 inf", range},
                          {"range 0 120 rate", range},
                          {"range 0 120 rate 0", range},
                          {"range 0 120 loop bounce", range},
                          {"range 0 120 speed 2", range},
                          {"layer Bounce", "layer add <name> [additive] | layer <name> on|off|remove | layer <name> weight <w>"},
                          {"layer add Walk additive extra", "layer add <name> [additive]"},
                          {"layer add Bounce", "a layer is called Bounce already"},
                          {"layer Walk on", "no layer is called Walk; list layers names them"},
                          {"layer Bounce weight 2", "layer <name> weight <0 to 1>"},
                          {"layer Bounce weight", "layer <name> weight <0 to 1>"},
                          {"layer Bounce mute", "layer <name> on|off | layer <name> weight <w> | layer <name> remove"},
                      });
}

TEST(EditTimelineLines, TheRangeTheClockAndTheLayersMove) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_boxes(v);
    const struct {
        const char* line;
        TimelineSettings settings;
    } ranges[] = {
        {"range 0 60 rate 24 loop pingpong", {0, 60, 24, false, 0, 60, LoopMode::PingPong}},
        {"range 0 120 rate 500", {0, 120, 240, false, 0, 120, LoopMode::PingPong}},
        {"range 10.7 30.2 rate 0.5 loop once", {10, 30, 1, false, 10, 30, LoopMode::Once}},
    };
    for (const auto& row : ranges) {
        expect_ok(v, row.line);
        const TimelineSettings& t = s.ticks.playback.timing;
        EXPECT_EQ(t.start, row.settings.start) << row.line;
        EXPECT_EQ(t.end, row.settings.end) << row.line;
        EXPECT_EQ(t.fps, row.settings.fps) << row.line;
        EXPECT_EQ(t.loop_mode, row.settings.loop_mode) << row.line;
    }
    expect_ok(v, "range 0 48 rate 24");
    expect_ok(v, "time 1.5");
    EXPECT_DOUBLE_EQ(s.anim_time, 1.5);
    // The clock is held inside a narrower range.
    expect_ok(v, "range 0 24 rate 24");
    EXPECT_DOUBLE_EQ(s.anim_time, 1.0);
    // Nothing keyed and no clip: there is nothing to play.
    expect_ok(v, "play");
    EXPECT_FALSE(s.ticks.playback.playing);
    expect_ok(v, "key #1 ty 0 0; 1 1\nplay");
    EXPECT_TRUE(s.ticks.playback.playing);
    expect_ok(v, "time 0.25");
    EXPECT_FALSE(s.ticks.playback.playing) << "a time line stops playback as a scrub does";
    expect_ok(v, "play\nstop");
    EXPECT_FALSE(s.ticks.playback.playing);

    const auto layer = [&](const char* name) -> const Track* {
        for (const Track& t : s.animation.tracks)
            if (t.name == name) return &t;
        return nullptr;
    };
    const std::string before = whole_text(s, v.w);
    expect_ok(v, "layer add Bounce additive");
    ASSERT_NE(layer("Bounce"), nullptr);
    EXPECT_EQ(layer("Bounce")->group, kTrackAdditive);
    const std::string added = whole_text(s, v.w);
    expect_ok(v, "layer Bounce weight 0.25\nlayer Bounce off");
    EXPECT_EQ(layer("Bounce")->weight, 0.25f);
    EXPECT_FALSE(layer("Bounce")->enabled);
    const std::string weighted = whole_text(s, v.w);
    expect_ok(v, "layer Bounce remove");
    EXPECT_EQ(layer("Bounce"), nullptr);
    expect_travels(v, {before, added, weighted, whole_text(s, v.w)});
}

TEST(EditCameraLines, RefusedLinesNameTheirFaultAndChangeNothing) {
    HiddenViewer v;
    show_boxes(v);
    expect_ok(v, "camera add Hero eye 3 2 3 aim 0 1 0", "+ camera 0 Hero\n");
    const std::string form(kCameraForm);
    expect_refused(v, {
                          {"camera", form},
                          {"camera add", form},
                          {"camera zoom Hero", form},
                          {"camera add Side eye 3 2 3", "a camera is added with its eye and its aim"},
                          {"camera add Side aim 0 1 0", "a camera is added with its eye and its aim"},
                          {"camera add Side eye 3 2 aim 0 1 0", "eye takes x y z"},
                          {"camera add Side eye 3 2 nan aim 0 1 0", "eye takes x y z"},
                          {"camera add Side eye 3 2 3 aim 0 1", "aim takes x y z or a node"},
                          {"camera add Side eye 3 2 3 aim #9", "no node is #9"},
                          // "follow" is read only after an aim at a point.
                          {"camera add Side eye 3 2 3 aim #2 follow #2", form},
                          {"camera add Side eye 3 2 3 aim 0 1 0 lens 0", form},
                          {"camera add Side eye 3 2 3 aim 0 1 0 at 2", form},
                          {"camera add Hero eye 1 1 1 aim 0 0 0", "a camera is called Hero already"},
                          {"camera set Nobody", "no camera is called Nobody; list cameras names them"},
                          {"camera set Hero at -1", "at takes seconds"},
                          {"camera set Hero unkeyed", form},
                          {"camera look Hero now", form},
                          {"camera drop Hero now", form},
                          {"camera cut Hero at", "camera cut <name> at <seconds>"},
                          {"camera cut Hero at -2", "camera cut <name> at <seconds>"},
                          {"camera aim Hero at 1 2", "camera aim <name> at x y z|<node>"},
                          {"camera aim Hero to 1 2 3", "camera aim <name> at x y z|<node>"},
                          {"camera aim Hero at #9", "no node is #9"},
                      });
    for (int i = 1; i < 8; ++i)
        expect_ok(v, "camera add C" + std::to_string(i) + " eye 1 1 1 aim 0 0 0 unkeyed",
                  "+ camera " + std::to_string(i) + " C" + std::to_string(i) + "\n");
    expect_refused(v, {{"camera add Ninth eye 1 1 1 aim 0 0 0", "a scene holds 8 cameras"},
                       {"camera drop Camera now", "no camera is called Camera; list cameras names them"}});
    // The camera a written scene drops first is the pane's own view here:
    // dropping it changes nothing.
    const std::string before = whole_text(v.s, v.w);
    expect_ok(v, "camera drop Camera");
    EXPECT_EQ(whole_text(v.s, v.w), before);
    EXPECT_EQ(v.s.animation.cameras.size(), 8u);
}

TEST(EditCameraLines, CamerasAreAddedKeyedLookedThroughAndDropped) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_boxes(v);
    std::vector<std::string> steps = {whole_text(s, v.w)};
    const std::vector<AnimCamera>& cameras = s.animation.cameras;

    // Aimed at #1: the centre of its box; keyed, and the pane follows the
    // cut row.
    expect_ok(v, "camera add Hero eye 3 2 3 aim #1", "+ camera 0 Hero\n");
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].lens_mm, kDefaultLensMm);
    EXPECT_NEAR(cameras[0].aim.y, 1.5f, 1e-5f);
    EXPECT_GE(cameras[0].aim_node, 0);
    EXPECT_TRUE(s.camera_card.looked_through);
    EXPECT_EQ(s.camera_choice, -1);
    EXPECT_EQ(s.display_panel.scene_list.cameras, std::vector<std::u16string>{u"Hero"}) << "the scene list shows it";
    steps.push_back(whole_text(s, v.w));

    // Unkeyed: no keys, and the pane looks on as it did.
    expect_ok(v, "camera add Side eye 0 1 5 aim 0 1 0 follow #2 lens 50 parallel unkeyed", "+ camera 1 Side\n");
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_TRUE(s.camera_card.looked_through);
    EXPECT_EQ(s.camera_choice, -1);
    EXPECT_EQ(cameras[1].lens_mm, 50.0f);
    EXPECT_EQ(cameras[1].projection, 1);
    EXPECT_EQ(cameras[1].aim.y, 1.0f);
    EXPECT_GE(cameras[1].aim_node, 0) << "the camera follows #2";
    EXPECT_EQ(camera_at(cameras, s.animation.tracks, 1, 0).eye.z, 5.0f);
    steps.push_back(whole_text(s, v.w));

    // Keyed only at 0 s and set at 2 s: the camera moves between the keys.
    expect_ok(v, "camera set Hero eye 5 2 3 at 2");
    EXPECT_EQ(camera_at(cameras, s.animation.tracks, 0, 2).eye.x, 5.0f);
    const float between = camera_at(cameras, s.animation.tracks, 0, 1).eye.x;
    EXPECT_GT(between, 3.0f);
    EXPECT_LT(between, 5.0f);
    steps.push_back(whole_text(s, v.w));

    expect_ok(v, "camera cut Side at 3");
    EXPECT_EQ(active_camera(s.animation.tracks, 3.5f, 2), 1);
    EXPECT_EQ(active_camera(s.animation.tracks, 0.5f, 2), 0);
    steps.push_back(whole_text(s, v.w));

    expect_ok(v, "camera aim Hero at 1 2 3");
    EXPECT_EQ(cameras[0].aim_node, -1);
    EXPECT_EQ(cameras[0].aim.z, 3.0f);
    steps.push_back(whole_text(s, v.w));

    expect_ok(v, "camera drop Hero");
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].name, "Side");
    EXPECT_EQ(s.display_panel.scene_list.cameras, std::vector<std::u16string>{u"Side"});
    // The cut to Side moved down with it.
    EXPECT_EQ(active_camera(s.animation.tracks, 3.5f, 1), 0);
    steps.push_back(whole_text(s, v.w));

    expect_travels(v, steps);

    // Looking through: off keeps the chosen camera, on follows the cut row.
    expect_ok(v, "camera add Front eye 0 1 4 aim 0 1 0", "+ camera 1 Front\n");
    expect_ok(v, "camera look Side");
    EXPECT_EQ(s.camera_choice, 0);
    EXPECT_TRUE(s.camera_card.looked_through);
    expect_ok(v, "camera look off");
    EXPECT_EQ(s.camera_choice, 0);
    EXPECT_FALSE(s.camera_card.looked_through);
    expect_ok(v, "camera look on");
    EXPECT_EQ(s.camera_choice, -1);
    EXPECT_TRUE(s.camera_card.looked_through);
    // Undo puts the switch back.
    ASSERT_EQ(apply_batch(s, v.w, "undo").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_FALSE(s.camera_card.looked_through);
    // With no camera, on leaves the pane on its own view.
    expect_ok(v, "camera drop Side\ncamera drop Front\ncamera look on");
    EXPECT_FALSE(s.camera_card.looked_through);
}
