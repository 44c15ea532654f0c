/*
 * Scales three projected axis vectors into a handle drawn at a screen origin, paints it, finds
 * what lies under the pointer and turns drags into amounts. gizmo_layout produces the GizmoLayout
 * that painting, hit testing and axis drags read, and these three do nothing useful until its
 * valid flag is set. Handles 0 to 2 are the axes or their rings, 3 is the centre and -1 is no hit;
 * gizmo_hit returns these numbers and paint_gizmo takes the same ones as active. A mode that is
 * neither kTurn nor kSize behaves as a move.
 */
#include "tarnwick/ui/transform_gizmo.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::ui {

namespace {

constexpr Color kAxisColours[3] = {rgb(0xE84858, 0.95f), rgb(0x78D660, 0.95f), rgb(0x5896F6, 0.95f)};
constexpr Color kCentreColour = rgb(0xF5E282, 0.95f);
constexpr Color kShadow = rgb(0x000000, 0.55f);
constexpr float kRingScale = 46.0f / 54.0f;  // the rings run through the tips of the other axes, scaled

// A ring's screen ellipse: the circle origin + u cos t + v sin t.
struct RingEllipse {
    float dir_x = 1, dir_y = 0, major = 0, minor = 0;
};

// The squared length of u cos t + v sin t is (e + d) / 2 + l cos 2t + m sin 2t, so it swings by s
// around its mean and peaks at half of atan2(m, l). With u = (3, 0) and v = (0, 2), l and s are
// both 2.5, giving radii sqrt(6.5 + 2.5) = 3 and sqrt(6.5 - 2.5) = 2 along (1, 0). Rounding can
// push the smaller sum below zero, hence the max before the root.
RingEllipse ring_ellipse(float ux, float uy, float vx, float vy) {
    const float e = ux * ux + uy * uy, d = vx * vx + vy * vy;
    const float l = (e - d) / 2, m = ux * vx + uy * vy;
    const float s = std::sqrt(l * l + m * m);
    RingEllipse r;
    r.major = std::sqrt(std::max(0.0f, (e + d) / 2 + s));
    r.minor = std::sqrt(std::max(0.0f, (e + d) / 2 - s));
    const float a = std::atan2(m, l) / 2;
    const float x = std::cos(a) * ux + std::sin(a) * vx, y = std::cos(a) * uy + std::sin(a) * vy;
    const float len = std::hypot(x, y);
    if (len > 0 && std::isfinite(len)) r.dir_x = x / len, r.dir_y = y / len;
    return r;
}

// The two axes a ring about axis i spans, scaled onto the ring.
void ring_vectors(const GizmoLayout& g, int i, float& ux, float& uy, float& vx, float& vy) {
    const int a = (i + 1) % 3, b = (i + 2) % 3;
    ux = g.axis_dx[a] * kRingScale, uy = g.axis_dy[a] * kRingScale;
    vx = g.axis_dx[b] * kRingScale, vy = g.axis_dy[b] * kRingScale;
}

Rect square_at(float cx, float cy, float half) {
    return Rect{saturate_to_int(std::lround(cx - half)), saturate_to_int(std::lround(cy - half)),
                saturate_to_int(std::lround(cx + half)), saturate_to_int(std::lround(cy + half))};
}

// Filled by lines of width 1 across the axis, narrowing to the tip.
void arrowhead(Canvas& canvas, float tip_x, float tip_y, float ax, float ay, float length, float half_width,
               Color colour) {
    const float n_len = std::hypot(ax, ay);
    if (!(n_len > 0)) return;
    const float fx = ax / n_len, fy = ay / n_len;  // along the axis
    const float sx = -fy, sy = fx;                 // across it
    // Two lines per pixel of length leave no gaps on slanted axes: a length of 11 gives 22 steps
    // of half a pixel. The max keeps n from being zero in the division below.
    const int n = std::max(1, int(std::floor(2 * length)));
    for (int k = 0; k <= n; ++k) {
        const float r = 1 - float(k) / float(n);
        const float bx = tip_x - fx * length * r, by = tip_y - fy * length * r;
        canvas.line(bx - sx * half_width * r, by - sy * half_width * r, bx + sx * half_width * r,
                    by + sy * half_width * r, 1, colour);
    }
}

float segment_distance(float px, float py, float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(px - (x0 + dx * t), py - (y0 + dy * t));
}

}  // namespace

GizmoLayout gizmo_layout(float origin_x, float origin_y, const float dx[3], const float dy[3]) {
    GizmoLayout g;
    g.origin_x = origin_x;
    g.origin_y = origin_y;
    float longest = 0;
    for (int i = 0; i < 3; ++i) {
        const float length = std::hypot(dx[i], dy[i]);
        if (!std::isfinite(length)) return g;  // a NaN would slip past max
        longest = std::max(longest, length);
    }
    if (!(longest > 0)) return g;
    // One factor for all three axes keeps their foreshortening: the longest becomes
    // kGizmoAxisPixels and the others shrink in proportion.
    const float k = kGizmoAxisPixels / longest;
    for (int i = 0; i < 3; ++i) g.axis_dx[i] = dx[i] * k, g.axis_dy[i] = dy[i] * k;
    g.valid = 1;
    return g;
}

Color gizmo_axis_color(int32_t axis) { return kAxisColours[axis >= 0 && axis < 3 ? axis : 0]; }

void paint_arrowhead(Canvas& canvas, float tip_x, float tip_y, float ax, float ay, float length, float half_width,
                     Color colour) {
    arrowhead(canvas, tip_x, tip_y, ax, ay, length, half_width, colour);
}

Color gizmo_handle_color(Color c, bool active) {
    // The colour is a copy, so the shared constants stay as they are. An idle axis ends at 0.95 *
    // 0.8 = 0.76 alpha.
    c.a *= active ? 1.0f : 0.8f;
    return c;
}

void paint_gizmo(Canvas& canvas, const GizmoLayout& g, int32_t mode, int32_t active) {
    if (!g.valid) return;
    const float ox = g.origin_x, oy = g.origin_y;
    if (mode == gizmo_modes::kTurn) {
        for (int i = 0; i < 3; ++i) {
            float ux, uy, vx, vy;
            ring_vectors(g, i, ux, uy, vx, vy);
            const RingEllipse r = ring_ellipse(ux, uy, vx, vy);
            if (!(r.major > 0)) continue;
            // The shadow must come first, as the colour goes over it. Being 2.8 wider, it shows
            // 1.4 pixels on either side.
            canvas.stroke_ellipse(ox, oy, r.dir_x, r.dir_y, r.major, r.minor, 4.6f, kShadow);
            canvas.stroke_ellipse(ox, oy, r.dir_x, r.dir_y, r.major, r.minor, 1.8f,
                                  gizmo_handle_color(kAxisColours[i], active == i));
        }
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const float tx = ox + g.axis_dx[i], ty = oy + g.axis_dy[i];
        const Color colour = gizmo_handle_color(kAxisColours[i], active == i);
        canvas.line(ox, oy, tx, ty, 4.8f, kShadow);
        canvas.line(ox, oy, tx, ty, 2.0f, colour);
        if (mode == gizmo_modes::kSize) {
            canvas.fill_rect(square_at(tx, ty, 6.4f), 0, kShadow);
            canvas.fill_rect(square_at(tx, ty, 5.0f), 0, colour);
        } else {
            arrowhead(canvas, tx, ty, g.axis_dx[i], g.axis_dy[i], 12.4f, 5.58f, kShadow);
            arrowhead(canvas, tx, ty, g.axis_dx[i], g.axis_dy[i], 11.0f, 4.18f, colour);
        }
    }
    const Color centre = gizmo_handle_color(kCentreColour, active == 3);
    const int32_t cx = saturate_to_int(std::lround(ox)), cy = saturate_to_int(std::lround(oy));
    if (mode == gizmo_modes::kSize) {
        canvas.fill_rect(square_at(ox, oy, 4.9f), 0, kShadow);
        canvas.fill_rect(square_at(ox, oy, 3.5f), 0, centre);
    } else {
        canvas.stroke_circle(cx, cy, 7, 4.8f, kShadow);
        canvas.stroke_circle(cx, cy, 7, 2.0f, centre);
    }
}

int32_t gizmo_hit(const GizmoLayout& g, int32_t mode, float x, float y) {
    if (!g.valid) return -1;
    const float px = x - g.origin_x, py = y - g.origin_y;
    int32_t best = -1;
    float best_distance = 11;
    const auto offer = [&](int32_t handle, float distance) {
        // The strict comparison limits hits to less than 11 pixels and gives a tie to the lower
        // handle.
        if (distance < best_distance) best = handle, best_distance = distance;
    };
    if (mode == gizmo_modes::kTurn) {
        for (int i = 0; i < 3; ++i) {
            float ux, uy, vx, vy;
            ring_vectors(g, i, ux, uy, vx, vy);
            const float det = ux * vy - uy * vx;
            if (det == 0 || !std::isfinite(det)) continue;  // seen edge-on
            // Writes the pointer as alpha u + beta v by Cramer's rule, which undoes the ring's
            // tilt: r is 1 on the ring, less inside and more outside.
            const float alpha = (px * vy - py * vx) / det, beta = (ux * py - uy * px) / det;
            const float r = std::hypot(alpha, beta);
            if (!(r > 0)) continue;
            const float sx = (alpha / r) * ux + (beta / r) * vx, sy = (alpha / r) * uy + (beta / r) * vy;
            // Measures along the ray from the origin, not to the nearest ring point. On an
            // untilted ring of radius 46, a pointer 50 pixels out gives 46 * (50 / 46 - 1) = 4.
            offer(i, std::hypot(sx, sy) * std::fabs(r - 1));
        }
        return best;
    }
    // The centre is tested before the axes because all their shafts start there; its reach is 18
    // pixels.
    if (px * px + py * py <= 324) return 3;
    for (int i = 0; i < 3; ++i) {
        const float ax = g.axis_dx[i], ay = g.axis_dy[i];
        if (ax * ax + ay * ay < 100) continue;  // seen end-on
        const float tx = px - ax, ty = py - ay;
        // Within 13 pixels of a tip the axis wins at once, even over a closer shaft, so
        // overlapping tips go to the lowest index.
        if (tx * tx + ty * ty <= 169) return i;
        offer(i, segment_distance(px, py, 0, 0, ax, ay));
    }
    return best;
}

// The angle lies between -pi and pi and jumps by a full turn across the negative x side, which
// matters when two results are subtracted.
float gizmo_drag_angle(const GizmoLayout& g, float x, float y) {
    return std::atan2(y - g.origin_y, x - g.origin_x);
}

float gizmo_axis_drag(const GizmoLayout& g, int32_t handle, float x0, float y0, float x, float y) {
    if (!g.valid || handle < 0 || handle > 2) return 0;
    const float ax = g.axis_dx[handle], ay = g.axis_dy[handle];
    const float len2 = ax * ax + ay * ay;
    if (!(len2 > 0)) return 0;
    // Projects the move onto the axis in units of its drawn length: on an axis of (50, 0), a move
    // of (25, 9) gives 0.5.
    return ((x - x0) * ax + (y - y0) * ay) / len2;
}

std::wstring gizmo_mode_label(int32_t mode) {
    switch (mode) {
    case gizmo_modes::kTurn: return L"Turn";
    case gizmo_modes::kSize: return L"Size";
    default: return L"Move";
    }
}

}  // namespace tarnwick::ui
