/*
 * Keeps computed bounds per part, valid for one revision and one exact matrix. A lookup either
 * copies a stored entry out or computes, stores and returns a new one, and each miss first clears
 * what the new entry replaces. The cache's next index carries over between calls as the place to
 * start searching.
 */
#include "tarnwick/viewer_records/lists/part_bounds_cache.h"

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
                                        int32_t part, const float (&matrix)[16], size_t from) {
    const size_t n = cache.size();
    // A start past the end, as left after a hit on the last entry or an append, wraps to the
    // first.
    if (from >= n) from = 0;
    for (size_t k = 0; k < n; ++k) {
        const PartBoundsEntry& e = cache[(from + k) % n];
        if (e.revision == revision && e.part == part && same_matrix(e.matrix, matrix)) return &e;
    }
    return nullptr;
}

void prune_part_bounds_cache(std::vector<PartBoundsEntry>& cache, uint64_t revision, int32_t part) {
    // Dropping the part's older entries too leaves at most one entry per part, so a moving part
    // does not grow the cache.
    std::erase_if(cache, [&](const PartBoundsEntry& e) { return e.part == part || e.revision != revision; });
}

void cached_bounds(PartBoundsCache& cache, uint64_t revision, int32_t part, const float (&matrix)[16],
                   const std::function<void(float (&)[6])>& compute, float (&bounds)[6]) {
    if (const PartBoundsEntry* hit = find_part_bounds(cache.entries, revision, part, matrix, cache.next)) {
        std::memcpy(bounds, hit->bounds, sizeof bounds);
        // Parts asked for in the same order each time are then found at the first comparison.
        cache.next = size_t(hit - cache.entries.data()) + 1;
        return;
    }
    prune_part_bounds_cache(cache.entries, revision, part);
    PartBoundsEntry entry;
    entry.revision = revision;
    entry.part = part;
    std::memcpy(entry.matrix, matrix, sizeof entry.matrix);
    compute(entry.bounds);
    std::memcpy(bounds, entry.bounds, sizeof bounds);
    cache.entries.push_back(entry);
    cache.next = cache.entries.size();
}

}  // namespace tarnwick::dopus
