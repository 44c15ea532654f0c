// The window's undo and redo stacks as every folder reaches them: the
// panel's Undo and Redo kept in step with them, and both stacks emptied when
// a new model or scene replaces the shown one, and the undo and redo of one
// step (their bodies are history/'s, which takes and travels the steps). UI
// thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/viewer_records/composition/history_step.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// The panel's Undo and Redo enabled while their stacks hold steps (and the
// window repainted when that changed); after every committed or restored
// step and when the history is reset. `panel` is the window's display panel,
// `can_undo` and `can_redo` whether its undo and redo stacks hold steps, and
// `window` the window to repaint (may be null).
void sync_undo_buttons(DisplayPanel& panel, bool can_undo, bool can_redo, HWND window);
// A new model or scene replaces the shown one: a script running in the
// window ends as replaced (end_replaced_script), both stacks and the
// baseline go, with the removed objects and the rigs kept for them, and the
// panel's Undo and Redo follow.
void reset_history(ViewerState& s, HWND window);
// A script running in the window (past its own opening open) ends, failed
// as "the scene was replaced while the script ran": the step it set aside
// to go back to is dropped, since it belongs to the scene that went, and
// the control calls waiting for it are served. Nothing without a run.
// Defined by the control verbs.
void end_replaced_script(ViewerState& s, HWND window);
// One history step, undo, redo or history reset: the scene revision rises
// by one, and the content serial with it (the window's scene_revision and
// scene_content_serial).
void raise_scene_revision(uint64_t& scene_revision, uint64_t& scene_content_serial);

// Undo and redo of one step; true when a step was applied. Both commit a
// pending edit first.
bool undo_step(ViewerState& s, HWND window);
bool redo_step(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
