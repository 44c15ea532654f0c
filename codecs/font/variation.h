// Glyph variation deltas from the 'gvar' table: the packed delta runs, the
// inference of the deltas of points that a tuple variation leaves out, and
// the per-point deltas of one glyph for a variation instance.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "font/ttf.h"

namespace tarnwick::codecs::font {

// `count` deltas from the packed runs at `position` (advanced past what was
// read); deltas that the data does not reach stay 0.
std::vector<float> read_packed_deltas(const FontBytes& data, int64_t& position, int64_t count);

// Fills the untouched points first..last (inclusive) of one contour on one
// axis from their touched neighbours.
void infer_deltas(int64_t first, int64_t last, std::span<const float> coordinates, std::span<const uint8_t> touched,
                  std::span<float> deltas);

// The deltas of `glyph` at the instance `coords` (normalised axis
// coordinates, -1 to 1). For a simple glyph `point_count` is its point count
// and `x`, `y`, `end_points` its points before deltas (for the inference);
// for a composite it is the component count and the spans are empty. False
// (dx and dy empty) when the face has no deltas for the glyph at that
// instance, which is always so at the default instance.
bool glyph_deltas(const FontHandle& f, int64_t glyph, int64_t point_count, std::span<const float> coords,
                  std::span<const float> x, std::span<const float> y, std::span<const uint16_t> end_points,
                  std::vector<float>& dx, std::vector<float>& dy);

}  // namespace tarnwick::codecs::font
