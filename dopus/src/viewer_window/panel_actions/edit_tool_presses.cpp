#include "viewer_window/panel_actions/edit_tool_presses.h"

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/scene_edits/floor_placing.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

namespace {

// The pane's handles draw and drag in the panel's tool (`pointer` is the
// window's); true when the tool changed, and the handles are to be drawn
// again.
bool take_gizmo_kind(int32_t tool, PointerState& pointer) {
    if (pointer.gizmo_mode == tool) return false;
    pointer.gizmo_mode = tool;
    pointer.hovered_handle = -1;
    return true;
}

// Put back and Drop: the picked object back where its file put it, or down on
// the floor. A move is its own undo step and is written with the settings;
// the MOVE card shows the object's transform afterwards either way.
bool place_picked(ViewerState& s, HWND window, uint32_t id) {
    const int32_t picked = s.pointer.picked_object;
    bool moved = false;
    if (id == toolbar_ids::kDrop) {
        moved = drop_object_to_floor(s, window, picked);
    } else if (picked >= 0 && size_t(picked) < s.objects.size() && s.objects[size_t(picked)].has_local_transform()) {
        if (window) {
            invalidate_pick_outline(s.repaint, window, pick_outline_rect(s, window));
            invalidate_gizmo(s.repaint, window, gizmo_square(s, window));
        }
        s.objects[size_t(picked)].reset_transform();
        pose_scene_at_playhead(s, window);
        moved = true;
    }
    if (moved) {
        commit_history_step(s);
        mark_settings_dirty(s.settings_write_pending, window);
        if (window) {
            invalidate_pick_outline(s.repaint, window, pick_outline_rect(s, window));
            invalidate_gizmo(s.repaint, window, gizmo_square(s, window));
        }
    }
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    return true;
}

}  // namespace

bool pane_editing(const ViewerState& s) { return s.display_panel.tool_mode == tool_modes::kEdit; }

void clear_pick(ViewerState& s, HWND window) {
    if (pane_editing(s) && s.content_kind == ContentKind::model && mesh_has_geometry(s.scene)) {
        seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition);
        return;
    }
    if (s.pointer.picked_object < 0) return;
    if (window) {
        invalidate_pick_outline(s.repaint, window, pick_outline_rect(s, window));
        invalidate_gizmo(s.repaint, window, gizmo_square(s, window));
    }
    set_picked_index(s.pointer, s.scene_tree_state, -1);
    s.pointer.hovered_handle = -1;
    if (window) sync_outliner(s, window);
    sync_track_rows(s);
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
}

bool edit_tool_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    claimed = (id >= toolbar_ids::kEdit && id <= toolbar_ids::kSizeTool) || id == toolbar_ids::kPutBack ||
              id == toolbar_ids::kDrop;
    if (!claimed) return false;
    if (id == toolbar_ids::kPutBack || id == toolbar_ids::kDrop) return place_picked(s, window, id);
    DisplayPanel& panel = s.display_panel;
    // The group is withdrawn while nothing shown can be edited; a press
    // that still arrives (from the pane menu or a script) changes nothing.
    if (!panel.available(toolbar_ids::kEditTools)) return false;
    if (id == toolbar_ids::kEdit) {
        panel.set_tool_mode(pane_editing(s) ? tool_modes::kPick : tool_modes::kEdit);
    } else {
        const int32_t tool = int32_t(id - toolbar_ids::kMoveTool);
        if (pane_editing(s) && panel.edit_tool == tool) {
            panel.set_tool_mode(tool_modes::kPick);
        } else {
            panel.on_gizmo_click(int32_t(id));
            panel.set_tool_mode(tool_modes::kEdit);
        }
    }
    if (take_gizmo_kind(s.display_panel.edit_tool, s.pointer) && window)
        invalidate_gizmo(s.repaint, window, gizmo_square(s, window));
    clear_pick(s, window);
    mark_settings_dirty(s.settings_write_pending, window);
    // The strip was laid out again for the edit group's new width.
    if (id == toolbar_ids::kEdit && window)
        InvalidateRect(window, nullptr, TRUE);
    else
        invalidate_view(s, window);
    return true;
}

}  // namespace tarnwick::dopus
