// The timeline's effect on a skeleton: Euler angles of the bone curves,
// the pose at a time with the timeline laid over a clip, and baking the
// timeline over a time range into a clip of 30 frames a second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"

namespace tarnwick {

// q = qz * qy * qx from angles in degrees (x applied first).
Vec4 euler_degrees_to_quat(const Vec3& degrees);
// The angles euler_degrees_to_quat turns back into q; the middle angle is
// held within +-90 degrees.
Vec3 quat_to_euler_degrees(const Vec4& q);

// Per bone, its parent's entry (when the parent precedes it) times its own
// pose rotation, not normalised.
std::vector<Vec4> pose_world_rotations(const std::vector<Bone>& bones, const std::vector<BonePose>& pose);

// True when an enabled track of positive weight holds a bone curve with a key.
bool has_actor_keys(const Timeline& tracks);

// The track's curve of bone `bone` and property `property`, appended empty
// when missing.
Curve& bone_curve(Track& track, int32_t bone, uint8_t property);

// Lays the normal tracks, then the additive ones, over the pose of every
// bone the scene and the pose both hold. Bone curves of other indices are
// never read.
void apply_timeline_to_pose(const Scene& scene, const Timeline& tracks, float time, std::vector<BonePose>& pose);

// The clip's pose at frame round(time x 30) (the last frame past its end;
// the rest pose for a clip index that names no clip with frames), with the
// normal tracks applied.
void pose_at_time(const Scene& scene, int64_t clip, const Timeline& tracks, float time, std::vector<BonePose>& pose);

// A clip named `name` of round((end - start) x 30) + 1 frames animating every
// bone: the source clip's pose (or the rest pose) with every track applied.
// Empty (only the name) without bones, when start is after end, for times
// that are not finite, or when the frames would pass clip_pose_budget.
AnimClip bake_timeline_clip(std::string name, const Scene& scene, int64_t clip, const Timeline& tracks, float start,
                            float end);

}  // namespace tarnwick
