// Small operations on the pane that the pointer, the painting, the control
// verbs and the capture code share: the picked object's box on screen, a
// selection kept inside the pane, the keyboard focus a press claims, the
// picture pixel under the pointer, whether the panel lies over the pane,
// and the mark that makes the pane ask for its frame again. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;
struct PaneFrameState;

// The picked object's box on the pane: its world box's corners projected
// with the pane's view camera (corners behind the eye are skipped), the
// rectangle of those that project, each side truncated to whole pixels and
// then grown by 6 px. Empty (0, 0, 0, 0) outside a model pane, with nothing
// picked, a pane with a zero side, an empty box or no corner in front of
// the eye.
RECT picked_object_pixel_box(const ViewerState& state, HWND window);

// A selection rectangle kept inside a model pane of width x height: its
// corners ordered and each coordinate clamped to the pane. In any other
// pane it comes back as given.
RECT clamp_selection_to_pane(const ViewerState& state, const RECT& selection, int32_t width, int32_t height);

// The window takes the keyboard focus when it exists and does not hold it;
// the first claim in the window's life is logged ("viewer: keyboard focus
// claimed on a press ..."), marked by a window property that the window
// removes when it is destroyed.
inline constexpr wchar_t kFocusClaimLoggedProp[] = L"Tarnwick.FocusClaimLogged";
void claim_keyboard_focus(HWND window);

// The pixel of the shown picture under pane point (x, y) through the image
// view; off (`on` false) off the picture or without a whole picture.
struct HoverPixel {
    bool on = false;
    int32_t x = 0, y = 0;
};
HoverPixel probe_hover_pixel(const ViewerState& state, int32_t x, int32_t y);

// A model pane whose display panel has a card open over the pane or a drag
// begun on a panel control in progress.
bool panel_overlay_active(const ViewerState& state);

// The pane's request changed under it (a capture gave the helper back, a
// sprite run ended): with `mark`, the next paint asks for a frame again and
// the missed-frame retries start over; without `keep`, a refinement the
// helper asked for of the last view is dropped too. Nothing without `mark`.
void mark_pane_state_changed(PaneFrameState& pane, bool mark, bool keep);

}  // namespace tarnwick::dopus
