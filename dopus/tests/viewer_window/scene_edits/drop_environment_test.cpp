// A picture dropped on a model as its environment: the gallery's entry of
// exactly that path becomes the environment of the panel and the setup; a
// path the gallery does not hold, also one that differs only in letter
// case, shows the notice and changes nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

constexpr char kNotice[] =
    "That HDRI is not in your environments. Add it from the Environment card, then drop it again.";

TEST(DropEnvironment, OnlyAGalleryEntryOfThatExactPathIsUsed) {
    HWND w = make_viewer_window(0, 600, 640);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    s.scene = tarnwick::dopus::testing::tetrahedron();
    s.file_path = L"C:\\shown\\tetrahedron.obj";
    s.content_kind = ContentKind::model;
    s.libraries.environments = {"C:\\envs\\sky.hdr", "C:\\envs\\Studio \u00e9t\u00e9.exr"};
    s.display_panel.set_environment_gallery({u"sky", u"Studio"}, std::make_shared<ui::SwatchPictures>());

    const struct {
        const char* name;
        std::wstring path;
        int32_t environment;  // the choice afterwards
        bool notice;
    } cases[] = {
        {"the second entry, a name beyond ASCII", L"C:\\envs\\Studio \u00e9t\u00e9.exr", 2, false},
        {"the first entry", L"C:\\envs\\sky.hdr", 1, false},
        {"the first in other letter case", L"C:\\ENVS\\SKY.hdr", 1, true},
        {"a picture the gallery does not hold", L"D:\\elsewhere\\night.hdr", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.panel_notice.clear();
        drop_environment(s, w, c.path);
        EXPECT_EQ(s.libraries.environment_index, c.environment);
        EXPECT_EQ(s.display_panel.environment_choice, c.environment);
        EXPECT_EQ(s.scene_state.env_id, c.environment) << "the setup does not render the chosen environment";
        EXPECT_EQ(s.panel_notice, c.notice ? kNotice : "");
    }
    DestroyWindow(w);
}

}  // namespace
