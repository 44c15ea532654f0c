/*
 * Turns a press on a tree row into a new selection, a change to the composed objects, an opened
 * card or a camera cut, and carries out the removing, renaming and following of objects.
 * press_scene_tree finds the row under the pointer and dispatches on its code: world, card and
 * camera rows first, then objects, then lights. Hiding a whole object and removing one go through
 * compose_and_adopt, and the object list is put back when that fails. Handlers that select a row
 * set the tree's selection and s.pointer.picked_object together, since later acts read one or the
 * other.
 */
#include "viewer_window/scene_tree/scene_tree.h"

#include <algorithm>
#include <string>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_ops.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tree.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/history/history.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/attach_objects.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {
namespace {

const char kStayVisible[] = "Something has to stay visible. Hide another object first.";
const char kFirstEntry[] = "The first entry is the file you opened. Open another to replace the scene.";
const char kPiece[] = "That is a part of the file above it. Move it, or act on the file itself.";
const char kRemoved[] = "Removed. Anything it was carrying went with it.";
const char kRenamed[] = "Renamed.";
const char kDetached[] = "Detached. The object stays where it is.";
const char kClickToFollow[] = "Click what it should follow, in the picture or the list. Esc cancels.";

struct CardRow {
    int32_t code;
    int32_t card;
};
// special_row_card searches this table. A code without an entry gets 0, and press_special_row then
// tries it as a camera row.
constexpr CardRow kCardRows[] = {{0x10000001, 13}, {0x10000002, 14}, {0x10000003, 15},
                                 {0x10000004, 10}, {0x10000005, 41}, {0x10000006, 19}};

// The sign is tested before the cast, so -1, the value for nothing picked, is not valid.
bool valid_object(const ViewerState& s, int32_t i) { return i >= 0 && size_t(i) < s.objects.size(); }
bool is_piece(const ViewerState& s, int32_t i) { return valid_object(s, i) && s.objects[size_t(i)].piece_index >= 0; }

size_t camera_count(const ViewerState& s) { return s.animation.cameras.size(); }

// The high bit means the key is down. GetKeyState answers for the input message being handled, not
// for the moment of the call.
bool ctrl_held() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

void repaint(HWND window, bool erase) {
    if (window) InvalidateRect(window, nullptr, erase ? TRUE : FALSE);
}

// The numbers the press handlers test: 1 and 3 select, 2 hides or shows, 4 folds and 5 removes. 0
// matches none of those tests.
int32_t part_number(ui::TreePart part) {
    switch (part) {
    case ui::TreePart::Body: return 1;
    case ui::TreePart::FirstToggle: return 2;
    case ui::TreePart::SecondToggle: return 3;
    case ui::TreePart::Disclosure: return 4;
    case ui::TreePart::Action: return 5;
    default: return 0;
    }
}

// The hidden flag of an object flipped; a whole object's flip recomposes,
// and a flip that would hide every drawn object is refused first.
bool flip_visibility(ViewerState& s, HWND window, int32_t index) {
    SceneObjectSource& o = s.objects[size_t(index)];
    o.hidden = !o.hidden;
    // A piece only needs the nodes posed again; nothing is composed, so its flip cannot be
    // refused.
    if (o.piece_index >= 0) {
        pose_scene_nodes(s.objects, s.scene);
        repaint(window, false);
        return true;
    }
    const char* refusal = nullptr;
    // Asked after the flip, so the answer already counts the object's new state.
    if (root_object_indices(s.objects).empty()) refusal = kStayVisible;
    else if (!compose_and_adopt(s, window, [&s, window] { sync_outliner(s, window); }))
        refusal = kNotComposedNotice;
    if (refusal) {
        // Looked up again by index instead of through `o`, which would dangle if the list's
        // storage had changed in the meantime.
        s.objects[size_t(index)].hidden = !s.objects[size_t(index)].hidden;
        show_scene_notice(s.panel_notice, s.display_panel, window, refusal);
    }
    repaint(window, false);
    return true;
}

// Null for an object other than the opened file and not a piece; else the
// notice that says why it is not acted on.
const char* not_whole_added_object(const ViewerState& s, int32_t p) {
    // Nothing picked (-1) gets the same notice as the opened file at index 0, and this test comes
    // before the one for a piece.
    if (p <= 0 || !valid_object(s, p)) return kFirstEntry;
    if (is_piece(s, p)) return kPiece;
    return nullptr;
}

}  // namespace

int32_t special_row_card(int64_t code) {
    for (const CardRow& r : kCardRows)
        if (r.code == code) return r.card;
    return 0;
}

bool row_can_be_removed(const ViewerState& s, int64_t code) {
    const int32_t k = camera_row_index(code);
    if (k >= 0) return size_t(k) < camera_count(s);
    // The upper limit is tested on the 64-bit code before it is narrowed; otherwise 0x100000001
    // would turn into object 1.
    return code > 0 && code < 0x10000 && valid_object(s, int32_t(code)) && !is_piece(s, int32_t(code));
}

bool press_scene_tree(ViewerState& s, HWND window) {
    const ui::Tree* tree = s.display_panel.scene_tree;
    const ui::TreeHit hit = s.display_panel.scene_row_under_pointer();
    if (!tree || hit.row < 0 || size_t(hit.row) >= tree->rows.size()) return true;
    const int32_t code = tree->rows[size_t(hit.row)].id;
    const ScenePress press{hit.row, part_number(hit.part)};
    // Taken before the kind of row is known; ask_remove_row ignores codes that row_can_be_removed
    // turns down.
    if (press.part == 5) {
        ask_remove_row(s, window, code);
        return true;
    }
    if (code >= kWorldRowCode) {
        // The fold triangle of "World" folds it as its label does.
        if (press.part == 4 && code == kWorldRowCode) return press_special_row(s, window, code);
        if (press.part != 1 && press.part != 3) return true;
        // With Ctrl held, a card or camera row only joins or leaves the selection, so no card
        // opens and no cut is keyed. The World row folds either way.
        if (code == kWorldRowCode || !ctrl_held()) return press_special_row(s, window, code);
        s.display_panel.scene_tree->toggle_selection(hit.row);
        repaint(window, false);
        return true;
    }
    if (code >= 0 && code < kStudioRowCode) {
        // Read before the seeding call, which may fill the list; afterwards a list made by this
        // press could not be told from an older one.
        const bool was_empty = s.objects.empty();
        if (!seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition)) return true;
        if (was_empty && root_object_indices(s.objects).size() != 1) {
            // A list just made of several objects is composed first; the
            // press is repeated once it has landed.
            compose_and_adopt(s, window, [&s, window, press] { press_scene_row(s, window, press, true); });
            return true;
        }
        if (was_empty) pose_scene_nodes(s.objects, s.scene);
        return press_scene_row(s, window, press, was_empty);
    }
    if (code == kStudioRowCode && press.part == 4) {
        // The Studio row's fold triangle shows or hides the rig lights.
        DisplayPanel& panel = s.display_panel;
        // Both folds are set in one call, so the World fold is passed back as it stands.
        panel.set_scene_groups_open(!panel.scene_list.studio_open, panel.scene_list.world_open);
        repaint(window, false);
        return true;
    }
    if (press.part == 1 || press.part == 3) return press_light_row(s, window, code);
    return true;
}

// May run a second time after a composition has landed, when the tree can differ from the one that
// was pressed. The row and the object index are therefore read and checked again here.
bool press_scene_row(ViewerState& s, HWND window, ScenePress press, bool seeded_now) {
    ui::Tree* tree = s.display_panel.scene_tree;
    if (!tree || press.row < 0 || size_t(press.row) >= tree->rows.size()) return true;
    const int32_t index = tree->rows[size_t(press.row)].id;
    if (!valid_object(s, index)) return true;
    // While an object waits for something to follow, a press on a row's body names that target and
    // leaves the selection alone. The row's other parts keep their usual effect.
    if (s.follow_pick >= 0 && press.part == 1) {
        attach_follow(s, window, index, nullptr);
        sync_outliner(s, window);
        return true;
    }
    if (press.part == 2) return flip_visibility(s, window, index);
    // After flipping its toggle, this part goes on to select the row just as a press on the body
    // does.
    if (press.part == 3) tree->rows[size_t(press.row)].second_on = !tree->rows[size_t(press.row)].second_on;
    if (press.part != 1 && press.part != 3) return true;
    if (ctrl_held()) {
        tree->toggle_selection(press.row);
        // The toggle may have taken this row out of the selection, so the picked object is read
        // back from the panel instead of being set to `index`.
        s.pointer.picked_object = s.display_panel.picked_object();
        sync_outliner(s, window);
        repaint(window, false);
        return true;
    }
    (void)seeded_now;
    // Forgetting the card row makes the next press on it count as a first press, which leaves an
    // open card open (see press_special_row).
    s.scene_tree_state.selected_special_row = -1;
    select_tree_row(s.display_panel, index);
    s.pointer.picked_object = index;
    s.pointer.hovered_handle = -1;
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    sync_outliner(s, window);
    repaint(window, true);
    return true;
}

bool press_light_row(ViewerState& s, HWND window, int32_t code) {
    DisplayPanel& panel = s.display_panel;
    // Rows added with Ctrl are dropped, so that the light row is selected alone.
    if (panel.scene_tree) panel.scene_tree->further_ids.clear();
    select_tree_row(s.display_panel, code);
    s.pointer.picked_object = -1;
    // Only the three rig light rows open the card; the offset from the first of them is the
    // light's number, 0 to 2.
    if (code >= kRigLightRowCode && code < kRigLightRowCode + 3) {
        panel.open_popup(lighting_ids::kCard, GetTickCount64());
        // The lighting card shows that light and its handle appears.
        choose_rig_light_row(s.handles, s.settings, s.display_panel, s.settings_write_pending, window,
                             model_view_with_geometry(s), code - kRigLightRowCode);
    }
    s.pointer.hovered_handle = -1;
    sync_outliner(s, window);
    repaint(window, false);
    return true;
}

bool press_special_row(ViewerState& s, HWND window, int32_t code) {
    DisplayPanel& panel = s.display_panel;
    if (code == kWorldRowCode) {
        panel.set_scene_groups_open(panel.scene_list.studio_open, !panel.scene_list.world_open);
        repaint(window, false);
        return true;
    }
    // Read before it is overwritten below, to tell a first press from a second. If card 14 was
    // opened some other way, the first press on its row finds `before` different and the card
    // already open, so it stays open; the second finds `before` equal and closes it.
    const int32_t before = s.scene_tree_state.selected_special_row;
    s.pointer.picked_object = -1;
    s.scene_tree_state.selected_special_row = code;
    if (const int32_t card = special_row_card(code); card != 0) {
        select_tree_row(s.display_panel, code);
        // A second press on the row of the open card closes it.
        if ((before == code && panel.open_card == card) || panel.open_card != card)
            panel.toggle_popup(card, GetTickCount64());
        repaint(window, false);
        return true;
    }
    const int32_t k = camera_row_index(code);
    if (k < 0 || size_t(k) >= camera_count(s)) return true;
    // The cut is keyed at the current animation time, so where playback stands decides where the
    // camera takes over.
    key_camera_cut(s.animation.tracks, k, float(s.anim_time));
    s.camera_choice = -1;
    // The pane shows the camera at once, and the Cameras card marks it, as
    // the card's own cut buttons do.
    s.camera_card.looked_through = true;
    // A glide still under way is finished before the camera takes the view, so that the two do not
    // compete for it.
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, window);
    look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, window));
    // The cut is part of the animation's tracks, so it is saved with them, as the removal of a
    // camera is in remove_row.
    save_animation(s);
    select_tree_row(s.display_panel, code);
    repaint(window, true);
    return true;
}

void ask_remove_row(ViewerState& s, HWND window, int32_t code) {
    if (!row_can_be_removed(s, code)) return;
    // A panel without this toggle asks: the prompt is skipped only when the toggle exists and is
    // off.
    const ui::Toggle* ask = s.display_panel.lists.ask_before_removing;
    if (ask && !ask->on) {
        remove_row(s, window, code);
        return;
    }
    PanelConfirm& c = s.confirm;
    // One prompt serves one waiting thing, so whatever else was waiting is dropped before the
    // removal is noted.
    c.clear_others();
    c.remove = true;
    const int32_t k = camera_row_index(code);
    c.remove_camera = k >= 0;
    c.remove_index = k >= 0 ? k : code;
    // An object is remembered by its id, because its index can shift while the prompt is up. A
    // camera is remembered by index alone and has 0 here.
    c.remove_id = k >= 0 ? 0 : s.objects[size_t(code)].id;
    c.remove_name = k >= 0 ? s.animation.cameras[size_t(k)].name : s.objects[size_t(code)].effective_name();
    const std::wstring wide = widen(c.remove_name);
    // wchar_t is a 16-bit UTF-16 unit on Windows, so the units can be copied one by one, surrogate
    // pairs included.
    const std::u16string body = u"\u201C" + std::u16string(wide.begin(), wide.end()) + u"\u201D";
    s.display_panel.show_prompt(u"REMOVE FROM THE SCENE?", body, u"Remove", u"Keep it");
    repaint(window, false);
}

void remove_pending_row(ViewerState& s, HWND window) {
    // The values are copied out and the wait is cleared before anything is removed, so the removal
    // no longer waits, however it ends.
    PanelConfirm& c = s.confirm;
    const bool camera = c.remove_camera;
    const int32_t index = c.remove_index;
    const int32_t id = c.remove_id;
    c.remove = c.remove_camera = false;
    c.remove_name.clear();
    c.remove_index = c.remove_id = 0;
    if (camera) {
        remove_row(s, window, kCameraRowCode + index);
        return;
    }
    // The object is found again by its id: the list may have changed while
    // the prompt was up.
    const int32_t now = find_object_index_by_id(s.objects, id);
    // Only indices above 0 pass, which leaves out the opened file as well as a negative result.
    if (now > 0) remove_row(s, window, now);
}

void remove_row(ViewerState& s, HWND window, int32_t code) {
    if (const int32_t k = camera_row_index(code); k >= 0) {
        if (size_t(k) >= camera_count(s)) return;
        remove_camera_track(s, k);
        // Camera row codes are the base code plus the index, so after a removal the remembered
        // code could name a different camera.
        s.scene_tree_state.selected_special_row = -1;
        save_animation(s);
        sync_camera_list(camera_list_of(s), s.display_panel);
        repaint(window, true);
        return;
    }
    // remove_listed_object takes no index but works on the panel's picked object, so the row has
    // to be selected first.
    select_tree_row(s.display_panel, code);
    remove_listed_object(s, window);
}

bool remove_listed_object(ViewerState& s, HWND window) {
    const int32_t p = panel_picked_object(s);
    if (const char* why = not_whole_added_object(s, p)) {
        show_scene_notice(s.panel_notice, s.display_panel, window, why);
        return false;
    }
    // The whole list is copied because a removal can take several objects and shift the indices of
    // those behind them; putting the copy back undoes all of that at once.
    const std::vector<SceneObjectSource> kept = s.objects;
    // Receives the object and its dependants. They reach s.removed_objects only once composing has
    // succeeded, so a failed removal leaves nothing there.
    std::vector<SceneObjectSource> taken;
    remove_object_with_dependants(s.objects, p, &taken);
    if (!compose_and_adopt(s, window, [&s, window] { sync_outliner(s, window); })) {
        s.objects = kept;
        return false;
    }
    // Kept with their models, for an undo that brings them back.
    keep_removed_objects(s.removed_objects, taken, {});
    TW_INFO("scene: removed {} object(s), {} left", taken.size(), s.objects.size());
    // The old index may now lie past the end or belong to another object, so the selection returns
    // to the opened file's row and the pick is cleared.
    select_tree_row(s.display_panel, 0);
    s.pointer.picked_object = -1;
    s.pointer.hovered_handle = -1;
    show_scene_notice(s.panel_notice, s.display_panel, window, kRemoved);
    repaint(window, true);
    return true;
}

bool rename_picked_object(ViewerState& s, HWND window) {
    // Unlike removing and following, renaming also accepts the opened file and pieces; any valid
    // index will do.
    const int32_t p = s.pointer.picked_object;
    ui::TextField* field = s.display_panel.lists.object_name;
    if (!valid_object(s, p) || !field) return true;
    // During editing the typed text is in the edit buffer, so that is read in place of the field's
    // settled text.
    const std::u16string& text = field->editing ? field->edit.text : field->text;
    if (text.empty()) return true;
    const std::string name = narrow(std::wstring(text.begin(), text.end()));
    if (name.empty()) return true;
    SceneObjectSource& o = s.objects[size_t(p)];
    // A piece or a nameless object takes the text as its own name. Any other keeps its name and
    // carries the new one beside it: "chair" renamed "seat" gets given_name "seat", and renaming
    // it "chair" again empties given_name.
    if (o.piece_index >= 0 || o.name.empty()) o.name = name, o.given_name.clear();
    else o.given_name = name == o.name ? std::string() : name;
    field->text.clear();
    field->edit.text.clear();
    commit_history_step(s);
    sync_outliner(s, window);
    show_scene_notice(s.panel_notice, s.display_panel, window, kRenamed);
    repaint(window, false);
    return true;
}

bool follow_or_detach_picked(ViewerState& s, HWND window) {
    const int32_t p = panel_picked_object(s);
    if (const char* why = not_whole_added_object(s, p)) {
        show_scene_notice(s.panel_notice, s.display_panel, window, why);
        return true;
    }
    const SceneObjectSource& o = s.objects[size_t(p)];
    // Having a group as parent does not count as following, so an object in a group goes on to
    // choose a target instead of being detached.
    const bool follows = valid_object(s, o.parent) && !s.objects[size_t(o.parent)].is_group;
    if (follows) {
        // A failed detach ends here, so no history step is made and no notice claims it happened.
        if (!detach_follower(s, window, p)) return true;
        commit_history_step(s);
        sync_outliner(s, window);
        show_scene_notice(s.panel_notice, s.display_panel, window, kDetached);
        repaint(window, true);
        return true;
    }
    // Only the wait starts here. The next press on the body of an object's row reaches
    // attach_follow through press_scene_row.
    s.follow_pick = p;
    show_scene_notice(s.panel_notice, s.display_panel, window, kClickToFollow);
    repaint(window, false);
    return true;
}

}  // namespace tarnwick::dopus
