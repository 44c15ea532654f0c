#include "viewer_records/lists/part_bounds_cache.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::dopus {
namespace {

// Number by number with ==, so a NaN on either side is a difference.
bool same_matrix(const float (&a)[16], const float (&b)[16]) {
    for (int i = 0; i < 16; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

const PartBoundsEntry* find_part_bounds(const std::vector<PartBoundsEntry>& cache, uint64_t revision,
                                        int32_t part, const float (&matrix)[16]) {
    for (const PartBoundsEntry& e : cache)
        if (e.revision == revision && e.part == part && same_matrix(e.matrix, matrix)) return &e;
    return nullptr;
}

void prune_part_bounds_cache(std::vector<PartBoundsEntry>& cache, uint64_t revision, int32_t part) {
    std::erase_if(cache, [&](const PartBoundsEntry& e) { return e.part == part || e.revision != revision; });
}

void cached_bounds(std::vector<PartBoundsEntry>& cache, uint64_t revision, int32_t part,
                   const float (&matrix)[16], const std::function<void(float (&)[6])>& compute,
                   float (&bounds)[6]) {
    if (const PartBoundsEntry* hit = find_part_bounds(cache, revision, part, matrix)) {
        std::memcpy(bounds, hit->bounds, sizeof bounds);
        return;
    }
    prune_part_bounds_cache(cache, revision, part);
    PartBoundsEntry entry;
    entry.revision = revision;
    entry.part = part;
    std::memcpy(entry.matrix, matrix, sizeof entry.matrix);
    compute(entry.bounds);
    std::memcpy(bounds, entry.bounds, sizeof bounds);
    cache.push_back(entry);
}

}  // namespace tarnwick::dopus
