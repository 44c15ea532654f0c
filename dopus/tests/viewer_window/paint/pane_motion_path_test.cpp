// The picked object's motion path over the model pane, through the real
// render helper: two boxes, one keyed across the pane by edit lines and
// picked with a click. The path shows in the pane (amber behind the
// playhead, white ahead of it, a mark at each key, the current key as a
// dot), the travelled part grows as the playhead moves on, and with the
// keys taken off the path's pixels go.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/pane_frames.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

#ifdef TW_RENDER_EXE

constexpr int32_t kFrameMs = 100000;  // a cold helper on a software device under wine

struct PathPixels {
    int64_t white = 0, amber = 0;
};

bool whitish(const uint8_t* px) { return px[0] > 205 && px[1] > 205 && px[2] > 205; }
// #E8A33D over the picture, as the line's edges blend it: green near 0.7 of
// red, blue under 0.4 of it (the orange pick outline has green at 0.55).
bool amberish(const uint8_t* px) {
    const int r = px[2], g = px[1], b = px[0];
    return r > 140 && g * 100 > r * 62 && g * 100 < r * 78 && b * 10 < r * 4;
}

// The pane's pixels beside the side panel in the path's two colours; the
// pane is BGRA.
PathPixels path_pixels(const ViewerState& s) {
    PathPixels n;
    const OffscreenDC& f = s.pane_dcs[0];
    const auto* p = static_cast<const uint8_t*>(f.bits);
    if (!p) return n;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            if (s.display_panel.over_panel(x, y, 24)) continue;
            const uint8_t* px = p + (size_t(y) * size_t(f.width) + size_t(x)) * 4;
            n.white += whitish(px) ? 1 : 0;
            n.amber += amberish(px) ? 1 : 0;
        }
    return n;
}

// Whether a pixel of `test` lies within 3 px of (x, y) in `pixels` (BGRA
// rows of the pane's width).
template <class Test>
bool near_pixel(const std::vector<uint8_t>& pixels, int32_t width, float x, float y, Test test) {
    const int32_t height = width > 0 ? int32_t(pixels.size() / 4 / size_t(width)) : 0;
    for (int32_t dy = -3; dy <= 3; ++dy)
        for (int32_t dx = -3; dx <= 3; ++dx) {
            const int32_t px = int32_t(x) + dx, py = int32_t(y) + dy;
            if (px >= 0 && py >= 0 && px < width && py < height &&
                test(&pixels[(size_t(py) * size_t(width) + size_t(px)) * 4]))
                return true;
        }
    return false;
}

// The pane's picture to look at, with TW_WRITE_PANE_PATH set.
void keep_pane(const ViewerState& s, const char* suffix) { tarnwick::dopus::testing::keep_pane(s, "TW_WRITE_PANE_PATH", suffix); }

bool frame_shown(HWND w, ViewerState& s, uint64_t before) { return tarnwick::dopus::testing::frame_shown(w, s, before, kFrameMs); }

// Where a world point shows in the pane.
bool on_pane(const ViewerState& s, HWND w, Vec3 p, float& x, float& y) {
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    return project_to_pixel(view_camera_for(s, pw, ph), pw, ph, p, x, y);
}

void click(HWND w, float x, float y) {
    send_move(w, 0, int32_t(x), int32_t(y));
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(int32_t(x), int32_t(y)));
    SendMessageW(w, WM_LBUTTONUP, 0, at(int32_t(x), int32_t(y)));
}

void expect_ok(ViewerState& s, HWND w, const std::string& body) {
    const Edited e = apply_batch(s, w, body);
    ASSERT_EQ(e.status, uint32_t(tp::ControlStatus::Ok)) << body << ": " << e.text;
}

// The pane's pixels as they stand (BGRA), with the panel's part blanked.
std::vector<uint8_t> pane_copy(const ViewerState& s) {
    const OffscreenDC& f = s.pane_dcs[0];
    const auto* p = static_cast<const uint8_t*>(f.bits);
    if (!p) return {};
    std::vector<uint8_t> out(p, p + size_t(f.width) * size_t(f.height) * 4);
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x)
            if (s.display_panel.over_panel(x, y, 24)) std::memset(&out[(size_t(y) * size_t(f.width) + size_t(x)) * 4], 0, 4);
    return out;
}

// Pixels of `test` in `now` that were not in `before`.
template <class Test>
int64_t gained(const std::vector<uint8_t>& now, const std::vector<uint8_t>& before, Test test) {
    int64_t n = 0;
    for (size_t i = 0; i + 4 <= now.size() && i + 4 <= before.size(); i += 4) n += test(&now[i]) && !test(&before[i]) ? 1 : 0;
    return n;
}

// Paints the pane once the frame after `before` shows (or now, for 0 after
// a change that asks no new frame).
void settle(HWND w, ViewerState& s, uint64_t before) {
    if (before != 0) {
        ASSERT_TRUE(frame_shown(w, s, before)) << "the card says: " << std::string(s.pane_frame.helper_text);
    }
    pump_until([] { return false; }, 1500);
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
}

// `rest_x` is the first box's own translation as its file gave it, its
// vertices where that puts them: its keys move it from rest_x - 1.5 to
// rest_x + 1.5, so that it shows from x = -1.5 to 1.5 either way.
void picked_path_case(float rest_x) {
    SCOPED_TRACE("the box's own translation " + std::to_string(rest_x));
    OwnedViewer v(make_viewer_window(0, 640, 420, true));
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.scene.nodes[0].local_transform.m[12] = rest_x;
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    // Over two seconds; at 1 s the box stands where it rests.
    char keys[96];
    std::snprintf(keys, sizeof keys, "key #1 tx 0 %g; 2 %g linear\ntime 1", rest_x - 1.5, rest_x + 1.5);
    expect_ok(s, v.w, keys);
    InvalidateRect(v.w, nullptr, FALSE);
    UpdateWindow(v.w);
    ASSERT_TRUE(frame_shown(v.w, s, 0)) << "the card says: " << std::string(s.pane_frame.helper_text);
    settle(v.w, s, 0);
    EXPECT_TRUE(IsRectEmpty(&s.repaint.motion_path_seen)) << "a path with nothing picked";

    // A click on the box picks it: its path shows, travelled (amber) from
    // the first key to the box, white on to the last key.
    const Bounds b = object_world_bounds(s, 0);
    float bx = 0, by = 0;
    ASSERT_TRUE(on_pane(s, v.w, {(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, (b.min_z + b.max_z) / 2}, bx, by));
    click(v.w, bx, by);
    ASSERT_EQ(s.pointer.picked_object, 0);
    settle(v.w, s, 0);
    keep_pane(s, "-picked.ppm");
    const std::vector<uint8_t> picked = pane_copy(s);
    const int32_t width = s.pane_dcs[0].width;
    const auto painted_near = [&](float x, float y, auto test) { return near_pixel(pane_copy(s), width, x, y, test); };
    float fx = 0, fy = 0, qx = 0, qy = 0, ex = 0, ey = 0, px = 0, py = 0;
    ASSERT_TRUE(on_pane(s, v.w, {-1.5f, 1.5f, 0}, fx, fy));  // the first key
    ASSERT_TRUE(on_pane(s, v.w, {-1.3f, 1.5f, 0}, qx, qy));  // travelled by 1 s
    ASSERT_TRUE(on_pane(s, v.w, {1.5f, 1.5f, 0}, ex, ey));   // the last key
    ASSERT_TRUE(on_pane(s, v.w, {1.3f, 1.5f, 0}, px, py));   // travelled between 1.5 s and 2 s
    EXPECT_TRUE(painted_near(qx, qy, amberish)) << "the path's start is not travelled";
    EXPECT_TRUE(painted_near(ex, ey, whitish)) << "no key mark at the path's end";
    const RECT seen = s.repaint.motion_path_seen;
    for (const auto& [x, y] : {std::pair{fx, fy}, std::pair{ex, ey}})
        EXPECT_TRUE(x > float(seen.left) && x < float(seen.right) && y > float(seen.top) && y < float(seen.bottom))
            << x << ", " << y << " lies outside the path's rectangle";
    const PathPixels at_one = path_pixels(s);

    // The playhead moves on: more of the path is travelled, not yet the
    // piece near the end.
    expect_ok(s, v.w, "time 1.5");
    settle(v.w, s, s.pane_frame.shown_key);
    keep_pane(s, "-later.ppm");
    EXPECT_GT(path_pixels(s).amber, at_one.amber + 40) << "the travelled part did not grow";
    EXPECT_FALSE(painted_near(px, py, amberish)) << "the path near its end is travelled at 1.5 s";
    // At the last key the whole path is travelled and the key there is the
    // current one.
    expect_ok(s, v.w, "time 2");
    settle(v.w, s, s.pane_frame.shown_key);
    keep_pane(s, "-end.ppm");
    EXPECT_TRUE(painted_near(px, py, amberish)) << "the path near its end is not travelled at 2 s";
    EXPECT_TRUE(painted_near(ex, ey, amberish)) << "no current key mark at the path's end";

    // Back at 1 s with the keys taken off the box stands where it stood,
    // picked as before, and the path is gone: it made the white and amber
    // pixels it leaves.
    expect_ok(s, v.w, "time 1\nunkey #1 tx");
    settle(v.w, s, s.pane_frame.shown_key);
    ASSERT_EQ(s.pointer.picked_object, 0);
    keep_pane(s, "-unkeyed.ppm");
    const std::vector<uint8_t> unkeyed = pane_copy(s);
    EXPECT_GT(gained(picked, unkeyed, whitish), 40) << "no white part of the path";
    EXPECT_GT(gained(picked, unkeyed, amberish), 40) << "no travelled part of the path";
    EXPECT_FALSE(painted_near(qx, qy, amberish)) << "amber where the path was";
    EXPECT_TRUE(IsRectEmpty(&s.repaint.motion_path_seen));
}

TEST(PaneMotionPath, ThePickedObjectsPathShowsWithItsTravelledPartAndKeys) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    for (const float rest_x : {0.0f, 1.0f}) picked_path_case(rest_x);
}

#endif

}  // namespace
