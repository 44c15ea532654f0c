// The pane through the GPU panel presenter: when the window paints on the
// GPU, each paint records the pane's picture and cards (the same content as
// the CPU paint, pane_paint.h) into a PresentFrame and hands it to the
// presenter, whose surface window lies over the pane. The presenter is made
// on the first paint that wants it; a start that fails is not tried again,
// and once the presenter reports a loss (VWM_PRESENTER) it is stopped and
// the window paints on the CPU for the rest of its life.
//
// Whether the window paints on the GPU at all is the presenter's
// gpu_ui_choice() (TARNWICK_GPU_UI; the CPU by default under wine).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "tarnwick/gpu_ui/present_frame.h"

namespace tarnwick::gpu_ui {
class Presenter;
}

namespace tarnwick::dopus {

struct PaneFrameState;
struct ViewerState;

// Whether this paint goes through the presenter (starting it on the first
// call that passes the switch and visibility checks); `presenter` and
// `frame` are the window's (state.presenter, state.pane_frame).
bool gpu_ui_wanted(gpu_ui::Presenter& presenter, PaneFrameState& frame, HWND window);
// The presenter runs and was not stopped.
bool gpu_panel_usable(const gpu_ui::Presenter& presenter, const PaneFrameState& frame);

// The GPU twin of the CPU paint for a client of width x height: as wide as
// the client, as tall as the larger of the pane and the client, on the pane
// background, with the pane picture and the cards. Null for a zero size.
// `cards` tells whether a status or demo card was drawn over the pane.
std::unique_ptr<gpu_ui::PresentFrame> build_pane_frame(ViewerState& s, HWND window, int32_t width, int32_t height,
                                                       uint64_t now_ms, bool* cards = nullptr);

// Builds the frame, fits and shows the presenter's surface and posts it.
// With `paint` (the paint's rectangle) the frame is marked as changed only
// there while the pane picture, the sizes and the cards are the last posted
// frame's, so the presenter draws that part alone. False when no frame
// could be built (the window then paints on the CPU).
bool post_panel_frame(ViewerState& s, HWND window, const RECT* paint = nullptr);

// VWM_PRESENTER: the presenter lost its device or could not make its swap
// chain; it is stopped and the window repaints on the CPU.
void on_presenter_lost(gpu_ui::Presenter& presenter, PaneFrameState& frame, HWND window);

}  // namespace tarnwick::dopus
