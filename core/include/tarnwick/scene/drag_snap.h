// Snapping of a dragged object: the solver the viewer runs on every drag
// update, which adjusts the proposed move so that the object lands on the
// floor, on a point of another object's box, on another object's anchor, on
// a guide point, on the surface under the pointer, on the grid or on a whole
// number of steps; the named anchors of a box; the grid step of a model's
// size.
//
// Every candidate is judged by its screen distance: the pixel length
// between the projections of the moved point before and after the
// adjustment. The nearest within `snap_pixels` wins (the first of equal
// distance stays).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick {

// 0 "centre", 1 "top", 2 "bottom", 3 "front", 4 "back", 5 "left", 6 "right".
using BoxAnchor = uint8_t;
inline constexpr BoxAnchor Anchor_Centre = 0, Anchor_Top = 1, Anchor_Bottom = 2, Anchor_Front = 3,
                           Anchor_Back = 4, Anchor_Left = 5, Anchor_Right = 6;

struct SnapTarget {
    Bounds bounds;
    Vec3 anchor;
};

struct SnapContext {
    Bounds box;       // the moving object at its proposed position
    Vec3 position;    // its proposed position
    Vec3 start;       // its position when the drag began
    bool axis_locked = false;
    Vec3 axis{1, 0, 0};  // unit, when the move is limited to one axis
    bool z_up = false;
    float floor_height = 0;
    float grid_step = 0;
    Vec3 grid_origin;
    Camera camera{};
    uint32_t viewport_width = 0, viewport_height = 0;
    float snap_pixels = 8;
    std::vector<SnapTarget> others;
    bool surface_enabled = false, use_surface_hit = false;
    bool guide_a_enabled = false, guide_b_enabled = false;
    Vec3 surface_point, surface_normal;  // a zero normal: no surface under the pointer
    Vec3 guide_a, guide_b;
    float mouse_x = 0, mouse_y = 0;
};

// Flag bits of SnapOptions::flags.
inline constexpr uint8_t Snap_Floor = 0x80, Snap_Anchors = 0x40, Snap_Box_Points = 0x20, Snap_Guide_B = 0x10,
                         Snap_Guide_A = 0x08, Snap_Surface = 0x04, Snap_Grid = 0x02, Snap_Step = 0x01;

struct SnapOptions {
    uint8_t flags = 0;
    float step = 0;
};

// What a snap found: kind 0 step, 1 grid, 2 surface, 3 guide a, 4 guide b,
// 5 box point, 6 anchor, 7 floor.
struct SnapResult {
    Vec3 delta;  // added to the proposed position
    bool snapped = false;
    uint8_t kind = 0;
    Vec3 target;  // the point snapped to
};

SnapResult snap_drag(const SnapContext& context, const SnapOptions& options);

// The centre; the face centres at min x, max x, min y, max y, min z, max z;
// the eight corners with x changing fastest, then y, then z.
std::array<Vec3, 15> box_snap_points(const Bounds& box);
// The anchor's point of the box (Z-up aware); the centre for an unknown
// anchor.
Vec3 anchor_point(const Bounds& box, BoxAnchor anchor, bool z_up);
// The exact lower-case word of an anchor, else none ("center" is not one).
std::optional<BoxAnchor> parse_box_anchor(std::string_view text);
// A round step near a quarter of the model's largest extent (1, 2 or 5
// times a power of ten); 1 for invalid or flat bounds.
float nice_grid_step(const Bounds& box);

}  // namespace tarnwick
