// The tile-map exports: a map through tt_decode with its side file from the
// caller's reader, the string pool, failures that leave only their text
// (cut to 127 bytes), tt_free on every kind of record, and the LDtk size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/codecs/tiled/abi.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

int32_t read_tileset(void*, const char* name, int64_t length, void* sink, TileMapGiveBytes give) {
    if (std::string(name, size_t(length)) != "sets/a.tsx") return 0;
    static const std::string tsx = "<tileset tilewidth=\"8\" tileheight=\"8\"><image source=\"a.png\" width=\"16\" "
                                   "height=\"16\"/></tileset>";
    give(sink, reinterpret_cast<const uint8_t*>(tsx.data()), int64_t(tsx.size()));
    return 1;
}

std::string pooled(const TileMapDecode& d, TileMapString s) { return std::string(d.strings + s.offset, s.length); }

}  // namespace

TEST(TiledExports, DecodeFillsTheRecordAndItsPool) {
    const auto map = bytes_of(R"(<map width="2" height="1" tilewidth="8" tileheight="8">
<tileset firstgid="1" source="sets/a.tsx"/>
<tileset firstgid="5"><tile id="0"><image source="sets/a.png"/></tile></tileset>
<layer><data encoding="csv">1,2147483650</data></layer>
<imagelayer><image source="sets/a.png"/></imagelayer>
<objectgroup><object><polygon points="0,0 1,1"/></object></objectgroup></map>)");
    EXPECT_EQ(tt_is_tmx(map.data(), int64_t(map.size())), 1);
    EXPECT_EQ(tt_is_ldtk(map.data(), int64_t(map.size())), 0);
    const TileMapFiles files{&read_tileset, nullptr};
    TileMapDecode d;
    std::memset(&d, 0xAB, sizeof d);  // tt_decode clears what it is given
    ASSERT_EQ(tt_decode(map.data(), int64_t(map.size()), &files, 1000, &d), 1) << d.error;
    EXPECT_STREQ(d.error, "");
    ASSERT_EQ(d.tileset_count, 2u);
    ASSERT_EQ(d.tile_image_count, 1u);
    ASSERT_EQ(d.layer_count, 3u);
    ASSERT_EQ(d.cell_count, 2u);
    EXPECT_EQ(d.cells[1].gid, 2u);
    EXPECT_EQ(d.cells[1].flip_flags, 0x80000000u);
    EXPECT_EQ(d.object_count, 1u);
    EXPECT_EQ(d.point_count, 2u);
    EXPECT_EQ(d.tilesets[0].columns, 2);
    // Tilesets first, then tile images, then layers; equal paths twice.
    EXPECT_EQ(pooled(d, d.tilesets[0].image_path), "sets/a.png");
    EXPECT_EQ(d.tilesets[1].image_path.length, 0u);
    EXPECT_EQ(pooled(d, d.tile_images[0].image_path), "sets/a.png");
    EXPECT_EQ(pooled(d, d.layers[1].image_path), "sets/a.png");
    EXPECT_EQ(d.string_bytes, 30u);
    EXPECT_LT(d.tile_images[0].image_path.offset, d.layers[1].image_path.offset);
    tt_free(&d);
    EXPECT_EQ(d.cells, nullptr);
    EXPECT_EQ(d.cell_count, 0u);
    tt_free(&d);  // a freed record again
    tt_free(nullptr);
}

TEST(TiledExports, FailuresLeaveOnlyTheirText) {
    // Without a reader the external tileset is not read; the text names its
    // 200-byte source and is cut to 127 bytes.
    const std::string source(200, 'x');
    const auto map = bytes_of("<map tilewidth=\"8\" tileheight=\"8\"><tileset source=\"" + source + "\"/></map>");
    TileMapDecode d;
    ASSERT_EQ(tt_decode(map.data(), int64_t(map.size()), nullptr, 1000, &d), 0);
    EXPECT_EQ(std::strlen(d.error), 127u);
    EXPECT_EQ(std::string(d.error).substr(0, 12), "the tileset ");
    EXPECT_EQ(d.tilesets, nullptr);
    EXPECT_EQ(d.tileset_count, 0u);
    tt_free(&d);
    EXPECT_STREQ(d.error, "");
    const auto empty = bytes_of("<map tilewidth=\"8\" tileheight=\"8\"/>");
    ASSERT_EQ(tt_decode(empty.data(), int64_t(empty.size()), nullptr, 0, &d), 1);
    EXPECT_EQ(d.string_bytes, 0u);
    EXPECT_EQ(d.strings, nullptr);
    tt_free(&d);
    EXPECT_EQ(tt_decode(nullptr, 0, nullptr, 0, &d), 0);
    EXPECT_STREQ(d.error, "not a Tiled map");
    tt_free(&d);
    // A project that names "LDtk Project JSON" only past 512 bytes is read
    // as TMX.
    const auto late = bytes_of("{\"pad\": \"" + std::string(600, ' ') + "\", \"h\": \"LDtk Project JSON\"}");
    ASSERT_EQ(tt_decode(late.data(), int64_t(late.size()), nullptr, 0, &d), 0);
    EXPECT_STREQ(d.error, "not a Tiled map");
    tt_free(&d);
}

TEST(TiledExports, LdtkSizeIncludesTheOrigin) {
    // A level at a negative world position: the map starts at it. Its layer
    // 8 pixels to the left lands in cell -1 with an offset of 8, and the
    // span takes the offset rectangle in.
    const auto project = bytes_of(R"({"h": "LDtk Project JSON", "defaultGridSize": 16,
"defs": {"tilesets": [{"uid": 1, "tileGridSize": 16, "pxWid": 32, "pxHei": 32, "relPath": "a.png"}]},
"levels": [{"worldX": -100, "worldY": -50, "pxWid": 64, "pxHei": 32, "layerInstances": [
  {"__gridSize": 16, "__tilesetDefUid": 1, "__pxTotalOffsetX": -8, "gridTiles": []}]}]})");
    int32_t w = -1, h = -1;
    ASSERT_EQ(tt_ldtk_size(project.data(), int64_t(project.size()), nullptr, &w, &h), 1);
    EXPECT_EQ(w, 64 + 8);
    EXPECT_EQ(h, 32);
    const auto tmx = bytes_of("<map tilewidth=\"8\" tileheight=\"8\"/>");
    w = h = -1;
    EXPECT_EQ(tt_ldtk_size(tmx.data(), int64_t(tmx.size()), nullptr, &w, &h), 0);
    EXPECT_EQ(w, -1);
}
