// The LDtk reader on small projects that show its decisive cases: the
// common cell size, world layout and bounds, external levels through the
// side-file reader, tilesets and their gids, tile layers on the grid and
// entities as tile objects, the layout-only read and the refusals.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tiled/ldtk.h"

using namespace tarnwick::codecs::tiled;
using Bytes = std::vector<uint8_t>;

namespace {

// Far above what the projects here place, so the cell budget stays out of the way except in the
// one call that passes its own small limit.
constexpr uint64_t any_cells = uint64_t(1) << 40;

// Stands in for the caller's side files: names map to contents, and a name has to match what the
// project writes, folder included, such as "lv/Level_0.ldtkl".
struct Files {
    std::map<std::string, std::string> files;
    // Static so that it fits the plain function pointer in SideFiles. The user pointer must be the
    // Files object paired with it in read() below, as the cast cannot check that.
    static bool read(void* user, std::string_view name, Bytes& bytes) {
        auto& files = static_cast<Files*>(user)->files;
        auto it = files.find(std::string(name));
        if (it == files.end()) return false;
        bytes.assign(it->second.begin(), it->second.end());
        return true;
    }
};

// A 4 x 4 atlas of 16-pixel tiles (uid 1) and an 8 x 2 one (uid 3), with a
// definition between them that has no picture.
const std::string tilesets = R"("tilesets": [
  {"uid": 1, "tileGridSize": 16, "pxWid": 64, "pxHei": 64, "relPath": "atlas.png"},
  {"uid": 2, "tileGridSize": 16, "pxWid": 64, "pxHei": 64},
  {"uid": 3, "tileGridSize": 16, "__cWid": 8, "__cHei": 2, "relPath": "../art/wide.png"}])";

// The levels argument is the whole member, key included, so a test can pass "worlds" instead of or
// beside "levels". The extra text lands before another member and must bring its own trailing
// comma; an empty one leaves the project without a default grid size. The header goes first
// because the reader looks for its marker only near the start of the text.
std::string project(const std::string& levels, const std::string& extra = "\"defaultGridSize\": 16,") {
    return "{\"__header__\": {\"fileType\": \"LDtk Project JSON\"}, " + extra + " \"bgColor\": \"#40465B\", " +
           "\"defs\": {" + tilesets + "}, " + levels + "}";
}

// Position and size are in pixels. The layers argument is spliced between the brackets as it is:
// an empty string gives a level without layers, and several layers need their commas from the
// caller.
std::string level(int x, int y, int w, int h, const std::string& layers) {
    return "{\"worldX\": " + std::to_string(x) + ", \"worldY\": " + std::to_string(y) + ", \"pxWid\": " +
           std::to_string(w) + ", \"pxHei\": " + std::to_string(h) + ", \"layerInstances\": [" + layers + "]}";
}

// Unlike the extra text of project(), this one follows the last member and must start with a
// comma, as in ", \"visible\": false".
std::string tile_layer(int grid, int uid, const std::string& tiles, const std::string& extra = "") {
    return "{\"__gridSize\": " + std::to_string(grid) + ", \"__tilesetDefUid\": " + std::to_string(uid) +
           ", \"gridTiles\": [" + tiles + "]" + extra + "}";
}

// Returns the reader's error text, empty on success. Without files the reader gets an empty
// SideFiles and so has nothing to fetch an external level with.
std::string read(const std::string& text, TileMap& map, Files* files = nullptr, bool layout_only = false) {
    return read_ldtk(text, files ? SideFiles{&Files::read, files} : SideFiles{}, layout_only, any_cells, map);
}

}  // namespace

// Each case gets past the checks of the ones before it, from the marker through the JSON and the
// definitions to the levels, so its text shows which check stopped the read.
TEST(LdtkReader, ProjectTexts) {
    struct Case {
        std::string name, text, error;
    } cases[] = {
        {"header past 512 bytes", "{\"pad\": \"" + std::string(600, ' ') + "\", \"h\": \"LDtk Project JSON\"}",
         "not an LDtk project"},
        {"not JSON", "{\"h\": \"LDtk Project JSON\", ", "the project is not JSON"},
        {"an array", "[\"LDtk Project JSON\"]", "the project's root is not an object"},
        {"no defs", "{\"h\": \"LDtk Project JSON\", \"levels\": []}", "the project has no definitions"},
        {"no levels", project("\"levels\": []"), "the project has no levels"},
        {"worlds without levels do not fall back",
         project("\"worlds\": [{\"levels\": []}], \"levels\": [" + level(0, 0, 16, 16, "") + "]"),
         "the project has no levels"},
        {"no size", project("\"levels\": [" + level(0, 0, 0, 16, "") + "]"), "the project's levels have no size"},
        {"a missing level file",
         project("\"levels\": [{\"pxWid\": 16, \"pxHei\": 16, \"layerInstances\": null, \"externalRelPath\": "
                 "\"lv/Level_0.ldtkl\"}]"),
         "the level lv/Level_0.ldtkl could not be read"},
        {"a missing level file whose path holds a control character",
         project("\"levels\": [{\"pxWid\": 16, \"pxHei\": 16, \"layerInstances\": null, \"externalRelPath\": "
                 "\"lv/\\u0007.ldtkl\"}]"),
         "a level whose path is not readable text could not be read"},
    };
    for (const Case& c : cases) {
        TileMap map;
        EXPECT_EQ(read(c.text, map), c.error) << c.name;
        // project() supplies valid tilesets even where the levels are refused, so this also
        // catches a reader that leaves its tilesets behind after a late failure.
        EXPECT_TRUE(map.tilesets.empty() && map.width == 0) << c.name;
    }
}

// The expected grid is the greatest common divisor of the sizes: 16 and 24 give 8, so 48 pixels
// make 6 cells. A layer of 12 without a default gives 4, as if the missing default counted as 16.
// The width runs from the leftmost to the rightmost edge: -200 to 120 is 320 pixels or 20 cells.
// The bare 7 among the worlds is skipped.
TEST(LdtkReader, GridWorldsAndBounds) {
    struct Case {
        std::string name, text;
        int32_t grid, width, height;
    } cases[] = {
        {"grid sizes 16 and 24 under a default of 16",
         project("\"levels\": [" + level(0, 0, 48, 48, tile_layer(16, 1, "") + "," + tile_layer(24, 1, "")) + "]"), 8,
         6, 6},
        {"one grid size of 12, no default", project("\"levels\": [" + level(0, 0, 48, 48, tile_layer(12, 1, "")) + "]", ""),
         4, 12, 12},
        {"two levels 256 apart", project("\"levels\": [" + level(0, 0, 256, 16, "") + "," + level(512, 0, 256, 16, "") + "]"),
         16, 48, 1},
        {"two worlds side by side",
         project("\"worlds\": [{\"levels\": [" + level(0, 0, 256, 16, "") + "]}, 7, {\"levels\": [" +
                 level(1000, 0, 100, 16, "") + "]}]"),
         16, 24, 1},  // 0..256, a cell, then 100 pixels: 372 rounded up to cells
        {"a level at negative x", project("\"levels\": [" + level(-200, 0, 100, 16, "") + "," + level(100, 0, 20, 16, "") + "]"),
         16, 20, 1},
    };
    for (const Case& c : cases) {
        TileMap map;
        ASSERT_EQ(read(c.text, map), "") << c.name;
        // Cells are square, so both tile sizes are held against the same number.
        EXPECT_EQ(map.tile_width, c.grid) << c.name;
        EXPECT_EQ(map.tile_height, c.grid) << c.name;
        EXPECT_EQ(map.width, c.width) << c.name;
        EXPECT_EQ(map.height, c.height) << c.name;
        // The colour is written without alpha; the reader sets the top byte to FF, which makes it
        // opaque.
        EXPECT_EQ(map.background, 0xFF40465Bu) << c.name;
        EXPECT_EQ(map.orientation, Orientation::Orthogonal) << c.name;
    }
    // The second world's level starts at pixel 272; the level at -200 is
    // the origin and the one at 100 stands 300 pixels right of it.
    TileMap map;
    ASSERT_EQ(read(project("\"worlds\": [{\"levels\": [" + level(0, 0, 256, 16, "") + "]}, {\"levels\": [" +
                           level(1000, 0, 100, 16, tile_layer(16, 1, "{\"px\": [0, 0], \"t\": 0}")) + "]}]"),
                   map),
              "");
    // Only the second level has a layer, so the single cell must be its tile.
    ASSERT_EQ(map.cells.size(), 1u);
    // The first world is 256 pixels wide and one cell of 16 separates the two: 272 / 16 = 17. The
    // worldX of 1000 plays no part in it.
    EXPECT_EQ(map.cells[0].x, 17);
    EXPECT_FLOAT_EQ(map.layers[0].offset_x, 0);
    ASSERT_EQ(read(project("\"levels\": [" + level(-200, 0, 100, 16, "") + "," +
                           level(100, 0, 20, 16, tile_layer(16, 1, "{\"px\": [0, 0]}")) + "]"),
                   map),
              "");
    // The tile has no "t" and is still placed.
    ASSERT_EQ(map.cells.size(), 1u);
    EXPECT_EQ(map.cells[0].x, 18);  // 300 pixels: 18 cells and 12 pixels of offset
    EXPECT_FLOAT_EQ(map.layers[0].offset_x, 12);
}

TEST(LdtkReader, TilesetsAndTileLayers) {
    TileMap map;
    // Five entries of which three can be placed. The short "px" and the bare 9 are dropped, while
    // the "a" counts as 0 and keeps its tile. In "f", bit 1 flips horizontally and bit 2
    // vertically, so 3 sets both flags and 4 sets neither.
    const std::string tiles = "{\"px\": [16, 24], \"t\": 5, \"f\": 3}, {\"px\": [0, 0], \"t\": 0, \"f\": 4}, "
                              "{\"px\": [1]}, 9, {\"px\": [\"a\", 8], \"t\": 2, \"f\": 1}";
    // The small second level at 0 fixes the left edge of the map, which puts the first one 40
    // pixels in. A "visible" of 0 does not hide a layer; the JSON value false does.
    ASSERT_EQ(read(project("\"levels\": [" +
                           level(40, 0, 64, 64,
                                 // Listed top first: the hidden layer and the integer grid add nothing, the
                                 // entity-free layer of uid 3 is drawn over the layer of uid 1.
                                 tile_layer(16, 3, "{\"px\": [0, 0], \"t\": 1}") + "," +
                                     "{\"__gridSize\": 8, \"intGridCsv\": [1, 2]}," +
                                     tile_layer(8, 1, "{\"px\": [0, 0]}", ", \"visible\": false") + "," +
                                     tile_layer(8, 1, tiles, ", \"visible\": 0, \"__opacity\": 0.5")) +
                           "," + level(0, 0, 8, 8, "") + "]"),
                   map),
              "");
    // The definition without a picture is left out and takes no gids.
    ASSERT_EQ(map.tilesets.size(), 2u);
    EXPECT_EQ(map.tilesets[0].first_gid, 1u);
    // 64 / 16 gives 4 columns and 4 rows, hence 16 tiles; the next tileset therefore starts at gid
    // 1 + 16 = 17.
    EXPECT_EQ(map.tilesets[0].tile_count, 16u);
    EXPECT_EQ(map.tilesets[0].columns, 4);
    EXPECT_EQ(map.tilesets[1].first_gid, 17u);
    EXPECT_EQ(map.tilesets[1].image_path, "../art/wide.png");
    // Layers come out bottom first, the reverse of the listing: index 0 is the uid 1 layer and
    // index 1 the uid 3 layer.
    ASSERT_EQ(map.layers.size(), 2u);
    // Grid 8 with 16-pixel tiles: they stand 8 pixels lower; the level 40
    // pixels right of the map's left edge starts at cell 5 exactly.
    EXPECT_EQ(map.tile_width, 8);
    EXPECT_FLOAT_EQ(map.layers[0].offset_x, 0);
    EXPECT_FLOAT_EQ(map.layers[0].offset_y, 8);
    EXPECT_FLOAT_EQ(map.layers[0].opacity, 0.5f);
    EXPECT_EQ(map.layers[0].color, 0u);
    // With cells of 8 pixels and the level at cell 5, the tile at pixel (16, 24) lands at 5 + 2 =
    // 7 and 24 / 8 = 3. Its gid is the tileset's first gid plus "t": 1 + 5 = 6, and for the uid 3
    // layer 17 + 1 = 18.
    struct Expected {
        uint32_t gid, flags;
        int32_t x, y, layer;
    } cells[] = {{6, 0xC0000000u, 7, 3, 0}, {1, 0, 5, 0, 0}, {3, 0x80000000u, 5, 1, 0}, {18, 0, 5, 0, 1}};
    // The loop below indexes four cells, so another count has to end the test here.
    ASSERT_EQ(map.cells.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.cells[i].gid, cells[i].gid) << i;
        EXPECT_EQ(map.cells[i].flags, cells[i].flags) << i;
        EXPECT_EQ(map.cells[i].x, cells[i].x) << i;
        EXPECT_EQ(map.cells[i].y, cells[i].y) << i;
        EXPECT_EQ(map.cells[i].layer, uint32_t(cells[i].layer)) << i;
    }
    // A layer 8 pixels left of its level: cell -1 with 8 pixels of offset.
    ASSERT_EQ(read(project("\"levels\": [" +
                           level(0, 0, 32, 16, tile_layer(16, 1, "{\"px\": [0, 0]}", ", \"__pxTotalOffsetX\": -8")) +
                           "]"),
                   map),
              "");
    ASSERT_EQ(map.cells.size(), 1u);
    // The division rounds down, not toward zero: -1 * 16 + 8 gives back the -8 pixels, and the
    // layer's offset stays positive.
    EXPECT_EQ(map.cells[0].x, -1);
    EXPECT_FLOAT_EQ(map.layers[0].offset_x, 8);
    // The layout alone: the same header, tilesets and tile layers, no cells.
    TileMap full, layout;
    const std::string text = project("\"levels\": [" + level(0, 0, 64, 64, tile_layer(16, 1, tiles)) + "]");
    ASSERT_EQ(read(text, full), "");
    ASSERT_EQ(read(text, layout, nullptr, true), "");
    EXPECT_EQ(layout.width, full.width);
    EXPECT_EQ(layout.tilesets.size(), full.tilesets.size());
    EXPECT_EQ(layout.layers.size(), full.layers.size());
    EXPECT_TRUE(layout.cells.empty());
    EXPECT_FALSE(full.cells.empty());
    // The cells a project places are bounded.
    EXPECT_EQ(read_ldtk(text, SideFiles{}, false, 2, full), "the map declares more cells than can be decoded");
}

TEST(LdtkReader, ExternalLevelsComeThroughTheReader) {
    Files files;
    // The tile at pixel 16 with "t" 3 should come back as cell 1 with gid 1 + 3 = 4.
    files.files["lv/Level_0.ldtkl"] = level(0, 0, 32, 32, tile_layer(16, 1, "{\"px\": [16, 16], \"t\": 3}"));
    files.files["lv/bad.ldtkl"] = "{";
    files.files["lv/list.ldtkl"] = "[1]";
    // Left open on purpose of reuse: each call appends the file name and closes the string, the
    // object and the array.
    const std::string external = "\"levels\": [{\"layerInstances\": null, \"externalRelPath\": \"lv/";
    TileMap map;
    ASSERT_EQ(read(project(external + "Level_0.ldtkl\"}]"), map, &files), "");
    // The project's entry gives no size, so the width of 32 / 16 = 2 can only come from the side
    // file.
    EXPECT_EQ(map.width, 2);
    ASSERT_EQ(map.cells.size(), 1u);
    EXPECT_EQ(map.cells[0].gid, 4u);
    EXPECT_EQ(map.cells[0].x, 1);
    EXPECT_EQ(read(project(external + "bad.ldtkl\"}]"), map, &files), "the level lv/bad.ldtkl is not JSON");
    // "[1]" is valid JSON, which separates this refusal from the one above.
    EXPECT_EQ(read(project(external + "list.ldtkl\"}]"), map, &files), "the level lv/list.ldtkl is not an object");
}

TEST(LdtkReader, EntitiesBecomeTileObjects) {
    // Every entity is 32 x 16 with its pivot at the middle of the bottom edge, placed at (100,
    // 50); only the tile rectangle differs.
    auto entity = [](const std::string& tile, const std::string& extra = "") {
        return "{\"__tile\": {" + tile + "}, \"px\": [100, 50], \"__pivot\": [0.5, 1], \"width\": 32, \"height\": 16" +
               extra + "}";
    };
    const std::string layer = "{\"entityInstances\": [" +
                              entity("\"tilesetUid\": 1, \"x\": 16, \"y\": 0, \"w\": 32, \"h\": 16") + "," +
                              entity("\"tilesetUid\": 1, \"x\": 8, \"y\": 0, \"w\": 16, \"h\": 16") + "," +  // between tiles
                              entity("\"tilesetUid\": 1, \"x\": 48, \"y\": 0, \"w\": 32, \"h\": 16") + "," +  // past the atlas
                              entity("\"tilesetUid\": 2, \"x\": 0, \"y\": 0, \"w\": 16, \"h\": 16") + "," +  // no picture
                              "{\"px\": [0, 0]}]}";
    TileMap map;
    ASSERT_EQ(read(project("\"levels\": [" + level(0, 0, 256, 256, layer) + "]"), map), "");
    ASSERT_EQ(map.layers.size(), 1u);
    EXPECT_EQ(map.layers[0].kind, LayerKind::Object_Group);
    EXPECT_EQ(map.layers[0].color, 0xFFA0A0A4u);
    // The 32 x 16 rectangle covers two atlas tiles and becomes two objects. The other four
    // entities are dropped without failing the read.
    ASSERT_EQ(map.objects.size(), 2u);
    // The pivot moves the left edge to 100 - 0.5 * 32 = 84; the second tile follows 16 pixels on,
    // at 100.
    EXPECT_FLOAT_EQ(map.objects[0].x, 84);
    EXPECT_FLOAT_EQ(map.objects[1].x, 100);
    // A tile object's y is its bottom edge. The entity spans 34 to 50, so both tiles stand at 50.
    EXPECT_FLOAT_EQ(map.objects[0].y, 50);
    EXPECT_FLOAT_EQ(map.objects[1].y, 50);
    EXPECT_FLOAT_EQ(map.objects[0].width, 16);
    EXPECT_EQ(map.objects[0].shape, ObjectShape::Tile);
    EXPECT_EQ(map.objects[0].gid, 2u);  // column 1 of row 0
    EXPECT_EQ(map.objects[1].gid, 3u);
    // The layout alone reads no entity layer.
    ASSERT_EQ(read(project("\"levels\": [" + level(0, 0, 256, 256, layer) + "]"), map, nullptr, true), "");
    // The map still held two objects from the read before, so this also shows that a new read
    // clears it.
    EXPECT_TRUE(map.layers.empty() && map.objects.empty());
}
