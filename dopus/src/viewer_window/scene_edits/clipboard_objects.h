// The window's own clipboard of scene objects, kept apart from the system
// clipboard, and what Ctrl+C, Ctrl+V and Ctrl+D do with it: the picked
// object is copied with everything attached below it (a piece copies its
// whole file object, the other pieces hidden in the copy); a paste adds the
// copies beside the copied box, one box width and a little more per paste,
// and picks the copy; a duplicate is a paste of the picked object at once.
// Grouping puts the picked objects under a new group object that moves
// them as one.
//
// Notices: "Copied. Ctrl+V puts it in the scene.", "Duplicated, and the
// copy is picked.", "Nothing picked.", "Those models could not be put in
// one scene.", "Pick two or more rows to group them - hold Ctrl to add to
// what is picked.", "Grouped. Moving the group moves them all."
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/ui/track_rows.h"
#include "viewer_window/state/clipboard_objects_state.h"
#include "viewer_window/state/small_predicates.h"

namespace tarnwick::dopus {

struct ViewerState;


// The picked object and what is attached below it; empty unless scene
// editing is available, the object list is seeded and an object is picked.
// Seeding writes the window's scene, objects and composition
// (seed_scene_objects), and the copy's models become shared with the
// window's objects.
PickedCopy collect_picked_objects(ViewerState& state);

// The copied box is object_world_bounds (handles/object_bounds.h) of the object.

// Adds copies of `objects` (links relative to the span) after the window's
// objects, the first copy shifted along x by 1.15 x the box's width x
// `count`, recomposes, shows `note` and picks the first copy once the
// composition landed. False, the objects as before and "Those models could
// not be put in one scene." shown, when the composition is refused.
bool paste_objects(ViewerState& state, HWND window, std::span<const SceneObjectSource> objects, const Bounds& bounds,
                   int32_t count, const char* note);

// Ctrl+D: the picked object pasted once ("Nothing picked." when there is
// nothing to copy).
bool duplicate_picked(ViewerState& state, HWND window);

// Ctrl+C, Ctrl+V and Ctrl+D: the window's own clipboard of scene objects;
// false when the key was not taken (the keyboard, keys/keyboard.h, offers
// them here).
bool handle_clipboard_keys(ViewerState& state, HWND window, UINT virtual_key);

// Groups `members` under a new group object named `name`; the group's
// index, or -1 (the object list as before) when refused.
int32_t group_objects(ViewerState& state, HWND window, std::span<const int64_t> members, const std::string& name);
// The panel's "Group": the selected objects, under the scene card's name
// (or "Group").
void group_picked_objects(ViewerState& state, HWND window);

// Dissolves the group at `index`: its members take its parent and carry its
// transform, so nothing moves; the scene is composed again, the pick is
// cleared and the editing controls follow. False for an index outside the
// list or an object that is not a group, and when the composition fails
// (the objects are put back and the panel says so). Once the composition is
// adopted the group joins the recently dissolved ones.
bool ungroup_object(ViewerState& state, HWND window, int64_t index);

// Appends `group` to `kept`, dropping the oldest beyond kDissolvedGroupsKept.
void remember_dissolved_group(std::deque<SceneObjectSource>& kept, SceneObjectSource group);

}  // namespace tarnwick::dopus
