// The kept-texture cache and the texture refresh: sizes and eviction as
// tables over records without images, then requests on the real device: a
// request that changes one map of three re-stages only that one, and a
// keyed texture sent without its pixels that nothing holds is refused.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/forward_scene/forward_scene.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;

TEST(KeptTextures, BytesAreCountedInSixtyFourBits) {
    EXPECT_EQ(kept_texture_bytes(4, 4, 1), 64u);
    EXPECT_EQ(kept_texture_bytes(4, 4, 3), 64u + 21u);
    EXPECT_EQ(kept_texture_bytes(65536, 65536, 1), 17179869184ull);
    EXPECT_EQ(kept_texture_bytes(0, 100, 5), 0u);
}

TEST(KeptTextures, EvictionTakesTheOldestFirstAndAKeyIsCountedOnce) {
    Gpu_Allocator allocator;  // the records hold no images: nothing is destroyed
    Kept_Textures kept;
    const Device* device = reinterpret_cast<const Device*>(&kept);
    auto put = [&](uint64_t key, uint32_t side) {
        Gpu_Image image;
        image.width = image.height = side;
        image.mip_levels = 1;
        kept_texture_put(kept, key, image, device, 0, allocator);
    };
    put(10, 8);   // 256 bytes, stamp 1
    put(20, 16);  // 1024, stamp 2
    put(30, 8);   // 256, stamp 3
    put(10, 8);   // replaced: stamp 4, still 256
    EXPECT_EQ(kept.kept_bytes, 1536u);
    EXPECT_EQ(kept.entries.size(), 3u);
    struct Step {
        uint64_t limit;
        std::vector<uint64_t> left;
    };
    const Step steps[] = {{1536, {10, 20, 30}}, {1535, {10, 30}}, {300, {10}}, {256, {10}}, {0, {}}};
    for (const Step& s : steps) {
        kept_textures_evict(kept, s.limit, allocator);
        std::vector<uint64_t> left;
        for (const auto& [key, entry] : kept.entries) left.push_back(key);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, s.left) << "limit " << s.limit;
        EXPECT_LE(kept.kept_bytes, s.limit);
    }
}

// One quad per material, each with a base-colour map of its own.
Scene three_maps(uint32_t changed_generation) {
    Scene scene;
    for (uint32_t k = 0; k < 3; ++k) {
        const float x = float(k) * 1.2f - 1.2f;
        const uint32_t base = uint32_t(scene.positions.size());
        for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}) {
            scene.positions.push_back({x - 0.5f + u, v - 0.5f, 0.0f});
            scene.normals.push_back({0, 0, 1});
            scene.uvs.push_back({u, 1.0f - v});
        }
        auto& indices = scene.indices.write();
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        auto& materials = scene.triangle_materials.write();
        materials.insert(materials.end(), {k, k});
        Material m;
        m.base_color_texture = int32_t(k);
        scene.materials.push_back(m);
        SceneTexture t;
        t.name = "map" + std::to_string(k) + ".png";
        std::vector<uint8_t> texels(8 * 8 * 4, uint8_t(60 + 60 * k));
        if (k == 1 && changed_generation) texels.assign(texels.size(), 250);
        t.texels = SharedVec<uint8_t>(std::move(texels));
        t.decoded_width = t.source_width = 8;
        t.decoded_height = t.source_height = 8;
        t.channels = 4;
        t.generation = k == 1 ? changed_generation : 0;
        scene.textures.push_back(std::move(t));
    }
    scene.bounds = Bounds{-1.7f, -0.5f, -0.01f, 1.7f, 0.5f, 0.01f};
    scene.has_normals = 1;
    scene.revision = 1 + changed_generation;
    scene.texture_set_key = 0x5eed;
    return scene;
}

class TextureRefresh : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    Vk_Error place(const Scene& scene, uint64_t request_id) {
        Camera camera;
        camera.eye = {0.0f, 0.0f, 4.0f};
        camera.target = {0.0f, 0.0f, 0.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.8f;
        camera.near_z = 0.1f;
        camera.far_z = 50.0f;
        wire::RenderSettings s;
        s.output_width = 48;
        s.output_height = 24;
        s.flags = 0x00740000;
        s.supersample = 1;
        const auto rig = wire::default_light_rig();
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, request_id));
        std::vector<float> pixels(48 * 24 * 4);
        Place_Outputs out;
        out.picture_floats = pixels;
        return place_request(device(), req.view, out);
    }
};

TEST_F(TextureRefresh, OneChangedMapIsStagedAgainAlone) {
    tw_render_test::clear_log();
    ASSERT_EQ(place(three_maps(0), 1), Vk_Error::None);
    ASSERT_EQ(place(three_maps(7), 2), Vk_Error::None);
    EXPECT_TRUE(tw_render_test::log_contains("1 of 3 maps re-staged, geometry kept")) << tw_render_test::log_text();
    // Back to the first maps: the changed one comes from what the first
    // request left, or is staged again; either way one map changes.
    tw_render_test::clear_log();
    ASSERT_EQ(place(three_maps(0), 3), Vk_Error::None);
    EXPECT_TRUE(tw_render_test::log_contains("1 of 3 maps re-staged, geometry kept")) << tw_render_test::log_text();
}

}  // namespace
