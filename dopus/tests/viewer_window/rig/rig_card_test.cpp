// The rig card of a live viewer window as the window's refresh leaves it: a
// boneless OBJ before and after the window gave it a skeleton (the rig file
// row, "Remove skeleton", "Clear all", "Use as character" and what their
// presses do), the status line and "Adjust joints" while joints are
// adjusted, and the animation card's "Show rig" on a motion file's own rig.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "panels/display/display_panel.h"
#include "stores/profile.h"
#include "tarnwick/viewer/window.h"
#include "ui/controls.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/handles/pose_handles.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/test_scenes.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

bool shown(const tarnwick::ui::Widget* w) { return w && w->visible; }
bool usable(const tarnwick::ui::Widget* w) { return w && w->visible && w->enabled; }

// A boneless model opened in a window: "Load rig" is offered and nothing of
// a rig; once the window gives it a skeleton, saving it, taking it off again
// ("Remove skeleton", "Clear all") and keeping the model as a character are
// offered, and "Clear all" takes the skeleton off. "Use as character" reads
// "In the character library" once the library holds the model.
TEST(RigCard, TheButtonsFollowTheRigTheWindowGave) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    DocumentHost host;
    dopus::ui::install_host(&host);
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    HWND w = window_showing(model);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    const RigControls& rc = s.display_panel.rc;
    ASSERT_TRUE(s.scene.bones.empty());
    sync_rig_binding(s);
    EXPECT_TRUE(usable(rc.load_rig)) << "a rig can be loaded onto the bare mesh";
    EXPECT_FALSE(shown(rc.save_rig)) << "there is no rig to save";
    EXPECT_TRUE(shown(rc.rig_file_row));
    EXPECT_FALSE(shown(rc.remove_skeleton));
    EXPECT_FALSE(shown(rc.clear_all));
    EXPECT_FALSE(shown(rc.use_character)) << "a model without bones is no character";

    RigAsset rig = two_bone_rig(s.scene);
    ASSERT_TRUE(adopt_rig_from_file(s, w, rig));
    sync_rig_binding(s);
    ASSERT_EQ(s.scene.bones.size(), 2u);
    EXPECT_TRUE(usable(rc.save_rig));
    EXPECT_TRUE(usable(rc.load_rig));
    EXPECT_TRUE(usable(rc.remove_skeleton));
    EXPECT_TRUE(usable(rc.clear_all)) << "the rig differs from the file's";
    ASSERT_TRUE(usable(rc.use_character));
    EXPECT_EQ(rc.use_character->text, u"Use as character");
    EXPECT_TRUE(shown(rc.export_model));

    // "Use as character" links the model into the user's library; the card
    // says so once the list comes back.
    EXPECT_TRUE(apply_panel_action(s, w, 588));
    EXPECT_TRUE(pump_until([&] { return rc.use_character->text == u"In the character library"; }, 30000));
    EXPECT_FALSE(rc.use_character->enabled);

    // "Clear all" gives the model back the file's own rig: none.
    EXPECT_TRUE(apply_panel_action(s, w, 508));
    EXPECT_TRUE(s.scene.bones.empty());
    EXPECT_FALSE(shown(rc.clear_all));
    EXPECT_FALSE(shown(rc.remove_skeleton));
    EXPECT_FALSE(shown(rc.save_rig));
    DestroyWindow(w);
    EXPECT_TRUE(writes_settled());
}

// While joints are adjusted the status line asks for a drag and names the
// joint a drag moves, and "Adjust joints" cannot be pressed again.
TEST(RigCard, TheStatusLineNamesTheJointAnAdjustmentMoves) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Scene scene = box_mesh({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
    Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = 0;
    tip.rest.translation = {0, 0.5f, 0};
    scene.bones = {root, tip};
    std::vector<SkinInfluence> influences(scene.positions.size());
    for (SkinInfluence& i : influences) i.weights[0] = 1;
    scene.skin = SharedVec<SkinInfluence>(std::move(influences));
    show_model(s, std::move(scene));
    const RigControls& rc = s.display_panel.rc;
    sync_rig_binding(s);
    EXPECT_EQ(rc.status->text, u"2 bones");
    EXPECT_TRUE(usable(rc.adjust));

    ASSERT_TRUE(apply_panel_action(s, v.w, 510)) << "Adjust joints";
    EXPECT_EQ(rc.status->text, u"Drag a joint to where the limb bends");
    EXPECT_FALSE(rc.adjust->enabled) << "the adjustment runs already";
    EXPECT_EQ(rc.fit_manual->text, u"Fit to my joints");
    // A drag of the tip's mark, as the press leaves it.
    PoseHandles& pose = s.handles.pose;
    pose.variant = Pose_Drag_Rig_Joint;
    pose.dragged = 1;
    sync_rig_binding(s);
    EXPECT_EQ(rc.status->text, u"Moving: tip");
    end_pose_drag(s);
    EXPECT_EQ(rc.status->text, u"Drag a joint to where the limb bends");

    ASSERT_TRUE(apply_panel_action(s, v.w, 852)) << "Done";
    EXPECT_EQ(rc.status->text, u"2 bones");
    EXPECT_TRUE(usable(rc.adjust));
}

// A motion file without a body shows its own rig: "Show rig" reads on and
// cannot be turned off; a model with a body gets the switch back.
TEST(RigCard, ShowRigIsHeldOnForAClipWithoutABody) {
    HiddenViewer v;
    ViewerState& s = v.s;
    auto clip_of = [](size_t bones) {
        AnimClip clip;
        clip.name = "Walk";
        clip.frame_count = 10;
        clip.duration = 10.0f / 30;
        clip.poses = SharedVec<BonePose>(std::vector<BonePose>(bones * 10));
        clip.bone_count = uint32_t(bones);
        return clip;
    };
    Scene motion;
    Bone hip;
    hip.name = "hip";
    motion.bones = {hip};
    motion.clips = {clip_of(1)};
    show_model(s, std::move(motion));
    sync_anim_clips(s, v.w);
    const tarnwick::ui::Toggle* show_rig = s.display_panel.tc.show_rig;
    ASSERT_NE(show_rig, nullptr);
    EXPECT_TRUE(show_rig->on);
    EXPECT_FALSE(show_rig->enabled);
    EXPECT_TRUE(s.display_panel.show_rig());

    Scene body = box_mesh({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
    body.bones = {hip};
    body.skin = SharedVec<SkinInfluence>(std::vector<SkinInfluence>(body.positions.size()));
    body.clips = {clip_of(1)};
    show_model(s, std::move(body));
    sync_anim_clips(s, v.w);
    EXPECT_FALSE(show_rig->on) << "the switch held on for the bare rig is let go";
    EXPECT_TRUE(show_rig->enabled);
}

}  // namespace
