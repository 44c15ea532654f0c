/* The tile-map family of the codec library's C interface: a Tiled map (TMX)
 * or an LDtk project parsed into one flat record for the caller to draw. The
 * library reads no picture and opens no file: the files a map names beside
 * it (external tilesets, external levels) come through the caller's reader,
 * and picture paths are handed back for the caller to resolve and load.
 *
 * Plain C: no C++ type crosses these functions and no exception leaves them.
 * Records are laid out by the platform's C structure rules. Colours are
 * 0xAARRGGBB; gids carry no flag bits, which stand in `flip_flags` in place
 * (0x80000000 horizontal, 0x40000000 vertical, 0x20000000 diagonal,
 * 0x10000000 the hexagonal 120 degree turn). Strings are (offset, length)
 * pairs into the record's string pool, without terminators. */
#ifndef TARNWICK_CODECS_TILED_ABI_H
#define TARNWICK_CODECS_TILED_ABI_H

#include <stdint.h>

#if defined(_WIN32)
#define TT_EXPORT __declspec(dllexport)
#else
#define TT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TileMapString {
    uint32_t offset;
    uint32_t length;
} TileMapString;

typedef struct TileMapTileset {
    uint32_t first_gid;
    uint32_t tile_count;
    int32_t columns;
    int32_t tile_width;
    int32_t tile_height;
    int32_t spacing;
    int32_t margin;
    int32_t offset_x;
    int32_t offset_y;
    int32_t image_width;
    int32_t image_height;
    TileMapString image_path; /* empty for an image collection */
    uint32_t transparent;     /* 0x00RRGGBB when has_transparent */
    uint32_t has_transparent;
} TileMapTileset;

typedef struct TileMapTileImage {
    uint32_t gid;
    TileMapString image_path;
    int32_t image_width;
    int32_t image_height;
} TileMapTileImage;

typedef struct TileMapLayer {
    uint32_t kind; /* 0 tiles, 1 image, 2 objects */
    float opacity;
    float offset_x;
    float offset_y;
    uint32_t tint;
    TileMapString image_path; /* image layers */
    uint32_t repeat_x;
    uint32_t repeat_y;
    uint32_t color; /* an object group's drawing colour */
} TileMapLayer;

typedef struct TileMapCell {
    uint32_t gid;
    uint32_t flip_flags;
    int32_t x;
    int32_t y;
    uint32_t layer;
} TileMapCell;

typedef struct TileMapObject {
    uint32_t kind; /* 0 rectangle, 1 ellipse, 2 polygon, 3 polyline, 4 point, 5 tile, 6 text */
    uint32_t layer;
    float x, y, width, height, rotation;
    uint32_t gid;
    uint32_t flip_flags;
    uint32_t first_point;
    uint32_t point_count;
} TileMapObject;

typedef struct TileMapPoint {
    float x, y;
} TileMapPoint;

/* Filled by tt_decode; the counts size the buffers for tt_free, so the
 * caller leaves them as they are. */
typedef struct TileMapDecode {
    int32_t orientation; /* 0 orthogonal, 1 isometric, 2 staggered, 3 hexagonal */
    int32_t width;
    int32_t height;
    int32_t tile_width;
    int32_t tile_height;
    int32_t hex_side_length;
    uint32_t stagger_axis_x;
    uint32_t stagger_index_even;
    uint32_t infinite;
    uint32_t background;
    uint32_t tileset_count;
    uint32_t tile_image_count;
    uint32_t layer_count;
    uint32_t cell_count;
    uint32_t object_count;
    uint32_t point_count;
    uint32_t string_bytes;
    TileMapTileset* tilesets;
    TileMapTileImage* tile_images;
    TileMapLayer* layers;
    TileMapCell* cells;
    TileMapObject* objects;
    TileMapPoint* points;
    char* strings;
    char error[128]; /* the reason on failure; empty on success */
} TileMapDecode;

/* The caller's reader of the files a map names: `name` (`name_length`
 * bytes of UTF-8) is relative to the map's folder, '/'-separated and
 * possibly beginning with "../", or absolute as the map wrote it. On
 * success it hands the bytes over with give(sink, bytes, size) and returns
 * 1; 0 when the file may not or cannot be read. */
typedef void (*TileMapGiveBytes)(void* sink, const uint8_t* bytes, int64_t size);
typedef struct TileMapFiles {
    int32_t (*read)(void* user, const char* name, int64_t name_length, void* sink, TileMapGiveBytes give);
    void* user;
} TileMapFiles;

/* 1 when the first 512 bytes (or fewer) hold "<map" and a blank or a line feed. */
TT_EXPORT int32_t tt_is_tmx(const uint8_t* data, int64_t size);
/* 1 when the first 512 bytes hold "LDtk Project JSON". */
TT_EXPORT int32_t tt_is_ldtk(const uint8_t* data, int64_t size);

/* Zeroes *out, then reads the project (LDtk when tt_is_ldtk accepts the
 * bytes) or the map (TMX otherwise). `files` may be null (no side file is
 * read); `max_cells` bounds the cells the map's tile layers declare. 1 on
 * success; 0 with the reader's text in out->error, cut to 127 bytes ("tile
 * map: out of memory" when memory ran out). Call tt_free afterwards either
 * way. */
TT_EXPORT int32_t tt_decode(const uint8_t* data, int64_t size, const TileMapFiles* files, uint64_t max_cells,
                            TileMapDecode* out);

/* Frees the buffers and zeroes the record, its error included; null, zeroed
 * and already freed records are fine. */
TT_EXPORT void tt_free(TileMapDecode* out);

/* The pixel size of an LDtk project's world from its layout alone: the map
 * rectangle widened by every tile layer's offset, each side rounded. 1 with
 * the size; 0 (outputs untouched) on a reader error or an empty span. */
TT_EXPORT int32_t tt_ldtk_size(const uint8_t* data, int64_t size, const TileMapFiles* files, int32_t* width,
                               int32_t* height);

#ifdef __cplusplus
}
#endif

#endif
