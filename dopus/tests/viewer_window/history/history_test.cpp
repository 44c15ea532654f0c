// The model pane's undo history: which commits make a step, the stack's
// limit, undo and redo of placements (the scene's nodes following), the
// keys, and a whole gizmo drag undone as one step while camera moves make
// none.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/rig/object_rigs.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// Opens a hidden viewer with two boxes and commits once, so a test starts from a set baseline with
// both stacks empty. The member order matters: w and s are initialised from viewer, so viewer has
// to be declared before them.
struct TwoBoxes {
    HiddenViewer viewer;
    HWND w = viewer.w;
    ViewerState& s = viewer.s;
    TwoBoxes() {
        show_two_boxes(s);
        commit_history_step(s);  // the baseline of the shown scene
    }
    // Writes the placement straight into the object, then settles it as the end of a gizmo drag
    // does, which brings the scene's nodes to the new place. The tests follow it with
    // commit_history_step, or leave that out to have an edit still pending.
    void move_first(float x) {
        s.objects[0].t.x = x;
        settle_gizmo_drag(s);
    }
};

}  // namespace

// Every commit compares the scene with the last committed one, so the test can call it as often as
// it likes: an unchanged scene must add no step and leave the revision alone.
TEST(History, CommitsMakeAStepOnlyForARealChange) {
    TwoBoxes b;
    ViewerState& s = b.s;
    ASSERT_TRUE(s.baseline_set);
    const uint64_t revision = s.scene_revision;
    commit_history_step(s);
    commit_history_step(s);
    EXPECT_TRUE(s.undo_steps.empty()) << "nothing changed";
    EXPECT_EQ(s.scene_revision, revision);

    // IEEE comparison holds -0 and 0 equal although their bits differ, so a comparison by bytes
    // would make a step here.
    s.objects[0].t.x = -0.0f;  // the same number as 0
    commit_history_step(s);
    EXPECT_TRUE(s.undo_steps.empty());

    // The first commit after the move takes the step and renews the baseline. The second finds the
    // scene equal to it, so there is one step and the revision has risen by one, not two.
    b.move_first(0.5f);
    commit_history_step(s);
    commit_history_step(s);
    EXPECT_EQ(s.undo_steps.size(), 1u) << "many commits after one edit give one step";
    EXPECT_EQ(s.scene_revision, revision + 1);

    s.scene_state.exposure_ev = 1.5f;  // the setup counts
    commit_history_step(s);
    EXPECT_EQ(s.undo_steps.size(), 2u);

    // Zoom, azimuth and orbit yaw are changed together and the count stays at 2. If one of them
    // entered the comparison, looking around would fill the stack.
    s.scene_state.cam_zoom = 3;  // the view does not
    s.scene_state.cam_azimuth = 2;
    s.view_cameras.orbit_target.yaw = 1;
    commit_history_step(s);
    EXPECT_EQ(s.undo_steps.size(), 2u);
}

// Each case puts the viewer into one state in which a commit must do nothing, even though the
// object has really moved. The holds are lambdas without captures, so they fit the plain function
// pointer.
TEST(History, CommitsHeldOff) {
    const struct {
        const char* what;
        void (*hold)(ViewerState&);
    } cases[] = {
        {"weight painting", [](ViewerState& s) { s.weight_painting = true; }},
        {"a script run", [](ViewerState& s) { s.script_running = 1; }},
        {"a composition in flight", [](ViewerState& s) { ++s.compose_ticket; }},
        {"a picture pane", [](ViewerState& s) { s.content_kind = ContentKind::picture; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new viewer for every case keeps one hold from still being set in the next.
        TwoBoxes b;
        k.hold(b.s);
        b.move_first(1);
        commit_history_step(b.s);
        EXPECT_TRUE(b.s.undo_steps.empty());
        // Undo first turns a pending edit into a step, so its refusal here also shows that the
        // held-off move does not reach the stack by that way.
        EXPECT_FALSE(undo_step(b.s, b.w));
    }
}

// A step keeps the state before its edit. The 101 commits would therefore store x = 0 to 100; with
// the limit of 100 the one holding 0 goes, and x = 1 to 100 remain.
TEST(History, TheHundredAndFirstStepDropsTheOldest) {
    TwoBoxes b;
    ViewerState& s = b.s;
    for (int i = 1; i <= 101; ++i) {
        s.objects[0].t.x = float(i);
        commit_history_step(s);
    }
    ASSERT_EQ(s.undo_steps.size(), 100u);
    int undone = 0;
    while (undo_step(s, b.w)) ++undone;
    // The loop ends when undo_step returns false on the empty stack. The hundredth undo restores x
    // = 1, the oldest state kept, and all 100 steps now wait on the redo stack.
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(s.objects[0].t.x, 1) << "the step of t = 0 was dropped";
    EXPECT_EQ(s.redo_steps.size(), 100u);
}

// Checks the object's placement and the world bounds after a restore, since the two are held apart
// and could disagree. The first box reaches 0.5 to the right of its origin, so x = 0.75 must give
// a max_x of 1.25.
TEST(History, UndoAndRedoRestorePlacementsAndTheNodes) {
    TwoBoxes b;
    ViewerState& s = b.s;
    b.move_first(0.75f);
    commit_history_step(s);
    b.move_first(1.25f);
    commit_history_step(s);
    ASSERT_EQ(s.undo_steps.size(), 2u);

    ASSERT_TRUE(undo_step(s, b.w));
    EXPECT_EQ(s.objects[0].t.x, 0.75f);
    EXPECT_NEAR(object_world_bounds(s, 0).max_x, 1.25f, 1e-5f);
    ASSERT_TRUE(undo_step(s, b.w));
    EXPECT_EQ(s.objects[0].t.x, 0);
    EXPECT_NEAR(object_world_bounds(s, 0).max_x, 0.5f, 1e-5f);
    // The failed third undo must leave the redo stack whole: the redo after it goes from 0 to
    // 0.75, the first of the two steps undone.
    EXPECT_FALSE(undo_step(s, b.w));
    ASSERT_TRUE(redo_step(s, b.w));
    EXPECT_EQ(s.objects[0].t.x, 0.75f);

    // A commit that finds nothing changed keeps the redo stack; a real edit
    // clears it.
    commit_history_step(s);
    // The step still to be redone is the move to 1.25.
    EXPECT_EQ(s.redo_steps.size(), 1u);
    b.move_first(-2);
    commit_history_step(s);
    EXPECT_TRUE(s.redo_steps.empty());
    EXPECT_FALSE(redo_step(s, b.w));

    // An edit not yet committed becomes its own step before it is undone.
    b.move_first(5);
    // The committed states are 0, 0.75 and -2, with 5 pending. Undo commits the 5 first and then
    // returns to -2; without that commit it would go back to 0.75 and the edit to 5 would be lost
    // to redo.
    ASSERT_TRUE(undo_step(s, b.w));
    EXPECT_EQ(s.objects[0].t.x, -2);
}

// Shift chooses between undo and redo for Z and makes no difference for Y. A key that is not taken
// must return false and leave the object at 2.
TEST(History, Keys) {
    const struct {
        const char* what;
        UINT key;
        bool control, shift, taken;
        float after;  // object 0's x after the key (from 2, with one step undone to 1 available)
    } cases[] = {
        {"Ctrl+Z undoes", 'Z', true, false, true, 1},
        {"Ctrl+Shift+Z redoes", 'Z', true, true, true, 3},
        {"Ctrl+Y redoes", 'Y', true, false, true, 3},
        {"Ctrl+Shift+Y redoes", 'Y', true, true, true, 3},
        {"Z alone is not taken", 'Z', false, false, false, 2},
        {"Y alone is not taken", 'Y', false, false, false, 2},
        {"Ctrl+X is not taken", 'X', true, false, false, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TwoBoxes b;
        // Three commits give the states 0, 1, 2, 3. The one undo below then leaves steps on both
        // sides, so undo and redo have different results to tell apart: 1 or 3.
        for (float x : {1.0f, 2.0f, 3.0f}) {
            b.move_first(x);
            commit_history_step(b.s);
        }
        ASSERT_TRUE(undo_step(b.s, b.w));  // at 2, with 1 to undo and 3 to redo
        EXPECT_EQ(handle_history_keys(b.s, b.w, k.key, k.control, k.shift), k.taken);
        EXPECT_EQ(b.s.objects[0].t.x, k.after);
    }
}

// The test calls no commit of its own after the fixture's, so the one step counted comes from the
// window's handling of the mouse messages.
TEST(History, AWholeGizmoDragIsOneStepAndCameraMovesAreNone) {
    TwoBoxes b;
    ViewerState& s = b.s;
    // An orbit drag and a wheel notch: no step.
    SendMessageW(b.w, WM_LBUTTONDOWN, MK_LBUTTON, at(10, 10));
    send_move(b.w, MK_LBUTTON, 90, 40);
    SendMessageW(b.w, WM_LBUTTONUP, 0, at(90, 40));
    SendMessageW(b.w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), at(10, 10));
    EXPECT_TRUE(s.undo_steps.empty());

    s.pointer.picked_object = 0;
    s.display_panel.snap.snap = 0;
    s.pointer.click_time = 0;
    const GizmoFrame f = gizmo_frame(s, b.w);
    ASSERT_TRUE(f.valid);
    // Aims nine tenths of the way along the first axis as laid out on the pane, rounded because
    // mouse messages carry whole pixels. The Drag_Gizmo check below proves that the press took
    // hold of the gizmo and did not start an orbit.
    const int px = int(std::lround(f.layout.origin_x + f.layout.axis_dx[0] * 0.9f));
    const int py = int(std::lround(f.layout.origin_y + f.layout.axis_dy[0] * 0.9f));
    SendMessageW(b.w, WM_LBUTTONDOWN, MK_LBUTTON, at(px, py));
    ASSERT_EQ(s.pane_drag, Drag_Gizmo);
    for (int i = 1; i <= 5; ++i) send_move(b.w, MK_LBUTTON, px + 10 * i, py);
    SendMessageW(b.w, WM_LBUTTONUP, 0, at(px + 50, py));
    // How far 50 pixels move the box depends on the view, so a lower bound is asked and no exact
    // distance.
    ASSERT_GT(s.objects[0].t.x, 0.1f);
    EXPECT_EQ(s.undo_steps.size(), 1u) << "the drag's moves made one step";
    ASSERT_TRUE(undo_step(s, b.w));
    EXPECT_EQ(s.objects[0].t.x, 0);
    ASSERT_TRUE(redo_step(s, b.w));
    EXPECT_GT(s.objects[0].t.x, 0.1f);
}

// Step comparison field by field: each case changes one thing of a copy of
// a step and says whether the two still count as equal.
TEST(History, StepComparisonIsExactFieldByField) {
    // The base step has one object, one placement and one rig with a bone, so that each case can
    // change a part that is really there.
    HistoryStep base;
    SceneObjectSource file;
    file.path = L"C:\\m\\a.obj";
    file.name = "a.obj";
    file.id = 1;
    base.objects = {file};
    base.transforms = {ObjectTransform{}};
    {
        auto rigged = std::make_shared<Scene>();
        rigged->bones.resize(1);
        rigged->bones[0].name = "root";
        base.node_rigs.resize(1);
        base.node_rigs[0].kind = 1;
        base.node_rigs[0].value = 7;
        base.node_rigs[0].shared_part = std::move(rigged);
    }
    const float nan = std::nanf("");
    const struct {
        const char* what;
        void (*change)(HistoryStep&);
        bool equal;
    } cases[] = {
        {"nothing", [](HistoryStep&) {}, true},
        {"-0 for 0 in a translation", [](HistoryStep& st) { st.transforms[0].translation.y = -0.0f; }, true},
        {"the smallest step of a translation",
         [](HistoryStep& st) { st.transforms[0].translation.x = std::nextafter(0.0f, 1.0f); }, false},
        {"a NaN in a rotation", [](HistoryStep& st) { st.transforms[0].rotation.x = std::nanf(""); }, false},
        {"a scale", [](HistoryStep& st) { st.transforms[0].scale.z = 2; }, false},
        {"a pivot given", [](HistoryStep& st) { st.transforms[0].origin = Vec3{0, 0, 0}; }, false},
        {"the object hidden", [](HistoryStep& st) { st.objects[0].hidden = true; }, false},
        {"the object named", [](HistoryStep& st) { st.objects[0].given_name = "Spider"; }, false},
        {"another file", [](HistoryStep& st) { st.objects[0].path = L"C:\\m\\b.obj"; }, false},
        {"one object more",
         [](HistoryStep& st) {
             st.objects.push_back(st.objects[0]);
             st.objects[1].id = 2;
             st.transforms.push_back({});
         },
         false},
        {"the setup", [](HistoryStep& st) { st.state.exposure_ev = 0.5f; }, false},
        {"a pose", [](HistoryStep& st) { st.poses = {BonePose{}}; }, false},
        {"one rig more (lists of other lengths)", [](HistoryStep& st) { st.node_rigs.emplace_back(); }, true},
        {"a rig's skin version", [](HistoryStep& st) { st.node_rigs[0].value = 8; }, false},
        {"a rig's bone",
         [](HistoryStep& st) {
             // A copied step shares its rig with the base through the pointer. Changing the bone
             // in place would change both sides and they would still compare equal, so the case
             // alters a copy of the scene and swaps the pointer.
             auto other = std::make_shared<Scene>(*static_cast<const Scene*>(st.node_rigs[0].shared_part.get()));
             other->bones[0].rest.translation.y = 1;
             st.node_rigs[0].shared_part = std::move(other);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HistoryStep changed = base;
        c.change(changed);
        // Compared in both directions, because a walk over one side's lists could miss what the
        // other has in addition.
        EXPECT_EQ(history_steps_equal(base, changed), c.equal);
        EXPECT_EQ(history_steps_equal(changed, base), c.equal);
    }
    // A NaN is unequal to itself: the step that holds one never equals
    // even its own copy.
    HistoryStep odd = base;
    odd.transforms[0].translation.x = nan;
    EXPECT_FALSE(history_steps_equal(odd, HistoryStep(odd)));

    // A scene with no objects yet equals the opened file alone while the
    // file is untouched; a name given to it makes them differ.
    HistoryStep empty;
    HistoryStep lone = empty;
    lone.objects = {file};  // placements alone are compared apart
    EXPECT_TRUE(history_steps_equal(empty, lone));
    lone.objects[0].given_name = "Mine";
    EXPECT_FALSE(history_steps_equal(empty, lone));
}

TEST(History, ThePanelsUndoAndRedoFollowTheStacks) {
    TwoBoxes b;
    ViewerState& s = b.s;
    const ui::IconButton* undo = s.display_panel.undo_entry;
    const ui::IconButton* redo = s.display_panel.redo_entry;
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    // Reads the live buttons at each call: U or R for an enabled one, a dash for a disabled one.
    // The pointers are fetched once, so the history has to update these same buttons.
    const auto buttons = [&] { return std::string(undo->enabled ? "U" : "-") + (redo->enabled ? "R" : "-"); };
    EXPECT_EQ(buttons(), "--");
    b.move_first(0.5f);
    commit_history_step(s);
    EXPECT_EQ(buttons(), "U-");
    ASSERT_TRUE(undo_step(s, b.w));
    EXPECT_EQ(buttons(), "-R");
    ASSERT_TRUE(redo_step(s, b.w));
    EXPECT_EQ(buttons(), "U-");
    ASSERT_TRUE(undo_step(s, b.w));
    b.move_first(2);
    commit_history_step(s);
    EXPECT_EQ(buttons(), "U-") << "a new step drops the redo steps";
    reset_history(s, b.w);
    EXPECT_EQ(buttons(), "--");
}

// The choice is an index into the camera list, and that index changes its meaning when a restore
// puts back another list. Side is 0 in the list of one and 1 beside Front, so a bare index kept
// over the undo would name Front.
TEST(History, TheChosenCameraIsFoundByNameAndAGoneCameraRowIsDropped) {
    TwoBoxes b;
    ViewerState& s = b.s;
    AnimCamera front, side;
    front.name = "Front";
    side.name = "Side";
    s.animation.cameras = {front, side};
    commit_history_step(s);
    // The first camera goes; the second, now first, is chosen.
    s.animation.cameras = {side};
    s.camera_choice = 0;
    commit_history_step(s);
    ASSERT_EQ(s.undo_steps.size(), 2u);

    ASSERT_TRUE(undo_step(s, b.w));
    ASSERT_EQ(s.animation.cameras.size(), 2u);
    EXPECT_EQ(s.camera_choice, 1) << "Side is chosen again at its old place";
    // Row code + 1 stands for the camera at index 1, which the redo's list of one does not have.
    s.scene_tree_state.selected_special_row = kCameraRowCode + 1;
    ASSERT_TRUE(redo_step(s, b.w));
    ASSERT_EQ(s.animation.cameras.size(), 1u);
    EXPECT_EQ(s.camera_choice, 0);
    EXPECT_EQ(s.scene_tree_state.selected_special_row, -1) << "the row of a camera the step lacks";
    s.scene_tree_state.selected_special_row = kCameraRowCode;
    ASSERT_TRUE(undo_step(s, b.w));
    EXPECT_EQ(s.scene_tree_state.selected_special_row, kCameraRowCode) << "a camera the step has keeps its row";
    EXPECT_EQ(s.display_panel.scene_list.cameras, (std::vector<std::u16string>{u"Front", u"Side"}))
        << "the scene list names the cameras put back";

    // Looking through the cameras is a step; undoing it forgets the camera
    // to go back to, as the card's switch does.
    s.camera_card.looked_through = true;
    // Commits before camera_return is set, so the undo below takes back the looked_through switch
    // alone.
    commit_history_step(s);
    s.camera_card.camera_return = 1;
    ASSERT_TRUE(undo_step(s, b.w));
    EXPECT_FALSE(s.camera_card.looked_through);
    EXPECT_EQ(s.camera_card.camera_return, -1);
}

// A rig cannot be put back by moving nodes: the restore starts a composition, and the objects are
// checked after its adoption. This test uses no TwoBoxes, so its first commit sets the baseline
// and makes no step.
TEST(History, AnObjectsRigComesBackOnceTheSceneIsComposedAgain) {
    HiddenViewer viewer;
    ViewerState& s = viewer.s;
    show_two_boxes(s);
    // The first box carries a one-bone rig of its own, shared as composed
    // objects share their models.
    Scene rigged = s.objects[0].scene;
    rigged.bones.resize(1);
    rigged.bones[0].name = "root";
    rigged.skin_revision = 7;
    // The object's own scene is emptied and its model set instead, so effective_model() gives the
    // shared model with the rig.
    s.objects[0].scene = Scene{};
    s.objects[0].model = std::make_shared<const Scene>(rigged);
    show_model(s, compose_scene(s.objects).value());
    s.composition.composed_objects = s.objects;
    commit_history_step(s);

    // Its rig is refitted: another bone rest and skin version.
    rigged.bones[0].rest.translation.y = 0.25f;
    rigged.skin_revision = 9;
    // A new shared model is made from the edited local, so the earlier one, with skin version 7,
    // stays unchanged for the history to return to.
    s.objects[0].model = std::make_shared<const Scene>(rigged);
    s.objects[1].t.x = 0.5f;  // and the other box moved in the same step
    commit_history_step(s);
    ASSERT_EQ(s.undo_steps.size(), 1u);

    // Counted before the undo, so the wait below ends on an adoption that came after it and not on
    // an earlier one.
    const size_t adopted = s.composition.adopted_count;
    ASSERT_TRUE(undo_step(s, viewer.w));
    EXPECT_TRUE(composition_in_flight(s)) << "a rig put back is composed again";
    ASSERT_TRUE(pump_until([&] { return s.composition.adopted_count > adopted && !composition_in_flight(s); }, 20000));
    EXPECT_EQ(s.objects[0].effective_model().skin_revision, 7u);
    EXPECT_EQ(s.objects[0].effective_model().bones[0].rest.translation.y, 0);
    EXPECT_EQ(s.objects[1].t.x, 0) << "the placements of the step with it";
    EXPECT_EQ(s.undo_steps.size(), 0u);
    EXPECT_EQ(s.redo_steps.size(), 1u) << "the restore makes no step of its own";

    ASSERT_TRUE(redo_step(s, viewer.w));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    EXPECT_EQ(s.objects[0].effective_model().skin_revision, 9u);
    EXPECT_EQ(s.objects[1].t.x, 0.5f);
    EXPECT_EQ(s.undo_steps.size(), 1u);
    EXPECT_TRUE(s.redo_steps.empty());
}

// Objects 0 and 1 share one model and object 2 is a light. Applying the same rig to both must give
// them one new model between them, not a copy each, and must not write into the old one, which
// others may still hold.
TEST(History, ObjectsThatSharedAModelShareTheRiggedCopy) {
    Scene model;
    model.bones.resize(1);
    model.skin_revision = 3;
    auto shared = std::make_shared<const Scene>(model);
    std::vector<SceneObjectSource> objects(3);
    objects[0].model = objects[1].model = shared;
    objects[2].light = PlacedLightSpec{};
    Scene other = model;
    other.skin_revision = 4;
    NodeRig rig;
    rig.kind = 1;
    rig.value = 4;
    rig.shared_part = std::make_shared<const Scene>(other);
    EXPECT_EQ(node_rig_of(objects[2]).kind, 0) << "a placed light has no rig";
    ASSERT_TRUE(apply_object_rigs(objects, {rig, rig, rig}));
    EXPECT_EQ(objects[0].model, objects[1].model);
    EXPECT_NE(objects[0].model, shared);
    EXPECT_EQ(objects[0].model->skin_revision, 4u);
    EXPECT_EQ(shared->skin_revision, 3u) << "the shared model itself is left as it was";
    // Two rigs for three objects are accepted. Both models already carry skin version 4, so
    // nothing is replaced and the result is false.
    EXPECT_FALSE(apply_object_rigs(objects, {rig, rig})) << "nothing differs now";
}
