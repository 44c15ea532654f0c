// The thirteen guide joints of the biped fit (a coarse figure of head, neck,
// hips, shoulders, elbows, wrists, knees and ankles), their display names and
// left/right partners, and the body frame that ties a model's bounding box to
// an up and a facing direction, in which every proportion of the rigger is
// measured.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Index into every guides array. A left joint has the odd index, its right
// partner the next one.
enum GuideJoint : uint8_t {
    GuideHead = 0,
    GuideNeck = 1,
    GuideHips = 2,
    GuideShoulderL = 3,
    GuideShoulderR = 4,
    GuideElbowL = 5,
    GuideElbowR = 6,
    GuideWristL = 7,
    GuideWristR = 8,
    GuideKneeL = 9,
    GuideKneeR = 10,
    GuideAnkleL = 11,
    GuideAnkleR = 12,
};
inline constexpr size_t kGuideCount = 13;

// World positions and placed flags (0 or 1), indexed by GuideJoint.
struct AutorigGuides {
    std::array<Vec3, kGuideCount> positions{};
    std::array<uint8_t, kGuideCount> placed{};

    size_t placed_count() const;
};

// "Head", "Neck", "Hips", "Left shoulder", ... "Right ankle"; "" above 12.
std::string_view guide_joint_name(uint8_t joint);

// The left/right partner; Head, Neck, Hips and values outside 3..12 map to
// themselves.
uint8_t mirror_guide_joint(uint8_t joint);

// The mirror image of `point` in the plane through `plane_point` with the
// given normal (any length); the point itself for a zero normal.
Vec3 reflect_across_plane(const Vec3& point, const Vec3& plane_point, const Vec3& normal);

// Body coordinates of p: (p - base).up (height above the floor point),
// (p - base).side (to the figure's left), (p - base).forward (to its front).
struct BodyFrame {
    Vec3 up{0, 1, 0};
    Vec3 forward{0, 0, 1};
    Vec3 side{1, 0, 0};  // up x forward
    Vec3 base;           // the box centre moved down along up to the lowest corner
    float height = 0;    // extent of the box along up
    bool valid = false;

    Vec3 to_world(float u, float s, float f) const;
};

// Invalid for an empty (or NaN) box, a zero up, a forward parallel to up, or
// a box flat along up. Uses only the scene's bounds.
BodyFrame body_frame(const Scene& scene, const Vec3& up, const Vec3& forward);

// The callers' axis convention: Z-up scenes up (0, 0, 1), forward (0, -1, 0);
// every other scene up (0, 1, 0), forward (0, 0, 1).
void scene_axes(const Scene& scene, Vec3& up, Vec3& forward);

// A T-pose of fixed proportions in the body frame, all 13 placed; nothing
// placed when the frame is invalid.
AutorigGuides template_guides(const Scene& scene, const Vec3& up, const Vec3& forward);

}  // namespace tarnwick
