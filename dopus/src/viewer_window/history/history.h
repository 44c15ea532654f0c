// The model pane's undo history: snapshots of what edits change (the scene
// setup, the object list and each object's placement), compared with the
// last committed snapshot (the baseline) after every gesture. Only a real
// difference becomes a step, so a gesture that changed nothing leaves none
// and many commits after one edit give one step. Camera moves, playback and
// the pane mode are left out of every snapshot: they never make a step.
//
// The keyboard's routing calls undo_step and redo_step (or
// handle_history_keys for Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y); the panel's and
// the control verbs' undo and redo call the same two.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tarnwick/viewer_records/composition/history_step.h"
#include "viewer_window/state/history_stacks.h"
#include "viewer_window/state/removed_objects.h"

namespace tarnwick::dopus {

struct ViewerState;

// The snapshot of the window's scene as it now stands. The window's objects
// (s.objects) get their ids first, numbered on from the composition's
// counter (s.composition.next_object_id).
HistoryStep capture_history_step(const ViewerState& s, std::vector<SceneObjectSource>& objects,
                                 int32_t& next_object_id);
// Step equality, exact: the setup, the objects by identity and structure
// (no objects equals the opened file alone, untouched), the placements and
// their pivots, the edited pose. Floats compare as numbers: 0 equals -0 and
// a NaN equals nothing.
bool history_steps_equal(const HistoryStep& a, const HistoryStep& b);

// (declared in rig/object_rigs.h) the rig of an object as a step keeps it.

// (declared in state/window_hooks.h) void commit_history_step(ViewerState&);

// What follows a step committed or travelled to, after the revision moved:
// the window's journal records the scene (verbs/control_files.h installs
// it); none before (null takes it off again).
using HistoryStepAction = void (*)(ViewerState& state);
void set_history_step_action(HistoryStepAction action);

// (declared in state/history_stacks.h) undo_step and redo_step.
// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, in a model pane; true when
// the key was taken. `control` and `shift` are the keys' states.
bool handle_history_keys(ViewerState& s, HWND window, UINT key, bool control, bool shift);
// Applies a snapshot to the window, in this order: the setup (the view
// kept) on the window and the panel; the object list when it differs
// (re-composed, each object with the model of the present or removed
// object of the same identity); the placements; then the pose part (the
// skeleton, bone transforms, skin, bind settings, cameras, layers, drivers
// and the edited pose). A restore that composes puts the pose part back once
// the composition is adopted and takes the baseline again then, so the
// restore itself never becomes a step. A step whose objects cannot all be
// found again (neither in the scene nor among the removed objects) is not
// restored structurally; the rest still is.
void restore_step(ViewerState& s, HWND window, const HistoryStep& step);

}  // namespace tarnwick::dopus
