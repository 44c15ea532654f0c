// The sort keys of the print check: a vertex's cell on a 2^21 grid over the
// model's bounds (welding by sorted key), an edge's key by its two welded
// ends (shared and open edges by sorted key), and the choice of the heaviest
// direction buckets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::dopus {

inline constexpr uint64_t print_grid_cells = uint64_t(1) << 21;  // per axis
inline constexpr uint64_t print_degenerate_edge = ~uint64_t(0);

// 2^20 over the largest extent of the bounds (an extent of at least 1e-30).
double print_grid_scale(const float (&bounds_min)[3], const float (&bounds_max)[3]);
// Per axis (coordinate - minimum) x scale to the nearest integer, halves away
// from zero, below 0 taken as 0 and above 2^21 - 1 as 2^21 - 1 (a NaN as 0);
// the key is z x 2^42 + y x 2^21 + x.
uint64_t print_grid_key(const float (&position)[3], const float (&bounds_min)[3], double scale);
// The smaller welded id x 2^32 + the larger; print_degenerate_edge when both
// ends are one welded vertex.
uint64_t print_edge_key(uint32_t first, uint32_t second);
// The indices of the `count` largest weights, largest first (ties in any
// order, a NaN weight last); all indices when there are fewer.
std::vector<size_t> heaviest_buckets(std::span<const double> weights, size_t count = 12);

}  // namespace tarnwick::dopus
