// The view camera and the two view poses it is derived from: an orbit pose
// around the scene's bounds and a walk pose (an eye with yaw and pitch);
// framing, pose conversions, smoothing, lens conversions, presets, the
// turntable and the two projections (a world ray through a pixel and a world
// point to a pixel).
//
// Angles are radians. The direction from the looked-at point to the eye is
// dir(yaw, pitch) = (sin yaw cos pitch, sin pitch, cos yaw cos pitch), with y
// and z exchanged for a Z-up scene. Pitch is always limited to +-1.5697963
// (0.001 short of a right angle); yaw is wrapped to [-pi, pi]. Non-finite
// inputs fall back to the stated defaults instead of failing.
#pragma once

#include <cstdint>
#include <optional>

#include "tarnwick/base/vec.h"

namespace tarnwick {

struct Camera {
    Vec3 eye;
    Vec3 target;
    Vec3 up;  // (0, 1, 0), or (0, 0, 1) for Z-up
    float fov_y_radians = 0;
    float near_z = 0, far_z = 0;
    uint32_t tile_x = 0, tile_y = 0;               // the rendered tile inside the full frame
    uint32_t frame_width = 0, frame_height = 0;    // 0: the viewport is the whole frame
    uint32_t projection = 0;                       // 0 perspective, 1 orthographic
    float view_half_height = 0;  // half the view height at the target distance
};

struct OrbitPose {
    float yaw = 0.6108652f;    // 35 degrees
    float pitch = 0.4363323f;  // 25 degrees
    float zoom = 1;            // the framing distance is divided by it
    Vec3 offset;               // target = bounds centre + offset
    float follow_yaw = 0;      // turns with yaw in orbit turns and turntables
};

struct WalkPose {
    Vec3 position;  // the eye
    float yaw = 0.6108652f;
    float pitch = 0.4363323f;
};

// A point on the ray is origin + t * direction (not necessarily unit).
struct Ray {
    Vec3 origin;
    Vec3 direction;
};

struct NearFar {
    float near_z = 0, far_z = 0;
};

struct WalkBasis {
    Vec3 right, up, forward;
};

struct OrbitAngles {
    float yaw = 0, pitch = 0, distance = 0;
};

inline constexpr float kMaxPitch = 1.5697963f;

// The vector divided by its length; (0, 0, 1) when the length is not finite
// or at most 1e-12.
Vec3 normalize_or_up(const Vec3& v);

bool is_finite3(const Vec3& v);
Vec3 swap_up_axis(const Vec3& v, bool z_up);
// The bounds when valid, else the cube (-1, -1, -1)-(1, 1, 1).
Bounds valid_bounds_or_unit(const Bounds& b);
// Half the diagonal of valid_bounds_or_unit, at least max(|centre|, 1) * 1e-6.
float bounding_sphere(const Bounds& b);
// remainderf(a, 2 pi), or the fallback when a is not finite.
float wrap_angle(float a, float fallback = 0);
// remainderf(b - a, 2 pi); 0 when not finite.
float angle_difference(float a, float b);
Vec3 rotate_about_y(const Vec3& v, float angle);
Vec3 rotate_about_up(const Vec3& v, bool z_up, float angle);
// Eye distance at which the bounding sphere fills the view (with 15% margin).
float fit_distance(const Bounds& b, float aspect, float fov);
NearFar near_far_for(float distance, float far_reach, float radius);
float world_units_per_pixel(const Vec3& eye, const Bounds& b, uint32_t height_px, float fov);
bool camera_is_untiled(const Camera& camera, uint32_t width, uint32_t height);
float default_turn_step();  // 5 degrees

// Cameras.
Camera make_camera(const Bounds& b, bool z_up, std::optional<Vec3> eye, std::optional<Vec3> target,
                   float fov, uint32_t projection);
Camera fit_camera_to_bounds(const Bounds& b, bool z_up, float aspect, const OrbitPose& pose, float fov,
                            uint32_t projection);
Camera frame_bounds_default(const Bounds& b, bool z_up, float aspect, float fov, uint32_t projection);
Camera camera_from_walk_pose(const Bounds& b, bool z_up, const WalkPose& pose, float fov,
                             uint32_t projection);
Camera lerp_camera(const Camera& a, const Camera& b, float t);
Mat4 projection_matrix(const Camera& camera, uint32_t width, uint32_t height);
// False when the viewport is empty or the point is not in front of the eye.
bool project_to_pixel(const Camera& camera, uint32_t width, uint32_t height, const Vec3& point,
                      float& x, float& y);
Ray camera_ray_through_pixel(const Camera& camera, uint32_t width, uint32_t height, float px, float py);

// Poses.
WalkBasis walk_basis(const WalkPose& pose, bool z_up);
WalkPose walk_pose_from_eye(const Vec3& eye, const Vec3& target, bool z_up);
WalkPose blend_walk_poses(const Bounds& b, bool z_up, const WalkPose& a, const WalkPose& c, float t);
WalkPose walk_pose_from_orbit_pose(const Bounds& b, bool z_up, float aspect, const OrbitPose& pose,
                                   float fov);
OrbitPose orbit_pose_from_walk_pose(const Bounds& b, bool z_up, float aspect, const WalkPose& walk,
                                    const OrbitPose& current, float fov);
OrbitPose orbit_about_point(const OrbitPose& pose, const Vec3& point, const Bounds& b, bool z_up,
                            float aspect, float fov);
OrbitAngles orbit_angles_of(const Vec3& point, const Vec3& centre, bool z_up);
float zoom_for_eye_distance(const Vec3& eye, const Bounds& b, float aspect, float fov);

void turn_orbit_pose(OrbitPose& pose, bool positive, float dyaw, float dpitch, float scale);
void turn_walk_pose(WalkPose& pose, bool positive, float dyaw, float dpitch, float scale);
void spin_orbit_pose(OrbitPose& pose, bool positive, bool reversed, float degrees_per_second,
                     float seconds, bool hold_follow);
void set_orbit_zoom(OrbitPose& pose, float factor, float lo, float hi);
void move_walk_pose(WalkPose& pose, bool z_up, float right, float up, float forward);
void clamp_walk_distance(WalkPose& pose, bool z_up, const Bounds& b, float min_zoom, float max_zoom,
                         float aspect, float fov);
float walk_dolly_step(const Vec3& eye, const Bounds& b, float k);
OrbitPose turntable_pose(const OrbitPose& pose, bool positive, uint32_t frame, uint32_t frame_count,
                         bool reversed, bool hold_follow);
// Presets 0 "isometric", 1 "iso 2:1", 2 "front", 3 "back", 4 "left",
// 5 "right", 6 "top", 7 "bottom"; other indices the default pose.
OrbitPose view_preset_pose(int index);

// Smoothing toward a target with k = 1 - exp(-dt / tau); each returns true
// while still moving and false once it has snapped to the target.
bool ease_orbit_pose(OrbitPose& pose, const OrbitPose& target, float dt, float tau);
bool ease_walk_pose(WalkPose& pose, const WalkPose& target, float dt, float tau);
bool ease_zoom(float& value, float target, float dt, float tau);
bool ease_progress(float& progress, float dt, float tau);

// Lens.
float focal_length_mm(float fov, float sensor_mm = 24);
float fov_from_focal_length(float focal_mm, float sensor_mm = 24);

}  // namespace tarnwick
