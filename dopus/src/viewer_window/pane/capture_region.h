// The region a capture or a picture save takes: chosen in pane pixels, kept
// in picture pixels while a picture is shown (the picture's crop) and as
// fractions 0..1 of the pane while a model is shown (the capture card's
// region), and shown again on screen for a pane size. The panels' region
// rows follow every change. Also the pane's aspect.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "viewer_window/state/content_kind.h"
#include "viewer_window/state/image_actions_state.h"

namespace tarnwick::dopus {

struct CaptureActivity;
class DisplayPanel;
struct ImageCrop;
struct ViewerState;
class PaintRegion;
namespace image {
class ImagePanel;
}

// What the region's arithmetic reads of window `s`: what the pane shows,
// whether a complete picture is shown and its size, the view the picture is
// shown in (its zoom, one that is not positive counting as 1, and the
// picture pixel at the pane's top left), the window (whose pane a model's
// region rows measure) and the pane size `pane_w` x `pane_h` a rectangle is
// chosen in.
struct RegionPane {
    ContentKind kind = ContentKind::nothing;
    bool picture = false;
    uint32_t picture_w = 0, picture_h = 0;
    double zoom = 1, offset_x = 0, offset_y = 0;
    HWND window = nullptr;
    int32_t pane_w = 0, pane_h = 0;
};
RegionPane region_pane(const ViewerState& s, int32_t pane_w = 0, int32_t pane_h = 0);

// Pane width / height of `window` (the pane less the docks while a model is
// shown), 0 when the pane has no height.
float pane_aspect(HWND window);

// The region from the pane rectangle `rect` of `at`'s pane:
// nothing when either size is 0. The rectangle is taken min corner first;
// a picture pane keeps it in picture pixels (x / zoom + pan, a zoom that is
// not positive counting as 1), a model pane as fractions of the pane. The
// region is set only when the result has positive width and height; a
// rectangle with none clears it. `crop` and `captures` are the window's
// picture crop and capture card's region, `panel` and `image_panel` the
// panels whose region rows follow (show_capture_region).
void set_capture_region(const RegionPane& at, const RECT& rect, ImageCrop& crop, CaptureActivity& captures,
                        DisplayPanel& panel, image::ImagePanel& image_panel);
// No region, and no region drag running; the panels' rows follow.
void clear_capture_region(ViewerState& state);
// The region becomes the whole frame (a model pane) or the whole picture;
// the records are set_capture_region's.
void capture_whole_frame(const RegionPane& at, ImageCrop& crop, CaptureActivity& captures, DisplayPanel& panel,
                         image::ImagePanel& image_panel);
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

// The panels' region rows from the region now kept (`crop` over a picture,
// `captures`' region over a model): the capture card's region size in
// pixels of the pane, the image panel's in picture pixels.
void show_capture_region(const RegionPane& at, const ImageCrop& crop, const CaptureActivity& captures,
                         DisplayPanel& panel, image::ImagePanel& image_panel);

}  // namespace tarnwick::dopus
