#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

// The window's headers first: the panels' ones name the toolkit as ui::,
// which the host interface's namespace would hide.
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

#include "explorer_host/explorer_host.h"
#include "scoped_variables.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/setups_ids.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/scene_presets_store.h"
#include "test_support.h"

namespace tarnwick::explorer {
namespace {

namespace fs = std::filesystem;
using dopus::ViewerState;

std::vector<std::u16string> setup_names(const dopus::ViewerState& s) {
    std::vector<std::u16string> names;
    for (const dopus::NamedSetup& setup : s.display_panel.setups) names.push_back(setup.name);
    return names;
}

// The preview pane keeps its setups in the user's store as every viewer
// does: Save on the setups card writes it, and the next preview lists it.
TEST(ExplorerHost, ASetupSavedInThePaneIsListedByTheNext) {
    tw_test::TempDir profile;
    fs::create_directories(profile / "Roaming");
    fs::create_directories(profile / "Local");
    tw_test::ScopedVariables variables;
    variables.set(L"APPDATA", (profile / "Roaming").wstring().c_str());
    variables.set(L"LOCALAPPDATA", (profile / "Local").wstring().c_str());

    dopus::ui::Host* before = dopus::ui::current_host();
    ExplorerHost host;
    dopus::ui::install_host(&host);
    HWND w = dopus::testing::make_viewer_window(4, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *dopus::viewer_state_of(w);
    EXPECT_TRUE(setup_names(s).empty());
    s.display_panel.lists.setup_name->text = u"Studio";
    ASSERT_TRUE(dopus::apply_panel_action(s, w, dopus::setups_ids::kSave));
    EXPECT_EQ(s.display_panel.last_saved_setup, u"Studio") << utf16_to_utf8(s.display_panel.setups_message);
    std::vector<std::u16string> stored;
    for (const dopus::ScenePreset& p : dopus::load_scene_presets()) stored.push_back(p.name);
    EXPECT_EQ(stored, std::vector<std::u16string>{u"Studio"});
    DestroyWindow(w);

    HWND next = dopus::testing::make_viewer_window(4, 320, 240);
    ASSERT_TRUE(next);
    EXPECT_EQ(setup_names(*dopus::viewer_state_of(next)), std::vector<std::u16string>{u"Studio"});
    DestroyWindow(next);
    dopus::ui::install_host(before);
}

}  // namespace
}  // namespace tarnwick::explorer
