/*
 * Turns the pointer's place and the window's drag state into a system cursor. set_pane_cursor
 * reads the live position and sets the shape that pane_cursor_at picks; the order of the tests
 * there is the priority between shapes.
 */
#include "viewer_window/input/pane_cursor.h"

#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/input/region_rect.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

// The point lies on the pane, not on the side panel, its docks or the
// picture's panel.
bool over_pane(const ViewerState& s, HWND window, int32_t x, int32_t y) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (x < 0 || y < 0 || uint32_t(x) >= w || uint32_t(y) >= h) return false;
    // A picture is covered only by its own panel; other content is tested against the side panel.
    if (s.content_kind == ContentKind::picture) return !(image_panel_hosted(s) && s.image_panel.hits(x, y));
    return !(panel_hosted(s) && s.display_panel.over_panel(x, y, 0));
}

}  // namespace

bool in_timeline_band(const DisplayPanel& p, int32_t x, int32_t y) {
    if (!p.timeline_docked || p.timeline_dock_h <= 0) return false;
    const CardSheet* t = p.sheet(timeline_ids::kCard);
    if (!t || !t->root.root) return false;
    const ui::Rect& r = t->root.root->rect;
    // Half-open on both axes: with the top edge at y0 = 500, rows 497 to 502 count.
    return x >= r.x0 && x < r.x1 && y >= r.y0 - 3 && y < r.y0 + 3;
}

LPCWSTR pane_cursor_at(const ViewerState& s, HWND window, int32_t x, int32_t y) {
    const bool model = s.content_kind == ContentKind::model;
    if (model && (s.armed_light >= 0 || s.armed_tool >= 0) && over_pane(s, window, x, y)) return IDC_CROSS;
    // Testing the drag first keeps the arrows when the pointer outruns the band during a resize.
    if (model && (s.pane_drag == Drag_Dock_Resize || in_timeline_band(s.display_panel, x, y))) return IDC_SIZENS;
    const bool choosing = s.pane_drag == Drag_Region || region_tool_active(s);
    // Even a running region drag gets no shape of its own while over a panel.
    if (!choosing || !over_pane(s, window, x, y)) return nullptr;
    return region_cursor(region_handle_at(region_pane_rect(s, window), x, y));
}

bool set_pane_cursor(ViewerState& s, HWND window) {
    POINT at{};
    if (!GetCursorPos(&at) || !ScreenToClient(window, &at)) return false;
    const LPCWSTR id = pane_cursor_at(s, window, at.x, at.y);
    if (!id) return false;
    // With a null instance this is a shared system cursor, so nothing has to be destroyed.
    SetCursor(LoadCursorW(nullptr, id));
    return true;
}

}  // namespace tarnwick::dopus
