// Id families of the display panel: a base that is a multiple of 4096 plus
// an item's index. A family ends where the next base begins, so an index is
// checked against its family's span before an id is formed: an index read
// from settings or a list longer than the family would otherwise land in
// the neighbouring family (view tiles among the shading modes, gobo
// pictures among the environment gallery).
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

inline constexpr int32_t kViewTileBase = 0x5000;
inline constexpr int32_t kShadingTileBase = 0x6000;
inline constexpr int32_t kGoboPictureBase = 0x19000;  // user pictures are base + 1 + position
inline constexpr int32_t kEnvironmentTileBase = 0x1B000;

// The number of ids from a family base up to the next base in use
// (4096 for a base not in the table).
int32_t family_span(int32_t base);
// base + index when 0 <= index < span(base), else 0 (no id).
int32_t family_id(int32_t base, int64_t index);

}  // namespace tarnwick::dopus
