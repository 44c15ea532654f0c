// The scene tree's presses and the objects card's acts, on a hidden viewer
// window with composed boxes: removing after asking (with what the object
// carries), renaming, following and detaching, hiding, and the row codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/notice_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tree.h"
#include "test_support.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// Four boxes side by side: the opened file, b, c following b, and d.
void show_four_boxes(ViewerState& s) {
    // Clearing first lets the helper run on a viewer that already holds objects, as the pick test
    // does. The boxes are one unit wide and start every three units along x: a spans 0 to 1, b 3
    // to 4, c 6 to 7, d 9 to 10.
    s.objects.clear();
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        SceneObjectSource o;
        o.path = std::wstring(L"") + wchar_t(L'a' + i) + L".obj";
        o.name = names[i];
        o.scene = box_mesh({3.0f * float(i), 0, 0}, {3.0f * float(i) + 1, 1, 1});
        s.objects.push_back(std::move(o));
    }
    // The parent is an index into the object list, not an id: entry 2 (c) follows entry 1 (b), and
    // -1 elsewhere means it follows nothing.
    s.objects[2].parent = 1;
    assign_object_ids(s.objects, s.composition.next_object_id);
    show_model(s, compose_scene(s.objects).value());
}

// The count alone would not say that composing has ended, so both are asked for before a test
// reads the result.
bool composed_with(const ViewerState& s, size_t objects) {
    return s.objects.size() == objects && !composition_in_flight(s);
}

// The second value is the part of the row that was hit: 1 is the label, and the hiding test uses 2
// for the visibility mark. The tree must exist, so sync_outliner has to run first.
ScenePress label_of(const ViewerState& s, int32_t code) {
    return {s.display_panel.scene_tree->row_of_id(code), 1};
}

// Takes the effective name, because that is what a rename changes and what an object without a
// name of its own still answers with.
std::vector<std::string> names_of(const ViewerState& s) {
    std::vector<std::string> out;
    for (const SceneObjectSource& o : s.objects) out.push_back(o.effective_name());
    return out;
}

}  // namespace

TEST(SceneTree, RowCodesNameTheirCardsCamerasAndWhatCanBeRemoved) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_four_boxes(s);
    // A piece index of 0 or more makes d a piece of another entry, which is why code 3 below is
    // not removable while 1 and 2 are.
    s.objects[3].piece_index = 0;
    s.objects[3].piece = 0;
    // With two cameras, codes 0x10000040 and 0x10000041 are removable. 0x10000042 still decodes to
    // camera 2, since decoding looks at the code alone, but no such camera exists, so it cannot be
    // removed. The camera range is eight codes long: 0x10000047 gives 7 and 0x10000048 gives -1.
    s.animation.cameras.resize(2);
    const struct {
        int64_t code;
        int32_t card, camera;
        bool removable;
    } rows[] = {
        {0, 0, -1, false},           {1, 0, -1, true},           {2, 0, -1, true},
        {3, 0, -1, false},           {4, 0, -1, false},          {0x10000, 0, -1, false},
        {0x10000000, 0, -1, false},  {0x10000001, 13, -1, false}, {0x10000002, 14, -1, false},
        {0x10000003, 15, -1, false}, {0x10000004, 10, -1, false}, {0x10000005, 41, -1, false},
        {0x10000006, 19, -1, false}, {0x10000007, 0, -1, false},  {0x10000040, 0, 0, true},
        {0x10000041, 0, 1, true},    {0x10000042, 0, 2, false},   {0x10000047, 0, 7, false},
        {0x10000048, 0, -1, false},  {-1, 0, -1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        // The two decoders take no state; row_can_be_removed also needs the scene, to know the
        // pieces and how many cameras there are.
        EXPECT_EQ(special_row_card(r.code), r.card);
        EXPECT_EQ(camera_row_index(r.code), r.camera);
        EXPECT_EQ(row_can_be_removed(s, r.code), r.removable);
    }
}

TEST(SceneTree, TheObjectsCardFollowsThePick) {
    HiddenViewer v;
    ViewerState& s = v.s;
    // A model opened alone: its file is the one row.
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    // With an empty object list the row has to come from the path: folder and extension are
    // dropped, leaving "crate", and the row gets id 0.
    s.file_path = L"C:\\models\\crate.obj";
    s.objects.clear();
    sync_outliner(s, v.w);
    ASSERT_TRUE(s.display_panel.scene_tree);
    // Object rows carry their index as id, below kStudioRowCode. The tree also holds rows with
    // other codes, so they are filtered out before counting.
    std::vector<ui::TreeRow> objects;
    for (const ui::TreeRow& r : s.display_panel.scene_tree->rows)
        if (r.id >= 0 && r.id < kStudioRowCode) objects.push_back(r);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].label, u"crate");
    EXPECT_EQ(objects[0].id, 0);

    show_four_boxes(s);  // a (the opened file), b, c following b, d
    s.objects[3].piece_index = 0;
    s.objects[3].piece = 1;  // d is a part of b's file
    // The override is set on b alone, so override_on must be true for pick 1 and false for the
    // other picks, which shows that the card reads the picked object.
    s.objects[1].texture_override = true;
    s.objects[1].texture_max = 1024;
    sync_outliner(s, v.w);
    ASSERT_TRUE(s.display_panel.scene_tree);
    // Held by reference, so the control pointers are read afresh after each sync_outliner in the
    // loop.
    const ListCardControls& lists = s.display_panel.lists;
    ASSERT_TRUE(lists.object_attach && lists.object_remove && lists.object_rename && lists.origin_to_centre);
    // The remove column also serves for Attach: the opened file and a piece can be neither removed
    // nor attached. A piece can still be renamed and have its origin moved, but takes no texture
    // override. Row c shows that the button's word depends on whether the object has a parent.
    const struct {
        int32_t pick;
        const char16_t* attach;
        bool remove, origin, rename, textures, override_on;
        const char16_t* hint;
    } rows[] = {
        {-1, u"Attach", false, false, false, false, false, u"Nothing picked."},
        {0, u"Attach", false, true, true, true, false, u"The opened file: it stays while the file is open."},
        {1, u"Attach", true, true, true, true, true, u""},
        {2, u"Detach", true, true, true, true, false, u""},  // c follows b
        {3, u"Attach", false, true, true, false, false,
         u"That is a part of the file above it. Move it, or act on the file itself."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pick);
        // The pick has to be set before the sync, because sync_outliner reads it and writes the
        // card's texts and enabled states from it.
        s.display_panel.scene_tree->primary_id = r.pick;
        sync_outliner(s, v.w);
        EXPECT_EQ(lists.object_attach->text, r.attach);
        ASSERT_TRUE(lists.scene_prose);
        EXPECT_EQ(lists.scene_prose->text, r.hint);
        // An empty hint hides the line of prose, as for b and c, instead of leaving a blank one.
        EXPECT_EQ(lists.scene_prose->visible, *r.hint != 0);
        EXPECT_EQ(lists.object_attach->enabled, r.remove);
        EXPECT_EQ(lists.object_remove->enabled, r.remove);
        EXPECT_EQ(lists.origin_to_centre->enabled, r.origin);
        EXPECT_EQ(lists.object_rename->enabled, r.rename);
        EXPECT_EQ(s.display_panel.texture_override_possible, r.textures);
        EXPECT_EQ(s.display_panel.texture_override_on, r.override_on);
        if (lists.texture_override) {
            EXPECT_EQ(lists.texture_override->enabled, r.textures);
        }
    }
    // Group wants two objects selected, none of them a piece.
    s.display_panel.scene_tree->primary_id = 1;
    // With b as primary and nothing further, one object is selected and Group is off; adding c
    // makes two and turns it on.
    s.display_panel.scene_tree->further_ids = {};
    sync_outliner(s, v.w);
    EXPECT_FALSE(lists.object_group->enabled);
    s.display_panel.scene_tree->further_ids = {2};
    sync_outliner(s, v.w);
    EXPECT_TRUE(lists.object_group->enabled);
}

TEST(SceneTree, ThePickedLightIsEditedOnTheSceneCard) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {3, 2, 0});
    // The card's brightness is over the squared distance to the box's centre.
    const float distance2 = 3 * 3 + 2 * 2;
    s.objects[1].light->intensity = 2.5f;
    sync_outliner(s, v.w);
    DisplayPanel& panel = s.display_panel;
    ASSERT_TRUE(panel.scene_tree && panel.lists.light_brightness);
    // Entry 0 is the box and entry 1 the light, so picking the box first shows that the editor
    // stays away for an object without a light.
    panel.scene_tree->primary_id = 0;
    sync_outliner(s, v.w);
    EXPECT_FALSE(panel.light_edit_shown) << "a model has no light to edit";

    panel.scene_tree->primary_id = 1;
    sync_outliner(s, v.w);
    ASSERT_TRUE(panel.light_edit_shown);
    EXPECT_EQ(panel.light_edit.number, 1);
    EXPECT_FLOAT_EQ(panel.lists.light_brightness->value, 2.5f / distance2);

    // The brightness slider moved, and the spot tile: the light takes both.
    panel.set_control_value(scene_ids::kBrightness, 6.0f);
    ASSERT_TRUE(apply_panel_action(s, v.w, scene_ids::kBrightness));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    EXPECT_FLOAT_EQ(s.objects[1].light->intensity, 6.0f * distance2);
    // The kind is the offset from kSceneLightKindBase, so 1 is the spot, the same number the
    // editor reports at the end.
    ASSERT_TRUE(apply_panel_action(s, v.w, kSceneLightKindBase + 1));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    EXPECT_EQ(s.objects[1].light->kind, placed_spot);
    // Changing the kind must leave the strength alone: still 78, not worked out again for the
    // spot.
    EXPECT_FLOAT_EQ(s.objects[1].light->intensity, 6.0f * distance2);
    // The panel keeps its own copy of the light's values, so it needs another sync before it shows
    // the new kind.
    sync_outliner(s, v.w);
    EXPECT_EQ(panel.light_edit.kind, 1) << "the editor shows the light as it now is";
}

TEST(SceneTree, RemovingAsksFirstAndTakesWhatTheObjectCarries) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_four_boxes(s);
    sync_outliner(s, v.w);
    ASSERT_TRUE(s.display_panel.scene_tree);
    ASSERT_TRUE(s.display_panel.lists.ask_before_removing && s.display_panel.lists.ask_before_removing->on);
    // Fifteen older removals wait already; two more push the oldest out.
    s.removed_objects.resize(15);
    s.removed_objects.front().name = "oldest";

    // The refusal leaves no question open, so a later confirm has nothing to act on.
    ask_remove_row(s, v.w, 0);
    EXPECT_FALSE(s.confirm.remove) << "the opened file is not offered";
    ask_remove_row(s, v.w, 1);
    ASSERT_TRUE(s.confirm.remove);
    EXPECT_EQ(s.confirm.remove_name, "b");
    EXPECT_EQ(s.objects.size(), 4u) << "nothing goes before the answer";

    // The prompt's answer goes through the same dispatch as the card's buttons. Removing b takes
    // c, whose parent is b, so four objects become two.
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(notice_ids::kPromptConfirm)));
    ASSERT_TRUE(pump_until([&] { return composed_with(s, 2); }, 20000)) << s.objects.size();
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(s.panel_notice, "Removed. Anything it was carrying went with it.");
    const std::vector<SceneObjectSource>& recent = s.removed_objects;
    // The list of removals holds 16. Fifteen plus b and c make 17, so one falls off the front and
    // the newest two sit at 14 and 15, the carrier before what it carried.
    ASSERT_EQ(recent.size(), 16u);
    EXPECT_NE(recent.front().name, "oldest");
    EXPECT_EQ(recent[14].name, "b");
    EXPECT_EQ(recent[15].name, "c");
    EXPECT_FALSE(s.confirm.remove);

    // "Keep it" keeps it; with asking off, the remove mark removes at once.
    ask_remove_row(s, v.w, 1);
    ASSERT_TRUE(s.confirm.remove);
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(notice_ids::kPromptCancel)));
    EXPECT_FALSE(s.confirm.remove);
    EXPECT_EQ(s.objects.size(), 2u);
    s.display_panel.lists.ask_before_removing->on = false;
    // No question is raised this time and the removal starts straight away, but composing still
    // takes its time, so the result is waited for.
    ask_remove_row(s, v.w, 1);
    EXPECT_FALSE(s.confirm.remove);
    ASSERT_TRUE(pump_until([&] { return composed_with(s, 1); }, 20000)) << s.objects.size();
}

TEST(SceneTree, RemovingACameraRowTakesThatCamera) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_four_boxes(s);
    s.animation.cameras.resize(2);
    s.animation.cameras[0].name = "Camera 1";
    s.animation.cameras[1].name = "Camera 2";
    s.display_panel.lists.ask_before_removing->on = true;
    // Camera rows are coded from kCameraRowCode, so +1 is the second camera. No tree sync is
    // needed, since the request works from the code and not from a row on screen.
    ask_remove_row(s, v.w, kCameraRowCode + 1);
    // A camera has its own confirm field beside the one for objects, while the name and the
    // confirm action are shared; the answer must take the camera and leave the four objects alone.
    ASSERT_TRUE(s.confirm.remove_camera);
    EXPECT_EQ(s.confirm.remove_name, "Camera 2");
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(notice_ids::kPromptConfirm)));
    // Read without waiting: a camera is gone as soon as the action returns, unlike an object,
    // whose removal composes the scene anew.
    ASSERT_EQ(s.animation.cameras.size(), 1u);
    EXPECT_EQ(s.animation.cameras[0].name, "Camera 1");
    EXPECT_EQ(s.objects.size(), 4u);
}

TEST(SceneTree, RenamingTakesTheNameFieldAndAnEmptyFieldDoesNothing) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_four_boxes(s);
    ui::TextField* field = s.display_panel.lists.object_name;
    ASSERT_TRUE(field);
    // Renaming acts on the pointer's picked object, not on the tree's primary row, so that is the
    // pick to set here.
    s.pointer.picked_object = 3;
    // Cleared so that the empty notice below proves the first press said nothing. That press still
    // returns true: the action counts as handled even though the empty field changes no name.
    s.panel_notice.clear();
    EXPECT_TRUE(apply_panel_action(s, v.w, scene_ids::kRename));
    EXPECT_EQ(s.objects[3].effective_name(), "d");
    EXPECT_TRUE(s.panel_notice.empty());
    // The field holds UTF-16 and object names are UTF-8, so U+00E9 must arrive as the two bytes C3
    // A9.
    field->text = u"Crate \u00e9";
    EXPECT_TRUE(apply_panel_action(s, v.w, scene_ids::kRename));
    EXPECT_EQ(s.objects[3].effective_name(), "Crate \xc3\xa9");
    EXPECT_EQ(s.panel_notice, "Renamed.");
    // The field is emptied after a rename, so pressing again does nothing and cannot give the same
    // name to the next pick.
    EXPECT_TRUE(field->text.empty());
}

TEST(SceneTree, FollowWaitsForAClickAndDetachKeepsThePlace) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_four_boxes(s);
    sync_outliner(s, v.w);
    // An object's index is not its node's row, so object_row translates it. Element 12 of the
    // matrix is the x of the translation and 13 the y; an object without a row gives a value far
    // from any box.
    const auto world_x = [&](int32_t object) {
        const int64_t row = object_row(s.objects, object);
        return row < 0 ? -1e9f : s.scene.nodes[size_t(row)].pending_transform.m[12];
    };

    // The opened file and a piece refuse.
    s.pointer.picked_object = 0;
    s.display_panel.scene_tree->primary_id = 0;
    follow_or_detach_picked(s, v.w);
    EXPECT_EQ(s.panel_notice, "The first entry is the file you opened. Open another to replace the scene.");

    // d waits, then the click on a's label attaches it.
    s.display_panel.scene_tree->primary_id = 3;
    // Nothing is attached yet: follow_pick remembers d as the one waiting for a target, and goes
    // back to -1 once the click has been used.
    follow_or_detach_picked(s, v.w);
    EXPECT_EQ(s.follow_pick, 3);
    EXPECT_EQ(s.panel_notice, "Click what it should follow, in the picture or the list. Esc cancels.");
    const float before = world_x(3);
    // The same press on a label would normally pick a. While follow_pick is set it names the
    // parent instead, which is why the primary row must still be d.
    press_scene_row(s, v.w, label_of(s, 0), false);
    EXPECT_EQ(s.follow_pick, -1);
    EXPECT_EQ(s.objects[3].parent, 0);
    EXPECT_EQ(s.display_panel.scene_tree->primary_id, 3) << "the click attached and did not pick";

    // Following something: the press detaches, and d stays where it is.
    s.objects[0].t = {0, 2, 0};
    pose_scene_nodes(s.objects, s.scene);
    const float moved = world_x(3);
    s.display_panel.scene_tree->primary_id = 3;
    follow_or_detach_picked(s, v.w);
    EXPECT_EQ(s.objects[3].parent, -1);
    EXPECT_EQ(s.panel_notice, "Detached. The object stays where it is.");
    EXPECT_FLOAT_EQ(world_x(3), moved);
    EXPECT_FLOAT_EQ(world_x(3), before);
    const int64_t row = object_row(s.objects, 3);
    EXPECT_FLOAT_EQ(s.scene.nodes[size_t(row)].pending_transform.m[13], 2.0f) << "lifted with a, and left there";
}

TEST(SceneTree, TheLastVisibleObjectCannotBeHidden) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_four_boxes(s);
    // c is not marked hidden itself, but it follows b. The refusal below therefore also shows that
    // an object under a hidden parent does not count as visible.
    s.objects[1].hidden = s.objects[3].hidden = true;
    sync_outliner(s, v.w);
    press_scene_row(s, v.w, {s.display_panel.scene_tree->row_of_id(0), 2}, false);
    EXPECT_FALSE(s.objects[0].hidden);
    EXPECT_EQ(s.panel_notice, "Something has to stay visible. Hide another object first.");
    // Another one can go.
    s.objects[3].hidden = false;
    press_scene_row(s, v.w, {s.display_panel.scene_tree->row_of_id(0), 2}, false);
    EXPECT_TRUE(s.objects[0].hidden);
}

TEST(SceneTree, CardRowsOpenTheirCardAndASecondPressClosesIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_four_boxes(s);
    // The press toggles, so if card 15 were open already the first press would close it.
    ASSERT_NE(s.display_panel.open_card, 15);
    press_special_row(s, v.w, 0x10000003);
    EXPECT_EQ(s.display_panel.open_card, 15);
    EXPECT_EQ(s.scene_tree_state.selected_special_row, 0x10000003);
    press_special_row(s, v.w, 0x10000003);
    EXPECT_NE(s.display_panel.open_card, 15);
    // A camera row past the cameras does nothing.
    s.animation.cameras.resize(1);
    press_special_row(s, v.w, kCameraRowCode + 3);
    EXPECT_EQ(s.scene_tree_state.selected_special_row, kCameraRowCode + 3);
    EXPECT_EQ(selected_camera_index(s), active_camera(s.animation.tracks, 0, 1));
}

// A camera's row in the scene list cuts to that camera and the pane shows it
// at once, as the Cameras card's cut buttons do; the card marks it too.
TEST(SceneTree, ACameraRowShowsThatCameraAtOnce) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_four_boxes(s);
    RECT client{};
    GetClientRect(v.w, &client);
    // Kept at 1 or more so that an empty client area cannot give the camera a zero size. Naming
    // LONG in the call also keeps the max macro of windows.h from taking it over.
    const uint32_t width = uint32_t(std::max<LONG>(1, client.right)), height = uint32_t(std::max<LONG>(1, client.bottom));
    // Leaves the camera being looked through, then turns the orbit. The shown orbit is set equal
    // to its target so that the view is there at once and no glide is left to run.
    const auto turn_the_view = [&] {
        s.camera_card.looked_through = false;
        s.view_cameras.orbit_target.yaw += 0.8f;
        s.view_cameras.orbit_shown = s.view_cameras.orbit_target;
    };
    // Each of the two presses adds a camera, with a turn in between so that they do not share a
    // view. The further turn afterwards moves the pane off the second camera as well.
    ASSERT_TRUE(apply_panel_action(s, v.w, 517));
    turn_the_view();
    ASSERT_TRUE(apply_panel_action(s, v.w, 517));
    ASSERT_EQ(s.animation.cameras.size(), 2u);
    turn_the_view();
    // The first camera's eye is copied before the press, as the fixed point that the pane's eye is
    // measured against.
    const Vec3 first = camera_at(s.animation.cameras, s.animation.tracks, 0, float(s.anim_time)).eye;
    const auto distance_to_first = [&] {
        const Vec3 eye = view_camera_for(s, width, height).eye;
        return std::hypot(eye.x - first.x, eye.y - first.y, eye.z - first.z);
    };
    // Without this guard the check for less than 0.01 below could pass with a press that did
    // nothing.
    ASSERT_GT(distance_to_first(), 0.5f) << "the view was not turned away from the first camera";

    press_special_row(s, v.w, kCameraRowCode + 0);
    // The cut is looked up at the current time, and the pane's eye, the chosen camera and the
    // looking mark must all agree with it.
    EXPECT_EQ(active_camera(s.animation.tracks, float(s.anim_time), 2), 0);
    EXPECT_LT(distance_to_first(), 0.01f) << "the pane does not show the first camera";
    EXPECT_EQ(s.display_panel.motion.camera_chosen, 0);
    EXPECT_TRUE(s.display_panel.motion.camera_looking);
}

namespace {

std::filesystem::path draco_sample(const char* relative) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    // A missing folder has to stay an empty path. Joining the name to it would give a relative
    // path that is no longer empty and would defeat the caller's test for emptiness.
    return dir.empty() ? dir : dir / relative;
}

std::filesystem::path assimp_stl(const char* name) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    return dir.empty() ? dir : dir / name;
}

// The notice is part of the condition because nothing is pending before an open has begun either.
// A failed open that leaves a notice also counts as settled, so the caller checks what the notice
// says.
bool settled(const ViewerState& s) { return !s.pending_open && !composition_in_flight(s) && !s.panel_notice.empty(); }

std::vector<std::u16string> object_row_labels(const ViewerState& s) {
    std::vector<std::u16string> out;
    for (const ui::TreeRow& r : s.display_panel.scene_tree->rows)
        if (r.id >= 0 && r.id < kStudioRowCode) out.push_back(r.label);
    return out;
}

}  // namespace

// A scene file of three real models (a skinned walker, the animated fox and
// an STL following the fox) composes; the tree lists them; the card's acts
// recompose it.
TEST(SceneTree, ASceneOfThreeSampleModelsComposesAndItsObjectsAreEdited) {
    const std::filesystem::path man = draco_sample("CesiumMan/glTF_Binary/CesiumMan.glb");
    const std::filesystem::path fox = draco_sample("Fox/glTF/Fox.gltf");
    const std::filesystem::path spider = assimp_stl("Spider_binary.stl");
    for (const auto& p : {man, fox, spider})
        if (p.empty() || !std::filesystem::exists(p)) GTEST_SKIP() << "the draco and assimp samples are not at hand";
    tw_test::TempDir dir;
    SceneState state;
    // Objects refer to files by their position in this list, and to a parent by its position among
    // the objects: the spider is source 2 and follows entry 1, the fox. The first two have empty
    // names, so they are expected to go by their file's name.
    for (const auto& p : {man, fox, spider}) state.sources.push_back({narrow(p.wstring()), 0, 0});
    const struct {
        int32_t src, parent;
        const char* name;
        float x;
    } entries[] = {{0, -1, "", 0}, {1, -1, "", 2}, {2, 1, "Spider", 0.5f}};
    for (const auto& e : entries) {
        SceneObjectEntry o;
        o.src = e.src;
        o.parent = e.parent;
        o.name = e.name;
        o.translation[0] = e.x;
        state.objects.push_back(o);
    }
    const std::filesystem::path file = dir / "three.twscene";
    ASSERT_TRUE(save_scene_file(file.wstring(), state, {}));

    HWND w = make_viewer_window(0, 480, 360);
    ASSERT_TRUE(w);
    // The state is fetched from the window, so it is not used after the window is destroyed at the
    // end.
    ViewerState& s = *viewer_state_of(w);
    // The window gets itself ready through its message loop, so the scene is not handed over
    // before that has finished.
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    // Returns once the open has been started; the loaded scene arrives while messages are pumped.
    ASSERT_TRUE(open_scene_detached(s.scene_files, s.scene_box, w, scene_base_file(s),
                                    {file.wstring(), nullptr, true, {}}));
    // At least three, not exactly three, which is why the spider is then looked up by name and not
    // taken to be entry 2.
    ASSERT_TRUE(pump_until([&] { return settled(s) && s.objects.size() >= 3; }, 120000)) << s.panel_notice;
    EXPECT_EQ(s.panel_notice, "Scene loaded.");
    ASSERT_GE(s.objects.size(), 3u);
    EXPECT_EQ(names_of(s)[0], "CesiumMan");
    const int32_t fox_at = find_object_index_by_id(s.objects, s.objects[1].id);
    EXPECT_EQ(s.objects[size_t(fox_at)].name, "Fox");
    int32_t spider_at = -1;
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (s.objects[i].effective_name() == "Spider") spider_at = int32_t(i);
    ASSERT_GE(spider_at, 0);
    EXPECT_EQ(s.objects[size_t(spider_at)].parent, fox_at) << "the STL follows the fox";
    sync_outliner(s, w);
    const std::vector<std::u16string> labels = object_row_labels(s);
    for (const std::u16string name : {u"CesiumMan", u"Fox", u"Spider"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), name), labels.end()) << narrow(std::wstring(name.begin(), name.end()));

    // Rename the spider, then detach it from the fox: it stays where it is.
    s.pointer.picked_object = spider_at;
    s.display_panel.lists.object_name->text = u"Crawler";
    ASSERT_TRUE(apply_panel_action(s, w, scene_ids::kRename));
    EXPECT_EQ(s.objects[size_t(spider_at)].effective_name(), "Crawler");
    const int64_t spider_row = object_row(s.objects, spider_at);
    ASSERT_GE(spider_row, 0);
    // A copy, since composing may replace the scene's nodes; the row is looked up again afterwards
    // for the same reason.
    const Mat4 before = s.scene.nodes[size_t(spider_row)].pending_transform;
    s.display_panel.scene_tree->primary_id = spider_at;
    ASSERT_TRUE(apply_panel_action(s, w, scene_ids::kAttach));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 60000));
    EXPECT_EQ(s.objects[size_t(spider_at)].parent, -1);
    EXPECT_EQ(s.panel_notice, "Detached. The object stays where it is.");
    const Mat4 after = s.scene.nodes[size_t(object_row(s.objects, spider_at))].pending_transform;
    // Elements 12 to 14 are the translation. The small tolerance allows for rounding when the
    // fox's placement is worked into the spider's own.
    for (int k = 12; k < 15; ++k) EXPECT_NEAR(after.m[k], before.m[k], 1e-4f) << k;

    // Follow the man again, then remove the man's follower by removing the
    // fox after asking: the fox goes, the crawler (following the man) stays.
    ASSERT_TRUE(apply_panel_action(s, w, scene_ids::kAttach));
    EXPECT_EQ(s.follow_pick, spider_at);
    press_scene_row(s, w, label_of(s, 0), false);
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 60000));
    EXPECT_EQ(s.objects[size_t(spider_at)].parent, 0);
    // The fox may take more than one entry with it, so the wait below is for any drop in the count
    // and not for count - 1.
    const size_t count = s.objects.size();
    s.display_panel.scene_tree->primary_id = fox_at;
    ASSERT_TRUE(apply_panel_action(s, w, scene_ids::kRemove));
    ASSERT_TRUE(s.confirm.remove);
    EXPECT_EQ(s.confirm.remove_name, "Fox");
    ASSERT_TRUE(apply_panel_action(s, w, int32_t(notice_ids::kPromptConfirm)));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s) && s.objects.size() < count; }, 60000));
    const std::vector<std::string> left = names_of(s);
    EXPECT_EQ(std::find(left.begin(), left.end(), "Fox"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), "Crawler"), left.end());

    // Lifted, then dropped back on the floor; then a model added by path.
    int32_t crawler = -1;
    // Removing the fox shifted the entries behind it, so the earlier index is stale and the
    // crawler has to be found again.
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (s.objects[i].effective_name() == "Crawler") crawler = int32_t(i);
    ASSERT_GE(crawler, 0);
    // Freed from the man first, so that the 3 added to its y lifts it by that much in the world
    // and not in the man's frame. The parent is changed directly, so the scene must be composed
    // again to take it up.
    s.objects[size_t(crawler)].parent = -1;
    ASSERT_TRUE(compose_and_adopt(s, w, nullptr));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 60000));
    s.objects[size_t(crawler)].t.y += 3;
    pose_scene_nodes(s.objects, s.scene);
    s.pointer.picked_object = crawler;
    ASSERT_TRUE(apply_panel_action(s, w, 459));
    // Starts at -1, so a height that was not filled in would fail the check against 0.
    float height = -1;
    ASSERT_TRUE(height_above_floor(s, int32_t(object_row(s.objects, crawler)), height));
    EXPECT_NEAR(height, 0, 1e-3f) << "back on the floor";
    const size_t before_add = s.objects.size();
    // Cleared so that the notice checked at the end can only come from this add, not from the
    // steps before it.
    s.panel_notice.clear();
    ASSERT_TRUE(add_scene_object_path(s, w, spider.wstring(), PendingAdd{}));
    // The file is read and composed in the background, so both the extra entry and the end of
    // composing are waited for; the notice is printed if neither comes.
    ASSERT_TRUE(pump_until([&] { return s.objects.size() == before_add + 1 && !composition_in_flight(s); }, 60000))
        << s.panel_notice;
    EXPECT_EQ(s.panel_notice, "Added, standing beside what was already here.");
    DestroyWindow(w);
}
