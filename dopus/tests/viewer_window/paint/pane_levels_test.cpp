// A model of a million triangles through the real render helper: once a
// frame of it is on screen the window asks the chain store for its levels of
// detail, once; the frames of an orbit drag are then drawn with a level, the
// settled frame after it with the same level, and the settled picture of a
// view stays within a tolerance of the one drawn before the chain existed
// (the whole mesh); the file
// opened again (another version of the model) draws without the old chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/viewer/lod_store.h"
#include "test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::open_when_ready;
using tarnwick::dopus::testing::pump_until;

constexpr int32_t kSlowMs = 300000;  // a cold helper, a million triangles on a software device under wine
constexpr int32_t kSide = 512;

// A bumpy sphere of 708 x 708 quads (1,002,528 triangles) as a binary STL:
// its bumps are real detail, so every level loses some of it.
std::vector<uint8_t> bumpy_sphere_stl() {
    constexpr int n = 708;
    auto at = [](int i, int j) {
        const double pi = 3.14159265358979323846, th = pi * i / n, ph = 2 * pi * j / n;
        const double r = 1 + 0.04 * std::sin(9 * th) * std::sin(11 * ph) + 0.01 * std::sin(41 * th) * std::cos(37 * ph);
        return std::array<float, 3>{float(r * std::sin(th) * std::cos(ph)), float(r * std::cos(th)),
                                    float(r * std::sin(th) * std::sin(ph))};
    };
    const uint32_t triangles = 2u * n * n;
    std::vector<uint8_t> out(84 + size_t(triangles) * 50, 0);
    std::memcpy(&out[80], &triangles, 4);
    size_t o = 84;
    auto facet = [&](const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c) {
        std::memcpy(&out[o + 12], a.data(), 12);
        std::memcpy(&out[o + 24], b.data(), 12);
        std::memcpy(&out[o + 36], c.data(), 12);
        o += 50;
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const auto a = at(i, j), b = at(i, j + 1), c = at(i + 1, j), d = at(i + 1, j + 1);
            facet(a, c, b);
            facet(b, c, d);
        }
    return out;
}

// Written once per run; every test opens its own copy (the store keeps
// chains per path for the whole process).
const std::vector<uint8_t>& model_bytes() {
    static const std::vector<uint8_t> bytes = bumpy_sphere_stl();
    return bytes;
}

// Pumps until the pane shows the still frame of its current view and asks
// nothing more.
bool settled(ViewerState& s, HWND w) {
    return pump_until(
        [&] {
            UpdateWindow(w);
            const PaneFrameState& p = s.pane_frame;
            return s.shown_frame && p.shown_key != 0 && p.requested_key == p.shown_key && !p.refine_pending &&
                   !s.frame_loop.on && (p.last_settings.interaction & 3u) == 0 && s.pane_renderer &&
                   !s.pane_renderer->busy() && !s.pane_renderer->has_result();
        },
        kSlowMs);
}

// A point of the pane beside the side panel.
POINT beside_panel(const ViewerState& s) {
    POINT at{40, kSide / 2};
    while (s.display_panel.over_panel(at.x, at.y, 0) && at.y > 20) at.y -= 10;
    return at;
}

// What the moving frames of a drag were drawn with.
struct DragFrames {
    int32_t moving = 0;
    int32_t coarsest = -2;  // the highest level index drawn (-1 the model, -2 no chain)
    int32_t last = -2;      // the level of the last moving frame
};

// Presses, moves `steps` times by 30 pixels, each time waiting for the next
// frame, and releases.
DragFrames orbit_drag(ViewerState& s, HWND w, int steps) {
    const POINT at = beside_panel(s);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    DragFrames out;
    for (int i = 1; i <= steps; ++i) {
        const uint32_t count = s.pane_frame.record_count;
        SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 30 * i, at.y));
        UpdateWindow(w);
        if (!pump_until([&] { return s.pane_frame.record_count > count; }, kSlowMs)) break;
        const FrameRecord& r = s.pane_frame.records.back();
        if (!r.interactive) continue;
        ++out.moving;
        out.coarsest = std::max(out.coarsest, r.lod_level);
        out.last = r.lod_level;
    }
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(at.x + 30 * steps, at.y));
    UpdateWindow(w);
    return out;
}

// Mean channel difference (in levels of 255) and the share of pixels whose
// channels all lie within `reach` levels.
void compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int reach, double& mean, double& within) {
    uint64_t sum = 0, close = 0;
    const size_t pixels = a.size() / 4;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c]));
            sum += uint64_t(d);
            worst = std::max(worst, d);
        }
        close += worst <= reach;
    }
    mean = pixels ? double(sum) / double(pixels * 3) : 0;
    within = pixels ? double(close) / double(pixels) : 0;
}

// A 512 x 512 window opened on a copy of the model at `file`, once its
// still frame is shown; null when that failed.
HWND window_on_model(const std::filesystem::path& file) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"300000");
    tw_test::write_all(file, model_bytes());
    HWND w = make_viewer_window(0, kSide, kSide);
    if (!w) return nullptr;
    ViewerState& s = *viewer_state_of(w);
    if (open_when_ready(w, file, kSlowMs).shown && settled(s, w) && s.shown_frame) return w;
    ADD_FAILURE() << "the model was not shown: " << s.pane_frame.helper_text;
    DestroyWindow(w);
    return nullptr;
}

TEST(PaneLevels, AMillionTrianglesAskTheirChainOnceAndDrawALevelWithinAPixel) {
    tw_test::TempDir dir;
    const std::filesystem::path file = dir.path() / "bumpy.stl";
    HWND w = window_on_model(file);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_GT(s.scene.indices.size() / 3, 1'000'000u);
    // The settled picture of the opening view, drawn before the chain was
    // there or with the whole mesh.
    const std::vector<uint8_t> whole = *s.shown_frame;
    const Camera whole_camera = s.pane_frame.frame_camera;
    const ViewCameras view = s.view_cameras;
    const ViewPose pose = s.view_pose, shown_pose = s.shown_pose;

    // The frame on screen asked for the chain; it builds in the background.
    std::shared_ptr<lod::Chain> chain;
    ASSERT_TRUE(pump_until([&] { return (chain = lod_store().find_chain(file.wstring())) != nullptr; }, kSlowMs))
        << "no chain was built for the model";
    ASSERT_FALSE(chain->levels.empty());
    EXPECT_EQ(chain->source_scene_id, s.scene.scene_id);
    EXPECT_LT(chain->levels.back().scene.indices.size(), s.scene.indices.size());
    EXPECT_TRUE(chain->levels.front().scene.textures.empty());

    // The frames of a drag are drawn with a level, and the frame settled
    // after it keeps that level: the release sends no new geometry.
    const DragFrames drag = orbit_drag(s, w, 4);
    ASSERT_GT(drag.moving, 0) << "no moving frame landed";
    EXPECT_GE(drag.coarsest, 0) << "the moving frames drew the whole mesh";
    ASSERT_TRUE(settled(s, w)) << s.pane_frame.helper_text;
    EXPECT_EQ(s.pane_frame.records.back().lod_level, drag.last) << "the settled frame changed its level";
    EXPECT_EQ(lod_store().find_chain(file.wstring()), chain) << "the chain was asked for again and rebuilt";

    // Back at the opening view: the settled picture through the chain (a
    // level, not the whole mesh) stays within a tolerance of the whole
    // mesh's.
    s.view_cameras = view;
    s.view_pose = pose;
    s.shown_pose = shown_pose;
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(settled(s, w)) << s.pane_frame.helper_text;
    ASSERT_EQ(std::memcmp(&s.pane_frame.frame_camera, &whole_camera, sizeof(Camera)), 0) << "not the opening view";
    EXPECT_GE(s.pane_frame.records.back().lod_level, 0) << "the opening view drew the whole mesh";
    ASSERT_EQ(s.shown_frame->size(), whole.size());
    double mean = 0, within = 0;
    compare(*s.shown_frame, whole, 8, mean, within);
    EXPECT_LE(mean, 2.0) << "within 8 levels: " << within;
    EXPECT_GE(within, 0.99) << "mean difference: " << mean;
    DestroyWindow(w);
}

TEST(PaneLevels, TheFileOpenedAgainDrawsWithoutTheChainOfItsOldVersion) {
    tw_test::TempDir dir;
    const std::filesystem::path file = dir.path() / "bumpy.stl";
    HWND w = window_on_model(file);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return lod_store().find_chain(file.wstring()) != nullptr; }, kSlowMs));

    ASSERT_TRUE(open_when_ready(w, file, kSlowMs).shown);
    ASSERT_TRUE(settled(s, w)) << s.pane_frame.helper_text;
    const DragFrames drag = orbit_drag(s, w, 2);
    ASSERT_GT(drag.moving, 0) << "no moving frame landed";
    EXPECT_EQ(drag.coarsest, -2) << "a moving frame drew a level of the old version";
    DestroyWindow(w);
}

}  // namespace
#endif
