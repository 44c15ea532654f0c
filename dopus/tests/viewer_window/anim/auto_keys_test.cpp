// The keys a viewer window makes by itself: panel numbers after an edit,
// rig lights after an edit, and an object moved with the gizmo, each only
// where Auto key or earlier keys allow it, and played back by the timeline.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_objects.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "viewer_window/anim/auto_keys.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr int32_t kBetween = 676;

const Curve* settings_channel(ViewerState& s, int32_t id) { return settings_track(s.animation, id, false); }

size_t keys_of(const Curve* c) { return c ? c->keys.size() : 0; }

// The lighting and timeline cards built (the timeline card holds Auto key).
void build_cards(ViewerState& s) {
    for (int32_t card : {14, 511}) {
        s.display_panel.toggle_popup(card, 0);
        s.display_panel.close_popup();
    }
}

// A shown model with the cards built.
void show_model_with_cards(ViewerState& s, HWND w) {
    build_cards(s);
    s.scene = rigged_tetrahedron();
    s.content_kind = ContentKind::model;
    sync_anim_clips(s, w);
}

TEST(AutoKeys, AnEditedPanelNumberIsKeyedWhenAutoKeyIsOnOrItHasKeys) {
    HiddenViewer v;
    ViewerState& s = v.s;
    DisplayPanel& p = s.display_panel;
    show_model_with_cards(s, v.w);
    ASSERT_TRUE(p.tc.auto_key);
    int32_t id = 0;
    float low = 0;
    for (const auto& [slider, value] : p.numeric_values()) {
        ControlValue c;
        if (slider == kBetween || !p.control_value(slider, c) || c.is_toggle || c.is_choice || c.is_colour) continue;
        id = slider;
        low = value;
        break;
    }
    ASSERT_NE(id, 0) << "the built cards hold a slider";
    // Another value the slider can hold.
    ASSERT_TRUE(p.set_control_value(id, low + 0.01f));
    ControlValue moved;
    ASSERT_TRUE(p.control_value(id, moved));
    const float other = std::fabs(moved.value - low) > 1e-3f ? moved.value : low - 0.01f;
    ASSERT_TRUE(p.set_control_value(id, low));
    on_panel_edit(s, v.w);  // the values as they stand are noted

    struct Step {
        const char* what;
        bool auto_key;
        bool applying;  // applied settings are being taken in
        int change;  // 0 none, 1 back to the first value, 2 to the other
        double time;
        size_t keys_after;
    };
    const Step steps[] = {
        {"Auto key off, never keyed: no key", false, false, 2, 0.25, 0},
        {"Auto key on: keyed at the playhead", true, false, 1, 0.5, 1},
        {"an edit that leaves it adds no key", true, false, 0, 0.75, 1},
        {"applied settings are not keyed", true, true, 2, 0.75, 1},
        {"...but noted: an edit after them keys nothing", true, false, 0, 0.75, 1},
        // The playhead's move plays the first key back into the slider.
        {"Auto key off, keyed before: keyed again", false, false, 2, 1.0, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        p.set_auto_key_on(step.auto_key);
        set_anim_time(s, step.time);
        if (step.change) { ASSERT_TRUE(p.set_control_value(id, step.change == 2 ? other : low)); }
        s.settings_apply_busy = step.applying;
        on_panel_edit(s, v.w);
        s.settings_apply_busy = false;
        EXPECT_EQ(keys_of(settings_channel(s, id)), step.keys_after);
    }
    const Curve* c = settings_channel(s, id);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->keys.size(), 2u);
    ControlValue now;
    ASSERT_TRUE(p.control_value(id, now));
    EXPECT_FLOAT_EQ(c->keys[1].time, 1.0f);
    EXPECT_FLOAT_EQ(c->keys[1].value, now.value);
    EXPECT_EQ(c->keys[1].interpolation, kInterpBezier) << "a number eases between keys";
}

TEST(AutoKeys, RigLightValuesMovedSinceTheLastPassAreKeyedAndPlayBack) {
    HiddenViewer v;
    ViewerState& s = v.s;
    DisplayPanel& p = s.display_panel;
    show_model_with_cards(s, v.w);
    const int32_t fill = kDrivenRigLightBase + 16;  // light 1
    auto rig = [&]() -> RigLightOverride& { return p.lighting.rig.lights[1]; };

    set_anim_time(s, 0.0);
    auto_key_rig_lights(s);  // the first pass notes the values
    rig().intensity += 1;
    EXPECT_FALSE(auto_key_rig_lights(s)) << "Auto key off, never keyed";
    EXPECT_EQ(settings_channel(s, fill + 4), nullptr);

    p.set_auto_key_on(true);
    const float was = rig().intensity;
    set_anim_time(s, 1.0);
    rig().intensity = was + 1;
    rig().on = !rig().on;
    EXPECT_TRUE(auto_key_rig_lights(s));
    for (int32_t value = 0; value < 9; ++value) {
        SCOPED_TRACE(value);
        const bool moved = value == 0 || value == 4;
        EXPECT_EQ(keys_of(settings_channel(s, fill + value)), moved ? 1u : 0u) << "only the moved values";
    }
    ASSERT_TRUE(settings_channel(s, fill + 0));
    EXPECT_FLOAT_EQ(settings_channel(s, fill + 0)->keys[0].value, rig().on ? 1.0f : 0.0f);
    EXPECT_EQ(settings_channel(s, fill + 0)->keys[0].interpolation, kInterpStep) << "on and off hold";
    EXPECT_EQ(settings_channel(s, fill + 4)->keys[0].interpolation, kInterpBezier);
    EXPECT_FALSE(auto_key_rig_lights(s)) << "nothing moved since";

    // Keyed with Auto key off once it has keys; then the timeline plays the
    // keys back into the rig.
    p.set_auto_key_on(false);
    set_anim_time(s, 2.0);
    rig().intensity = was + 3;
    on_panel_edit(s, v.w);
    ASSERT_EQ(keys_of(settings_channel(s, fill + 4)), 2u);
    set_anim_time(s, 1.0);
    EXPECT_NEAR(rig().intensity, was + 1, 1e-4f);
    set_anim_time(s, 2.0);
    EXPECT_NEAR(rig().intensity, was + 3, 1e-4f);
}

TEST(AutoKeys, KeyingARigLightKeysItsNineChannels) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model_with_cards(s, v.w);
    s.display_panel.lighting.rig.lights[2].on = true;
    s.display_panel.lighting.rig.lights[2].color[1] = 0.25f;
    set_anim_time(s, 0.5);
    EXPECT_FALSE(key_rig_light(s.display_panel, float(s.anim_time), s.animation, 3)) << "the rig has lights 0 to 2";
    EXPECT_TRUE(s.animation.tracks.empty());
    ASSERT_TRUE(key_rig_light(s.display_panel, float(s.anim_time), s.animation, 2));
    const std::array<float, 9> values = rig_light_values(s.display_panel, 2);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[7], 0.25f);
    for (int32_t value = 0; value < 9; ++value) {
        SCOPED_TRACE(value);
        const Curve* c = settings_channel(s, kDrivenRigLightBase + 32 + value);
        ASSERT_TRUE(c);
        ASSERT_EQ(c->keys.size(), 1u);
        EXPECT_FLOAT_EQ(c->keys[0].time, 0.5f);
        EXPECT_FLOAT_EQ(c->keys[0].value, values[size_t(value)]);
    }
    EXPECT_EQ(settings_channel(s, kDrivenRigLightBase + 16), nullptr) << "another light's channels";
}

// The X keys of node 0.
std::vector<CurveKey> x_keys(const ViewerState& s) {
    std::vector<CurveKey> keys;
    for (const Track& t : s.animation.tracks)
        for (const Curve& c : track_curves(t))
            if (c.target_kind == kTargetObject && curve_index(c) == 0 && c.channel == kPropTx)
                keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    return keys;
}

Vec3 centre_of_object(const ViewerState& s, int32_t index) {
    const Bounds b = object_world_bounds(s, index);
    return {(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, (b.min_z + b.max_z) / 2};
}

// Drags object 0's X arrow by real messages so that it travels `reach`
// along X; `held` looks at the pane while the button is still down.
void drag_x_arrow(HiddenViewer& v, float reach, const std::function<void()>& held = {}) {
    ViewerState& s = v.s;
    s.pointer.picked_object = 0;
    s.pointer.gizmo_mode = 0;
    s.display_panel.snap.snap = 0;
    const GizmoFrame f = gizmo_frame(s, v.w);
    ASSERT_TRUE(f.valid);
    const Vec3 centre = centre_of_object(s, 0);
    const Vec3 goal{centre.x + reach, centre.y, centre.z};
    RECT client{};
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    const Camera camera = view_camera_for(s, w, h);
    float cx = 0, cy = 0, gx = 0, gy = 0;
    ASSERT_TRUE(project_to_pixel(camera, w, h, centre, cx, cy));
    ASSERT_TRUE(project_to_pixel(camera, w, h, goal, gx, gy));
    const float px = f.layout.origin_x + f.layout.axis_dx[0] * 0.9f, py = f.layout.origin_y + f.layout.axis_dy[0] * 0.9f;
    const int x0 = int(std::lround(px)), y0 = int(std::lround(py));
    const int x1 = int(std::lround(px + gx - cx)), y1 = int(std::lround(py + gy - cy));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
    ASSERT_EQ(s.pane_drag, Drag_Gizmo);
    send_move(v.w, MK_LBUTTON, x1, y1);
    if (held) held();
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x1, y1));
}

// A gizmo move keys the object only with Auto key on or keys of its own; the
// keyed move lands on the animated pose at the playhead and leaves the
// object's placement and its other keys as they were.
TEST(AutoKeys, AGizmoMoveIsKeyedOverTheAnimatedPose) {
    struct Case {
        const char* what;
        bool auto_key;
        bool animated;  // keyed before: rising 1 in Z from time 0 to time 2
        bool keyed;
    };
    const Case cases[] = {
        {"Auto key off, never keyed: the placement moves", false, false, false},
        {"Auto key on: keyed, the placement stays", true, false, true},
        {"Auto key off, animated: keyed over the pose", false, true, true},
    };
    const float reach = 0.4f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HiddenViewer v;
        ViewerState& s = v.s;
        build_cards(s);
        show_two_boxes(s);
        s.display_panel.set_auto_key_on(c.auto_key);
        ASSERT_EQ(s.display_panel.auto_key_on(), c.auto_key);
        ASSERT_GE(s.scene.nodes.size(), 2u);
        if (c.animated) {
            Mat4 up;
            up.m[14] = 1;
            ASSERT_TRUE(key_object(s.animation.tracks, s.scene.nodes, 0, 0.0f, s.scene.nodes[0].local_transform, 7));
            ASSERT_TRUE(key_object(s.animation.tracks, s.scene.nodes, 0, 2.0f,
                                   mat4_mul(up, s.scene.nodes[0].local_transform), 7));
        }
        set_anim_time(s, 1.0);
        const Vec3 start = centre_of_object(s, 0);
        const Vec3 placed = s.objects[0].t;
        drag_x_arrow(v, reach);
        if (::testing::Test::HasFatalFailure()) return;

        const Vec3 now = centre_of_object(s, 0);
        EXPECT_NEAR(now.x, start.x + reach, 0.03f) << "where the drag left it";
        EXPECT_NEAR(now.z, start.z, 1e-4f);
        EXPECT_EQ(x_keys(s).size(), c.keyed ? (c.animated ? 3u : 1u) : 0u);
        if (!c.keyed) {
            EXPECT_NEAR(s.objects[0].t.x, placed.x + reach, 0.03f);
            continue;
        }
        EXPECT_FLOAT_EQ(s.objects[0].t.x, placed.x) << "the keys carry the move";
        // Played again at the playhead it stands where it was dropped.
        set_anim_time(s, 0.5);
        set_anim_time(s, 1.0);
        EXPECT_NEAR(centre_of_object(s, 0).x, start.x + reach, 0.03f);
        EXPECT_NEAR(centre_of_object(s, 0).z, start.z, 1e-4f);
        if (c.animated) {
            set_anim_time(s, 2.0);
            const Vec3 end = centre_of_object(s, 0);
            EXPECT_NEAR(end.x, start.x, 1e-4f) << "the later key is kept";
            EXPECT_NEAR(end.z, start.z + 0.5f, 1e-4f);
        }
    }
}

// Where the pane shows a world point.
bool on_pane(const ViewerState& s, HWND w, Vec3 p, float& x, float& y) {
    RECT client{};
    GetClientRect(w, &client);
    const uint32_t pw = uint32_t(client.right), ph = uint32_t(client.bottom);
    return project_to_pixel(view_camera_for(s, pw, ph), pw, ph, p, x, y);
}

// The gizmo stands on the picked box where its keys put it at the
// playhead, at two times, and a drag of its arrow moves the box on from
// there, the box following the pointer while the button is down.
TEST(AutoKeys, TheGizmoOfAKeyedObjectStandsWhereThePaneShowsItAndDragsItFromThere) {
    HiddenViewer v;
    ViewerState& s = v.s;
    build_cards(s);
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    const auto apply = [&](const std::string& body) {
        const Edited e = apply_batch(s, v.w, body);
        ASSERT_EQ(e.status, uint32_t(platform::ControlStatus::Ok)) << body << ": " << e.text;
    };
    apply("key #1 tx 0 -1.5 linear; 1 0 linear; 2 1.5 linear\nselect #1");
    ASSERT_EQ(s.pointer.picked_object, 0);
    s.pointer.gizmo_mode = 0;
    // Where the gizmo stands: on the box's centre as the pane shows it,
    // which the keys put at x = tx.
    // (A drag's pixels put the box within 0.03 of its aim.)
    const auto expect_gizmo_on_box = [&](float tx, float within = 1e-4f) {
        const Vec3 centre = centre_of_object(s, 0);
        EXPECT_NEAR(centre.x, tx, within) << "the box is not where its keys put it";
        float x = 0, y = 0;
        ASSERT_TRUE(on_pane(s, v.w, centre, x, y));
        const GizmoFrame f = gizmo_frame(s, v.w);
        ASSERT_TRUE(f.valid);
        EXPECT_NEAR(f.layout.origin_x, x, 0.5f);
        EXPECT_NEAR(f.layout.origin_y, y, 0.5f);
    };
    struct Time {
        const char* line;
        float tx;
    };
    for (const Time& at_time : {Time{"time 0.7", -0.45f}, Time{"time 1.5", 0.75f}}) {
        SCOPED_TRACE(at_time.line);
        apply(at_time.line);
        expect_gizmo_on_box(at_time.tx);
        if (::testing::Test::HasFatalFailure()) return;
    }

    // At 0.7 s the arrow drags the box on by 0.4 from where it shows; the
    // box and the gizmo go with the pointer, and the release keys it there.
    apply("time 0.7");
    const float reach = 0.4f;
    drag_x_arrow(v, reach, [&] {
        SCOPED_TRACE("while the button is down");
        expect_gizmo_on_box(-0.45f + reach, 0.03f);
    });
    if (::testing::Test::HasFatalFailure()) return;
    SCOPED_TRACE("released");
    expect_gizmo_on_box(-0.45f + reach, 0.03f);
    EXPECT_FLOAT_EQ(s.objects[0].t.x, 0) << "the keys carry the move";
    apply("time 1.5");
    expect_gizmo_on_box(0.75f, 1e-3f);
}

}  // namespace
