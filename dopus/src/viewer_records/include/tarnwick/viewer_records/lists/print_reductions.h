// The four heavy reductions of the print check, handed to it by its caller:
// the window's measuring job passes its pool passes
// (viewer_window/tasks/print_passes.h), which this portable layer cannot
// reach itself.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/base/vec.h"

namespace tarnwick::dopus {

// A direction in double precision (the print check's candidate normals).
struct PrintDirection {
    double x = 0, y = 0, z = 0;
};

struct PrintEdgeRuns {
    uint64_t open = 0;    // edges of exactly one triangle
    uint64_t shared = 0;  // edges of more than two triangles
};

// The print check's no-bin mark for `flat_area` groups.
inline constexpr uint32_t print_no_bin = ~uint32_t(0);

struct PrintReductions {
    // Runs of equal keys over keys sorted ascending; ~0 never counts.
    PrintEdgeRuns (*edge_runs)(std::span<const uint64_t> sorted_keys) = nullptr;
    // |sum of a . (b x c)| / 6; a triangle naming a vertex past the list adds 0.
    double (*volume)(std::span<const Vec3> positions, std::span<const uint32_t> indices) = nullptr;
    // The largest dot(p, d); minus infinity for no positions.
    double (*highest_projection)(std::span<const Vec3> positions, const PrintDirection& d) = nullptr;
    // Area of the triangles of group `wanted` (all when `groups` is empty)
    // whose first vertex v has dot(d, v) >= top - tolerance.
    double (*flat_area)(std::span<const Vec3> positions, std::span<const uint32_t> indices,
                        std::span<const uint32_t> groups, uint32_t wanted, const PrintDirection& d, double top,
                        double tolerance) = nullptr;
};

}  // namespace tarnwick::dopus
