// Glowing parts: the glowing triangles of a scene joined into parts, first
// the touching ones (same material, same node, a corner at the same
// position), then parts that lie within their own size of each other.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// One glowing triangle of the scene, collected in ascending triangle order.
struct GlowTriangle {
    uint32_t triangle = 0;  // index into the scene's triangles (three indices each)
    uint32_t material = 0;
    int32_t node = -1;      // the node that carries it, -1 none
    float area = 0;         // > 0 and finite
    Vec3 radiance;          // linear RGB emission, strength and map applied
};

struct GlowPart {
    static constexpr float inf = std::numeric_limits<float>::infinity();
    double area = 0;
    double radiance_sum[3] = {0, 0, 0};  // sum of area x radiance
    double centroid_sum[3] = {0, 0, 0};  // sum of area x corner / 3 over the corners
    float box_min[3] = {inf, inf, inf};
    float box_max[3] = {-inf, -inf, -inf};
    int32_t node = -1;
    // Area of the largest part of touching triangles inside this part; a
    // merged part carries that part's node.
    double dominant_area = 0;
    uint32_t first_triangle = 0;

    // Adds b's sums and box; takes b's node when b's dominant area is
    // strictly larger; keeps the smaller first triangle.
    void absorb(const GlowPart& b);
    // Radius of the sphere whose surface equals the part's area.
    float radius() const;
};

// Distance between the two parts' boxes, 0 when they overlap or touch.
float box_gap(const GlowPart& a, const GlowPart& b);

// The parts of touching triangles, in the order of their first triangle.
// `lowest_vertex` and `highest_vertex` bound the vertex indices the
// triangles use; every index of the triangles lies below the scene's vertex
// count.
std::vector<GlowPart> group_glow_triangles(const Scene& scene, std::span<const GlowTriangle> triangles,
                                           uint32_t lowest_vertex, uint32_t highest_vertex);

// Merges parts whose box gap is within the smaller of their two radii, pass
// after pass until a pass merges nothing. Each surviving part stands where
// its first member stood.
std::vector<GlowPart> merge_nearby_parts(std::vector<GlowPart> parts);

}  // namespace tarnwick
