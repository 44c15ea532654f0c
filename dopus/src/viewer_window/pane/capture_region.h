// The region a capture or a picture save takes: chosen in pane pixels, kept
// in picture pixels while a picture is shown (the picture's crop) and as
// fractions 0..1 of the pane while a model is shown (the capture card's
// region), and shown again on screen for a pane size. The panels' region
// rows follow every change. Also the pane's aspect.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "viewer_window/state/image_actions_state.h"

namespace tarnwick::dopus {

struct CaptureActivity;
class DisplayPanel;
struct ImageCrop;
struct PointerState;
struct ViewerState;
class PaintRegion;
namespace image {
class ImagePanel;
}

// The window's records a new region is written to: the picture's crop, the
// capture card's region and the two panels that show it.
struct RegionWrites {
    ImageCrop& crop;
    CaptureActivity& captures;
    DisplayPanel& panel;
    image::ImagePanel& image_panel;
};
// Those records of window `s`.
RegionWrites region_writes(ViewerState& s);

// Pane width / height of `window` (the pane less the docks while a model is
// shown), 0 when the pane has no height.
float pane_aspect(HWND window);

// The region from the pane rectangle `rect` of a `pane_w` x `pane_h` pane:
// nothing when either size is 0. The rectangle is taken min corner first;
// a picture pane keeps it in picture pixels (x / zoom + pan, a zoom that is
// not positive counting as 1), a model pane as fractions of the pane. The
// region is set only when the result has positive width and height; a
// rectangle with none clears it.
void set_capture_region(const ViewerState& state, const RegionWrites& writes, int32_t pane_w, int32_t pane_h,
                        const RECT& rect);
// No region, and no region drag running (`pane_drag` and `pointer` are the
// window's).
void clear_capture_region(const ViewerState& state, const RegionWrites& writes, int32_t& pane_drag,
                          PointerState& pointer);
// The region becomes the whole frame (a model pane) or the whole picture.
void capture_whole_frame(const ViewerState& state, const RegionWrites& writes);
// The region's rectangle on screen for a `pane_w` x `pane_h` pane (the
// inverse of set_capture_region); false, `out` untouched, without one.
bool region_on_screen(const ViewerState& state, int32_t pane_w, int32_t pane_h, RECT& out);
// The region in whole picture pixels while a picture is shown (the set
// region rounded outwards and cut to the picture), or the whole picture
// without one; empty without a complete picture.
PixelBox shown_image_rect(const ViewerState& state);

// The region's dashed frame, handles (the one being dragged lit) and size
// label ("W x H": picture pixels over a picture, screen pixels over a
// model) over a `pane_w` x `pane_h` pane at the target's top left, kept
// inside the pane; the dashes move with `now_ms`.
void paint_capture_region(const ViewerState& state, PaintRegion& target, int32_t pane_w, int32_t pane_h,
                          uint64_t now_ms);

// The panels' region rows from the region now kept: the capture card's
// region size in pixels of the pane, the image panel's in picture pixels.
// `panel` and `image_panel` are the window's.
void show_capture_region(const ViewerState& state, DisplayPanel& panel, image::ImagePanel& image_panel);

}  // namespace tarnwick::dopus
