// The game controller in a real viewer window: the buttons through the
// controller poller over a scripted pad (no controller is attached here),
// the foreground rule, walk mode on and off, stepping through the places, and the
// walk step's turning and moving on a real walk ground (a flat floor of
// splats).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/viewer/walk_ground.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/pane/pad_foreground.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::ready_viewer_window;
using tarnwick::dopus::testing::test_host_frame;

// The scripted pad in slot 0.
std::atomic<WORD> g_buttons{0};
std::atomic<int16_t> g_lx{0}, g_ly{0}, g_rx{0}, g_ry{0};
std::atomic<DWORD> g_packet{1};

DWORD WINAPI scripted_pad(DWORD user, XINPUT_STATE* state) {
    if (user != 0) return ERROR_DEVICE_NOT_CONNECTED;
    *state = XINPUT_STATE{};
    state->dwPacketNumber = g_packet.load();
    state->Gamepad.wButtons = g_buttons.load();
    state->Gamepad.sThumbLX = g_lx.load();
    state->Gamepad.sThumbLY = g_ly.load();
    state->Gamepad.sThumbRX = g_rx.load();
    state->Gamepad.sThumbRY = g_ry.load();
    return ERROR_SUCCESS;
}

void set_pad(WORD buttons, int16_t lx = 0, int16_t ly = 0, int16_t rx = 0, int16_t ry = 0) {
    g_buttons = buttons, g_lx = lx, g_ly = ly, g_rx = rx, g_ry = ry;
    ++g_packet;
}

// A flat floor of splats 10 m across at y = 0.
SplatWalk* floor_walk() {
    std::vector<float> positions, rotations, scales, opacities;
    for (int x = -20; x <= 20; ++x)
        for (int z = -20; z <= 20; ++z) {
            positions.insert(positions.end(), {x * 0.25f, 0.0f, z * 0.25f});
            rotations.insert(rotations.end(), {0, 0, 0, 1});
            scales.insert(scales.end(), {0.15f, 0.02f, 0.15f});
            opacities.push_back(1);
        }
    return ts_walk_build_splats(positions.data(), rotations.data(), scales.data(), opacities.data(),
                                int64_t(opacities.size()));
}

// A walk controller for the window: the floor and the poller over the
// scripted pad, stopped when it goes.
struct ScriptedController {
    std::shared_ptr<WalkShared> shared = std::make_shared<WalkShared>();
    std::thread poller;
    explicit ScriptedController(HWND window) {
        shared->walk.store(floor_walk());
        shared->built.store(true);
        poller = std::thread([s = shared, window] { poll_controller(*s, window, VWM_WALK_UPDATE, scripted_pad, 1); });
    }
    ~ScriptedController() {
        shared->keep_going.store(false);
        poller.join();
    }
};

// The tests' windows share one display with other tests' windows, any of
// which may take the system's foreground: the controller here asks which
// window the test puts in front.
HWND g_front = nullptr;
HWND front_window() { return g_front; }

struct FrontWindow {
    FrontWindow() { set_pad_foreground_source(&front_window); }
    ~FrontWindow() { set_pad_foreground_source(nullptr); }
};

HWND other_top_level() {
    static HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 1300, 0, 100, 100, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    return other;
}

bool make_foreground(HWND top) {
    g_front = top;
    return top != nullptr;
}

// A press and its outcome: released first, so that the press is a new edge.
bool press(ViewerState& s, WORD buttons, const std::function<bool()>& outcome) {
    set_pad(0);
    if (!pump_until([&] { return s.pad_walk.pad_buttons == 0; })) return false;
    set_pad(buttons);
    return pump_until(outcome);
}

// The rail's "Walk" button shows walk mode.
bool walk_lit(const ViewerState& s) {
    auto* b = dynamic_cast<ui::IconButton*>(s.display_panel.find_control(toolbar_ids::kWalk));
    return b && b->on;
}

// A place of the places card at x, kept while walking when `walk`.
CapturePlace place_at(float x, bool walk = false) {
    CapturePlace p;
    p.name = L"Place " + std::to_wstring(int(x));
    p.position[0] = x;
    p.position[1] = 1.6f;
    p.yaw = 0.1f * x;
    p.pitch = 0;
    p.fov = 0.5f + 0.1f * x;
    p.flag = walk ? 1 : 0;
    return p;
}

TEST(PadWalk, ViewpointSteps) {
    struct Case {
        int32_t count, current, delta, expected;
    };
    const Case cases[] = {
        {0, -1, 1, -1}, {3, -1, -1, 2}, {3, -1, 1, 0}, {3, 2, 1, 0}, {3, 0, -1, 2}, {3, 1, 1, 2}, {1, 0, 1, 0},
        {3, 7, 1, 0},   // a stale index counts as none
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepped_viewpoint(c.count, c.current, c.delta), c.expected)
            << c.count << " from " << c.current << " by " << c.delta;
}

TEST(PadWalk, ButtonsCountOnlyInTheForeground) {
    HWND w = ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    s.handles.capture_places.places = {place_at(1), place_at(2), place_at(3)};
    FrontWindow front;
    set_pad(0);
    ASSERT_TRUE(other_top_level());
    ASSERT_TRUE(make_foreground(other_top_level()));
    ScriptedController controller(w);
    s.walk_ground = WalkGround::over(controller.shared);
    EXPECT_TRUE(walk_available(s));

    // A held in the background, then the window comes forward: no walk.
    set_pad(kPadA);
    ASSERT_TRUE(pump_until([&] { return s.pad_walk.pad_buttons == kPadA; }));
    EXPECT_FALSE(s.pad_walk.walk_on);
    EXPECT_EQ(read_walk_pad(s.walk_ground.get(), w).buttons, 0) << "the pad reads nothing in the background";
    ASSERT_TRUE(make_foreground(test_host_frame()));
    set_pad(kPadA, 0, 100);  // the same button with a stick inside the dead zone: a new packet, no change
    pump_until([] { return false; }, 200);
    EXPECT_FALSE(s.pad_walk.walk_on);

    // Released and pressed again in the foreground: walk mode, free camera.
    ASSERT_TRUE(press(s, kPadA, [&] { return s.pad_walk.walk_on; }));
    EXPECT_TRUE(s.view_cameras.free_camera);
    EXPECT_TRUE(walk_lit(s)) << "walking and the rail's Walk is dark";

    // D-pad left from no place: the last; right from the last: the first.
    ASSERT_TRUE(press(s, kPadLeft, [&] { return s.handles.chosen_place == 2; }));
    EXPECT_EQ(s.view_cameras.free_target.position.x, 3.0f);
    EXPECT_NEAR(s.display_panel.vertical_fov(), 0.8f, 0.02f);
    ASSERT_TRUE(press(s, kPadRight, [&] { return s.handles.chosen_place == 0; }));
    EXPECT_EQ(s.view_cameras.free_target.position.x, 1.0f);
    EXPECT_TRUE(s.pad_walk.walk_on);

    // Y leaves walk mode; A pressed with it does not enter it again.
    ASSERT_TRUE(press(s, kPadY | kPadA, [&] { return !s.pad_walk.walk_on; }));
    pump_until([] { return false; }, 100);
    EXPECT_FALSE(s.pad_walk.walk_on);
    EXPECT_FALSE(walk_lit(s)) << "the walk ended and the rail's Walk stays lit";

    // A place kept while walking enters walk mode (the walker is placed
    // anew there, which the next walk tick does at once).
    s.handles.capture_places.places[1].flag = 1;
    ASSERT_TRUE(press(s, kPadRight, [&] { return s.handles.chosen_place == 1; }));
    EXPECT_TRUE(s.pad_walk.walk_on);
    EXPECT_EQ(s.view_cameras.free_target.position.x, 2.0f) << "the walker stands at the place";
    s.walk_ground.reset();
    DestroyWindow(w);
}

// The eye after `steps` walk steps of `seconds` from the place at x 0.
Vec3 walk_from_start(ViewerState& s, HWND w, int steps, float seconds, float& yaw_turned) {
    go_to_capture_place(s, w, 0);
    const float yaw = s.view_cameras.free_target.yaw;
    for (int i = 0; i < steps; ++i) walk_step(s.walk_ground.get(), s.pad_walk, s.view_cameras, w, seconds);
    yaw_turned = angle_difference(yaw, s.view_cameras.free_target.yaw);
    return s.view_cameras.free_target.position;
}

TEST(PadWalk, TheWalkStepTurnsAndMoves) {
    HWND w = ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    CapturePlace start = place_at(0, true);
    start.position[1] = 1.7f;
    s.handles.capture_places.places = {start};
    FrontWindow front;
    make_foreground(test_host_frame());
    s.pad_walk.held_keys_in_use = true;

    // The right stick fully right for half a second turns 1.3 radians.
    {
        set_pad(0, 0, 0, 32767, 0);
        ScriptedController controller(w);
        s.walk_ground = WalkGround::over(controller.shared);
        ASSERT_TRUE(pump_until([&] { return s.walk_ground->pad().right_x == 1.0f; }));
        float turned = 0;
        walk_from_start(s, w, 1, 0.5f, turned);
        EXPECT_NEAR(std::fabs(turned), 1.3f, 1e-4f);
        EXPECT_TRUE(s.pad_walk.walk_started);
        set_walk_mode(s, w, false, false);
        s.walk_ground.reset();
    }

    // The left stick pushing forward with the forward key held moves as far
    // as the stick alone (the sum is kept at 1), and further than nothing.
    auto distance = [&](int16_t ly, int32_t key) {
        set_pad(0, 0, ly, 0, 0);
        ScriptedController controller(w);
        s.walk_ground = WalkGround::over(controller.shared);
        EXPECT_TRUE(pump_until([&] { return s.walk_ground->pad().left_y == (ly ? 1.0f : 0.0f); }));
        s.pad_walk.held_walk_keys = WalkKeys{};
        s.pad_walk.held_walk_keys.forward = key;
        float turned = 0;
        const Vec3 eye = walk_from_start(s, w, 8, 0.0625f, turned);
        set_walk_mode(s, w, false, false);
        s.walk_ground.reset();
        return std::sqrt(eye.x * eye.x + eye.z * eye.z);
    };
    const float still = distance(0, 0), stick = distance(32767, 0), both = distance(32767, 1), key = distance(0, 1);
    EXPECT_LT(still, 0.01f);
    EXPECT_GT(stick, 0.2f);
    EXPECT_NEAR(both, stick, 1e-4f);
    EXPECT_NEAR(key, stick, 1e-4f);
    DestroyWindow(w);
}

}  // namespace
