// The window's scene as a script: objects made from one loaded model are
// instances of the first, an object hung on a bone names it, texture limits
// become a note, and the setup keys a script cannot set (the open file, the
// composition, the editing state) stay out of both settings lists, so a
// saved script does not fail its own check on the way back in.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/script/scene_script.h"
#include "viewer_window/control/window_scene_script.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;

SceneObjectSource model_object(const wchar_t* path, const char* name, std::shared_ptr<const Scene> model) {
    SceneObjectSource o;
    o.path = path;
    o.name = name;
    o.model = std::move(model);
    return o;
}

bool has_key(const std::vector<tarnwick::script::SceneScript::Setting>& settings, std::string_view key) {
    for (const auto& s : settings)
        if (s.key == key) return true;
    return false;
}

TEST(WindowSceneScript, InstancesJointsNotesAndTheKeysAScriptCannotSet) {
    HWND w = make_viewer_window(0, 160, 120);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    s.file_path = L"C:\\models\\man.glb";

    auto man = std::make_shared<Scene>();
    man->bones.resize(2);
    man->bones[0].name = "root";
    man->bones[1].name = "hand_r";
    man->bones[1].parent = 0;
    auto hat = std::make_shared<Scene>();
    s.objects.push_back(model_object(L"C:\\models\\man.glb", "man.glb", man));       // 0: the opened file
    s.objects.push_back(model_object(L"C:\\models\\man.glb", "man.glb", man));       // 1: its instance
    s.objects.back().given_name = "twin";
    s.objects.push_back(model_object(L"C:\\models\\hat.glb", "hat.glb", hat));       // 2: on the man's hand
    s.objects.back().parent = 0;
    s.objects.back().carried_bone = 1;
    s.objects.back().given_name = "Hat";
    s.objects.back().texture_override = true;
    s.objects.push_back(model_object(L"C:\\models\\hat.glb", "hat.glb", hat));       // 3: an instance of 2
    s.objects.back().carried_bone = 1;  // no parent: no bone to name
    s.objects.back().texture_max = 256;  // limits kept but off: no note
    s.objects.push_back(model_object(L"C:\\models\\man.glb", "man.glb", std::make_shared<Scene>()));  // 4: read again

    s.scene_state.model = "C:\\models\\man.glb";
    s.scene_state.edit_translation[0] = 2.5f;
    s.scene_state.exposure_ev = 1.5f;

    give_script_ids(s.content_kind, s.objects, s.composition);
    tarnwick::script::SceneScript script = window_scene_script(s);
    ASSERT_EQ(script.nodes.size(), 5u);
    const struct {
        int32_t duplicate_of;
        const char* joint;
    } nodes[] = {{-1, ""}, {0, ""}, {-1, "hand_r"}, {2, ""}, {-1, ""}};
    for (size_t i = 0; i < script.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(script.nodes[i].duplicate_of, nodes[i].duplicate_of);
        EXPECT_EQ(script.nodes[i].joint, nodes[i].joint);
    }
    EXPECT_EQ(script.comments, std::vector<std::string>{"the texture limits on Hat are not written"});

    for (const auto* list : {&script.settings, &script.all_settings}) {
        EXPECT_FALSE(has_key(*list, "scene.model"));
        for (const auto& setting : *list) {
            EXPECT_FALSE(setting.key.starts_with("edit.")) << setting.key;
            EXPECT_FALSE(setting.key.starts_with("src.")) << setting.key;
            EXPECT_NE(setting.key, "obj.count");
        }
    }
    EXPECT_TRUE(has_key(script.settings, "tone.exposure_ev"));

    const std::string text = tarnwick::script::write_scene_script(script);
    EXPECT_NE(text.find(" = duplicate $"), std::string::npos) << text;
    EXPECT_NE(text.find("joint \"hand_r\""), std::string::npos) << text;
    EXPECT_NE(text.find("# the texture limits on Hat are not written"), std::string::npos) << text;
    EXPECT_EQ(text.find("scene.model"), std::string::npos) << text;
    EXPECT_EQ(text.find("edit."), std::string::npos) << text;

    // Limits turned off and the exposure set back: no note, no setting.
    s.objects[2].texture_override = false;
    s.scene_state.exposure_ev = 0;
    give_script_ids(s.content_kind, s.objects, s.composition);
    script = window_scene_script(s);
    EXPECT_TRUE(script.comments.empty());
    EXPECT_FALSE(has_key(script.settings, "tone.exposure_ev"));
    EXPECT_TRUE(has_key(script.all_settings, "tone.exposure_ev"));
    DestroyWindow(w);
}

TEST(WindowSceneScript, KeysAScriptCannotSet) {
    const struct {
        const char* key;
        bool settable;
    } cases[] = {{"scene.model", false}, {"obj.count", false}, {"src.0.path", false}, {"src.", false},
                 {"edit.translation_x", false}, {"edit.", false},  {"edit", true},       {"tone.exposure_ev", true},
                 {"scene.variant", true},       {"obj.0.t", true}};
    for (const auto& c : cases) EXPECT_EQ(script_can_set(c.key), c.settable) << c.key;
}

}  // namespace
