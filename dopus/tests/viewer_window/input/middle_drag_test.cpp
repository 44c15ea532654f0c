// The middle button over an opened model, pressed and dragged as the system
// delivers it: over the docked timeline it drags the timeline's times and
// leaves the view, over the rest of the side panel it starts nothing, and
// while the pane looks through a scene camera it pans that camera (its row
// chosen) or the view.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/track_view.h"
#include "test_support.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// Plays one whole middle drag: pointer to the start, press, move to the end, release. `keys`
// carries only modifiers such as MK_SHIFT. MK_MBUTTON is added for the press and the move after
// it, but not for the release, since a button-up message no longer reports its own button as down.
// SendMessageW returns once the window has handled the message, so callers can check the state
// straight away.
void middle_drag(HWND w, WPARAM keys, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    send_move(w, keys, x0, y0);
    SendMessageW(w, WM_MBUTTONDOWN, MK_MBUTTON | keys, at(x0, y0));
    send_move(w, MK_MBUTTON | keys, x1, y1);
    SendMessageW(w, WM_MBUTTONUP, keys, at(x1, y1));
}

// Exact equality is meant here: both poses are copies of the same target, so an untouched one
// compares equal and even a tiny pan counts as a change.
bool same_orbit(const OrbitPose& a, const OrbitPose& b) {
    return a.yaw == b.yaw && a.pitch == b.pitch && a.zoom == b.zoom && a.offset.x == b.offset.x &&
           a.offset.y == b.offset.y && a.offset.z == b.offset.z;
}

// The angles count as well as the position, because a free camera that looks around turns without
// moving.
bool same_place(const WalkPose& a, const WalkPose& b) {
    return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
           a.yaw == b.yaw && a.pitch == b.pitch;
}

// The pixels of rectangle `r` of the window as it paints itself.
std::vector<uint8_t> pixels_of(HWND w, const tarnwick::ui::Rect& r) {
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> all = client_pixels(w, width, height);
    std::vector<uint8_t> out;
    // The rectangle is clipped to the client area, so a part hanging over an edge adds no pixels.
    // A pixel starts at (y * width + x) * 4: with a width of 900, pixel (10, 2) starts at byte
    // 7240.
    for (int32_t y = std::max(r.y0, 0); y < std::min(r.y1, height); ++y)
        for (int32_t x = std::max(r.x0, 0); x < std::min(r.x1, width); ++x)
            out.insert(out.end(), all.begin() + (size_t(y) * width + x) * 4, all.begin() + (size_t(y) * width + x) * 4 + 4);
    return out;
}

}  // namespace

TEST(MiddleDrag, OverTheSidePanelItIsThePanels) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's CesiumMan sample is not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    HWND w = window_showing(model, 60000, 900, 700);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    RECT client{};
    GetClientRect(w, &client);
    p.timeline_dock_wanted = true;  // as the rail's Timeline entry shows it
    // The layout has to run after the dock is asked for, because the plot and strip rectangles
    // read below come from it.
    p.layout(client.right, client.bottom);
    ASSERT_TRUE(p.timeline_docked && p.tc.tracks && p.tc.tracks->visible);
    const tarnwick::ui::Rect plot = p.tc.tracks->plot_rect();
    ASSERT_FALSE(plot.empty());
    tarnwick::ui::Rect rail;
    for (const tarnwick::ui::Widget* e : p.rail_entries)
        if (e && e->visible && !e->rect.empty()) {
            rail = e->rect;
            break;
        }
    ASSERT_FALSE(rail.empty()) << "the panel shows no strip";

    // No case expects both the times and the view to move: a drag belongs to the panel or to the
    // pane. The same keys are tried over different places, so the place of the press decides the
    // outcome.
    const struct {
        const char* what;
        bool free_camera;
        WPARAM keys;
        int32_t x, y;           // the press; the drag goes 80 pixels right
        bool times_move, view_moves;
    } cases[] = {
        {"on the timeline's tracks the times follow the pointer", false, 0, (plot.x0 + plot.x1) / 2,
         (plot.y0 + plot.y1) / 2, true, false},
        {"the same with the free camera on", true, 0, (plot.x0 + plot.x1) / 2, (plot.y0 + plot.y1) / 2, true, false},
        {"the same with Shift, which pans the view over the pane", false, MK_SHIFT, (plot.x0 + plot.x1) / 2,
         (plot.y0 + plot.y1) / 2, true, false},
        {"on the panel's strip the free camera does not look", true, 0, (rail.x0 + rail.x1) / 2,
         (rail.y0 + rail.y1) / 2, false, false},
        {"Shift on the panel's strip pans nothing", false, MK_SHIFT, (rail.x0 + rail.x1) / 2, (rail.y0 + rail.y1) / 2,
         false, false},
        {"in the pane the free camera looks", true, 0, 200, 200, false, true},
        {"in the pane Shift pans the view", false, MK_SHIFT, 200, 200, false, true},
    };
    // The cases share one window and nothing is rewound between them, so each pass takes its own
    // baselines. The first three drags each start from the times the previous one left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.view_cameras.free_camera = c.free_camera;
        p.layout(client.right, client.bottom);
        const float start = p.tc.tracks->view_start;
        const OrbitPose orbit = s.view_cameras.orbit_target;
        const WalkPose walk = s.view_cameras.free_target;
        const std::vector<uint8_t> before = pixels_of(w, plot);
        middle_drag(w, c.keys, c.x, c.y, c.x + 80, c.y);
        EXPECT_EQ(s.pane_drag, Drag_None) << "the release ends the drag";
        EXPECT_NE(GetCapture(), w);
        // The tracks follow the pointer to the right, so the time at their left edge gets smaller.
        // This comparison sees only a decrease; the pixel comparison after it also notices a shift
        // the other way.
        EXPECT_EQ(p.tc.tracks->view_start < start, c.times_move) << "a drag to the right shows earlier times";
        EXPECT_EQ(pixels_of(w, plot) != before, c.times_move) << "the track view shows what its times say";
        // Shift pans and free camera looks may change different poses, so a change in either one
        // counts as the view moving.
        const bool moved = !same_orbit(orbit, s.view_cameras.orbit_target) ||
                           !same_place(walk, s.view_cameras.free_target);
        EXPECT_EQ(moved, c.view_moves);
    }
    s.view_cameras.free_camera = false;
    DestroyWindow(w);
}

TEST(MiddleDrag, LookingThroughASceneCameraPansIt) {
    const std::filesystem::path model = duck();
    if (model.empty()) GTEST_SKIP() << "the glTF samples are not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    HWND w = window_showing(model, 60000, 640, 480);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // Eye and aim share the height 60, so the camera looks level along z from 300 units away. A
    // vertical drag then shows up in the height of its eye, which is what the cases measure.
    const Edited added = apply_batch(s, w, "camera add Cam1 eye 0 60 300 aim 0 60 0");
    ASSERT_EQ(added.status, 0u) << added.text;
    ASSERT_GE(shown_camera_track(s), 0) << "the pane does not look through the new camera";

    const struct {
        const char* what;
        bool row_chosen;
        int32_t mode;  // while the button is down
        bool camera_moves, view_moves;
    } cases[] = {
        {"its row chosen, the camera pans and the view follows it", true, Drag_Track_Pan, true, true},
        {"its row not chosen, the view pans", false, Drag_View_Pan, false, true},
    };
    // The second case begins with the camera where the first one left it, so camera and orbit are
    // read again before each press.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The chosen row is the only thing that differs between the two cases; -1 means that no
        // special row is selected.
        s.scene_tree_state.selected_special_row = c.row_chosen ? kSceneCameraRowFirst : -1;
        const AnimCamera camera = camera_at(s.animation.cameras, s.animation.tracks, 0, float(s.anim_time));
        const OrbitPose orbit = s.view_cameras.orbit_target;
        send_move(w, 0, 200, 200);
        // The messages are sent one by one instead of through middle_drag, because the drag mode
        // has to be read while the button is still down.
        SendMessageW(w, WM_MBUTTONDOWN, MK_MBUTTON, at(200, 200));
        EXPECT_EQ(s.pane_drag, c.mode);
        send_move(w, MK_MBUTTON, 200, 160);
        SendMessageW(w, WM_MBUTTONUP, 0, at(200, 160));
        EXPECT_EQ(s.pane_drag, Drag_None);
        const AnimCamera now = camera_at(s.animation.cameras, s.animation.tracks, 0, float(s.anim_time));
        // The camera is evaluated from its tracks at the current time, and a height change of up
        // to 0.001 counts as standing still. The orbit check after it is exact and expects a
        // change in both cases, since the view follows the camera it looks through.
        EXPECT_EQ(std::fabs(now.eye.y - camera.eye.y) > 1e-3f, c.camera_moves) << "eye " << now.eye.y;
        EXPECT_EQ(!same_orbit(orbit, s.view_cameras.orbit_target), c.view_moves);
    }
    DestroyWindow(w);
}
