// The scene tree of the display panel, window side: what a press on one of
// its rows does (an object, a light, the "World" fold, a card row, a scene
// camera), and the objects card's acts on the composed objects: removing one
// (after asking, with everything it carries), renaming it, making it follow
// another object or detaching it again. Object 0 is the opened file and is
// neither removed nor made to follow; a piece is acted on through its file.
//
// Notices: "Something has to stay visible. Hide another object first.",
// "Those models could not be put in one scene.", "The first entry is the
// file you opened. Open another to replace the scene.", "That is a part of
// the file above it. Move it, or act on the file itself.", "Removed.
// Anything it was carrying went with it.", "Renamed.", "Detached. The object
// stays where it is.", "Click what it should follow, in the picture or the
// list. Esc cancels."
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/panels/display/scene_list.h"
#include "viewer_window/state/scene_tree_rows.h"
#include "viewer_window/state/scene_tree_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// Card row code to card id: 13 "Environment and sun", 14 "Lighting", 15
// "Tone", 10 "Floor", 41 "Effects", 19 "Viewpoint"; 0 for any other code.
int32_t special_row_card(int64_t code);
// A camera row of an existing camera, or a whole object other than the
// opened file.
bool row_can_be_removed(const ViewerState& state, int64_t code);

// The panel's last press on the tree (`scene_ids::kSceneList`), dispatched
// by its row.
bool press_scene_tree(ViewerState& state, HWND window);
bool press_scene_row(ViewerState& state, HWND window, ScenePress press, bool seeded_now);
bool press_light_row(ViewerState& state, HWND window, int32_t code);
bool press_special_row(ViewerState& state, HWND window, int32_t code);


// Asks before removing the row's item ("REMOVE FROM THE SCENE?") while the
// card's "Ask before removing" is on, else removes it at once.
void ask_remove_row(ViewerState& state, HWND window, int32_t code);
// The prompt's "Remove" for the waiting item.
void remove_pending_row(ViewerState& state, HWND window);
void remove_row(ViewerState& state, HWND window, int32_t code);
// Removes the panel's picked object with everything that follows it or is
// a piece of it; the removed go to the recently removed (at most 16).
bool remove_listed_object(ViewerState& state, HWND window);
// The card's name field becomes the picked object's name; empty changes
// nothing.
bool rename_picked_object(ViewerState& state, HWND window);
// Detaches the panel's picked object when it follows something other than a
// group; else it waits for what it should follow.
bool follow_or_detach_picked(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
