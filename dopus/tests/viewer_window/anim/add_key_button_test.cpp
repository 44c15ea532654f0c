// The timeline's "Add key" as a user meets it: not offered while the window
// shows nothing that could be keyed, offered once an animated model is open
// (its clips bring the timeline), and a click on it keys the model.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "samples.h"
#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace tui = tarnwick::ui;

tui::Rect add_key_rect(OwnedViewer& v) {
    return dock_control_rect(v.w, v.s.display_panel, timeline_ids::kCard, timeline_ids::kAddKey);
}

size_t user_keys(const ViewerState& s) {
    size_t n = 0;
    for (const Track& t : s.animation.tracks)
        if (!is_imported(t))
            for (const Curve& c : track_curves(t)) n += c.keys.size();
    return n;
}

TEST(AddKeyButton, OfferedOnceAnAnimatedModelIsOpenAndAClickKeysIt) {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const fs::path man = dir / "CesiumMan" / "glTF_Binary" / "CesiumMan.glb";
    ASSERT_TRUE(!dir.empty() && fs::exists(man)) << "the glTF samples are not at hand";
    OwnedViewer v(make_viewer_window(0, 900, 700, false));
    pump_until([&] { return window_ready(v.s); });
    EXPECT_TRUE(add_key_rect(v).empty()) << "an empty window offers \"Add key\"";

    ASSERT_TRUE(open_in_window(v.w, man, 120000).shown);
    const tui::Rect r = add_key_rect(v);
    ASSERT_FALSE(r.empty()) << "the walking man is open and \"Add key\" stays greyed out";
    click_middle(v.w, r);
    EXPECT_GT(user_keys(v.s), 0u) << "the click keyed nothing";
}

}  // namespace
