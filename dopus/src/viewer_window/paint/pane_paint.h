// The pane's CPU frame: the window's first pane memory context holds a
// top-down BGRA DIB of the client size; the frame is the pane background with
// the cards over it (the demo scene's notice card while the demo scene is on
// show, the status card when a file cannot be opened, or while a load has
// taken longer than 250 ms), then copied to the window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/theme.h"

namespace tarnwick::dopus {

struct ViewerState;

// The colour of the pane where nothing is drawn yet.
inline constexpr ui::Color kPaneBackground = ui::rgb(0x2B2D31, 1.0f);

// Composes the frame for a pane of width x height at tick `now_ms` into the
// first pane context (made or remade at that size). False when the pane has
// no size or no DIB could be made.
bool compose_pane_frame(ViewerState& state, int32_t width, int32_t height, uint64_t now_ms);

// WM_PAINT: composes the frame and copies it to the window.
void paint_pane(ViewerState& state, HWND window);

// The painter the window gives its load progress (context: the state):
// nothing before 250 ms since the load started; then, when the status card
// changed, the window is invalidated (no erase) while the GPU presenter runs
// and the window is visible, else the frame is painted straight into the
// window's device context.
void paint_load_progress(void* context, uint8_t final_flag);

}  // namespace tarnwick::dopus
