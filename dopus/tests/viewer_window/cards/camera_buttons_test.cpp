// The cameras card as a user meets it in a serving viewer: cameras added by
// a control line and by the card's "Add camera" get a button each, which
// the control listing names; a click on one cuts to its camera, and the
// pane then looks through it. The "All actors" button of the timeline card
// shows for a model whose clips move more than one character and flips
// whether each plays on its own clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/cameras_ids.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;
namespace tui = tarnwick::ui;

// A click, with the mouse, of the control `id` of the card that holds it
// (or of the timeline dock, which holds "All actors"); false when the card
// does not offer it (hidden or disabled).
bool click(OwnedViewer& v, int32_t id) {
    const tui::Rect r = id == timeline_ids::kAllActors
                            ? dock_control_rect(v.w, v.s.display_panel, timeline_ids::kCard, id)
                            : card_control_rect(v.w, v.s.display_panel, id);
    return click_middle(v.w, r);
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

Vec3 view_eye(const OwnedViewer& v) {
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    return view_camera_for(v.s, w, h).eye;
}

float distance(Vec3 a, Vec3 b) { return vec::length(vec::sub(a, b)); }

// Camera n's button as the card holds it now (the buttons are made again
// with every change of the list); null when there is none.
const tui::Button* camera_button(const DisplayPanel& p, int32_t n) {
    return dynamic_cast<const tui::Button*>(p.find_in_cards(cameras_ids::kCameraButtonBase + n));
}

// A profile of its own: the docks these tests show are kept with the
// viewer's settings, where the shared profile's would reach other tests.
struct OwnProfile {
    tw_test::Profile profile;
};

// A hidden window tall enough for the timeline dock, two boxes shown and
// served.
struct ServedBoxes : OwnProfile, OwnedViewer {
    ServedBoxes() : OwnedViewer(make_viewer_window(0, 900, 700, false)) {
        pump_until([&] { return window_ready(s); });
        show_two_boxes(s);
        commit_history_step(s);
        open_control_session(s.control, nullptr, {});
    }
};

TEST(CameraButtons, EachCameraGetsAButtonAndAClickCutsToIt) {
    ServedBoxes v;
    ViewerState& s = v.s;
    DisplayPanel& p = s.display_panel;
    const size_t fixed = count_of(read_text(s, v.w, "list controls cameras"), "\n");
    EXPECT_FALSE(click(v, cameras_ids::kLookThrough)) << "nothing to look through yet";

    // A camera far to the side from a line; a second from the view, with
    // the card's "Add camera".
    const Edited added = apply_batch(s, v.w, "camera add Side eye 12 1.5 0 aim 1 1.5 0\ncamera look off");
    ASSERT_EQ(added.status, 0u) << added.text;
    // The view back at its home orbit, away from where "Side" stands.
    reset_view(s, v.w);
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, v.w);
    ASSERT_GT(distance(view_eye(v), {12, 1.5f, 0}), 1.0f);
    ASSERT_TRUE(click(v, cameras_ids::kAddCamera)) << "the card is not offered after a camera was added";
    ASSERT_EQ(s.animation.cameras.size(), 2u);
    EXPECT_EQ(s.animation.cameras[1].name, "Camera 2");

    // The listing names the two buttons beside the card's own controls.
    const std::string listed = read_text(s, v.w, "list controls cameras");
    EXPECT_EQ(count_of(listed, "\n"), fixed + 2) << listed;
    EXPECT_NE(listed.find("Side"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Camera 2"), std::string::npos) << listed;
    // The new camera is the one cut to, and its button reads so.
    ASSERT_NE(camera_button(p, 0), nullptr);
    ASSERT_NE(camera_button(p, 1), nullptr);
    EXPECT_EQ(camera_button(p, 0)->text, u"Side");
    EXPECT_TRUE(camera_button(p, 1)->on);
    EXPECT_FALSE(camera_button(p, 0)->on);
    EXPECT_NE(read_text(s, v.w, "status").find("camera through Camera 2\n"), std::string::npos)
        << read_text(s, v.w, "status");

    // A click on "Side" cuts to it at the playhead: the pane looks
    // through it, from where the line put it.
    const Vec3 from_second = view_eye(v);
    ASSERT_TRUE(click(v, cameras_ids::kCameraButtonBase));
    EXPECT_EQ(active_camera(s.animation.tracks, float(s.anim_time), 2), 0);
    const std::string status_text = read_text(s, v.w, "status");
    EXPECT_NE(status_text.find("camera through Side\n"), std::string::npos) << status_text;
    const std::string cameras = read_text(s, v.w, "list cameras");
    const std::string first = cameras.substr(0, cameras.find('\n'));
    EXPECT_EQ(first.rfind("0 \"Side\" eye 12 1.5 0", 0), 0u) << cameras;
    EXPECT_EQ(first.substr(first.size() - 5), " live") << cameras;
    const Vec3 eye = view_eye(v);
    EXPECT_LT(distance(eye, {12, 1.5f, 0}), 0.05f) << eye.x << " " << eye.y << " " << eye.z;
    EXPECT_GT(distance(eye, from_second), 1.0f) << "the look did not change";
    EXPECT_TRUE(camera_button(p, 0)->on);
    EXPECT_FALSE(camera_button(p, 1)->on);
    EXPECT_EQ(p.tc.camera_name->text, u"Side");

    // A ninth camera has no room: "Add camera" is disabled at eight.
    for (int n = 2; n < cameras_ids::kMostCameras; ++n) ASSERT_TRUE(click(v, cameras_ids::kAddCamera)) << n;
    EXPECT_EQ(s.animation.cameras.size(), size_t(cameras_ids::kMostCameras));
    EXPECT_FALSE(click(v, cameras_ids::kAddCamera));
    EXPECT_NE(p.find_in_cards(cameras_ids::kCameraButtonBase + 7), nullptr);
}

// The card's own actions act on the camera shown, and the aim button says
// whether it follows a part.
TEST(CameraButtons, TheActionsFollowTheShownCamera) {
    ServedBoxes v;
    ViewerState& s = v.s;
    DisplayPanel& p = s.display_panel;
    ASSERT_EQ(apply_batch(s, v.w, "camera add A eye 12 1.5 0 aim 1 1.5 0\ncamera add B eye 0 1.5 12 aim 1 1.5 0").status,
              0u);
    ASSERT_TRUE(click(v, cameras_ids::kCameraButtonBase));
    ASSERT_EQ(active_camera(s.animation.tracks, float(s.anim_time), 2), 0);

    // Picked part: the shown camera follows it, and the button says so.
    s.pointer.picked_object = 1;
    sync_camera_list(camera_list_of(s), s.display_panel);
    ASSERT_TRUE(click(v, cameras_ids::kAimAtSelected));
    EXPECT_GE(s.animation.cameras[0].aim_node, 0);
    EXPECT_LT(s.animation.cameras[1].aim_node, 0);
    EXPECT_EQ(p.tc.aim_camera->text, u"Following");
    EXPECT_TRUE(p.tc.aim_camera->on);
    ASSERT_TRUE(click(v, cameras_ids::kAimAtSelected));
    EXPECT_LT(s.animation.cameras[0].aim_node, 0);
    EXPECT_EQ(p.tc.aim_camera->text, u"Aim at selected");

    // "Remove" drops the shown camera; B's button moves up to 530.
    ASSERT_TRUE(click(v, cameras_ids::kRemove));
    ASSERT_EQ(s.animation.cameras.size(), 1u);
    EXPECT_EQ(s.animation.cameras[0].name, "B");
    ASSERT_NE(camera_button(p, 0), nullptr);
    EXPECT_EQ(camera_button(p, 0)->text, u"B");
    EXPECT_EQ(camera_button(p, 1), nullptr);

    // A camera's name is listed as a name, never as a path or a value.
    ASSERT_EQ(apply_batch(s, v.w, "camera add \"a/b=c.d\" eye 0 9 0 aim 0 0 0").status, 0u);
    const std::string listed = read_text(s, v.w, "list controls cameras");
    EXPECT_NE(listed.find("cameras.\"a/b=c.d\" button\n"), std::string::npos) << listed;
}

// Two characters' clips: "All actors" shows, and a click lets each play on
// its own clock, a second puts them back on the picked clip's.
TEST(CameraButtons, AllActorsFlipsTheCharactersOwnClocks) {
    ServedBoxes v;
    ViewerState& s = v.s;
    DisplayPanel& p = s.display_panel;
    ASSERT_NE(p.tc.all_actors, nullptr);
    sync_camera_list(camera_list_of(s), s.display_panel);
    EXPECT_FALSE(p.tc.all_actors->visible) << "no characters, no button";

    // Two skeletons of one bone each, a clip on each.
    s.scene.bones.resize(2);
    s.scene.bones[1].parent = -1;
    s.scene.clips.resize(2);
    s.scene.clips[0].first_bone = 0;
    s.scene.clips[0].bone_count = 1;
    s.scene.clips[1].first_bone = 1;
    s.scene.clips[1].bone_count = 1;
    s.display_panel.set_clip_list({u"walk", u"wave"});
    sync_camera_list(camera_list_of(s), s.display_panel);
    ASSERT_TRUE(p.tc.all_actors->visible);
    EXPECT_FALSE(p.tc.all_actors->on);
    ASSERT_FALSE(s.anim.own_clocks);
    ASSERT_TRUE(click(v, timeline_ids::kAllActors));
    EXPECT_TRUE(s.anim.own_clocks);
    EXPECT_TRUE(p.tc.all_actors->on);
    EXPECT_EQ(read_text(s, v.w, "list actors").find("one clock"), std::string::npos);
    ASSERT_TRUE(click(v, timeline_ids::kAllActors));
    EXPECT_FALSE(s.anim.own_clocks);
    EXPECT_FALSE(p.tc.all_actors->on);
    EXPECT_EQ(read_text(s, v.w, "list actors").rfind("one clock: the picked clip\n", 0), 0u);
}

}  // namespace
