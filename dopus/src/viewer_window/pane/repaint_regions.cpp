/*
 * Works out which client rectangles need repainting when panels, marks or overlays change, and
 * invalidates those rather than the whole window where it can. Marks and overlays mostly follow
 * one pattern: one function computes where something stands now, and another invalidates the place
 * remembered from before together with the new one, then remembers the new one. For the panels and
 * the status card, pane_chrome_rects gathers the places and invalidate_view marks them, laying out
 * afresh unless panel_layout_current finds the last layout still good. Rectangles exclude their
 * right and bottom edges, and an empty one means nothing is there.
 */
#include "viewer_window/pane/repaint_regions.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "tarnwick/scene/camera.h"
#include "tarnwick/ui/region_frame.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

constexpr int32_t kJointMarkHalf = 12;
// The least half-size of the selected joint's square; joint_mark_rects enlarges it with the pane.
constexpr int32_t kSelectedJointHalf = 70;
// A rig light's disc is 7 px with a ring of up to 2.5 px; the square keeps
// a margin for the antialiased edge.
constexpr int32_t kLightMarkHalf = 12;
constexpr int32_t kTwistRingHalf = 66;  // the 62-px twist ring and its stroke
// Gives a square 144 px wide about the gizmo's centre, whatever the size of gizmo_rect.
constexpr int32_t kGizmoHalf = 72;
constexpr int32_t kOutlineGrowth = 3;
constexpr int32_t kMarkerHalf = 10;

RECT to_rect(const ui::Rect& r) { return RECT{r.x0, r.y0, r.x1, r.y1}; }

// Inverted edges count as empty too, so a clipped rectangle that ends up outside the client needs
// no test of its own.
bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The region's frame with its handles and its size label, as the region
// frame paints them.
RECT region_frame_bounds(const RECT& r) {
    return to_rect(ui::region_dirty_bounds(ui::RegionRect{float(r.left), float(r.top), float(r.right), float(r.bottom)}));
}

// An empty side must be left out rather than merged: taking the minimum and maximum of {0,0,0,0}
// and {300,200,320,220} would give {0,0,320,220}, a repaint from the corner.
RECT joined(const RECT& a, const RECT& b) {
    if (empty(a)) return b;
    if (empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

void invalidate(HWND window, const RECT& r) {
    // The window test matters because InvalidateRect with a null window invalidates every window
    // on the desktop. FALSE leaves the background unerased, which avoids a flash before the paint.
    if (window && !empty(r)) InvalidateRect(window, &r, FALSE);
}

RECT square_about(float x, float y, int32_t half) {
    // A point projected far off the pane can be huge; the clamp keeps the rounded value and the
    // added half-size within a 32-bit LONG.
    const LONG cx = LONG(std::lround(std::clamp(x, -1e7f, 1e7f)));
    const LONG cy = LONG(std::lround(std::clamp(y, -1e7f, 1e7f)));
    // The extra 1 takes in the last pixel, as right and bottom are exclusive: a half of 12 about
    // 100 spans 88 to 113, 25 pixels with the centre in the middle.
    return RECT{cx - half, cy - half, cx + half + 1, cy + half + 1};
}

// Invalidates every rectangle of `now` and of `seen`, then keeps `now`.
void invalidate_lists(HWND window, std::vector<RECT>& seen, std::vector<RECT>&& now) {
    // Marks that have vanished are found only in `seen` and new ones only in `now`, so both lists
    // are invalidated. An empty `now` thus wipes the old marks.
    for (const RECT& r : seen) invalidate(window, r);
    for (const RECT& r : now) invalidate(window, r);
    seen = std::move(now);
}

bool client_of(HWND window, int32_t& width, int32_t& height) {
    // Zeroed first, so a caller that ignores the result still gets a size of 0 when the window is
    // null or the call fails.
    width = height = 0;
    RECT r{};
    if (!window || !GetClientRect(window, &r)) return false;
    width = std::max<int32_t>(r.right - r.left, 0);
    height = std::max<int32_t>(r.bottom - r.top, 0);
    return width > 0 && height > 0;
}

// A model, or a complete picture in a picture pane, is on show.
bool view_shown(const ViewerState& s) {
    return s.content_kind == ContentKind::model || (s.content_kind == ContentKind::picture && s.shown_image.complete());
}

bool reuse_switched_off() {
    wchar_t value[8] = {};
    // The call returns the length without the terminator, so exactly "0" switches reuse off. An
    // unset variable gives 0, and a value too long for the buffer gives the size it needs; neither
    // is 1.
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_PANEL_LAYOUT_REUSE", value, 8);
    return n == 1 && value[0] == L'0';
}

}  // namespace

// Unlike client_of, a failed call leaves the caller's width and height untouched, and the window
// must not be null.
bool client_size(HWND window, int32_t& width, int32_t& height) {
    RECT r{};
    if (!GetClientRect(window, &r)) return false;
    width = r.right - r.left;
    height = r.bottom - r.top;
    return width > 0 && height > 0;
}

void pane_area_of(const ViewerState& s, int32_t width, int32_t height, int32_t& pane_w, int32_t& pane_h) {
    pane_area_of(s.content_kind, s.display_panel, width, height, pane_w, pane_h);
}

void pane_area_of(ContentKind kind, const DisplayPanel& panel, int32_t width, int32_t height, int32_t& pane_w,
                  int32_t& pane_h) {
    // The pane is the whole client unless a model is shown, when the display panel takes its
    // share.
    pane_w = width;
    pane_h = height;
    if (kind == ContentKind::model) panel.pane_area(width, height, pane_w, pane_h);
}

RECT grown_in_client(const RECT& r, int32_t by, int32_t width, int32_t height) {
    if (empty(r) || width <= 0 || height <= 0) return RECT{};
    // The sums are made in 64 bits so that growing an edge near the 32-bit limit cannot wrap. In a
    // client of 55 x 100, {5,5,50,50} grown by 10 becomes {0,0,55,60}.
    const RECT g{LONG(std::max<int64_t>(int64_t(r.left) - by, 0)), LONG(std::max<int64_t>(int64_t(r.top) - by, 0)),
                 LONG(std::min<int64_t>(int64_t(r.right) + by, width)),
                 LONG(std::min<int64_t>(int64_t(r.bottom) + by, height))};
    // A rectangle wholly outside the client comes out inverted after clipping and is returned as a
    // plain empty one.
    return empty(g) ? RECT{} : g;
}

RECT hover_marker_rect(const ViewerState& s) { return hover_marker_rect(s.pointer.pivot_hover); }

RECT hover_marker_rect(const PivotHover& h) {
    // The marker can be shown without a hit while a pick finds nothing or its answer is still
    // awaited; there is no square then.
    if (!h.shown || !h.hit) return RECT{};
    return RECT{h.x - kMarkerHalf, h.y - kMarkerHalf, h.x + kMarkerHalf + 1, h.y + kMarkerHalf + 1};
}

ChromeFacts chrome_facts(const ViewerState& s, int32_t width, int32_t height) {
    ChromeFacts facts;
    facts.width = width;
    facts.height = height;
    facts.kind = s.content_kind;
    facts.image_hosted = image_panel_hosted(s);
    // The last composed pane counts only if it was made for this client size; after a resize its
    // place says nothing about the window now.
    if (s.composed_valid && s.composed_width == width && s.composed_height == height)
        facts.painted_pane = RECT{0, 0, std::min(s.composed_pane_w, width), std::min(s.composed_pane_h, height)};
    facts.layout = panel_layout_facts(s);
    return facts;
}

// With `relayout` false the panels and the card are read where they already stand, so their last
// layout must belong to this size. The result is indexed by region, and a region with nothing on
// show stays empty.
std::array<RECT, kLayoutRegions> pane_chrome_rects(const ChromeFacts& facts, DisplayPanel& display, SpriteRun& sprite,
                                                   image::ImagePanel& image, PaneStatusCard& card, bool relayout) {
    std::array<RECT, kLayoutRegions> out{};
    const int32_t width = facts.width, height = facts.height;
    if (width <= 0 || height <= 0) return out;
    int32_t pane_w = width, pane_h = height;
    pane_area_of(facts.kind, display, width, height, pane_w, pane_h);
    if (pane_w > 0 && pane_h > 0) out[Region_Pane] = RECT{0, 0, pane_w, pane_h};
    // Where the pane was last painted too: a dock that opens takes its place.
    if (facts.painted_pane) out[Region_Pane] = joined(out[Region_Pane], *facts.painted_pane);
    if (panel_hosted(facts.kind) && !facts.image_hosted) {
        DisplayPanel& p = display;
        // The layout has to come before the bounds are read, or the rectangles would describe the
        // old places.
        if (relayout) lay_out_panel(p, sprite, facts.layout, width, height);
        // Where the surfaces are and where they were: a surface that moved
        // or closed clears its old place too.
        ui::Rect panel = p.panel_bounds();
        for (const ui::Rect& r : p.surface_rects()) panel = DisplayPanel::rect_join(panel, r);
        for (const ui::Rect& r : p.surfaces_seen) panel = DisplayPanel::rect_join(panel, r);
        out[Region_Panel] = grown_in_client(to_rect(panel), kRegionGrowth, width, height);
        // Joins the overlay's and the dock's places with where the dock was last seen, so a
        // closing dock uncovers what was beneath it.
        out[Region_Covered] = grown_in_client(
            to_rect(DisplayPanel::rect_join(p.overlay_repaint_rect(), DisplayPanel::rect_join(p.docked_rect(), p.docked_seen))),
            kRegionGrowth, width, height);
        out[Region_Popup] = grown_in_client(to_rect(p.floating_rect_with_previous()), kRegionGrowth, width, height);
    } else if (facts.image_hosted) {
        auto& p = image;
        if (relayout) p.layout(width, height);
        out[Region_Panel] = grown_in_client(to_rect(p.panel_repaint_rect()), kRegionGrowth, width, height);
        out[Region_Covered] = grown_in_client(to_rect(p.covered_repaint_rect()), kRegionGrowth, width, height);
        out[Region_Popup] = grown_in_client(to_rect(p.popup_repaint_rect()), kRegionGrowth, width, height);
    }
    if (card.kind != PaneStatusCard::None) {
        // The card is laid out within the pane. Where the pane has no width or height left, the
        // client's own is used, so the card still has room.
        const int32_t card_w = pane_w > 0 ? pane_w : width, card_h = pane_h > 0 ? pane_h : height;
        if (relayout) card.layout(card_w, card_h);
        out[Region_Status] = grown_in_client(to_rect(card.shown_rect()), kRegionGrowth, width, height);
    }
    return out;
}

bool panel_layout_current(const ViewerState& s, HWND window) {
    if (reuse_switched_off()) return false;
    int32_t width = 0, height = 0;
    if (!client_of(window, width, height)) return false;
    // A null rectangle makes this a mere question: non-zero means a repaint is already pending, so
    // something changed since the last paint and the layout cannot be relied on.
    if (GetUpdateRect(window, nullptr, FALSE)) return false;
    // The image panel's layout size is noted by invalidate_view; the display panel carries its
    // own.
    if (image_panel_hosted(s)) return s.repaint.image_layout_w == width && s.repaint.image_layout_h == height;
    const DisplayPanel& p = s.display_panel;
    return p.pane_width == width && p.pane_height == height;
}

void invalidate_view(ViewerState& s, HWND window) {
    if (!window) return;
    int32_t width = 0, height = 0;
    client_of(window, width, height);
    // Asked before anything below runs: the InvalidateRect calls would leave an update pending and
    // the new layout would record this size, and either would change the answer.
    const bool reuse = panel_layout_current(s, window);
    // A layout that cannot be reused is made again for the size: its places
    // are the ones the next paint will use.
    const std::array<RECT, kLayoutRegions> rects = pane_chrome_rects(
        chrome_facts(s, width, height), s.display_panel, s.captures.sprite, s.image_panel, s.cannot_open_card, !reuse);
    if (image_panel_hosted(s)) {
        // Noted once the panel has been laid out or found current for this size, so the next
        // panel_layout_current can match it.
        s.repaint.image_layout_w = width;
        s.repaint.image_layout_h = height;
    }
    s.chrome_rects.assign(rects.begin(), rects.end());
    bool any = false;
    for (const RECT& r : rects) {
        if (empty(r)) continue;
        InvalidateRect(window, &r, FALSE);
        any = true;
        // With a reused layout the regions are added to dirty_rect, joined to what it already
        // holds. Otherwise a full redraw is counted below if a view is on show.
        if (reuse) {
            s.dirty_rect = joined(s.dirty_rect, r);
            s.dirty_rect_valid = true;
        }
    }
    if (!reuse && view_shown(s)) ++s.repaint.full_redraws;
    // With a view on show but no region to mark, the whole client is repainted so that the change
    // is not lost.
    if (!any && view_shown(s) && width > 0 && height > 0) InvalidateRect(window, nullptr, FALSE);
}

std::vector<RECT> light_mark_rects(const ViewerState& s, HWND window) {
    std::vector<RECT> now;
    // Hidden handles give an empty list, which still lets invalidate_light_marks wipe the marks
    // seen before.
    if (rig_handles_shown(s))
        for (const RigHandlePoint& p : rig_handle_points(s, window)) now.push_back(square_about(p.x, p.y, kLightMarkHalf));
    return now;
}

void invalidate_light_marks(RepaintRegions& repaint, HWND window, std::vector<RECT> now) {
    invalidate_lists(window, repaint.light_marks_seen, std::move(now));
}

JointMarkRects joint_mark_rects(const ViewerState& s, HWND window) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    JointMarkRects now;
    if (joint_marks_active(s) && w > 0 && h > 0) {
        const PoseHandles& pose = s.handles.pose;
        // The marks are laid out for the present pane size first, because the loop below reads
        // their positions.
        relayout_joint_marks(s, pose, w, h);
        const int32_t selected = pose.edit.selected;
        // A quarter of the pane's longer side, but at least 70: a pane of 1600 x 900 gives 400,
        // one of 200 x 160 gives 70.
        const int32_t big = std::max<int32_t>(kSelectedJointHalf, int32_t(std::max(w, h) / 4));
        for (size_t i = 0; i < pose.marks.size(); ++i) {
            const JointMark& m = pose.marks[i];
            if (!m.shown) continue;
            // A negative `selected` equals no index, so without a selection the marks all get the
            // small square.
            now.marks.push_back(square_about(m.x, m.y, int32_t(i) == selected ? big : kJointMarkHalf));
        }
        // The selected joint's knob and twist ring.
        if (selected >= 0 && size_t(selected) < pose.marks.size() && pose.marks[size_t(selected)].shown)
            now.ring = square_about(pose.marks[size_t(selected)].x, pose.marks[size_t(selected)].y, kTwistRingHalf);
    }
    return now;
}

void invalidate_chrome(RepaintRegions& repaint, HWND window, JointMarkRects now) {
    invalidate_lists(window, repaint.joint_marks_seen, std::move(now.marks));
    // The ring's old place is marked before it is replaced. An empty new ring, as after a
    // deselection, therefore still clears the old one.
    invalidate(window, repaint.pose_item_seen);
    invalidate(window, now.ring);
    repaint.pose_item_seen = now.ring;
}

// Callers change the hover state first and then call this. The old square is known only from
// hover.last, and a marker just hidden gives an empty rectangle, so its old square is marked once
// and then forgotten.
void invalidate_hover_marker(PivotHover& hover, HWND window) {
    invalidate(window, hover.last);
    hover.last = hover_marker_rect(hover);
    invalidate(window, hover.last);
}

void invalidate_pane(const ViewerState& s, HWND window) {
    int32_t width = 0, height = 0;
    if (!client_of(window, width, height)) return;
    int32_t pane_w = width, pane_h = height;
    pane_area_of(s, width, height, pane_w, pane_h);
    if (pane_w <= 0 || pane_h <= 0) {
        // When the panels leave the pane no room, the whole client is repainted instead.
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    const RECT pane{0, 0, pane_w, pane_h};
    InvalidateRect(window, &pane, FALSE);
}

// The first half of a pair: the display panel's shown roots are recorded before a change, and
// mark_panel_changes marks what differs afterwards.
void record_panel_before_change(HostedPanel hosted, DisplayPanel& panel) {
    if (hosted == HostedPanel::display) panel.record_shown_roots();
}

void mark_panel_changes(DisplayPanel& panel, SpriteRun& sprite, const PanelLayoutFacts& facts, HWND window) {
    // A model's pane: the image panel stands only over a picture.
    if (!facts.hosted) return;
    int32_t width = 0, height = 0;
    // Laid out as the next paint will: a text that grew moves its surface,
    // and the layout marks both places.
    if (client_of(window, width, height)) lay_out_panel(panel, sprite, facts, width, height);
    // Runs even when the client has no size; only the layout before it is skipped.
    panel.mark_shown_changes();
}

PaintedOverlays painted_overlays(const ViewerState& s, HWND window, int32_t pane_w, int32_t pane_h) {
    PaintedOverlays painted;
    RECT region{};
    // Without a region on screen this is set empty, whatever the call left in `region`.
    painted.region = region_on_screen(s, pane_w, pane_h, region) ? region_frame_bounds(region) : RECT{};
    painted.gizmo = s.content_kind == ContentKind::model ? gizmo_rect(s, window) : RECT{};
    return painted;
}

// Nothing is invalidated here: these are the places just painted, kept so that the next move can
// clear them.
void note_painted_overlays(RepaintRegions& repaint, const PaintedOverlays& painted) {
    repaint.region_seen = painted.region;
    repaint.gizmo_seen = painted.gizmo;
}

RECT overlay_frame_rect(const ViewerState& s, HWND window) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    RECT region{};
    RECT now{};
    if (region_on_screen(s, int32_t(w), int32_t(h), region)) now = region_frame_bounds(region);
    return now;
}

void invalidate_overlay_rect(RepaintRegions& repaint, HWND window, const RECT& now) {
    // One rectangle covers the old and new places: {10,10,50,50} moved to {40,10,80,50} marks
    // {10,10,80,50}.
    invalidate(window, joined(repaint.region_seen, now));
    repaint.region_seen = now;
}

RECT pick_outline_rect(const ViewerState& s, HWND window) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const RECT box = picked_object_pixel_box(s, window);
    // The box is grown to take in the outline drawn around the object, then clipped to the pane.
    return empty(box) ? RECT{} : grown_in_client(box, kOutlineGrowth, int32_t(w), int32_t(h));
}

void invalidate_pick_outline(RepaintRegions& repaint, HWND window, const RECT& now) {
    invalidate(window, joined(repaint.pick_outline_seen, now));
    repaint.pick_outline_seen = now;
    // The picked object's motion path moves with it; the next paint records
    // where it stands now.
    invalidate(window, repaint.motion_path_seen);
}

RECT gizmo_square(const ViewerState& s, HWND window) {
    RECT now = gizmo_rect(s, window);
    if (!empty(now)) {
        // Only the centre of gizmo_rect is used: one spanning 100 to 200 has its centre at 150 and
        // becomes 78 to 222.
        const LONG cx = (now.left + now.right) / 2, cy = (now.top + now.bottom) / 2;
        now = RECT{cx - kGizmoHalf, cy - kGizmoHalf, cx + kGizmoHalf, cy + kGizmoHalf};
    }
    return now;
}

void invalidate_gizmo(RepaintRegions& repaint, HWND window, const RECT& now) {
    // The old and new places are marked separately, so the area between them is not repainted when
    // the gizmo jumps far.
    invalidate(window, repaint.gizmo_seen);
    invalidate(window, now);
    repaint.gizmo_seen = now;
}

}  // namespace tarnwick::dopus
