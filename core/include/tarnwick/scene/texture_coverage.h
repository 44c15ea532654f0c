// How densely each texture is stretched over a model's surfaces, and where:
// per mesh node, spatial grid cell and texture, the cell's box, its
// area-weighted centre and the surface area at each texel density (half-
// octave levels of the largest stretch of the UV-to-position mapping).
// Built once per loaded model; answers for any camera which size of each
// texture the view needs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct CoverageCell {
    uint32_t texture = 0;
    uint32_t first_triangle = 0;  // the triangle that opened it: names its node
    float bounds_min[3] = {}, bounds_max[3] = {};  // in the node's own space
    float centre[3] = {};
    uint32_t first_entry = 0, entry_count = 0;
};
static_assert(sizeof(CoverageCell) == 52);

struct CoverageEntry {
    int32_t level = 0;  // ceil(2 log2 s), s in world units per unit of texture coordinate
    float area = 0;     // world-space surface area at that level
};
static_assert(sizeof(CoverageEntry) == 8);

struct TextureCoverage {
    std::vector<CoverageCell> cells;
    std::vector<CoverageEntry> entries;
};

// A material's usable texture slot: the scene texture and the reciprocal
// magnitudes of the slot's UV scales (a scale of 0 counts as 1).
struct TextureSlotScale {
    uint32_t texture = 0;
    double su = 1, sv = 1;
};
// Per material its slots that name one of the scene's textures.
std::vector<std::vector<TextureSlotScale>> material_slot_scales(const Scene& scene);
// The largest singular value of the 3 x 2 matrix with columns a and b: the
// largest stretch of a mapping whose two tangents they are.
double largest_stretch(const double a[3], const double b[3]);
// The smallest power of two 2^j whose bins 0..j hold 95% of the histogram's
// total; 0 for an empty histogram.
double power_of_two_at_95_percent(const std::array<double, 16>& bins);

// Empty when the scene holds no texture or its first UV set is not one a vertex.
std::shared_ptr<TextureCoverage> compute_texture_coverage(const Scene& scene);

// Appends the source's cells placed by `placement`, their textures renumbered
// through `textures` (cells of textures past the table are dropped) and their
// triangles moved by `triangle_offset`.
void merge_texture_coverage(TextureCoverage& destination, const TextureCoverage& source, const Mat4& placement,
                            const std::vector<uint32_t>& textures, uint32_t triangle_offset);

// Per scene texture the power-of-two size the view needs (95% of its
// projected area at or below that density), 0 where the view needs none.
std::vector<double> coverage_view_need(const Scene& scene, const TextureCoverage& coverage, const Camera& camera,
                                       uint32_t viewport_width, uint32_t viewport_height);

}  // namespace tarnwick
