/*
 * Keeps the panel's Undo and Redo in step with the stacks, and empties the history when the scene
 * is replaced. The reset ends a running script first, clears everything recorded about the old
 * scene, and syncs the buttons last, so that they see empty stacks.
 */
#include "viewer_window/state/history_stacks.h"

#include "tarnwick/panels/display/display_panel.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void sync_undo_buttons(DisplayPanel& panel, bool can_undo, bool can_redo, HWND window) {
    const ui::IconButton* undo = panel.undo_entry;
    const ui::IconButton* redo = panel.redo_entry;
    // A missing entry counts as disabled. The state is read before and after the panel call, and
    // only a difference repaints.
    const bool was_undo = undo && undo->enabled, was_redo = redo && redo->enabled;
    panel.set_undo_redo(can_undo, can_redo);
    const bool now_undo = undo && undo->enabled, now_redo = redo && redo->enabled;
    if ((was_undo != now_undo || was_redo != now_redo) && window) InvalidateRect(window, nullptr, FALSE);
}

void reset_history(ViewerState& s, HWND window) {
    end_replaced_script(s, window);
    s.undo_steps.clear();
    s.redo_steps.clear();
    s.baseline = HistoryStep{};
    s.baseline_set = false;
    s.kept_weights_pending = false;
    s.removed_objects.clear();
    // The rigs an undo could take back belong to the scene that went.
    s.rig.variants.clear();
    sync_undo_buttons(s.display_panel, !s.undo_steps.empty(), !s.redo_steps.empty(), s.hwnd);
}

void raise_scene_revision(uint64_t& scene_revision, uint64_t& scene_content_serial) {
    ++scene_revision;
    ++scene_content_serial;
}

}  // namespace tarnwick::dopus
