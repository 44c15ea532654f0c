// The TMX reader on tiled's example maps as Debian ships them (some
// gzip-compressed by the packaging, the sticker-knight tileset among them),
// their external tilesets read through a side-file reader over the folder.
// The counts were read from the files with Python's XML and zlib modules.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tiled/tmx.h"

using namespace tarnwick::codecs::tiled;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// The environment variable lets a machine with the maps elsewhere run the test; otherwise the path
// of the Debian package is used.
fs::path examples() {
    if (const char* dir = std::getenv("TW_TILED_EXAMPLES")) return dir;
    return "/usr/share/doc/tiled/examples";
}

// The file, or its ".gz" form unpacked.
bool read_maybe_gzipped(const fs::path& path, Bytes& out) {
    std::ifstream plain(path, std::ios::binary);
    // The plain file wins where both forms exist.
    if (plain) {
        out.assign(std::istreambuf_iterator<char>(plain), std::istreambuf_iterator<char>());
        return true;
    }
    // The suffix is added to the full name, so "desert.tmx" is looked up as "desert.tmx.gz".
    std::ifstream packed(fs::path(path.string() + ".gz"), std::ios::binary);
    if (!packed) return false;
    // The extra parentheses keep this from being parsed as a function declaration.
    Bytes in((std::istreambuf_iterator<char>(packed)), std::istreambuf_iterator<char>());
    z_stream z{};
    // 47 is 32 + 15: zlib detects a gzip or zlib header by itself and allows the largest window.
    if (inflateInit2(&z, 47) != Z_OK) return false;
    out.clear();
    z.next_in = in.data();
    z.avail_in = uInt(in.size());
    int rc = Z_OK;
    // Runs until zlib reports something other than Z_OK. Input that is cut short ends it too,
    // since a call that makes no progress returns Z_BUF_ERROR.
    while (rc == Z_OK) {
        unsigned char buffer[65536];
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // Only the part of the buffer that was filled is appended; the last round rarely fills it.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    // Anything but a complete stream is a failure, although out may then hold the part already
    // unpacked.
    return rc == Z_STREAM_END;
}

// Resolves side-file names against the folder of the map being read, and finds them packed or
// plain as for the map itself.
struct Folder {
    fs::path dir;
    static bool read(void* user, std::string_view name, Bytes& bytes) {
        return read_maybe_gzipped(static_cast<Folder*>(user)->dir / fs::path(std::string(name)), bytes);
    }
};

}  // namespace

// Skips instead of failing where the maps are not installed.
TEST(TmxSamples, TiledsExampleMapsRead) {
    if (!fs::is_directory(examples())) GTEST_SKIP() << "tiled's example maps not found (apt-get install tiled)";
    struct Case {
        const char* name;
        Orientation orientation;
        size_t tilesets, layers, cells, objects;
    } cases[] = {
        {"desert.tmx", Orientation::Orthogonal, 1, 1, 1600, 0},
        {"orthogonal-outside.tmx", Orientation::Orthogonal, 1, 3, 1585, 29},
        {"isometric_grass_and_water.tmx", Orientation::Isometric, 1, 1, 625, 0},
        {"isometric_staggered_grass_and_water.tmx", Orientation::Staggered, 1, 1, 1250, 0},
        {"hexagonal-mini.tmx", Orientation::Hexagonal, 1, 1, 400, 0},
        {"test_hexagonal_tile_60x60x30.tmx", Orientation::Hexagonal, 1, 1, 14, 0},
        {"perspective_walls.tmx", Orientation::Orthogonal, 1, 3, 79, 0},
        {"rpg/island.tmx", Orientation::Orthogonal, 1, 4, 2876, 3},
        {"sewers.tmx", Orientation::Orthogonal, 1, 2, 2530, 0},
        {"sticker-knight/map/sandbox.tmx", Orientation::Orthogonal, 1, 9, 0, 112},
    };
    for (const Case& c : cases) {
        const fs::path path = examples() / c.name;
        Bytes bytes;
        ASSERT_TRUE(read_maybe_gzipped(path, bytes)) << c.name;
        // Built anew for each map because the maps lie in different folders; it must live until
        // decode_tmx returns.
        Folder folder{path.parent_path()};
        TileMap map;
        const std::string error = decode_tmx(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                             SideFiles{&Folder::read, &folder}, uint64_t(1) << 24, map);
        ASSERT_EQ(error, "") << c.name;
        EXPECT_EQ(map.orientation, c.orientation) << c.name;
        EXPECT_EQ(map.tilesets.size(), c.tilesets) << c.name;
        EXPECT_EQ(map.layers.size(), c.layers) << c.name;
        // Cells with gid 0 are not stored, so this counts filled cells, not the area of the
        // layers.
        EXPECT_EQ(map.cells.size(), c.cells) << c.name;
        EXPECT_EQ(map.objects.size(), c.objects) << c.name;
    }
    // desert's external tileset: its picture beside it, 8 columns with
    // spacing and margin 1; the sticker knight's image collection.
    Bytes bytes;
    ASSERT_TRUE(read_maybe_gzipped(examples() / "desert.tmx", bytes));
    Folder folder{examples()};
    TileMap map;
    ASSERT_EQ(decode_tmx(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                         SideFiles{&Folder::read, &folder}, uint64_t(1) << 24, map),
              "");
    ASSERT_EQ(map.tilesets.size(), 1u);
    EXPECT_EQ(map.tilesets[0].image_path, "tmw_desert_spacing.png");
    EXPECT_EQ(map.tilesets[0].columns, 8);
    EXPECT_EQ(map.tilesets[0].spacing, 1);
    EXPECT_EQ(map.tilesets[0].margin, 1);
    // Consistent with the layout: 265 less 7 gaps and 2 margins leaves 256 pixels, 32 for each of
    // the 8 columns.
    EXPECT_EQ(map.tilesets[0].image_width, 265);
}
