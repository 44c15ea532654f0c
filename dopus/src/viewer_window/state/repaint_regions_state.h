// The records the window state keeps for viewer_window/pane/repaint_regions.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwick::dopus {

// The window's record of what it invalidated (kept in ViewerState).
struct RepaintRegions {
    // Incremented each time an invalidation cannot reuse the last layout
    // and a model or a picture is shown (the whole view is redrawn).
    uint32_t full_redraws = 0;
    // Where the marks were invalidated last, so the next change clears them.
    std::vector<RECT> light_marks_seen, joint_marks_seen;
    RECT pose_item_seen{}, pick_outline_seen{}, region_seen{}, gizmo_seen{};
    // The motion paths of the last paint: their points and keys, grown by
    // 10 px.
    RECT motion_path_seen{};
    // The client size the image panel was last laid out for by an
    // invalidation (the display panel keeps its own).
    int32_t image_layout_w = 0, image_layout_h = 0;
    // The press being handled invalidated what it changed itself: the
    // panel's edit leaves out its repaint of the whole window.
    bool press_repainted = false;
};

// The regions of the layout, in the order pane_chrome_rects gives them.
enum PanelRegion : int32_t {
    Region_Pane = 0,     // the pane (the client less the docks)
    Region_Panel = 1,    // every panel surface: strip, rails, open card, docks, notices
    Region_Covered = 2,  // the pane area the panel's overlays cover
    Region_Popup = 3,    // the open card or floating notebook, where it is and was
    Region_Status = 4,   // the pane's status card
};
inline constexpr int32_t kLayoutRegions = 5;
// Panel regions are grown by this much on every side: shadows, focus rings
// and hover bubbles paint a little past a surface's rectangle.
inline constexpr int32_t kRegionGrowth = 28;

}  // namespace tarnwick::dopus
