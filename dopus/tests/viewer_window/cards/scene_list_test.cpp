// The scene card's list of the saved scenes the shown model stands in: the
// export folder's scenes of that model, listed on a job; a change of model
// empties the list at once; an answer for a model no longer shown is
// dropped.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/cards/scene_list.h"
#include "viewer_window/input/input_test_support.h"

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
    sync_scene_list(s, viewer.w);
    ASSERT_TRUE(pump_until([&] { return !s.scene_files.listed.empty(); }, 20000));
    ASSERT_EQ(s.scene_files.listed.size(), 1u);
    EXPECT_EQ(s.scene_files.listed[0].name, L"Robot on a crate");
    ASSERT_NE(s.display_panel.lists.scenes_list, nullptr);
    EXPECT_EQ(shown_names(s.display_panel), (std::vector<std::u16string>{u"Robot on a crate"}));

    // Asked again for the same model, the list stays on show meanwhile.
    sync_scene_list(s, viewer.w);
    EXPECT_EQ(s.scene_files.listed.size(), 1u);

    // Another model: empty at once, then its own scenes.
    s.file_path = crate;
    sync_scene_list(s, viewer.w);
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
    sync_scene_list(s, viewer.w);
    EXPECT_TRUE(s.scene_files.listed.empty());
    EXPECT_TRUE(s.scene_files.listed_model_path.empty());
    EXPECT_TRUE(shown_names(s.display_panel).empty());
}
