// The window's cache of model-part bounds: one entry per part, all of the
// current scene revision, found again only for the very same matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarnwick::dopus {

struct PartBoundsEntry {
    uint64_t revision = 0;  // scene revision the entry was made for
    int32_t part = 0;
    float matrix[16] = {};
    float bounds[6] = {};  // min x, y, z, max x, y, z
};

struct PartBoundsCache {
    std::vector<PartBoundsEntry> entries;
    // Where the next search starts: just past the entry last found or
    // made, so a walk over the parts in the order they were cached finds
    // each at once instead of searching from the front every time.
    size_t next = 0;
};

// The entry of this revision and part whose 16 matrix numbers all compare
// equal to `matrix` (a NaN on either side never does); null when none. The
// search starts at `from` and wraps round.
const PartBoundsEntry* find_part_bounds(const std::vector<PartBoundsEntry>& cache, uint64_t revision,
                                        int32_t part, const float (&matrix)[16], size_t from = 0);
// The miss's filter: every entry of `part` and every entry of another
// revision leaves.
void prune_part_bounds_cache(std::vector<PartBoundsEntry>& cache, uint64_t revision, int32_t part);
// A lookup: a hit's bounds, else prunes, computes with `compute` and appends.
void cached_bounds(PartBoundsCache& cache, uint64_t revision, int32_t part, const float (&matrix)[16],
                   const std::function<void(float (&)[6])>& compute, float (&bounds)[6]);

}  // namespace tarnwick::dopus
