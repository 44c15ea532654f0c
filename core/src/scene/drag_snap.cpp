/*
 * Finds the correction that makes a dragged box snap to something near it. Floor, box points,
 * anchors and guides compete first, and the smallest pixel distance held in Solver wins. Only if
 * none of them comes within snap_pixels are surface, grid and step tried, in that order, and the
 * first that applies is returned. With a locked axis, moves are reduced to their part along that
 * axis. The result's delta is to be added to the dragged position, and kind tells which rule
 * produced it.
 */
#include "tarnwick/scene/drag_snap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/scene_math.h"
#include "tarnwick/image/view2d.h"

namespace tarnwick {

namespace {

using sm::add;
using sm::dot;
using sm::length;
using sm::mul;
using sm::sub;

constexpr float kFar = 3.4028235e38f;

Vec3 centre_of(const Bounds& b) {
    return {(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f, (b.min_z + b.max_z) * 0.5f};
}

float diagonal_of(const Bounds& b) { return length(Vec3{b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z}); }

Vec3 up_of(bool z_up) { return z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0}; }

// The solver's running state: the best candidate so far.
struct Solver {
    const SnapContext& c;
    float tolerance;  // perpendicular rejection, scaled by the moving box
    // In pixels: for a candidate the length of its move on screen, for a guide the pointer's
    // distance from it. kFar means that nothing has been taken yet.
    float best = kFar;
    SnapResult result;

    explicit Solver(const SnapContext& context)
        : c(context), tolerance(std::max(diagonal_of(context.box), 1.0f) * 1e-5f) {}

    // This is a projection only while the axis has unit length; another length would scale the
    // move.
    Vec3 lock(const Vec3& d) const { return c.axis_locked ? mul(c.axis, dot(c.axis, d)) : d; }

    // The length in pixels of moving p by delta. If either end cannot be projected the answer is
    // kFar, which loses against a finite limit.
    float screen_distance(const Vec3& p, const Vec3& delta) const {
        float x0, y0, x1, y1;
        if (!project_to_pixel(c.camera, c.viewport_width, c.viewport_height, p, x0, y0)) return kFar;
        if (!project_to_pixel(c.camera, c.viewport_width, c.viewport_height, add(p, delta), x1, y1)) return kFar;
        return std::hypot(x1 - x0, y1 - y0);
    }

    // A locked axis leaves nothing of a move across it.
    bool rejected(const Vec3& delta) const {
        // A tiny move passes, so a point already in place still counts as snapped. With the x axis
        // locked, a raw move of (0, 2, 0) is refused, while (0.5, 2, 0) goes on and is later cut
        // to (0.5, 0, 0).
        if (!c.axis_locked) return false;
        const float len = length(delta);
        return len > tolerance && std::fabs(dot(c.axis, delta)) <= tolerance;
    }

    void candidate(uint8_t kind, const Vec3& p, const Vec3& q) {
        const Vec3 raw = sub(q, p);
        if (rejected(raw)) return;
        const Vec3 delta = lock(raw);
        const float s = screen_distance(p, delta);
        // The strict comparison lets the earlier candidate keep a tie, so the order of calls in
        // snap_drag matters.
        if (s <= c.snap_pixels && s < best) take(kind, delta, q, s);
    }

    void take(uint8_t kind, const Vec3& delta, const Vec3& target, float distance) {
        best = distance;
        result.delta = delta;
        result.snapped = true;
        result.kind = kind;
        result.target = target;
    }

    // The larger of snap_pixels and the diagonal of the screen rectangle
    // that holds the projected corners of the moving box.
    float projected_size() const {
        const auto points = box_snap_points(c.box);
        float x0 = kFar, y0 = kFar, x1 = -kFar, y1 = -kFar;
        bool any = false;
        // Entries 7 to 14 of the snap points are the eight corners.
        for (size_t i = 7; i < points.size(); ++i) {
            float x, y;
            if (!project_to_pixel(c.camera, c.viewport_width, c.viewport_height, points[i], x, y)) continue;
            any = true;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        const float size = any ? std::hypot(x1 - x0, y1 - y0) : 0.0f;
        return std::max(c.snap_pixels, size);
    }

    void guide(uint8_t kind, const Vec3& g) {
        float gx, gy;
        if (!project_to_pixel(c.camera, c.viewport_width, c.viewport_height, g, gx, gy)) return;
        const float m = std::hypot(gx - c.mouse_x, gy - c.mouse_y);
        // Both tests are negated so that a not-a-number distance is refused too.
        if (!(m <= c.snap_pixels) || !(m < best)) return;
        // The point brought to the guide is the nearest in space among the dragged position and
        // the box's snap points, though the guide itself was chosen by the pointer's distance on
        // screen.
        Vec3 from = c.position;
        float nearest = length(sub(g, from));
        for (const Vec3& p : box_snap_points(c.box)) {
            const float d = length(sub(g, p));
            if (d < nearest) nearest = d, from = p;
        }
        const Vec3 raw = sub(g, from);
        if (rejected(raw)) return;
        const Vec3 delta = lock(raw);
        if (screen_distance(from, delta) <= projected_size()) take(kind, delta, g, m);
    }

    // The surface under the pointer: the hit given, else the floor plane.
    bool surface(Vec3& q, Vec3& n) const {
        if (c.use_surface_hit && length(c.surface_normal) > 0) {
            q = c.surface_point;
            n = c.surface_normal;
            return true;
        }
        if (!c.surface_enabled) return false;
        const Ray ray = camera_ray_through_pixel(c.camera, c.viewport_width, c.viewport_height, c.mouse_x, c.mouse_y);
        const Vec3 up = up_of(c.z_up);
        const float along = dot(up, ray.direction);
        // A ray almost parallel to the floor would give a huge or undefined distance in the
        // division below.
        if (!(std::fabs(along) > 1e-6f)) return false;
        // An origin 10 above the floor and a direction falling 0.5 per unit give t = -10 / -0.5 =
        // 20. A t of zero or less means that the floor lies behind the pointer's ray.
        const float t = (c.floor_height - dot(up, ray.origin)) / along;
        if (!(t > 0) || !std::isfinite(t)) return false;
        q = add(ray.origin, mul(ray.direction, t));
        n = along > 0 ? mul(up, -1) : up;  // facing the ray
        return true;
    }
};

// Passes over boxes whose centres are more than three of the larger diagonal apart, which spares
// the caller 15 * 15 point pairs for each of them.
bool nearby(const Bounds& moving, const Bounds& other) {
    if (!other.valid()) return false;
    const float reach = 3 * std::max(diagonal_of(other), diagonal_of(moving));
    return length(sub(centre_of(other), centre_of(moving))) <= reach;
}

}  // namespace

// The order is fixed: the centre, the six face centres, then the eight corners from index 7, where
// projected_size starts reading.
std::array<Vec3, 15> box_snap_points(const Bounds& b) {
    const Vec3 c = centre_of(b);
    std::array<Vec3, 15> p{};
    p[0] = c;
    p[1] = {b.min_x, c.y, c.z}, p[2] = {b.max_x, c.y, c.z};
    p[3] = {c.x, b.min_y, c.z}, p[4] = {c.x, b.max_y, c.z};
    p[5] = {c.x, c.y, b.min_z}, p[6] = {c.x, c.y, b.max_z};
    // Bits 0, 1 and 2 of i choose the upper limit in x, y and z: i = 5 gives max_x, min_y, max_z.
    for (int i = 0; i < 8; ++i)
        p[size_t(7 + i)] = {(i & 1) ? b.max_x : b.min_x, (i & 2) ? b.max_y : b.min_y, (i & 4) ? b.max_z : b.min_z};
    return p;
}

// Front is the lower y side with z up but the upper z side with y up; left and right are the same
// in both.
Vec3 anchor_point(const Bounds& b, BoxAnchor anchor, bool z_up) {
    const Vec3 c = centre_of(b);
    switch (anchor) {
    case Anchor_Top: return z_up ? Vec3{c.x, c.y, b.max_z} : Vec3{c.x, b.max_y, c.z};
    case Anchor_Bottom: return z_up ? Vec3{c.x, c.y, b.min_z} : Vec3{c.x, b.min_y, c.z};
    case Anchor_Front: return z_up ? Vec3{c.x, b.min_y, c.z} : Vec3{c.x, c.y, b.max_z};
    case Anchor_Back: return z_up ? Vec3{c.x, b.max_y, c.z} : Vec3{c.x, c.y, b.min_z};
    case Anchor_Left: return {b.min_x, c.y, c.z};
    case Anchor_Right: return {b.max_x, c.y, c.z};
    default: return c;
    }
}

std::optional<BoxAnchor> parse_box_anchor(std::string_view text) {
    // A word's index is cast to BoxAnchor, so this order must follow the enumerator values.
    // Matching is exact, including case.
    static constexpr std::string_view kWords[] = {"centre", "top", "bottom", "front", "back", "left", "right"};
    for (size_t i = 0; i < std::size(kWords); ++i)
        if (text == kWords[i]) return BoxAnchor(i);
    return std::nullopt;
}

float nice_grid_step(const Bounds& b) {
    if (!b.valid()) return 1;
    // Aims at a quarter of the longest side and rounds down to 1, 2 or 5 times a power of ten. A
    // side of 10 gives 2.5 and so 2; a side of 3 gives 0.75 and so 0.5.
    const float d = 0.25f * std::max({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z});
    if (!(d > 0) || !std::isfinite(d)) return 1;
    const float p = std::pow(10.0f, std::floor(std::log10(d)));
    const float ratio = d / p;
    return ratio >= 5 ? 5 * p : ratio >= 2 ? 2 * p : p;
}

SnapResult snap_drag(const SnapContext& c, const SnapOptions& o) {
    Solver s(c);
    if (!c.box.valid()) return s.result;
    const Vec3 up = up_of(c.z_up);
    if (o.flags & Snap_Floor) {
        const Vec3 p = anchor_point(c.box, Anchor_Bottom, c.z_up);
        // The move runs along up only, from the centre of the bottom face to the floor height.
        s.candidate(7, p, add(p, mul(up, c.floor_height - dot(up, p))));
    }
    const auto moving = box_snap_points(c.box);
    if (o.flags & Snap_Box_Points) {
        for (const SnapTarget& other : c.others) {
            if (!nearby(c.box, other.bounds)) continue;
            const auto theirs = box_snap_points(other.bounds);
            for (const Vec3& p : moving)
                for (const Vec3& q : theirs) s.candidate(5, p, q);
        }
    }
    if (o.flags & Snap_Anchors) {
        for (const SnapTarget& other : c.others)
            if (nearby(c.box, other.bounds)) s.candidate(6, c.position, other.anchor);
    }
    if ((o.flags & Snap_Guide_A) && c.guide_a_enabled) s.guide(3, c.guide_a);
    if ((o.flags & Snap_Guide_B) && c.guide_b_enabled) s.guide(4, c.guide_b);
    // best stays at kFar when nothing was taken, so this returns early only with a snap in hand.
    if (s.best <= c.snap_pixels) return s.result;

    Vec3 q, n;
    if ((o.flags & Snap_Surface) && s.surface(q, n)) {
        const float nl = length(n);
        const Vec3 un = (nl > 0 && std::isfinite(nl)) ? mul(n, 1 / nl) : Vec3{0, 0, 1};
        Vec3 p = centre_of(c.box);
        const float ax = std::fabs(un.x), ay = std::fabs(un.y), az = std::fabs(un.z);
        // The normal's largest component picks the face that touches the surface. For a normal of
        // (0, 1, 0) it is the min_y face, so the box rests on top of the surface with its centre
        // over the hit.
        if (az > ay && az > ax)
            p.z = un.z > 0 ? c.box.min_z : c.box.max_z;
        else if (ay > ax)
            p.y = un.y > 0 ? c.box.min_y : c.box.max_y;
        else
            p.x = un.x > 0 ? c.box.min_x : c.box.max_x;
        const Vec3 delta = s.lock(sub(q, p));
        if (s.screen_distance(p, delta) <= s.projected_size()) {
            s.result = SnapResult{delta, true, 2, q};
            return s.result;
        }
    }
    // The grid leaves the up coordinate alone, so a drag locked within about 8 degrees of up would
    // hardly move; it is left to the step rule.
    const bool locked_up = c.axis_locked && std::fabs(dot(c.axis, up)) >= 0.99f;
    if ((o.flags & Snap_Grid) && c.grid_step > 0 && !locked_up) {
        Vec3 snapped{c.grid_origin.x + snap_to_step(c.position.x - c.grid_origin.x, c.grid_step),
                     c.grid_origin.y + snap_to_step(c.position.y - c.grid_origin.y, c.grid_step),
                     c.grid_origin.z + snap_to_step(c.position.z - c.grid_origin.z, c.grid_step)};
        if (c.z_up)
            snapped.z = c.position.z;
        else
            snapped.y = c.position.y;
        // With a locked axis only the part along it is kept, so the other coordinates need not
        // land on grid lines.
        const Vec3 delta = s.lock(sub(snapped, c.position));
        return SnapResult{delta, true, 1, add(c.position, delta)};
    }
    if ((o.flags & Snap_Step) && o.step > 0) {
        // Steps are measured from the start of the drag, not from the world origin. The locked
        // form also removes any drift off the axis, because delta leads from the whole travel d to
        // a point on the axis.
        const Vec3 d = sub(c.position, c.start);
        const Vec3 stepped = c.axis_locked ? mul(c.axis, snap_to_step(dot(c.axis, d), o.step))
                                           : Vec3{snap_to_step(d.x, o.step), snap_to_step(d.y, o.step),
                                                  snap_to_step(d.z, o.step)};
        const Vec3 delta = sub(stepped, d);
        return SnapResult{delta, true, 0, add(c.position, delta)};
    }
    return SnapResult{};
}

}  // namespace tarnwick
