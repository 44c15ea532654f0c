// The tile-map model the map readers fill: one flat, index-linked record of
// everything a Tiled map draws. Groups, chunks and external tilesets do not
// survive as such: the readers fold them in while reading (offsets added,
// opacities and tints multiplied, hidden parts left out, chunks placed on one
// grid). File names in the model are the map's own references made relative
// to the map's folder ('/'-separated, possibly beginning with "../") or, when
// the map wrote them absolute, as written: the caller resolves and checks
// them before anything is opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/codecs/base/utf8.h"

namespace tarnwick::codecs::tiled {

// Whether a message may quote a word from the file: printable text of at
// most 240 bytes. A message says what any other word stood for instead, so
// that damaged bytes are never quoted.
inline bool quotable(std::string_view word) { return word.size() <= 240 && is_printable_utf8(word); }

enum class Orientation : int32_t { Orthogonal = 0, Isometric = 1, Staggered = 2, Hexagonal = 3 };
enum class LayerKind : int32_t { Tile_Layer = 0, Image_Layer = 1, Object_Group = 2 };
enum class ObjectShape : int32_t { Rectangle = 0, Ellipse = 1, Polygon = 2, Polyline = 3, Point = 4, Tile = 5, Text = 6 };

// The four top bits of a global tile id, kept in place.
inline constexpr uint32_t kFlipHorizontal = 0x80000000u;
inline constexpr uint32_t kFlipVertical = 0x40000000u;
inline constexpr uint32_t kFlipDiagonal = 0x20000000u;
inline constexpr uint32_t kRotateHex120 = 0x10000000u;
inline constexpr uint32_t kGidMask = 0x0FFFFFFFu;

struct Tileset {
    uint32_t first_gid = 1;
    uint32_t tile_count = 0;
    int32_t columns = 0;  // derived from the atlas when the set gives none
    int32_t tile_width = 0, tile_height = 0;
    int32_t spacing = 0, margin = 0;
    int32_t offset_x = 0, offset_y = 0;
    int32_t image_width = 0, image_height = 0;
    std::string image_path;  // empty for an image-collection set (its tiles are TileImages)
    uint32_t transparent = 0;  // colour key 0x00RRGGBB when has_transparent
    bool has_transparent = false;
};

// One tile of an image-collection tileset.
struct TileImage {
    uint32_t gid = 0;  // the set's first gid plus the tile's id
    std::string image_path;
    int32_t width = 0, height = 0;  // as the map states them; 0 when absent
};

struct MapLayer {
    LayerKind kind = LayerKind::Tile_Layer;
    float opacity = 1;                 // times the enclosing groups'
    float offset_x = 0, offset_y = 0;  // plus the enclosing groups'
    uint32_t tint = 0xFFFFFFFFu;       // 0xAARRGGBB, channel-wise product with the groups'
    std::string image_path;            // image layers only
    bool repeat_x = false, repeat_y = false;
    uint32_t color = 0xFFA0A0A4u;      // an object group's drawing colour
};

// One placed tile; empty cells are not stored.
struct MapCell {
    uint32_t gid = 0;    // never 0; the flag bits cleared
    uint32_t flags = 0;  // the flag bits in place
    int32_t x = 0, y = 0;  // map cells; negative in chunks of an infinite map
    uint32_t layer = 0;
};

struct MapObject {
    ObjectShape shape = ObjectShape::Rectangle;
    uint32_t layer = 0;
    float x = 0, y = 0, width = 0, height = 0;  // pixels; a Tile object stands on its bottom-left corner
    float rotation = 0;                         // degrees
    uint32_t gid = 0, flags = 0;                // Tile objects
    uint32_t first_point = 0, point_count = 0;  // Polygon and Polyline vertices in `points`
};

struct MapPoint {
    float x = 0, y = 0;  // relative to the object's position
};

struct TileMap {
    Orientation orientation = Orientation::Orthogonal;
    int32_t width = 0, height = 0;            // cells
    int32_t tile_width = 0, tile_height = 0;  // pixels, positive in every map a reader returns
    int32_t hex_side_length = 0;
    bool stagger_x = false, stagger_even = false, infinite = false;
    uint32_t background = 0;  // 0xAARRGGBB, 0 for none
    std::vector<Tileset> tilesets;
    std::vector<TileImage> tile_images;
    std::vector<MapLayer> layers;  // drawing order, the first drawn first
    std::vector<MapCell> cells;    // grouped by layer, in layer order
    std::vector<MapObject> objects;
    std::vector<MapPoint> points;
};

}  // namespace tarnwick::codecs::tiled
