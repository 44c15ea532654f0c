// The viewer window's keyboard: WM_KEYDOWN tried against its handlers in
// order (a key the host's accelerator hook already handled, the panel's
// focused control, the undo keys, the clipboard keys, Delete, the pane's
// own keys), WM_CHAR fed to the panel, Alt held back during drags, and the
// same handlers in the host's order for the keys the host offers the window
// before its pump dispatches them (0x8F1E).
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The panel's answer to a key.
enum PanelKeyAnswer : int32_t { panel_key_unused = 0, panel_key_used = 1, panel_key_as_character = 2 };

// True, and the pending mark cleared, when this key-down is the one the
// host's hook handled (same wParam and lParam) and fewer than 50 ms passed;
// `pending` is the window's handled_key_pending.
bool swallow_handled_key(const ViewerState& state, bool& pending, WPARAM wparam, LPARAM lparam, DWORD now);
// The panel's focused control takes the key, or the key is to be typed into
// it as a character.
int32_t panel_key(ViewerState& state, HWND window, UINT virtual_key);
// A character for the panel's focused control; false when no control has
// the keyboard focus.
bool panel_character(ViewerState& state, HWND window, wchar_t code);
// Delete without Ctrl and Shift: nothing while the panel's find mode runs.
bool delete_key(ViewerState& state, HWND window, UINT virtual_key);
// The pane's own keys (Escape's chain, the model pane's and the image
// pane's letters); nothing in an empty pane.
bool pane_key(ViewerState& state, HWND window, UINT virtual_key);

// The host's offer of a keyboard message (0x8F1E): true when the window
// consumed it. A consumed key-down is remembered so that the pump's copy of
// it, and the characters fed to the panel for it, are not handled again
// within 50 ms.
bool offer_host_key(ViewerState& state, HWND window, const MSG& message);

}  // namespace tarnwick::dopus
