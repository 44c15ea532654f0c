// The Qubicle and binvox readers over files written in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/codecs/voxels/abi.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

struct Decoded {
    VoxelMesh mesh{};
    int32_t ok = 0;
    Decoded(uint32_t format, const Bytes& bytes, CancelFn cancel = nullptr) {
        ok = tv_decode(format, bytes.data(), int64_t(bytes.size()), cancel, nullptr, nullptr, nullptr, &mesh);
    }
    ~Decoded() { tv_mesh_free(&mesh); }
    std::string error() const { return mesh.error; }
    // Box of the vertices.
    void bounds(float lo[3], float hi[3]) const {
        for (int a = 0; a < 3; ++a) lo[a] = 1e30f, hi[a] = -1e30f;
        for (int32_t v = 0; v < mesh.vertex_count; ++v)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], mesh.positions[v * 3 + a]);
                hi[a] = std::max(hi[a], mesh.positions[v * 3 + a]);
            }
    }
};

// Shared by both file builders. The words are written as they stand and are not checked against
// the size, which lets a test state more or fewer cells than the matrix holds.
struct QbMatrix {
    uint32_t sx, sy, sz;
    int32_t px = 0, py = 0, pz = 0;
    std::vector<uint32_t> words;  // cells, or run-length words when compressed
};

// The compressed flag and the meaning of the words have to agree, since the builder just copies
// both. Going by the tests, z_axis 1 keeps z as stored and 0 mirrors it, and colour_format 1 swaps
// red and blue.
Bytes qb_file(const std::vector<QbMatrix>& matrices, uint32_t colour_format = 0, uint32_t z_axis = 1,
              uint32_t compressed = 0) {
    Bytes b;
    put_u32(b, 0x00000101);
    put_u32(b, colour_format);
    put_u32(b, z_axis);
    put_u32(b, compressed);
    put_u32(b, 0);
    put_u32(b, uint32_t(matrices.size()));
    for (const QbMatrix& m : matrices) {
        b.push_back(4);
        b.insert(b.end(), {'n', 'a', 'm', 'e'});
        put_u32(b, m.sx), put_u32(b, m.sy), put_u32(b, m.sz);
        // The cast keeps the bits of a negative position: -5 is written as 0xFFFFFFFB.
        put_u32(b, uint32_t(m.px)), put_u32(b, uint32_t(m.py)), put_u32(b, uint32_t(m.pz));
        for (uint32_t w : m.words) put_u32(b, w);
    }
    return b;
}

// signature_length counts the characters after the length byte. QBCL takes four and the rest is
// padded with x, so 9 gives five of them; below 4 the length would not match what is written.
Bytes qmo_file(const std::vector<QbMatrix>& matrices, uint8_t signature_length = 4) {
    Bytes b = {signature_length, 'Q', 'B', 'C', 'L'};
    for (int i = 4; i < signature_length; ++i) b.push_back('x');
    b.push_back(3);
    b.insert(b.end(), {'a', 'b', 'c'});
    put_u32(b, uint32_t(matrices.size()));
    for (const QbMatrix& m : matrices) {
        put_u32(b, m.sx), put_u32(b, m.sy), put_u32(b, m.sz);
        b.push_back(1);
        b.push_back('m');
        put_u32(b, uint32_t(m.px)), put_u32(b, uint32_t(m.py)), put_u32(b, uint32_t(m.pz));
        b.push_back(0);
        // The count is in words, not cells: {0, 0, 2, 1, 0, red} writes 6 for a matrix of four
        // cells.
        put_u32(b, uint32_t(m.words.size()));
        for (uint32_t w : m.words) put_u32(b, w);
    }
    return b;
}

Bytes binvox_file(const std::string& header, const Bytes& runs) {
    Bytes b(header.begin(), header.end());
    b.insert(b.end(), runs.begin(), runs.end());
    return b;
}

constexpr uint32_t red = 0xFF0000FFu;  // bytes FF 00 00 FF: R = FF

}  // namespace

TEST(Qubicle, OneCubeAtItsPosition) {
    // A cell is 0.1 wide and positions count cells, so x 10 gives 1.0 to 1.1 and z -5 starts at
    // -0.5.
    Decoded d(Tv_Format_Qb, qb_file({{1, 1, 1, 10, 0, -5, {red}}}));
    ASSERT_TRUE(d.ok) << d.error();
    EXPECT_EQ(d.mesh.index_count, 36);
    EXPECT_EQ(d.mesh.material_count, 1);
    EXPECT_FLOAT_EQ(d.mesh.materials[0].base_colour[0], 1.0f);
    float lo[3], hi[3];
    d.bounds(lo, hi);
    EXPECT_FLOAT_EQ(lo[0], 1.0f);
    EXPECT_FLOAT_EQ(hi[0], 1.1f);
    EXPECT_FLOAT_EQ(lo[2], -0.5f);
}

TEST(Qubicle, ColourFormatSwapsRedAndBlue) {
    const uint32_t cell = 0xFF302010u;  // bytes 10 20 30 FF
    // Format 0 reads byte 0 as red, so red is 0x10 and blue 0x30; format 1 turns them round.
    for (uint32_t format : {0u, 1u}) {
        Decoded d(Tv_Format_Qb, qb_file({{1, 1, 1, 0, 0, 0, {cell}}}, format));
        ASSERT_TRUE(d.ok) << d.error();
        const float r = d.mesh.materials[0].base_colour[0], b = d.mesh.materials[0].base_colour[2];
        if (format == 1) EXPECT_GT(r, b);
        else EXPECT_LT(r, b);
    }
}

TEST(Qubicle, CompressedSlicesAndLeftHandedMirror) {
    // 2 x 1 x 2: slice 0 holds a run of two red cells; slice 1 ends at once
    // (empty). Left-handed, the filled slice moves from z 0 to z 1.
    const std::vector<uint32_t> words = {2, 2, red, 6, 6};
    // In the words, 2 opens a run and takes a count and a colour, and 6 closes a slice, so both
    // slices need their own 6 although the second has no cells.
    Decoded right(Tv_Format_Qb, qb_file({{2, 1, 2, 0, 0, 0, words}}, 0, 1, 1));
    ASSERT_TRUE(right.ok) << right.error();
    Decoded left(Tv_Format_Qb, qb_file({{2, 1, 2, 0, 0, 0, words}}, 0, 0, 1));
    ASSERT_TRUE(left.ok) << left.error();
    float lo[3], hi[3];
    right.bounds(lo, hi);
    EXPECT_FLOAT_EQ(lo[2], 0.0f);
    EXPECT_FLOAT_EQ(hi[2], 0.1f);
    // The mirror takes z to 2 - 1 - z within the matrix, so slice 0 moves to z 1, which spans 0.1
    // to 0.2.
    left.bounds(lo, hi);
    EXPECT_FLOAT_EQ(lo[2], 0.1f);
    EXPECT_FLOAT_EQ(hi[2], 0.2f);
}

TEST(Qubicle, BinaryRefusals) {
    const std::vector<uint32_t> cells2 = {red, 0x00FFFFFFu};  // the second has alpha 0: empty
    // In the run cases a slice is sx * sy cells: 3 cells overflow a slice of 2, and a second plain
    // colour overflows a slice of 1. Data that stops before the 6, or before a run's colour,
    // counts as past the file. The 1024-cube case asks for 2^30 cells with one word of data, and
    // must be refused for its size, not for missing data.
    struct Case {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {Bytes(10, 1), "qb: not a Qubicle binary file"},
        {qb_file({}), "qb: bad matrix count"},
        {qb_file({{0, 1, 1, 0, 0, 0, {}}}), "qb: a matrix's size is out of range"},
        {qb_file({{1025, 1, 1, 0, 0, 0, {}}}), "qb: a matrix's size is out of range"},
        {qb_file({{2, 1, 1, 0, 0, 0, {red}}}), "qb: voxel data runs past the file"},
        {qb_file({{2, 1, 1, 0, 0, 0, {0x00FFFFFFu, 0}}}), "qb: nothing to draw"},
        {qb_file({{2, 1, 1, 0, 0, 0, {2, 3, red, 6}}}, 0, 1, 1), "qb: a run overflows its slice"},
        {qb_file({{1, 1, 1, 0, 0, 0, {red, red, 6}}}, 0, 1, 1), "qb: a slice overflows"},
        {qb_file({{1, 1, 1, 0, 0, 0, {red}}}, 0, 1, 1), "qb: run-length data runs past the file"},
        {qb_file({{1, 1, 1, 0, 0, 0, {2, 1}}}, 0, 1, 1), "qb: run-length data runs past the file"},
        {qb_file({{1024, 1024, 1024, 0, 0, 0, {6}}}, 0, 1, 1), "qb: the matrices hold more cells than a model may"},
    };
    for (const Case& c : cases) {
        Decoded d(Tv_Format_Qb, c.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error(), c.error);
    }
    Decoded two(Tv_Format_Qb, qb_file({{2, 1, 1, 0, 0, 0, cells2}}));
    ASSERT_TRUE(two.ok) << two.error();
    EXPECT_EQ(two.mesh.index_count, 36);
    // Truncated at every byte: a text, never a crash.
    const Bytes whole = qb_file({{2, 1, 2, 0, 0, 0, {2, 2, red, 6, 6}}}, 0, 1, 1);
    for (size_t n = 0; n < whole.size(); ++n) {
        Decoded d(Tv_Format_Qb, Bytes(whole.begin(), whole.begin() + long(n)));
        EXPECT_FALSE(d.ok) << n;
        EXPECT_NE(d.error(), "") << n;
    }
}

TEST(Qubicle, ModelFilesCountZFastest) {
    // 2 x 1 x 2 matrix; cells in z-fastest order: (0,0,0) (0,0,1) (1,0,0) (1,0,1).
    // Only (1, 0, 1) is filled.
    Decoded d(Tv_Format_Qmo, qmo_file({{2, 1, 2, 0, 0, 0, {0, 0, 2, 1, 0, red}}}));
    // The words fill the cells in order: two plain zeros, then 2, 1, 0 as a run of one empty cell,
    // then red as the fourth cell.
    ASSERT_TRUE(d.ok) << d.error();
    EXPECT_EQ(d.mesh.index_count, 36);
    float lo[3], hi[3];
    d.bounds(lo, hi);
    EXPECT_FLOAT_EQ(lo[0], 0.1f);
    EXPECT_FLOAT_EQ(lo[2], 0.1f);
    // Nine signature characters check that the reader skips by the stated length and not by a
    // fixed four.
    Decoded long_signature(Tv_Format_Qmo, qmo_file({{1, 1, 1, 0, 0, 0, {red}}}, 9));
    EXPECT_TRUE(long_signature.ok) << long_signature.error();
}

TEST(Qubicle, ModelRefusals) {
    // Byte 0 is the signature's length and byte 1 its first character, so the two edits below
    // break one each.
    Bytes bad_signature = qmo_file({{1, 1, 1, 0, 0, 0, {red}}});
    bad_signature[1] = 'X';
    Bytes short_signature = qmo_file({{1, 1, 1, 0, 0, 0, {red}}});
    short_signature[0] = 3;
    struct Case {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {{}, "qmo: not a Qubicle model"},
        {bad_signature, "qmo: not a Qubicle model"},
        {short_signature, "qmo: not a Qubicle model"},
        {qmo_file({}), "qmo: bad matrix count"},
        {qmo_file({{1, 0, 1, 0, 0, 0, {red}}}), "qmo: a matrix's size is out of range"},
        {qmo_file({{1, 1, 1, 0, 0, 0, {0}}}), "qmo: nothing to draw"},
        {qmo_file({{1, 1, 1, 0, 0, 0, {2, 1}}}), "qmo: a run is cut off"},
        {qmo_file({{1, 1, 1, 0, 0, 0, {2, 2, red}}}), "qmo: a run overflows its matrix"},
        {qmo_file({{1, 1, 1, 0, 0, 0, {red, red}}}), "qmo: the matrix overflows"},
    };
    for (const Case& c : cases) {
        Decoded d(Tv_Format_Qmo, c.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error(), c.error);
    }
    const Bytes whole = qmo_file({{1, 1, 2, 0, 0, 0, {2, 2, red}}});
    for (size_t n = 0; n < whole.size(); ++n) {
        Decoded d(Tv_Format_Qmo, Bytes(whole.begin(), whole.begin() + long(n)));
        EXPECT_FALSE(d.ok) << n;
    }
}

TEST(Binvox, RunsFillTheGridWithTheSecondDimensionFastest) {
    // 2 x 3 x 1: run positions i = b + 3 a; fill i = 3 (a = 1, b = 0) only.
    Decoded d(Tv_Format_Binvox,
              binvox_file("#binvox 1\ndim 2 3 1\ntranslate 1 2 3\nscale 6\ndata\n", {0, 3, 1, 1, 0, 2, 9}));
    // The runs are pairs of value and length: 3 empty, 1 filled and 2 empty make 6 = 2 * 3 * 1
    // cells. The 9 after the full grid must not cause a failure.
    ASSERT_TRUE(d.ok) << d.error();
    EXPECT_EQ(d.mesh.index_count, 36);
    ASSERT_EQ(d.mesh.material_count, 1);
    float lo[3], hi[3];
    d.bounds(lo, hi);
    // Cell (1, 0, 0) scaled by 6 / 3 = 2 and moved by (1, 2, 3).
    EXPECT_FLOAT_EQ(lo[0], 3.0f);
    EXPECT_FLOAT_EQ(hi[0], 5.0f);
    EXPECT_FLOAT_EQ(lo[1], 2.0f);
    EXPECT_FLOAT_EQ(lo[2], 3.0f);
}

TEST(Binvox, HeaderVariantsAndRefusals) {
    const Bytes one = {1, 1};
    // The header has no #binvox line, ends a line with a carriage return and gives scale before
    // dim. The later dim has to win: one run of one cell fills 1 x 1 x 1 but not the 125 cells of
    // 5 x 5 x 5.
    Decoded any_order(Tv_Format_Binvox, binvox_file("scale 0\r\ndim 5 5 5\ndim 1 1 1\ndata\n", one));
    ASSERT_TRUE(any_order.ok) << any_order.error();
    float lo[3], hi[3];
    any_order.bounds(lo, hi);
    EXPECT_FLOAT_EQ(hi[0] - lo[0], 1.0f);  // scale 0 counts as 1
    // A header without dim gets the same text as a dim of 0. The values nan and inf are refused
    // for not being finite, not as a bad line. In {1, 1, 7} the 7 is half a pair, so the grid of 2
    // stays one cell short.
    struct Case {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {{}, "binvox: the file is empty"},
        {binvox_file("#binvox 1\ndim 1 1 1\n", {}), "binvox: the header has no 'data' line, after which the voxel runs begin"},
        {binvox_file("#binvox 1\ndim 1 1 1\ndata", {}), "binvox: the file ends at its 'data' line, before the voxel runs"},
        {binvox_file("dim 1 1\ndata\n", one), "binvox: bad dim line"},
        {binvox_file("colour 1\ndata\n", one), "binvox: unknown header line"},
        {binvox_file("dim 0 1 1\ndata\n", one), "binvox: dimensions out of range"},
        {binvox_file("dim 1025 1 1\ndata\n", one), "binvox: dimensions out of range"},
        {binvox_file("data\n", one), "binvox: dimensions out of range"},
        {binvox_file("dim 1 1 1\nscale nan\ndata\n", one), "binvox: translate or scale is not a finite number"},
        {binvox_file("dim 1 1 1\ntranslate 0 inf 0\ndata\n", one), "binvox: translate or scale is not a finite number"},
        {binvox_file("dim 16 16 16\ndata\n", {1, 255}), "binvox: the runs end before the grid does"},
        {binvox_file("dim 2 1 1\ndata\n", {1, 3}), "binvox: a run overflows the grid"},
        {binvox_file("dim 2 1 1\ndata\n", {1, 1, 7}), "binvox: the runs end before the grid does"},
        {binvox_file("dim 2 1 1\ndata\n", {0, 2}), "binvox: nothing to draw"},
    };
    for (const Case& c : cases) {
        Decoded d(Tv_Format_Binvox, c.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error(), c.error);
    }
}

TEST(Binvox, CancelIsPolledAtRunBoundaries) {
    // A zero run while no cell is done polls the callback.
    auto stop = [](void*) -> int32_t { return 1; };
    // The first pair has length 0, so the count of cells done is still 0 when the second is due.
    // The two pairs would fill the grid, so the failure can come from the callback alone.
    Decoded d(Tv_Format_Binvox, binvox_file("dim 1 1 1\ndata\n", {0, 0, 1, 1}), stop);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error(), "binvox: cancelled");
}
