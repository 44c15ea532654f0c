// Sections: values; tilesets; layers; levels, worlds and the map.
#include "tiled/ldtk.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "tarnwick/codecs/base/json.h"

namespace tarnwick::codecs::tiled {
namespace {

// ---------------------------------------------------------------- values

const JsonValue* member(const JsonValue* object, std::string_view key) {
    // Null objects are accepted and a missing key gives null, so lookups can be chained without
    // checks between them. With duplicate keys the first one wins.
    if (!object || object->kind != JsonKind::Object) return nullptr;
    for (const JsonMember& m : object->members)
        if (m.key == key) return &m.value;
    return nullptr;
}

// Values far outside any real project are clamped to 32 bits, so that the
// products and sums below stay within 64.
constexpr double value_bound = 2147483647.0;

// An integer unchanged, a fraction truncated toward zero; absent or not a
// number gives the default.
int64_t number(const JsonValue* v, int64_t fallback = 0) {
    // NaN must be caught before the clamp, since converting it to an integer is undefined. 7.9
    // gives 7, -7.9 gives -7, and an infinity ends at the bound.
    if (!v || v->kind != JsonKind::Number || std::isnan(v->number)) return fallback;
    return int64_t(std::clamp(std::trunc(v->number), -value_bound, value_bound));
}

// Unlike number, this keeps the fraction and treats infinities as absent.
double real(const JsonValue* v, double fallback) {
    if (!v || v->kind != JsonKind::Number || !std::isfinite(v->number)) return fallback;
    return std::clamp(v->number, -value_bound, value_bound);
}

// An absent value and one of another kind both give null, so callers need one test for "no list".
// An empty array is not null.
const std::vector<JsonValue>* array_of(const JsonValue* v) {
    return v && v->kind == JsonKind::Array ? &v->items : nullptr;
}

// "#RRGGBB" (alpha 0xFF) or "#AARRGGBB"; anything else is 0.
uint32_t ldtk_colour(const JsonValue* v) {
    if (!v || v->kind != JsonKind::String) return 0;
    std::string_view t = v->text;
    if (!t.empty() && t[0] == '#') t.remove_prefix(1);
    // The length is taken after the '#' but before a '+' is dropped, and it counts underscores.
    // "#FF_8000" therefore has length 7 and ends as 0, although its digits parse.
    const size_t length = t.size();
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    uint64_t value = 0;
    bool any = false;
    for (char c : t) {
        if (c == '_') continue;
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // Testing the value before multiplying keeps it far below the 64-bit limit however long
        // the text is.
        if (d < 0 || value > 0xFFFFFFFFu) return 0;
        value = value * 16 + uint64_t(d);
        any = true;
    }
    if (!any) return 0;
    if (length == 8) return uint32_t(value);
    // "#FF8000" has no alpha digits and becomes 0xFFFF8000.
    if (length == 6) return 0xFF000000u | uint32_t(value);
    return 0;
}

// C++ division truncates toward zero, which would put -1 and 1 in the same cell. Here -1 / 16
// gives -1, while the exact -16 / 16 also stays -1. b must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Euclid's method: 16 and 24 give 8. A zero on one side returns the other, and a negative a is
// made positive first.
int64_t gcd(int64_t a, int64_t b) {
    a = a < 0 ? -a : a;
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

const char* const too_many_cells = "the map declares more cells than can be decoded";

// ---------------------------------------------------------------- tilesets

struct TilesetEntry {
    int64_t index = -1;  // into the model's tilesets; -1 without a usable atlas
    uint32_t first_gid = 0;
    int64_t tile_size = 0, spacing = 0, padding = 0, columns = 0, rows = 0;
};
using Registry = std::map<int64_t, TilesetEntry>;

// Columns (or rows) of an atlas side when the definition gives none.
int64_t derived_count(int64_t given, int64_t tile, int64_t side, int64_t padding, int64_t spacing) {
    // A nonzero given count is returned as it is, even a negative one, which read_tilesets then
    // finds unusable. The last test avoids a division by zero when negative spacing cancels the
    // tile size.
    if (given != 0 || tile <= 0 || side <= 0 || tile + spacing == 0) return given;
    // The last tile has no spacing after it, so one spacing is added back before dividing. With
    // side 252, padding 1, tile 16 and spacing 2, (252 - 2 + 2) / 18 gives 14.
    const int64_t q = (side - 2 * padding + spacing) / (tile + spacing);
    return q > 0 ? q : 0;
}

// Adds each usable atlas to the model and returns a table from definition uid to its entry, which
// the layer readers use to turn local tile numbers into gids.
Registry read_tilesets(TileMap& map, const JsonValue* defs) {
    Registry registry;
    const std::vector<JsonValue>* sets = array_of(member(defs, "tilesets"));
    if (!sets) return registry;
    // Gids start at 1 because 0 means no tile.
    uint64_t next_gid = 1;
    for (const JsonValue& def : *sets) {
        if (def.kind != JsonKind::Object) continue;
        const JsonValue* uid = member(&def, "uid");
        if (!uid || uid->kind != JsonKind::Number) continue;
        TilesetEntry e;
        e.tile_size = number(member(&def, "tileGridSize"), 16);
        e.spacing = number(member(&def, "spacing"));
        e.padding = number(member(&def, "padding"));
        const int64_t width = number(member(&def, "pxWid")), height = number(member(&def, "pxHei"));
        e.columns = derived_count(number(member(&def, "__cWid")), e.tile_size, width, e.padding, e.spacing);
        e.rows = derived_count(number(member(&def, "__cHei")), e.tile_size, height, e.padding, e.spacing);
        const JsonValue* path = member(&def, "relPath");
        // Without a path, a tile size or a full grid there is nothing to cut tiles from. Such a
        // definition is still registered, but with index -1, and layers or entities that name it
        // are skipped.
        const bool usable = path && path->kind == JsonKind::String && !path->text.empty() && e.tile_size > 0 &&
                            e.columns > 0 && e.rows > 0;
        if (usable) {
            Tileset set;
            set.first_gid = uint32_t(next_gid);
            set.tile_count = uint32_t(e.columns * e.rows);
            set.columns = int32_t(e.columns);
            set.tile_width = set.tile_height = int32_t(e.tile_size);
            set.spacing = int32_t(e.spacing);
            set.margin = int32_t(e.padding);
            set.image_width = int32_t(width);
            set.image_height = int32_t(height);
            set.image_path = resolve_reference("", path->text);
            e.index = int64_t(map.tilesets.size());
            e.first_gid = set.first_gid;
            map.tilesets.push_back(std::move(set));
            // The ranges follow one another without gaps: an atlas of 10 by 10 tiles starting at
            // gid 1 puts the next one at 101.
            next_gid += uint64_t(e.columns * e.rows);
        }
        // When two definitions share a uid, the later entry replaces the earlier one in the table,
        // though both atlases stay in the model.
        registry[number(uid)] = e;
    }
    return registry;
}

// ---------------------------------------------------------------- layers

struct LevelReader {
    // One reader serves all levels and appends to the same map, so the call order sets the layer
    // order. The map and registry are held by reference and must outlive it.
    TileMap& map;
    const Registry& registry;
    int64_t grid;
    bool layout_only;
    uint64_t max_cells;

    std::string read_level(const JsonValue& level, int64_t ox, int64_t oy);
    std::string read_tile_layer(const JsonValue& layer, const TilesetEntry& set, int64_t x0, int64_t y0,
                                float opacity);
    void read_entity_layer(const JsonValue& layer, int64_t x0, int64_t y0, float opacity);
};

// Elements that are not numbers count 0.
bool pixel_pair(const JsonValue* px, double& x, double& y) {
    const std::vector<JsonValue>* items = array_of(px);
    // On failure x and y keep the caller's values, which the pivot lookup relies on. Elements past
    // the second are ignored.
    if (!items || items->size() < 2) return false;
    x = real(&(*items)[0], 0);
    y = real(&(*items)[1], 0);
    return true;
}

std::string LevelReader::read_tile_layer(const JsonValue& layer, const TilesetEntry& set, int64_t x0, int64_t y0,
                                         float opacity) {
    // The layer origin is split into whole cells, added to every cell position, and a remainder
    // kept as the layer's offset. For x0 = -5 and grid 16, cx is -1 and offset_x is 11. Flooring
    // keeps that remainder from going negative.
    const int64_t cx = floor_div(x0, grid), cy = floor_div(y0, grid);
    MapLayer out;
    out.kind = LayerKind::Tile_Layer;
    out.opacity = opacity;
    // Tiles larger than a cell stand on the cell's bottom.
    out.offset_x = float(x0 - cx * grid);
    // A 32 pixel tile on a grid of 16 adds 16 to the offset, and an 8 pixel tile subtracts 8.
    out.offset_y = float(y0 - cy * grid + (set.tile_size - grid));
    out.color = 0;
    // The index is taken before the push, so it is the new layer's own position, which its cells
    // refer to.
    const uint32_t index = uint32_t(map.layers.size());
    map.layers.push_back(std::move(out));
    // The layer and its offset are already in the map, which is all that tt_ldtk_size needs.
    if (layout_only) return {};
    // Automatic tiles are stored before hand-placed ones, so cells of the same layer keep that
    // order.
    for (const char* list : {"autoLayerTiles", "gridTiles"}) {
        const std::vector<JsonValue>* tiles = array_of(member(&layer, list));
        if (!tiles) continue;
        for (const JsonValue& tile : *tiles) {
            if (tile.kind != JsonKind::Object) continue;
            double px = 0, py = 0;
            if (!pixel_pair(member(&tile, "px"), px, py)) continue;
            // "t" counts from 0 within its atlas, so t = 5 with first_gid 101 gives 106. The mask
            // keeps the number clear of bits outside the gid range, and a result of 0 would read
            // as an empty cell.
            const uint32_t gid = uint32_t(set.first_gid + uint64_t(number(member(&tile, "t")))) & kGidMask;
            if (gid == 0) continue;
            const int64_t f = number(member(&tile, "f"));
            MapCell cell;
            cell.gid = gid;
            // Bit 0 mirrors horizontally and bit 1 vertically, so f = 3 sets both flags.
            cell.flags = (f & 1 ? kFlipHorizontal : 0) | (f & 2 ? kFlipVertical : 0);
            // The tile's pixel position is relative to the layer. With grid 16, px = 35 falls in
            // column 2, to which cx is added.
            cell.x = int32_t(cx + floor_div(int64_t(px), grid));
            cell.y = int32_t(cy + floor_div(int64_t(py), grid));
            cell.layer = index;
            map.cells.push_back(cell);
        }
        // The total covers all levels read so far and is checked once per list, so exactly
        // max_cells cells still pass.
        if (map.cells.size() > max_cells) return too_many_cells;
    }
    return {};
}

// Each entity with a picture of whole tiles becomes one tile object a tile.
void LevelReader::read_entity_layer(const JsonValue& layer, int64_t x0, int64_t y0, float opacity) {
    // The layer is added before its entities are examined, so it stays in the map even if none of
    // them yields an object.
    MapLayer out;
    out.kind = LayerKind::Object_Group;
    out.opacity = opacity;
    const uint32_t index = uint32_t(map.layers.size());
    map.layers.push_back(std::move(out));
    // The list is dereferenced unchecked: read_level calls this only when it exists and is not
    // empty.
    for (const JsonValue& entity : *array_of(member(&layer, "entityInstances"))) {
        if (entity.kind != JsonKind::Object) continue;
        const JsonValue* picture = member(&entity, "__tile");
        if (!picture || picture->kind != JsonKind::Object) continue;
        auto found = registry.find(number(member(picture, "tilesetUid"), -1));
        if (found == registry.end() || found->second.index < 0 || found->second.tile_size <= 0) continue;
        const TilesetEntry& set = found->second;
        const int64_t x = number(member(picture, "x")), y = number(member(picture, "y"));
        const int64_t w = number(member(picture, "w")), h = number(member(picture, "h"));
        // The distance from one tile's edge to the next one's in the atlas.
        const int64_t step = set.tile_size + set.spacing;
        if (w <= 0 || h <= 0 || step <= 0) continue;
        // The picture must begin exactly on a tile corner, as a gid can name only whole tiles.
        if (x - set.padding < 0 || y - set.padding < 0 || (x - set.padding) % step || (y - set.padding) % step)
            continue;
        const int64_t column = (x - set.padding) / step, row = (y - set.padding) / step;
        // With tile 16 and spacing 1, a picture 33 wide gives (33 + 1) / 17 = 2 tiles. The next
        // test multiplies back, 2 * 16 + 1 = 33, so a width of 40, which also divides to 2, is
        // turned away. It also keeps the block inside the atlas.
        const int64_t cw = (w + set.spacing) / step, ch = (h + set.spacing) / step;
        if (cw <= 0 || ch <= 0 || cw * set.tile_size + (cw - 1) * set.spacing != w ||
            ch * set.tile_size + (ch - 1) * set.spacing != h || column + cw > set.columns || row + ch > set.rows)
            continue;
        double px = 0, py = 0;
        if (!pixel_pair(member(&entity, "px"), px, py)) continue;
        // An entity may be resized, so its own size wins over the picture's, and the tiles are
        // stretched evenly to fill it.
        const double width = real(member(&entity, "width"), double(w)), height = real(member(&entity, "height"), double(h));
        // A missing pivot leaves 0, 0, the top left corner.
        double pivot_x = 0, pivot_y = 0;
        pixel_pair(member(&entity, "__pivot"), pivot_x, pivot_y);
        // px is where the pivot stands, so the corner lies back by that fraction of the size. An
        // entity 32 by 32 at 100, 100 with pivot 0.5, 1 has its corner at 84, 68.
        const double bx = px + double(x0) - pivot_x * width, by = py + double(y0) - pivot_y * height;
        const double tw = width / double(cw), th = height / double(ch);
        for (int64_t j = 0; j < ch; ++j)
            for (int64_t i = 0; i < cw; ++i) {
                MapObject o;
                o.shape = ObjectShape::Tile;
                o.layer = index;
                o.x = float(bx + double(i) * tw);
                // Tile objects are placed by their bottom left corner, hence j + 1 rather than j.
                o.y = float(by + double(j + 1) * th);
                o.width = float(tw);
                o.height = float(th);
                // Tiles are numbered row by row. In an atlas of 10 columns starting at gid 1, the
                // tile at column 4, row 2 is 1 + 4 + 20 = 25.
                o.gid = uint32_t(set.first_gid + uint64_t(column + i + (row + j) * set.columns)) & kGidMask;
                map.objects.push_back(o);
            }
    }
}

// LDtk lists the top layer first: the bottom one is read first.
std::string LevelReader::read_level(const JsonValue& level, int64_t ox, int64_t oy) {
    const std::vector<JsonValue>* instances = array_of(member(&level, "layerInstances"));
    // A level without a layer list adds nothing, but it still counts toward the map's size.
    if (!instances) return {};
    for (auto it = instances->rbegin(); it != instances->rend(); ++it) {
        const JsonValue& layer = *it;
        if (layer.kind != JsonKind::Object) continue;
        const JsonValue* visible = member(&layer, "visible");
        // Only an explicit false hides a layer; a missing or odd value leaves it visible.
        if (visible && visible->kind == JsonKind::Bool && !visible->boolean) continue;
        const int64_t x0 = ox + number(member(&layer, "__pxTotalOffsetX"));
        const int64_t y0 = oy + number(member(&layer, "__pxTotalOffsetY"));
        const float opacity = float(real(member(&layer, "__opacity"), 1));
        const std::vector<JsonValue>* entities = array_of(member(&layer, "entityInstances"));
        // A layer with entities is never read as tiles. In a layout-only read it is left out
        // altogether, so no object group reaches the size calculation.
        if (entities && !entities->empty()) {
            if (!layout_only) read_entity_layer(layer, x0, y0, opacity);
            continue;
        }
        const JsonValue* uid = member(&layer, "__tilesetDefUid");
        if (!uid || uid->kind != JsonKind::Number) continue;
        auto set = registry.find(number(uid));
        // A layer whose tileset has no usable atlas is dropped without an error, since its tiles
        // could not be given gids.
        if (set == registry.end() || set->second.index < 0) continue;
        if (std::string error = read_tile_layer(layer, set->second, x0, y0, opacity); !error.empty()) return error;
    }
    return {};
}

// ---------------------------------------------------------------- levels, worlds and the map

struct Level {
    // Points into the project's tree or into one held by external, so both must outlive the
    // levels. The world index picks the entry in shift.
    const JsonValue* value;
    int64_t world;
};

std::string read_project(std::string_view data, const SideFiles& files, bool layout_only, uint64_t max_cells,
                         TileMap& map) {
    if (!is_ldtk(data)) return "not an LDtk project";
    JsonValue root;
    if (!read_json(data, root)) return "the project is not JSON";
    if (root.kind != JsonKind::Object) return "the project's root is not an object";
    const JsonValue* defs = member(&root, "defs");
    if (!defs || defs->kind != JsonKind::Object) return "the project has no definitions";

    std::vector<Level> levels;
    const std::vector<JsonValue>* worlds = array_of(member(&root, "worlds"));
    // A filled "worlds" list takes precedence, and the root's own levels are then not read.
    // Otherwise they all belong to world 0.
    if (worlds && !worlds->empty()) {
        for (size_t w = 0; w < worlds->size(); ++w)
            if (const std::vector<JsonValue>* list = array_of(member(&(*worlds)[w], "levels")))
                for (const JsonValue& level : *list)
                    if (level.kind == JsonKind::Object) levels.push_back(Level{&level, int64_t(w)});
    } else if (const std::vector<JsonValue>* list = array_of(member(&root, "levels"))) {
        for (const JsonValue& level : *list)
            if (level.kind == JsonKind::Object) levels.push_back(Level{&level, 0});
    }
    if (levels.empty()) return "the project has no levels";

    // Levels kept in files of their own take their place.
    std::vector<std::unique_ptr<JsonValue>> external;
    for (Level& level : levels) {
        const JsonValue* instances = member(level.value, "layerInstances");
        // Layers already in the project win over the separate file. An object here counts as
        // layers too, though read_level takes only arrays.
        const bool has_layers = instances && ((instances->kind == JsonKind::Object) ||
                                              (instances->kind == JsonKind::Array && !instances->items.empty()));
        const JsonValue* path = member(level.value, "externalRelPath");
        if (has_layers || !path || path->kind != JsonKind::String || path->text.empty()) continue;
        std::vector<uint8_t> bytes;
        const std::string name = resolve_reference("", path->text);
        // A path of damaged bytes is not quoted.
        const std::string level_name = quotable(path->text) ? "the level " + path->text
                                                             : std::string("a level whose path is not readable text");
        // One unreadable level fails the whole project instead of leaving a hole in the map.
        if (!files.read || !files.read(files.user, name, bytes)) return level_name + " could not be read";
        auto parsed = std::make_unique<JsonValue>();
        if (!read_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *parsed))
            return level_name + " is not JSON";
        if (parsed->kind != JsonKind::Object) return level_name + " is not an object";
        // The replacement is complete: position and size are read below from the level file, not
        // from the project's entry.
        level.value = parsed.get();
        external.push_back(std::move(parsed));
    }

    // The map has a single grid, so it takes the greatest common divisor of the default and all
    // layer grids. A default of 16 with a layer of 24 gives 8, and both sizes are then whole
    // numbers of cells.
    int64_t g = number(member(&root, "defaultGridSize"), 16);
    for (const Level& level : levels)
        if (const std::vector<JsonValue>* instances = array_of(member(level.value, "layerInstances")))
            for (const JsonValue& layer : *instances) {
                const int64_t size = number(member(&layer, "__gridSize"));
                // A zero default takes the first layer's size as it stands.
                if (layer.kind == JsonKind::Object && size > 0) g = g == 0 ? size : gcd(g, size);
            }
    // With no positive size left the grid falls back to 16, so the divisions below never see zero.
    const int64_t grid = g > 0 ? g : 16;

    // Worlds stand left to right in position order, one cell apart.
    int64_t highest_world = 0;
    for (const Level& level : levels) highest_world = std::max(highest_world, level.world);
    std::vector<int64_t> shift(size_t(highest_world) + 1, 0);
    // With world 0 alone the shift stays 0.
    if (highest_world >= 1) {
        int64_t cursor = 0;
        for (int64_t w = 0; w <= highest_world; ++w) {
            bool any = false;
            int64_t min_x = 0, max_x = 0;
            for (const Level& level : levels) {
                if (level.world != w) continue;
                const int64_t x = number(member(level.value, "worldX"));
                const int64_t right = x + number(member(level.value, "pxWid"));
                min_x = any ? std::min(min_x, x) : x;
                max_x = any ? std::max(max_x, right) : right;
                any = true;
            }
            if (!any) continue;
            // The shift moves the world's left edge to the cursor. With grid 16, if world 0 spans
            // 0 to 256, the cursor moves to 272; a world 1 spanning -100 to 100 then gets a shift
            // of 372 and starts at 272. Worlds without levels take no room.
            shift[size_t(w)] = cursor - min_x;
            cursor += max_x - min_x + grid;
        }
    }
    // The extremes start reversed so that the first level sets all four; levels is known not to be
    // empty here.
    int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
    for (const Level& level : levels) {
        const int64_t x = number(member(level.value, "worldX")) + shift[size_t(level.world)];
        const int64_t y = number(member(level.value, "worldY"));
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x + number(member(level.value, "pxWid")));
        max_y = std::max(max_y, y + number(member(level.value, "pxHei")));
    }
    if (max_x - min_x <= 0 || max_y - min_y <= 0) return "the project's levels have no size";

    map.orientation = Orientation::Orthogonal;
    // Rounded up so that a partial cell at the edge is kept: 250 pixels on a grid of 16 give 16
    // cells.
    map.width = int32_t(std::min<int64_t>((max_x - min_x + grid - 1) / grid, INT32_MAX));
    map.height = int32_t(std::min<int64_t>((max_y - min_y + grid - 1) / grid, INT32_MAX));
    map.tile_width = map.tile_height = int32_t(std::min<int64_t>(grid, INT32_MAX));
    map.background = ldtk_colour(member(&root, "bgColor"));
    // Tilesets come before layers, because the layer readers need the finished registry for gids.
    const Registry registry = read_tilesets(map, defs);
    LevelReader reader{map, registry, grid, layout_only, max_cells};
    for (const Level& level : levels) {
        // Subtracting the minimum puts the leftmost and topmost level edges at 0, whatever signs
        // the world positions had.
        const int64_t ox = number(member(level.value, "worldX")) + shift[size_t(level.world)] - min_x;
        const int64_t oy = number(member(level.value, "worldY")) - min_y;
        if (std::string error = reader.read_level(*level.value, ox, oy); !error.empty()) return error;
    }
    return {};
}

}  // namespace

// Only the first 512 bytes are searched, so the test is cheap on large files, and a marker further
// in does not count.
bool is_ldtk(std::string_view head) { return head.substr(0, 512).find("LDtk Project JSON") != std::string_view::npos; }

std::string read_ldtk(std::string_view data, const SideFiles& files, bool layout_only, uint64_t max_cells,
                      TileMap& out) {
    // The map is reset before reading and again on failure, so neither old contents nor a
    // half-read project reach the caller. An empty string means success.
    out = TileMap{};
    std::string error = read_project(data, files, layout_only, max_cells, out);
    if (!error.empty()) out = TileMap{};
    return error;
}

}  // namespace tarnwick::codecs::tiled
