// Pair kerning: horizontal pair adjustments of the GPOS "kern" feature, and
// the first horizontal format-0 subtable of the legacy "kern" table when GPOS
// yields no kerning lookups.
#pragma once

#include <cstdint>
#include <vector>

#include "font/gsub.h"
#include "font/ttf.h"

namespace tarnwick::codecs::font {

// The glyph's class in the ClassDef table at `at`; 0 when not listed.
int64_t class_of(const FontBytes& b, int64_t at, uint32_t glyph);

// Adds the lookup indices of feature `index` when it is tagged "kern"; a
// lookup already in `lookups` is not added again.
void collect_kern_lookups(const FontBytes& b, int64_t feature_list, int64_t feature_count, int64_t index,
                          LookupList& lookups);

// The kerning of (left, right) in font units.
int32_t gpos_pair(const FontHandle& f, uint32_t left, uint32_t right);

}  // namespace tarnwick::codecs::font
