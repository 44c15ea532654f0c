/*
 * Builds binary crate files in memory and checks how they are decompressed, validated and turned
 * into a layer. The lowest tests use hand-written bytes for blocks and integer streams, the middle
 * ones patch or cut a small valid crate, and the last compare whole scenes. The same cube scene is
 * written as text and as a crate, so the two builders must change together. Both go through the
 * public decoder, and the resulting geometry and materials are compared. Where liblz4 is present,
 * its output also serves as input, so the decompressor is tested on matches that the test writer
 * did not make.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "crate_writer.h"
#include "usdz_writer.h"
#if TW_HAVE_LIBLZ4
#include <lz4.h>
#endif
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/usd/crate_coding.h"
#include "tarnwick/import/usd/usd_model.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;
using namespace tarnwick::usd;
using crate_test::Bytes;
using crate_test::CrateWriter;
using crate_test::put;
using crate_test::rep;

namespace {

std::string read_crate(const Bytes& b, Layer& layer) { return read_crate_layer(b, layer); }

// For tests that care about the message alone; the layer is thrown away.
std::string read_crate(const Bytes& b) {
    Layer layer;
    return read_crate(b, layer);
}

// A crate holding only the pseudo-root and the prim /World.
Bytes minimal_crate() {
    // Path 0 is the root and is used without being created first. Other paths are made from the
    // index of their parent, so parents have to come first.
    CrateWriter w;
    w.spec(0, 7, {{"defaultPrim", w.inline_token("World")}});
    const uint32_t world = w.path(0, "World");
    w.spec(world, 6, {{"typeName", w.inline_token("Xform")}});
    return w.finish();
}

}  // namespace

TEST(CrateCoding, BlocksAndChunks) {
    // A return of zero bytes means failure, so an empty expected output can stand for a refused
    // block.
    struct Case {
        Bytes input;
        size_t capacity;
        Bytes output;  // empty: the block fails
    };
    // The first byte is the number of chunks. Zero means one bare block; otherwise each chunk has
    // a four-byte length in front. In a block, the high half of the token counts literals and the
    // low half is the match length minus four. So 0x13 with 'a' and offset 1 writes one literal
    // and 3 + 4 = 7 copies, eight bytes in total.
    const Case cases[] = {
        {{}, 8, {}},
        {{0}, 8, {}},
        {{128, 0x10, 'a'}, 8, {}},
        {{0, 0x30, 'a', 'b', 'c'}, 8, {'a', 'b', 'c'}},
        // A literal, then a match of offset 1 that repeats it (run length).
        {{0, 0x13, 'a', 1, 0}, 16, Bytes(8, 'a')},
        // A match before anything was written.
        {{0, 0x04, 1, 0}, 16, {}},
        // A literal run past the capacity, although the input holds it.
        {{0, 0x40, 'a', 'b', 'c', 'd'}, 3, {}},
        // Two chunks, each its own block.
        {{2, 2, 0, 0, 0, 0x10, 'x', 2, 0, 0, 0, 0x10, 'y'}, 8, {'x', 'y'}},
        {{1, 0, 0, 0, 0, 0x10, 'x'}, 8, {}},
        {{1, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 'x'}, 8, {}},
        {{1, 9, 0, 0, 0, 0x10, 'x'}, 8, {}},
        // A chunk that claims more output than its span holds room for.
        {{1, 4, 0, 0, 0, 0x13, 'a', 1, 0}, 4, {}},
    };
    for (const Case& c : cases) {
        // The filler makes a wrong count visible: bytes reported as written but left untouched
        // would still be 0xEE.
        Bytes out(c.capacity, 0xEE);
        const size_t got = decompress_block(c.input, out);
        EXPECT_EQ(got, c.output.size());
        // Cuts off the unused capacity so that the comparison covers the reported bytes alone.
        out.resize(got);
        EXPECT_EQ(out, c.output);
    }
}

TEST(CrateCoding, IntegerStreams) {
    struct Case {
        Bytes coded;
        size_t n;
        std::vector<int32_t> values;  // empty with n > 0: the stream fails
    };
    // A stream holds the common difference, then two-bit codes packed from the low end of each
    // byte, then the differences that are not the common one. Codes 1, 2 and 3 stand for 8, 16 and
    // 32 bits. 0x15 holds three codes of 1, so the bytes 1, 2 and 0xFF add 1, 2 and -1 and give 1,
    // 3, 2. In the third row the sum passes the 32-bit maximum and has to wrap.
    const Case cases[] = {
        // The common value is a difference, not a value.
        {{5, 0, 0, 0, 0x00}, 4, {5, 10, 15, 20}},
        {{0, 0, 0, 0, 0x15, 1, 2, 0xFF}, 3, {1, 3, 2}},
        // A 16-bit and a 32-bit difference.
        {{0, 0, 0, 0, 0x0E, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}, 2, {256, int32_t(0x800000FF)}},
        // Shorter than its codes, or than the differences they name.
        {{0, 0, 0, 0}, 4, {}},
        {{0, 0, 0, 0, 0x03}, 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> out(c.n, 0);
        const bool ok = decode_int32s(c.coded, c.n, out.data());
        EXPECT_EQ(ok, !c.values.empty());
        // The contents are compared on success alone, as a failed stream makes no promise about
        // the output array.
        if (ok) {
            EXPECT_EQ(out, c.values);
        }
    }
    int64_t wide[2];
    // The 64-bit form has an eight-byte common difference, and its codes name wider fields: 1 is
    // 16 bits and 2 is 32 bits. 0x09 holds code 1, then code 2, so 0xFFFF adds -1 and the next
    // four bytes add 2, giving -1 and 1.
    const Bytes coded64{0, 0, 0, 0, 0, 0, 0, 0, 0x09, 0xFF, 0xFF, 2, 0, 0, 0};
    ASSERT_TRUE(decode_int64s(coded64, 2, wide));
    EXPECT_EQ(wide[0], -1);
    EXPECT_EQ(wide[1], 1);
    // n = 0 does not look at the input; a compressed round trip.
    EXPECT_TRUE(decompress_int32s({}, 0, nullptr));
    // Chosen for its differences: 7, -10, 100003, 0 and -100000 mix small, large, negative and
    // zero steps.
    const std::vector<int32_t> values{7, -3, 100000, 100000, 0};
    // The leading zero marks a single block without chunk lengths, which the compressed data must
    // have in front.
    Bytes block{0};
    const Bytes lz = crate_test::literal_lz4(crate_test::code_int32s(values));
    block.insert(block.end(), lz.begin(), lz.end());
    std::vector<int32_t> back(values.size());
    ASSERT_TRUE(decompress_int32s(block, values.size(), back.data()));
    EXPECT_EQ(back, values);
}

TEST(CrateReader, BootstrapAndSections) {
    Bytes base = minimal_crate();
    // Overwrites bytes in a copy and keeps the length, so a row differs from the valid crate in
    // one field. The patch must fit inside the file, because the copy does not grow it.
    auto with = [&](size_t at, std::vector<uint8_t> patch) {
        Bytes b = base;
        std::copy(patch.begin(), patch.end(), b.begin() + long(at));
        return b;
    };
    uint64_t toc = 0;
    // The table of contents is found through the eight-byte offset at byte 16. Its position
    // depends on what the writer put before it, so it is read back and not assumed.
    std::memcpy(&toc, base.data() + 16, 8);
    auto toc_bytes = [](uint64_t v) {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    // A header of the minimum length with a table offset of zero. The section count is then read
    // from the signature itself, which makes a huge number.
    Bytes only_header(88, 0);
    std::memcpy(only_header.data(), "PXR-USDC", 8);
    only_header[9] = 8;
    struct Case {
        Bytes bytes;
        const char* error;
    };
    // The table starts with an eight-byte count, followed by entries that open with a name and
    // hold the section's size 24 bytes in. A count of 65 is refused outright, while 7 is plausible
    // but needs more entries than the file has. An offset equal to the file size already lies
    // outside.
    const Case cases[] = {
        {Bytes(base.begin(), base.begin() + 87), "usd: file is too short to be a crate"},
        {only_header, "usd: crate names an unusable section count"},
        {with(0, {'P', 'X', 'R', '-', 'U', 'S', 'D', 'X'}), "usd: not a crate file"},
        {with(8, {0, 3, 9}), "usd: crate version 0.3.9 predates the compressed sections this reader understands"},
        {with(8, {0, 10, 0}), ""},
        {with(8, {1, 0, 0}), ""},
        {with(16, toc_bytes(base.size())), "usd: crate table of contents is outside the file"},
        {with(size_t(toc), toc_bytes(65)), "usd: crate names an unusable section count"},
        {with(size_t(toc), toc_bytes(7)), "usd: crate table of contents is truncated"},
        // The first section's name made TOKENSX.
        {with(size_t(toc) + 8 + 6, {'X'}), "usd: crate has no TOKENS section"},
        // Its size one past the end of the file.
        {with(size_t(toc) + 8 + 24, toc_bytes(base.size())), "usd: crate section lies outside the file"},
        {base, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(read_crate(c.bytes), c.error);

    // Cut at every byte: a text always, never a crash.
    for (size_t n = 0; n < base.size(); ++n) {
        Layer layer;
        const std::string e = read_crate(Bytes(base.begin(), base.begin() + long(n)), layer);
        // An empty message is let through. Where there is one, the prefix shows that it was
        // phrased by the reader and did not come from some library exception.
        if (!e.empty()) {
            EXPECT_EQ(e.substr(0, 5), "usd: ") << n;
        }
    }
}

TEST(CrateReader, ValuesAndPrimTree) {
    CrateWriter w;
    w.spec(0, 7, {{"defaultPrim", w.inline_token("World")},
                  {"upAxis", w.inline_token("Z")},
                  {"metersPerUnit", w.double_value(0.01)},
                  {"startTimeCode", w.double_value(-10)}});
    // The child's spec comes first in the file: the depth sort puts its parent first.
    const uint32_t world = w.path(0, "World");
    const uint32_t ball = w.path(world, "Ball");
    // Variants are stored as path elements in braces, below the prim that owns them.
    const uint32_t red = w.path(ball, "{shade=red}");
    const uint32_t blue = w.path(ball, "{shade=blue}");
    // Without the closing brace the element is no variant, and it is expected back as an ordinary
    // child with this name.
    const uint32_t broken = w.path(world, "{broken");
    // This path exists just so that another can hang below it; it gets no spec.
    const uint32_t orphan_parent = w.path(0, "Nobody");
    const uint32_t orphan = w.path(orphan_parent, "Orphan");
    w.spec(ball, 6, {{"specifier", w.inline_int(42, 2)}, {"typeName", w.inline_token("Sphere")},
                     {"variantSelection", w.variant_selection("shade", "blue")}});
    w.spec(world, 6, {{"specifier", w.inline_int(42, 7)}, {"active", rep(1, 0, crate_test::rep_inlined)}});
    w.spec(red, 10, {});
    w.spec(blue, 10, {});
    w.spec(broken, 6, {});
    w.spec(orphan, 6, {});
    // The last argument marks the path as a property of its parent and not a child prim.
    const uint32_t a = w.path(world, "a", true);
    const uint32_t b = w.path(world, "b", true);
    const uint32_t r = w.path(world, "r", true);
    const uint32_t q = w.path(world, "q", true);
    const uint32_t ts = w.path(world, "ts", true);
    const uint32_t big = w.path(world, "big", true);
    w.spec(a, 1, {{"typeName", w.inline_token("int[]")},
                  {"default", w.ints({1, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, true)},
                  {"interpolation", w.inline_token("vertex")}});
    w.spec(b, 1, {{"default", w.float_value(1.0f)}});
    // Two specs share one path. The reader has to combine them into a single property that is a
    // relationship and carries the target.
    w.spec(r, 1, {});
    w.spec(r, 8, {{"targetPaths", w.path_list({ball})}});
    {
        Bytes quat;
        // Arrays start with their element count. The four floats that follow have the real part
        // first, so this is the identity rotation.
        put<uint64_t>(quat, 1);
        for (float f : {1.f, 0.f, 0.f, 0.f}) put(quat, f);
        w.spec(q, 1, {{"default", w.at(17, quat, crate_test::rep_array)}});
    }
    // Has both samples and a default; as in the text reader, the samples must win.
    w.spec(ts, 1, {{"timeSamples", w.time_samples({0, 10}, {w.float_value(1), w.float_value(2)})},
                   {"default", w.float_value(5)}});
    {
        Bytes huge;
        // Claims 2^28 + 1 elements with no data behind them. The reader must refuse the count
        // before reserving memory for it, and lose this value alone, not the layer.
        put<uint64_t>(huge, 268435457);
        w.spec(big, 1, {{"default", w.at(24, huge, crate_test::rep_array)}});
    }
    Layer layer;
    ASSERT_EQ(read_crate(w.finish(), layer), "");
    EXPECT_EQ(layer.default_prim, "World");
    EXPECT_EQ(layer.up_axis, "Z");
    EXPECT_DOUBLE_EQ(layer.meters_per_unit, 0.01);
    EXPECT_TRUE(layer.has_time_range);
    EXPECT_DOUBLE_EQ(layer.start_time_code, -10);
    ASSERT_EQ(layer.root.children.size(), 1u);  // Nobody has no spec: Orphan is dropped
    const PrimSpec& wp = layer.root.children[0];
    // World was written with specifier 7, which names nothing known and falls back to def. The
    // child has 2, which reads as class.
    EXPECT_EQ(wp.specifier, "def");
    EXPECT_FALSE(wp.active);
    // Ball and {broken remain. The two variant paths are not children of Ball but are gathered in
    // its variant set, checked below.
    ASSERT_EQ(wp.children.size(), 2u);
    EXPECT_EQ(wp.children[1].name, "{broken");
    const PrimSpec& bp = wp.children[0];
    EXPECT_EQ(bp.specifier, "class");
    EXPECT_EQ(bp.type_name, "Sphere");
    EXPECT_EQ(bp.variant_selections.at("shade"), "blue");
    ASSERT_EQ(bp.variant_sets.size(), 1u);
    // The element {shade=red} is split at the equals sign into set and variant name, so both paths
    // land in the one set.
    EXPECT_EQ(bp.variant_sets[0].name, "shade");
    ASSERT_EQ(bp.variant_sets[0].variants.size(), 2u);
    EXPECT_EQ(bp.variant_sets[0].variants[1].name, "blue");
    EXPECT_EQ(wp.find_property("a")->value.as_int_array(),
              (std::vector<int32_t>{1, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(wp.find_property("a")->interpolation(), "vertex");
    double one = 0;
    ASSERT_TRUE(wp.find_property("b")->value.as_double(one));
    EXPECT_EQ(one, 1.0);
    EXPECT_TRUE(wp.find_property("r")->is_relationship);
    // Targets are stored as path indices and come back as full text paths.
    EXPECT_EQ(wp.find_property("r")->targets, std::vector<std::string>{"/World/Ball"});
    // Real part last, as the text reader keeps it.
    const Vec4 qv = wp.find_property("q")->value.data->float4s.at(0);
    EXPECT_EQ(qv.w, 1.f);
    EXPECT_EQ(qv.x, 0.f);
    EXPECT_EQ(wp.find_property("ts")->value.kind, ValueKind::TimeSamples);
    EXPECT_EQ(wp.find_property("ts")->value.sample_at(10).number, 2.0);
    // The property is still there, with its value left unset.
    EXPECT_EQ(wp.find_property("big")->value.kind, ValueKind::None);
}

namespace {

// Eight corners as a flat list, three numbers per point. Both scene builders use these arrays, so
// the geometry cannot drift apart between the formats.
const std::vector<float> cube_points{-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
const std::vector<int32_t> cube_counts{4, 4, 4, 4, 4, 4};
const std::vector<int32_t> cube_indices{0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 2, 3, 7, 6, 1, 2, 6, 5, 0, 4, 7, 3};
// One normal per face, in the order of the faces in cube_indices: the first face is 0, 3, 2, 1 at
// z = -1 and has the normal (0, 0, -1). Reordering the faces means reordering these.
const std::vector<float> cube_normals{0, 0, -1, 0, 0, 1, 0, -1, 0, 0, 1, 0, 1, 0, 0, -1, 0, 0};
// Eight pairs, one per corner point and not per face corner, which is what vertex interpolation
// expects.
const std::vector<float> cube_uvs{0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1};

// Writes a flat list as USD array text: 1, 2, 3, 4 in groups of 2 gives [(1, 2), (3, 4)], and a
// group of 1 leaves out the parentheses. The length must be a multiple of the group, or the last
// parenthesis stays open.
template <typename T>
std::string list(const std::vector<T>& v, size_t group) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (group > 1 && i % group == 0) s += "(";
        s += std::to_string(v[i]);
        if (group > 1 && i % group == group - 1) s += ")";
        s += i + 1 < v.size() ? ", " : "";
    }
    return s + "]";
}

// One scene: a cube under a moved and turned Xform, scaled by its selected
// variant, with per-face normals, vertex texture coordinates and a red
// UsdPreviewSurface.
std::string scene_usda() {
    // Both variants scale the cube by different amounts, so picking the wrong one, or none, shows
    // up in the size of the result.
    return "#usda 1.0\n(\n defaultPrim = \"World\"\n metersPerUnit = 0.5\n)\n"
           "def Xform \"World\" {\n double3 xformOp:translate = (1, 2, 3)\n float xformOp:rotateZ = 30\n"
           " uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateZ\"]\n"
           " def Mesh \"Cube\" ( variants = { string size = \"big\" } ) {\n"
           "  point3f[] points = " + list(cube_points, 3) + "\n  int[] faceVertexCounts = " + list(cube_counts, 1) +
           "\n  int[] faceVertexIndices = " + list(cube_indices, 1) + "\n  normal3f[] normals = " +
           list(cube_normals, 3) + " ( interpolation = \"uniform\" )\n  texCoord2f[] primvars:st = " +
           list(cube_uvs, 2) + " ( interpolation = \"vertex\" )\n  rel material:binding = </World/Looks/Red>\n"
           "  variantSet \"size\" = {\n   \"big\" { float3 xformOp:scale = (2, 2, 2)\n"
           "    uniform token[] xformOpOrder = [\"xformOp:scale\"] }\n"
           "   \"small\" { float3 xformOp:scale = (0.5, 0.5, 0.5)\n"
           "    uniform token[] xformOpOrder = [\"xformOp:scale\"] }\n  }\n }\n"
           " def Scope \"Looks\" {\n  def Material \"Red\" {\n"
           "   token outputs:surface.connect = </World/Looks/Red/S.outputs:surface>\n"
           "   def Shader \"S\" {\n    uniform token info:id = \"UsdPreviewSurface\"\n"
           "    color3f inputs:diffuseColor = (1, 0, 0)\n    float inputs:roughness = 0.25\n   }\n  }\n }\n}\n";
}

// The crate counterpart of scene_usda. The compressor is a parameter so that the same scene can be
// stored as plain literals or as real compressed data; the contents must not depend on it.
Bytes scene_usdc(CrateWriter::Compressor compress = crate_test::literal_lz4) {
    CrateWriter w(std::move(compress));
    w.spec(0, 7, {{"defaultPrim", w.inline_token("World")}, {"metersPerUnit", w.double_value(0.5)}});
    const uint32_t world = w.path(0, "World");
    w.spec(world, 6, {{"specifier", w.inline_int(42, 0)}, {"typeName", w.inline_token("Xform")}});
    w.spec(w.path(world, "xformOp:translate", true), 1, {{"default", w.double3(1, 2, 3)}});
    w.spec(w.path(world, "xformOp:rotateZ", true), 1, {{"default", w.float_value(30)}});
    w.spec(w.path(world, "xformOpOrder", true), 1,
           {{"default", w.token_vector({"xformOp:translate", "xformOp:rotateZ"})}});
    const uint32_t cube = w.path(world, "Cube");
    w.spec(cube, 6, {{"typeName", w.inline_token("Mesh")}, {"variantSelection", w.variant_selection("size", "big")}});
    w.spec(w.path(cube, "points", true), 1, {{"default", w.float3s(cube_points)}});
    w.spec(w.path(cube, "faceVertexCounts", true), 1, {{"default", w.ints(cube_counts)}});
    w.spec(w.path(cube, "faceVertexIndices", true), 1, {{"default", w.ints(cube_indices, true)}});
    w.spec(w.path(cube, "normals", true), 1,
           {{"default", w.float3s(cube_normals)}, {"interpolation", w.inline_token("uniform")}});
    w.spec(w.path(cube, "primvars:st", true), 1,
           {{"typeName", w.inline_token("texCoord2f[]")}, {"default", w.float2s(cube_uvs)},
            {"interpolation", w.inline_token("vertex")}});
    const uint32_t looks = w.path(world, "Looks");
    const uint32_t red = w.path(looks, "Red");
    const uint32_t shader = w.path(red, "S");
    // Created early because the material's connection needs its index; its own spec follows at the
    // end.
    const uint32_t surface = w.path(shader, "outputs:surface", true);
    w.spec(w.path(cube, "material:binding", true), 8, {{"targetPaths", w.path_list({red})}});
    // The first element spells out the pair type, which the second, in bare braces, then takes
    // over.
    for (const auto& [name, scale] : {std::pair<std::string, float>{"big", 2}, {"small", 0.5f}}) {
        const uint32_t v = w.path(cube, "{size=" + name + "}");
        w.spec(v, 10, {});
        // The scale hangs below the variant's path and not below the cube, so it takes effect
        // through the selection alone.
        w.spec(w.path(v, "xformOp:scale", true), 1, {{"default", w.float3(scale, scale, scale)}});
        w.spec(w.path(v, "xformOpOrder", true), 1, {{"default", w.token_vector({"xformOp:scale"})}});
    }
    w.spec(looks, 6, {{"typeName", w.inline_token("Scope")}});
    w.spec(red, 6, {{"typeName", w.inline_token("Material")}});
    w.spec(w.path(red, "outputs:surface", true), 1, {{"connectionPaths", w.path_list({surface})}});
    w.spec(shader, 6, {{"typeName", w.inline_token("Shader")}});
    w.spec(w.path(shader, "info:id", true), 1, {{"default", w.inline_token("UsdPreviewSurface")}});
    w.spec(w.path(shader, "inputs:diffuseColor", true), 1, {{"default", w.float3(1, 0, 0)}});
    w.spec(w.path(shader, "inputs:roughness", true), 1, {{"default", w.float_value(0.25f)}});
    w.spec(surface, 1, {});
    return w.finish();
}

// Text, crate and package bytes all enter here with the same other arguments, so the decoder has
// to tell the formats apart by their content.
Result<Scene> decode(const Bytes& b) {
    MeshBudget budget(true, 0);
    return make_usd_decoder()->decode(b, "", budget, nullptr, nullptr);
}

// Returns void because the fatal checks require it. They leave just this helper, and the calling
// test goes on. Sizes are compared before each loop, since the loops index both scenes with one
// counter.
void expect_same_scene(const Scene& a, const Scene& b) {
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (size_t i = 0; i < a.positions.size(); ++i) {
        // Positions have passed through rotation and scaling, so small rounding differences are
        // allowed. Texture coordinates and material factors are compared exactly.
        EXPECT_NEAR(a.positions[i].x, b.positions[i].x, 1e-5f);
        EXPECT_NEAR(a.positions[i].y, b.positions[i].y, 1e-5f);
        EXPECT_NEAR(a.positions[i].z, b.positions[i].z, 1e-5f);
    }
    EXPECT_EQ(std::vector<uint32_t>(a.indices.begin(), a.indices.end()),
              std::vector<uint32_t>(b.indices.begin(), b.indices.end()));
    ASSERT_EQ(a.normals.size(), b.normals.size());
    ASSERT_EQ(a.uvs.size(), b.uvs.size());
    // Compares y alone, the component that a vertical flip of the texture would change.
    for (size_t i = 0; i < a.uvs.size(); ++i) EXPECT_EQ(a.uvs[i].y, b.uvs[i].y);
    ASSERT_EQ(a.materials.size(), b.materials.size());
    for (size_t i = 0; i < a.materials.size(); ++i) {
        EXPECT_EQ(a.materials[i].base_color_r, b.materials[i].base_color_r);
        EXPECT_EQ(a.materials[i].roughness_factor, b.materials[i].roughness_factor);
    }
    EXPECT_EQ(std::vector<uint32_t>(a.triangle_materials.begin(), a.triangle_materials.end()),
              std::vector<uint32_t>(b.triangle_materials.begin(), b.triangle_materials.end()));
}

}  // namespace

TEST(CrateReader, SameSceneAsText) {
    const std::string text = scene_usda();
    // Text is passed as raw bytes, as if read from a file.
    Result<Scene> from_text = decode(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(from_text.ok()) << from_text.error();
    Result<Scene> from_crate = decode(scene_usdc());
    ASSERT_TRUE(from_crate.ok()) << from_crate.error();
    expect_same_scene(*from_text, *from_crate);
    // Packaged, after a picture entry: the first layer entry is the root.
    Result<Scene> packed =
        decode(usdz_test::usdz({{"textures/a.png", {1, 2, 3}}, {"scene/Model.USDC", scene_usdc()}}));
    // The layer entry ends in capital .USDC and must still be recognised, and the picture before
    // it must be passed over.
    ASSERT_TRUE(packed.ok()) << packed.error();
    expect_same_scene(*from_text, *packed);
    // The scale of the selected variant, the Xform and the units reach the points.
    const Scene& s = *from_text;
    // Six faces of four corners make 24 points. The normals differ per face, so the eight corners
    // cannot be shared between faces.
    EXPECT_EQ(s.positions.size(), 24u);
    // Each of the six quads becomes two triangles: 6 x 2 x 3 = 36.
    EXPECT_EQ(s.indices.size(), 36u);
    ASSERT_EQ(s.materials.size(), 1u);
    EXPECT_EQ(s.materials[0].base_color_r, 1.f);
    EXPECT_EQ(s.materials[0].roughness_factor, 0.25f);
    float max_extent = 0;
    // The centre lies at z = 3 x 0.5 = 1.5. The rotation is about z and leaves this axis alone, so
    // the distance shows the scale directly; the small variant would give 0.25 instead of 1.
    for (Vec3 p : s.positions) max_extent = std::max(max_extent, std::fabs(p.z - 1.5f));
    EXPECT_NEAR(max_extent, 1.0f, 1e-5f);  // 2 (variant) x 1 (cube) x 0.5 (units)
}

#if TW_HAVE_LIBLZ4
namespace {

// Compresses into a buffer of the worst-case size and then cuts it to the length actually used,
// because the block format does not record its own end.
Bytes liblz4(const Bytes& in) {
    Bytes out(size_t(LZ4_compressBound(int(in.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                       int(in.size()), int(out.size()));
    out.resize(size_t(n));
    return out;
}

}  // namespace

TEST(CrateCoding, BlocksMadeByLiblz4) {
    // Runs, repeats and noise: matches of every length and overlap.
    std::vector<Bytes> inputs;
    inputs.push_back(Bytes(1, 'x'));
    // One long run: the match length is far beyond what fits in the token and has to be read from
    // many extension bytes.
    inputs.push_back(Bytes(70000, 0));
    Bytes mixed;
    uint32_t seed = 7;
    for (int i = 0; i < 50000; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same bytes on
        // every run and platform.
        seed = seed * 1103515245u + 12345u;
        // Out of every 300 bytes, 200 repeat a nine-letter pattern and 100 are noise, so matches
        // and long literal runs alternate.
        mixed.push_back(i % 300 < 200 ? uint8_t("abcabcabd"[i % 9]) : uint8_t(seed >> 24));
    }
    inputs.push_back(mixed);
    for (const Bytes& in : inputs) {
        const Bytes lz = liblz4(in);
        Bytes framed{0};
        framed.insert(framed.end(), lz.begin(), lz.end());
        Bytes out(in.size());
        EXPECT_EQ(decompress_block(framed, out), in.size());
        EXPECT_EQ(out, in);
        // One byte less room than the block claims: refused, nothing written past it.
        Bytes short_out(in.size() - 1);
        EXPECT_EQ(decompress_block(framed, short_out), 0u);
        // Split in two chunks of liblz4 blocks.
        const size_t half = in.size() / 2;
        // The halves are compressed separately, so no match in the second one reaches back into
        // the first.
        const Bytes a = liblz4(Bytes(in.begin(), in.begin() + long(half)));
        const Bytes b = liblz4(Bytes(in.begin() + long(half), in.end()));
        Bytes chunks{2};
        for (const Bytes* c : {&a, &b}) {
            // Each chunk is preceded by its compressed length, not by the size it expands to.
            put<int32_t>(chunks, int32_t(c->size()));
            chunks.insert(chunks.end(), c->begin(), c->end());
        }
        // The one-byte input halves to zero and leaves nothing for a first chunk, so it is not
        // tried in split form.
        if (half > 0) {
            Bytes two(in.size());
            EXPECT_EQ(decompress_block(chunks, two), in.size());
            EXPECT_EQ(two, in);
        }
    }
}

TEST(CrateReader, SameSceneWithLiblz4Sections) {
    const std::string text = scene_usda();
    Result<Scene> from_text = decode(Bytes(text.begin(), text.end()));
    // The sections now contain real matches, where the default compressor stores literals.
    // Comparing with the text scene shows that the whole read path copes with them.
    Result<Scene> from_crate = decode(scene_usdc(liblz4));
    ASSERT_TRUE(from_text.ok() && from_crate.ok()) << from_crate.error();
    expect_same_scene(*from_text, *from_crate);
}
#endif
