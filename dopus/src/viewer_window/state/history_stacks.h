// The window's undo and redo stacks as every folder reaches them: the
// panel's Undo and Redo kept in step with them, and both stacks emptied when
// a new model or scene replaces the shown one. Taking and travelling steps
// is history/. UI thread only.
#pragma once

namespace tarnwick::dopus {

struct ViewerState;

// The panel's Undo and Redo enabled while their stacks hold steps (and the
// window repainted when that changed); after every committed or restored
// step and when the history is reset.
void sync_undo_buttons(ViewerState& s);
// A new model or scene replaces the shown one: both stacks and the
// baseline go.
void reset_history(ViewerState& s);

}  // namespace tarnwick::dopus
