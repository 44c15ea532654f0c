/*
 * Feeds short OBJ texts, built in memory, to the OBJ decoder and pins the exact indices, nodes,
 * materials, notes and error strings that come back. The local decode() gives each call a fresh
 * decoder and budget; a few tests go through mesh_decoders() instead, so that the registry's route
 * is held to the same results. Material tests write their libraries and images to a temporary
 * folder and pass that folder along, since references in a text are resolved against it. Error
 * strings are compared whole, so rewording a message or shifting its line count breaks tests here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"
#include "test_support.h"

using namespace tarnwick;

namespace {

// Copies the characters without a closing zero, so a text that ends without a line feed reaches
// the decoder that way; the tests of cut files depend on it.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The copied bytes and the budget both end with this call, so the returned Scene must not point
// into either. An empty folder means that no material library is read.
Result<Scene> decode(std::string_view text, std::string_view folder = {}, uint32_t side_cap = 0) {
    MeshBudget budget(true, side_cap);
    return make_obj_decoder()->decode(bytes_of(text), folder, budget, nullptr, nullptr);
}

// u8string() yields char8_t text, which does not convert to std::string by itself, hence the copy.
// Unlike string(), it gives UTF-8 on every platform.
std::string utf8(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// Only the first statement counts: `vp` is refused although a valid `v` line follows it. A keyword
// needs its argument (a bare `mtllib` is refused) and its lower case (`V` is refused), while a tab
// serves as well as a space.
TEST(ObjImport, SniffDecidesOnTheFirstStatement) {
    struct Case {
        const char* text;
        bool claimed;
    };
    // In the first case a byte-order mark, a comment, an empty line and an indented comment all
    // have to be passed over before `v` decides.
    const Case cases[] = {{"\xEF\xBB\xBF# comment\n\n  # more\nv 0 0 0\n", true}, {"\tf\t1 2 3", true},
                          {"mtllib a.mtl\n", true},  {"vp 0 0\nv 0 0 0\n", false},
                          {"mtllib\n", false},       {"# only comments\n", false},
                          {"V 0 0 0\n", false},      {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(make_obj_decoder()->sniff(make_mesh_probe(bytes_of(c.text))), c.claimed) << c.text;
}

TEST(ObjImport, FaceIndices) {
    struct Case {
        std::string text;
        std::vector<uint32_t> indices;  // empty: fails with `error`
        std::string error;
    };
    // A std::string, because two plain literals or pointers cannot be joined with +.
    const std::string t = kTriangle;
    const Case cases[] = {
        {"f 1 2 3\n" + t, {}, "obj: face index out of range at line 1"},
        {t + "f 0 1 2\n", {}, "obj: face index out of range at line 4"},
        {t + "f 1 2 4\n", {}, "obj: face index out of range at line 4"},
        {t + "f -1 -2 -3\n", {2, 1, 0}, ""},
        {t + "v 1 1 0\nf 1 2 3 4\n", {0, 1, 2, 0, 2, 3}, ""},
        {t + "f 1 2 3 # note\n", {}, "obj: malformed face token at line 4"},
        {t + "f 1 2\n", {}, "obj: face with fewer than 3 vertices at line 4"},
        {t + "f 1 2 99999999999\n", {}, "obj: malformed face token at line 4"},
        {t + "f 1 2 \\\n 3\r\nf 1 2\n", {}, "obj: face with fewer than 3 vertices at line 6"},
        {t + "f +1// 2//7 3/x\n", {0, 1, 2}, ""},
        {"v 1 2\n", {}, "obj: malformed vertex at line 1"},
        {"vt \n", {}, "obj: malformed texture coordinate at line 1"},
        {"vn 1 2 x\n", {}, "obj: malformed vertex normal at line 1"},
        {t + "l 1 2 3\n", {}, "obj: the file holds only points and lines, which are not drawn"},
        {t + "p 1 2 3\n", {}, "obj: the file holds only points and lines, which are not drawn"},
        {t + "l 1 2\nf 1 2 3\n", {0, 1, 2}, ""},
    };
    for (const Case& c : cases) {
        Result<Scene> r = decode(c.text);
        // The error text selects the branch. The ASSERTs stop the whole test before a result is
        // read the wrong way, so later cases do not run after such a failure.
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
            EXPECT_EQ(std::vector<uint32_t>(r->indices.begin(), r->indices.end()), c.indices) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

// Text saved as UTF-16 with its byte-order mark, in either byte order, reads
// as the same model through the registry; a name beyond ASCII survives.
TEST(ObjImport, Utf16TextReadsAsTheSameModel) {
    // The accented letter is one UTF-16 unit but two UTF-8 bytes, so a wrong conversion shows in
    // the object's name. The CR before each line feed must not end up in that name either.
    const std::u16string text = u"# caf\u00e9\r\no caf\u00e9\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n";
    for (bool little : {true, false}) {
        std::vector<uint8_t> bytes = little ? std::vector<uint8_t>{0xFF, 0xFE} : std::vector<uint8_t>{0xFE, 0xFF};
        for (char16_t u : text) {
            // For U+00E9 lo is E9 and hi is 00, so little endian writes E9 00 and big endian 00
            // E9.
            const uint8_t lo = uint8_t(u & 0xFF), hi = uint8_t(u >> 8);
            bytes.push_back(little ? lo : hi);
            bytes.push_back(little ? hi : lo);
        }
        SCOPED_TRACE(little ? "little endian" : "big endian");
        // The probe is made from the raw UTF-16 bytes, so sniffing has to cope with the encoding
        // too.
        EXPECT_TRUE(make_obj_decoder()->sniff(make_mesh_probe(bytes)));
        Result<Scene> r = mesh_decoders().decode(bytes, {}, nullptr, nullptr);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(std::vector<uint32_t>(r->indices.begin(), r->indices.end()), (std::vector<uint32_t>{0, 1, 2}));
        // The decoder also gets the raw bytes directly, so reading UTF-16 must not depend on the
        // registry having converted them first.
        MeshBudget budget(true, 0);
        r = make_obj_decoder()->decode(bytes, {}, budget, nullptr, nullptr);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(r->nodes.size(), 1u);
        EXPECT_EQ(r->nodes[0].name, "caf\xC3\xA9");
    }
}

// The missing line end makes the difference: `f 1 2` with a line feed is an error in FaceIndices,
// but an unfinished last line after a whole face only adds a note. Without a whole face there is
// nothing to show, and the cut becomes the error, even for `f 1 2 9`, whose index is out of range.
TEST(ObjImport, ALastLineCutShortKeepsWhatCameBeforeAndSaysSo) {
    struct Case {
        std::string text;
        size_t triangles;
        std::string note;  // empty: none
    };
    const std::string t = kTriangle;
    const Case cases[] = {
        {t + "f 1 2 3\nv 1 2", 1, "obj: the file ends early, inside line 5; the model shows what came before it"},
        {t + "f 1 2 3\nf 3 2", 1, "obj: the file ends early, inside line 5; the model shows what came before it"},
        // A last line that reads is taken whole, with or without its line end.
        {t + "f 1 2 3", 1, ""},
        {t + "f 1 2 3\n", 1, ""},
    };
    for (const Case& c : cases) {
        Result<Scene> r = decode(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(r->indices.size() / 3, c.triangles) << c.text;
        // The whole list is compared, so a surplus note fails as well as a missing one.
        EXPECT_EQ(r->notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note}) << c.text;
    }
    // Cut before a whole face, nothing is left to show: the file says so.
    for (const std::string& cut : {t + "vn 0 0", t + "f 1 2 9"})
        EXPECT_EQ(decode(cut).error(), "obj: the file ends early, inside line 4, before its first whole face") << cut;
}

// A file without faces says what it holds instead.
TEST(ObjImport, AFileWithoutFacesSaysWhatItHolds) {
    // A normal does not change the verdict of a point cloud, but a `p` statement does, and without
    // vertices a third message applies.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(kTriangle), "obj: the file is a point cloud (3 vertices and no faces), which is not drawn"},
        {std::string(kTriangle) + "vn 0 0 1\n", "obj: the file is a point cloud (3 vertices and no faces), which is not drawn"},
        {std::string(kTriangle) + "p 1 2\n", "obj: the file holds only points and lines, which are not drawn"},
        {"o empty\nvn 0 0 1\n", "obj: the file holds no vertices and no faces"},
    };
    for (const auto& [text, error] : cases) EXPECT_EQ(decode(text).error(), error) << text;
    // The assimp sample of that kind, as the viewer opens it.
    const std::filesystem::path dir = tw_test::sample_folder("samples-assimp-obj", "fetch-model-samples.sh");
    // The skip comes after the in-memory cases, so those are checked even where the samples are
    // absent.
    if (dir.empty()) GTEST_SKIP() << "assimp's OBJ models not found (run tools/fetch-model-samples.sh)";
    const std::vector<uint8_t> bytes = tw_test::read_sample(dir / "point_cloud.obj");
    EXPECT_EQ(mesh_decoders().decode(bytes, "", nullptr, nullptr).error(),
              "obj: the file is a point cloud (3 vertices and no faces), which is not drawn");
}

TEST(ObjImport, SplitsVerticesAndKeepsAttributes) {
    // Position 1 is used with uv 1, then twice with uv 2: one split vertex.
    Result<Scene> r = decode(std::string(kTriangle) +
                             "vt 0 0\nvt 1 0.25\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf 1/2/1 2/1/1 3/1/1\nf 3/1/1 2/1/1 "
                             "1/2/1\n");
    ASSERT_TRUE(r.ok()) << r.error();
    // The corners 1/1/1, 2/1/1 and 3/1/1 become vertices 0, 1 and 2. 1/2/1 is a new combination
    // and becomes 3; the last face meets it again and reuses 3 instead of adding a fifth vertex.
    ASSERT_EQ(r->positions.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(r->indices.begin(), r->indices.end()),
              (std::vector<uint32_t>{0, 1, 2, 3, 1, 2, 2, 1, 3}));
    ASSERT_EQ(r->uvs.size(), 4u);
    EXPECT_EQ(r->uvs[3].x, 1.f);
    // The file's 0.25 is stored as 1 - 0.25 = 0.75.
    EXPECT_EQ(r->uvs[3].y, 0.75f);  // v is flipped
    ASSERT_EQ(r->normals.size(), 4u);
    EXPECT_TRUE(r->has_normals);
    EXPECT_EQ(r->normals[3].z, 1.f);

    // Out-of-range texture coordinates count as none; one vertex without a
    // normal leaves the scene without normals.
    r = decode(std::string(kTriangle) + "vt 0 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1/0/1 2/5/2 3/1\n");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->normals.empty());
    EXPECT_FALSE(r->has_normals);
    // One corner with a usable texture coordinate is enough to keep the array, which then has an
    // entry for each vertex. Normals are stricter: the corner 3/1 has none, so all are dropped.
    ASSERT_EQ(r->uvs.size(), 3u);
}

// `o dropped` gets no face before the next `o` and leaves no node. The unnamed object is called
// Object 1 although it is the second `o` line, and the `g` inside it does not split it, so it
// holds two triangles and the next node starts at triangle 2. Spaces around a name are trimmed.
TEST(ObjImport, ObjectsBecomeNodes) {
    Result<Scene> r = decode(std::string(kTriangle) + "o dropped\no \nf 1 2 3\ng ignored\nf 1 2 3\no  named box \nf 3 2 1\n");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->nodes.size(), 2u);
    EXPECT_EQ(r->nodes[0].name, "Object 1");
    EXPECT_EQ(r->nodes[0].triangle_count, 2u);
    EXPECT_EQ(r->nodes[1].name, "named box");
    EXPECT_EQ(r->nodes[1].first_triangle, 2u);
    // Without any `o` line, groups supply the nodes.
    r = decode(std::string(kTriangle) + "g \nf 1 2 3\n");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->nodes.size(), 1u);
    EXPECT_EQ(r->nodes[0].name, "Group 1");
}

TEST(ObjImport, GeometryBudgetAndCancel) {
    MeshBudget budget(false, 0);
    std::string big = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // A face of 20 corners under a background budget is admitted as it is read.
    big += "f";
    // Each round adds three corners, so the face ends up with 60, naming the same three positions
    // again and again.
    for (int i = 0; i < 20; ++i) big += " 1 2 3";
    big += "\n";
    Result<Scene> r = make_obj_decoder()->decode(bytes_of(big), "", budget, nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    // Asks to stop at every poll. The budget is the one already used above, so the exact error
    // text is what tells a cancel from a refusal for size.
    auto yes = [](void*) { return true; };
    r = make_obj_decoder()->decode(bytes_of(big), "", budget, yes, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "obj: cancelled");
}

// GoogleTest builds a new fixture for each test, so libraries written by one test are not seen by
// another.
class ObjMaterials : public ::testing::Test {
protected:
    tw_test::TempDir dir;
    void write(const std::string& name, std::string_view text) {
        // Lets a name such as `sub/lib.mtl` create its folder on the way.
        std::filesystem::create_directories((dir / name).parent_path());
        tw_test::write_all(dir / name, bytes_of(text));
    }
    std::string folder() const { return utf8(dir.path()); }
};

TEST_F(ObjMaterials, ColoursAndFactors) {
    // Keywords match in any case (`KD`, `kd`), and the later `d 1` replaces `d 0.5`. Missing
    // colour values repeat the last one given: `kd 0.25` is grey, and `Kd 0.1 0.2` has blue 0.2.
    // The roughness expected from Ns fits 1 - sqrt(Ns / 1000): 250 gives 0.5 and 1000 gives 0. An
    // explicit Pr wins over an Ns that follows it, and Tr 0.25 means alpha 0.75.
    write("m.mtl",
          "newmtl a\nKD 1 0 0\nNs 250\nd 0.5\nd 1\n"
          "newmtl b\nkd 0.25\nPr 0.3\nNs 10\nTr 0.25\nKe 0.5 0 0\n"
          "newmtl c\nKd 0.1 0.2\nNs 1000\nPm 0.7\n");
    // The empty `usemtl` and the unknown name share one default material at index 3, after a, b
    // and c. Selecting a again returns to index 0 without adding a copy.
    const std::string obj = std::string("mtllib m.mtl\n") + kTriangle +
                            "usemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\nusemtl c\nf 1 2 3\nusemtl \nf 1 2 3\n"
                            "usemtl missing\nf 1 2 3\nusemtl a\nf 1 2 3\n";
    // The library names no images, so both side caps must give the same materials.
    for (uint32_t side_cap : {0u, 1u}) {
        Result<Scene> r = decode(obj, folder(), side_cap);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(r->materials.size(), 4u) << side_cap;  // a, b, c, one default
        const Material& a = r->materials[0];
        EXPECT_EQ(a.base_color_r, 1.f);
        EXPECT_EQ(a.base_color_g, 0.f);
        EXPECT_FLOAT_EQ(a.roughness_factor, 0.5f);
        EXPECT_EQ(a.base_color_a, 1.f);
        EXPECT_EQ(a.alpha_mode, 2u);
        const Material& b = r->materials[1];
        EXPECT_EQ(b.base_color_b, 0.25f);
        EXPECT_FLOAT_EQ(b.roughness_factor, 0.3f);
        EXPECT_FLOAT_EQ(b.base_color_a, 0.75f);
        EXPECT_EQ(b.emissive_r, 0.5f);
        const Material& c = r->materials[2];
        EXPECT_EQ(c.base_color_b, 0.2f);
        EXPECT_EQ(c.roughness_factor, 0.f);
        EXPECT_FLOAT_EQ(c.metallic_factor, 0.7f);
        EXPECT_EQ(std::vector<uint32_t>(r->triangle_materials.begin(), r->triangle_materials.end()),
                  (std::vector<uint32_t>{0, 1, 2, 3, 3, 0}));
    }
}

TEST_F(ObjMaterials, MissingLibrariesAndNamesShareOneDefault) {
    const std::string obj = std::string("mtllib none.mtl\n") + kTriangle + "usemtl x\nf 1 2 3\n";
    Result<Scene> r = decode(obj, folder());
    ASSERT_TRUE(r.ok());
    // No library could be read, so there are no materials at all, not even a default.
    EXPECT_TRUE(r->materials.empty());
    write("m.mtl", "newmtl other\nKd 1 1 1\n");
    r = decode(std::string("mtllib m.mtl\n") + kTriangle + "usemtl x\nf 1 2 3\nusemtl y\nf 1 2 3\n", folder());
    ASSERT_TRUE(r.ok());
    // Once a library is read, the unknown x and y share a single default. `other` is not used by a
    // face and adds nothing.
    ASSERT_EQ(r->materials.size(), 1u);
    EXPECT_EQ(r->triangle_materials.size(), 2u);
    // A stream without a folder reads no library.
    r = decode(std::string("mtllib m.mtl\n") + kTriangle + "usemtl other\nf 1 2 3\n");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->materials.empty());
}

TEST_F(ObjMaterials, LibraryReferencesGoThroughTheResolver) {
    // The library lies in `sub`, not beside the model, so trying the bare file name in the model's
    // folder finds nothing.
    write("sub/lib.mtl", "newmtl a\nKd 0 1 0\n");
    // Written only so that the folder `model` exists; the text to decode comes from memory.
    write("model/m.obj", "");
    const std::string model = utf8(dir / "model");
    struct Case {
        const char* library;
        bool found;
    };
    // The file name alone is tried when the path is refused.
    const Case cases[] = {{"../sub/lib.mtl", true},     {"//server/share/lib.mtl", false},
                          {"\\\\?\\c:\\lib.mtl", false}, {"c:lib.mtl", false},
                          {"nul", false},                {"../../../lib.mtl", false}};
    for (const Case& c : cases) {
        Result<Scene> r = decode(std::string("mtllib ") + c.library + "\n" + kTriangle + "usemtl a\nf 1 2 3\n", model);
        ASSERT_TRUE(r.ok()) << r.error();
        // A refused or missing library is not an error: the model still opens, just without
        // materials.
        EXPECT_EQ(r->materials.size(), c.found ? 1u : 0u) << c.library;
    }
}

TEST_F(ObjMaterials, TextureStatementOptionsAreSkippedWhateverTheirCase) {
    const std::vector<uint8_t> grey(4 * 4 * 3, 128);
    for (const char* name : {"a.png", "my texture.png", "rough.png", "n.png"})
        tw_test::write_all(dir / name, encode_png_channels(grey, 4, 4, 3));
    struct Case {
        const char* statement;
        // A pointer to member lets each row name the Material field that its statement should
        // fill.
        int32_t Material::*slot;
        const char* file;      // the texture's name, or null for none
        float normal_scale;    // what the statement leaves the normal scale at
    };
    // Options take different numbers of values: -s three, -mm two, -bm one. What remains is the
    // file name, spaces included, so a wrong count would damage `my texture.png`. -bm changes the
    // normal scale only on map_Bump; on map_Kd it is read and dropped.
    const Case cases[] = {
        {"map_Kd -s 1 1 1 -bm 0.5 my texture.png", &Material::base_color_texture, "my texture.png", 1},
        {"map_Kd -CLAMP on a.png", &Material::base_color_texture, "a.png", 1},
        {"map_Kd -Blendu off -mm 0 1 a.png", &Material::base_color_texture, "a.png", 1},
        {"map_Pr -IMFCHAN g rough.png", &Material::metallic_roughness_texture, "rough.png", 1},
        {"map_Bump -BM 0.5 n.png", &Material::normal_texture, "n.png", 0.5f},
        {"map_Kd missing.png", &Material::base_color_texture, nullptr, 1},
    };
    for (const Case& c : cases) {
        write("m.mtl", std::string("newmtl a\n") + c.statement + "\n");
        Result<Scene> r = decode(std::string("mtllib m.mtl\n") + kTriangle + "usemtl a\nf 1 2 3\n", folder());
        ASSERT_TRUE(r.ok()) << r.error();
        // An image that cannot be found costs only the texture: the material remains, with its
        // slot at -1.
        ASSERT_FALSE(r->materials.empty()) << c.statement;
        const Material& m = r->materials[0];
        EXPECT_EQ(m.normal_scale, c.normal_scale) << c.statement;
        const int32_t slot = m.*c.slot;
        if (!c.file) {
            EXPECT_EQ(slot, -1) << c.statement;
            continue;
        }
        // Both bounds are asserted before the slot is used as an index; a negative one would turn
        // into a huge size_t.
        ASSERT_GE(slot, 0) << c.statement;
        ASSERT_LT(size_t(slot), r->textures.size()) << c.statement;
        // A pack names its texture after neither source; a plain map by its file.
        if (c.slot != &Material::metallic_roughness_texture) {
            EXPECT_EQ(r->textures[size_t(slot)].name, c.file) << c.statement;
        }
    }
}

}  // namespace
