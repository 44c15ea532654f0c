// The parallel passes of the print check of a composed scene: placing the
// parts, welding coincident vertices, finding open and over-shared edges,
// and the volume, extent and resting-area sums. Each pass is one of the
// chunked pool loops (parallel_loops.h) and returns only when it is done.
// The print check runs them on its measuring job's thread; a pool work item
// that cannot be made surfaces as std::bad_alloc, which the job reports with
// its other allocation failures.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/viewer_records/lists/print_reductions.h"

namespace tarnwick::dopus {

// A model part: its range of the vertex list and the matrix that places it.
struct PrintPart {
    uint32_t first_vertex = 0;
    uint32_t vertex_count = 0;
    Mat4 matrix;
};

// Applies each part's matrix to its vertex range of `positions` (the print
// check's own copy); a part whose range does not lie inside the list is left
// alone.
void place_parts(std::span<Vec3> positions, std::span<const PrintPart> parts);

// Weld key per vertex: per axis q = (p - min) x s rounded to the nearest
// integer, s = 2^20 / the largest extent, clamped to 0 .. 2097151 (a
// non-finite coordinate gives 0); key = z << 42 | y << 21 | x.
std::vector<uint64_t> weld_keys(std::span<const Vec3> positions);

// Welded vertex numbers: vertices with equal keys share a number; numbers
// run from 0 in key order. `count` receives the number of welded vertices.
std::vector<uint32_t> weld_vertices(std::span<const Vec3> positions, uint32_t* count = nullptr);

inline constexpr uint64_t kNoEdge = ~uint64_t(0);

// Three edge keys per triangle from welded vertex numbers: smaller number in
// the high half, larger in the low half; kNoEdge for a degenerate edge and
// for every edge of a triangle with an index at or beyond the vertex count.
std::vector<uint64_t> triangle_edge_keys(std::span<const uint32_t> indices, std::span<const uint32_t> welded);

struct EdgeCounts {
    uint64_t open = 0;    // edges of exactly one triangle
    uint64_t shared = 0;  // edges of more than two triangles
    EdgeCounts operator+(const EdgeCounts& o) const { return {open + o.open, shared + o.shared}; }
    bool operator==(const EdgeCounts&) const = default;
};

// Over edge keys sorted ascending (kNoEdge never counts).
EdgeCounts count_edges(std::span<const uint64_t> sorted_keys);

// The edge counts of a mesh: weld, edge keys, sort, count.
EdgeCounts mesh_edge_counts(std::span<const Vec3> positions, std::span<const uint32_t> indices);

// |sum of a . (b x c)| / 6 over the triangles (in double); a triangle with an
// index at or beyond the vertex count adds 0.
double enclosed_volume(std::span<const Vec3> positions, std::span<const uint32_t> indices);

// The largest dot(p, d); minus infinity for no positions.
double extent_along(std::span<const Vec3> positions, const PrintDirection& direction);

// Area of the triangles of group `wanted` (all triangles when `groups` is
// empty) whose first vertex v has dot(n, v) >= offset - margin.
double resting_area(std::span<const Vec3> positions, std::span<const uint32_t> indices,
                    std::span<const uint32_t> groups, uint32_t wanted, const PrintDirection& n, double offset,
                    double margin);

// The edge counts, volume, extent and resting area above as the print check
// (tarnwick/viewer_records/lists/print_check.h) takes them.
const PrintReductions& pool_print_reductions();

}  // namespace tarnwick::dopus
