// What a pick shows: the outline words the pane asks of the helper and,
// through the real render helper, a click on a model in the window picks
// it and the window shows the gizmo over it and the helper's outline around
// it, on a lone model and on a skinned figure.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::client_pixels;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::settled_frame_after;
using tarnwick::dopus::testing::window_showing;

// The outline words the pane sends: runs of consecutive nodes one word,
// the second kind flagged by bit 31, nothing past eight words or 0xFFFF.
TEST(PickMarks, TheOutlineWordsOfPickedAndListedNodes) {
    struct Case {
        const char* what;
        std::vector<uint32_t> primary, secondary;
        std::vector<uint32_t> words;  // the first words; the rest are 0
    } cases[] = {
        {"nothing picked", {}, {}, {}},
        {"one node", {0}, {}, {0x00010000u}},
        {"a run and a lone node, unsorted", {7, 2, 3, 4}, {}, {0x00030002u, 0x00010007u}},
        {"the listed object as the second kind", {5}, {9, 10}, {0x00010005u, 0x80020009u}},
        {"ids past 16 bits are left out", {0xFFFFu, 0x10000u}, {}, {0x0001FFFFu}},
        {"at most eight words", {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}, {},
         {0x10000u, 0x10002u, 0x10004u, 0x10006u, 0x10008u, 0x1000Au, 0x1000Cu, 0x1000Eu}},
    };
    for (const Case& c : cases) {
        uint32_t words[8];
        pack_outline_ranges(c.primary, c.secondary, words);
        std::vector<uint32_t> expected = c.words;
        expected.resize(8, 0);
        EXPECT_EQ(std::vector<uint32_t>(std::begin(words), std::end(words)), expected) << c.what;
    }
    std::vector<uint32_t> many(40000);
    for (uint32_t i = 0; i < many.size(); ++i) many[i] = i;
    uint32_t words[8];
    pack_outline_ranges(many, {}, words);
    EXPECT_EQ(words[0], 0x7FFF0000u) << "a word holds at most 32767 nodes";
    EXPECT_EQ(words[1], ((40000u - 32767u) << 16) | 32767u);
}

#ifdef TW_RENDER_EXE
constexpr int32_t kFrameMs = 100000;  // a cold helper on a software device under wine

std::filesystem::path draco_sample(const char* relative) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty()) return {};
    const std::filesystem::path file = dir / relative;
    return std::filesystem::exists(file) ? file : std::filesystem::path();
}

// The pane once the helper has nothing more to draw for the view as it is.
bool settle(ViewerState& s, HWND w) {
    InvalidateRect(w, nullptr, FALSE);
    const auto before = s.shown_frame;
    pump_until([] { return false; }, 300);
    if (s.pane_renderer && !s.pane_renderer->busy() && !s.pane_renderer->has_result() && s.shown_frame &&
        s.pane_frame.requested_key == s.pane_frame.shown_key && !s.pane_frame.refine_pending)
        return true;
    return settled_frame_after(s, before, kFrameMs) != nullptr;
}

struct Changes {
    size_t inside = 0;   // changed pixels within the gizmo's square
    size_t outside = 0;  // changed pixels elsewhere
};

// Pixels of two client pictures that differ in some colour channel by more
// than 24 levels, inside and outside `box`.
Changes changes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width, const RECT& box) {
    Changes c;
    if (a.size() != b.size() || width <= 0) return c;
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        bool differs = false;
        for (size_t k = 0; k < 3; ++k) differs = differs || std::abs(int(a[i + k]) - int(b[i + k])) > 24;
        if (!differs) continue;
        const LONG x = LONG((i / 4) % size_t(width)), y = LONG((i / 4) / size_t(width));
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
            ++c.inside;
        else
            ++c.outside;
    }
    return c;
}

// A click, as the system sends it, on the model point nearest the pane's
// centre that the model covers.
bool click_on_model(ViewerState& s, HWND w, int32_t& x, int32_t& y) {
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    const Camera camera = view_camera_for(s, pw, ph);
    for (int32_t r = 0; r < int32_t(ph) / 2; r += 4)
        for (int32_t dy : {-r, r})
            for (int32_t dx : {-r, 0, r}) {
                x = int32_t(pw) / 2 + dx, y = int32_t(ph) / 2 + dy;
                Vec3 hit;
                if (!ray_hit_point(s.scene, camera_ray_through_pixel(camera, pw, ph, float(x) + 0.5f, float(y) + 0.5f), hit))
                    continue;
                SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
                SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
                s.pointer.click_time = 0;
                return true;
            }
    return false;
}

TEST(PickMarks, AClickedModelShowsItsGizmoAndItsOutline) {
    struct Case {
        const char* what;
        const char* file;
    } cases[] = {
        {"a lone model", "KhronosSampleModels/Duck/glTF_Binary/Duck.glb"},
        {"a skinned figure", "CesiumMan/glTF_Binary/CesiumMan.glb"},
    };
    tw_test::Profile profile;
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = draco_sample(c.file);
        if (file.empty()) GTEST_SKIP() << "draco's samples are not at hand";
        HWND w = window_showing(file, kFrameMs, 400, 300);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> before = client_pixels(w, width, height);
        const std::vector<uint8_t> frame_before = *s.shown_frame;
        int32_t x = 0, y = 0;
        ASSERT_TRUE(click_on_model(s, w, x, y)) << "no point of the pane shows the model";
        EXPECT_EQ(s.pointer.picked_object, 0) << "the click picked nothing";
        const GizmoFrame gizmo = gizmo_frame(s, w);
        EXPECT_TRUE(gizmo.valid) << "the picked model has no gizmo";
        ASSERT_TRUE(settle(s, w)) << s.pane_frame.helper_text;
        const std::vector<uint8_t> after = client_pixels(w, width, height);
        EXPECT_GT(changes(before, after, width, gizmo_rect(s, w)).inside, 100u) << "the gizmo does not show";
        // The outline is the helper's: the frame it draws changes, away
        // from the gizmo too.
        EXPECT_GT(changes(frame_before, *s.shown_frame, int32_t(s.frame_width), gizmo_rect(s, w)).outside, 100u)
            << "no outline shows around the model";
        DestroyWindow(w);
    }
}
#endif

}  // namespace
