// The scene card's list of the saved scenes the shown model stands in: the
// export folder's scenes of that model, listed on a job; a change of model
// empties the list at once; an answer for a model no longer shown is
// dropped; a double click on a scene's tile opens it; a scene saved where
// the save suggests is listed once it is written.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/viewer_ini.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/cards/scene_list.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

struct Profile {
    tw_test::TempDir dir;
    std::wstring saved;
    bool had = false;
    fs::path scenes = dir.path() / "Documents" / "Tarnwick";
    Profile() {
        fs::create_directories(scenes);
        wchar_t buffer[4096];
        const DWORD got = GetEnvironmentVariableW(L"USERPROFILE", buffer, 4096);
        had = got > 0 && got < 4096;
        if (had) saved.assign(buffer, got);
        SetEnvironmentVariableW(L"USERPROFILE", dir.path().wstring().c_str());
    }
    ~Profile() { SetEnvironmentVariableW(L"USERPROFILE", had ? saved.c_str() : nullptr); }
    std::wstring model(const char* name) {
        const fs::path p = dir / name;
        std::ofstream(p) << "x";
        return fs::weakly_canonical(p).wstring();
    }
    void scene(const char* file, const std::wstring& model) {
        SceneState st;
        st.sources = {{narrow(model), 0, 0}};
        st.objects.resize(1);
        st.objects[0].src = 0;
        ASSERT_TRUE(save_scene_file((scenes / file).wstring(), st, {}));
    }
};

std::vector<std::u16string> shown_names(const DisplayPanel& panel) {
    std::vector<std::u16string> out;
    if (!panel.lists.scenes_list) return out;
    for (const auto& child : panel.lists.scenes_list->children)
        if (const auto* tile = dynamic_cast<const ui::Tile*>(child.get()); tile && tile->visible)
            out.push_back(tile->caption);
    return out;
}

}  // namespace

TEST(SceneFilesCard, ListsTheScenesOfTheShownModelAndForgetsThemWithIt) {
    Profile profile;
    const std::wstring robot = profile.model("robot.stl");
    const std::wstring crate = profile.model("crate.stl");
    profile.scene("Robot on a crate.twscene", robot);
    profile.scene("Crates.twscene", crate);

    HiddenViewer viewer;
    ViewerState& s = viewer.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    s.file_path = robot;
    sync_scene_list(s.content_kind, s.file_path, s.scene_files, s.display_panel, viewer.w);
    ASSERT_TRUE(pump_until([&] { return !s.scene_files.listed.empty(); }, 20000));
    ASSERT_EQ(s.scene_files.listed.size(), 1u);
    EXPECT_EQ(s.scene_files.listed[0].name, L"Robot on a crate");
    ASSERT_NE(s.display_panel.lists.scenes_list, nullptr);
    EXPECT_EQ(shown_names(s.display_panel), (std::vector<std::u16string>{u"Robot on a crate"}));

    // Asked again for the same model, the list stays on show meanwhile.
    sync_scene_list(s.content_kind, s.file_path, s.scene_files, s.display_panel, viewer.w);
    EXPECT_EQ(s.scene_files.listed.size(), 1u);

    // Another model: empty at once, then its own scenes.
    s.file_path = crate;
    sync_scene_list(s.content_kind, s.file_path, s.scene_files, s.display_panel, viewer.w);
    EXPECT_TRUE(s.scene_files.listed.empty());
    ASSERT_TRUE(pump_until([&] { return !s.scene_files.listed.empty(); }, 20000));
    EXPECT_EQ(s.scene_files.listed[0].name, L"Crates");

    // An answer made for a model no longer shown is dropped.
    auto late = std::make_unique<SceneListRecord>();
    late->model_path = robot;
    late->entries = {{L"x.twscene", L"x"}};
    ASSERT_EQ(post_record(viewer.w, VWM_SCENE_LIST, std::move(late)), PostOutcome::posted);
    pump_until([] { return false; }, 300);
    ASSERT_EQ(s.scene_files.listed.size(), 1u);
    EXPECT_EQ(s.scene_files.listed[0].name, L"Crates");

    // No model: nothing listed.
    s.content_kind = ContentKind::picture;
    sync_scene_list(s.content_kind, s.file_path, s.scene_files, s.display_panel, viewer.w);
    EXPECT_TRUE(s.scene_files.listed.empty());
    EXPECT_TRUE(s.scene_files.listed_model_path.empty());
    EXPECT_TRUE(shown_names(s.display_panel).empty());
}

// A scene tile of the card clicked: once only picks it; a second click on
// it within the double-click time opens that scene; a click on another
// tile, or too late, starts over.
TEST(SceneFilesCard, ADoubleClickOnASceneTileOpensThatScene) {
    // Settings of their own: the scene dock shown here is kept with them.
    tw_test::Profile settings;
    Profile profile;
    const std::wstring robot = profile.model("robot.stl");
    profile.scene("Robot on a crate.twscene", robot);
    profile.scene("Robot alone.twscene", robot);

    // Tall enough for the scene dock to show its scenes below the tree.
    OwnedViewer viewer(make_viewer_window(0, 900, 1000, false));
    ViewerState& s = viewer.s;
    // Two objects: the scene card is offered.
    show_two_boxes(s);
    s.file_path = robot;
    push_edit_availability(s.display_panel, panel_availability(s));
    sync_scene_list(s.content_kind, s.file_path, s.scene_files, s.display_panel, viewer.w);
    ASSERT_TRUE(pump_until([&] { return s.scene_files.listed.size() == 2; }, 20000));

    const auto click = [&](int32_t n) {
        const tarnwick::ui::Rect r = dock_control_rect(viewer.w, s.display_panel, scene_ids::kCard, kSceneTileBase + n);
        return click_middle(viewer.w, r);
    };
    const uint64_t opens = s.scene_files.generation;
    ASSERT_TRUE(click(0));
    EXPECT_EQ(s.scene_files.generation, opens) << "one click opened the scene";
    ASSERT_TRUE(click(1));
    EXPECT_EQ(s.scene_files.generation, opens) << "a click on another tile is a first click";
    Sleep(GetDoubleClickTime() + 50);
    ASSERT_TRUE(click(1));
    EXPECT_EQ(s.scene_files.generation, opens) << "a click after the double-click time is a first click";
    ASSERT_TRUE(click(1));
    EXPECT_EQ(s.scene_files.generation, opens + 1) << "the double click opened nothing";
    EXPECT_FALSE(click(2)) << "a tile with no scene is offered";
    // The scene job reads the file it was given.
    ASSERT_TRUE(pump_until([&] { return s.scene_box && s.scene_box->in_flight.load() == 0; }, 20000));
    pump_until([] { return false; }, 200);
}

// The user's export folder set in the settings: the save suggests it, and a
// scene saved there under the suggested name shows in the scene card. (It
// used to suggest the default folder while the card listed the set one.)
TEST(SceneFilesCard, ASceneSavedWhereTheSaveSuggestsIsListed) {
    tw_test::Profile settings;
    Profile profile;
    const fs::path chosen = profile.dir.path() / "My scenes";
    fs::create_directories(chosen);
    const ViewerSettings before = load_viewer_settings();
    ViewerSettings after = before;
    after.export_dir = narrow(chosen.wstring());
    ASSERT_TRUE(save_viewer_settings_serialised(after, before));
    const std::wstring robot = profile.model("robot.stl");

    HiddenViewer viewer;
    ViewerState& s = viewer.s;
    show_two_boxes(s);
    s.objects[0].path = robot;
    s.file_path = robot;
    sync_scene_list(s.content_kind, s.file_path, s.scene_files, s.display_panel, viewer.w);
    pump_until([] { return false; }, 300);
    ASSERT_TRUE(s.scene_files.listed.empty());

    const std::wstring suggested = suggested_scene_path(suggested_scene_name(s));
    EXPECT_EQ(fs::path(suggested).parent_path(), chosen);
    // The chooser answers with the suggested path, as a user who keeps it.
    SetEnvironmentVariableW(L"TARNWICK_SAVE_CHOICE", suggested.c_str());
    const bool pressed = apply_panel_action(s, viewer.w, scene_ids::kSaveScene);
    SetEnvironmentVariableW(L"TARNWICK_SAVE_CHOICE", nullptr);
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(pump_until([&] { return !s.scene_files.listed.empty(); }, 20000)) << "the saved scene is not listed";
    EXPECT_EQ(fs::path(s.scene_files.listed[0].path), fs::path(suggested));
    EXPECT_EQ(shown_names(s.display_panel), (std::vector<std::u16string>{fs::path(suggested).stem().u16string()}));
}
