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
// step and when the history is reset. `panel` is the window's display panel.
void sync_undo_buttons(const ViewerState& s, DisplayPanel& panel);
// A new model or scene replaces the shown one: both stacks and the
// baseline go, with the removed objects kept for them, and the panel's Undo
// and Redo follow. The records are the window's (s.undo_steps, s.redo_steps,
// s.baseline, s.baseline_set, s.removed_objects, s.display_panel).
void reset_history(const ViewerState& s, std::vector<HistoryStep>& undo_steps, std::vector<HistoryStep>& redo_steps,
                   HistoryStep& baseline, bool& baseline_set, std::vector<SceneObjectSource>& removed_objects,
                   DisplayPanel& panel);
// One history step, undo, redo or history reset: the scene revision rises
// by one, and the content serial with it (the window's scene_revision and
// scene_content_serial).
void raise_scene_revision(uint64_t& scene_revision, uint64_t& scene_content_serial);

// Undo and redo of one step; true when a step was applied. Both commit a
// pending edit first.
bool undo_step(ViewerState& s, HWND window);
bool redo_step(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
