/*
 * Exposes tile map decoding as plain C functions that fill one flat record. A call wraps the
 * caller's bytes in a string view, reads them into a TileMap through read_any, and fill then
 * copies that model into C arrays, with the text gathered in a single pool. Each array is its own
 * heap block owned by the record, so a decoded record must go back through tt_free. Work that can
 * fail runs inside run_export, and a failed tt_decode leaves a record that holds only its error
 * text.
 */
#include "tarnwick/codecs/tiled/abi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/abi.h"
#include "tiled/ldtk.h"
#include "tiled/tmx.h"

using namespace tarnwick::codecs;
using namespace tarnwick::codecs::tiled;

namespace {

// The view does not copy, so the caller's buffer must outlive it. A null pointer or a size of zero
// or less gives an empty view.
std::string_view text_of(const uint8_t* data, int64_t size) {
    return data && size > 0 ? std::string_view(reinterpret_cast<const char*>(data), size_t(size)) : std::string_view();
}

// The sink is the vector that CallerFiles::read passes as &bytes. The bytes are copied here, so
// the vector does not depend on the reader's buffer after this returns.
void give_bytes(void* sink, const uint8_t* bytes, int64_t size) {
    auto& out = *static_cast<std::vector<uint8_t>*>(sink);
    if (bytes && size > 0) out.assign(bytes, bytes + size);
}

// The C reader behind the readers' side-file interface.
struct CallerFiles {
    const TileMapFiles* files;
    static bool read(void* user, std::string_view name, std::vector<uint8_t>& bytes) {
        // A missing table or callback counts as a file that cannot be read. The name goes with its
        // length because a string view need not end in a zero, and exactly 1 means success, even
        // for a file that gave no bytes.
        const TileMapFiles* f = static_cast<CallerFiles*>(user)->files;
        bytes.clear();
        return f && f->read && f->read(f->user, name.data(), int64_t(name.size()), &bytes, &give_bytes) == 1;
    }
};

std::string read_any(std::string_view text, const TileMapFiles* files, bool layout_only, uint64_t max_cells,
                     TileMap& map) {
    // Both adapters live on this stack frame and side points into caller, so they serve only for
    // the duration of the read.
    CallerFiles caller{files};
    const SideFiles side{&CallerFiles::read, &caller};
    // LDtk is tested first and any other text goes to the TMX reader, which then reports what is
    // wrong with it. Only the LDtk reader takes layout_only.
    if (is_ldtk(text)) return read_ldtk(text, side, layout_only, max_cells, map);
    return decode_tmx(text, side, max_cells, map);
}

// The memory comes from calloc so that tt_free can release it with free. No constructor runs, so T
// must be plain data. An empty list gives null, and a failed allocation throws, so fill needs no
// checks.
template <typename T>
T* heap_array(size_t count) {
    if (count == 0) return nullptr;
    T* p = static_cast<T*>(std::calloc(count, sizeof(T)));
    if (!p) throw std::bad_alloc();
    return p;
}

// Strings are recorded as offset and length, which stay right while the buffer grows and moves.
// Adding "a.png" and then "b.png" gives {0, 5} and {5, 5}; there is no terminator, and repeated
// strings are stored again.
struct Pool {
    std::string bytes;
    TileMapString add(const std::string& s) {
        TileMapString out{uint32_t(bytes.size()), uint32_t(s.size())};
        bytes += s;
        return out;
    }
};

// The model into the record: tilesets' strings first, then tile images',
// then layers'.
void fill(const TileMap& map, TileMapDecode* out) {
    Pool pool;
    // Each block is stored in the record before the next one is allocated, so if a later
    // allocation throws, tt_free still reaches the earlier ones.
    out->tilesets = heap_array<TileMapTileset>(map.tilesets.size());
    out->tileset_count = uint32_t(map.tilesets.size());
    for (size_t i = 0; i < map.tilesets.size(); ++i) {
        const Tileset& t = map.tilesets[i];
        out->tilesets[i] = TileMapTileset{t.first_gid,     t.tile_count,  t.columns,     t.tile_width,
                                          t.tile_height,   t.spacing,     t.margin,      t.offset_x,
                                          t.offset_y,      t.image_width, t.image_height, pool.add(t.image_path),
                                          t.transparent,   t.has_transparent ? 1u : 0u};
    }
    out->tile_images = heap_array<TileMapTileImage>(map.tile_images.size());
    out->tile_image_count = uint32_t(map.tile_images.size());
    for (size_t i = 0; i < map.tile_images.size(); ++i) {
        const TileImage& t = map.tile_images[i];
        out->tile_images[i] = TileMapTileImage{t.gid, pool.add(t.image_path), t.width, t.height};
    }
    out->layers = heap_array<TileMapLayer>(map.layers.size());
    out->layer_count = uint32_t(map.layers.size());
    for (size_t i = 0; i < map.layers.size(); ++i) {
        const MapLayer& l = map.layers[i];
        out->layers[i] = TileMapLayer{uint32_t(l.kind), l.opacity, l.offset_x, l.offset_y, l.tint,
                                      pool.add(l.image_path), l.repeat_x ? 1u : 0u, l.repeat_y ? 1u : 0u, l.color};
    }
    out->cells = heap_array<TileMapCell>(map.cells.size());
    out->cell_count = uint32_t(map.cells.size());
    for (size_t i = 0; i < map.cells.size(); ++i) {
        const MapCell& c = map.cells[i];
        // Layers and points are copied in model order, so the layer index here and the point
        // ranges of objects hold unchanged in the record.
        out->cells[i] = TileMapCell{c.gid, c.flags, c.x, c.y, c.layer};
    }
    out->objects = heap_array<TileMapObject>(map.objects.size());
    out->object_count = uint32_t(map.objects.size());
    for (size_t i = 0; i < map.objects.size(); ++i) {
        const MapObject& o = map.objects[i];
        out->objects[i] = TileMapObject{uint32_t(o.shape), o.layer, o.x, o.y, o.width, o.height, o.rotation,
                                        o.gid, o.flags, o.first_point, o.point_count};
    }
    out->points = heap_array<TileMapPoint>(map.points.size());
    out->point_count = uint32_t(map.points.size());
    for (size_t i = 0; i < map.points.size(); ++i) out->points[i] = TileMapPoint{map.points[i].x, map.points[i].y};
    // The pool is copied last, once every path has been added. With no text the pointer stays
    // null, hence the test before memcpy.
    out->strings = heap_array<char>(pool.bytes.size());
    out->string_bytes = uint32_t(pool.bytes.size());
    if (!pool.bytes.empty()) std::memcpy(out->strings, pool.bytes.data(), pool.bytes.size());
    out->orientation = int32_t(map.orientation);
    out->width = map.width;
    out->height = map.height;
    out->tile_width = map.tile_width;
    out->tile_height = map.tile_height;
    out->hex_side_length = map.hex_side_length;
    out->stagger_axis_x = map.stagger_x ? 1 : 0;
    out->stagger_index_even = map.stagger_even ? 1 : 0;
    out->infinite = map.infinite ? 1 : 0;
    out->background = map.background;
}

}  // namespace

extern "C" {

int32_t tt_is_tmx(const uint8_t* data, int64_t size) { return is_tmx(text_of(data, size)) ? 1 : 0; }

int32_t tt_is_ldtk(const uint8_t* data, int64_t size) { return is_ldtk(text_of(data, size)) ? 1 : 0; }

int32_t tt_decode(const uint8_t* data, int64_t size, const TileMapFiles* files, uint64_t max_cells,
                  TileMapDecode* out) {
    if (!out) return 0;
    // Zeroing comes first so that tt_free sees null for any array that fill never reached.
    std::memset(out, 0, sizeof *out);
    const int32_t ok = run_export(out->error, "tile map", [&]() -> int32_t {
        TileMap map;
        const std::string error = read_any(text_of(data, size), files, false, max_cells, map);
        if (!error.empty()) {
            copy_error_text(out->error, error);
            return 0;
        }
        fill(map, out);
        return 1;
    });
    if (!ok) {
        // Nothing but the text stays behind a failure.
        char error[error_text_size];
        // The text is saved on the stack because tt_free clears the whole record, error included.
        std::memcpy(error, out->error, sizeof error);
        tt_free(out);
        std::memcpy(out->error, error, sizeof error);
    }
    return ok;
}

// Releases the arrays but not the record itself, which belongs to the caller. Clearing it
// afterwards means a second call only frees nulls.
void tt_free(TileMapDecode* out) {
    if (!out) return;
    std::free(out->tilesets);
    std::free(out->tile_images);
    std::free(out->layers);
    std::free(out->cells);
    std::free(out->objects);
    std::free(out->points);
    std::free(out->strings);
    std::memset(out, 0, sizeof *out);
}

int32_t tt_ldtk_size(const uint8_t* data, int64_t size, const TileMapFiles* files, int32_t* width, int32_t* height) {
    char error[error_text_size] = {};
    return run_export(error, "tile map", [&]() -> int32_t {
        TileMap map;
        // A limit of 0 cells works because a layout-only read returns before any cell is stored or
        // counted.
        if (!is_ldtk(text_of(data, size)) || !read_any(text_of(data, size), files, true, 0, map).empty()) return 0;
        const double w = double(map.width) * map.tile_width, h = double(map.height) * map.tile_height;
        // The box starts as the map's own area and grows to cover shifted tile layers. A 256 pixel
        // wide map with a layer at offset 8 ends at 264.
        double x0 = 0, y0 = 0, x1 = w, y1 = h;
        for (const MapLayer& l : map.layers) {
            if (l.kind != LayerKind::Tile_Layer) continue;
            x0 = std::min(x0, double(l.offset_x));
            y0 = std::min(y0, double(l.offset_y));
            x1 = std::max(x1, double(l.offset_x) + w);
            y1 = std::max(y1, double(l.offset_y) + h);
        }
        const double sw = x1 - x0, sh = y1 - y0;
        // The negated test also turns away NaN, and the upper bound keeps the rounded sizes within
        // int32_t. On failure neither output is written.
        if (!(sw > 0 && sh > 0) || sw > 2147483647.0 || sh > 2147483647.0) return 0;
        if (width) *width = int32_t(std::floor(sw + 0.5));
        if (height) *height = int32_t(std::floor(sh + 0.5));
        return 1;
    });
}

}  // extern "C"
