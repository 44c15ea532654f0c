/*
 * Turns orbit poses (angles, zoom and an offset from the box centre) and walk poses (a position
 * and angles) into cameras, and cameras into projection matrices, pixels and rays. Angles are
 * worked out in a Y-up frame, and swap_up_axis carries vectors to and from Z-up scenes. Distances
 * are scaled by the radius and fit distance of the scene box, so the same pose suits small and
 * large scenes. The turn, spin, move and ease functions edit a pose in place, and the caller then
 * builds a new camera from it. Nothing is remembered between calls.
 */
#include "tarnwick/scene/camera.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/image/view2d.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDefaultYaw = 0.6108652f;
constexpr float kDefaultPitch = 0.4363323f;

using sm::add;
using sm::dot;
using sm::length;
using sm::mul;
using sm::sub;

// Keeps the gaze off the vertical, where it would be parallel to the up vector and leave no
// sideways direction. A NaN is not repaired here.
float clamp_pitch(float p) { return std::clamp(p, -kMaxPitch, kMaxPitch); }

// |v|, or 0 when that is not finite.
float finite_length(const Vec3& v) {
    const float l = length(v);
    return std::isfinite(l) ? l : 0.0f;
}

Vec3 centre_of(const Bounds& b) {
    return {(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f, (b.min_z + b.max_z) * 0.5f};
}

// Unit vector from the target back to the eye, not the gaze. Yaw 0 and pitch 0 give +Z in a Y-up
// scene and +Y in a Z-up one; growing yaw turns it towards +X.
Vec3 view_dir(float yaw, float pitch, bool z_up) {
    return swap_up_axis({std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)},
                        z_up);
}

// k of the smoothing steps; false when tau snaps at once.
bool smoothing_factor(float dt, float tau, float& k) {
    // Leaves k unset, so callers must test the result before they read k.
    if (!std::isfinite(tau) || !(tau > 0)) return false;
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    // Frame-rate independent: two steps of dt/2 leave the same remainder as one of dt. With dt
    // equal to tau, k is about 0.632.
    k = 1 - std::exp(-dt / tau);
    return true;
}

bool valid_zoom(float z) { return std::isfinite(z) && z > 0; }

Camera base_camera(bool z_up, float fov, uint32_t projection) {
    Camera c;
    c.fov_y_radians = fov;
    c.projection = projection;
    c.up = swap_up_axis({0, 1, 0}, z_up);
    return c;
}

}  // namespace

Vec3 normalize_or_up(const Vec3& v) { return sm::normalize_or_z(v); }

bool is_finite3(const Vec3& v) { return sm::finite3(v); }

// Swapping Y and Z is its own inverse, so the same call maps into the Y-up frame and back. It
// mirrors space, so the sense of a rotation flips with it.
Vec3 swap_up_axis(const Vec3& v, bool z_up) { return z_up ? Vec3{v.x, v.z, v.y} : v; }

Bounds valid_bounds_or_unit(const Bounds& b) { return b.valid() ? b : Bounds{-1, -1, -1, 1, 1, 1}; }

// Half the box diagonal, never zero: a box shrunk to a point 100 units from the origin still gets
// 1e-4. Callers rely on this when they divide by distances derived from the radius.
float bounding_sphere(const Bounds& in) {
    const Bounds b = valid_bounds_or_unit(in);
    const float half = 0.5f * length({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z});
    const float floor = std::max(finite_length(centre_of(b)), 1.0f) * 1e-6f;
    return std::isfinite(half) ? std::max(half, floor) : floor;
}

// Brings an angle into -pi to pi, so 7.0 becomes about 0.717. A non-finite input gives the
// fallback, usually the previous angle.
float wrap_angle(float a, float fallback) {
    if (!std::isfinite(a)) return fallback;
    return std::remainder(a, kTwoPi);
}

// Signed shortest turn from a to b: from 3 to -3 it is about +0.283, across the pi seam, not -6.
float angle_difference(float a, float b) {
    const float d = std::remainder(b - a, kTwoPi);
    return std::isfinite(d) ? d : 0.0f;
}

Vec3 rotate_about_y(const Vec3& v, float angle) {
    if (!std::isfinite(angle) || !is_finite3(v)) return v;
    const float s = std::sin(angle), c = std::cos(angle);
    return {v.z * s + v.x * c, v.y, v.z * c - v.x * s};
}

// Turns in the direction of growing yaw in both conventions, because view_dir goes through the
// same swap.
Vec3 rotate_about_up(const Vec3& v, bool z_up, float angle) {
    return swap_up_axis(rotate_about_y(swap_up_axis(v, z_up), angle), z_up);
}

// The bounding sphere touches a frustum side at r / sin(half angle), so the narrower of the two
// half angles decides; 1.15 adds a margin. With the unit box (r about 1.732), aspect 1 and fov
// 0.698 the result is about 5.82. fmax also replaces a NaN aspect.
float fit_distance(const Bounds& b, float aspect, float fov) {
    const float half = fov * 0.5f;
    const float h = std::atan(std::tan(half) * std::fmax(aspect, 0.001f));
    const float r = bounding_sphere(b);
    return std::max(r / std::sin(half), r / std::sin(h)) * 1.15f;
}

// d is the eye-to-target distance and e the distance, or an upper bound for it, from the eye to
// the box centre. The 0.2 * d term keeps near positive when the eye is close: d = 1, r = 1 gives
// 0.2 rather than -0.5.
NearFar near_far_for(float d, float e, float r) {
    return {std::max(0.2f * d, d - 1.5f * r), e + 1.5f * r};
}

// Size of one pixel at the depth of the box centre. The 1% radius floor keeps the result above
// zero when the eye sits on the centre.
float world_units_per_pixel(const Vec3& eye, const Bounds& in, uint32_t height_px, float fov) {
    if (height_px == 0) return 0;
    const Bounds b = valid_bounds_or_unit(in);
    const float r = bounding_sphere(b);
    const float d = std::max(finite_length(sub(centre_of(b), eye)), 0.01f * r);
    return 2 * std::tan(fov / 2) * d / float(height_px);
}

// A zero frame size means that no tiling is set. A single tile covering the whole frame counts as
// untiled too.
bool camera_is_untiled(const Camera& c, uint32_t width, uint32_t height) {
    if (c.frame_width == 0 || c.frame_height == 0) return true;
    return c.tile_x == 0 && c.tile_y == 0 && width == c.frame_width && height == c.frame_height;
}

float default_turn_step() { return 0.0872665f; }

Camera make_camera(const Bounds& bounds, bool z_up, std::optional<Vec3> eye, std::optional<Vec3> target,
                   float fov, uint32_t projection) {
    Camera cam = base_camera(z_up, fov, projection);
    const Bounds b = valid_bounds_or_unit(bounds);
    const Vec3 c = centre_of(b);
    const float r = bounding_sphere(b);
    cam.eye = eye && is_finite3(*eye) ? *eye : c;
    cam.target = target && is_finite3(*target) ? *target : c;
    // Reached when eye and target coincide, as when neither is given and both fall back to the
    // centre. The target then moves one radius ahead, so that a gaze direction exists. The negated
    // test also catches NaN.
    if (!(length(sub(cam.target, cam.eye)) > 1e-4f))
        cam.target = add(cam.eye, mul(swap_up_axis({0, 0, -1}, z_up), std::max(1e-4f, r)));
    const float d = length(sub(cam.target, cam.eye));
    const float e = std::max(finite_length(sub(cam.eye, c)), 0.01f * r);
    // Half the visible height at the target's depth, so an orthographic view shows the target at
    // the same size as the perspective one.
    cam.view_half_height = std::tan(fov * 0.5f) * d;
    const NearFar nf = near_far_for(d, e, r);
    cam.near_z = nf.near_z;
    cam.far_z = nf.far_z;
    return cam;
}

Camera fit_camera_to_bounds(const Bounds& bounds, bool z_up, float aspect, const OrbitPose& pose, float fov,
                            uint32_t projection) {
    Camera cam = base_camera(z_up, fov, projection);
    const Bounds b = valid_bounds_or_unit(bounds);
    const Vec3 c = centre_of(b);
    const float r = bounding_sphere(b);
    cam.target = is_finite3(pose.offset) ? add(c, pose.offset) : c;
    const float zoom = valid_zoom(pose.zoom) ? pose.zoom : 1.0f;
    // Zoom divides the distance: zoom 2 halves it. orbit_pose_from_walk_pose, orbit_about_point
    // and zoom_for_eye_distance invert this same relation.
    float d = fit_distance(b, aspect, fov) / zoom;
    cam.view_half_height = std::tan(fov * 0.5f) * d;
    // Must follow the half height, which already carries the zoom. In orthographic mode the eye
    // distance does not affect size, so a fixed 4 * r keeps the eye outside the box at any zoom
    // when the target is its centre.
    if (projection == 1) d = 4 * r;
    const float yaw = std::isfinite(pose.yaw) ? pose.yaw : kDefaultYaw;
    const float pitch = std::isfinite(pose.pitch) ? clamp_pitch(pose.pitch) : kDefaultPitch;
    cam.eye = add(cam.target, mul(view_dir(yaw, pitch, z_up), d));
    // By the triangle inequality this sum is at least the distance from eye to box centre, so the
    // far plane stays behind the box even with a large offset.
    const NearFar nf = near_far_for(d, length(sub(cam.target, c)) + d, r);
    cam.near_z = nf.near_z;
    cam.far_z = nf.far_z;
    return cam;
}

Camera frame_bounds_default(const Bounds& b, bool z_up, float aspect, float fov, uint32_t projection) {
    return fit_camera_to_bounds(b, z_up, aspect, OrbitPose{}, fov, projection);
}

// The gaze is the negated view_dir, so equal yaw and pitch look the same way in walk and orbit
// poses. Right comes from the scene's up axis, which keeps the horizon level.
WalkBasis walk_basis(const WalkPose& pose, bool z_up) {
    const float yaw = std::isfinite(pose.yaw) ? pose.yaw : 0.0f;
    const float pitch = std::isfinite(pose.pitch) ? clamp_pitch(pose.pitch) : 0.0f;
    WalkBasis w;
    w.forward = mul(view_dir(yaw, pitch, z_up), -1);
    w.right = normalize_or_up(sm::cross(w.forward, swap_up_axis({0, 1, 0}, z_up)));
    w.up = sm::cross(w.right, w.forward);
    return w;
}

Camera camera_from_walk_pose(const Bounds& bounds, bool z_up, const WalkPose& pose, float fov,
                             uint32_t projection) {
    Camera cam = base_camera(z_up, fov, projection);
    const Bounds b = valid_bounds_or_unit(bounds);
    const Vec3 c = centre_of(b);
    const float r = bounding_sphere(b);
    cam.eye = is_finite3(pose.position) ? pose.position : c;
    const WalkBasis w = walk_basis(pose, z_up);
    // The target lies straight ahead, as far away as the box centre is, and need not be the centre
    // itself. The floor keeps it apart from the eye.
    const float d = std::max(finite_length(sub(c, cam.eye)), 0.01f * r);
    cam.target = add(cam.eye, mul(w.forward, d));
    cam.view_half_height = std::tan(fov * 0.5f) * d;
    const NearFar nf = near_far_for(d, d, r);
    cam.near_z = nf.near_z;
    cam.far_z = nf.far_z;
    return cam;
}

// Blends the eye's offset from the target by direction and length separately, so the eye swings
// round the target instead of cutting across. Offsets (4,0,0) and (0,0,4) at t = 0.5 blend to
// length 2.83 and are stretched back to 4. The projection mode and tile fields come from a.
Camera lerp_camera(const Camera& a, const Camera& b, float t) {
    auto lerpf = [t](float x, float y) { return x + (y - x) * t; };
    Camera c = a;
    c.target = sm::lerp(a.target, b.target, t);
    c.fov_y_radians = lerpf(a.fov_y_radians, b.fov_y_radians);
    c.near_z = lerpf(a.near_z, b.near_z);
    c.far_z = lerpf(a.far_z, b.far_z);
    c.view_half_height = lerpf(a.view_half_height, b.view_half_height);
    const Vec3 oa = sub(a.eye, a.target), ob = sub(b.eye, b.target);
    const Vec3 blend = sm::lerp(oa, ob, t);
    // Opposite offsets cancel halfway and leave no direction, so the eye takes the straight path
    // here.
    if (length(blend) == 0) {
        c.eye = sm::lerp(a.eye, b.eye, t);
    } else {
        const float len = lerpf(length(oa), length(ob));
        c.eye = add(c.target, mul(normalize_or_up(blend), len));
    }
    const Vec3 up = sm::lerp(a.up, b.up, t);
    c.up = length(up) == 0 ? a.up : normalize_or_up(up);
    return c;
}

// Width and height are those of the tile being drawn, not of the full frame. Zero sizes count as 1
// to keep the divisions finite.
Mat4 projection_matrix(const Camera& cam, uint32_t width, uint32_t height) {
    const float w = float(width == 0 ? 1 : width), h = float(height == 0 ? 1 : height);
    const bool ortho = cam.projection == 1;
    // A perspective frustum is given by its extents on the near plane, hence the factor near_z; an
    // orthographic one has the same extents at every depth.
    const float hh = ortho ? cam.view_half_height : std::tan(cam.fov_y_radians * 0.5f) * cam.near_z;
    if (camera_is_untiled(cam, width, height)) {
        if (ortho) return mat4_ortho(-hh * w / h, hh * w / h, -hh, hh, cam.near_z, cam.far_z);
        return mat4_perspective(cam.fov_y_radians, w / h, cam.near_z, cam.far_z);
    }
    const float fw = float(cam.frame_width), fh = float(cam.frame_height);
    const float a = fw / fh;
    // Cuts this tile's window out of the full frame. In a frame 1024 wide, tile_x = 512 gives left
    // = 0. Rows count downwards from the top, so tile_y = 0 gives top = hh. Neighbouring tiles
    // share their edge values.
    const float left = (2 * float(cam.tile_x) / fw - 1) * hh * a;
    const float right = (2 * (float(cam.tile_x) + w) / fw - 1) * hh * a;
    const float bottom = (1 - 2 * (float(cam.tile_y) + h) / fh) * hh;
    const float top = (1 - 2 * float(cam.tile_y) / fh) * hh;
    if (ortho) return mat4_ortho(left, right, bottom, top, cam.near_z, cam.far_z);
    return mat4_frustum(left, right, bottom, top, cam.near_z, cam.far_z);
}

// Pixel coordinates are relative to the tile and continuous, with 0 at the left and top edges. On
// false, x and y are left untouched.
bool project_to_pixel(const Camera& cam, uint32_t width, uint32_t height, const Vec3& point, float& x,
                      float& y) {
    if (width == 0 || height == 0) return false;
    const Mat4 m = mat4_mul(projection_matrix(cam, width, height), mat4_look_at(cam.eye, cam.target, cam.up));
    const Vec4 clip = mat4_mul_vec4(m, {point.x, point.y, point.z, 1});
    // Must come before the division; the negated form rejects NaN as well as zero and negative w.
    if (!(clip.w > 1e-5f)) return false;
    x = (clip.x / clip.w * 0.5f + 0.5f) * float(width);
    y = (1 - (clip.y / clip.w * 0.5f + 0.5f)) * float(height);
    return true;
}

// Counterpart of project_to_pixel, except that px and py name a pixel and the ray passes through
// its centre, hence the added 0.5. In a 100-pixel-wide image, px = 0 gives nx = -0.99. A zero size
// yields the central ray.
Ray camera_ray_through_pixel(const Camera& cam, uint32_t width, uint32_t height, float px, float py) {
    const LookAtBasis basis = look_at_basis(cam.eye, cam.target, cam.up);
    Ray ray{cam.eye, basis.forward};
    if (width == 0 || height == 0) return ray;
    float nx = (px + 0.5f) * 2 / float(width) - 1;
    float ny = 1 - (py + 0.5f) * 2 / float(height);
    float aspect = float(width) / float(height);
    if (!camera_is_untiled(cam, width, height)) {
        const float fw = float(cam.frame_width), fh = float(cam.frame_height);
        nx = (float(cam.tile_x) + px + 0.5f) * 2 / fw - 1;
        ny = 1 - (float(cam.tile_y) + py + 0.5f) * 2 / fh;
        aspect = fw / fh;
    }
    // Orthographic rays are parallel, so the origin shifts across the view plane; perspective rays
    // share the eye and differ in direction.
    if (cam.projection == 1) {
        const Vec3 o = add(add(cam.eye, mul(basis.right, cam.view_half_height * nx * aspect)),
                           mul(basis.up, cam.view_half_height * ny));
        if (is_finite3(o)) ray.origin = o;
        return ray;
    }
    const float t = std::tan(cam.fov_y_radians * 0.5f);
    const Vec3 d = add(add(basis.forward, mul(basis.right, t * nx * aspect)), mul(basis.up, t * ny));
    ray.direction = is_finite3(d) ? normalize_or_up(d) : basis.forward;
    return ray;
}

WalkPose walk_pose_from_eye(const Vec3& eye, const Vec3& target, bool z_up) {
    WalkPose w;
    w.position = eye;
    // Eye minus target, because pose angles describe the direction back towards the eye, as in
    // view_dir.
    const Vec3 d = sub(eye, target);
    const float len = length(d);
    if (!std::isfinite(len) || len == 0) return w;
    const Vec3 v = swap_up_axis(mul(d, 1 / len), z_up);
    w.yaw = std::atan2(v.x, v.z);
    // Rounding can push v.y just past 1, where asin would return NaN.
    w.pitch = clamp_pitch(std::asin(std::clamp(v.y, -1.0f, 1.0f)));
    return w;
}

WalkPose walk_pose_from_orbit_pose(const Bounds& b, bool z_up, float aspect, const OrbitPose& pose, float fov) {
    WalkPose w;
    // Projection 0 is passed so that the eye distance follows the zoom; mode 1 would place it at a
    // fixed 4 * r.
    w.position = fit_camera_to_bounds(b, z_up, aspect, pose, fov, 0).eye;
    w.yaw = pose.yaw;
    w.pitch = clamp_pitch(pose.pitch);
    return w;
}

// Uses the point ahead of the walker as the pivot and picks the zoom that puts the orbit eye back
// at the walker: with fit distance 6 and d = 3 the zoom is 2. follow_yaw has no walk counterpart
// and is carried over from current.
OrbitPose orbit_pose_from_walk_pose(const Bounds& bounds, bool z_up, float aspect, const WalkPose& walk,
                                    const OrbitPose& current, float fov) {
    const Camera cam = camera_from_walk_pose(bounds, z_up, walk, fov, 0);
    const float d = length(sub(cam.target, cam.eye));
    if (!std::isfinite(d) || !(d > 0)) return current;
    const Bounds b = valid_bounds_or_unit(bounds);
    OrbitPose o;
    o.yaw = wrap_angle(walk.yaw, 0);
    o.pitch = std::isfinite(walk.pitch) ? clamp_pitch(walk.pitch) : 0.0f;
    o.zoom = fit_distance(b, aspect, fov) / d;
    o.offset = sub(cam.target, centre_of(b));
    o.follow_yaw = current.follow_yaw;
    return o;
}

// Inverse of view_dir with the distance added. A point on the centre, or a non-finite one, gives a
// value-initialised result, so callers check distance before trusting the angles.
OrbitAngles orbit_angles_of(const Vec3& point, const Vec3& centre, bool z_up) {
    const Vec3 v = swap_up_axis(sub(point, centre), z_up);
    const float dist = length(v);
    if (!std::isfinite(dist) || !(dist > 0)) return {};
    return {std::atan2(v.x, v.z), std::asin(std::clamp(v.y / dist, -1.0f, 1.0f)), dist};
}

// Moves the pivot to point while the eye stays where it is, unless the pitch gets clamped; angles,
// zoom and offset are recomputed from that eye. A point nearer than 1% of the radius is refused,
// as its direction would be unstable and its zoom huge.
OrbitPose orbit_about_point(const OrbitPose& pose, const Vec3& point, const Bounds& bounds, bool z_up,
                            float aspect, float fov) {
    if (!is_finite3(point)) return pose;
    const Bounds b = valid_bounds_or_unit(bounds);
    const float r = bounding_sphere(b);
    const Vec3 eye = fit_camera_to_bounds(b, z_up, aspect, pose, fov, 0).eye;
    const OrbitAngles a = orbit_angles_of(eye, point, z_up);
    if (!(a.distance >= 0.01f * r)) return pose;
    OrbitPose o = pose;
    o.yaw = a.yaw;
    o.pitch = clamp_pitch(a.pitch);
    o.zoom = fit_distance(b, aspect, fov) / a.distance;
    o.offset = sub(point, centre_of(b));
    return o;
}

float zoom_for_eye_distance(const Vec3& eye, const Bounds& bounds, float aspect, float fov) {
    const Bounds b = valid_bounds_or_unit(bounds);
    const float r = bounding_sphere(b);
    return fit_distance(b, aspect, fov) / std::max(finite_length(sub(centre_of(b), eye)), 0.01f * r);
}

// Moves the position along an arc round the box centre instead of a straight line that could cut
// through the box. The gaze angles are blended on their own, with yaw taking the short way.
WalkPose blend_walk_poses(const Bounds& bounds, bool z_up, const WalkPose& a, const WalkPose& b, float t) {
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 1.0f;
    const Bounds box = valid_bounds_or_unit(bounds);
    const Vec3 c = centre_of(box);
    const float floor = 0.01f * bounding_sphere(box);
    OrbitAngles pa = orbit_angles_of(a.position, c, z_up);
    OrbitAngles pb = orbit_angles_of(b.position, c, z_up);
    // A position on the centre has no direction, so it borrows the other pose's angles. The floor
    // distance also keeps the logarithm below finite.
    if (!(pa.distance >= floor)) pa = {pb.yaw, pb.pitch, floor};
    if (!(pb.distance >= floor)) pb = {pa.yaw, pa.pitch, floor};
    const float yaw = pa.yaw + std::remainder(pb.yaw - pa.yaw, kTwoPi) * t;
    const float pitch = clamp_pitch(pa.pitch + (pb.pitch - pa.pitch) * t);
    // Geometric blend, giving equal ratios for equal steps: from 2 to 8 at t = 0.5 it is 4, not 5.
    const float dist = pa.distance * std::exp(std::log(pb.distance / pa.distance) * t);
    WalkPose w;
    w.position = add(c, mul(view_dir(yaw, pitch, z_up), dist));
    w.yaw = wrap_angle(a.yaw + angle_difference(a.yaw, b.yaw) * t, a.yaw);
    w.pitch = clamp_pitch(a.pitch + (b.pitch - a.pitch) * t);
    return w;
}

// The sign flag flips yaw only; dpitch keeps its sign. A non-finite sum leaves the old angle in
// place.
void turn_orbit_pose(OrbitPose& pose, bool positive, float dyaw, float dpitch, float scale) {
    const float s = positive ? 1.0f : -1.0f;
    pose.yaw = wrap_angle(pose.yaw + s * dyaw * scale, pose.yaw);
    const float p = pose.pitch + dpitch * scale;
    if (std::isfinite(p)) pose.pitch = clamp_pitch(p);
}

void turn_walk_pose(WalkPose& pose, bool positive, float dyaw, float dpitch, float scale) {
    const float s = positive ? 1.0f : -1.0f;
    pose.yaw = wrap_angle(pose.yaw + s * dyaw * scale, pose.yaw);
    const float p = pose.pitch + dpitch * scale;
    if (std::isfinite(p)) pose.pitch = clamp_pitch(p);
}

void spin_orbit_pose(OrbitPose& pose, bool positive, bool reversed, float rate, float seconds,
                     bool hold_follow) {
    if (!std::isfinite(rate) || !std::isfinite(seconds) || !(seconds > 0)) return;
    // A rate of 90 for one second turns by about 1.5708 radians. The two flags cancel when
    // reversed is set and positive is not.
    const float delta = rate * 0.017453292f * seconds * (reversed ? -1.0f : 1.0f) * (positive ? 1.0f : -1.0f);
    pose.yaw = wrap_angle(pose.yaw + delta, pose.yaw);
    // Turning follow_yaw by the same delta preserves its difference from yaw; hold_follow lets the
    // two drift apart.
    if (!hold_follow) pose.follow_yaw = wrap_angle(pose.follow_yaw + delta, pose.follow_yaw);
}

void set_orbit_zoom(OrbitPose& pose, float factor, float lo, float hi) {
    pose.zoom = clamp_zoom(pose.zoom * factor, lo, hi);
}

// Moves along the walker's own axes, pitch included, so going forward while looking down also
// descends. A move that overflows is dropped whole.
void move_walk_pose(WalkPose& pose, bool z_up, float right, float up, float forward) {
    const WalkBasis w = walk_basis(pose, z_up);
    const Vec3 p = add(add(add(pose.position, mul(w.right, right)), mul(w.up, up)), mul(w.forward, forward));
    if (is_finite3(p)) pose.position = p;
}

void clamp_walk_distance(WalkPose& pose, bool z_up, const Bounds& bounds, float min_zoom, float max_zoom,
                         float aspect, float fov) {
    const Bounds b = valid_bounds_or_unit(bounds);
    const Vec3 c = centre_of(b);
    const float f = fit_distance(b, aspect, fov);
    // Distance is the inverse of zoom, so the largest zoom gives the nearest limit. With fit
    // distance 6 and zooms 0.5 to 3, the range is 2 to 12.
    const float lo = f / clamp_zoom(max_zoom, min_zoom, max_zoom);
    const float hi = f / clamp_zoom(min_zoom, min_zoom, max_zoom);
    const Vec3 v = sub(pose.position, c);
    const float dist = length(v);
    const WalkBasis w = walk_basis(pose, z_up);
    if (!std::isfinite(dist)) {
        // No direction from the centre can be recovered, so the walker is set back against its
        // gaze, which puts the box centre straight ahead.
        pose.position = sub(c, mul(w.forward, hi));
    } else if (dist == 0) {
        pose.position = sub(c, mul(w.forward, lo));
    } else if (dist < lo || dist > hi) {
        // Scales along the line from the centre, leaving the gaze alone. The inner max guards
        // std::clamp, which is undefined when the upper limit is below the lower.
        pose.position = add(c, mul(v, std::clamp(dist, lo, std::max(lo, hi)) / dist));
    }
}

// Step that divides the clearance to the bounding sphere by k: clearance 10 with k = 2 moves 5
// forward, k = 0.5 moves 10 back. Repeated steps from outside slow down near the sphere; close to
// it or inside, 1% of the radius serves as clearance.
float walk_dolly_step(const Vec3& eye, const Bounds& bounds, float k) {
    if (!std::isfinite(k) || !(k > 0)) return 0;
    const Bounds b = valid_bounds_or_unit(bounds);
    const float r = bounding_sphere(b);
    float gap = length(sub(centre_of(b), eye)) - r;
    if (!std::isfinite(gap)) gap = 0;
    const float clearance = std::max(0.01f * r, gap);
    return clearance - clearance / k;
}

OrbitPose turntable_pose(const OrbitPose& pose, bool positive, uint32_t frame, uint32_t frame_count,
                         bool reversed, bool hold_follow) {
    if (frame_count == 0) return pose;
    // The angle comes from the frame number rather than from the last pose, so no error builds up.
    // With 4 frames, frame 3 is at three quarters of a turn and frame 4 equals frame 0, which
    // closes the loop without a repeated image.
    const float angle = float(frame % frame_count) / float(frame_count) * kTwoPi * (reversed ? -1.0f : 1.0f) *
                        (positive ? 1.0f : -1.0f);
    OrbitPose o = pose;
    o.yaw = wrap_angle(pose.yaw + angle, pose.yaw);
    if (!hold_follow) o.follow_yaw = wrap_angle(pose.follow_yaw + angle, pose.follow_yaw);
    return o;
}

OrbitPose view_preset_pose(int index) {
    // Rows are yaw, then pitch. The two vertical views stop 0.001 short of a right angle, so the
    // gaze never lines up with the up vector. An index outside the table returns the default pose.
    static const float kPresets[8][2] = {
        {0.7853982f, 0.6154797f}, {0.7853982f, 0.5235988f}, {0, 0},           {3.1415927f, 0},
        {-1.5707964f, 0},        {1.5707964f, 0},          {0, 1.5697963f}, {0, -1.5697963f},
    };
    OrbitPose o;
    if (index >= 0 && index < 8) {
        o.yaw = kPresets[index][0];
        o.pitch = kPresets[index][1];
    }
    return o;
}

// Returns true while still moving. Exponential easing never quite arrives, so the last 0.001 is
// snapped and reported as finished.
bool ease_progress(float& p, float dt, float tau) {
    if (!std::isfinite(p)) p = 1;
    float k;
    if (!smoothing_factor(dt, tau, k) || 1 - p < 0.001f) {
        p = 1;
        return false;
    }
    p = p + k * (1 - p);
    return true;
}

bool ease_zoom(float& z, float target, float dt, float tau) {
    if (!valid_zoom(z)) z = target;
    if (!valid_zoom(target)) return false;
    float k;
    const float l = std::log(target / z);
    if (!smoothing_factor(dt, tau, k) || !(std::fabs(l) >= 1e-4f)) {
        z = target;
        return false;
    }
    // Eases in log space, so zooming in and out feel alike: from 1 towards 4 with k = 0.5 gives 2.
    z = z * std::exp(k * l);
    return true;
}

// Broken fields of the current pose are first replaced from the target, because one NaN would
// otherwise spread through every later step. Returns true while another step is needed.
bool ease_orbit_pose(OrbitPose& pose, const OrbitPose& target, float dt, float tau) {
    if (!valid_zoom(pose.zoom)) pose.zoom = target.zoom;
    const float target_zoom = valid_zoom(target.zoom) ? target.zoom : pose.zoom;
    if (!is_finite3(pose.offset)) pose.offset = target.offset;
    if (!std::isfinite(pose.follow_yaw)) pose.follow_yaw = target.follow_yaw;
    if (!std::isfinite(pose.yaw)) pose.yaw = target.yaw;
    if (!std::isfinite(pose.pitch)) pose.pitch = target.pitch;
    const float dyaw = std::remainder(target.yaw - pose.yaw, kTwoPi);
    const float dpitch = target.pitch - pose.pitch;
    const float dlz = valid_zoom(pose.zoom) && valid_zoom(target_zoom) ? std::log(target_zoom / pose.zoom) : 0.0f;
    const Vec3 doff = sub(target.offset, pose.offset);
    const float dfollow = std::remainder(target.follow_yaw - pose.follow_yaw, kTwoPi);
    float k;
    const bool settled = std::fabs(dyaw) < 1e-4f && std::fabs(dpitch) < 1e-4f && std::fabs(dlz) < 1e-4f &&
                         std::fabs(dfollow) < 1e-4f &&
                         length(doff) < std::max(length(target.offset), 1.0f) * 1e-4f;
    if (!smoothing_factor(dt, tau, k) || settled || !std::isfinite(dyaw) || !std::isfinite(dfollow)) {
        pose = target;
        // The copy above may bring in an unusable target zoom; this puts the checked one back.
        pose.zoom = target_zoom;
        return false;
    }
    pose.yaw = wrap_angle(pose.yaw + k * dyaw, pose.yaw);
    pose.pitch = clamp_pitch(pose.pitch + k * dpitch);
    pose.zoom = pose.zoom * std::exp(k * dlz);
    pose.follow_yaw = wrap_angle(pose.follow_yaw + k * dfollow, pose.follow_yaw);
    pose.offset = add(pose.offset, mul(doff, k));
    return true;
}

// Same scheme as ease_orbit_pose, but the position goes straight to the target rather than round
// the box as in blend_walk_poses.
bool ease_walk_pose(WalkPose& pose, const WalkPose& target, float dt, float tau) {
    if (!is_finite3(pose.position)) pose.position = target.position;
    if (!std::isfinite(pose.yaw)) pose.yaw = target.yaw;
    if (!std::isfinite(pose.pitch)) pose.pitch = target.pitch;
    const float dyaw = std::remainder(target.yaw - pose.yaw, kTwoPi);
    const float dpitch = target.pitch - pose.pitch;
    const Vec3 dpos = sub(target.position, pose.position);
    float k;
    const bool settled = std::fabs(dyaw) < 1e-4f && std::fabs(dpitch) < 1e-4f &&
                         length(dpos) < std::max(length(target.position), 1.0f) * 1e-4f;
    if (!smoothing_factor(dt, tau, k) || settled || !std::isfinite(dyaw)) {
        pose = target;
        return false;
    }
    pose.yaw = std::remainder(pose.yaw + k * dyaw, kTwoPi);
    pose.pitch = clamp_pitch(pose.pitch + k * dpitch);
    pose.position = add(pose.position, mul(dpos, k));
    return true;
}

float focal_length_mm(float fov, float sensor) {
    if (!std::isfinite(sensor) || !(sensor > 0)) sensor = 24;
    float t = std::tan(fov * 0.5f);
    if (!std::isfinite(t) || !(t > 0)) t = std::tan(0.34906584f);
    return (sensor / 2) / t;
}

float fov_from_focal_length(float focal, float sensor) {
    if (!std::isfinite(sensor) || !(sensor > 0)) sensor = 24;
    if (!std::isfinite(focal) || !(focal > 0)) return 0.6981317f;
    return 2 * std::atan(sensor / 2 / focal);
}

}  // namespace tarnwick
