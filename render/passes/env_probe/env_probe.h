// Environment probes: the covered parts of a floor scene (under a roof,
// inside an arch) found in the sky-visibility field, one probe site placed
// in each, and a probe's captured cube turned into nine irradiance
// coefficients of second-order spherical harmonics in the probe table the
// forward shaders read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "passes/skyvis/skyvis.h"

namespace tarnwick::render {

inline constexpr uint32_t env_probe_limit = 256;
inline constexpr uint32_t env_probe_face = 128;                  // a capture face's side
inline constexpr size_t env_probe_record_bytes = 192;
inline constexpr size_t env_probe_table_bytes = 16 + env_probe_limit * env_probe_record_bytes;  // 49,168
// The capture read back as half floats: six RGBA faces, then the coverage
// samples as (value, weight) pairs, two a block of eight halves.
inline constexpr size_t env_probe_face_halves = size_t(env_probe_face) * env_probe_face * 4;
inline constexpr size_t env_probe_coverage_halves = 6144;
inline constexpr size_t env_probe_readback_halves = 6 * env_probe_face_halves + env_probe_coverage_halves;

struct Probe_Site {
    float centre[3] = {};
    float box_min[3] = {};
    float box_max[3] = {};
    float margin = 0.0f;
};
static_assert(sizeof(Probe_Site) == 40);

// The sites of the covered regions: four-connected cells of occlusion at
// least 0.55, found in row order; a region of 8 cells or more gives a site
// at its centroid, half the scene's height above the ground, with a box
// two cells wider than the region on every side. At most 256 sites; none
// without a valid field. `bounds` is min x, y, z, max x, y, z.
std::vector<Probe_Site> env_probe_sites(const Sky_Field& field, std::array<float, 3> ground_point,
                                        std::array<float, 3> ground_normal, std::array<float, 6> bounds);

// Whether a capture saw enough of the scene: of the coverage pairs whose
// weight is at least 0.5, at least half have a value above 0.5 (none
// counted is not enough).
bool env_probe_covered(std::span<const uint16_t> coverage_halves);

// The nine irradiance coefficients (RGB each, band 0, then band 1's three,
// then band 2's five) of six RGBA half-float faces in cube-map order.
std::array<float, 27> env_probe_irradiance(std::span<const uint16_t> faces);

// Appends probe `count` to the table (49,168 bytes) when it holds fewer
// than 256, then writes the header's count (0 when `shown` is false);
// false, with nothing written, when the table is full or too small.
bool env_probe_append(std::span<std::byte> table, uint32_t& count, const std::array<float, 27>& irradiance,
                      const Probe_Site& site, bool shown);

}  // namespace tarnwick::render
