/*
 * Turns a request and the scene box into the values the ground draws need, by arithmetic alone.
 * The mode is settled from the flags first; the plan then scales its fade, reach and line width by
 * the box's largest side, and a horizon rule may widen the fade. The finished plan feeds the
 * grid's plane and the clipping planes, which depend on the fade end after that rule. The push
 * constants come from the request and the reflection level count, without the plan.
 */
#include "passes/ground/ground_plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"

namespace tarnwick::render {

// Bit 5 is tested first and settles the answer by itself: with bits 5 and 7 both set and an
// unsuitable display mode the result is None, not the grid alone.
Ground_Mode ground_mode_of(const Request_View& request, const Helper_Options& options) {
    const wire::RenderSettings& s = request.header.settings;
    const uint32_t f = s.flags;
    const uint32_t m = effective_display_mode(request, options);
    const bool capable = m == 0 || m == 1 || m == 14;
    const bool skeleton_only = request.vertex_count == 0 && !request.bones.empty();
    if (f & (1u << 5)) {
        if (skeleton_only || !capable) return Ground_Mode::None;
        // The negated comparison makes a NaN alpha count as opaque, so it gets the floor.
        if (f & (1u << 6))
            return !(s.background_a <= 0.0f) ? Ground_Mode::Presentation_Floor : Ground_Mode::Shadow_Catcher;
        return Ground_Mode::Shadow_Catcher;
    }
    if ((f & (1u << 7)) && !(f & 1u)) {
        if (skeleton_only || !capable) return Ground_Mode::None;
        return Ground_Mode::Grid_Only;
    }
    return Ground_Mode::None;
}

float ground_grid_spacing(float t) {
    const double u = double(t) / 4.0;
    // The negated test also catches NaN, which would otherwise run through the logarithm.
    if (!(u > 0.0)) return 1.0f;
    // Finds the decade of u and its place in it: t = 10 gives u = 2.5, s = 1 and a spacing of 2; t
    // = 3 gives u = 0.75, s = 0.1, q = 7.5 and a spacing of 0.5.
    const double k = std::floor(std::log10(u));
    const double s = std::pow(10.0, k);
    // A float's worth of tolerance: an extent of 0.02 (stored a hair below)
    // still gives 0.005.
    const double q = u / s * (1.0 + 1e-6);
    if (q >= 5.0) return float(s * 5.0);
    if (q >= 2.0) return float(s * 2.0);
    return float(s);
}

Ground_Plan ground_plan_of(const std::array<float, 6>& box, const Request_View& request, Tier tier,
                           const Helper_Options& options) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& camera = request.header.camera;
    Ground_Plan p;
    p.mode = ground_mode_of(request, options);
    float t = 0.0f;
    // Starting from 0 and skipping NaN sides keeps t from going negative, so an inverted box gives
    // t = 0.
    for (int a = 0; a < 3; ++a) {
        const float e = box[size_t(a) + 3] - box[size_t(a)];
        if (!std::isnan(e)) t = std::max(t, e);
    }
    p.grid_spacing = ground_grid_spacing(t);
    const int up = camera.up_axis != 0 ? 2 : 1;
    p.normal = {0.0f, 0.0f, 0.0f};
    p.normal[size_t(up)] = 1.0f;
    // Centres the point on all three axes; the next step then replaces its height, so the order
    // matters.
    for (int a = 0; a < 3; ++a) p.point[size_t(a)] = 0.5f * (box[size_t(a)] + box[size_t(a) + 3]);
    p.point[size_t(up)] = box[size_t(up)] + s.floor_height;
    p.extent = 200.0f * t;
    p.fade_start = 1.6f * t;
    p.fade_end = 9.0f * t;
    // Taken before the horizon rule moves the fade start, so a far horizon does not thicken the
    // lines.
    p.line_width = 0.03f * p.fade_start;
    p.quality = tier == Tier::Enhanced ? 0.45f : 0.9f;
    p.no_grid_lines = (s.ground_flags & 1u) != 0;
    if (p.mode == Ground_Mode::Grid_Only)
        p.grid = true;
    else if (p.mode == Ground_Mode::Presentation_Floor)
        p.grid = (s.flags & (1u << 7)) && !(s.flags & 1u);
    // Splits the eye's offset into its height h and its distance d along the plane, and lets the
    // fade grow with both, up to 0.9 of the extent. With t = 2 and the eye 3 above and 4 aside, w
    // = min(360, 349) = 349, so the fade end goes from 18 to 349 and the start from 3.2 to 174.5.
    // The fade is never narrowed.
    if ((p.mode == Ground_Mode::Grid_Only || p.mode == Ground_Mode::Presentation_Floor) &&
        options.floor_horizon) {
        const float e[3] = {camera.eye_x - p.point[0], camera.eye_y - p.point[1], camera.eye_z - p.point[2]};
        const float h = e[0] * p.normal[0] + e[1] * p.normal[1] + e[2] * p.normal[2];
        const float r[3] = {e[0] - h * p.normal[0], e[1] - h * p.normal[1], e[2] - h * p.normal[2]};
        const float d = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        float w = std::min(0.9f * p.extent, 115.0f * std::fabs(h) + d);
        if (std::isnan(w)) w = 0.9f * p.extent;
        if (p.fade_end < w) {
            p.fade_start = std::max(p.fade_start, w / 2.0f);
            p.fade_end = w;
        }
    }
    return p;
}

std::array<float, 4> ground_plane_of(const Ground_Plan& p) {
    if (!p.grid) return {};
    const std::array<float, 3>& n = p.normal;
    // For a floor at y = -0.5 with normal (0, 1, 0) this gives (0, 1, 0, 0.5).
    return {n[0], n[1], n[2], -(n[0] * p.point[0] + n[1] * p.point[1] + n[2] * p.point[2])};
}

void ground_clip_planes(const Ground_Plan& p, wire::CameraRecord& camera, uint32_t width, uint32_t height) {
    if (p.mode == Ground_Mode::None) return;
    using V = std::array<double, 3>;
    auto dot = [](const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto cross = [](const V& a, const V& b) {
        return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto unit = [&](V a) {
        const double l = std::sqrt(dot(a, a));
        return l > 0.0 ? V{a[0] / l, a[1] / l, a[2] / l} : V{0.0, 0.0, 0.0};
    };
    const V eye{camera.eye_x, camera.eye_y, camera.eye_z};
    const V to_eye{eye[0] - p.point[0], eye[1] - p.point[1], eye[2] - p.point[2]};
    // An eye 10 from the point with a fade end of 9 needs a far plane of 19.9. A farther one is
    // kept; NaN is replaced.
    const double reach = std::sqrt(dot(to_eye, to_eye)) + 1.1 * double(p.fade_end);
    if (std::isnan(camera.far_z) || camera.far_z < reach) camera.far_z = float(reach);

    V n{p.normal[0], p.normal[1], p.normal[2]};
    double h = dot(n, to_eye);
    // Without grid lines, a view from below is treated as one from above by turning the normal to
    // the eye's side.
    if (p.no_grid_lines && h < 0.0) {
        n = V{-n[0], -n[1], -n[2]};
        h = -h;
    }
    // An eye on or under the plane keeps its near plane; the far plane has been widened already.
    if (!(h > 0.0)) return;
    const V forward = unit({camera.target_x - eye[0], camera.target_y - eye[1], camera.target_z - eye[2]});
    const V right = unit(cross(forward, V{camera.up_x, camera.up_y, camera.up_z}));
    const V up = cross(right, forward);
    const double t = std::tan(double(camera.fov_y_radians) / 2.0);
    const double aspect =
        camera.aspect > 0.0f ? camera.aspect : double(std::max(width, 1u)) / double(std::max(height, 1u));
    // Each corner ray advances 1 along the view direction, so it meets the plane at depth -h /
    // dot(n, ray). The most negative dot therefore gives the nearest hit. Looking straight down
    // from h = 2, m = -1 and the near plane is at most 1.96. If no corner points down, m is not
    // negative and the near plane stays.
    double m = std::numeric_limits<float>::max();
    for (const double sx : {-1.0, 1.0})
        for (const double sy : {-1.0, 1.0}) {
            V ray;
            for (int k = 0; k < 3; ++k) ray[size_t(k)] = forward[size_t(k)] + sx * t * aspect * right[size_t(k)] +
                                                         sy * t * up[size_t(k)];
            const double d = dot(n, ray);
            if (d < m) m = d;
        }
    if (m < 0.0)
        camera.near_z = float(std::max(double(camera.far_z) * 1e-4, std::min(double(camera.near_z), -0.98 * h / m)));
}

uint32_t reflection_level_count(const Request_View& request, uint32_t w, uint32_t h, const Helper_Options& options) {
    const wire::CameraRecord& camera = request.header.camera;
    // Widened to 64 bits so that tile offset plus size cannot wrap. A request that covers the
    // whole frame, or does not fit inside it, is not a tile.
    const uint64_t ox = request.width, oy = request.height;
    const bool tiled = uint64_t(camera.tile_x) + ox <= camera.frame_width &&
                       uint64_t(camera.tile_y) + oy <= camera.frame_height &&
                       !(camera.tile_x == 0 && camera.tile_y == 0 && ox == camera.frame_width &&
                         oy == camera.frame_height);
    if (tiled) return 0;
    uint32_t d = 2;
    if (request.header.settings.interaction & 1u) {
        if (options.reflect_moving_quarter) d = 4;
    }
    // 1920 x 1080 with d = 2 gives m = 960 and 9; with d = 4 it gives m = 480 and 8. The floor of
    // 16 keeps the result at 4 or more.
    const uint32_t m = std::max({w / d, h / d, 16u});
    return uint32_t(std::bit_width(m)) - 1;
}

Ground_Constants ground_constants_of(const Request_View& request, uint32_t w, uint32_t h, std::array<float, 2> jitter,
                                     const std::array<float, 4>& environment, const Helper_Options& options) {
    const wire::CameraRecord& camera = request.header.camera;
    Ground_Constants k;
    const Mat4 vp = view_projection_of(request);
    std::copy(std::begin(vp.m), std::end(vp.m), k.view_projection);
    k.eye[0] = camera.eye_x;
    k.eye[1] = camera.eye_y;
    k.eye[2] = camera.eye_z;
    k.reflection_levels = float(reflection_level_count(request, w, h, options));
    // With the environment off, the other three values take neutral settings instead of whatever
    // the caller passed.
    const bool on = environment[0] > 0.5f;
    k.environment_on = on ? 1.0f : 0.0f;
    k.environment_mips = on ? environment[1] : 1.0f;
    k.environment_yaw = on ? environment[2] : 0.0f;
    k.environment_intensity = on && environment[3] > 0.0f ? environment[3] : 1.0f;
    k.inverse_size[0] = 1.0f / float(std::max(w, 1u));
    k.inverse_size[1] = 1.0f / float(std::max(h, 1u));
    k.jitter[0] = jitter[0];
    k.jitter[1] = jitter[1];
    if (camera.projection == 1) {
        k.focal_scale = 0.5f;
    } else {
        // The lower bound on the span keeps a zero field of view from dividing by zero; a field of
        // 90 degrees gives 0.5, the same as the fixed value above.
        const float span = std::max(2.0f * std::tan(camera.fov_y_radians / 2.0f), 0.0001f);
        k.focal_scale = 1.0f / span;
    }
    return k;
}

}  // namespace tarnwick::render
