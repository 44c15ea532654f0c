/*
 * Picks the times at which a clip is sampled and finds a camera zoom that keeps a model inside
 * every cell of a sprite sheet. The box gathered by sampled_bounds is projected from each
 * direction by cell_fits_at, while fit_cell_scale searches for the largest zoom that passes. A
 * second route, box_view_extent and the functions built on it, estimates the view size from box
 * and pitch without projecting. No state is kept between calls, and an up_axis of 1 means z is up,
 * otherwise y.
 */
#include "tarnwick/viewer_records/templates/sheet_framing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tarnwick/scene/pose.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::dopus {
namespace {

std::array<Vec3, 8> corners_of(const Bounds& b) {
    std::array<Vec3, 8> c;
    for (int i = 0; i < 8; ++i)
        c[size_t(i)] = Vec3{(i & 1) ? b.max_x : b.min_x, (i & 2) ? b.max_y : b.min_y, (i & 4) ? b.max_z : b.min_z};
    return c;
}

}  // namespace

// A looping clip divides by n, so the last frame does not repeat the first: 4 frames over 2 s give
// 0, 0.5, 1 and 1.5. A clip that does not loop divides by n - 1 to reach its end: 5 frames give 0,
// 0.5, 1, 1.5 and 2.
float frame_sample_time(uint32_t i, uint32_t n, float length, bool loops) {
    if (n == 0 || !(length > 0)) return 0;
    const double t = double(length);
    if (loops) return float(double(i % n) * t / double(n));
    if (n == 1) return 0;
    return float(double(std::min(i, n - 1)) * t / double(n - 1));
}

Bounds sampled_bounds(const Scene& scene, size_t clip, std::span<const float> times) {
    Bounds all;
    for (const float t : times) {
        const Bounds b = posed_bounds(scene, clip, t);
        if (!b.valid()) continue;
        all.min_x = std::min(all.min_x, b.min_x);
        all.min_y = std::min(all.min_y, b.min_y);
        all.min_z = std::min(all.min_z, b.min_z);
        all.max_x = std::max(all.max_x, b.max_x);
        all.max_y = std::max(all.max_y, b.max_y);
        all.max_z = std::max(all.max_z, b.max_z);
    }
    // If no sample gave a valid box, the scene's own bounds stand in, so framing still has
    // something to work with.
    return all.valid() ? all : scene.bounds;
}

OrbitPose direction_camera(const OrbitPose& base, uint8_t up_axis, const SpriteGrid& grid, uint32_t direction,
                           bool reversed) {
    const uint32_t n = regular_directions(grid);
    if (n == 0) return base;
    if (direction < n) return turntable_pose(base, up_axis == 1, direction, n, reversed, false);
    OrbitPose o = base;
    // Directions past the regular ring look along the up axis and keep the base yaw. With 8
    // regular directions, 8 gets +kMaxPitch and 9 gets -kMaxPitch.
    o.pitch = direction == n ? kMaxPitch : -kMaxPitch;
    return o;
}

bool cell_fits_at(const Bounds& box, uint8_t up_axis, const SpriteGrid& grid, const OrbitPose& base, bool reversed,
                  float fov, uint32_t projection, float margin, float zoom) {
    const std::array<Vec3, 8> corners = corners_of(box);
    const float cell = float(grid.cell);
    for (uint32_t d = 0; d < grid.directions; ++d) {
        OrbitPose pose = direction_camera(base, up_axis, grid, d, reversed);
        pose.zoom = zoom;
        const Camera view = fit_camera_to_bounds(box, up_axis == 1, 1.0f, pose, fov, projection);
        for (const Vec3& c : corners) {
            float x = 0, y = 0;
            if (!project_to_pixel(view, grid.cell, grid.cell, c, x, y)) return false;
            // Written as a negated test so that a NaN coordinate counts as not fitting.
            if (!(x >= margin && x <= cell - margin && y >= margin && y <= cell - margin)) return false;
        }
    }
    return true;
}

float fit_cell_scale(const Bounds& box, uint8_t up_axis, const SpriteGrid& grid, const OrbitPose& base,
                     bool reversed, float fov, uint32_t projection, uint32_t margin_px) {
    if (!box.valid() || grid.cell == 0) return 1;
    // Caps the margin so that a one pixel band is left to aim for: a 64 px cell allows at most
    // 31.5, which accepts 31.5 to 32.5.
    const float margin = std::min(float(grid.cell) * 0.5f - 0.5f, float(margin_px));
    const auto fits = [&](float z) { return cell_fits_at(box, up_axis, grid, base, reversed, fov, projection, margin, z); };
    float low = 0;
    bool found = false;
    // Halves the zoom from 1 until it fits, which gives the bisection a lower end known to pass.
    for (int k = 0; k <= 24; ++k) {
        const float z = std::ldexp(1.0f, -k);
        if (fits(z)) {
            low = z;
            found = true;
            break;
        }
    }
    if (!found) return std::ldexp(1.0f, -24);
    float high = 1;
    for (int k = 0; k <= 24 && fits(high); ++k) high *= 2;
    if (high <= low) return low;
    // Low moves only to a zoom that passed, so the returned value fits in all directions. The
    // search assumes that a smaller zoom fits whenever a larger one does.
    for (int k = 0; k < 32; ++k) {
        const float mid = (low + high) * 0.5f;
        if (fits(mid)) low = mid;
        else high = mid;
    }
    return low;
}

Vec3 pivot_point(const Bounds& b, uint8_t up_axis) {
    if (!b.valid()) return {};
    Vec3 p{(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f, (b.min_z + b.max_z) * 0.5f};
    if (up_axis == 1) p.z = b.min_z;
    else p.y = b.min_y;
    return p;
}

std::pair<float, float> project_pivot(const Camera& view, uint32_t cell, const Vec3& point) {
    float x = 0, y = 0;
    if (!project_to_pixel(view, cell, cell, point, x, y)) return {0.0f, 0.0f};
    return {x, y};
}

std::pair<float, float> box_view_extent(const Bounds& b, uint8_t up_axis, float pitch) {
    if (!b.valid()) return {0.0f, 0.0f};
    const float hx = (b.max_x - b.min_x) * 0.5f;
    const float hg = up_axis == 1 ? (b.max_y - b.min_y) * 0.5f : (b.max_z - b.min_z) * 0.5f;
    const float v = up_axis == 1 ? (b.max_z - b.min_z) * 0.5f : (b.max_y - b.min_y) * 0.5f;
    // The half diagonal of the footprint covers the box at any yaw: half sides of 3 and 4 give 5.
    const float r = std::hypot(hx, hg);
    return {r, std::fabs(std::cos(pitch)) * v + std::fabs(std::sin(pitch)) * r};
}

std::pair<float, float> fit_half_height(const Bounds& b, uint8_t up_axis, float pitch, float aspect) {
    const auto [r, hh] = box_view_extent(b, up_axis, pitch);
    if (!(r > 0) && !(hh > 0)) return {0.0f, 0.0f};
    // Whichever of width and height needs more room decides, plus 2 percent. With r = 5, hh = 2
    // and aspect 2 this is max(2.5, 2) * 1.02 = 2.55; the floor on aspect avoids dividing by zero.
    return {std::max(r / std::max(aspect, 0.001f), hh) * 1.02f, hh};
}

float view_scale_ratio(const Bounds& b, uint8_t up_axis, float pitch, float half_height, float aspect) {
    const float needed = fit_half_height(b, up_axis, pitch, aspect).first;
    return half_height > 0 && needed > 0 ? half_height / needed : 1.0f;
}

}  // namespace tarnwick::dopus
