// The Khronos sample models of draco's testdata and tinygltf's models
// (Debian source packages, fetched by tools/fetch-model-samples.sh; skipped
// with a message when absent): what each opens as, the refusals of the
// malformed ones, and no file that crashes or hangs the importer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "samples.h"
#include "tarnwick/import/gltf/gltf_importer.h"
#include "tarnwick/import/gltf/gltf_passes.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;

namespace {

// An empty path stands for an absent folder, which TW_NEED_GLTF turns into a skip.
std::filesystem::path gltf_samples(const char* folder) {
    return tw_test::sample_folder(folder, "fetch-model-samples.sh");
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// the test would carry on with an empty path. It expands to a declaration and an if, so it must
// stand at the test's own scope, where the path stays usable afterwards.
#define TW_NEED_GLTF(var, folder)                                                       \
    const std::filesystem::path var = gltf_samples(folder);                             \
    if (var.empty())                                                                     \
        GTEST_SKIP() << folder << " not found under ~/.cache/tarnwick/src "             \
                                  "(run tools/fetch-model-samples.sh)"

// Calls the glTF decoder directly, without the registry, so the tests see the Scene as the
// importer returns it. The file's folder goes along because a .gltf can name buffers and images
// stored beside it.
Result<Scene> open(const std::filesystem::path& file, bool viewer = true) {
    std::vector<uint8_t> bytes = tw_test::read_sample(file);
    MeshBudget budget(viewer, 0);
    // In C++20 u8string() holds char8_t, which std::string does not take as a whole, so the next
    // line copies it element by element. The folder thus stays UTF-8 whatever the platform's
    // narrow encoding is.
    const std::u8string folder = file.parent_path().u8string();
    return make_gltf_decoder()->decode(bytes, std::string(folder.begin(), folder.end()), budget, nullptr, nullptr);
}

TEST(GltfSamples, KhronosModelsOpenWithTheirParts) {
    TW_NEED_GLTF(dir, "samples-draco-testdata");
    struct Case {
        const char* file;
        // A triangle count of 0 switches that check off, as in the DragonAttenuation row; a 0 in
        // the other columns is a real count and is compared.
        size_t triangles, scene_nodes, materials, bones, clips, lights;
    };
    // Materials count the glTF ones and the default after them.
    const Case cases[] = {
        {"Box/glTF/Box.gltf", 12, 1, 2, 0, 0, 0},
        {"Box/glTF_Binary/Box.glb", 12, 1, 2, 0, 0, 0},
        {"KhronosSampleModels/Duck/glTF_Binary/Duck.glb", 4212, 1, 2, 0, 0, 0},
        {"CesiumMan/glTF_Binary/CesiumMan.glb", 4672, 0, 2, 21, 1, 0},  // 19 joints and 2 ancestors
        {"Fox/glTF/Fox.gltf", 576, 0, 2, 25, 3, 0},  // 24 joints and their root
        // Animated wheels make the truck rigged: its nodes are bones, not SceneNodes.
        {"CesiumMilkTruck/glTF/CesiumMilkTruck.gltf", 3624, 0, 5, 5, 1, 0},
        {"sphere_lights.gltf", 224, 1, 2, 0, 0, 4},
        {"KhronosSampleModels/DragonAttenuation/glTF_Binary/DragonAttenuation.glb", 0, 2, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Result<Scene> r = open(dir / c.file);
        // Must be an ASSERT, since the lines below reach into the Scene and a failed Result has
        // none. It ends the test at the first file that does not open.
        ASSERT_TRUE(r.ok()) << c.file << ": " << r.error();
        if (c.triangles) {
            EXPECT_EQ(r->indices.size() / 3, c.triangles) << c.file;
        }
        EXPECT_EQ(r->nodes.size(), c.scene_nodes) << c.file;
        EXPECT_EQ(r->materials.size(), c.materials) << c.file;
        EXPECT_EQ(r->bones.size(), c.bones) << c.file;
        EXPECT_EQ(r->clips.size(), c.clips) << c.file;
        EXPECT_EQ(r->lights.size(), c.lights) << c.file;
        // UVs are optional, but when present there must be one per vertex. Without UVs the
        // position count is compared with itself and passes.
        EXPECT_EQ(r->positions.size(), r->uvs.empty() ? r->positions.size() : r->uvs.size()) << c.file;
    }
    // The Duck's texture sits in its binary chunk, the Box's textured
    // cousin beside the file.
    Result<Scene> duck = open(dir / "KhronosSampleModels/Duck/glTF_Binary/Duck.glb");
    ASSERT_TRUE(duck.ok());
    EXPECT_EQ(duck->textures.size(), 1u);
    // A negative index means the material has no texture, so 0 or more shows that the image was
    // tied to the material and not merely loaded.
    EXPECT_GE(duck->materials[0].base_color_texture, 0);
}

TEST(GltfSamples, MalformedAndUnsupportedFilesAreRefused) {
    TW_NEED_GLTF(draco, "samples-draco-testdata");
    TW_NEED_GLTF(tiny, "samples-tinygltf-models");
    struct Case {
        std::filesystem::path file;
        // An empty text reverses the case: the file must open.
        std::string text;  // the start of the refusal
    };
    const Case cases[] = {
        {draco / "CubeScaledInstances/glTF/cube_att.gltf", "gltf: node 5 has two parents"},
        {draco / "UnusedTexCoords/TexCoord2.gltf",
         "gltf: mesh 0 primitive 0 names accessor 6, which the file does not have"},
        {tiny / "BoundsChecking/integer-out-of-bounds.gltf",
         "gltf: buffer view 0: byteLength is not a whole number"},
        {tiny / "BoundsChecking/invalid-buffer-index.gltf",
         "gltf: buffer view 1 names buffer 1, which the file does not have"},
        {tiny / "BoundsChecking/invalid-primitive-indices.gltf",
         "gltf: buffer view 0 names buffer 0, and the file has none"},
        {draco / "Box/glTF_Binary/Box_Draco.glb", ""},
    };
    for (const Case& c : cases) {
        Result<Scene> r = open(c.file);
        if (c.text.empty()) {
            EXPECT_TRUE(r.ok()) << c.file << ": " << r.error();
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.file;
        // Only the start is compared, so a refusal may go on with further detail. substr clamps
        // the length, so an error shorter than the expected text fails the comparison instead of
        // throwing.
        EXPECT_EQ(r.error().substr(0, c.text.size()), c.text) << c.file << ": " << r.error();
    }
}

TEST(GltfSamples, EveryFileOpensOrSaysWhyInBothModes) {
    TW_NEED_GLTF(draco, "samples-draco-testdata");
    TW_NEED_GLTF(tiny, "samples-tinygltf-models");
    size_t opened = 0, files = 0;
    for (const std::filesystem::path& dir : {draco, tiny}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            // The comparison is case-sensitive: a file ending in ".GLB" would be passed over and
            // not counted.
            if (ext != ".gltf" && ext != ".glb") continue;
            for (bool viewer : {true, false}) {
                Result<Scene> r = open(entry.path(), viewer);
                // Counts attempts, not files: each model adds two, one per mode.
                ++files;
                if (r.ok()) {
                    ++opened;
                    // Every index must name an existing vertex, whatever else the importer made of
                    // the file. The ASSERT stops at the first bad one, so a broken model does not
                    // print thousands of failures.
                    for (uint32_t i : r->indices) ASSERT_LT(i, r->positions.size()) << entry.path();
                } else {
                    EXPECT_EQ(r.error().substr(0, 6), "gltf: ") << entry.path();
                }
            }
        }
    }
    // Keeps the test from passing on nearly empty folders. More than 100 attempts at two per model
    // means at least 51 models.
    EXPECT_GT(files, 100u);
    // Without this an importer that refused everything with a proper "gltf: " text would pass.
    // With 120 attempts at least 61 must open.
    EXPECT_GT(opened, files / 2);
}

}  // namespace
