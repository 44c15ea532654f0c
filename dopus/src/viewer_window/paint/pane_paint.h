// One paint of the viewer window's pane. What fills the pane is decided once
// for both paths (pane_content): a model pane shows its rendered frame (1:1
// when it is the current view, stretched while a resize runs or a new frame
// is on its way, asking the render worker for it), an image pane its
// tone-mapped picture fitted to the pane, other panes the background; the
// status card and the demo scene's notice card go over it. The GPU path
// records that into a frame for the presenter (gpu_frames.h); the CPU path
// composes it into the window's first pane context, a top-down BGRA DIB of
// the client size, and copies that to the window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/ui/canvas.h"
#include "tarnwick/ui/theme.h"
#include "viewer_window/pane/repaint_regions.h"

namespace tarnwick::dopus {

struct ViewerState;

// The colour of the pane where nothing is drawn: RGB(32, 32, 32).
inline constexpr tarnwick::ui::Color kPaneBackground = tarnwick::ui::rgb(0x202020, 1.0f);

// What one paint shows in a pane of width x height.
struct PaneContent {
    std::shared_ptr<const std::vector<uint8_t>> picture;  // BGRA, rows top first; null: background only
    int32_t picture_width = 0, picture_height = 0;
    uint64_t picture_serial = 0;  // changes whenever the pixels change
    bool status_card = false;
    bool demo_card = false;
};

// Decides the pane's picture and cards for this paint (asking for a model
// frame when the view changed). `full` is false for a paint of the picture
// alone: no request state changes beyond the request itself, no cards.
PaneContent pane_content(ViewerState& s, HWND window, int32_t width, int32_t height, uint64_t now_ms,
                         bool full = true);

// Copies the BGRA picture `source` into the top left dw x dh of a BGRA
// target whose rows hold `stride` pixels: 1:1 when the sizes match, else
// stretched by nearest samples.
void blit_picture(uint8_t* target, int32_t stride, int32_t dw, int32_t dh, const tarnwick::ui::PixelView& source);

// Composes the frame for a client of width x height at tick `now_ms` into
// the first pane context (made or remade at that size): the pane's picture
// at its top left (pane_area_of), the panel over the whole. False when the
// client has no size or no DIB could be made. With an `area` of the client
// the background, the picture and the panel are composed there alone while
// the last whole composition's picture, sizes and cards still hold (else
// the whole frame is composed).
bool compose_pane_frame(ViewerState& state, HWND window, int32_t width, int32_t height, uint64_t now_ms,
                        const tarnwick::ui::Rect* area = nullptr);

// WM_PAINT: the GPU path when the presenter takes the frame, else the CPU
// frame copied to the window.
void paint_pane(ViewerState& state, HWND window);

// The painter the window gives its load progress (context: the state):
// nothing before 250 ms since the load started; then, when the status card
// changed, the window is invalidated (no erase) while the GPU presenter runs
// and the window is visible, else the frame is painted straight into the
// window's device context.
void paint_load_progress(void* context, uint8_t final_flag);

}  // namespace tarnwick::dopus
