// Rest-pose alignment of two skeletons: for one skeleton in its rest pose,
// which way the body faces, every bone's orientation in a canonical stance
// (legs straight down, feet forward, arms stretched sideways) and how high
// the hip stands above the feet. Inputs are the joint map and the rest-pose
// world matrices; each skeleton uses its own scene's up axis.
#pragma once

#include <string_view>
#include <vector>

#include "tarnwick/rig/joint_matching.h"

namespace tarnwick {

// The unit quaternion of the matrix's rotation (its axis columns
// normalised); the identity when a column has no length.
Vec4 quat_from_matrix(const Mat4& m);

// The turn from unit vector a onto unit vector b.
Vec4 shortest_arc(const Vec3& a, const Vec3& b);

// The normalised horizontal part of position(to) - position(from); zero when
// a joint has no bone or the part is not longer than 1e-4.
Vec3 horizontal_direction(const JointMap& map, const std::vector<Mat4>& world, const Vec3& up,
                          std::string_view from, std::string_view to);

// The rotation that carries +X onto the body's left, +Y onto the scene's up
// and +Z onto left x up; the identity without two thighs apart.
Vec4 skeleton_facing(const Scene& scene, const JointMap& map, const std::vector<Mat4>& world);

// One quaternion per bone: its rest world rotation turned into the canonical
// stance.
std::vector<Vec4> canonical_bone_frames(const Scene& scene, const JointMap& map, const std::vector<Mat4>& world);

// The pelvis's height above the mean height of the feet (above the origin
// without feet); 0 without a pelvis.
float hip_height(const Scene& scene, const JointMap& map, const std::vector<Mat4>& world);

// (0, 0, 1) for a Z-up scene, else (0, 1, 0).
Vec3 scene_up(const Scene& scene);

}  // namespace tarnwick
