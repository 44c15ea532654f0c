// LDtk projects (JSON): every level of every world flattened onto one
// orthogonal grid whose cell is the greatest common divisor of all grid
// sizes, worlds laid side by side, levels kept in their own files read
// through the caller's side-file reader. Tile layers become cells, entity
// layers tile objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tiled/tile_map.h"
#include "tiled/tmx.h"

namespace tarnwick::codecs::tiled {

// Whether the first 512 bytes hold "LDtk Project JSON".
bool is_ldtk(std::string_view head);

// Reads a project into `out` (cleared first). With `layout_only` the map
// has its header, tilesets and tile-layer records but no cells, entity
// layers or objects. `max_cells` bounds the cells the tile layers place.
// Returns an empty text, or: "not an LDtk project", "the project is not
// JSON", "the project's root is not an object", "the project has no
// definitions", "the project has no levels", "the level <path> could not be
// read", "the level <path> is not JSON", "the level <path> is not an
// object" (with "a level whose path is not readable text" when the path is
// not printable text), "the project's levels have no size", "the map declares more
// cells than can be decoded". After a failure `out` is empty.
std::string read_ldtk(std::string_view data, const SideFiles& files, bool layout_only, uint64_t max_cells,
                      TileMap& out);

}  // namespace tarnwick::codecs::tiled
