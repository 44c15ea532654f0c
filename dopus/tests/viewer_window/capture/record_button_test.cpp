// The record sheet's "Record the animation" as a user meets it: not offered
// until a model with a clip is open, then a click records the clip into a
// picture-sequence folder beside the file, the button reading "Stop
// recording" while the frames run, and a second click stops it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/record_ids.h"
#include "test_support.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace tui = tarnwick::ui;

constexpr int32_t kRenderMs = 240000;

// A click with the mouse on the record sheet's button; false when the
// sheet does not offer it (hidden or greyed out).
bool click_record(OwnedViewer& v) {
    const tui::Rect r = card_control_rect(v.w, v.s.display_panel, record_ids::kRecord);
    return click_middle(v.w, r);
}

TEST(RecordButton, OfferedForAClipReadsStopWhileRecordingAndStops) {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const fs::path man = dir / "CesiumMan" / "glTF_Binary" / "CesiumMan.glb";
    ASSERT_TRUE(!dir.empty() && fs::exists(man)) << "the glTF samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir beside;
    const fs::path copy = beside.path() / "man.glb";
    fs::copy_file(man, copy);
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"240000");

    OwnedViewer v(make_viewer_window(0, 900, 700, false));
    pump_until([&] { return window_ready(v.s); });
    EXPECT_FALSE(click_record(v)) << "an empty window offers to record an animation";

    ASSERT_TRUE(open_in_window(v.w, copy, kRenderMs).shown);
    v.s.captures.pane_samples = 2;  // a software device under wine
    v.s.settings.record_format = 0;
    ASSERT_TRUE(click_record(v)) << "a model with a clip is open and the record button stays greyed out";
    ASSERT_TRUE(pump_until([&] { return v.s.captures.recording_active; }, kRenderMs));
    const ui::Button* button = v.s.display_panel.tc.record_button;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text, u"Stop recording");
    ASSERT_TRUE(pump_until([&] { return v.s.captures.recording.frames_written > 0; }, kRenderMs));

    ASSERT_TRUE(click_record(v)) << "the running recording cannot be stopped from its button";
    EXPECT_FALSE(v.s.captures.recording_active);
    EXPECT_EQ(v.s.captures.note, u"The recording was stopped.");
    EXPECT_NE(button->text, u"Stop recording");
    EXPECT_TRUE(fs::exists(beside.path() / "man_clip")) << "the frame written is not beside the file";
    DestroyWindow(v.w);
    v.w = nullptr;
    tw_test::wait_for_folder_writes();
}

}  // namespace
