#include <gtest/gtest.h>

#include <filesystem>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/import/terrain_scene.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

TerrainSpec image_spec(std::string path) {
    TerrainSpec s;
    s.cells = 8;
    s.width = 8;
    s.depth = 8;
    s.height = 4;
    s.image = std::move(path);
    return s;
}

float top(const Scene& s) { return s.bounds.max_y; }

}  // namespace

TEST(TerrainImage, ReadsTheHeightImageBesideTheSceneFile) {
    tw_test::TempDir dir;
    std::filesystem::create_directories(dir / "maps");
    // A grey ramp of three columns: black, mid-grey, white.
    const uint8_t grey[] = {0, 128, 255, 0, 128, 255};
    tw_test::write_all(dir / "maps" / "ramp.png", encode_png_channels(grey, 3, 2, 1));
    tw_test::write_all(dir / "noise.png", std::vector<uint8_t>(64, 0x5A));
    const std::string folder = dir.path().string();

    std::string note;
    const Scene ramp = make_terrain_scene(image_spec("maps\\ramp.png"), folder, &note);
    EXPECT_EQ(note, "");
    ASSERT_EQ(ramp.positions.size(), 81u);
    EXPECT_NEAR(top(ramp), 4, 1e-4);
    EXPECT_NEAR(ramp.positions[4].y, 4 * 0.5f, 0.05f);  // the middle column, grey 128 read as sRGB

    struct Case {
        const char* what;
        std::string path;
        std::string dir;
    };
    const std::filesystem::path absolute = dir / "maps" / "ramp.png";
    const Case flat[] = {
        {"absolute path", absolute.string(), folder},
        {"climbs out", "../../../maps/ramp.png", (dir / "maps").string()},
        {"a stream", "maps/ramp.png:hidden", folder},
        {"a device", "con", folder},
        {"a share", "//host/share/ramp.png", folder},
        {"not a picture", "noise.png", folder},
        {"not there", "maps/none.png", folder},
        {"no scene folder", "maps/ramp.png", ""},
    };
    for (const Case& c : flat) {
        note.clear();
        const Scene s = make_terrain_scene(image_spec(c.path), c.dir, &note);
        ASSERT_EQ(s.positions.size(), 81u) << c.what << ": a flat grid, not an error";
        EXPECT_EQ(top(s), 0.0f) << c.what;
        EXPECT_TRUE(note.starts_with("terrain: ")) << c.what << ": " << note;
    }
}

TEST(TerrainImage, NoiseTerrainReadsNothing) {
    TerrainSpec s;
    std::string note = "unchanged";
    const Scene scene = make_terrain_scene(s, "", &note);
    EXPECT_EQ(note, "");
    EXPECT_FALSE(scene.landscape.layers.empty());
}
