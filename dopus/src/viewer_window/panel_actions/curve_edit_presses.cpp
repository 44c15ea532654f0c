#include "viewer_window/panel_actions/curve_edit_presses.h"

#include "tarnwick/panels/display/motion_controls.h"
#include "tarnwick/panels/ids/key_shape_ids.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/curve_channels.h"

namespace tarnwick::dopus {

namespace {

// base <= id < base + count.
bool in_span(uint32_t id, int32_t base, int32_t count) {
    return id >= uint32_t(base) && id - uint32_t(base) < uint32_t(count);
}

}  // namespace

bool is_curve_edit_id(uint32_t id) {
    using namespace key_shape_ids;
    return in_span(id, kCurveKindBase, kCurveKinds) || in_span(id, kTangentBase, kTangentModes) ||
           in_span(id, kEaseBase, kEaseSides) || in_span(id, kEaseFunctionBase, kEaseFunctions) ||
           in_span(id, kKeyTypeBase, kKeyTypes);
}

bool curve_edit_press(ViewerState& s, HWND window, uint32_t id) {
    if (!is_curve_edit_id(id)) return false;
    if (s.display_panel.apply_key_shape_press(int32_t(id))) take_curve_view_edits(s, window);
    if (window) InvalidateRect(window, nullptr, TRUE);
    return true;
}

}  // namespace tarnwick::dopus
