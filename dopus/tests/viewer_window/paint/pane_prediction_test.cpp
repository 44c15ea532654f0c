// The model pane's requests while the view moves and while input waits.
// A view the frame loop moves (the wheel's zoom easing in) is rendered with
// the camera the worker expects on screen when its frame lands, ahead of the
// camera the request was made with and never past where the view goes; its
// still is rendered as asked; TARNWICK_PANE_PREDICT=off renders every frame
// as asked. A preparation of a request on the UI thread gives way to a mouse
// button (or, while a drag shows a frame, any mouse message) waiting in the
// thread's queue, leaves that message in the queue and handles no message
// sent from another thread; the pane then asks again and shows the view.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/paint/frame_arrival.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/peer_process.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

TEST(PanePrediction, TheEnvironmentTurnsItOffWithZeroOrOffAlone) {
    const struct {
        const char* value;
        bool on;
    } rows[] = {
        {nullptr, true}, {"", true},    {"0", false},      {"off", false},     {"OFF", true},
        {"00", true},    {"1", true},   {"off ", true},    {" 0", true},       {"offoff0", true},
        {"no", true},    {"false", true}, {"0000000000", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(prediction_setting_on(r.value), r.on) << (r.value ? r.value : "(not set)");
}

// What refuses a track of cameras and what lets the worker follow the live
// camera instead, on a hidden window whose view the frame loop moves.
TEST(PanePrediction, OnlyTheOrbitCameraOfAMovingViewIsPredicted) {
    enum Change { None, LoopStopped, FreeCamera, HeldView, Glide, SceneCamera };
    const struct {
        const char* name;
        Change change;
        bool predicted;
    } rows[] = {
        {"the orbit easing to its target", None, true},
        {"the frame loop stopped", LoopStopped, false},
        {"the free camera", FreeCamera, false},
        {"a held view", HeldView, false},
        {"a glide", Glide, false},
        {"a scene camera looked through", SceneCamera, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HiddenViewer v;
        ViewerState& s = v.s;
        show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
        s.view_cameras.orbit_target.zoom = 2;  // the shown orbit eases toward it
        s.frame_loop.on = true;
        switch (r.change) {
        case None: break;
        case LoopStopped:
            s.frame_loop.on = false;
            break;
        case FreeCamera: s.view_cameras.free_camera = true; break;
        case HeldView: s.camera_view.held_view = true; break;
        case Glide: s.glide.active = true; break;
        case SceneCamera:
            s.animation.cameras.resize(1);
            s.animation.cameras[0].eye = {6, 0, 0};
            s.camera_choice = 0;
            s.camera_card.looked_through = true;
            break;
        }
        const OrbitPose shown = s.view_cameras.orbit_shown;
        Camera track[kTrackLength];
        EXPECT_EQ(predict_cameras(s, 400, 300, 1.0 / 120, track, kTrackLength),
                  r.predicted);
        EXPECT_EQ(s.view_cameras.orbit_shown.zoom, shown.zoom) << "predicting moved the view";
        EXPECT_EQ(s.view_cameras.orbit_shown.yaw, shown.yaw) << "predicting moved the view";
        s.frame_loop.on = false;
    }

    // The live camera: for a camera drag or the free camera, once the pane
    // has its renderer, and not through a scene camera.
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.pane_drag = Drag_Orbit;
    EXPECT_FALSE(helper_predicts(s)) << "no renderer yet";
    s.pane_renderer = std::make_unique<PaneRenderer>(&render_service(), v.w, VWM_PANE_FRAME);
    EXPECT_TRUE(helper_predicts(s));
    s.pane_drag = Drag_Gizmo;
    EXPECT_FALSE(helper_predicts(s)) << "a gizmo drag does not move the camera";
    s.view_cameras.free_camera = true;
    EXPECT_TRUE(helper_predicts(s));
    s.animation.cameras.resize(1);
    s.camera_choice = 0;
    s.camera_card.looked_through = true;
    EXPECT_FALSE(helper_predicts(s)) << "a scene camera is looked through";
    s.pane_drag = Drag_None;
}

// The preparation's cancel mode: a drag that shows a frame gives way to any
// mouse message, one that shows none yet to nothing; else a mouse button.
TEST(PanePreparation, TheCancelModeFollowsTheDragAndTheFrameShown) {
    const struct {
        int32_t drag;
        bool frame_shown;
        int32_t mode;
    } rows[] = {
        {Drag_None, true, prepare_cancel::kMouseButton},  {Drag_None, false, prepare_cancel::kMouseButton},
        {Drag_Orbit, true, prepare_cancel::kAnyMouse},    {Drag_Orbit, false, prepare_cancel::kNoInput},
        {Drag_Free_Walk, true, prepare_cancel::kAnyMouse}, {Drag_Light_Aim, true, prepare_cancel::kAnyMouse},
        {Drag_Gizmo, false, prepare_cancel::kNoInput},    {Drag_Track_Orbit, true, prepare_cancel::kAnyMouse},
        {Drag_Brush, true, prepare_cancel::kMouseButton}, {Drag_Region, false, prepare_cancel::kMouseButton},
    };
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    for (const auto& r : rows) {
        s.pane_drag = r.drag;
        s.pane_frame.frame_shown = r.frame_shown;
        s.shown_frame = r.frame_shown ? std::make_shared<const std::vector<uint8_t>>(size_t(16), uint8_t(0)) : nullptr;
        EXPECT_EQ(prepare_cancel_mode(s), r.mode) << "drag " << r.drag << ", frame shown " << r.frame_shown;
    }
    s.pane_drag = Drag_None;
}

// Empties this thread's queue of posted and input messages, unhandled.
void drain_queue() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT | PM_QS_POSTMESSAGE)) {
    }
}

// The cases that send real input move the display's pointer and press its
// buttons, which would reach the windows of the tests beside them: they run
// on a display of their own (viewer_window.PanePreparationInput).
bool drives_the_display() { return std::getenv("TW_DRIVES_THE_DISPLAY") != nullptr; }
constexpr const char* kDisplayRun = "sends input to the display; run by viewer_window.PanePreparationInput";

void send_mouse(DWORD flags, DWORD data = 0, LONG dx = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = data;
    in.mi.dx = dx;
    SendInput(1, &in, sizeof in);
}

void send_key(WORD key, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

// The cancel check against the user's input waiting in the thread's queue
// (the pointer over this program's window): what gives way in which mode;
// the input is still there after the check.
TEST(PanePreparationInput, WaitingMouseInputAbandonsItInItsModeAndStaysQueued) {
    if (!drives_the_display()) GTEST_SKIP() << kDisplayRun;
    enum Input { Nothing, LeftDown, RightUp, MiddleDown, SideDown, Move, Wheel, Key };
    const struct {
        int32_t mode;
        Input input;
        bool abandoned;
    } rows[] = {
        {prepare_cancel::kMouseButton, LeftDown, true}, {prepare_cancel::kMouseButton, RightUp, true},
        {prepare_cancel::kMouseButton, MiddleDown, true}, {prepare_cancel::kMouseButton, SideDown, true},
        {prepare_cancel::kMouseButton, Move, false},    {prepare_cancel::kMouseButton, Key, false},
        {prepare_cancel::kMouseButton, Nothing, false}, {prepare_cancel::kAnyMouse, Move, true},
        {prepare_cancel::kAnyMouse, Wheel, true},       {prepare_cancel::kAnyMouse, LeftDown, true},
        {prepare_cancel::kAnyMouse, Key, false},        {prepare_cancel::kAnyMouse, Nothing, false},
        {prepare_cancel::kNoInput, LeftDown, false},    {prepare_cancel::kNoInput, Move, false},
    };
    HiddenViewer v;
    // The pointer's input comes to this thread: its host frame holds the
    // capture.
    const HWND frame = test_host_frame();
    SetForegroundWindow(frame);
    SetCapture(frame);
    SetCursorPos(200, 200);
    pump_until([] { return false; }, 100);
    drain_queue();
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << r.mode << ", input " << r.input);
        UINT first = WM_MOUSEFIRST, last = WM_MOUSELAST;
        switch (r.input) {
        case Nothing: break;
        case LeftDown: send_mouse(MOUSEEVENTF_LEFTDOWN); break;
        case RightUp: send_mouse(MOUSEEVENTF_RIGHTUP); break;
        case MiddleDown: send_mouse(MOUSEEVENTF_MIDDLEDOWN); break;
        case SideDown: send_mouse(MOUSEEVENTF_XDOWN, XBUTTON1); break;
        case Move: send_mouse(MOUSEEVENTF_MOVE, 0, 3); break;
        case Wheel: send_mouse(MOUSEEVENTF_WHEEL, WHEEL_DELTA); break;
        case Key:
            send_key(VK_SHIFT, false);
            first = WM_KEYFIRST, last = WM_KEYLAST;
            break;
        }
        // The check tells of input not looked at yet (as input that came
        // during the paint is): nothing peeks before it.
        MSG m;
        PrepareCancel cancel{r.mode, GetCurrentThreadId()};
        EXPECT_EQ(prepare_abandoned(&cancel), r.abandoned);
        // Another thread's check (a helper of the preparation) never looks
        // at this queue.
        PrepareCancel elsewhere{r.mode, GetCurrentThreadId() + 1};
        EXPECT_FALSE(prepare_abandoned(&elsewhere));
        if (r.input != Nothing) {
            EXPECT_TRUE(PeekMessageW(&m, nullptr, first, last, PM_NOREMOVE | PM_QS_INPUT)) << "the input left the queue";
        }
        // The buttons pressed are let go again.
        if (r.input == LeftDown) send_mouse(MOUSEEVENTF_LEFTUP);
        if (r.input == MiddleDown) send_mouse(MOUSEEVENTF_MIDDLEUP);
        if (r.input == SideDown) send_mouse(MOUSEEVENTF_XUP, XBUTTON1);
        if (r.input == Key) send_key(VK_SHIFT, true);
        pump_until([] { return false; }, 30);
        drain_queue();
    }
    ReleaseCapture();
}

// A message another thread sends while the check looks at the queue is
// handled after the check, not inside it (inside a paint).
TEST(PanePreparation, TheCheckHandlesNoMessageSentFromAnotherThread) {
    static std::atomic<int> handled{0};
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_APP + 7) {
            handled.fetch_add(1);
            return 1;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnwickPreparationSendTarget";
    RegisterClassW(&wc);
    HWND target = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(target);
    handled = 0;
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        sent = true;
        SendMessageW(target, WM_APP + 7, 0, 0);
    });
    while (!sent) Sleep(1);
    Sleep(100);  // the send waits in this thread's queue
    PrepareCancel cancel{prepare_cancel::kAnyMouse, GetCurrentThreadId()};
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(prepare_abandoned(&cancel));
        Sleep(5);
    }
    EXPECT_EQ(handled.load(), 0) << "the check handled a message sent from another thread";
    ASSERT_TRUE(pump_until([] { return handled.load() == 1; }));
    sender.join();
    DestroyWindow(target);
}

#ifdef TW_RENDER_EXE

constexpr int32_t kSlowMs = 100000;  // a cold helper on a software device under wine

// A frame the worker drew: the camera its request was made with and the
// camera it rendered.
struct SeenFrame {
    Camera asked, rendered;
    bool interactive = false;
};

// Dispatches this thread's messages until `done` or the time-out. The pane's
// frames are taken as the window takes them, each drawn one noted first.
bool pump_frames(ViewerState& s, HWND w, std::vector<SeenFrame>& seen, const std::function<bool()>& done,
                 int32_t timeout_ms) {
    const DWORD end = GetTickCount() + DWORD(timeout_ms);
    MSG m{}, held_tick{};
    bool held = false;
    while (!done()) {
        if (int32_t(GetTickCount() - end) > 0) return false;
        // Two filtered looks, as pump_until takes them (quit messages left
        // alone): after such a look took the input, the queue's word of the
        // input it holds may stay set, which must not hold the pane back.
        while (PeekMessageW(&m, nullptr, 0, WM_QUIT - 1, PM_REMOVE) ||
               PeekMessageW(&m, nullptr, WM_QUIT + 1, 0xFFFFFFFF, PM_REMOVE)) {
            // The frame loop's next step waits for the frame in flight, as
            // on a device that draws within a tick: a software device under
            // wine would otherwise see every moving frame give way to the
            // next view.
            if (m.message == VWM_FRAME_TICK && m.hwnd == w && s.pane_renderer && s.pane_renderer->busy()) {
                held_tick = m;
                held = true;
                continue;
            }
            if (m.message == VWM_PANE_FRAME && m.hwnd == w && s.pane_renderer) {
                std::unique_ptr<PaneFrame> frame = s.pane_renderer->take_frame();
                if (frame && frame->snapshot && !frame->outcome.pixels.empty())
                    seen.push_back({frame->snapshot->camera, frame->camera, frame->snapshot->interactive});
                if (frame) land_pane_frame(s, w, std::move(frame));
                if (held && !s.pane_renderer->busy()) {
                    held = false;
                    PostMessageW(w, held_tick.message, held_tick.wParam, held_tick.lParam);
                }
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (held && !(s.pane_renderer && s.pane_renderer->busy())) {
            held = false;
            PostMessageW(w, held_tick.message, held_tick.wParam, held_tick.lParam);
        }
        if (done()) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

// The pane shows the still frame of its current view and asks nothing more.
bool settled_now(ViewerState& s, HWND w) {
    UpdateWindow(w);
    const PaneFrameState& p = s.pane_frame;
    return s.shown_frame && p.shown_key != 0 && p.requested_key == p.shown_key && !p.refine_pending &&
           !s.frame_loop.on && s.pane_renderer && !s.pane_renderer->busy() && !s.pane_renderer->has_result();
}


// A 320 x 240 window on a tetrahedron opened from `folder`, once its still
// frame is shown; null when that failed.
HWND window_on_tetrahedron(const std::filesystem::path& folder) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    const std::string obj = "v -0.6 -0.4 -0.3\nv 0.7 -0.4 -0.2\nv 0.0 -0.4 0.6\nv 0.1 0.8 0.0\n"
                            "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    tw_test::write_all(folder / "tetrahedron.obj", std::vector<uint8_t>(obj.begin(), obj.end()));
    HWND w = make_viewer_window(0, 320, 240);
    if (!w) return nullptr;
    ViewerState& s = *viewer_state_of(w);
    std::vector<SeenFrame> ignored;
    if (open_when_ready(w, folder / "tetrahedron.obj", kSlowMs).shown &&
        pump_frames(s, w, ignored, [&] { return settled_now(s, w); }, kSlowMs))
        return w;
    ADD_FAILURE() << "the model was not shown: " << s.pane_frame.helper_text;
    DestroyWindow(w);
    return nullptr;
}

// Three notches of the wheel over the pane, beside the side panel.
void wheel_nearer(ViewerState& s, HWND w) {
    POINT at{40, 120};
    while (s.display_panel.over_panel(at.x, at.y, 0) && at.y > 20) at.y -= 10;
    ClientToScreen(w, &at);
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, 360), MAKELPARAM(at.x, at.y));
}

float eye_distance(const Camera& c) {
    const float dx = c.eye.x - c.target.x, dy = c.eye.y - c.target.y, dz = c.eye.z - c.target.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool same_view(const Camera& a, const Camera& b) { return std::memcmp(&a, &b, sizeof(Camera)) == 0; }

int moving_frames(const std::vector<SeenFrame>& seen) {
    int n = 0;
    for (const SeenFrame& f : seen) n += f.interactive;
    return n;
}

// Wheels the view nearer, in bursts, until two moving frames were drawn
// (the moving frames of a burst may all give way to the next view); each
// burst runs until the pane shows its still. What was drawn goes to `seen`.
void zoom_in_bursts(ViewerState& s, HWND w, std::vector<SeenFrame>& seen) {
    for (int burst = 0; burst < 6 && moving_frames(seen) < 2; ++burst) {
        wheel_nearer(s, w);
        ASSERT_TRUE(s.frame_loop.on) << "the wheel did not start the frame loop";
        ASSERT_TRUE(pump_frames(s, w, seen, [&] { return settled_now(s, w); }, kSlowMs)) << s.pane_frame.helper_text;
    }
}

TEST(PanePrediction, AZoomingViewIsRenderedAheadOfItsRequestAndItsStillAsAsked) {
    ASSERT_TRUE(pane_prediction_enabled()) << "TARNWICK_PANE_PREDICT is set for this run";
    tw_test::TempDir dir;
    HWND w = window_on_tetrahedron(dir.path());
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    const float start = eye_distance(orbit_camera_for(s, pw, ph));

    // Just after the wheel: the track a request carries now. Entry 0 is the
    // pane's camera, each later one nearer by a smaller step, one near plane.
    wheel_nearer(s, w);
    ASSERT_TRUE(s.frame_loop.on);
    const Camera now = orbit_camera_for(s, pw, ph);
    Camera track[kTrackLength];
    ASSERT_TRUE(predict_cameras(s, pw, ph, 1.0 / 120, track, kTrackLength));
    EXPECT_EQ(std::memcmp(&track[0].eye, &now.eye, sizeof now.eye), 0);
    EXPECT_EQ(std::memcmp(&track[0].target, &now.target, sizeof now.target), 0);
    EXPECT_LE(track[0].near_z, now.near_z);
    for (int k = 1; k < kTrackLength; ++k) {
        EXPECT_LT(eye_distance(track[k]), eye_distance(track[k - 1])) << "entry " << k << " does not move nearer";
        EXPECT_EQ(track[k].near_z, track[0].near_z) << "entry " << k;
        if (k > 1) {
            EXPECT_LT(eye_distance(track[k - 1]) - eye_distance(track[k]),
                      eye_distance(track[k - 2]) - eye_distance(track[k - 1]))
                << "the view does not ease in at entry " << k;
        }
    }
    EXPECT_TRUE(same_view(orbit_camera_for(s, pw, ph), now)) << "predicting moved the view";

    std::vector<SeenFrame> seen;
    ASSERT_TRUE(pump_frames(s, w, seen, [&] { return settled_now(s, w); }, kSlowMs)) << s.pane_frame.helper_text;
    zoom_in_bursts(s, w, seen);
    EXPECT_FALSE(predict_cameras(s, pw, ph, 1.0 / 120, track, kTrackLength))
        << "a still view was predicted";
    const float end = eye_distance(orbit_camera_for(s, pw, ph));
    ASSERT_LT(end, start) << "the wheel did not bring the view nearer";

    // Each moving frame shows its view at the time the worker expected it on
    // screen: nearer than asked (or where asked), never past the zoom's end.
    int moving = 0, ahead = 0;
    for (const SeenFrame& f : seen) {
        if (!f.interactive) {
            EXPECT_TRUE(same_view(f.rendered, f.asked)) << "a still was not rendered as asked";
            continue;
        }
        ++moving;
        const float asked = eye_distance(f.asked), rendered = eye_distance(f.rendered);
        EXPECT_LE(rendered, asked * (1 + 1e-5f)) << "a moving frame was rendered behind its request";
        EXPECT_GE(rendered, end * (1 - 1e-5f)) << "a moving frame was rendered past where the view goes";
        EXPECT_LE(f.rendered.near_z, f.asked.near_z);
        if (rendered < asked * (1 - 1e-6f)) ++ahead;
    }
    ASSERT_GT(moving, 0) << "no moving frame was drawn";
    EXPECT_GT(ahead, 0) << "no moving frame was rendered ahead of its request";
    EXPECT_TRUE(same_view(s.pane_frame.frame_camera, orbit_camera_for(s, pw, ph)))
        << "the pane does not end on its view";
    DestroyWindow(w);
}

// TARNWICK_PANE_PREDICT is read once per process: a run of this program with
// it set to "off" checks that every frame of a zoom is rendered as asked.
TEST(PanePrediction, OffInTheEnvironmentEveryFrameIsRenderedAsAsked) {
    if (!std::getenv("TW_PREDICTION_OFF_RUN")) {
        pane_prediction_enabled();  // this process keeps its own reading
        const PeerRun again =
            run_program(test_program_path(), {L"--gtest_filter=PanePrediction.OffInTheEnvironment*"},
                        {{L"TARNWICK_PANE_PREDICT", L"off"}, {L"TW_PREDICTION_OFF_RUN", L"1"}}, 110000);
        EXPECT_EQ(again.exit_code, 0u) << again.text();
        EXPECT_TRUE(again.has_line("[  PASSED  ] 1 test")) << again.text();
        return;
    }
    ASSERT_FALSE(pane_prediction_enabled());
    tw_test::TempDir dir;
    HWND w = window_on_tetrahedron(dir.path());
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    wheel_nearer(s, w);
    Camera track[kTrackLength];
    EXPECT_FALSE(predict_cameras(s, pw, ph, 1.0 / 120, track, kTrackLength));
    std::vector<SeenFrame> seen;
    ASSERT_TRUE(pump_frames(s, w, seen, [&] { return settled_now(s, w); }, kSlowMs));
    zoom_in_bursts(s, w, seen);
    ASSERT_GT(moving_frames(seen), 0) << "no moving frame was drawn";
    for (const SeenFrame& f : seen) EXPECT_TRUE(same_view(f.rendered, f.asked)) << "interactive " << f.interactive;
    DestroyWindow(w);
}

// The tetrahedron with a checker map over it, its picture not yet decoded
// (as a map the opening left for later): every request built for it decodes
// the map, and reports its progress to the cancel check.
Scene tetrahedron_with_undecoded_map() {
    Scene scene = tetrahedron();
    scene.uvs = SharedVec<Vec2>(std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    Material m;
    m.base_color_texture = 0;
    scene.materials = {m};
    std::vector<uint8_t> bgra(size_t(256) * 256 * 4);
    for (size_t i = 0; i < size_t(256) * 256; ++i) {
        const bool light = (((i % 256) / 32) + ((i / 256) / 32)) % 2 == 0;
        bgra[i * 4] = bgra[i * 4 + 1] = bgra[i * 4 + 2] = light ? 230 : 40;
        bgra[i * 4 + 3] = 255;
    }
    SceneTexture map;
    map.name = "checker.png";
    map.source = SharedVec<uint8_t>(encode_png(bgra, 256, 256, png_alpha_opaque));
    map.source_width = map.source_height = 256;
    scene.textures.push_back(std::move(map));
    return scene;
}

// A click waiting while the pane prepares its next request on the UI thread
// (decoding the map) abandons the
// preparation: nothing is asked and the click is still queued; once it was
// handled the pane asks again and shows the view. Without input waiting the
// same preparation asks.
TEST(PanePreparationInput, AClickWaitingDuringAPreparationAbandonsItAndThePaneThenShowsTheView) {
    if (!drives_the_display()) GTEST_SKIP() << kDisplayRun;
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    OwnedViewer v(make_viewer_window(0, 320, 240));
    ViewerState& s = v.s;
    HWND w = v.w;
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    s.scene = tetrahedron_with_undecoded_map();
    s.file_path = L"checker.obj";
    s.content_kind = ContentKind::model;
    InvalidateRect(w, nullptr, FALSE);
    std::vector<SeenFrame> seen;
    ASSERT_TRUE(pump_frames(s, w, seen, [&] { return settled_now(s, w); }, kSlowMs)) << s.pane_frame.helper_text;
    ASSERT_EQ(s.pane_frame.prepared_scene_id, s.scene.scene_id) << "the next request is not prepared on the UI thread";
    ASSERT_TRUE(s.scene.textures[0].texels.empty());

    POINT at{40, 120};
    while (s.display_panel.over_panel(at.x, at.y, 0) && at.y > 20) at.y -= 10;
    POINT screen = at;
    ClientToScreen(w, &screen);
    SetCursorPos(screen.x, screen.y);

    // A click waits: it abandons the preparation and stays queued. The
    // model changed in place (as an edit changes it), so the request is
    // built anew and its map decoded again.
    SetCapture(w);
    ++s.scene.revision;
    wheel_nearer(s, w);
    const uint64_t asked = s.pane_frame.request_counter;
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    UpdateWindow(w);
    MSG m;
    EXPECT_EQ(s.pane_frame.request_counter, asked) << "a request was made with a click waiting";
    EXPECT_EQ(s.pane_frame.requested_key, 0u) << "the next paint would not ask again";
    EXPECT_TRUE(PeekMessageW(&m, w, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE | PM_QS_INPUT)) << "the click is gone";

    // The click is handled (a press and a release in place); the pane asks
    // again and ends on its view.
    send_mouse(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pump_frames(s, w, seen, [&] { return settled_now(s, w) && s.pane_drag == Drag_None; }, kSlowMs))
        << s.pane_frame.helper_text;
    EXPECT_GT(s.pane_frame.request_counter, asked);
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    EXPECT_TRUE(same_view(s.pane_frame.frame_camera, orbit_camera_for(s, pw, ph))) << "the pane does not show its view";
    if (GetCapture() == w) ReleaseCapture();
}

#endif  // TW_RENDER_EXE

}  // namespace
