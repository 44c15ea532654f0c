// Small operations on the shown model's skeleton: the skinning matrices of
// the current pose (for the weight view's job), removing the selected bone
// while the skeleton is edited, leaving a rig (back to the model as it was
// before the rig) and dropping the model's own rig-file choice.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/state/own_file_choices.h"

namespace tarnwick::dopus {

struct ViewerState;
struct ModelRig;

// One pose per bone, the pose the pane shows the skeleton in: the edited
// pose while one fits the skeleton (the pose card's, with the pose solver's
// answers taken into it; the joints being adjusted), else the shown clip's
// frame (a motion from the library plays as a clip), else the rest pose.
void collect_joint_points(const ViewerState& s, std::vector<BonePose>& out);
// The same without the edited pose: the shown clip's frame (its last frame
// past its end; the pose its job landed once it has), else the rest pose.
void shown_clip_pose(const ViewerState& s, std::vector<BonePose>& out);
// True while the edited pose fits the skeleton (collect_joint_points gives it).
bool edited_pose_shown(const ViewerState& s);

// world x inverse bind per bone of the current pose; empty unless the pose
// has exactly one entry per bone.
void skinning_matrices(const ViewerState& s, std::vector<Mat4>& out);

// The timeline's bone curves (of the window's animation document
// `animation`) carried from `before`'s skeleton onto the shown one, `scene`
// (by bone name, then by joint); curves of joints it lacks are dropped and
// counted in the log.
void rebind_bone_tracks(const Scene& scene, AnimAsset& animation, const Scene& before);

// Removes bone `bone` (not a root): its reach entry goes, the keyed channels
// that target it are dropped and those of later bones renumbered, and its
// parent becomes the held joint. One history step. False for an index out of
// range, a root or a refused removal.
bool remove_selected_bone(ViewerState& s, HWND window, int32_t bone);

// The rig card's "Remove skeleton" (`rig_ids::kRemoveSkeleton`): on a composed scene whose rigs changed,
// every object's file rig back (restore_composition_rigs); else, while the
// shown mesh is the one read and has bones, the model as loaded
// (restore_loaded_model); else the scene kept before the rig changed. False
// when there is nothing to go back to.
bool leave_rig(ViewerState& s, HWND window);
// Whether leave_rig has a rig the window gave to take off: a composition's
// changed rigs, a skeleton given to a boneless model, or a kept pre-rig
// scene.
bool can_leave_rig(const ViewerState& s);
// "Clear all" has something to take back: the rig differs from the file's
// (rig_differs_from_kept), or a scene before the rig is kept while another
// mesh is shown and no objects are composed.
bool rig_clear_due(const ViewerState& s);
// The shown model's rig as its file gave it: playback and any fit or bind
// stop, the skeleton shown is kept among the variants, the file's bones,
// clips and weights come back (the timeline's bone curves carried onto
// those bones), the reach list is emptied and rigid binding turns on, the
// kept pre-rig scene and the rig side files are dropped, the pick, the pose
// list, the placed points, the fit and the adjustment end; saved, synced and
// one history step. False (nothing done) unless the shown mesh is the one
// read.
bool restore_loaded_model(ViewerState& s, HWND window);
// The rig card's "Clear all" (`rig_ids::kClearAll`): nothing while joints are adjusted or placed by
// hand. Otherwise a running fit or bind stops, the placed points go, weight
// painting ends, and the first that applies: the rig changed since the
// file gave it -> restore_loaded_model; the composed objects' rigs changed
// -> restore_composition_rigs; a scene kept from before the rig with no
// objects composed -> back to it. Always true.
bool clear_rig_changes(ViewerState& s, HWND window);

// Stops using the model's own rig file: the loaded data goes and the choice
// is recorded as "no own file". Nothing when none is chosen or loaded.
// `rig` and `writers` are the window's rig and its own-file choice writers,
// `file_path` the shown file.
void forget_own_rig_file(const std::wstring& file_path, ModelRig& rig, OwnFileChoiceWriters& writers);

// Drops the curves of bone `bone` and moves those of later bones down one.
void drop_bone_channels(std::vector<Track>& tracks, int32_t bone);

// Whether any bone's rest place or bind differs between the two lists (or
// their lengths do): an edit that put a joint where it already stood moved
// nothing.
bool skeleton_moved(const std::vector<Bone>& before, const std::vector<Bone>& after);

}  // namespace tarnwick::dopus
