// The history of a file just opened: the file as shown is the baseline, so
// the very first edit after the open is a step of its own. A card left open
// from the file before lets that edit be one click, whose button-up is the
// window's first commit after the open.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace tp = tarnwick::platform;
namespace tui = tarnwick::ui;

fs::path duck() {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty()) return {};
    const fs::path file = dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
    return fs::exists(file) ? file : fs::path();
}

void click(HWND w, int32_t x, int32_t y) {
    send_move(w, 0, x, y);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
}

TEST(OpenedFileHistory, TheFirstClickAfterAnOpenCanBeUndone) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    OwnedViewer v(make_viewer_window(0, 900, 700));
    ASSERT_NE(v.w, nullptr);
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    // The floor card is open, as the file before left it.
    (void)card_control_rect(v.w, v.s.display_panel, floor_ids::kFloor);
    ASSERT_TRUE(open_in_window(v.w, model, 120000).shown) << "the Duck did not open";
    open_control_session(v.s.control, nullptr, {});
    const tui::Rect floor = card_control_rect(v.w, v.s.display_panel, floor_ids::kFloor);
    ASSERT_FALSE(floor.empty()) << "the floor card offers no Floor switch";

    const std::string opened = scene_text(v.s, v.w);
    click(v.w, (floor.x0 + floor.x1) / 2, (floor.y0 + floor.y1) / 2);
    ASSERT_TRUE(scene_text(v.s, v.w) != opened) << "the click on the switch changed nothing";

    const Edited undone = apply_batch(v.s, v.w, "undo\n");
    EXPECT_EQ(undone.status, uint32_t(tp::ControlStatus::Ok)) << undone.text;
    EXPECT_TRUE(scene_text(v.s, v.w) == opened) << "the undo did not take the floor switch back";
}

}  // namespace
