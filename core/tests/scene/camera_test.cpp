/*
 * Checks the camera maths on small scenes whose answers can be worked out by hand. Cameras are
 * built from bounds, an orbit pose or a walk pose, then probed through their eye and target, or by
 * turning pixels into rays and points back into pixels. Further tests step the poses through
 * turning, easing and blending, and feed NaN, infinity, zero sizes or coinciding points to pin the
 * fallback results. Angles are in radians, and the tests share no state beyond the constant box
 * and two vector helpers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/scene/camera.h"

using namespace tarnwick;

namespace {

float len(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Centred on the origin with half sizes 1, 2 and 3, so its half diagonal is sqrt(14), about 3.74,
// and a mixed-up axis changes the result.
const Bounds kBox{-1, -2, -3, 1, 2, 3};

}  // namespace

TEST(Camera, EmptyOrTinyBoundsStillFrame) {
    EXPECT_EQ(valid_bounds_or_unit(Bounds{}).max_x, 1);
    // Here min lies above max, so the box counts as empty and is replaced by the one from -1 to 1.
    EXPECT_EQ(valid_bounds_or_unit(Bounds{1, 1, 1, 0, 0, 0}).min_y, -1);
    EXPECT_NEAR(bounding_sphere(Bounds{}), std::sqrt(3.0f), 1e-6f);
    // A single point is a valid box of no size. Its radius must still come out above zero, or the
    // near and far planes below would coincide.
    const Bounds point{5, 5, 5, 5, 5, 5};
    EXPECT_GT(bounding_sphere(point), 0);
    Camera c = frame_bounds_default(point, false, 1.5f, 0.8f, 0);
    EXPECT_GT(c.near_z, 0);
    EXPECT_GT(c.far_z, c.near_z);
}

TEST(Camera, FitFramesFromTheOrbitDirection) {
    OrbitPose pose;
    pose.yaw = 0;
    pose.pitch = 0;
    Camera c = fit_camera_to_bounds(kBox, false, 1, pose, 1.0f, 0);
    EXPECT_EQ(c.up.y, 1);
    EXPECT_NEAR(c.eye.x, 0, 1e-5f);
    EXPECT_GT(c.eye.z, 3);  // yaw 0, pitch 0: the eye on +z
    // Same box, aspect and field of view as the fit above, so the eye must stand at exactly this
    // distance. Half of the 1.0 field of view gives the tan(0.5) used for the half height.
    const float d = fit_distance(kBox, 1, 1.0f);
    EXPECT_NEAR(len(sub(c.eye, c.target)), d, 1e-4f);
    EXPECT_NEAR(c.view_half_height, std::tan(0.5f) * d, 1e-4f);

    // Orthographic: four radii away, the perspective half height.
    Camera o = fit_camera_to_bounds(kBox, false, 1, pose, 1.0f, 1);
    EXPECT_NEAR(len(sub(o.eye, o.target)), 4 * bounding_sphere(kBox), 1e-4f);
    EXPECT_NEAR(o.view_half_height, c.view_half_height, 1e-5f);

    // Z-up exchanges y and z.
    Camera z = fit_camera_to_bounds(kBox, true, 1, pose, 1.0f, 0);
    EXPECT_EQ(z.up.z, 1);
    EXPECT_GT(z.eye.y, 0);

    // The top preset looks down at the limit pitch; the basis stays sound.
    Camera top = fit_camera_to_bounds(kBox, false, 1, view_preset_pose(6), 1.0f, 0);
    // Pixel 4.5 of 10 has its centre at 5, the middle of the view, so this ray is the view
    // direction itself.
    Ray r = camera_ray_through_pixel(top, 10, 10, 4.5f, 4.5f);
    EXPECT_NEAR(len(r.direction), 1, 1e-5f);
    // Not exactly -1, because the pitch stops short of vertical; straight down, the view would be
    // parallel to the up vector and leave no sideways direction.
    EXPECT_LT(r.direction.y, -0.99f);
    EXPECT_FLOAT_EQ(view_preset_pose(6).pitch, kMaxPitch);
    // An unknown preset number yields 0.6108652, or 35 degrees, the yaw a default OrbitPose starts
    // with.
    EXPECT_FLOAT_EQ(view_preset_pose(42).yaw, 0.6108652f);
}

TEST(Camera, MakeCameraFallbacks) {
    // With no target given, the camera aims at z 0, where the centre of the box lies.
    Camera c = make_camera(kBox, false, Vec3{0, 0, 10}, std::nullopt, 0.9f, 0);
    EXPECT_EQ(c.target.z, 0);
    // Eye and target coincide, so there is no view direction to derive; the target has to be moved
    // off the eye, towards -z.
    Camera same = make_camera(kBox, false, Vec3{1, 1, 1}, Vec3{1, 1, 1}, 0.9f, 0);
    EXPECT_GT(len(sub(same.target, same.eye)), 1e-4f);
    EXPECT_LT(same.target.z, same.eye.z);
    Camera nan = make_camera(kBox, false, Vec3{NAN, 0, 0}, std::nullopt, 0.9f, 0);
    EXPECT_TRUE(is_finite3(nan.eye));
}

TEST(Camera, RaysThroughPixelsAndTiles) {
    Camera c = make_camera(Bounds{}, false, Vec3{0, 0, 5}, Vec3{0, 0, 0}, 1.2f, 0);
    // Pixel (0, 0) of a 2 x 2 view: nx = -0.5, ny = 0.5.
    Ray r = camera_ray_through_pixel(c, 2, 2, 0, 0);
    const float t = std::tan(0.6f);
    // Dividing by -z undoes the normalisation and leaves the slope of the ray: nx times the
    // tangent of half the 1.2 field of view.
    EXPECT_NEAR(r.direction.x / -r.direction.z, -0.5f * t, 1e-5f);
    EXPECT_NEAR(r.direction.y / -r.direction.z, 0.5f * t, 1e-5f);
    // A tile of a larger frame gives the full frame's rays.
    Camera tiled = c;
    tiled.frame_width = 8;
    tiled.frame_height = 4;
    tiled.tile_x = 4;
    tiled.tile_y = 2;
    Ray full = camera_ray_through_pixel(c, 8, 4, 5, 3);
    // Pixel (1, 1) of the tile that starts at (4, 2) is pixel (5, 3) of the 8 x 4 frame.
    Ray part = camera_ray_through_pixel(tiled, 4, 2, 1, 1);
    EXPECT_NEAR(full.direction.x, part.direction.x, 1e-6f);
    EXPECT_NEAR(full.direction.y, part.direction.y, 1e-6f);
    // Orthographic rays are parallel and move their origin.
    Camera o = c;
    o.projection = 1;
    o.view_half_height = 2;
    Ray a = camera_ray_through_pixel(o, 2, 2, 0, 0);
    // The half height of 2 scales nx = -0.5 and ny = 0.5 to an origin at (-1, 1).
    EXPECT_NEAR(a.origin.x, -1, 1e-5f);
    EXPECT_NEAR(a.origin.y, 1, 1e-5f);
    EXPECT_NEAR(a.direction.z, -1, 1e-6f);
    // A view of zero width has no aspect ratio, yet the ray must still point straight along -z
    // instead of turning into NaN.
    EXPECT_EQ(camera_ray_through_pixel(c, 0, 4, 1, 1).direction.z, -1);
}

TEST(Camera, ProjectToPixel) {
    Camera c = frame_bounds_default(kBox, false, 1.5f, 0.8f, 0);
    float x = 0, y = 0;
    ASSERT_TRUE(project_to_pixel(c, 300, 200, c.target, x, y));
    EXPECT_NEAR(x, 150, 1e-3f);
    EXPECT_NEAR(y, 100, 1e-3f);
    // The target mirrored through the eye: just as far away, but behind the camera, where a
    // projection without a depth check would still give a pixel.
    const Vec3 behind{2 * c.eye.x - c.target.x, 2 * c.eye.y - c.target.y, 2 * c.eye.z - c.target.z};
    EXPECT_FALSE(project_to_pixel(c, 300, 200, behind, x, y));
    EXPECT_FALSE(project_to_pixel(c, 0, 200, c.target, x, y));
    // A ray through a pixel projects back onto that pixel.
    Ray r = camera_ray_through_pixel(c, 300, 200, 40, 170);
    const Vec3 p{r.origin.x + r.direction.x * 5, r.origin.y + r.direction.y * 5, r.origin.z + r.direction.z * 5};
    ASSERT_TRUE(project_to_pixel(c, 300, 200, p, x, y));
    // Rays pass through pixel centres while projection returns a continuous position, so pixel 40
    // comes back as 40.5.
    EXPECT_NEAR(x, 40.5f, 1e-2f);
    EXPECT_NEAR(y, 170.5f, 1e-2f);
}

TEST(Camera, WalkAndOrbitConversions) {
    OrbitPose orbit;
    // Goes from orbit to walk and back: both poses must describe the same camera, and the return
    // trip must recover the yaw and a zoom of 1.
    WalkPose walk = walk_pose_from_orbit_pose(kBox, false, 1.3f, orbit, 0.9f);
    Camera from_walk = camera_from_walk_pose(kBox, false, walk, 0.9f, 0);
    Camera from_orbit = fit_camera_to_bounds(kBox, false, 1.3f, orbit, 0.9f, 0);
    EXPECT_NEAR(from_walk.eye.x, from_orbit.eye.x, 1e-4f);
    EXPECT_NEAR(from_walk.target.y, from_orbit.target.y, 1e-3f);
    OrbitPose back = orbit_pose_from_walk_pose(kBox, false, 1.3f, walk, orbit, 0.9f);
    EXPECT_NEAR(back.yaw, orbit.yaw, 1e-5f);
    EXPECT_NEAR(back.zoom, 1, 1e-4f);
    WalkPose w2 = walk_pose_from_eye(from_orbit.eye, from_orbit.target, false);
    EXPECT_NEAR(w2.yaw, orbit.yaw, 1e-5f);
    EXPECT_NEAR(w2.pitch, orbit.pitch, 1e-5f);
    WalkBasis b = walk_basis(w2, false);
    // The dot product is zero when right and forward are perpendicular.
    EXPECT_NEAR(b.right.x * b.forward.x + b.right.y * b.forward.y + b.right.z * b.forward.z, 0, 1e-6f);
    OrbitAngles a = orbit_angles_of({0, 0, 2}, {0, 0, 0}, false);
    EXPECT_EQ(a.yaw, 0);
    EXPECT_EQ(a.distance, 2);
    EXPECT_EQ(orbit_angles_of({1, 1, 1}, {1, 1, 1}, false).distance, 0);
    // The eye stands at the fitted distance, which is what zoom 1 means.
    EXPECT_NEAR(zoom_for_eye_distance(from_orbit.eye, kBox, 1.3f, 0.9f), 1, 1e-4f);
    // The box is centred on the origin, so the point itself becomes the offset; the NaN point
    // below leaves the offset at 0.
    OrbitPose about = orbit_about_point(orbit, {1, 0, 0}, kBox, false, 1.3f, 0.9f);
    EXPECT_EQ(about.offset.x, 1);
    EXPECT_EQ(orbit_about_point(orbit, {NAN, 0, 0}, kBox, false, 1.3f, 0.9f).offset.x, 0);
}

TEST(Camera, BlendWalkPoses) {
    WalkPose a, b;
    a.position = {0, 0, 2};
    b.position = {2, 0, 0};
    // The positions are a quarter turn apart at radius 2. A straight blend would give (1, 0, 1),
    // only 1.41 from the centre; the blend has to follow the arc to about (1.41, 0, 1.41).
    WalkPose mid = blend_walk_poses(Bounds{}, false, a, b, 0.5f);
    EXPECT_NEAR(len(mid.position), 2, 1e-5f);
    EXPECT_NEAR(mid.position.x, mid.position.z, 1e-5f);
    WalkPose end = blend_walk_poses(Bounds{}, false, a, b, NAN);  // NaN counts as 1
    EXPECT_NEAR(end.position.x, 2, 1e-5f);
}

TEST(Camera, TurnsSpinsAndTurntable) {
    OrbitPose p;
    p.yaw = 3.1f;
    // Yaw 3.1 + 0.1 = 3.2 passes pi and wraps to about -3.083, while the pitch is held at its
    // limit.
    turn_orbit_pose(p, true, 0.1f, 5, 1);
    EXPECT_NEAR(p.yaw, 3.2f - 6.2831855f, 1e-5f);
    EXPECT_EQ(p.pitch, kMaxPitch);
    // NaN turns count as no turn, so one bad input cannot spoil the pose for good.
    turn_orbit_pose(p, false, NAN, NAN, 1);
    EXPECT_NEAR(p.yaw, 3.2f - 6.2831855f, 1e-5f);
    OrbitPose s;
    spin_orbit_pose(s, true, true, 90, 1, false);
    // A rate of 90 degrees over one second is a quarter turn, taken off both yaw and follow yaw.
    EXPECT_NEAR(s.yaw, 0.6108652f - 1.5707964f, 1e-5f);
    EXPECT_NEAR(s.follow_yaw, -1.5707964f, 1e-5f);
    spin_orbit_pose(s, true, false, 90, 0, false);  // no time: nothing
    EXPECT_NEAR(s.follow_yaw, -1.5707964f, 1e-5f);
    OrbitPose base;
    OrbitPose t1 = turntable_pose(base, true, 3, 12, false, true);
    // Time 15 with a period of 12 is the same phase as time 3. A period of 0, tested below, leaves
    // the yaw alone.
    OrbitPose t2 = turntable_pose(base, true, 15, 12, false, true);
    EXPECT_FLOAT_EQ(t1.yaw, t2.yaw);
    EXPECT_EQ(t1.follow_yaw, 0);
    EXPECT_EQ(turntable_pose(base, true, 3, 0, false, false).yaw, base.yaw);
    set_orbit_zoom(base, 1000, 0.1f, 10);
    EXPECT_EQ(base.zoom, 10);
    // A NaN zoom lands on the lower limit, not on the previous value.
    set_orbit_zoom(base, NAN, 0.1f, 10);
    EXPECT_FLOAT_EQ(base.zoom, 0.1f);
}

TEST(Camera, WalkMovesAndDistanceClamp) {
    WalkPose w;
    w.position = {0, 0, 5};
    w.yaw = 0;
    w.pitch = 0;
    move_walk_pose(w, false, 0, 0, 1);  // forward is -z
    EXPECT_NEAR(w.position.z, 4, 1e-6f);
    move_walk_pose(w, false, NAN, 0, 0);
    EXPECT_NEAR(w.position.z, 4, 1e-6f);
    // Distance is the fitted distance divided by zoom, so zoom limits 0.5 and 4 allow distances
    // from f / 4 up to 2f.
    const float f = fit_distance(Bounds{}, 1, 1);
    w.position = {0, 0, 1000};
    clamp_walk_distance(w, false, Bounds{}, 0.5f, 4, 1, 1);
    EXPECT_NEAR(w.position.z, f / 0.5f, 1e-3f);
    w.position = {0, 0, 0};
    clamp_walk_distance(w, false, Bounds{}, 0.5f, 4, 1, 1);
    EXPECT_NEAR(w.position.z, f / 4, 1e-4f);  // behind the view, at the near limit
    // An infinite position has no usable direction either; the eye goes to the far limit on +z.
    w.position = {INFINITY, 0, 0};
    clamp_walk_distance(w, false, Bounds{}, 0.5f, 4, 1, 1);
    EXPECT_NEAR(w.position.z, f / 0.5f, 1e-3f);
    EXPECT_EQ(walk_dolly_step({0, 0, 0}, Bounds{}, 0), 0);
    EXPECT_GT(walk_dolly_step({0, 0, 10}, Bounds{}, 2), 0);
}

TEST(Camera, SmoothingSnapsAndMoves) {
    OrbitPose p, target;
    target.yaw = 1;
    target.zoom = 2;
    // The return value tells the caller whether the pose is still moving; false means it has
    // landed exactly on the target.
    EXPECT_TRUE(ease_orbit_pose(p, target, 0.1f, 0.2f));
    EXPECT_GT(p.yaw, 0.6108652f);
    EXPECT_LT(p.yaw, 1);
    EXPECT_FALSE(ease_orbit_pose(p, target, 0.1f, 0));  // tau 0 lands on the target
    EXPECT_EQ(p.yaw, 1);
    EXPECT_EQ(p.zoom, 2);
    EXPECT_FALSE(ease_orbit_pose(p, target, 0.1f, 0.2f));

    WalkPose w, wt;
    wt.position = {1, 2, 3};
    EXPECT_TRUE(ease_walk_pose(w, wt, 0.05f, 0.1f));
    EXPECT_FALSE(ease_walk_pose(w, wt, 0.05f, -1));
    EXPECT_EQ(w.position.z, 3);

    float z = 1;
    EXPECT_TRUE(ease_zoom(z, 4, 0.1f, 0.1f));
    EXPECT_GT(z, 1);
    EXPECT_LT(z, 4);
    // A negative target is no valid zoom, so no further movement is reported.
    EXPECT_FALSE(ease_zoom(z, -1, 0.1f, 0.1f));
    float bad = NAN;
    EXPECT_FALSE(ease_zoom(bad, 3, 0.1f, 0.1f));
    EXPECT_EQ(bad, 3);

    float progress = 0;
    EXPECT_TRUE(ease_progress(progress, 0.1f, 0.1f));
    // One step covers 1 - exp(-dt / tau) of the remaining way; dt equal to tau gives about 0.632.
    EXPECT_NEAR(progress, 1 - std::exp(-1.0f), 1e-6f);
    // Close enough to the end, the value snaps to exactly 1. Pure exponential easing would never
    // report that it had finished.
    progress = 0.9995f;
    EXPECT_FALSE(ease_progress(progress, 0.1f, 0.1f));
    EXPECT_EQ(progress, 1);
}

TEST(Camera, LensAndSmallHelpers) {
    // 40 degrees on a 24 mm high frame: 12 / tan(20 degrees) = 32.97 mm.
    EXPECT_NEAR(focal_length_mm(0.6981317f), 32.97f, 0.01f);
    EXPECT_NEAR(fov_from_focal_length(focal_length_mm(0.9f)), 0.9f, 1e-5f);
    EXPECT_NEAR(fov_from_focal_length(-3), 0.6981317f, 1e-7f);
    // Field of view 0 and frame height -1 are both unusable, and both fall back to their defaults.
    EXPECT_NEAR(focal_length_mm(0, -1), focal_length_mm(0.6981317f), 1e-4f);
    EXPECT_EQ(swap_up_axis({1, 2, 3}, true).y, 3);
    EXPECT_NEAR(wrap_angle(7, 0), 7 - 6.2831855f, 1e-6f);
    EXPECT_EQ(wrap_angle(INFINITY, 0.25f), 0.25f);
    EXPECT_EQ(angle_difference(0, NAN), 0);
    Vec3 r = rotate_about_y({1, 0, 0}, 1.5707964f);
    EXPECT_NEAR(r.z, -1, 1e-6f);
    // With z up, +x turns to -y: the same turn as about y, with y and z exchanged.
    Vec3 u = rotate_about_up({1, 0, 0}, true, 1.5707964f);
    EXPECT_NEAR(u.y, -1, 1e-6f);
    EXPECT_EQ(rotate_about_y({1, 0, 0}, NAN).x, 1);
    EXPECT_EQ(normalize_or_up({0, 0, 0}).z, 1);
    NearFar nf = near_far_for(10, 12, 2);
    // The depth range widens by 3 on both sides: 10 - 3 and 12 + 3.
    EXPECT_EQ(nf.near_z, 7);
    EXPECT_EQ(nf.far_z, 15);
    EXPECT_EQ(world_units_per_pixel({0, 0, 5}, Bounds{}, 0, 1), 0);
    // At distance 5 the view is 2 * tan(0.5) * 5, about 5.46 units high, spread over 100 pixels.
    EXPECT_NEAR(world_units_per_pixel({0, 0, 5}, Bounds{}, 100, 1), 2 * std::tan(0.5f) * 5 / 100, 1e-6f);
    Camera c;
    // The default frame size and a frame equal to the view both count as untiled; a tile offset
    // alone is enough to make it tiled.
    EXPECT_TRUE(camera_is_untiled(c, 10, 10));
    c.frame_width = c.frame_height = 10;
    EXPECT_TRUE(camera_is_untiled(c, 10, 10));
    c.tile_x = 1;
    EXPECT_FALSE(camera_is_untiled(c, 10, 10));
    EXPECT_FLOAT_EQ(default_turn_step(), 0.0872665f);
}

TEST(Camera, LerpCamera) {
    Camera a = make_camera(Bounds{}, false, Vec3{0, 0, 4}, Vec3{0, 0, 0}, 1, 0);
    Camera b = make_camera(Bounds{}, false, Vec3{4, 0, 0}, Vec3{0, 0, 0}, 1, 1);
    Camera m = lerp_camera(a, b, 0.5f);
    EXPECT_NEAR(len(m.eye), 4, 1e-5f);  // direction and length blended apart
    // Projection is a mode and cannot be blended; halfway, the first camera's value still holds.
    EXPECT_EQ(m.projection, 0u);
    EXPECT_NEAR(m.up.y, 1, 1e-6f);
    Camera proj_a = a;
    Mat4 p = projection_matrix(proj_a, 0, 0);  // zero sides count as 1
    EXPECT_TRUE(std::isfinite(p.m[0]));
}
