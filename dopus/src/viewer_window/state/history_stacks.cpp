#include "viewer_window/state/history_stacks.h"

#include "tarnwick/panels/display/display_panel.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void sync_undo_buttons(const ViewerState& s, DisplayPanel& panel) {
    const ui::IconButton* undo = panel.undo_entry;
    const ui::IconButton* redo = panel.redo_entry;
    const bool was_undo = undo && undo->enabled, was_redo = redo && redo->enabled;
    panel.set_undo_redo(!s.undo_steps.empty(), !s.redo_steps.empty());
    const bool now_undo = undo && undo->enabled, now_redo = redo && redo->enabled;
    if ((was_undo != now_undo || was_redo != now_redo) && s.hwnd) InvalidateRect(s.hwnd, nullptr, FALSE);
}

void reset_history(const ViewerState& s, std::vector<HistoryStep>& undo_steps, std::vector<HistoryStep>& redo_steps,
                   HistoryStep& baseline, bool& baseline_set, std::vector<SceneObjectSource>& removed_objects,
                   DisplayPanel& panel) {
    undo_steps.clear();
    redo_steps.clear();
    baseline = HistoryStep{};
    baseline_set = false;
    removed_objects.clear();
    sync_undo_buttons(s, panel);
}

void raise_scene_revision(uint64_t& scene_revision, uint64_t& scene_content_serial) {
    ++scene_revision;
    ++scene_content_serial;
}

}  // namespace tarnwick::dopus
