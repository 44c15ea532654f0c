// Adding models beside the shown one (dropped files, the panel, scripts),
// placed lights and made objects to the window's object list, and what a
// drop of files on the pane does. Models are read and decoded on detached
// jobs, several at once, and placed together in the order they were asked
// for once every read of the batch has landed (VWM_OBJECT_ADDED); each
// addition recomposes the scene.
//
// Notices: "That model could not be read.", "Added, standing beside what was
// already here.", "Those models could not be put in one scene.", "That HDRI
// is not in your environments. Add it from the Environment card, then drop
// it again."
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer_records/composition/composition_records.h"
#include "viewer_window/state/add_objects_state.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

struct ViewerState;
struct AddedObject;


// Where a model with `model` bounds goes beside `running`: its left side
// 0.15 of its largest extent right of the running box, standing on the same
// floor, centred in depth. The identity (0, 0, 0) when either box is not
// valid.
Vec3 place_beside(const Bounds& running, const Bounds& model);

// `name` when no object shows it, else the name, a blank and the first
// number from 2 that no object shows.
std::string unique_object_name(const std::vector<SceneObjectSource>& objects, const std::string& name);

// The shown scene holds edits a new file would throw away: two or more
// whole objects, or one that is hidden, a group, named by the user or moved.
bool scene_holds_work(const ViewerState& state);

// Why nothing can be added now, for a control job's answer ("no model is
// open to add to", "the scene holds 4096 objects, as many as it can keep");
// empty when an add is taken.
std::string add_refusal(const ViewerState& state);

// Starts the read of one model for adding (PendingAdd: a display name,
// a placed origin when `at`, a control job); false when no model is shown to
// add to or the scene is full (with the notice "The scene holds as many
// objects as it can keep. Remove one first."). The file is read only when it
// is a regular file on a disk within the viewer's limit. A model without
// bones takes the rig kept for its file. Without a thread the result lands
// at once, as an error ("no thread was free to read the model").
bool add_scene_object_path(ViewerState& state, HWND window, const std::wstring& path, PendingAdd add);

// "Add a model" (`scene_ids::kAddModel`): a host that composes scenes chooses the model (asked
// on a job when it shows its dialogs off the UI thread, its answer coming
// back with VWM_HOST_CHOSEN); any other host leaves it to the window's own
// chooser of a model to add. The chosen file is added by path; a host that
// gives none shows its text as the notice, a chooser that cannot be shown
// "This window cannot open a file chooser.".
void add_model_from_host(ViewerState& state, HWND window);
// The host's answer of kind 1: `first_text` the model chosen when `answer`
// is 1, else `second_text` the host's text.
void model_choice_arrived(ViewerState& state, HWND window, const HostChoice& choice);

// VWM_OBJECT_ADDED: takes the landed reads; once none is outstanding the
// batch is placed (add_decoded_objects).
void objects_added(ViewerState& state, HWND window);
void add_decoded_objects(ViewerState& state, HWND window, std::vector<std::unique_ptr<AddedObject>> batch);

int32_t add_made_node(ViewerState& state, HWND window, SceneObjectSource object, AddedCallback then);

// A generated terrain object at `at` (identity rotation, unit scale), named
// `name` ("Terrain" when empty), added as add_made_node adds.
int32_t add_terrain_object(ViewerState& state, HWND window, const TerrainSpec& spec, Vec3 at, std::string name,
                           AddedCallback done);

// The files of a drop, in drop order.
void add_dropped_files(ViewerState& state, HWND window, const std::vector<std::wstring>& paths);
// A picture dropped as an environment (.hdr, .pic, .exr): the gallery's
// entry of exactly that path becomes the environment; a path the gallery
// does not hold shows "That HDRI is not in your environments. ...".
void drop_environment(ViewerState& state, HWND window, const std::wstring& path);
// The paths of a shell drop in the shell's order, each read at its own
// length; an entry of length 0 (or beyond 32767 characters) is left out,
// and a null handle gives none. The handle is not finished.
std::vector<std::wstring> dropped_file_paths(HDROP drop);
// WM_DROPFILES: the paths read from the drop handle (which is finished).
void files_dropped(ViewerState& state, HWND window, HDROP drop);

// seed_scene_objects is state/object_list.h's, show_scene_notice
// state/window_hooks.h's (the opening road calls both).

}  // namespace tarnwick::dopus
