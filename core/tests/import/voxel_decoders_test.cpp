// Recognition of the voxel formats by their first bytes, and one file of
// each through the registry's decode pipeline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes qb_header(uint8_t minor, uint8_t rest, uint32_t colour_format, uint32_t count) {
    Bytes b = {1, minor, rest, 0};
    for (uint32_t word : {colour_format, 1u, 0u, 0u, count})
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(word >> (8 * i)));
    return b;
}

}  // namespace

TEST(VoxelDecoders, Sniff) {
    auto qb = make_qb_decoder(), qmo = make_qmo_decoder(), binvox = make_binvox_decoder();
    auto sdf = make_sdf_decoder(), volume = make_volume_decoder(), octomap = make_octomap_decoder();
    struct Case {
        const MeshDecoder* decoder;
        Bytes head;
        bool accepted;
    } cases[] = {
        {binvox.get(), text_bytes("#binvox"), true},
        {binvox.get(), text_bytes("#binvo"), false},
        {qb.get(), qb_header(1, 2, 0, 1), true},  // only the first two version bytes count
        {qb.get(), qb_header(0, 0, 0, 1), false},
        {qb.get(), qb_header(1, 0, 2, 1), false},  // colour format 2
        {qb.get(), qb_header(1, 0, 0, 0), false},  // no matrices
        {qmo.get(), text_bytes("\x04QBCL"), true},
        {qmo.get(), text_bytes("\x03QBCL"), false},
        {qmo.get(), text_bytes("\x04QBC"), false},
        {sdf.get(), text_bytes("64 64 64\r\n0 0 0 1\n"), true},
        {sdf.get(), text_bytes("64 64\n"), false},
        {sdf.get(), text_bytes("64 64 64 64\n"), false},
        {sdf.get(), text_bytes("-64 64 64\n"), false},
        {sdf.get(), text_bytes("64 64 64"), false},  // no line feed
        {sdf.get(), text_bytes("name\n\n\n  1  0  0  0  0  0            999 V2000"), true},
        {volume.get(), text_bytes("NRRD"), true},
        {volume.get(), text_bytes("ObjectFileName: a.raw\n"), false},
        {volume.get(), text_bytes("ObjectFileName: a.raw\nResolution: 2 2 2\n"), true},
        {octomap.get(), text_bytes("# Octomap OcTree binary file\n"), true},
        {octomap.get(), text_bytes("# Octomap OcTre"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decoder->sniff(make_mesh_probe(c.head)), c.accepted) << c.decoder->name() << " " << c.head.size();
}

TEST(VoxelDecoders, BinvoxOpensThroughTheRegistry) {
    Bytes file = text_bytes("#binvox 1\ndim 2 2 2\ndata\n");
    file.insert(file.end(), {1, 8});
    const MeshDecoder* found = mesh_decoders().find(make_mesh_probe(file));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "binvox");
    Result<Scene> r = mesh_decoders().decode(file, "", nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->indices.size(), 36u);  // one merged box of 2 x 2 x 2 cells
    EXPECT_EQ(r->materials.size(), 1u);
}

TEST(VoxelDecoders, SideFilesOnlyBelowTheFolder) {
    namespace fs = std::filesystem;
    tw_test::TempDir temp;
    const fs::path dir = temp.path();
    fs::create_directories(dir / "parts");
    std::vector<uint8_t> samples;
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) samples.push_back(x >= 1 && x < 3 && y >= 1 && y < 3 && z >= 1 && z < 3 ? 200 : 10);
    {
        std::ofstream(dir / "parts" / "v.raw", std::ios::binary).write(reinterpret_cast<const char*>(samples.data()), 64);
        std::ofstream(dir / "outside.raw", std::ios::binary).write(reinterpret_cast<const char*>(samples.data()), 64);
    }
    auto volume = make_volume_decoder();
    const std::u8string folder8 = (dir / "parts").u8string();
    const std::string folder(folder8.begin(), folder8.end());
    struct Case {
        const char* name;
        bool read;
    } cases[] = {{"v.raw", true}, {"../outside.raw", false}, {"/etc/passwd", false}, {"C:v.raw", false},
                 {"c:/v.raw", false}, {"//server/v.raw", false}, {"v.raw:stream", false}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> header = text_bytes(std::string("NRRD0004\ntype: uchar\nsizes: 4 4 4\ndata file: ") + c.name + "\n\n");
        MeshBudget budget(true, 0);
        Result<Scene> r = volume->decode(header, folder, budget, nullptr, nullptr);
        EXPECT_EQ(r.ok(), c.read) << c.name << ": " << r.error();
        if (!c.read) {
            EXPECT_EQ(r.error(), "volume: the data file named by the header could not be read") << c.name;
        }
    }
    // A stream (no folder) never reads a side file.
    MeshBudget budget(true, 0);
    EXPECT_FALSE(volume->decode(text_bytes("NRRD0004\ntype: uchar\nsizes: 4 4 4\ndata file: v.raw\n\n"), "", budget,
                                nullptr, nullptr).ok());
}
