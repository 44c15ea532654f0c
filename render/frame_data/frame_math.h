// The matrix procedures every pass of the frame shares. Matrices are 4 x 4
// f32 stored column by column (element 4c + r is row r of column c); view
// space is right-handed and looks down -z; clip depth runs from 0 at the near
// plane to 1 at the far plane; the projection never flips y (the viewport
// does, where a pass needs it).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/matrix.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// a x b and (x, y, z, w) through m: the scene model's matrix arithmetic under
// the names the frame code uses.
inline Mat4 mat4_multiply(const Mat4& a, const Mat4& b) { return mat4_mul(a, b); }
inline Vec4 mat4_apply(const Mat4& m, Vec4 v) { return mat4_mul_vec4(m, v); }

// v, or 0 for NaN and the infinities: what the frame hands the GPU in its
// constants is always finite.
inline float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The view matrix from eye towards target. Up parallel to the view direction
// is replaced by a world axis that is not; an eye equal to the target looks
// along +z instead of filling the matrix with NaN.
Mat4 look_at_view(Vec3 eye, Vec3 target, Vec3 up);

// The camera's projection for an output of width x height pixels:
// perspective or orthographic, the off-centre sub-frustum when the output is
// a tile of a larger frame, aspect from the output size when the camera's is
// not positive.
Mat4 projection_of_camera(const wire::CameraRecord& camera, uint32_t width, uint32_t height);
Mat4 projection_of(const Request_View& request);
// projection_of x look_at_view of the camera.
Mat4 view_projection_of(const Request_View& request);

// The inverse by cofactors; the identity for a singular matrix (determinant
// magnitude below 1e-20, or not finite), so that a degenerate camera never
// spreads NaN through the frame.
Mat4 matrix_inverse(const Mat4& m);

// The inverse of the request's view-projection; the identity when that
// cannot be inverted (see matrix_inverse).
Mat4 inverse_view_projection_of(const Request_View& request);

// The world matrix of an object: the placement record `placement_index` of
// the request (a 3 x 4 affine transform, columns x, y, z axis, translation),
// or the identity when the index is out of range, composed with the object's
// own transform (placement x object).
Mat4 placement_matrix(const Mat4& object_transform, uint32_t placement_index, const Request_View& request);

// The world matrix of the request's volume (its unit cube to the world):
// the object transform of the volume's head (bytes 16..79) under the
// placement record its head names (bytes 96..99), as placement_matrix.
Mat4 volume_world_matrix(const Request_View& request);
// The world box of the request's volume, the unit cube's eight corners
// through volume_world_matrix (min x, y, z, max x, y, z); empty (min above
// max) when the request has no volume or its corners are not finite.
std::array<float, 6> volume_world_box(const Request_View& request);

// The view distance of the point (0, 0, z) under the inverse projection
// `inverse_projection`, z the normalised depth.
float view_depth_of(const Mat4& inverse_projection, float z);

// The camera's half-height at its target: |target - eye| tan(fov / 2) for
// a perspective camera (0 for eye at target or a field of view outside
// (0, pi)), the view half-height for an orthographic one.
float camera_half_height_at_target(const wire::CameraRecord& camera);
// The world radius R of the occlusion: that half-height times ao_radius
// (0 below 0; never NaN or infinite).
float ao_world_radius(const Request_View& request);

}  // namespace tarnwick::render
