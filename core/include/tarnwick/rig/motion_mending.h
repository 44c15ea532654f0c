// Motion mending: repairs, in every clip of a scene, single-frame glitches
// (a bone that flips for one frame, a joint that jumps and comes back), knees
// bent backwards and feet twisted about the shin; check_legs measures the
// same leg faults of one clip without changing it. The work is spread over
// the processor's threads; the scene must not be used elsewhere meanwhile.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct MotionMendCounts {
    uint64_t spikes = 0;       // repaired rotations plus repaired translations
    uint64_t knee_frames = 0;  // leg-frames whose knee was straightened back
    uint64_t foot_frames = 0;  // leg-frames whose foot twist was reduced
};

struct LegRig {
    int32_t thigh = -1, calf = -1, foot = -1, ball = -1;
    Vec3 knee_axis_in_thigh{1, 0, 0};  // the leg's hinge axis in the thigh's frame
    Vec3 knee_axis_in_foot{1, 0, 0};   // and in the foot's
    bool active = false;               // the leg has a ball bone and a hinge axis
};

struct LegRigs {
    LegRig left, right;
    bool left_found = false, right_found = false;
};

struct LegCheck {
    uint64_t knee_frames = 0;
    uint64_t foot_frames = 0;
    float max_foot_twist_deg = 0;
    float max_knee_deg = 0;
};

// Repairs every clip in place; raises the revision once when anything was
// repaired.
MotionMendCounts mend_motion(Scene& scene);

// Spike repairs of one clip of `scene`; 0 for fewer than 3 frames or poses
// that do not cover every frame.
uint64_t mend_spikes(AnimClip& clip, const Scene& scene);

LegRigs find_leg_rigs(const Scene& scene);

// Found when thigh, calf and foot exist and form a parent chain; active when
// a ball bone gives the hinge axis as well.
bool make_leg_rig(const Scene& scene, const std::vector<Mat4>& rest_world, std::string_view thigh,
                  std::string_view calf, std::string_view foot, std::string_view ball, LegRig& leg);

// One leg of one frame: a knee bent backwards past 10.1 degrees comes back to
// 10, a foot twisted past 100 degrees back to 45 (with `write`); counts and
// maxima go to k, f and `check`.
void mend_leg_frame(const Scene& scene, const LegRig& leg, std::vector<BonePose>& pose, std::vector<Mat4>& world,
                    uint64_t& k, uint64_t& f, bool write, LegCheck& check);

// The leg faults of one clip; all zero without bones or for an index that is
// no clip.
LegCheck check_legs(const Scene& scene, size_t clip);

// Small operations of the leg pass.
// v / |v| when |v| > 1e-6, else zero.
Vec3 normalized_or_zero(const Vec3& v);
Vec3 project_on_plane(const Vec3& v, const Vec3& n);
// The signed angle from a to b about n, both projected onto the plane of n.
float angle_in_plane(const Vec3& a, const Vec3& b, const Vec3& n);
// 2 acos(min(|a.b|, 1)): q and -q are the same turn.
float quat_angle(const Vec4& a, const Vec4& b);
Vec4 quat_midpoint(const Vec4& a, const Vec4& b);
Vec4 matrix_rotation(const Mat4& m);
// Turns the bone by the world rotation r about its own pivot.
void rotate_bone_in_world(BonePose& entry, const Mat4& parent_world, const Vec4& r);

}  // namespace tarnwick
