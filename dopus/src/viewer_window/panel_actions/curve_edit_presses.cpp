#include "viewer_window/panel_actions/curve_edit_presses.h"

#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/curve_channels.h"

namespace tarnwick::dopus {

namespace {

bool within(uint32_t id, uint32_t first, uint32_t last) { return id >= first && id <= last; }

}  // namespace

bool is_curve_edit_id(uint32_t id) {
    return within(id, 0x36000, 0x36004) || within(id, 0x37000, 0x37005) || within(id, 0x38000, 0x38002) ||
           within(id, 660, 666) || within(id, 672, 675);
}

bool curve_edit_press(ViewerState& s, HWND window, uint32_t id) {
    if (!is_curve_edit_id(id)) return false;
    if (s.display_panel.apply_key_shape_press(int32_t(id))) take_curve_view_edits(s, window);
    if (window) InvalidateRect(window, nullptr, TRUE);
    return true;
}

}  // namespace tarnwick::dopus
