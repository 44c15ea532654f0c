// The mode last chosen for a kind of file comes back when the next file of
// that kind is shown: a mode row pressed on one model is the mode the next
// model opens in, a key no mode has (or an empty one) gives mode 0, and a
// picture's panel goes back to its first mode for a key it cannot take.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "stores/profile.h"
#include "tarnwick/panels/cards/card_table.h"
#include "test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::pump_until;
namespace fs = std::filesystem;

bool open_and_wait(ViewerState& s, HWND w, const fs::path& path) {
    return open_file(s, w, path.wstring().c_str(), OpenOptions{}) &&
           pump_until([&] { return !s.pending_open && s.file_path == path.wstring(); }, 30000) &&
           s.opening.last_open_ok;
}

TEST(RememberedModes, TheModeChosenForOneModelIsTheNextModelsAndAnUnknownKeyGivesModeZero) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path a = dir / "a.obj", b = dir / "b.obj", picture = dir / "flat.png";
    fs::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), a);
    fs::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), b);
    fs::copy_file(tw_test::testdata("viewer/quadrants.png"), picture);
    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& panel = s.display_panel;

    ASSERT_TRUE(open_and_wait(s, w, a));
    ASSERT_TRUE(apply_panel_action(s, w, kModeRowBase + 1));
    ASSERT_EQ(panel.mode, 1);
    EXPECT_EQ(s.settings.mode_model, "print");
    panel.set_mode(0);  // left without choosing, as another window might
    ASSERT_TRUE(open_and_wait(s, w, b));
    EXPECT_EQ(panel.mode, 1) << "the print mode came back";

    const struct {
        const char* kept;
        int32_t mode;
    } cases[] = {{"", 0}, {"no such mode", 0}, {"print", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        s.settings.mode_model = c.kept;
        panel.set_mode(c.mode == 0 ? 1 : 0);
        ASSERT_TRUE(open_and_wait(s, w, c.mode == 0 ? a : b));
        EXPECT_EQ(panel.mode, c.mode);
    }

    // A picture's panel: "browse" is its first mode; a key it cannot take
    // leaves it there too.
    for (const char* kept : {"browse", "no such mode"}) {
        SCOPED_TRACE(kept);
        s.settings.mode_image = kept;
        s.image_panel.set_mode(1);
        ASSERT_TRUE(open_and_wait(s, w, picture));
        EXPECT_EQ(s.image_panel.mode, 0);
        s.file_path.clear();
    }
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
