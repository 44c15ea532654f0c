// Real OBJ and STL files from assimp's Debian source package, fetched by
// tools/fetch-model-samples.sh; skipped with a message when absent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;

namespace {

std::filesystem::path model_samples(const char* name) {
    return tw_test::sample_folder(std::string("samples-assimp-") + name, "fetch-model-samples.sh");
}

#define TW_NEED_MODELS(var, name)                                                        \
    const std::filesystem::path var = model_samples(name);                               \
    if (var.empty())                                                                      \
        GTEST_SKIP() << "sample models of assimp not found under ~/.cache/tarnwick/src " \
                        "(run tools/fetch-model-samples.sh)"

Result<Scene> open(const MeshDecoder& decoder, const std::filesystem::path& file) {
    std::vector<uint8_t> bytes = tw_test::read_sample(file);
    MeshBudget budget(true, 0);
    const std::u8string folder = file.parent_path().u8string();
    EXPECT_TRUE(decoder.sniff(make_mesh_probe(bytes))) << file;
    return decoder.decode(bytes, std::string(folder.begin(), folder.end()), budget, nullptr, nullptr);
}

TEST(ModelSamples, ObjFilesOpen) {
    TW_NEED_MODELS(dir, "obj");
    auto obj = make_obj_decoder();
    for (const char* name : {"box.obj", "spider.obj", "concave_polygon.obj", "cube_usemtl.obj", "regr01.obj",
                             "WusonOBJ.obj", "box_without_lineending.obj", "space_in_material_name.obj"}) {
        Result<Scene> r = open(*obj, dir / name);
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        EXPECT_GT(r->indices.size(), 0u) << name;
    }
    Result<Scene> spider = open(*obj, dir / "spider.obj");
    ASSERT_TRUE(spider.ok());
    EXPECT_GT(spider->materials.size(), 1u);
    EXPECT_FALSE(spider->textures.empty());
}

TEST(ModelSamples, StlFilesOpen) {
    TW_NEED_MODELS(dir, "stl");
    auto stl = make_stl_decoder();
    for (const char* name : {"triangle.stl", "triangle_with_two_solids.stl", "sphereWithHole.stl",
                             "3DSMaxExport.STL", "Wuson.stl"}) {
        Result<Scene> r = open(*stl, dir / name);
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        EXPECT_GT(r->indices.size(), 0u) << name;
    }
    Result<Scene> ascii = open(*stl, dir / "Spider_ascii.stl");
    Result<Scene> binary = open(*stl, dir / "Spider_binary.stl");
    ASSERT_TRUE(ascii.ok()) << ascii.error();
    ASSERT_TRUE(binary.ok()) << binary.error();
    EXPECT_EQ(ascii->indices.size(), binary->indices.size());
}

}  // namespace

TEST(ModelSamples, BvhFilesOpen) {
    TW_NEED_MODELS(dir, "bvh");
    auto bvh = make_bvh_decoder();
    struct Case {
        const char* name;
        size_t bones;
        uint32_t frames;  // the source span on the 30-per-second grid
    } cases[] = {{"01_01.bvh", 38, 688}, {"01_03.bvh", 38, 1128}, {"Boxing_Toes.bvh", 26, 921}};
    for (const Case& c : cases) {
        Result<Scene> r = open(*bvh, dir / c.name);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(r->bones.size(), c.bones) << c.name;
        ASSERT_EQ(r->clips.size(), 1u);
        EXPECT_EQ(r->clips[0].frame_count, c.frames) << c.name;
        // Scaled to a 1.7 m skeleton: every joint lies within a few metres.
        for (const Bone& b : r->bones) EXPECT_LT(std::fabs(b.rest.translation.y), 2.0f) << c.name << " " << b.name;
    }
}

TEST(ModelSamples, OpenbabelMoleculesOpenOrFailWithAText) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-openbabel-files", "fetch-model-samples.sh");
    if (dir.empty()) GTEST_SKIP() << "openbabel's test files not found (run tools/fetch-model-samples.sh)";
    auto sdf = make_sdf_decoder();
    int opened = 0, files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".sdf" && ext != ".mol") continue;
        ++files;
        std::vector<uint8_t> bytes = tw_test::read_sample(entry.path());
        MeshBudget budget(true, 0);
        Result<Scene> r = sdf->decode(bytes, "", budget, nullptr, nullptr);
        if (r.ok()) {
            ++opened;
            EXPECT_FALSE(r->indices.empty()) << entry.path();
        } else {
            EXPECT_EQ(r.error().substr(0, 5), "sdf: ") << entry.path();
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_GT(opened, files * 3 / 4);
    // alanine.mol: 7 atoms (spheres of 187 vertices each) and 6 bonds, its
    // title line empty.
    Result<Scene> alanine = open(*sdf, dir / "alanine.mol");
    ASSERT_TRUE(alanine.ok()) << alanine.error();
    EXPECT_GE(alanine->positions.size(), 7u * 187 + 6u * 44);
}

namespace {

// How a sample is changed before it is read: as it stands, its first word
// or all of its letters in capitals, or every line end a lone CR.
enum class Rewrite { none, caps_first_word, caps, cr_line_ends };

std::vector<uint8_t> rewritten(std::vector<uint8_t> bytes, Rewrite how) {
    bool in_first_word = true;
    for (uint8_t& b : bytes) {
        if (how == Rewrite::cr_line_ends && b == '\n') b = '\r';
        const bool letter = b >= 'a' && b <= 'z';
        if (letter && (how == Rewrite::caps || (how == Rewrite::caps_first_word && in_first_word))) b = uint8_t(b - 32);
        if (b == ' ' || b == '\n') in_first_word = false;
    }
    return bytes;
}

// Every opened file's parts stay inside it.
void expect_whole(const Scene& s, const std::string& what) {
    for (uint32_t i : s.indices) ASSERT_LT(i, s.positions.size()) << what;
    EXPECT_EQ(s.triangle_materials.empty() ? s.indices.size() / 3 : s.triangle_materials.size(), s.indices.size() / 3)
        << what;
}

}  // namespace

// Valid files that used to be refused: glTF's sparse accessors, triangle
// strips and fans, ASCII STL in capitals and PLY with CR line ends. The
// counts are those `assimp info` (Debian's assimp-utils) reports for each
// file; for the rewritten STL and PLY copies they are its counts of the
// originals, since it reads the CR copy alike and refuses an STL in capitals.
// Its vertex counts are compared where both readers keep one vertex for each
// vertex of the file (STL facets share none here, so those go unchecked).
TEST(ModelSamples, FormerlyRefusedFilesMatchAReferenceReader) {
    struct Case {
        const char* folder;  // under the sample cache
        const char* file;
        Rewrite rewrite;
        size_t triangles, vertices;  // vertices 0: not compared
    };
    const Case cases[] = {
        {"samples-draco-testdata", "KhronosSampleModels/SimpleSparseAccessor/glTF/SimpleSparseAccessor.gltf",
         Rewrite::none, 12, 14},
        {"samples-tinygltf-models", "SparseMorphTargets-issue280/singleBlendshapeCube_sparse.glb", Rewrite::none, 12,
         24},
        {"samples-assimp-gltf2", "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_04.gltf", Rewrite::none,
         2, 4},
        {"samples-assimp-gltf2", "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_05.gltf", Rewrite::none,
         2, 4},
        {"samples-assimp-gltf2", "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_11.gltf", Rewrite::none,
         2, 4},
        {"samples-assimp-gltf2", "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_12.gltf", Rewrite::none,
         2, 4},
        {"samples-assimp-stl", "Spider_ascii.stl", Rewrite::caps_first_word, 1368, 0},
        {"samples-assimp-stl", "Spider_ascii.stl", Rewrite::caps, 1368, 0},
        {"samples-assimp-stl", "sphereWithHole.stl", Rewrite::caps, 285, 855},
        {"samples-assimp-ply", "cube.ply", Rewrite::cr_line_ends, 12, 8},
    };
    for (const Case& c : cases) {
        const std::filesystem::path dir = tw_test::sample_folder(c.folder, "fetch-model-samples.sh");
        if (dir.empty()) GTEST_SKIP() << c.folder << " not found under ~/.cache/tarnwick/src "
                                                    "(run tools/fetch-model-samples.sh)";
        const std::string what = std::string(c.file) + " rewritten " + std::to_string(int(c.rewrite));
        const std::vector<uint8_t> bytes = rewritten(tw_test::read_sample(dir / c.file), c.rewrite);
        ASSERT_FALSE(bytes.empty()) << what;
        const std::u8string folder = (dir / c.file).parent_path().u8string();
        Result<Scene> r = mesh_decoders().decode(bytes, std::string(folder.begin(), folder.end()), nullptr, nullptr);
        ASSERT_TRUE(r.ok()) << what << ": " << r.error();
        EXPECT_EQ(r->indices.size() / 3, c.triangles) << what;
        if (c.vertices) { EXPECT_EQ(r->positions.size(), c.vertices) << what; }
        EXPECT_TRUE(r->notes.empty()) << what << ": " << r->notes.front();
        expect_whole(*r, what);
    }
}

// glTF 1.0 files, which the reader does not read, say so.
TEST(ModelSamples, GltfOneFilesAreRefusedAsSuch) {
    TW_NEED_MODELS(dir, "gltf");
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".gltf" && ext != ".glb") continue;
        ++files;
        const std::vector<uint8_t> bytes = tw_test::read_sample(entry.path());
        Result<Scene> r = mesh_decoders().decode(bytes, {}, nullptr, nullptr);
        ASSERT_FALSE(r.ok()) << entry.path();
        EXPECT_EQ(r.error(), "gltf: glTF 1.0 is not supported") << entry.path();
    }
    EXPECT_GE(files, 6u);
}

// Text files cut short open with what came before the cut, and say so.
TEST(ModelSamples, CutTextFilesSayTheyEndEarly) {
    struct Case {
        const char* folder;
        const char* file;
        double keep;  // share of the file kept
        const char* note;  // the start of the note
    };
    const Case cases[] = {
        {"samples-assimp-bvh", "01_01.bvh", 0.02, "bvh: the file ends early, after "},
        {"samples-assimp-bvh", "Boxing_Toes.bvh", 0.5, "bvh: the file ends early, after "},
        {"samples-assimp-stl", "Spider_ascii.stl", 0.5, "stl: the file ends early, before its 'endsolid'"},
        {"samples-assimp-stl", "sphereWithHole.stl", 0.02, "stl: the file ends early, before its 'endsolid'"},
        {"samples-assimp-obj", "spider.obj", 0.95, "obj: the file ends early, inside line "},
        {"samples-assimp-obj", "WusonOBJ.obj", 0.9, "obj: the file ends early, inside line "},
    };
    for (const Case& c : cases) {
        const std::filesystem::path dir = tw_test::sample_folder(c.folder, "fetch-model-samples.sh");
        if (dir.empty()) GTEST_SKIP() << c.folder << " not found (run tools/fetch-model-samples.sh)";
        std::vector<uint8_t> bytes = tw_test::read_sample(dir / c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        bytes.resize(size_t(double(bytes.size()) * c.keep));
        // The cut lands inside a statement: OBJ has no closing word, so a
        // cut at a line end cannot be told from a whole file.
        while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ')) bytes.pop_back();
        if (std::string(c.file).ends_with(".obj")) {
            const std::string text(bytes.begin(), bytes.end());
            const size_t line = text.rfind('\n');
            ASSERT_NE(line, std::string::npos);
            bytes.resize(line + 4);  // "v 1" or "f 1" and the like
        }
        Result<Scene> r = mesh_decoders().decode(bytes, (dir).string(), nullptr, nullptr);
        ASSERT_TRUE(r.ok()) << c.file << ": " << r.error();
        ASSERT_EQ(r->notes.size(), 1u) << c.file;
        EXPECT_EQ(r->notes[0].substr(0, std::strlen(c.note)), c.note) << r->notes[0];
        expect_whole(*r, c.file);
    }
}
