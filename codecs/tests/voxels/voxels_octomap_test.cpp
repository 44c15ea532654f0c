// The OctoMap reader over trees written in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/codecs/voxels/abi.h"
#include "voxels/palette.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes file(const std::string& header, const Bytes& tree) {
    Bytes b(header.begin(), header.end());
    b.insert(b.end(), tree.begin(), tree.end());
    return b;
}

// The same stated size of 1 goes with trees of differing length, and the head written out in
// LowestCornerAtTheKeyOriginLiesAtTheModelOrigin has no size line at all, so the decode must not
// lean on it.
const std::string binary_head = "# Octomap OcTree binary file\n# a comment\nid OcTree\nsize 1\nres 0.1\ndata\n";

// extra lands between the resolution and the data line, where a node layout can be stated; it has
// to bring its own newline or data would join it.
std::string full_head(const std::string& id, const std::string& extra = "") {
    return "# Octomap OcTree file\nid " + id + "\nres 0.1\n" + extra + "data\n";
}

// A full-form node: its bytes, then the child mask.
void node(Bytes& b, const Bytes& bytes, uint8_t children) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    b.push_back(children);
}

Bytes f32(float v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

struct Decoded {
    VoxelMesh mesh{};
    int32_t ok;
    explicit Decoded(const Bytes& bytes) {
        ok = tv_decode(Tv_Format_Octomap, bytes.data(), int64_t(bytes.size()), nullptr, nullptr, nullptr, nullptr,
                       &mesh);
    }
    ~Decoded() { tv_mesh_free(&mesh); }
    void bounds(float lo[3], float hi[3]) const {
        for (int a = 0; a < 3; ++a) lo[a] = 1e30f, hi[a] = -1e30f;
        for (int32_t v = 0; v < mesh.vertex_count; ++v)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], mesh.positions[v * 3 + a]);
                hi[a] = std::max(hi[a], mesh.positions[v * 3 + a]);
            }
    }
};

}  // namespace

// A binary node is two bytes with two bits per child, child 0 in the lowest bits: 1 is a free
// leaf, 2 an occupied leaf, 3 an inner node whose own two bytes follow.
TEST(Octomap, BinaryRootChildIsOneBigLeaf) {
    Decoded d(file(binary_head, {0x02, 0x00}));  // child 0: an occupied leaf
    ASSERT_TRUE(d.ok) << d.mesh.error;
    // Six faces of two triangles give 36 indices: the leaf spans 32768 keys a side yet comes out
    // as a single box.
    EXPECT_EQ(d.mesh.index_count, 36);
    EXPECT_EQ(d.mesh.z_up, 1);
    float lo[3], hi[3];
    d.bounds(lo, hi);
    // Keys 0..32768 at 0.1 per key, the origin at key 32768.
    EXPECT_NEAR(lo[0], -3276.8f, 0.01f);
    EXPECT_NEAR(hi[0], 0.0f, 0.01f);
}

TEST(Octomap, LowestCornerAtTheKeyOriginLiesAtTheModelOrigin) {
    // The root's second byte 0xC0 sets child 7 to 3, the upper half of each axis from key 32768;
    // its child 0 covers keys 32768 to 49152, which is 0 to 819.2 at 0.05 per key.
    const std::string head = "# Octomap OcTree binary file\nid OcTree\nres 0.05\ndata\n";
    // Child 7 is an inner node whose child 0 is an occupied leaf of 16384.
    Decoded d(file(head, {0x00, 0xC0, 0x02, 0x00}));
    ASSERT_TRUE(d.ok) << d.mesh.error;
    float lo[3], hi[3];
    d.bounds(lo, hi);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(lo[a], 0.0f, 1e-3f);
        EXPECT_NEAR(hi[a], 16384 * 0.05f, 1e-2f);
    }
}

TEST(Octomap, FullFormValuesAndColours) {
    // Nodes come parent first, and mask 0x01 announces child 0. The two trees differ in the leaf's
    // value alone: -0.1 is free, while exactly 0 counts as occupied.
    Bytes free_leaf, occupied_leaf;
    node(free_leaf, f32(0), 0x01);
    node(free_leaf, f32(-0.1f), 0);
    node(occupied_leaf, f32(0), 0x01);
    node(occupied_leaf, f32(0), 0);
    Decoded free_tree(file(full_head("OcTree"), free_leaf));
    EXPECT_STREQ(free_tree.mesh.error, "octomap: no occupied cells");
    Decoded occupied(file(full_head("OcTree"), occupied_leaf));
    EXPECT_TRUE(occupied.ok) << occupied.mesh.error;

    Bytes coloured;
    Bytes root = f32(0), black = f32(1);
    // The root's colour must not reach the mesh: with one leaf, one material is expected. The leaf
    // is black, and it is expected as grey 176 instead.
    root.insert(root.end(), {9, 9, 9});
    black.insert(black.end(), {0, 0, 0});
    node(coloured, root, 0x01);
    node(coloured, black, 0);
    Decoded grey(file(full_head("ColorOcTree"), coloured));
    ASSERT_TRUE(grey.ok) << grey.mesh.error;
    ASSERT_EQ(grey.mesh.material_count, 1);
    EXPECT_FLOAT_EQ(grey.mesh.materials[0].base_colour[0], tarnwick::codecs::srgb_byte_to_linear(176));

    // A stated layout reads a tree type the table does not know.
    Bytes counted;
    node(counted, Bytes(8, 0), 0x01);
    // The stated layout has 8 bytes before the mask with a count at byte 4, so the 3 written there
    // makes this leaf occupied; read at byte 0 it would be 0.
    Bytes leaf(8, 0);
    leaf[4] = 3;
    node(counted, leaf, 0);
    Decoded stated(file(full_head("MyTree", "tarnwick_node 8 count 4 -\n"), counted));
    EXPECT_TRUE(stated.ok) << stated.mesh.error;
}

TEST(Octomap, Refusals) {
    Bytes deep;
    // The root spans 65536 keys, which leaves 16 levels below it; the 17th node sits at the lowest
    // one and still claims an inner child.
    for (int i = 0; i < 17; ++i) deep.insert(deep.end(), {0x03, 0x00});  // inner child 0, 17 levels down
    Bytes short_full;
    node(short_full, f32(0), 0x03);
    node(short_full, f32(0), 0);  // the second child is missing
    // Among the layout cases, a four-byte value at offset 2 would end at byte 6 of a 4-byte node,
    // and the last stated line lacks its fourth field.
    struct Case {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {file("# Octomap tree\ndata\n", {2, 0}), "octomap: not an OctoMap file"},
        {file("# Octomap OcTree binary file\nres 0.1\n", {}), "octomap: the header never reaches data"},
        {file("# Octomap OcTree binary file\nid OcTree\ndata\n", {2, 0}), "octomap: the header gives no resolution"},
        {file("# Octomap OcTree binary file\nres -1\ndata\n", {2, 0}), "octomap: the header gives no resolution"},
        {file(binary_head, {}), "octomap: the tree is empty"},
        {file(binary_head, {0x03}), "octomap: the tree ends before its nodes do"},
        {file(binary_head, {0x03, 0x00}), "octomap: the tree ends before its nodes do"},
        {file(binary_head, deep), "octomap: the tree ends before its nodes do"},
        {file(binary_head, {0x01, 0x00}), "octomap: no occupied cells"},
        {file(full_head("MyTree"), {0, 0, 0, 0, 0}), "octomap: the node layout of this tree type is not known"},
        {file(full_head("OcTree", "tarnwick_node 4 log 2 -\n"), {}), "octomap: the stated node layout does not parse"},
        {file(full_head("OcTree", "tarnwick_node 300 - 0 -\n"), {}), "octomap: the stated node layout does not parse"},
        {file(full_head("OcTree", "tarnwick_node 4 log 0\n"), {}), "octomap: the stated node layout does not parse"},
        {file(full_head("OcTree"), short_full), "octomap: the tree ends before its nodes do"},
    };
    for (const Case& c : cases) {
        Decoded d(c.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_STREQ(d.mesh.error, c.error);
    }
}
