/*
 * Turns the selected bone's axis ranges into screen polylines by placing points on world circles
 * around the joint and projecting them through the view camera. joint_rings works from the state
 * on every call and keeps nothing between calls. joint_rings_rect runs it again and bounds the
 * result, so the rectangle fits the drawn rings only while pane size, pose and camera are the same
 * for both.
 */
#include "viewer_window/handles/joint_rings.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/rig/joint_limits.h"
#include "tarnwick/scene/camera.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr float kMinRadiusPixels = 56;
// 0.017453292 is one degree in radians, so a segment spans 5 degrees and the limit tolerance below
// is 3.
constexpr float kStep = 5 * 0.017453292f;      // one arc segment
constexpr float kAtLimit = 3 * 0.017453292f;   // within this of either end
constexpr float kArc = 0.7f, kKnob = 0.85f;    // of the radius

// Angle 0 lies along u and a quarter turn along v; the points form a true circle only while u and
// v are perpendicular unit vectors.
Vec3 on_plane(const Vec3& centre, float radius, const JointRingAxis& a, float angle) {
    return vec::add(centre, vec::mul(vec::add(vec::mul(a.v, std::sin(angle)), vec::mul(a.u, std::cos(angle))), radius));
}

}  // namespace

bool joint_rings(const ViewerState& s, uint32_t w, uint32_t h, std::vector<JointRing>& out) {
    out.clear();
    const int32_t joint = s.handles.selected_bone;
    const std::vector<Bone>& bones = s.scene.bones;
    if (w == 0 || h == 0 || joint < 0 || size_t(joint) >= bones.size()) return false;
    // The edited pose while it fits, else the rest pose.
    std::vector<BonePose> pose = s.handles.pose.edit.pose;
    // A pose of another length cannot be indexed alongside the bones.
    if (pose.size() != bones.size()) {
        pose.clear();
        for (const Bone& b : bones) pose.push_back(b.rest);
    }
    const JointRingAxes axes = joint_ring_axes(bones, pose, joint);
    if (axes.count == 0) return false;
    const Camera camera = view_camera_for(s, w, h);
    float radius = axes.radius;
    // Small on screen: grown until the radius spans 56 pixels.
    Vec3 side = vec::cross(camera.up, vec::sub(camera.target, camera.eye));
    const float side_length = vec::length(side);
    // The cross product vanishes when up runs along the view direction; dividing by that length
    // would spread NaN into the radius.
    side = side_length > 0 && std::isfinite(side_length) ? vec::mul(side, 1 / side_length) : Vec3{0, 0, 1};
    float cx = 0, cy = 0, ex = 0, ey = 0;
    // The side vector is perpendicular to the view, so its projection shows the radius without
    // foreshortening. A radius seen as 28 pixels is doubled to reach 56; if either point fails to
    // project, the radius stays as it is.
    if (project_to_pixel(camera, w, h, axes.centre, cx, cy) &&
        project_to_pixel(camera, w, h, vec::add(axes.centre, vec::mul(side, radius)), ex, ey)) {
        const float e = std::hypot(ex - cx, ey - cy);
        if (e > 0 && e < kMinRadiusPixels) radius *= kMinRadiusPixels / e;
    }
    for (uint32_t k = 0; k < axes.count; ++k) {
        const JointRingAxis& a = axes.axes[k];
        const float range = a.max - a.min;
        if (!std::isfinite(range) || !std::isfinite(a.angle)) continue;
        // A 90 degree range gives 18 segments, and the small subtraction keeps rounding from
        // adding a 19th. An empty range still gives one segment, which avoids dividing by zero
        // below.
        const int32_t n = std::max(1, int32_t(std::ceil(std::max(0.0f, range) / kStep - 1e-4f)));
        JointRing ring;
        bool whole = true;
        for (int32_t i = 0; i <= n; ++i) {
            float x = 0, y = 0;
            if (!project_to_pixel(camera, w, h, on_plane(axes.centre, kArc * radius, a, a.min + range * float(i) / float(n)), x, y)) {
                whole = false;
                break;
            }
            ring.xs.push_back(x);
            ring.ys.push_back(y);
        }
        if (!whole || !project_to_pixel(camera, w, h, on_plane(axes.centre, kKnob * radius, a, a.angle), ring.knob_x, ring.knob_y))
            continue;
        // A one-axis joint does not bend back past straight.
        const float low = axes.count == 1 ? std::max(0.0f, a.min) : a.min;
        // With one axis and a minimum of -10 degrees, low is 0, so a joint at 2 degrees counts as
        // at its limit.
        ring.at_limit = std::fabs(a.angle - low) <= kAtLimit || std::fabs(a.angle - a.max) <= kAtLimit;
        out.push_back(std::move(ring));
    }
    return !out.empty();
}

RECT joint_rings_rect(const ViewerState& s, uint32_t w, uint32_t h) {
    std::vector<JointRing> rings;
    if (!joint_rings(s, w, h, rings)) return RECT{};
    float left = rings[0].knob_x, top = rings[0].knob_y, right = left, bottom = top;
    const auto take = [&](float x, float y) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    };
    for (const JointRing& r : rings) {
        take(r.knob_x, r.knob_y);
        for (size_t i = 0; i < r.xs.size(); ++i) take(r.xs[i], r.ys[i]);
    }
    // Converting a float outside LONG's range is undefined, so the value is clamped first.
    const auto clamp_long = [](float v) { return LONG(std::clamp(v, -2.0e9f, 2.0e9f)); };
    return RECT{clamp_long(std::floor(left - 4)), clamp_long(std::floor(top - 4)), clamp_long(std::ceil(right + 4)),
                clamp_long(std::ceil(bottom + 4))};
}

}  // namespace tarnwick::dopus
