/*
 * Supplies the geometry the guides are built on. A body frame is derived from the scene's bounding
 * box and the given up and forward directions, with its base on the ground under the box centre;
 * the template is a table of height fractions carried into the world through that frame. The
 * naming and mirroring helpers rely on the order of the joint enum, in which each left joint is
 * followed by its right one.
 */
#include "tarnwick/rig/fit/guide_joints.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick {

using sm::add;
using sm::cross;
using sm::dot;
using sm::length;
using sm::mul;
using sm::sub;

size_t AutorigGuides::placed_count() const {
    return size_t(std::count_if(placed.begin(), placed.end(), [](uint8_t p) { return p != 0; }));
}

std::string_view guide_joint_name(uint8_t joint) {
    static constexpr std::string_view kNames[kGuideCount] = {
        "Head",       "Neck",        "Hips",       "Left shoulder", "Right shoulder", "Left elbow", "Right elbow",
        "Left wrist", "Right wrist", "Left knee",  "Right knee",    "Left ankle",     "Right ankle"};
    return joint < kGuideCount ? kNames[joint] : std::string_view();
}

// From the left shoulder on, left joints have odd numbers and right ones the next even number, so
// 7 gives 8 and 8 gives 7. Head, neck, hips and numbers out of range come back unchanged.
uint8_t mirror_guide_joint(uint8_t joint) {
    if (joint < GuideShoulderL || joint > GuideAnkleR) return joint;
    return (joint % 2 == 1) ? uint8_t(joint + 1) : uint8_t(joint - 1);
}

// The normal may have any length; a zero one leaves the point where it is. A point 3 in front of
// the plane moves back by 6 and ends 3 behind it.
Vec3 reflect_across_plane(const Vec3& point, const Vec3& plane_point, const Vec3& normal) {
    const float len = length(normal);
    if (!(len > 0)) return point;
    const Vec3 n = mul(normal, 1.0f / len);
    const float d = dot(sub(point, plane_point), n);
    return sub(point, mul(n, 2 * d));
}

Vec3 BodyFrame::to_world(float u, float s, float f) const {
    return add(add(add(base, mul(up, u)), mul(side, s)), mul(forward, f));
}

// The fields are filled in only after every check has passed, so callers must test valid before
// using the rest. Height is the extent of the bounding box along up, not of the mesh itself.
BodyFrame body_frame(const Scene& scene, const Vec3& up_in, const Vec3& forward_in) {
    BodyFrame frame;
    const Bounds& b = scene.bounds;
    // Written as a negation so that inverted bounds and NaN ones are both rejected.
    if (!(b.max_x >= b.min_x && b.max_y >= b.min_y && b.max_z >= b.min_z)) return frame;
    if (!(length(up_in) > 0)) return frame;
    const Vec3 up = normalize_or_up(up_in);
    // Takes the up component out of forward, so a slanted forward still gives a level direction;
    // one parallel to up leaves nothing and ends in an invalid frame.
    const Vec3 fp = sub(forward_in, mul(up, dot(up, forward_in)));
    const float flen = length(fp);
    if (!(flen > 0)) return frame;
    const Vec3 forward = (!std::isfinite(flen) || flen <= 1e-12f) ? Vec3{0, 0, 1} : mul(fp, 1.0f / flen);
    // Side points to the figure's left: with up +Y and forward +Z it is +X.
    const Vec3 side = normalize_or_up(cross(up, forward));
    float lo = 1e30f, hi = -1e30f;
    for (int k = 0; k < 8; ++k) {
        const Vec3 corner{(k & 1) ? b.max_x : b.min_x, (k & 2) ? b.max_y : b.min_y, (k & 4) ? b.max_z : b.min_z};
        const float h = dot(corner, up);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    const float height = hi - lo;
    if (!(height > 0)) return frame;
    const Vec3 c{(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, (b.min_z + b.max_z) / 2};
    frame.up = up;
    frame.forward = forward;
    frame.side = side;
    // Slides the box centre down along up to the lowest corner's level. With Y up and a box from
    // 0.2 to 2.0, the centre at 1.1 drops by 0.9 to 0.2.
    frame.base = sub(c, mul(up, dot(up, c) - lo));
    frame.height = height;
    frame.valid = true;
    return frame;
}

// Both conventions put the figure's left on +X, since up cross forward gives the same side in
// each.
void scene_axes(const Scene& scene, Vec3& up, Vec3& forward) {
    if (scene.z_up == 1) {
        up = {0, 0, 1};
        forward = {0, -1, 0};
    } else {
        up = {0, 1, 0};
        forward = {0, 0, 1};
    }
}

// Rows follow the joint enum, and a positive second value is the figure's left. At a height of 2
// the left wrist lands 1.586 up, 0.766 to the left and 0.05 behind the base.
AutorigGuides template_guides(const Scene& scene, const Vec3& up, const Vec3& forward) {
    struct Row {
        float a, b, c;
    };
    // A figure in a T-pose, feet a little apart, slightly behind the centre
    // line; fractions of the height along up, side and forward.
    static constexpr Row kTemplate[kGuideCount] = {
        {0.873f, 0, -0.008f},       {0.83f, 0, -0.021f},        {0.516f, 0, 0},
        {0.798f, 0.106f, -0.026f},  {0.798f, -0.106f, -0.026f}, {0.791f, 0.244f, -0.03f},
        {0.791f, -0.244f, -0.03f},  {0.793f, 0.383f, -0.025f},  {0.793f, -0.383f, -0.025f},
        {0.285f, 0.063f, -0.001f},  {0.285f, -0.063f, -0.001f}, {0.065f, 0.063f, -0.015f},
        {0.065f, -0.063f, -0.015f},
    };
    AutorigGuides guides;
    const BodyFrame frame = body_frame(scene, up, forward);
    if (!frame.valid) return guides;
    const float h = frame.height;
    for (size_t j = 0; j < kGuideCount; ++j) {
        guides.positions[j] = frame.to_world(h * kTemplate[j].a, h * kTemplate[j].b, h * kTemplate[j].c);
        guides.placed[j] = 1;
    }
    return guides;
}

}  // namespace tarnwick
