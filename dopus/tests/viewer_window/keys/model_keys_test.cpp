// The model pane's own keys: H opens and closes the Environment card, F
// switches the floor's grid, the move keys step the open popup's clip or
// environment list, Escape clears a region before anything else in either
// pane, and Delete removes the picked object (one undo step) unless it is
// the opened file, a piece, or carries other objects.
#include <windows.h>

#include <gtest/gtest.h>

#include "stores/profile.h"
#include "tarnwick/panels/display/motion_controls.h"
#include "tarnwick/panels/ids/animation_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/keys/keyboard.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/scene_edits/remove_objects.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

bool settled_with(const ViewerState& s, size_t objects) {
    return s.objects.size() == objects && !composition_in_flight(s) && s.scene.nodes.size() == objects;
}

}  // namespace

TEST(ModelKeys, HAndFSwitchTheEnvironmentCardAndTheFloor) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    const int32_t card = s.display_panel.open_card;
    ASSERT_NE(card, 13);
    EXPECT_EQ(SendMessageW(v.w, WM_KEYDOWN, 'H', 0), 0);
    EXPECT_EQ(s.display_panel.open_card, 13);
    SendMessageW(v.w, WM_KEYDOWN, 'H', 0);
    EXPECT_NE(s.display_panel.open_card, 13);
    const bool floor = s.display_panel.floor.on;
    SendMessageW(v.w, WM_KEYDOWN, 'F', 0);
    EXPECT_EQ(s.display_panel.floor.on, !floor);
    SendMessageW(v.w, WM_KEYDOWN, 'F', 0);
    EXPECT_EQ(s.display_panel.floor.on, floor);
}

TEST(ModelKeys, EscapeClearsARegionFirstInEitherPane) {
    HiddenViewer v;
    ViewerState& s = v.s;
    for (bool model : {true, false}) {
        SCOPED_TRACE(model ? "model" : "picture");
        if (model)
            show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
        else
            show_picture(s);
        s.image_crop = ImageCrop{true, 1, 2, 3, 4};
        s.armed_tool = 3;
        ASSERT_TRUE(pane_key(s, v.w, VK_ESCAPE));
        EXPECT_FALSE(s.image_crop.on);
        EXPECT_EQ(s.armed_tool, 3) << "the region went first";
        s.armed_tool = -1;
    }
}

TEST(ModelKeys, RemovableObjects) {
    std::vector<SceneObjectSource> objects(4);
    objects[2].parent = 1;     // 2 follows 1
    objects[3].piece = 0;      // a piece of the opened file
    objects[3].piece_index = 0;
    struct Case {
        int32_t index;
        bool removable;
    } cases[] = {{-1, false}, {0, false}, {1, false}, {2, true}, {3, false}, {4, false}};
    for (const Case& c : cases) EXPECT_EQ(object_removable(objects, c.index), c.removable) << c.index;
    objects[2].parent = -1;
    EXPECT_TRUE(object_removable(objects, 1));
}

TEST(ModelKeys, DeleteRemovesThePickedObjectAsOneUndoStep) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);  // the baseline of the shown scene, as opening sets it
    s.pointer.picked_object = 0;
    EXPECT_FALSE(delete_key(s, v.w, VK_DELETE)) << "the opened file stays";
    s.pointer.picked_object = -1;
    EXPECT_FALSE(delete_key(s, v.w, VK_DELETE)) << "nothing picked";
    s.pointer.picked_object = 1;
    ASSERT_TRUE(delete_key(s, v.w, VK_DELETE));
    ASSERT_TRUE(pump_until([&] { return settled_with(s, 1); }, 20000)) << s.objects.size();
    EXPECT_EQ(s.objects[0].name, "a.obj");
    EXPECT_EQ(s.pointer.picked_object, -1);
    ASSERT_TRUE(undo_step(s, v.w));
    ASSERT_TRUE(pump_until([&] { return settled_with(s, 2); }, 20000)) << s.objects.size();
    EXPECT_EQ(s.objects[1].name, "b.obj");
    // The find mode swallows the key and removes nothing.
    s.display_panel.find_active = true;
    s.pointer.picked_object = 1;
    EXPECT_TRUE(delete_key(s, v.w, VK_DELETE));
    pump_until([] { return false; }, 200);
    EXPECT_EQ(s.objects.size(), 2u);
}

// The Fox's three clips in the Animation popup: Right, End and Home select
// the clip they land on as a press on its tile does; with no popup open the
// keys are left to the host. In the Environment popup the same keys choose
// the environment.
TEST(ModelKeys, MoveKeysStepTheOpenPopupsList) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty() || !std::filesystem::exists(dir / "Fox" / "glTF" / "Fox.gltf"))
        GTEST_SKIP() << "draco's Fox sample is not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    HWND w = window_showing(dir / "Fox" / "glTF" / "Fox.gltf", 60000, 800, 600);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_EQ(s.scene.clips.size(), 3u);
    DisplayPanel& panel = s.display_panel;
    panel.close_popup();
    const int32_t first = s.current_clip;
    EXPECT_FALSE(pane_key(s, w, VK_RIGHT)) << "no popup is open: the key is the host's";
    EXPECT_EQ(s.current_clip, first);

    apply_panel_action(s, w, animation_ids::kCard);  // the toolbar's Animation entry
    ASSERT_EQ(panel.open_card, animation_ids::kCard);
    select_anim_clip(s, w, 0);
    struct Step {
        UINT vk;
        int32_t clip;
    } steps[] = {{VK_RIGHT, 1}, {VK_END, 2}, {VK_RIGHT, 2}, {VK_HOME, 0}, {VK_LEFT, 0}};
    for (const Step& step : steps) {
        EXPECT_EQ(SendMessageW(w, WM_KEYDOWN, step.vk, 0), 0) << step.vk;
        EXPECT_EQ(s.current_clip, step.clip) << step.vk;
        EXPECT_EQ(s.current_clip_name, s.scene.clips[size_t(step.clip)].name) << step.vk;
        EXPECT_EQ(panel.tc.clip_grid->selected_id, kClipTileBase + step.clip) << step.vk;
    }

    SendMessageW(w, WM_KEYDOWN, 'H', 0);
    ASSERT_EQ(panel.open_card, environment_ids::kCard);
    s.libraries.environments = {"C:/maps/dawn.hdr", "C:/maps/noon.hdr"};
    s.environment_choices = {"dawn", "noon"};
    panel.set_environment_list({u"dawn", u"noon"});
    choose_environment(s, w, 0);
    SendMessageW(w, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(s.libraries.environment_index, 1);
    EXPECT_EQ(s.environment_id, "dawn");
    SendMessageW(w, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(s.libraries.environment_index, 2);
    EXPECT_EQ(s.current_clip, 0) << "the closed Animation popup's list moved";
    SendMessageW(w, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(s.libraries.environment_index, 0);
    EXPECT_TRUE(s.environment_id.empty());
    DestroyWindow(w);
}
