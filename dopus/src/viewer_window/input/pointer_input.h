// The viewer window's pointer: every press is routed in a fixed order (the
// pane's handles first, the gizmo among them, a camera drag last); a press
// that starts a drag captures the mouse and stores its drag mode, every
// move dispatches on that mode, and one release handler ends every drag (a
// right or middle press that started one has its release turned into the
// left release). Camera drags are absolute: the view saved at the press
// plus the whole travel, so dropped or absorbed moves lose nothing. The
// wheel zooms the orbit (0.05 to 32), dollies the free camera or zooms a
// picture; a lost capture ends any drag; leaving the window ends the hover.
//
// on_pointer_message (state/window_hooks.h) is this unit's entry.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct PointerState;
struct ViewerState;

// Pointer travel within which a release still counts as a click.
bool within_click_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The double-click detector of left presses: true for the second press
// within the double-click time and half the system's double-click
// rectangle (which clears the detector); any other press is stored in
// `pointer`, the window's pointer state.
bool is_double_click(PointerState& pointer, int32_t x, int32_t y, uint32_t now_ms);
// The wheel (also the host's forwarded wheel): returns after the notch was
// applied or dropped.
void on_mouse_wheel(ViewerState& s, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Ends any drag as a lost capture does.
void on_capture_lost(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
