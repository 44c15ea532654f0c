/*
 * Ties row codes of the scene tree to cameras and to the selection, which lives in the panel's
 * tree when there is one.
 */
#include "viewer_window/state/scene_tree_rows.h"

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/tree.h"
#include "viewer_window/state/scene_tree_state.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

int32_t camera_row_index(int64_t code) {
    // Subtracting in 64 bits cannot overflow for an int32 code: 0x10000043 gives 3, 0x10000048
    // gives 8 and so -1.
    const int64_t k = code - kCameraRowCode;
    return k >= 0 && k < 8 ? int32_t(k) : -1;
}

void select_tree_row(DisplayPanel& panel, int32_t code) {
    if (ui::Tree* tree = panel.scene_tree) {
        tree->primary_id = code;
        tree->further_ids.clear();
    }
}

int32_t panel_picked_object(const ViewerState& s) {
    return s.display_panel.scene_tree ? s.display_panel.picked_object() : s.pointer.picked_object;
}

}  // namespace tarnwick::dopus
