// The hover marker of the orbit-centre pick: while the next click sets the
// orbit centre, the point of the model under the pointer is found on every
// settled move and a small square marks it, so the user sees where the
// click will land. The marker clears when the pick ends, the pointer leaves
// or Escape is pressed. The marker's square is hover_marker_rect
// (pane/repaint_regions.h). The pane's frames also ask the render helper
// what lies under the hovered pixel; its answer, when it lands for the
// pixel still hovered, takes the place of the window's own ray.
#pragma once

#include <windows.h>

#include <cstdint>

#include "tarnwick/base/vec.h"
#include "tarnwick/platform/render_client.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/pivot_hover_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// What the window finds under pane point (x, y) for the marker: a model
// without a mesh is left to the helper's pick (`helper_answers`); else,
// while the orbit-centre pick is on over a model with the orbit camera and
// the pane has a size, the window's ray is cast (`cast`) and `hit`, `point`
// and `normal` are what it found (the point and normal start as the
// marker's own, which a miss may leave).
struct HoverFind {
    int32_t x = 0, y = 0;
    bool helper_answers = false;
    bool cast = false;
    bool hit = false;
    Vec3 point, normal;
};
HoverFind hover_find(const ViewerState& s, HWND window, int32_t x, int32_t y);
// The window's marker takes what was found (hover_find): the model point
// under the pointer while the orbit-centre pick is on (orbit camera only);
// the marker repaints when the hit or its point changed. True when it hit.
bool hover_pick(PivotHover& hover, HWND window, const HoverFind& found);
// Hides the marker, repainting where it was; false when none showed.
bool clear_hover_marker(PivotHover& hover, HWND window);

// The pixel a pane frame of output_width x output_height for a pane of
// width x height asks the helper to pick: the hovered point while the
// orbit-centre pick is on and the point lies inside the pane, as
// (x + 1) | (y + 1) << 16 in the frame's own pixels; 0 for none.
uint32_t hover_pick_pixel(const ViewerState& s, uint32_t width, uint32_t height, uint32_t output_width,
                          uint32_t output_height);
// The helper's pick answer of a frame that asked for `asked` (a
// hover_pick_pixel): taken only while it is still the hovered pixel's and
// the helper recorded that pixel, and while the orbit-centre pick is on
// (`picking`, the window's handles.pick_pivot). A hit stores its point and
// normal; the marker repaints when the hit or the one before it was set.
void on_pivot_hover_result(PivotHover& hover, HWND window, bool picking, uint32_t asked,
                           const platform::DoneReports& answer);

}  // namespace tarnwick::dopus
