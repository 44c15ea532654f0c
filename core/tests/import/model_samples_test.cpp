// Real OBJ and STL files from assimp's Debian source package, fetched by
// tools/fetch-model-samples.sh; skipped with a message when absent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "samples.h"
#include "tarnwick/import/mesh_importers.h"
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
