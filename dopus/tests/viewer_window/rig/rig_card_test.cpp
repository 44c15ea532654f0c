// The rig card of a live viewer window as the window's refresh leaves it: a
// boneless OBJ before and after the window gave it a skeleton (the rig file
// row, "Remove skeleton", "Clear all", "Use as character" and what their
// presses do), the status line and "Adjust joints" while joints are
// adjusted, "Clear all" clicked after a rig's own skeleton was changed, and
// the animation card's "Show rig" on a motion file's own rig.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "stores/profile.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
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
    EXPECT_TRUE(apply_panel_action(s, w, rig_ids::kUseAsCharacter));
    EXPECT_TRUE(pump_until([&] { return rc.use_character->text == u"In the character library"; }, 30000));
    EXPECT_FALSE(rc.use_character->enabled);

    // "Clear all" gives the model back the file's own rig: none.
    EXPECT_TRUE(apply_panel_action(s, w, rig_ids::kClearAll));
    EXPECT_TRUE(s.scene.bones.empty());
    EXPECT_FALSE(shown(rc.clear_all));
    EXPECT_FALSE(shown(rc.remove_skeleton));
    EXPECT_FALSE(shown(rc.save_rig));
    DestroyWindow(w);
    EXPECT_TRUE(writes_settled());

    // The skeleton stays off: the next open finds no kept rig to give back.
    HWND again = window_showing(model);
    ASSERT_TRUE(again);
    EXPECT_TRUE(viewer_state_of(again)->scene.bones.empty()) << "the cleared skeleton came back";
    DestroyWindow(again);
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

    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kAdjustJoints)) << "Adjust joints";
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

    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kDoneAdjusting)) << "Done";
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

// The curve of track `track` on bone `bone`'s property, or null. Found by
// name: the shown clip's keys come onto the timeline as a track of their own
// whenever their import lands, in front of the user's.
const Curve* bone_curve(const ViewerState& s, const std::string& track, int32_t bone, uint8_t property) {
    for (const Track& t : s.animation.tracks) {
        if (t.name != track) continue;
        for (const Curve& c : track_curves(t))
            if (c.target_kind == kTargetBone && curve_index(c) == bone && c.channel == property) return &c;
    }
    return nullptr;
}

// CesiumMan brings its own skeleton. After each change of that rig the user
// clicks "Clear all" (mouse messages on the card's button) and gets the
// model as its file gave it: the bones, weights and clips as read, the
// timeline's keys on the bones they were made for, the changed skeleton kept
// for undo, and nothing left for "Clear all" to take back.
TEST(RigCard, ClearAllGivesBackTheModelAsItsFileLoadedIt) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man, 60000, 1280, 800);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_GT(s.scene.bones.size(), 3u);
    // Its joints have no names, and its limbs' ends match either side; named,
    // as a file that names its joints is read, each key has one bone to go
    // back to.
    for (size_t b = 0; b < s.scene.bones.size(); ++b) s.scene.bones[b].name = "joint" + std::to_string(b);
    note_as_read_rig(s.scene, s.content_kind == ContentKind::model, s.rig);
    // The clip's keys come onto the timeline when their import lands; the
    // user's keys below are made after that, as a user makes them.
    ASSERT_TRUE(pump_until([&] { return current_clip_track(s) >= 0; }, 60000));
    const std::vector<Bone> loaded_bones = s.scene.bones;
    const uint64_t loaded_skin = s.scene.skin_revision;
    const size_t loaded_clips = s.scene.clips.size();
    const int32_t last = int32_t(loaded_bones.size()) - 1;
    // A leaf bone before the last one: removing it moves the last bone's
    // index down by one.
    int32_t leaf = -1;
    for (int32_t b = last - 1; b > 0 && leaf < 0; --b) {
        bool parent = false;
        for (const Bone& other : loaded_bones) parent |= other.parent == b;
        if (!parent && loaded_bones[size_t(b)].parent >= 0) leaf = b;
    }
    ASSERT_GE(leaf, 0);

    struct Change {
        const char* what;
        std::function<void()> make;
        bool undoable;  // a step of its own (a bind that lands is none)
    } changes[] = {
        {"the skin bound again",
         [&] {
             request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
             ASSERT_TRUE(pump_until([&] { return !s.autorig.running() && s.scene.skin_revision != loaded_skin; },
                                    120000))
                 << s.autorig.error();
         },
         false},
        {"a bone removed",
         [&] {
             // "Adjust joints", the leaf held, "Remove bone", "Done".
             ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kAdjustJoints));
             s.rig.held_joint = leaf;
             ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kRemoveBone));
             ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kDoneAdjusting));
             ASSERT_FALSE(fitting_skeleton(s));
             ASSERT_TRUE(pump_until([&] { return !s.autorig.running(); }, 120000));
             ASSERT_EQ(s.scene.bones.size(), loaded_bones.size() - 1);
             ASSERT_NE(bone_curve(s, "Keys", last - 1, kPropRy), nullptr) << "the key follows its bone's new index";
         },
         true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Keys on the last bone, made before the change.
        Track keys = make_track("Keys");
        Curve& ry = track_curve(keys, kTargetBone, last, kPropRy);
        ry.set_key(make_key(0, 10));
        ry.set_key(make_key(1, 30));
        s.animation.tracks = {keys};

        c.make();
        if (::testing::Test::HasFatalFailure()) break;
        sync_rig_binding(s);
        const uint64_t shown_scene = s.scene.scene_id;
        const std::vector<Bone> changed = s.scene.bones;
        const tarnwick::ui::Rect r = card_control_rect(w, s.display_panel, rig_ids::kClearAll);
        ASSERT_FALSE(r.empty()) << "\"Clear all\" is not offered after the change";
        const int32_t x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        send_move(w, 0, x, y);
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
        SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));

        EXPECT_TRUE(same_bone_lists(s.scene.bones, loaded_bones));
        EXPECT_EQ(s.scene.skin_revision, loaded_skin) << "the file's weights";
        EXPECT_EQ(s.scene.skin.size(), s.scene.positions.size());
        EXPECT_EQ(s.scene.clips.size(), loaded_clips);
        EXPECT_NE(s.scene.scene_id, shown_scene) << "the pane is not drawn again";
        EXPECT_TRUE(std::any_of(s.rig.variants.begin(), s.rig.variants.end(),
                                [&](const RigVariant& v) { return same_skeleton(v.bones, changed); }))
            << "the changed skeleton is not kept for undo";
        const Curve* back = bone_curve(s, "Keys", last, kPropRy);
        ASSERT_NE(back, nullptr) << "the keys did not go back to the bone they were made for";
        ASSERT_EQ(back->keys.size(), 2u);
        EXPECT_NEAR(back->keys[0].value, 10, 1e-3);
        EXPECT_NEAR(back->keys[1].value, 30, 1e-3);
        EXPECT_FALSE(rig_clear_due(s));
        EXPECT_FALSE(shown(s.display_panel.rc.clear_all));
        EXPECT_FALSE(shown(s.display_panel.rc.remove_skeleton)) << "no change is left to take off";

        // Undo brings the changed rig back, redo clears it again.
        if (!c.undoable) continue;
        ASSERT_TRUE(undo_step(s, w));
        EXPECT_TRUE(same_skeleton(s.scene.bones, changed));
        ASSERT_TRUE(redo_step(s, w));
        EXPECT_TRUE(same_bone_lists(s.scene.bones, loaded_bones));
        EXPECT_EQ(s.scene.skin_revision, loaded_skin);
    }
    DestroyWindow(w);
    EXPECT_TRUE(writes_settled());
}

// The skin is bound again for a moved joint and the bind finishes, but the
// window's poll has not taken its weights yet when the user clears the rig
// ("Clear all") or takes it off ("Remove skeleton"). The model is as its
// file gave it, and stays so when the poll comes: the bind was made for the
// skeleton that went, and its result is never put on the model.
TEST(RigCard, ABindFinishedBeforeTheClearIsNotTakenAfterIt) {
    struct Press {
        const char* what;
        int32_t id;
    } presses[] = {{"Clear all", rig_ids::kClearAll}, {"Remove skeleton", rig_ids::kRemoveSkeleton}};
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        HiddenViewer v;
        ViewerState& s = v.s;
        Scene scene = box_mesh({-0.5f, 0, -0.5f}, {0.5f, 2, 0.5f});
        Bone root, tip;
        root.name = "root";
        tip.name = "tip";
        tip.parent = 0;
        tip.rest.translation = {0, 1, 0};
        scene.bones = {root, tip};
        std::vector<SkinInfluence> influences(scene.positions.size());
        for (size_t i = 0; i < influences.size(); ++i) {
            influences[i].bones[0] = scene.positions[i].y > 1 ? 1 : 0;
            influences[i].weights[0] = 1;
        }
        scene.skin = SharedVec<SkinInfluence>(std::move(influences));
        show_model(s, std::move(scene));
        note_as_read_rig(s.scene, s.content_kind == ContentKind::model, s.rig);
        const std::vector<Bone> loaded = s.scene.bones;
        const uint64_t loaded_skin = s.scene.skin_revision;

        s.scene.bones[1].rest.translation.y = 1.5f;
        request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
        ASSERT_TRUE(s.autorig.running());
        // No messages are pumped, so the poll's timer cannot take the result.
        for (int waited = 0; s.autorig.running() && waited < 120000; waited += 5) Sleep(5);
        ASSERT_EQ(s.autorig.state(), AutorigJob::done) << s.autorig.error();

        ASSERT_TRUE(apply_panel_action(s, v.w, p.id));
        sync_rig_binding(s);  // what the poll does
        EXPECT_TRUE(same_bone_lists(s.scene.bones, loaded)) << "the moved joint came back";
        EXPECT_EQ(s.scene.skin_revision, loaded_skin) << "the bind's weights were put on the model";
        EXPECT_FALSE(rig_clear_due(s));
        EXPECT_FALSE(s.autorig.running());
    }
}

}  // namespace

// The rig a boneless file was given is kept for the file; undoing the rig
// forgets it and redoing it keeps it again, so the next open shows the
// model as the last undo or redo left it.
TEST(RigCard, TheKeptRigFollowsAnUndoAndARedo) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    DocumentHost host;
    dopus::ui::install_host(&host);
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    struct Case {
        const char* what;
        int undos, redos;
        size_t bones_next_open;
    } cases[] = {
        {"the rig undone", 1, 0, 0},
        {"the rig undone and redone", 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = window_showing(model);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(s.scene.bones.empty());
        commit_history_step(s);  // as the first input after the open does
        RigAsset rig = two_bone_rig(s.scene);
        ASSERT_TRUE(adopt_rig_from_file(s, w, rig));
        ASSERT_EQ(s.scene.bones.size(), 2u);
        for (int i = 0; i < c.undos; ++i) ASSERT_TRUE(undo_step(s, w));
        EXPECT_TRUE(s.scene.bones.empty()) << "the undo took the skeleton off";
        for (int i = 0; i < c.redos; ++i) ASSERT_TRUE(redo_step(s, w));
        EXPECT_EQ(s.scene.bones.size(), c.bones_next_open) << "what the window shows";
        DestroyWindow(w);
        EXPECT_TRUE(writes_settled());

        HWND again = window_showing(model);
        ASSERT_TRUE(again);
        EXPECT_EQ(viewer_state_of(again)->scene.bones.size(), c.bones_next_open) << "what the next open shows";
        DestroyWindow(again);
        EXPECT_TRUE(writes_settled());
    }
}
