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
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/platform/child_process.h"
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
        s.frame_loop_on = true;
        switch (r.change) {
        case None: break;
        case LoopStopped: s.frame_loop_on = false; break;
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
        EXPECT_EQ(predict_cameras(s, 400, 300, 1.0 / 120, track, kTrackLength), r.predicted);
        EXPECT_EQ(s.view_cameras.orbit_shown.zoom, shown.zoom) << "predicting moved the view";
        EXPECT_EQ(s.view_cameras.orbit_shown.yaw, shown.yaw) << "predicting moved the view";
        s.frame_loop_on = false;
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
           !s.frame_loop_on && s.pane_renderer && !s.pane_renderer->busy() && !s.pane_renderer->has_result();
}

bool open_model(HWND w, const std::filesystem::path& file) {
    ViewerState& s = *viewer_state_of(w);
    if (!pump_until([&] { return s.opening.ready; })) return false;
    bool ended = false, shown = false;
    OpenOptions options;
    options.then = [&](bool ok) {
        ended = true;
        shown = ok;
    };
    const std::wstring path = file.wstring();
    if (!open_file(s, w, path.c_str(), options)) return false;
    return pump_until([&] { return ended; }, kSlowMs) && shown;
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
    if (open_model(w, folder / "tetrahedron.obj") &&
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
        ASSERT_TRUE(s.frame_loop_on) << "the wheel did not start the frame loop";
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
    ASSERT_TRUE(s.frame_loop_on);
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
    EXPECT_FALSE(predict_cameras(s, pw, ph, 1.0 / 120, track, kTrackLength)) << "a still view was predicted";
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

// This program again, running one test with two more variables set; its
// exit code and output.
DWORD run_this_test_again(const char* name, const std::vector<std::pair<const wchar_t*, const wchar_t*>>& env,
                          std::string& output) {
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    const std::wstring program(buffer, n);
    tw_test::TempDir dir;
    const std::filesystem::path out_path = dir.path() / "out.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 0xFFFF;
    const std::wstring filter = L"--gtest_filter=" + std::wstring(name, name + std::strlen(name));
    std::wstring line = platform::make_command_line(program, {filter});
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    for (const auto& [key, value] : env) SetEnvironmentVariableW(key, value);
    const BOOL made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                     nullptr, &startup, &process);
    for (const auto& [key, value] : env) SetEnvironmentVariableW(key, nullptr);
    CloseHandle(out);
    if (!made) return 0xFFFF;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, 110000);
    DWORD code = 0xFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 0xFFFE);
    CloseHandle(process.hProcess);
    std::ifstream in(out_path);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return code;
}

// TARNWICK_PANE_PREDICT is read once per process: a run of this program with
// it set to "off" checks that every frame of a zoom is rendered as asked.
TEST(PanePrediction, OffInTheEnvironmentEveryFrameIsRenderedAsAsked) {
    if (!std::getenv("TW_PREDICTION_OFF_RUN")) {
        pane_prediction_enabled();  // this process keeps its own reading
        std::string output;
        const DWORD code = run_this_test_again("PanePrediction.OffInTheEnvironmentEveryFrameIsRenderedAsAsked",
                                               {{L"TARNWICK_PANE_PREDICT", L"off"}, {L"TW_PREDICTION_OFF_RUN", L"1"}},
                                               output);
        EXPECT_EQ(code, 0u) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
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

#endif  // TW_RENDER_EXE

}  // namespace
