// The panel-action dispatch of a model pane: every press, change or choice
// on the display panel reaches the viewer as one control id (a fixed
// control's small number, or a family's base, a multiple of 4096, plus the
// item's index). The dispatch lets the panel claim what it keeps itself,
// runs the viewer's side of the id and refreshes what the action touched.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The viewer's side of one id: true when the id was handled (also when the
// action found nothing to do), false when nothing claims it or the press was
// refused (the caller then does not repaint).
bool apply_panel_action_itself(ViewerState& state, HWND window, uint32_t id);

// What every caller uses: "Auto key" flips the auto-key toggle and
// nothing else; any other id runs apply_panel_action_itself and then keys a
// pressed control whose value is animated. (apply_panel_action, the
// window's hook, is declared in state/window_hooks.h.)

// The window procedure's answer for a press released over the panel: 2
// when the action was handled, else 0.
int apply_panel_press(ViewerState& state, HWND window, unsigned id);

}  // namespace tarnwick::dopus
