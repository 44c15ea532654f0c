// MagicaVoxel files built by the test writer, decoded through tv_decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnwick/codecs/voxels/abi.h"
#include "voxels_vox_writer.h"

using tw_vox::Bytes;
using tw_vox::Dict;
using tw_vox::VoxWriter;

namespace {

// Runs the decode in its constructor and frees the mesh when it leaves scope, after a refusal too.
// Pointers taken from the mesh are good only while this object lives.
struct Decoded {
    VoxelMesh mesh{};
    int32_t ok = 0;
    // Both callback arguments default to null, which decodes without polling. No file reader is
    // passed on.
    explicit Decoded(const Bytes& bytes, CancelFn cancel = nullptr, void* user = nullptr) {
        ok = tv_decode(Tv_Format_Vox, bytes.data(), static_cast<int64_t>(bytes.size()), cancel, user, nullptr,
                       nullptr, &mesh);
    }
    ~Decoded() { tv_mesh_free(&mesh); }
    std::string error() const { return mesh.error; }
    // The box of all positions: min x, y, z, max x, y, z.
    std::array<float, 6> bounds(int32_t first = 0, int32_t last = -1) const {
        // A negative end stands for the vertex count; the range runs from first up to but not
        // including last.
        if (last < 0) last = mesh.vertex_count;
        // An empty range returns these start values, a box whose minimum exceeds its maximum, so
        // it cannot match an expected box by accident.
        std::array<float, 6> b = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
        for (int32_t v = first; v < last; ++v)
            for (int a = 0; a < 3; ++a) {
                b[a] = std::min(b[a], mesh.positions[v * 3 + a]);
                b[3 + a] = std::max(b[3 + a], mesh.positions[v * 3 + a]);
            }
        return b;
    }
};

// The smallest file that draws something: one cell with palette index 1. The refusal cases damage
// copies of it.
Bytes one_voxel_file(int version = 150) { return VoxWriter(version).model(1, 1, 1, {{0, 0, 0, 1}}).bytes(); }

void expect_bounds(const std::array<float, 6>& got, const std::array<float, 6>& want, const std::string& what) {
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " component " << i;
}

TEST(VoxFile, RefusalTexts) {
    Bytes header_only = VoxWriter().bytes();  // 20 bytes: reads no chunk
    Bytes bad_magic = one_voxel_file();
    // Bytes 0 to 3 are the magic, so this spoils its last letter.
    bad_magic[3] = 'X';
    Bytes no_main = one_voxel_file();
    // The magic and the version take 8 bytes, so offset 8 is the first letter of the MAIN
    // identifier.
    no_main[8] = 'm';
    Bytes past_file = one_voxel_file();
    // With the last byte gone, the final chunk claims one byte more than the file has.
    past_file.resize(past_file.size() - 1);
    // Four FF bytes read as a signed size are -1. A check that only compared the end of the chunk
    // with the end of the file could let that through.
    Bytes negative = VoxWriter().raw({'A', 'B', 'C', 'D', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}).bytes();
    Bytes short_tail = header_only;
    // A chunk header takes 12 bytes: identifier, content size and children size. Eleven are too
    // few to be read as one, so the result is the same as for the empty file.
    short_tail.insert(short_tail.end(), 11, 0);  // 31 bytes: no chunk is read

    // The content announces two voxels but carries one, together 8 bytes. The second voxel follows
    // as raw bytes after the chunk.
    std::vector<uint8_t> count_bytes;
    tw_vox::put_i32(count_bytes, 2);
    count_bytes.insert(count_bytes.end(), {0, 0, 0, 1});
    // Declared content of 8 bytes, but two voxels need 12; the file has them.
    Bytes past_chunk = VoxWriter().size(1, 1, 1).chunk("XYZI", count_bytes, 8).raw({0, 0, 0, 1}).bytes();

    // The 4097 entries are well formed one by one, so it is their number that gets the dictionary
    // refused.
    Dict big;
    for (int i = 0; i < 4097; ++i) big.emplace_back(std::to_string(i), "v");
    Bytes big_dict = VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).material(1, big).bytes();

    // A hand-made material chunk: its 8 content bytes are the id 1 and a count of one pair. The
    // key's length of 255 then lies past the chunk, at the very end of the file.
    Bytes short_string = VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).raw({'M', 'A', 'T', 'L', 8, 0, 0, 0, 0, 0, 0, 0,
                                                                          1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0})
                              .bytes();

    // Some cases sit right at a limit. A side of 257 is refused, while 256 decodes in a later
    // test. A palette of 1020 bytes is one four-byte colour short of 256. A second voxel list
    // after a finished model has no size of its own, and a voxel count of four FF bytes is -1. A
    // model whose voxels are all outside its size is readable but leaves nothing to draw.
    std::vector<std::pair<Bytes, std::string>> cases = {
        {Bytes(19, 0), "vox: not a MagicaVoxel file"},
        {bad_magic, "vox: not a MagicaVoxel file"},
        {no_main, "vox: no MAIN chunk"},
        {header_only, "vox: the file holds no model (a SIZE chunk and its XYZI voxels)"},
        {short_tail, "vox: the file holds no model (a SIZE chunk and its XYZI voxels)"},
        {past_file, "vox: a chunk runs past the file"},
        {negative, "vox: a chunk runs past the file"},
        {VoxWriter().size(0, 1, 1).bytes(), "vox: a model's size is out of range"},
        {VoxWriter().size(1, 257, 1).bytes(), "vox: a model's size is out of range"},
        {VoxWriter().chunk("SIZE", {1, 0, 0, 0, 1, 0, 0, 0}).bytes(), "vox: a model's size is out of range"},
        {VoxWriter().voxels({{0, 0, 0, 1}}).bytes(), "vox: voxels without a size"},
        {VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).voxels({}).bytes(), "vox: voxels without a size"},
        {past_chunk, "vox: voxel count runs past the chunk"},
        {VoxWriter().size(1, 1, 1).chunk("XYZI", {0xFF, 0xFF, 0xFF, 0xFF}).bytes(),
         "vox: voxel count runs past the chunk"},
        {VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).chunk("RGBA", Bytes(1020, 0)).bytes(), "vox: short palette"},
        {big_dict, "vox: a chunk is malformed"},
        {short_string, "vox: a chunk is malformed"},
        {VoxWriter().size(2, 2, 2).bytes(), "vox: a model has no voxels chunk"},
        {VoxWriter().model(2, 2, 2, {}).bytes(), "vox: nothing to draw"},
        {VoxWriter().model(2, 2, 2, {{2, 0, 0, 1}, {0, 5, 0, 1}}).bytes(), "vox: nothing to draw"},
        {VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).transform(0, 1, {{{"_f", "1024"}}}).shape(1, {{0, {}}}).bytes(),
         "vox: too many animation frames"},
    };
    for (const auto& [bytes, text] : cases) {
        Decoded d(bytes);
        EXPECT_EQ(d.ok, 0) << text;
        EXPECT_EQ(d.error(), text);
        // A refusal must leave the mesh empty, with no half-built geometry next to the error text.
        EXPECT_EQ(d.mesh.positions, nullptr) << text;
        EXPECT_EQ(d.mesh.vertex_count, 0) << text;
    }
}

TEST(VoxFile, VersionsAndUnknownChunksDecodeAlike) {
    // Version 150 files come from older editors, 200 from newer ones; the
    // version is not read. Unknown chunks (rOBJ, IMAP, NOTE...) are skipped.
    Bytes v150 = one_voxel_file(150);
    // The 17 content bytes have an odd length and a meaningless value, so the reader must step
    // over them by the stated size alone. The second unknown chunk has no content.
    Bytes v200 = VoxWriter(200).model(1, 1, 1, {{0, 0, 0, 1}}).chunk("rOBJ", Bytes(17, 0xAB)).chunk("NOTE", {}).bytes();
    Decoded a(v150), b(v200);
    ASSERT_EQ(a.ok, 1) << a.error();
    ASSERT_EQ(b.ok, 1) << b.error();
    // A cube has 6 faces with 4 vertices of their own each, giving 24 vertices, and two triangles
    // a face give 36 indices.
    EXPECT_EQ(a.mesh.vertex_count, 24);
    EXPECT_EQ(b.mesh.vertex_count, 24);
    EXPECT_EQ(a.mesh.index_count, 36);
    EXPECT_EQ(a.mesh.z_up, 1);
    // A still scene carries neither frame tags nor frame parts, and a successful decode leaves the
    // error text empty.
    EXPECT_EQ(a.mesh.frame_tags, nullptr);
    EXPECT_EQ(a.mesh.frame_part_count, 0);
    EXPECT_EQ(a.error(), "");
    // 24 vertices of 3 floats are 72 values, compared exactly because both files should take the
    // same arithmetic.
    EXPECT_TRUE(std::equal(a.mesh.positions, a.mesh.positions + 72, b.mesh.positions));
}

TEST(VoxFile, ModelsAreCentredOnHalfTheirSizeAndScaled) {
    struct Case {
        Bytes file;
        std::array<float, 6> bounds;
    };
    // The expected boxes follow (cell - size / 2) * 0.1 with the division rounded down. For a side
    // of 4, cell 3 starts at (3 - 2) * 0.1 = 0.1; for 256, cell 255 starts at (255 - 128) * 0.1 =
    // 12.7.
    const Case cases[] = {
        // One voxel at (1, 1, 1) of a 3^3 model: shifted by -1 on each axis.
        {VoxWriter().model(3, 3, 3, {{1, 1, 1, 1}}).bytes(), {0, 0, 0, 0.1f, 0.1f, 0.1f}},
        // Size 4: shifted by -2; the occupied box starts at (3, 0, 1).
        {VoxWriter().model(4, 4, 4, {{3, 0, 1, 1}}).bytes(), {0.1f, -0.2f, -0.1f, 0.2f, -0.1f, 0}},
        // 256 on every axis is accepted.
        {VoxWriter().model(256, 256, 256, {{255, 255, 255, 1}}).bytes(), {12.7f, 12.7f, 12.7f, 12.8f, 12.8f, 12.8f}},
        // Voxels outside the model's size are dropped.
        {VoxWriter().model(2, 2, 2, {{0, 0, 0, 1}, {9, 0, 0, 1}}).bytes(), {-0.1f, -0.1f, -0.1f, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Decoded d(c.file);
        ASSERT_EQ(d.ok, 1) << d.error();
        expect_bounds(d.bounds(), c.bounds, "model");
    }
}

TEST(VoxFile, LaterVoxelInTheSameCellWins) {
    // Both cells are written twice. Cell 0 goes from index 1 to 2, and cell 1 goes from 1 to 0,
    // which empties it.
    Decoded d(VoxWriter().model(2, 1, 1, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 2}, {1, 0, 0, 0}}).bytes());
    ASSERT_EQ(d.ok, 1) << d.error();
    EXPECT_EQ(d.mesh.vertex_count, 24);  // one cell left, of palette index 2
    ASSERT_EQ(d.mesh.material_count, 1);
    // Default palette entry 2 is (0xFF, 0xFF, 0xCC).
    EXPECT_NEAR(d.mesh.materials[0].base_colour[2], std::pow((0.8f + 0.055f) / 1.055f, 2.4f), 1e-5f);
}

// Converts an sRGB byte to the linear value that materials store. Up to 0.04045 the curve is a
// straight line, so byte 10 (0.039) is divided by 12.92, while 0x11 (0.067) takes the power
// branch.
float linear(int byte) {
    float c = byte / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

TEST(VoxFile, DefaultAndFilePalettes) {
    // Palette indices 1, 7, 216 and 255 in the default palette.
    Bytes file = VoxWriter().model(4, 1, 1, {{0, 0, 0, 1}, {1, 0, 0, 7}, {2, 0, 0, 216}, {3, 0, 0, 255}}).bytes();
    Decoded d(file);
    ASSERT_EQ(d.ok, 1) << d.error();
    ASSERT_EQ(d.mesh.material_count, 4);
    // One row per voxel in the order of the list above, which is also ascending palette order.
    const float want[4][3] = {{1, 1, 1}, {1, linear(0xCC), 1}, {linear(0xEE), 0, 0}, {linear(0x11), linear(0x11), linear(0x11)}};
    for (int m = 0; m < 4; ++m)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(d.mesh.materials[m].base_colour[c], want[m][c], 1e-5f) << m;
    // Triangles refer to the compact list of four materials, not to palette indices; 216 or 255
    // here would read past the list.
    for (int t = 0; t < d.mesh.index_count / 3; ++t) EXPECT_LT(d.mesh.triangle_materials[t], 4u);

    // An RGBA chunk: colour i becomes entry i + 1. Its declared size may be
    // short when the file holds the bytes.
    std::array<uint32_t, 256> colours{};
    colours[0] = 0x00336699;  // entry 1: r 0x99, g 0x66, b 0x33
    Bytes content;
    // Written low byte first, 0x00336699 becomes 99 66 33 00, so red comes first in the file.
    for (uint32_t v : colours) tw_vox::put_i32(content, v);
    // The last argument overrides the declared size with 4, although all 1024 bytes of colours
    // follow.
    Bytes with_palette = VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).chunk("RGBA", content, 4).bytes();
    Decoded p(with_palette);
    ASSERT_EQ(p.ok, 1) << p.error();
    EXPECT_NEAR(p.mesh.materials[0].base_colour[0], linear(0x99), 1e-5f);
    EXPECT_NEAR(p.mesh.materials[0].base_colour[1], linear(0x66), 1e-5f);
    EXPECT_NEAR(p.mesh.materials[0].base_colour[2], linear(0x33), 1e-5f);
}

TEST(VoxFile, MaterialDictionaries) {
    // The dictionary goes in and the five numbers are what the decoded material must hold. A
    // strength of 0 means that it does not glow.
    struct Case {
        Dict dict;
        float metallic, roughness, transmission, ior, strength;
    };
    // Without a known type the result is roughness 0.8 and refraction 1.5; the type is matched
    // with its case, so _METAL counts as unknown. Numbers may have spaces around them and are
    // clamped, so " 3 " gives roughness 1. Transmission is 1 - _alpha (0.25 gives 0.75) unless
    // _trans is present, which wins. _ior is stored as the amount above 1, so 0.3 gives 1.3. Text
    // that is no finite number falls back to the default.
    const Case cases[] = {
        {{}, 0, 0.8f, 0, 1.5f, 0},
        {{{"_type", "_metal"}}, 1, 0.1f, 0, 1.5f, 0},
        {{{"_type", "_metal"}, {"_metal", "0.25"}, {"_rough", " 3 "}}, 0.25f, 1, 0, 1.5f, 0},
        {{{"_type", "_METAL"}, {"_metal", "1"}}, 0, 0.8f, 0, 1.5f, 0},
        {{{"_type", "_glass"}}, 0, 0.05f, 1, 1.5f, 0},
        {{{"_type", "_glass"}, {"_alpha", "0.25"}}, 0, 0.05f, 0.75f, 1.5f, 0},
        {{{"_type", "_blend"}, {"_trans", "0.5"}, {"_alpha", "0.9"}}, 0, 0.05f, 0.5f, 1.5f, 0},
        {{{"_type", "_glass"}, {"_ior", "0.3"}}, 0, 0.05f, 1, 1.3f, 0},
        {{{"_type", "_glass"}, {"_ior", "abc"}}, 0, 0.05f, 1, 1.5f, 0},
        {{{"_type", "_emit"}, {"_emit", "2"}, {"_flux", "1"}}, 0, 0.8f, 0, 1.5f, 6},
        {{{"_type", "_emit"}}, 0, 0.8f, 0, 1.5f, 1},
        {{{"_type", "_emit"}, {"_emit", "nan"}}, 0, 0.8f, 0, 1.5f, 1},
        // A key given twice keeps the later value.
        {{{"_type", "_metal"}, {"_rough", "0.5"}, {"_rough", "0.2"}}, 1, 0.2f, 0, 1.5f, 0},
    };
    for (const Case& c : cases) {
        // Material 9 belongs to a palette index that no voxel uses, so it must not add a second
        // material to the output.
        Decoded d(VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).material(1, c.dict).material(9, {{"_type", "_emit"}}).bytes());
        ASSERT_EQ(d.ok, 1) << d.error();
        ASSERT_EQ(d.mesh.material_count, 1);
        const VoxelMaterial& m = d.mesh.materials[0];
        // Labels a failure with the first value of the dictionary, which is its type where one is
        // given.
        std::string what = c.dict.empty() ? "no dict" : c.dict[0].second;
        EXPECT_FLOAT_EQ(m.metallic, c.metallic) << what;
        EXPECT_FLOAT_EQ(m.roughness, c.roughness) << what;
        EXPECT_FLOAT_EQ(m.transmission, c.transmission) << what;
        EXPECT_FLOAT_EQ(m.ior, c.ior) << what;
        EXPECT_FLOAT_EQ(m.emission_strength, c.strength) << what;
        // The voxel uses palette entry 1, which is white by default, so the red part of the
        // emission is 1 when the material glows.
        EXPECT_FLOAT_EQ(m.emission[0], c.strength > 0 ? 1.0f : 0.0f) << what;
    }
}

// A transform node 0 over a shape node 1 showing model 0.
Bytes placed(const Dict& frame, int32_t layer = -1, const Dict& attributes = {}) {
    // The chain starts at node 0 because drawing starts there. The layer and the attributes belong
    // to the transform node, so a test can hide the instance through either.
    return VoxWriter()
        .model(1, 1, 1, {{0, 0, 0, 1}})
        .transform(0, 1, {frame}, layer, attributes)
        .shape(1, {{0, {}}})
        .bytes();
}

TEST(VoxScene, TransformsPlaceInstances) {
    struct Case {
        const char* name;
        Bytes file;
        std::array<float, 6> bounds;
    };
    // Untransformed, the voxel fills 0 to 0.1 on each axis. Translations are in voxels and scaled
    // by 0.1, so 10 moves it by 1, and a missing third number counts as 0. In the rotation byte
    // the two lowest bits pick the source axis of x, the next two that of y, and bit 4 negates the
    // x row. So 20 is 4 + 16: the identity with x mirrored, which turns 0..0.1 into -0.1..0 and,
    // after the move, into 0.9..1.
    const Case cases[] = {
        {"translation", placed({{"_t", "10 -20 30"}}), {1, -2, 3, 1.1f, -1.9f, 3.1f}},
        {"two numbers", placed({{"_t", "1 2"}}), {0.1f, 0.2f, 0, 0.2f, 0.3f, 0.1f}},
        {"rotation 4 is the identity", placed({{"_r", "4"}, {"_t", "10 0 0"}}), {1, 0, 0, 1.1f, 0.1f, 0.1f}},
        {"rotation 0 is the identity", placed({{"_r", "0"}, {"_t", "10 0 0"}}), {1, 0, 0, 1.1f, 0.1f, 0.1f}},
        {"rotation 20 mirrors x", placed({{"_r", "20"}, {"_t", "10 0 0"}}), {0.9f, 0, 0, 1, 0.1f, 0.1f}},
        // Rows x <- y, y <- x, z <- z: a swap of x and y.
        {"rotation 1 swaps x and y", placed({{"_r", "1"}, {"_t", "10 0 0"}}), {1, 0, 0, 1.1f, 0.1f, 0.1f}},
    };
    for (const Case& c : cases) {
        Decoded d(c.file);
        ASSERT_EQ(d.ok, 1) << c.name << ": " << d.error();
        expect_bounds(d.bounds(), c.bounds, c.name);
    }
}

TEST(VoxScene, MirroredInstancesStillFaceOutwards) {
    Decoded d(placed({{"_r", "20"}}));
    ASSERT_EQ(d.ok, 1) << d.error();
    for (int t = 0; t < d.mesh.index_count / 3; ++t) {
        // Faces do not share vertices, so the normal of the first corner stands for the whole
        // triangle.
        const uint32_t* i = d.mesh.indices + t * 3;
        const float* a = d.mesh.positions + i[0] * 3;
        const float* b = d.mesh.positions + i[1] * 3;
        const float* c = d.mesh.positions + i[2] * 3;
        float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // A mirrored transform turns the corner order around. Unless the decoder swaps it back,
        // this cross product points into the cube, against the stored normal.
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float* s = d.mesh.normals + i[0] * 3;
        EXPECT_GT(n[0] * s[0] + n[1] * s[1] + n[2] * s[2], 0);
    }
}

TEST(VoxScene, HiddenNodesLayersAndMissingModels) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t vertices;  // 0: "vox: nothing to draw"
    };
    // Drawing walks the graph from node 0, so a file whose graph lacks that node shows nothing. A
    // layer that no LAYR chunk describes counts as visible. A shape naming a model that does not
    // exist is skipped while its sibling is still drawn. Two transforms may lead to the same
    // shape, which is then drawn twice. A shape listing 1024 models without frame keys shows one
    // of them, hence 24 vertices.
    const Case cases[] = {
        {"hidden layer", VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).layer(3, {{"_hidden", "1"}})
                             .transform(0, 1, {{}}, 3).shape(1, {{0, {}}}).bytes(), 0},
        {"visible layer", VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).layer(3, {{"_hidden", "0"}})
                              .transform(0, 1, {{}}, 3).shape(1, {{0, {}}}).bytes(), 24},
        {"layer without LAYR", placed({}, 5), 24},
        {"hidden transform", placed({}, -1, {{"_hidden", "1"}}), 0},
        {"no node 0", VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).transform(4, 1, {{}}).shape(1, {{0, {}}}).bytes(), 0},
        {"model 7 of 3", VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).model(1, 1, 1, {{0, 0, 0, 1}})
                             .model(1, 1, 1, {{0, 0, 0, 1}}).group(0, {1, 2}).shape(1, {{7, {}}})
                             .shape(2, {{2, {}}}).bytes(), 24},
        {"group of two instances", VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).group(0, {1, 2})
                                       .transform(1, 3, {{{"_t", "5 0 0"}}}).transform(2, 3, {{}})
                                       .shape(3, {{0, {}}}).bytes(), 48},
        {"self-naming group", VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).group(0, {0, 1}).shape(1, {{0, {}}}).bytes(),
         24 * 64},  // groups at depths 0..63 reach a shape within depth 64
        {"1024 shape models", VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).transform(0, 1, {{}})
                                  .shape(1, std::vector<std::pair<int32_t, Dict>>(1024, {0, {}})).bytes(), 24},
    };
    for (const Case& c : cases) {
        Decoded d(c.file);
        // A scene with nothing visible is refused with a text, not returned as an empty mesh.
        if (c.vertices == 0) {
            EXPECT_EQ(d.error(), "vox: nothing to draw") << c.name;
        } else {
            ASSERT_EQ(d.ok, 1) << c.name << ": " << d.error();
            EXPECT_EQ(d.mesh.vertex_count, c.vertices) << c.name;
        }
    }
}

TEST(VoxScene, GraphRefusals) {
    Bytes bad_group = VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).bytes();
    // nGRP claiming 100 children with four bytes left in the file.
    Bytes content;
    // Node id 0, an empty dictionary and a child count of 100 come before a single child's four
    // bytes. The count has to be checked against the bytes left before children are read or
    // stored.
    tw_vox::put_i32(content, 0);
    tw_vox::put_dict(content, {});
    tw_vox::put_i32(content, 100);
    content.insert(content.end(), 4, 0);
    bad_group = VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).chunk("nGRP", content).bytes();
    // 1025 models in a shape are one more than the previous test decodes. A group naming itself
    // twice doubles the visits at each depth, so the depth limit alone would still allow about
    // 2^64 of them and a limit on visits is needed. The group above that names itself once adds
    // just one more branch per depth, which is why that one decodes.
    const std::pair<Bytes, std::string> cases[] = {
        {VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).transform(0, 1, std::vector<Dict>(1025)).bytes(),
         "vox: bad frame count"},
        {bad_group, "vox: bad group"},
        {VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).shape(0, std::vector<std::pair<int32_t, Dict>>(1025, {0, {}})).bytes(),
         "vox: bad shape"},
        // Each visit of node 0 visits it twice more: past the visit limit.
        {VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).group(0, {0, 0}).bytes(),
         "vox: the scene graph names more nodes than a scene may"},
    };
    for (const auto& [file, text] : cases) {
        Decoded d(file);
        EXPECT_EQ(d.ok, 0);
        EXPECT_EQ(d.error(), text);
    }
}

// Lets as many polls pass as the counter says and cancels on the next. Starting from 4, the polls
// leave 3, 2, 1 and 0, and the fifth leaves -1 and returns 1.
int32_t cancel_at(void* user) {
    auto* calls = static_cast<int*>(user);
    return --*calls < 0 ? 1 : 0;
}

TEST(VoxScene, CancelStopsTheDecode) {
    // A budget of 0 cancels on the first poll, so even a still scene with one voxel has to poll.
    int calls = 0;
    Decoded still(one_voxel_file(), cancel_at, &calls);
    EXPECT_EQ(still.error(), "vox: cancelled");

    // Animation: one poll per frame; the fifth poll, before frame 4, stops it.
    Bytes animated = VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).transform(0, 1, {{{"_f", "0"}}, {{"_f", "9"}}})
                         .shape(1, {{0, {}}}).bytes();
    calls = 4;
    Decoded frames(animated, cancel_at, &calls);
    EXPECT_EQ(frames.error(), "vox: cancelled");
    // Exactly -1 shows that polling ended with the call that cancelled; one more poll would leave
    // -2.
    EXPECT_EQ(calls, -1);
    // The keys reach frame 9, which makes ten frames, and a budget of ten polls is enough to
    // finish them.
    calls = 10;
    Decoded whole(animated, cancel_at, &calls);
    EXPECT_EQ(whole.ok, 1) << whole.error();
}

TEST(VoxAnimation, ModelsWithoutAGraphPlayOneAfterAnother) {
    // There are two models and no scene nodes, so each model becomes a frame of its own.
    Decoded d(VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).model(2, 1, 1, {{0, 0, 0, 2}, {1, 0, 0, 2}}).bytes());
    ASSERT_EQ(d.ok, 1) << d.error();
    ASSERT_EQ(d.mesh.frame_part_count, 2);
    // Each frame takes three samples, so two frames give six.
    ASSERT_EQ(d.mesh.sample_count, 6);
    EXPECT_STREQ(d.mesh.clip_name, "Frames");
    EXPECT_STREQ(d.mesh.frame_parts[0].name, "frame 0");
    EXPECT_STREQ(d.mesh.frame_parts[1].name, "frame 1");
    ASSERT_NE(d.mesh.frame_tags, nullptr);
    // The second model's two cells share a colour and merge into one box, so both frames have 24
    // vertices.
    EXPECT_EQ(d.mesh.vertex_count, 48);
    for (int v = 0; v < 48; ++v) EXPECT_EQ(d.mesh.frame_tags[v], v < 24 ? 0 : 1);
    // Rows are samples and columns are parts. Part 0 is shown for samples 0 to 3 and part 1 from
    // sample 3 on, so both are at full size in the sample where they change over.
    const float scales[6][2] = {{1, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 1}};
    for (int t = 0; t < 6; ++t)
        for (int k = 0; k < 2; ++k) {
            // Keys are stored sample by sample, with one key per part inside each sample.
            const VoxelFrameKey& key = d.mesh.frame_keys[t * 2 + k];
            EXPECT_EQ(key.scale[0], scales[t][k]) << "sample " << t << " part " << k;
            // A part is hidden by its scale alone; its translation stays at its pivot, so it
            // shrinks in place.
            EXPECT_EQ(key.translation[0], d.mesh.frame_parts[k].pivot[0]);
        }
    // The rest pose shows the first frame and hides the others.
    EXPECT_EQ(d.mesh.frame_parts[0].scale[0], 1);
    EXPECT_EQ(d.mesh.frame_parts[1].scale[0], 0);

    // Frame 1 rests shrunk to its pivot; its inverse matrix followed by
    // translate(pivot) gives back the full-size vertex.
    const VoxelFramePart& part = d.mesh.frame_parts[1];
    // Model 1 is 2x1x1 and shifted by (-1, 0, 0): x runs over -0.1..0.1, y over 0..0.1.
    EXPECT_NEAR(part.pivot[0], 0.0f, 1e-6f);
    EXPECT_NEAR(part.pivot[1], 0.05f, 1e-6f);
    float full_min_x = 1e30f, full_max_x = -1e30f;
    for (int v = 24; v < 48; ++v) {
        const float* p = d.mesh.positions + v * 3;
        // Half the box is 0.1 wide and the hidden part rests at 0.0001 of its size, so its
        // vertices lie within 0.00001 of the pivot, plus room for rounding.
        EXPECT_LE(std::fabs(p[0] - part.pivot[0]), 0.1f * 0.0001f + 1e-7f);
        const float* m = part.inverse_matrix;
        // The matrix is column-major: m[0] scales x and m[12] moves it. Only the x row is worked
        // out, without y and z terms, since the matrix holds no rotation.
        float x = m[0] * p[0] + m[12] + part.pivot[0];
        full_min_x = std::min(full_min_x, x);
        full_max_x = std::max(full_max_x, x);
    }
    // The inverse enlarges the resting positions about 10,000 times and their rounding errors with
    // them, hence a tolerance of 0.001 instead of the tighter one used for the pivot.
    EXPECT_NEAR(full_min_x, -0.1f, 1e-3f);
    EXPECT_NEAR(full_max_x, 0.1f, 1e-3f);
}

TEST(VoxAnimation, KeyframesChooseTheFrameInEffect) {
    // Transform keys at 0 (x = 0) and 10 (x = 100 voxels): frames 0..9 use the
    // first, 10 the second. A shape switching models at frame 2.
    Bytes file = VoxWriter()
                     .model(1, 1, 1, {{0, 0, 0, 1}})
                     .model(3, 1, 1, {{0, 0, 0, 1}, {2, 0, 0, 1}})
                     .transform(0, 1, {{{"_f", "0"}}, {{"_f", "10"}, {"_t", "100 0 0"}}})
                     .shape(1, {{0, {{"_f", "0"}}}, {1, {{"_f", "2"}}}})
                     .bytes();
    Decoded d(file);
    ASSERT_EQ(d.ok, 1) << d.error();
    // Frames run from 0 to the last key, so a key at 10 makes 11 frames, and three samples each
    // make 33.
    ASSERT_EQ(d.mesh.frame_part_count, 11);
    EXPECT_EQ(d.mesh.sample_count, 33);
    // Keys are indexed by sample * parts + part; this is the last part in the last sample, where
    // it must be shown.
    EXPECT_EQ(d.mesh.frame_keys[32 * 11 + 10].scale[0], 1);
    // Frames 0 and 1 show the one-voxel model (6 quads), frames 2 on the two
    // separate voxels of model 1 (12 quads).
    std::vector<int> per_frame(11);
    ASSERT_NE(d.mesh.frame_tags, nullptr);
    // at() throws for a tag outside 0 to 10 instead of writing past the counters.
    for (int v = 0; v < d.mesh.vertex_count; ++v) ++per_frame.at(d.mesh.frame_tags[v]);
    const std::vector<int> want = {24, 24, 48, 48, 48, 48, 48, 48, 48, 48, 48};
    EXPECT_EQ(per_frame, want);
    const VoxelFramePart* parts = d.mesh.frame_parts;
    // Frames 2 to 9 share both the model and the transform key, so their pivots agree. Frame 10
    // changes only the translation, by 100 voxels * 0.1 = 10.
    EXPECT_NEAR(parts[9].pivot[0], parts[2].pivot[0], 1e-6f);
    EXPECT_NEAR(parts[10].pivot[0] - parts[9].pivot[0], 10.0f, 1e-4f);

    // A transform whose only key is at frame 3 applies from frame 0 on.
    Decoded late(VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).transform(0, 1, {{{"_f", "3"}, {"_t", "50 0 0"}}})
                     .shape(1, {{0, {}}}).bytes());
    ASSERT_EQ(late.ok, 1) << late.error();
    // The only key is at frame 3, so frames 0 to 3 exist, and the earlier ones borrow that key.
    ASSERT_EQ(late.mesh.frame_part_count, 4);
    // 50 voxels * 0.1 is 5, and the middle of the voxel adds 0.05.
    EXPECT_NEAR(late.mesh.frame_parts[0].pivot[0], 5.05f, 1e-4f);

    // Keys of frame 0 only make a still scene.
    Decoded still(placed({{"_f", "0"}, {"_t", "1 0 0"}}));
    ASSERT_EQ(still.ok, 1);
    EXPECT_EQ(still.mesh.frame_part_count, 0);
    EXPECT_EQ(still.mesh.frame_tags, nullptr);
}

TEST(VoxAnimation, AFrameWithoutGeometryStillGetsItsPart) {
    // Model 1 is empty: frame 1 has no vertex, pivot (0, 0, 0).
    Decoded d(VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).model(1, 1, 1, {}).bytes());
    ASSERT_EQ(d.ok, 1) << d.error();
    // The empty frame keeps its part, so part numbers still match frame numbers and the sample
    // count stays at three per frame.
    ASSERT_EQ(d.mesh.frame_part_count, 2);
    // With no vertices there is no box to take a middle from, so the pivot must be a plain 0 and
    // not a leftover of the search's start values.
    EXPECT_EQ(d.mesh.frame_parts[1].pivot[0], 0);
    EXPECT_EQ(d.mesh.sample_count, 6);
}

}  // namespace

namespace {

// Writes the fuzzer's seed files when run by hand, with TW_VOX_SEEDS naming
// the folder (testdata/fuzz/voxels_fuzz) and the options
// --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'.
TEST(VoxFile, DISABLED_WriteFuzzSeeds) {
    // The DISABLED_ prefix keeps this out of normal runs, since it writes to disk. Run without the
    // variable, it stops at the check below before any file is opened.
    const char* folder = std::getenv("TW_VOX_SEEDS");
    ASSERT_NE(folder, nullptr);
    std::array<uint32_t, 256> colours{};
    // Red, the low byte, falls from 255 to 0, and the top byte is FF. i * 7 outgrows one byte from
    // i = 37 on and carries into blue: i = 40 gives 280 = 0x118 and the colour 0xFF0118D7.
    for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | uint32_t(i * 7) << 8 | uint32_t(255 - i);
    // The seeds cover different paths through the decoder: a plain model, an unknown chunk, a
    // palette with materials, a graph with a hidden layer and a mirrored instance, and both kinds
    // of animation.
    const std::pair<const char*, Bytes> seeds[] = {
        {"one_voxel.vox", one_voxel_file()},
        {"version_200.vox", VoxWriter(200).model(2, 2, 2, {{0, 0, 0, 1}, {1, 1, 1, 2}}).chunk("rOBJ", Bytes(8, 1)).bytes()},
        {"palette_materials.vox", VoxWriter().model(3, 1, 1, {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}}).palette(colours)
                                      .material(1, {{"_type", "_metal"}, {"_rough", "0.3"}})
                                      .material(2, {{"_type", "_glass"}, {"_ior", "0.4"}, {"_alpha", "0.5"}})
                                      .material(3, {{"_type", "_emit"}, {"_emit", "2"}, {"_flux", "1"}}).bytes()},
        {"scene_graph.vox", VoxWriter().model(2, 2, 1, {{0, 0, 0, 1}, {1, 1, 0, 2}}).layer(1, {{"_hidden", "1"}})
                                .group(0, {1, 2, 3}).transform(1, 4, {{{"_t", "4 0 0"}, {"_r", "20"}}})
                                .transform(2, 4, {{{"_t", "-4 2 1"}}}).transform(3, 4, {{}}, 1)
                                .shape(4, {{0, {}}}).bytes()},
        {"animation_models.vox", VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).model(2, 1, 1, {{0, 0, 0, 2}, {1, 0, 0, 2}}).bytes()},
        {"animation_keys.vox", VoxWriter().model(1, 1, 1, {{0, 0, 0, 1}}).model(1, 2, 1, {{0, 1, 0, 3}})
                                   .transform(0, 1, {{{"_f", "0"}}, {{"_f", "3"}, {"_t", "5 0 0"}}})
                                   .shape(1, {{0, {{"_f", "0"}}}, {1, {{"_f", "2"}}}}).bytes()},
    };
    for (const auto& [name, bytes] : seeds) {
        // Binary mode keeps newline translation away from the bytes. The folder has to exist
        // already, because fopen does not create it, and a file of the same name is overwritten.
        std::FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

namespace {

// A solid block of side n, its colours alternating cell by cell when
// `checkered` (so that no two faces merge) or all one.
Bytes solid_block(uint8_t n, bool checkered, bool scene_graph) {
    // x + y + z changes parity with each step along an axis, so face neighbours in a checkered
    // block get palette indices 1 and 2 in turn.
    std::vector<tw_vox::Voxel> cells;
    for (uint8_t z = 0; z < n; ++z)
        for (uint8_t y = 0; y < n; ++y)
            for (uint8_t x = 0; x < n; ++x)
                cells.push_back({x, y, z, uint8_t(checkered ? 1 + (x + y + z) % 2 : 1)});
    VoxWriter w;
    w.model(n, n, n, cells);
    // Transform, group, transform and shape form one chain that places the model once without
    // moving it, so the result must match that of the file without a graph.
    if (scene_graph) w.transform(0, 1, {{}}).group(1, {2}).transform(2, 3, {{{"_t", "0 0 0"}}}).shape(3, {{0, {}}});
    return w.bytes();
}

}  // namespace

// A solid block shows its outer faces and nothing inside: six faces of n x n
// cells, merged into six rectangles when the block is of one colour, in a
// file without a scene graph and in one that places the model once.
TEST(VoxFile, SolidBlockEmitsOnlyItsOuterFaces) {
    const uint8_t n = 60;  // 216,000 voxels: the mesher's threads run
    // A checkered block has 6 * 60 * 60 = 21,600 outer faces and so 43,200 triangles. If inner
    // faces were drawn too, there would be 6 * 216,000 cell faces. In one colour each side merges
    // into a single rectangle, giving 12 triangles.
    struct Case {
        bool checkered, scene_graph;
        int32_t triangles;
    } cases[] = {
        {true, false, 2 * 6 * n * n},
        {true, true, 2 * 6 * n * n},
        {false, false, 12},
        {false, true, 12},
    };
    for (const Case& c : cases) {
        Decoded d(solid_block(n, c.checkered, c.scene_graph));
        ASSERT_TRUE(d.ok) << d.error();
        EXPECT_EQ(d.mesh.index_count / 3, c.triangles) << c.checkered << " " << c.scene_graph;
        // Each rectangle has four vertices and two triangles, so there are twice as many vertices
        // as triangles: 86,400 for the checkered block and 24 for the plain one.
        EXPECT_EQ(d.mesh.vertex_count, c.triangles * 2) << c.checkered << " " << c.scene_graph;
    }
}
