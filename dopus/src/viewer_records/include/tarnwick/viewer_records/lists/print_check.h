// The print check of a model: whether it is a closed solid (edges used by
// one triangle are open, by more than two shared), the volume it encloses
// and the direction it would best rest on the bed. The vertices are welded on
// a grid over the model's bounds first, so that a file that repeats its
// corners per face still counts as closed.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/lists/print_reductions.h"

namespace tarnwick::dopus {

struct PrintCheck {
    bool measured = false;  // all further fields are 0 when false
    double volume = 0;      // the model's units cubed, absolute
    uint64_t triangles = 0;
    uint64_t open_edges = 0;    // used by exactly one triangle
    uint64_t shared_edges = 0;  // used by more than two
    bool lay_flat_found = false;
    Vec3 lay_flat_direction{0, 0, 0};  // points down onto the bed
    double lay_flat_area = 0;
};

// The normal histogram of the print check: 64 x 64 bins of the unit
// normal's octahedral map. One worker's sums per bin: the area and the
// area-weighted normal.
inline constexpr int32_t kPrintBinsPerSide = 64;
inline constexpr size_t kPrintBins = size_t(kPrintBinsPerSide) * kPrintBinsPerSide;
struct PrintBinSum {
    double area = 0;
    double normal[3] = {0, 0, 0};
};
// What the histogram's workers share: the triangles and positions read,
// each triangle's bin written (print_no_bin for one naming a vertex past
// the list or without area), and kPrintBins sums per worker.
struct PrintBinWork {
    std::span<const uint32_t> indices;  // three a triangle
    std::span<const Vec3> positions;
    uint32_t workers = 1;
    std::span<uint32_t> bin_of;     // one a triangle
    std::span<PrintBinSum> sums;    // workers x kPrintBins
};
// The share of worker `worker`: triangles worker, worker + workers, ...
// Each triangle's n = (p1 - p0) x (p2 - p0) in double precision; its bin
// is that of n's direction, and the worker's sums of the bin gain |n| / 2
// and n / 2.
void print_check_bins(uint32_t worker, const PrintBinWork& work);

// The check of the scene's triangles, each node's vertex range under its
// world matrix. Unmeasured for no triangles, no vertices, bounds that are
// not valid, more than 4,294,967,295 vertices or more than 50,000,000
// triangles. Logs "print check: N triangles, ..." when measured. The heavy
// loops run through `reductions`.
PrintCheck measure_print(const Scene& scene, const PrintReductions& reductions);
// The same, but running out of memory gives an unmeasured check and the
// warning "print: the model is too large to measure here".
PrintCheck measure_print_guarded(const Scene& scene, const PrintReductions& reductions);

}  // namespace tarnwick::dopus
