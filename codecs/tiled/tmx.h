// Tiled maps in their XML form (TMX, with external TSX tilesets): the map's
// header, its tilesets, and the layer tree flattened into the tile-map model.
// The reader opens no file itself: external tilesets come through the
// caller's side-file reader, named relative to the map's folder, so that the
// caller's own rules decide what a map may reach.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tiled/tile_map.h"

namespace tarnwick::codecs::tiled {

// Reads a file the map names. `name` is relative to the map's folder
// ('/'-separated, possibly beginning with "../"), or absolute as the map
// wrote it. False when it may not or cannot be read.
struct SideFiles {
    bool (*read)(void* user, std::string_view name, std::vector<uint8_t>& bytes) = nullptr;
    void* user = nullptr;
};

// Whether the first 512 bytes hold "<map" followed by a blank or a line feed,
// or a document type line whose root element is map.
bool is_tmx(std::string_view head);

// Reads a map into `out` (cleared first). `max_cells` bounds the cells the
// tile layers declare (width x height of every layer and chunk, in 64 bits,
// summed), checked before their ids are read. Returns an empty text, or:
// "not a Tiled map", "the map is not XML", "the file's root is not a map",
// "the map is <orientation>", "the map has no tile size", "the tileset <source>
// could not be read", "the tileset <source> is not XML", "a layer is encoded
// as <encoding>", "a layer is compressed with <compression>", "a layer's CSV
// holds something other than a tile id", "a layer's base64 does not decode",
// "a layer's zlib data does not inflate", "a layer's gzip data does not
// inflate", "a layer's zstd data does not decode" (compressed data that
// inflates past the bytes its cells need counts as not inflating), "the map
// declares more cells than can be decoded" (past `max_cells`); a word that is
// not printable text (quotable) is not quoted: "the map's orientation is
// damaged (not readable text)", "a tileset whose name is not readable text
// could not be read" (or "is not XML"), "a layer's encoding is damaged (not
// readable text)", "a layer's compression is damaged (not readable text)".
// After a
// failure `out` is empty.
std::string decode_tmx(std::string_view data, const SideFiles& files, uint64_t max_cells, TileMap& out);

// A reference of the map (or of a tileset file) joined to its base folder:
// an empty reference stays empty, an absolute one ("/", "\", or a drive
// letter with ':' and a separator) is kept as written, a relative one is
// joined with '/', backslashes become '/', "." segments go and ".." removes
// the segment before it (a leading ".." stays).
std::string resolve_reference(std::string_view base, std::string_view reference);

}  // namespace tarnwick::codecs::tiled
