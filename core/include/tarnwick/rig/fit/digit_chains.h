// Fingers and toes found in the mesh near a hand or foot joint: the crop of
// the model around the joint, digit chains from the crop's separate
// elongated pieces (linked end to start towards the tips) or from blobs
// followed through one-cell slices of its solid grid, and the three joints
// of each digit grown on the fitted skeleton.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct DigitChain {
    std::vector<Vec3> points;    // from the digit's base towards its tip
    float base = 0;              // dot(points[0] - centre, direction)
    std::vector<Vec3> knuckles;  // at most 3; none from the slice finder

    // The point at arc length x; behind the base along e for x <= 0.
    Vec3 point_at(float x, const Vec3& e) const;
    // Overwrites the three positions with the knuckles (none: unchanged).
    void snap_to_knuckles(Vec3 positions[3], bool thumb) const;
};

// At most this many elongated pieces of a crop are linked (the longest
// ones), so a region full of hair cards cannot stall the linking.
inline constexpr size_t kMaxDigitSegments = 64;

// Positions, indices and bounds of the triangles whose corners all lie within
// radius of centre and no more than 0.02 radius behind it along direction.
Scene crop_near_point(const Scene& scene, const Vec3& centre, const Vec3& direction, float radius);

float polyline_length(const DigitChain& chain);

// At most 5 chains, longest first.
std::vector<DigitChain> digit_chains_from_pieces(const Scene& scene, const Vec3& centre, const Vec3& direction,
                                                 float radius, float height);
std::vector<DigitChain> digit_chains_from_slices(const Scene& scene, const Vec3& centre, const Vec3& direction,
                                                 float radius, float height);

// Three joints digit_01_side .. digit_03_side under `parent`; the number
// added (0 when the skeleton is full).
uint32_t add_digit_joints(Scene& scene, int32_t parent, std::string_view digit, std::string_view side,
                          const Vec3 positions[3]);

}  // namespace tarnwick
