// Garments that hang between a figure's legs hide the gap the biped fit
// looks for. The separate shells that bridge the middle between 32 and 40
// percent of the height, without which the rest still stands on two legs,
// are set aside before fitting; after the body is bound, the cloth takes the
// weights of the body surface nearest to it where it lies close and faces
// the same way, and the rest of the cloth is filled smoothly from there.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/rig/skin/skin_binding.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Triangle masks (1 = set aside) in the order a fit should try them.
std::vector<std::vector<uint8_t>> find_cloth_sets(const Scene& scene);

// The last of find_cloth_sets, else a zero mask per triangle.
std::vector<uint8_t> last_cloth_set(const Scene& scene);

// One byte per bone, 1 for a bone of the cloth: a bone without a standard
// name (nor a standard descendant) whose joint is nearer a cloth vertex than
// any other, and its descendants. All zero for no bones or a wrong mask.
std::vector<uint8_t> cloth_bones(const Scene& scene, std::span<const uint8_t> vertex_mask);

// Gives the cloth vertices (mask nonzero) weights from the body. False,
// nothing changed, for a mask, skin or vertex count that disagree, no bones,
// an empty box or no body triangle.
bool transfer_skin_to_cloth(Scene& scene, std::span<const uint8_t> vertex_mask);

struct TrianglePoint {
    Vec3 point;
    float u = 1, v = 0, w = 0;  // weights of corners a, b, c
};
TrianglePoint closest_point_on_triangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// The four heaviest, normalised over the positive weights.
SkinInfluence to_skin_influence(std::vector<BoneWeight> list);

}  // namespace tarnwick
