/*
 * Builds the view the lights are clustered in and scores how much of the screen a light reaches.
 * The camera's view matrix is combined with a reflection when a mirror is given, the jitter enters
 * the projection before it is inverted, and the depths of the scene box's corners in that final
 * view then tighten near and far. The light score works on a finished view: it wraps the light's
 * influence in a sphere, moves the centre into view space and measures the sphere's clipped extent
 * in x and y.
 */
#include "frame_data/cluster_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"

namespace tarnwick::render {
namespace {

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Maps p to p - 2((p - point) . n)n, stored by columns with the translation in elements 12 to 14.
// A plane through (0, 0, 1) with normal (0, 0, 2) gives n = (0, 0, 1) and d = 2, so z = 3 lands on
// 2 - 3 = -1.
Mat4 mirror_matrix(const Mirror_Plane& plane) {
    Vec3 n = plane.normal;
    const float l = std::sqrt(dot(n, n));
    n = (l > 0.0f && std::isfinite(l)) ? Vec3{n.x / l, n.y / l, n.z / l} : Vec3{0, 0, 1};
    const float nv[3] = {n.x, n.y, n.z};
    const float d = 2.0f * dot(plane.point, n);
    Mat4 m;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) m.m[c * 4 + r] = (c == r ? 1.0f : 0.0f) - 2.0f * nv[r] * nv[c];
        m.m[12 + c] = d * nv[c];
    }
    return m;
}

// The negated test also catches a NaN near. With far = 100, a near of 0 becomes 0.01. Near is
// settled first because far is then held at least 1% beyond it.
void correct_near_far(float& near, float& far) {
    if (!(near > 0.0f)) near = 0.0001f * far;
    far = std::max(far, 1.01f * near);
}

}  // namespace

Cluster_View camera_cluster_view(const Request_View& request, const Render_Context& context, Vec2 jitter,
                                 const Mirror_Plane* mirror, const Bounds* scene_box, const Helper_Options& options) {
    Cluster_View out;
    uint32_t w = context.render_width, h = context.render_height;
    Mat4 mirror_m;
    if (mirror) {
        const bool moving = request.header.settings.interaction & 1u;
        const uint32_t shift = moving && options.reflect_moving_quarter ? 2 : 1;
        // The minimum applies after the shift: 1920 becomes 960 or 480, while 20 would become 10
        // and is held at 16.
        w = std::max<uint32_t>(w >> shift, 16);
        h = std::max<uint32_t>(h >> shift, 16);
        mirror_m = mirror_matrix(*mirror);
    }
    out.width = float(w);
    out.height = float(h);
    const wire::CameraRecord& c = request.header.camera;
    // The reflection is given in world space, so it must act on a point before the look-at matrix
    // does.
    out.view = mat4_multiply(look_at_view({c.eye_x, c.eye_y, c.eye_z}, {c.target_x, c.target_y, c.target_z},
                                          {c.up_x, c.up_y, c.up_z}),
                             mirror_m);
    Mat4 projection = projection_of(request);
    // The jitter adds jx w and jy w to clip x and y: row 3 scaled into rows 0, 1.
    for (int col = 0; col < 4; ++col) {
        projection.m[col * 4 + 0] += jitter.x * projection.m[col * 4 + 3];
        projection.m[col * 4 + 1] += jitter.y * projection.m[col * 4 + 3];
    }
    out.inv_proj = matrix_inverse(projection);
    float near = c.near_z, far = c.far_z;
    correct_near_far(near, far);
    if (scene_box && scene_box->valid()) {
        float dmin = std::numeric_limits<float>::infinity(), dmax = -std::numeric_limits<float>::infinity();
        for (int i = 0; i < 8; ++i) {
            const Vec4 corner{i & 1 ? scene_box->max_x : scene_box->min_x, i & 2 ? scene_box->max_y : scene_box->min_y,
                              i & 4 ? scene_box->max_z : scene_box->min_z, 1.0f};
            // The low bits of i pick the corner (i = 5 is max x, min y, max z). The view looks
            // down -z, so the sign flip makes depth positive in front of the camera.
            const float depth = -mat4_apply(out.view, corner).z;
            dmin = std::min(dmin, depth);
            dmax = std::max(dmax, depth);
        }
        const float span = dmax - dmin;
        // A NaN or infinite span fails here and the camera's own range stays.
        if (span >= 0.0f && std::isfinite(span)) {
            const float r = 0.01f * span;
            // Pads by 1% of the span but stays inside the camera's range: depths 5 to 25 with a
            // camera range of 0.1 to 1000 give 4.8 to 25.2.
            const float fitted_near = std::max(dmin - r, near), fitted_far = std::min(dmax + r, far);
            // A box wholly behind the camera or beyond far leaves near and far crossed, and the
            // fit is dropped.
            if (fitted_near < fitted_far && fitted_far > 0.0f) {
                near = fitted_near;
                far = fitted_far;
                correct_near_far(near, far);
            }
        }
    }
    out.near = near;
    out.far = far;
    return out;
}

Screen_Extent sphere_screen_extent(const Mat4& p, int axis, float a, float z, float e, float near, bool perspective) {
    const float* m = p.m;
    auto project = [&](float coordinate, float depth_z) {
        const float clip = m[axis * 4 + axis] * coordinate + m[2 * 4 + axis] * depth_z + m[12 + axis];
        const float w = m[axis * 4 + 3] * coordinate + m[2 * 4 + 3] * depth_z + m[15];
        return clip / w;
    };
    if (!perspective) {
        const float lo = project(a - e, z), hi = project(a + e, z);
        return {std::min(lo, hi), std::max(lo, hi)};
    }
    // In the plane of the axis and the view direction: centre (a, z), the near
    // plane at z = -near.
    const float near_z = -near;
    // Squared length of the tangent from the eye to the circle; zero or less means the eye is
    // inside it and no tangent exists.
    const float t_squared = a * a + z * z - e * e;
    const bool inside = t_squared <= 0.0f;
    const float len = std::sqrt(a * a + z * z);
    // Cosine and sine of the angle between the centre line and a tangent. For a = 0, z = -5, e = 3
    // they are 0.8 and 0.6, and the tangent points come out at (-2.4, -3.2) and (2.4, -3.2).
    float vx = inside ? 0.0f : std::sqrt(t_squared) / len;
    float vy = inside ? 0.0f : e / len;
    // Half the chord the near plane cuts from the circle, 0 when the plane misses it.
    float k = std::sqrt(std::max(e * e - (near_z - z) * (near_z - z), 0.0f));
    float bx[2] = {}, bz[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (!inside) {
            bx[i] = (vx * a + vy * z) * vx;
            bz[i] = (-vy * a + vx * z) * vx;
        }
        // A tangent point nearer than the near plane is replaced by that end of the chord.
        // Flipping vy and k below makes the second pass find the other side.
        if (inside || bz[i] > near_z) {
            bx[i] = a + k;
            bz[i] = near_z;
        }
        vy = -vy;
        k = -k;
    }
    const float p0 = project(bx[0], bz[0]), p1 = project(bx[1], bz[1]);
    return {std::min(p0, p1), std::max(p0, p1)};
}

float light_screen_weight(const Light_Shape& light, const Cluster_View& view, const Mat4& projection) {
    const float luminance =
        (0.2126f * light.color.x + 0.7152f * light.color.y + 0.0722f * light.color.z) * light.intensity;
    if (!(luminance > 0.0f) || std::isinf(luminance)) return 0.0f;
    float coverage = 1.0f;
    float e = 0.0f;
    bool full = false;
    // The radius is where the light has dropped to 1/256: luminance 4 gives sqrt(1024) = 32 for
    // inverse square and 1024 for falloff 4.
    switch (light.falloff) {
    case 0:
    case 2:
        e = light.range > 0.0f ? light.range : std::sqrt(256.0f * luminance);
        break;
    case 3: full = true; break;
    case 4: e = 256.0f * luminance; break;
    default: e = std::sqrt(256.0f * std::max(luminance, 0.0f)); break;
    }
    if (std::isinf(e)) full = true;
    if (!full) {
        Vec3 centre = light.position;
        if (light.type == 3) {
            const float c = std::cos(light.cone_outer);
            Vec3 d = light.direction;
            const float dl = std::sqrt(dot(d, d));
            if (dl > 0.0f) d = {d.x / dl, d.y / dl, d.z / dl};
            float move = 0.0f;
            // Shrinks the sphere to bound the cone. Wider than 45 degrees, it centres on the
            // cone's base: 60 degrees and e = 10 give move 5, radius 8.66. Narrower, it passes
            // through the apex: 30 degrees gives 5.77 for both. From 90 degrees on, the full
            // sphere stays.
            if (c > 0.0f && c < 0.70710677f) {
                move = c * e;
                e *= std::sqrt(1.0f - c * c);
            } else if (c > 0.0f) {
                e = e / (2.0f * c);
                move = e;
            }
            centre = {centre.x + d.x * move, centre.y + d.y * move, centre.z + d.z * move};
        }
        const Vec4 v = mat4_apply(view.view, {centre.x, centre.y, centre.z, 1.0f});
        const float distance_squared = v.x * v.x + v.y * v.y + v.z * v.z;
        if (e * e >= distance_squared) {
            coverage = 1.0f;
        } else {
            float area = 0.0f;
            const float n = view.near;
            // True when the sphere's farthest point lies beyond the near plane; otherwise its area
            // stays 0.
            if (n < e - v.z) {
                const bool perspective = projection.m[2 * 4 + 3] != 0.0f;
                const Screen_Extent x = sphere_screen_extent(projection, 0, v.x, v.z, e, n, perspective);
                const Screen_Extent y = sphere_screen_extent(projection, 1, v.y, v.z, e, n, perspective);
                auto clipped = [](Screen_Extent s) {
                    const float hi = std::isnan(s.max) ? 1.0f : std::min(s.max, 1.0f);
                    const float lo = std::isnan(s.min) ? -1.0f : std::max(s.min, -1.0f);
                    const float width = hi - lo;
                    return std::isnan(width) || width < 0.0f ? 0.0f : width;
                };
                // The unclipped box is compared with its on-screen part. A 1 by 1 box wholly on
                // screen keeps about 0.785 of its area, and dividing by 4, the area of the 2 by 2
                // clip square, gives 0.196.
                const float full_area = (x.max - x.min) * (y.max - y.min);
                const float inner = clipped(x) * clipped(y);
                if (full_area > 0.0f)
                    area = std::clamp(inner * (1.0f - 0.21460181f * inner / full_area) / 4.0f, 0.0f, 1.0f);
            }
            const float distance = std::sqrt(distance_squared);
            // Eases coverage to 1 as the camera nears the sphere, so it does not jump on entry.
            // With e = 10 and distance 10.5, t and s are 0.5, and an area of 0.2 becomes 0.6.
            const float t = (distance - e) / (0.1f * e);
            float s = 0.0f;
            if (t < 1.0f) {
                const float w = std::max(t, 0.0f);
                s = 1.0f - (3.0f - 2.0f * w) * w * w;
            }
            coverage = std::clamp(area + (1.0f - area) * s, 0.0f, 1.0f);
        }
    }
    const float weight = luminance * coverage;
    return (weight == 0.0f || !std::isfinite(weight)) ? 0.0f : weight;
}

}  // namespace tarnwick::render
