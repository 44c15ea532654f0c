/*
 * Covers two ways of making volume files readable when their layout is missing. An octree file's
 * header is scanned, a node layout is guessed from its byte and node counts, checked against the
 * same header, and written into the file as one extra text line that the decoder then accepts. A
 * raw grid has no header, so its size and sample type come from the file name and length, and a
 * small NRRD header is written that points at the untouched samples. In both cases the guess has
 * to pass its check, and the last step runs the real decoder on the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/viewer_base/volume_layouts.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Builds a header whose first line is exactly 22 bytes long, followed by zero bytes as node data.
// The size line can be replaced so that a test can state a node count that does not go with the
// data.
std::string ot_file(const std::string& id, uint64_t data_bytes, const std::string& size_line = "size 100\n") {
    return "# Octomap OcTree file\n# made by a test\nid " + id + "\n" + size_line + "res 0.1\ndata\n" +
           std::string(data_bytes, '\0');
}

}  // namespace

TEST(VolumeLayouts, OctomapHeaderScan) {
    const std::vector<uint8_t> known = bytes_of(ot_file("OcTree", 500));
    OctomapHeader h = scan_octomap_header(known);
    EXPECT_TRUE(h.recognised);
    EXPECT_EQ(h.tree_type, "OcTree");
    EXPECT_EQ(h.node_count, 100u);
    EXPECT_EQ(h.data_bytes, 500u);
    // 22 is the length of the first line with its line break, so new text goes directly below that
    // line and above the comment and id lines.
    EXPECT_EQ(h.insertion_offset, 22u);
    EXPECT_TRUE(is_known_octree_type(h.tree_type));

    // The count here is 2^64, one more than a uint64_t holds. It reads as 0, not as the largest
    // value.
    EXPECT_EQ(scan_octomap_header(bytes_of(ot_file("Mine", 0, "size 18446744073709551616\n"))).node_count, 0u);
    std::string far = "# Octomap OcTree file\n" + std::string(5000, '#') + "\ndata\n";
    EXPECT_FALSE(scan_octomap_header(bytes_of(far)).recognised);
    EXPECT_FALSE(scan_octomap_header(bytes_of("# Octomap OcTree binary file\nres 1\ndata\n")).recognised);
}

TEST(VolumeLayouts, OctreeLayoutGuessCheckAndInsertion) {
    const OctomapHeader fits = scan_octomap_header(bytes_of(ot_file("Mine", 500)));
    const OctreeNodeLayout guess = guess_octree_node_layout(fits);
    // 500 bytes for 100 nodes make 5 bytes a node. One of them is the child mask, which leaves 4
    // for the value.
    EXPECT_EQ(guess.payload_bytes, 4u);
    EXPECT_EQ(guess.value_kind, 1);
    EXPECT_TRUE(check_octree_node_layout(guess, fits));
    const OctomapHeader uneven = scan_octomap_header(bytes_of(ot_file("Mine", 450)));
    // 450 / 100 is 4.5 bytes a node, which no layout fits. The guess still answers 4, so a guess
    // means nothing until check_octree_node_layout has accepted it.
    EXPECT_EQ(guess_octree_node_layout(uneven).payload_bytes, 4u);
    EXPECT_FALSE(check_octree_node_layout(guess_octree_node_layout(uneven), uneven));
    OctreeNodeLayout bad = guess;
    bad.colour_present = true;
    bad.colour_offset = 2;  // 2 + 3 > 4
    EXPECT_FALSE(check_octree_node_layout(bad, fits));

    // The inserted line makes an unknown tree type readable by the codec:
    // a root with child 0 occupied (log-odds 0).
    std::string tree = "# Octomap OcTree file\nid Mine\nsize 2\nres 0.1\ndata\n";
    // Two records of five bytes, each a 4-byte value and then a child mask. The root's mask 0x01
    // announces child 0, and the child's mask 0 makes it a leaf, so the 10 bytes agree with "size
    // 2".
    const uint8_t nodes[] = {0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0};
    tree.append(reinterpret_cast<const char*>(nodes), sizeof nodes);
    const std::vector<uint8_t> file = bytes_of(tree);
    const OctomapHeader header = scan_octomap_header(file);
    ASSERT_TRUE(check_octree_node_layout(guess_octree_node_layout(header), header));
    const std::vector<uint8_t> fixed = insert_octree_node_layout(file, header, guess_octree_node_layout(header));
    const std::string text(fixed.begin(), fixed.end());
    // The inserted line is 24 bytes long, so the id line that used to start at 22 now starts at 22
    // + 24 = 46.
    EXPECT_EQ(text.substr(22, 24), "tarnwick_node 4 log 0 -\n");
    EXPECT_EQ(text.substr(46, 8), "id Mine\n");
    MeshBudget budget(true, 0);
    auto octomap = make_octomap_decoder();
    // The unchanged bytes have to fail first; otherwise the success below would not show that the
    // inserted line made the difference.
    EXPECT_FALSE(octomap->decode(file, "", budget, nullptr, nullptr).ok());
    Result<Scene> r = octomap->decode(fixed, "", budget, nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    // 36 indices are 12 triangles, two for each face of the single occupied cube.
    EXPECT_EQ(r->indices.size(), 36u);
}

TEST(VolumeLayouts, RawGridNamesAndCubes) {
    struct Case {
        const char* name;
        uint64_t size;
        bool found;
        uint32_t x, y, z;
        uint8_t type;
    } cases[] = {
        {"head_512x512x256_UINT16.raw", 134217728, true, 512, 512, 256, 2},
        {"head_512x512x256_UINT16.raw", 134217729, false, 0, 0, 0, 0},
        {"vol_64x64x64.raw", 262144, true, 64, 64, 64, 0},
        {"vol_64x64x64.raw", 524288, true, 64, 64, 64, 2},
        {"vol_64x64x64.raw", 1048576, true, 64, 64, 64, 6},
        {"tiny.raw", 1, false, 0, 0, 0, 0},
        {"tiny.raw", 8, true, 2, 2, 2, 0},
        {"ct-10x20x30-float.raw", 24000, true, 10, 20, 30, 6},
        {"ct-10x20x30-floaty.raw", 24000, false, 0, 0, 0, 0},
    };
    // Sizes must match exactly: 512 x 512 x 256 x 2 bytes is 134217728, and one byte more is
    // refused. That length is also 512 cubed, so the first case shows that the name goes before
    // the cube rule. Where the name gives no type, bytes per sample decide: 262144 samples in
    // 524288 bytes make two each, type 2.
    for (const Case& c : cases) {
        std::optional<RawGridLayout> l = guess_raw_layout(c.name, c.size);
        ASSERT_EQ(l.has_value(), c.found) << c.name << " " << c.size;
        if (!l) continue;
        EXPECT_EQ(l->size_x, c.x) << c.name;
        EXPECT_EQ(l->size_y, c.y) << c.name;
        EXPECT_EQ(l->size_z, c.z) << c.name;
        EXPECT_EQ(l->sample_type, c.type) << c.name << " " << c.size;
    }
    // Seven digits name no size; the cube rule still finds 2 x 2 x 2 uint16.
    EXPECT_FALSE(raw_layout_from_name("scan-1234567x2x2-uint8.raw", 16));
    EXPECT_EQ(guess_raw_layout("scan-1234567x2x2-uint8.raw", 16)->sample_type, 2);
    // The first two grids need only 16388 and 4096 bytes, far below the file length, so it is the
    // edges of 4097 and 1 that are refused. The third needs 8 bytes after a skip of 9, which is 17
    // in a file of 16.
    EXPECT_FALSE(check_raw_layout({4097, 2, 2, 0, false, 0}, 1 << 20));
    EXPECT_FALSE(check_raw_layout({1, 64, 64, 0, false, 0}, 1 << 20));
    EXPECT_FALSE(check_raw_layout({2, 2, 2, 0, false, 9}, 16));
    EXPECT_TRUE(is_camera_raw_signature(std::vector<uint8_t>{0x49, 0x49, 0x2A, 0x00}));
    EXPECT_TRUE(is_camera_raw_signature(bytes_of("FUJIFILMCCD-RAW")));
    EXPECT_FALSE(is_camera_raw_signature(bytes_of("FUJI")));
}

TEST(VolumeLayouts, NrrdHeaderReadsTheRawFileBesideIt) {
    const RawGridLayout l{256, 256, 128, 2, false, 0};
    EXPECT_EQ(write_nrrd_header(l, "ct_256x256x128_uint16.raw"),
              "NRRD0004\ntype: uint16\ndimension: 3\nsizes: 256 256 128\nendian: little\nencoding: raw\n"
              "data file: ct_256x256x128_uint16.raw\n");
    // One-byte samples have no byte order, so the endian line is left out although the layout's
    // flag is set. The skip line appears because the skip is not zero.
    EXPECT_EQ(write_nrrd_header({2, 2, 2, 1, true, 5}, "a.raw"),
              "NRRD0004\ntype: int8\ndimension: 3\nsizes: 2 2 2\nencoding: raw\nbyte skip: 5\ndata file: a.raw\n");

    tw_test::TempDir dir;
    std::vector<uint8_t> samples;
    // A 2 x 2 x 2 core of 200 inside a shell of 10 gives the decoder a surface to find. x runs
    // fastest, as in the sizes line of the header.
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) samples.push_back(x >= 1 && x < 3 && y >= 1 && y < 3 && z >= 1 && z < 3 ? 200 : 10);
    tw_test::write_all(dir / "cube_4x4x4_uint8.raw", samples);
    const std::optional<RawGridLayout> guessed = guess_raw_layout("cube_4x4x4_uint8.raw", samples.size());
    ASSERT_TRUE(guessed);
    // Only the header text is handed to the decoder. The samples are found through the folder
    // argument and the name in the header, so the file must be on disk by then.
    const std::vector<uint8_t> header = bytes_of(write_nrrd_header(*guessed, "cube_4x4x4_uint8.raw"));
    const std::u8string folder8 = dir.path().u8string();
    MeshBudget budget(true, 0);
    Result<Scene> r = make_volume_decoder()->decode(header, std::string(folder8.begin(), folder8.end()), budget,
                                                    nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->indices.empty());
}
