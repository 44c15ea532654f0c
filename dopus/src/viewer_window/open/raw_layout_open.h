// The raw-layout form of the CANNOT OPEN card as the window drives it: shown
// for a headerless grid with the layout stored for the file (else the
// guessed one) and the guess as what Reset returns to; presses on the card;
// and Open, which stores the layout for the file and opens it again with it.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::dopus {

class PaneStatusCard;
struct RawVolumeFields;
struct ViewerState;

// After show(CannotOpen, ...) for the grid at `path` of `file_bytes` bytes;
// false (no form) when the file is not a raw grid.
bool show_raw_layout_form(RawVolumeFields& raw, PaneStatusCard& card, const std::wstring& path, uint64_t file_bytes);

// The same for an octree of a node type the codec does not know: the node
// count and data size read from the tree's header (its first 4,096 bytes).
bool show_node_layout_form(RawVolumeFields& raw, PaneStatusCard& card, const std::wstring& path,
                           uint64_t file_bytes);

// A left press over the shown card with its form: Reset (47) returns the
// form to the guess, Open (48) runs open_with_raw_layout, other controls
// step, flip or move. True when the card took the press.
bool press_raw_layout_form(ViewerState& s, HWND window, int32_t x, int32_t y);

// While a press on the form is held: the move goes to the card (a slider
// follows it); true when the form holds the pointer.
bool drag_raw_layout_form(const RawVolumeFields& raw, PaneStatusCard& card, HWND window, int32_t x, int32_t y);
// The release of that press; false when no form press was held.
bool release_raw_layout_form(RawVolumeFields& raw, PaneStatusCard& card, HWND window, int32_t x, int32_t y);

// A key while the form is shown: Tab and Shift+Tab move the focus among the
// card's controls; Enter runs Open and Escape drops the focus, each unless
// a focused value box shows a caret; any other key goes to the focused
// control. True when the form took the key.
bool raw_layout_form_key(ViewerState& s, HWND window, UINT vk, bool ctrl, bool shift);
// A typed character goes to the focused control; true when the form is
// shown.
bool raw_layout_form_character(PaneStatusCard& card, HWND window, wchar_t code);

// Open: when the layout (a grid's or a tree's) fits, stores it for the file (a store that cannot be
// written keeps it for this session only, with a warning), drops the card's
// focus and opens the file again. False when it does not fit.
bool open_with_raw_layout(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
