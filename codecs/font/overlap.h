// Overlap removal: an outline whose contours overlap or cross is replaced by
// the boundary of its filled area (non-zero rule). Every doubtful outcome
// falls back to a faithful copy of the outline as read.
#pragma once

#include <cstdint>
#include <vector>

#include "font/msdf.h"

namespace tarnwick::codecs::font {

// The shape without lines shorter than 0.001 and without line pairs that run
// out and straight back.
GlyphShape without_spikes(const GlyphShape& s);

// The crossings of edges a and b as (t on a, s on b) pairs, searched by
// subdivision over [t0, t1] x [s0, s1]; each visit spends one unit of
// `budget`.
struct Hit {
    double t, s;
};
void intersect_segments(const GlyphEdge& a, const GlyphEdge& b, double t0, double t1, double s0, double s1,
                        int64_t depth, std::vector<Hit>& hits, int64_t& budget);

// The outline to bake: the rebuilt boundary of `spike_free`, or a copy of
// `spike_free` when nothing crosses, or a copy of `source` when the rebuild
// fails or disagrees with it.
GlyphShape remove_overlaps(const GlyphShape& source, const GlyphShape& spike_free);

// Subdivision visits for one pair of edges.
constexpr int64_t intersect_budget = 4096;

}  // namespace tarnwick::codecs::font
