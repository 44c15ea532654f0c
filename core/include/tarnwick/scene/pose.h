// Skeleton poses: bone poses at clip frames, skinning matrices at clip
// times, the bounds of animated models, clip root motion and looping, and the
// two in-place skeleton edits (moving bones with a node, freezing a pose).
//
// Clip times are seconds sampled at 30 frames per second. A clip's bone count
// B is its bone_count field, or the skeleton's bone count when that is 0.
// TRS(pose) is mat4_from_trs of a BonePose; the world matrices of a pose list
// are W[i] = W[parent] x TRS(pose[i]), or TRS(pose[i]) for a root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// The clip's bone count B.
uint32_t clip_bone_count(const Scene& scene, const AnimClip& clip);

// One BonePose per bone: the rest pose, replaced by the clip's stored poses
// for its bones when the frame exists and the clip holds enough poses.
void pose_at_frame(const Scene& scene, const AnimClip& clip, uint32_t frame,
                   std::vector<BonePose>& out);

// One world matrix per bone, parents before children; a bone beyond the pose
// list takes its rest pose. A parent index that does not precede the bone
// makes it a root.
void pose_world_matrices(const std::vector<Bone>& bones, const std::vector<BonePose>& poses,
                         std::vector<Mat4>& out);

// Skinning matrices (world x inverse bind, one per bone) at a clip time,
// interpolated between the two neighbouring frames; nodes with pending
// transforms conjugate their bones' matrices. Empty without bones, for a clip
// index out of range or a clip without frames. A NaN time counts as 0.
std::vector<Mat4> skinning_matrices(const Scene& scene, size_t clip, float time);

// Shortest-arc spherical interpolation, linear when nearly parallel.
Vec4 slerp_rotation(const Vec4& a, const Vec4& b, float t);

// Freezes the pose at a clip time into the geometry (positions, unit normals
// and tangents), then removes the skin, bones and clips. Does nothing unless
// the scene has vertices with exactly one skin influence each.
void bake_pose(Scene& scene, size_t clip, float time);

// The box of the model as shown at a clip time; the static bounds when the
// scene cannot be posed.
Bounds posed_bounds(const Scene& scene, size_t clip, float time);

// The box that holds the animated model over a whole clip.
Bounds clip_motion_bounds(const Scene& scene, size_t clip);

// Per bone, the box of its weighted vertices in bone space (inverse bind x
// position); `unmoved` is set when some vertex has no usable influence.
std::vector<Bounds> bone_boxes(const Scene& scene, bool& unmoved);

// Box of the joint positions over frames first..last (inclusive), widened by
// 4% of its diagonal; empty when the clip is incomplete or last < first.
Bounds joint_bounds(const Scene& scene, const AnimClip& clip, uint32_t first, uint32_t last);

// joint_bounds of clip n over all its frames; empty without bones, for n out
// of range or a clip without frames.
Bounds clip_bounds(const Scene& scene, size_t n);

// The bone whose local translation travels farthest over the clip (above
// 1e-4), or -1.
int32_t clip_motion_root(const Scene& scene, size_t clip);

// True when the clip's last frame returns close to its first (the root's
// travel on the ground removed).
bool clip_loops(const Scene& scene, size_t clip);

// World joint positions at a frame; with a valid root bone, the root's ground
// coordinates (x, z for ground 1, x, y for ground 2) are subtracted.
void joint_positions(const Scene& scene, const AnimClip& clip, uint32_t frame, int32_t root,
                     int ground, std::vector<Vec3>& out);

// One byte per bone: 1 for the bone and its descendants (every bone when
// bone < 0).
std::vector<uint8_t> descendant_mask(const Scene& scene, int32_t bone);

// Linear-blend skinning of a point (w = 1) or a direction (w = 0) over the
// slots with weight above 0 and a bone index inside the matrices; unchanged
// when no slot counts. Not renormalised.
Vec3 skin_point(const Vec3& position, const SkinInfluence& influence,
                const std::vector<Mat4>& matrices);
Vec3 skin_direction(const Vec3& vector, const SkinInfluence& influence,
                    const std::vector<Mat4>& matrices);

// pose becomes the decomposition of M x TRS(pose).
void transform_pose(const Mat4& m, BonePose& pose);

// Lower-case words of a bone name: the namespace prefix up to the first ':'
// dropped, split at separators, digit runs and case changes.
std::vector<std::string> bone_name_words(std::string_view name);

}  // namespace tarnwick
