// What the side panel's rail shows as a user changes the view: the free
// camera's button lit while the free camera is on (C puts it on, 0 glides
// back to the orbit).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "samples.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/ui/controls.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

constexpr int32_t kOpenMs = 120000;

fs::path duck() {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    return dir.empty() ? fs::path() : dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
}

// The rail's button as the window last painted it.
bool rail_lit(OwnedViewer& v, int32_t id) {
    auto* b = dynamic_cast<ui::IconButton*>(v.s.display_panel.find_control(id));
    return b && b->on;
}

TEST(RailStates, TheFreeCameraButtonFollowsCAndTheGlideBackToTheOrbit) {
    const fs::path model = duck();
    ASSERT_TRUE(!model.empty() && fs::exists(model)) << "the glTF samples are not at hand";
    OwnedViewer v(make_viewer_window(0, 900, 700));
    pump_until([&] { return window_ready(v.s); });
    ASSERT_TRUE(open_in_window(v.w, model, kOpenMs).shown);
    ASSERT_NE(v.s.display_panel.find_control(toolbar_ids::kFreeCamera), nullptr);
    pump_until([] { return false; }, 200);
    EXPECT_FALSE(rail_lit(v, toolbar_ids::kFreeCamera)) << "the orbit is shown and the free camera is lit";

    SendMessageW(v.w, WM_KEYDOWN, 'C', 0);
    EXPECT_TRUE(pump_until([&] { return rail_lit(v, toolbar_ids::kFreeCamera); }))
        << "C put the free camera on and its button stayed dark";
    SendMessageW(v.w, WM_KEYDOWN, '0', 0);
    EXPECT_TRUE(pump_until([&] { return !rail_lit(v, toolbar_ids::kFreeCamera); }))
        << "the view went back to the orbit and the free camera stayed lit";
}

}  // namespace
