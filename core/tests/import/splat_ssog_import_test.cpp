// Streamed splat archives and SOG archives through the mesh registry:
// recognised apart, one level decoded as the scene's splats, and in viewer
// mode a walking spawn where the capture has a floor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../codecs/tests/splats/splats_sog_writer.h"
#include "tarnwick/import/mesh_registry.h"

using namespace tarnwick;
using namespace splat_writer;

namespace {

// Level 0 holds two folders of three splats, level 1 one folder; every
// folder carries the plain SOG names too, so only "lod-meta.json" tells the
// streamed archive apart.
Bytes archive() {
    const std::string leaf = "{\"lods\": {\"L\": {\"file\": F, \"offset\": 0, \"count\": 3}}}";
    auto leaf_of = [&](int level, int file) {
        std::string s = leaf;
        s.replace(s.find('L'), 1, std::to_string(level));
        s.replace(s.find('F'), 1, std::to_string(file));
        return s;
    };
    const std::string meta = "{\"lodLevels\": 2, \"filenames\": [\"0_0/meta.json\", \"0_1/meta.json\", "
                             "\"1_0/meta.json\"], \"tree\": {\"children\": [" +
                             leaf_of(0, 0) + ", " + leaf_of(0, 1) + ", " + leaf_of(1, 2) + "]}}";
    std::vector<std::pair<std::string, Bytes>> files = {{"lod-meta.json", bytes_of(meta)}};
    for (const char* folder : {"0_0", "0_1", "1_0"})
        for (auto& [name, data] : sog_files("")) files.push_back({std::string(folder) + "/" + name, data});
    for (auto& entry : sog_files("")) files.push_back(entry);
    return zip(files);
}

}  // namespace

TEST(SplatImport, StreamedArchiveOpensOneLevel) {
    const Bytes file = archive();
    const MeshDecoder* d = mesh_decoders().find(make_mesh_probe(file), ".zip");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name(), "ssog");

    // The viewer opens the coarsest level and walks it; a thumbnail takes
    // the finest that fits its budget.
    struct Case {
        bool viewer;
        size_t count;
        uint8_t walk;
    };
    for (const Case k : {Case{true, 3, 1}, Case{false, 6, 0}}) {
        MeshDecodeOptions options;
        options.viewer = k.viewer;
        Result<Scene> scene = mesh_decoders().decode(file, {}, nullptr, nullptr, options);
        ASSERT_TRUE(scene.ok()) << scene.error();
        EXPECT_EQ(scene->splats.positions.size(), k.count);
        EXPECT_EQ(scene->walk_scene, k.walk);
        EXPECT_EQ(scene->splats_streamed, k.walk);
        EXPECT_EQ(scene->has_spawn, 0);  // three splats are too small to stand in
    }
}

TEST(SplatImport, SogFloorGetsASpawnInViewerMode) {
    const Bytes file = zip(floor_sog_files(101, 5));
    struct Case {
        bool viewer;
        uint8_t spawn;
    };
    for (const Case k : {Case{true, 1}, Case{false, 0}}) {
        MeshDecodeOptions options;
        options.viewer = k.viewer;
        Result<Scene> scene = mesh_decoders().decode(file, {}, nullptr, nullptr, options);
        ASSERT_TRUE(scene.ok()) << scene.error();
        EXPECT_EQ(scene->splats.positions.size(), 101u * 101u);
        EXPECT_EQ(scene->has_spawn, k.spawn);
        EXPECT_EQ(scene->walk_scene, k.spawn);
        EXPECT_EQ(scene->splats_streamed, 0);
        if (!k.spawn) {
            EXPECT_EQ(scene->spawn_position.y, 0.f);
            continue;
        }
        // One cell above the floor, then the standing eye height; looking at
        // the origin from nearby.
        EXPECT_NEAR(scene->spawn_position.y, 0.112f + 1.62f, 0.02f);
        EXPECT_NEAR(scene->spawn_target.y, 0.112f + 0.875f, 0.02f);
        EXPECT_EQ(scene->spawn_target.x, 0.f);
    }
}
