// What the viewer window repaints after a change: the five rectangles of
// the current layout (the pane and the panel regions over it), and the
// invalidations of the small things drawn over the pane (the capture
// region, the gizmo, the rig lights' marks, the joints' marks, the pick
// outline, the orbit-centre marker). Each invalidates without erasing and
// also invalidates where the thing was drawn last, so that a mark that
// moved leaves nothing behind.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "viewer_window/pane/panel_host.h"
#include "viewer_window/state/content_kind.h"
#include "viewer_window/state/repaint_regions_state.h"

namespace tarnwick::dopus {

class DisplayPanel;
class PaneStatusCard;
struct PivotHover;
struct SpriteRun;
struct ViewerState;
namespace image {
class ImagePanel;
}

// The window's client size; false when either side is 0.
bool client_size(HWND window, int32_t& width, int32_t& height);
// The pane of a client of width x height: the client, less the panel's
// docks while a model is shown (pane_size for that client).
void pane_area_of(const ViewerState& state, int32_t width, int32_t height, int32_t& pane_w, int32_t& pane_h);
void pane_area_of(ContentKind kind, const DisplayPanel& panel, int32_t width, int32_t height, int32_t& pane_w,
                  int32_t& pane_h);

// What the layout's rectangles for a width x height client read from window
// `state` besides its panels and status card: the content's kind, whether
// the image panel stands over the pane, where the pane was last painted
// when that was at this size, and the display panel's layout facts.
struct ChromeFacts {
    int32_t width = 0, height = 0;
    ContentKind kind = ContentKind::nothing;
    bool image_hosted = false;
    std::optional<RECT> painted_pane;
    PanelLayoutFacts layout;
};
ChromeFacts chrome_facts(const ViewerState& state, int32_t width, int32_t height);
// The five rectangles of the layout for the client of `facts`, each cut to
// the client; a region that is not shown is empty. `relayout` lays the
// panel out for that size first. The pane rectangle is not grown. The
// panels, the sprite run and the status card are the window's.
std::array<RECT, kLayoutRegions> pane_chrome_rects(const ChromeFacts& facts, DisplayPanel& display, SpriteRun& sprite,
                                                   image::ImagePanel& image, PaneStatusCard& card, bool relayout);

// Whether the last panel layout serves the client as it is: not when
// TARNWICK_PANEL_LAYOUT_REUSE reads "0", the client's size differs from the
// last layout's, or an update is already pending.
bool panel_layout_current(const ViewerState& s, HWND window);

// The pane and the panel regions. With the layout reused each rectangle
// also joins the dirty rectangle; otherwise a shown model or picture
// counts a full redraw. When nothing was invalidated over a shown model or
// picture, the whole client is.
void invalidate_view(ViewerState& s, HWND window);
// The functions that take a RepaintRegions or a PivotHover change the
// window's own (`ViewerState::repaint`, `ViewerState::pointer.pivot_hover`);
// record_panel_before_change's DisplayPanel is the window's display panel.
// The places of a thing now are read from the window by a function of
// their own, handed to the invalidation that joins them with the last.

// The rig lights' marks, where they are now (light_mark_rects) and where
// they were.
std::vector<RECT> light_mark_rects(const ViewerState& s, HWND window);
void invalidate_light_marks(RepaintRegions& repaint, HWND window, std::vector<RECT> now);
// The joints' marks (12 px around each shown mark, max(70, larger pane
// side / 4) around the selected joint) and the selected joint's twist ring,
// where they are now (joint_mark_rects, which lays the window's marks out
// again first) and where they were.
struct JointMarkRects {
    std::vector<RECT> marks;
    RECT ring{};
};
JointMarkRects joint_mark_rects(const ViewerState& s, HWND window);
void invalidate_chrome(RepaintRegions& repaint, HWND window, JointMarkRects now);
// The orbit-centre marker (the hover point +- 10 px) and where it was.
void invalidate_hover_marker(PivotHover& hover, HWND window);
// The capture region on screen with its handles and size label
// (overlay_frame_rect), joined with where it was.
RECT overlay_frame_rect(const ViewerState& s, HWND window);
void invalidate_overlay_rect(RepaintRegions& repaint, HWND window, const RECT& now);
// The picked object's world box projected on the pane, grown by 3 px
// (pick_outline_rect), joined with the last one, and where the last paint
// drew the motion paths.
RECT pick_outline_rect(const ViewerState& s, HWND window);
void invalidate_pick_outline(RepaintRegions& repaint, HWND window, const RECT& now);
// The 144 x 144 px square about the gizmo's centre (gizmo_square) and the
// last one.
RECT gizmo_square(const ViewerState& s, HWND window);
void invalidate_gizmo(RepaintRegions& repaint, HWND window, const RECT& now);

// The pane alone (the client less the docks): a new picture of the pane
// repaints it and the panel's surfaces over it, not the docks beside it.
// The whole client when the pane has no size.
void invalidate_pane(const ViewerState& s, HWND window);
// Around a change that no pointer input brings (a step of playback, a
// frame landing): every shown root of the display panel is recorded
// before it, and after it the places where a root now paints otherwise
// are marked, so the window repaints them after the message (nothing
// while the panel is not hosted).
// `hosted` is the panel over the pane (hosted_panel, pane/panel_host.h);
// `panel` and `sprite` are the window's display panel and sprite run,
// `facts` panel_layout_facts of the window.
void record_panel_before_change(HostedPanel hosted, DisplayPanel& panel);
void mark_panel_changes(DisplayPanel& panel, SpriteRun& sprite, const PanelLayoutFacts& facts, HWND window);

// Where a paint of a pane_w x pane_h pane draws the capture region (with
// its handles and label) and the gizmo; empty where it draws neither.
struct PaintedOverlays {
    RECT region{}, gizmo{};
};
PaintedOverlays painted_overlays(const ViewerState& s, HWND window, int32_t pane_w, int32_t pane_h);
// A paint's record of where it drew them, so that the next change of
// either also clears the place painted last.
void note_painted_overlays(RepaintRegions& repaint, const PaintedOverlays& painted);

// --- pieces, for the tests ---
// r grown by `by` on every side and cut to w x h; empty stays empty.
RECT grown_in_client(const RECT& r, int32_t by, int32_t width, int32_t height);
// The orbit-centre marker's square: the hover point +- 10 pixels; empty
// while hidden. The window's (its pointer.pivot_hover), or `hover`'s.
RECT hover_marker_rect(const ViewerState& s);
RECT hover_marker_rect(const PivotHover& hover);

}  // namespace tarnwick::dopus
