// Level-of-detail pieces drawn on lavapipe: draco's Stanford bunny
// (tools/fetch-model-samples.sh; skipped when absent) with TARNWICK_PIECES
// against the whole batches: close up the picture stays close, far away the
// camera's selection draws fewer triangles; the bunny's shadow on a ground
// quad drawn through the cascades' piece selection; and the GPU culling
// (TARNWICK_PIECE_CULL) against the CPU selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <thread>
#include <tuple>
#include <utility>

#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/pieces/piece_cull.h"
#include "sample_pictures.h"
#include "target/target.h"
#include "tarnwick/scene/camera.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;
using tw_render_test::Picture;

class PiecePicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    Picture render(const Scene& scene, float zoom, uint64_t scene_id, uint32_t extra_flags = 0,
                   bool occlusion = false) {
        const uint32_t side = 128;
        wire::RenderSettings s;
        s.output_width = s.output_height = side;
        s.flags = 0x00740000 | extra_flags;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        if (occlusion) {
            // Ambient occlusion: the depth-normal prepass draws the scene too.
            s.ao_intensity = 1.0f;
            s.ao_samples = 16;
        }
        Camera camera = frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, 0.6981317f, 0);
        // Farther away by `zoom`.
        for (int k = 0; k < 3; ++k) {
            float* e = &camera.eye.x + k;
            const float t = (&camera.target.x)[k];
            *e = t + (*e - t) * zoom;
        }
        camera.far_z *= zoom;
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s));
        // Another scene id makes the helper upload the scene again (and start
        // the level build when pieces are on).
        req.view.header.scene_id += scene_id;
        Picture p;
        p.w = p.h = int(side);
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
    Render_Target* target() {
        Render_Target* t = nullptr;
        return render_target_create(device(), t) == Vk_Error::None ? t : nullptr;
    }
    // Waits for the scene's level build (started by its upload) to finish.
    bool wait_for_levels() {
        Render_Target* t = nullptr;
        if (render_target_create(device(), t) != Vk_Error::None) return false;
        for (int i = 0; i < 600; ++i) {
            const Level_Build* b = t->forward.scene.level_build.get();
            if (!b || b->done.load()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(PiecePicture, BunnyByPiecesLooksLikeTheWholeAndThinsFarAway) {
    const Scene* bunny = tw_render_test::draco_sample("bun_zipper.ply");
    if (!bunny) GTEST_SKIP() << "draco's bun_zipper.ply is not at hand";
    const Picture whole = render(*bunny, 1.0f, 1);
    ASSERT_FALSE(whole.pixels.empty());
    device().options.pieces = true;
    // A new scene: its upload starts the build.
    render(*bunny, 1.0f, 2);
    ASSERT_TRUE(wait_for_levels());
    const Picture near = render(*bunny, 1.0f, 2);
    ASSERT_FALSE(near.pixels.empty());
    tw_render_test::keep_picture(whole, "bunny_whole");
    tw_render_test::keep_picture(near, "bunny_pieces");
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    const Forward_Scene& s = t->forward.scene;
    ASSERT_FALSE(s.pieces.pieces.empty());
    EXPECT_GT(s.pieces.levels.size(), s.pieces.pieces.size());
    const tw_render_test::Difference d = tw_render_test::difference(whole, near, 0.1f);
    EXPECT_LT(d.mean, 0.01);
    EXPECT_LT(d.changed, size_t(128 * 128 / 50));

    // Far away the chosen levels hold fewer triangles than the batches.
    const Picture far = render(*bunny, 12.0f, 2);
    ASSERT_FALSE(far.pixels.empty());
    tw_render_test::keep_picture(far, "bunny_far");
    ASSERT_TRUE(s.camera_pieces.valid);
    uint64_t drawn = 0, whole_count = 0;
    for (size_t b = 0; b < s.batches.size(); ++b) {
        whole_count += s.batches[b].index_count;
        if (!s.camera_pieces.uses_list[b]) {
            drawn += s.batches[b].index_count;
            continue;
        }
        for (uint32_t j = 0; j < s.camera_pieces.count[b]; ++j)
            drawn += s.pieces.levels[s.camera_pieces.list[s.camera_pieces.first[b] + j]].index_count;
    }
    EXPECT_LT(drawn, whole_count / 2) << drawn << " of " << whole_count;
}

// The bunny standing on a grey quad three times its width, which takes
// its shadow.
Scene bunny_on_ground(const Scene& bunny) {
    Scene s = bunny;
    const Bounds b = s.bounds;
    const float cx = 0.5f * (b.min_x + b.max_x), cz = 0.5f * (b.min_z + b.max_z);
    const float r = 1.5f * std::max(b.max_x - b.min_x, b.max_z - b.min_z);
    const bool z_up = s.z_up != 0;
    auto& p = s.positions.write();
    auto& n = s.normals.write();
    const uint32_t base = uint32_t(p.size());
    for (const auto& [u, v] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
        if (z_up) p.push_back({cx + r * u, 0.5f * (b.min_y + b.max_y) + r * v, b.min_z});
        else p.push_back({cx + r * u, b.min_y, cz - r * v});
        n.push_back(z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0});
    }
    auto& idx = s.indices.write();
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    auto& tm = s.triangle_materials.write();
    const uint32_t material = uint32_t(s.materials.size());
    tm.insert(tm.end(), {material, material});
    Material grey;
    grey.base_color_r = grey.base_color_g = grey.base_color_b = 0.7f;
    s.materials.push_back(grey);
    s.revision += 1;
    return s;
}

TEST_F(PiecePicture, ShadowsByPiecesAndGpuCullingLookLikeTheWhole) {
    const Scene* bunny = tw_render_test::draco_sample("bun_zipper.ply");
    if (!bunny) GTEST_SKIP() << "draco's bun_zipper.ply is not at hand";
    if (!device().draw_indirect_count) GTEST_SKIP() << "the device cannot draw with a count from a buffer";
    const Scene scene = bunny_on_ground(*bunny);
    // Wide shadows: camera-fitted cascades, each a view of its own.
    const uint32_t wide = 1u << 17;
    const Picture whole = render(scene, 1.0f, 10, wide);
    ASSERT_FALSE(whole.pixels.empty());
    device().options.pieces = true;
    render(scene, 1.0f, 11, wide);
    ASSERT_TRUE(wait_for_levels());
    const Picture cpu = render(scene, 1.0f, 11, wide);
    Render_Target* t = target();
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(t->forward.scene.pieces.pieces.empty());
    // A cascade whose view did not change is kept, not drawn: the far
    // camera refits them.
    const Picture cpu_far = render(scene, 12.0f, 11, wide);
    {
        // The nearest cascade the casters reach (the nearer ones are empty
        // and not drawn).
        const Shadow_Pass& shadow = t->forward.shadow;
        const int k = std::countr_zero(~shadow.empty_layers);
        ASSERT_LT(k, shadow.layer_count) << "no cascade holds a caster";
        EXPECT_TRUE(t->forward.scene.cascade_pieces[size_t(k)].valid) << "the first drawn cascade chose its pieces";
    }

    // The culling pass coarsens the camera's pieces as the CPU does only
    // with TARNWICK_PIECE_LEVELS.
    device().options.piece_cull = true;
    device().options.piece_levels = true;
    const Picture gpu = render(scene, 1.0f, 11, wide);
    EXPECT_TRUE(t->forward.piece_cull.gpu_selected[0]) << "the camera's pieces culled on the GPU";
    EXPECT_TRUE(t->forward.piece_cull.gpu_selected[1]) << "the first cascade's pieces culled on the GPU";
    const Picture gpu_far = render(scene, 12.0f, 11, wide);
    device().options.piece_cull = false;
    device().options.piece_levels = false;
    ASSERT_FALSE(cpu.pixels.empty());
    ASSERT_FALSE(gpu.pixels.empty());
    tw_render_test::keep_picture(whole, "bunny_ground_whole");
    tw_render_test::keep_picture(cpu, "bunny_ground_pieces");
    tw_render_test::keep_picture(gpu, "bunny_ground_gpu_culled");
    tw_render_test::keep_picture(cpu_far, "bunny_ground_far");
    tw_render_test::keep_picture(gpu_far, "bunny_ground_far_gpu_culled");
    for (const auto& [name, a, b] : {std::tuple{"pieces against whole", &whole, &cpu},
                                     std::tuple{"GPU culling against the CPU selection", &cpu, &gpu},
                                     std::tuple{"far: GPU culling against the CPU selection", &cpu_far, &gpu_far}}) {
        const tw_render_test::Difference d = tw_render_test::difference(*a, *b, 0.1f);
        EXPECT_LT(d.mean, 0.01) << name;
        EXPECT_LT(d.changed, size_t(128 * 128 / 50)) << name;
    }
}

// With ambient occlusion the prepass draws the pieces the camera chose
// (the main pass's own choice, made once before both), by the CPU
// selection and by the GPU culling: the occluded pictures stay close to the
// whole batches', near and far.
TEST_F(PiecePicture, OcclusionPrepassDrawsTheCamerasPieces) {
    const Scene* bunny = tw_render_test::draco_sample("bun_zipper.ply");
    if (!bunny) GTEST_SKIP() << "draco's bun_zipper.ply is not at hand";
    const Picture whole = render(*bunny, 1.0f, 20, 0, true);
    const Picture whole_far = render(*bunny, 6.0f, 20, 0, true);
    ASSERT_FALSE(whole.pixels.empty());
    device().options.pieces = true;
    render(*bunny, 1.0f, 21, 0, true);
    ASSERT_TRUE(wait_for_levels());
    const Picture cpu = render(*bunny, 1.0f, 21, 0, true);
    const Picture cpu_far = render(*bunny, 6.0f, 21, 0, true);
    Render_Target* t = target();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->forward.scene.camera_pieces.valid) << "the camera chose its pieces before the prepass";
    EXPECT_TRUE(t->frame.ao.prepassed) << "the prepass ran";
    std::vector<std::tuple<const char*, const Picture*, const Picture*>> pairs = {
        {"CPU pieces against whole", &whole, &cpu}, {"far: CPU pieces against whole", &whole_far, &cpu_far}};
    Picture gpu, gpu_far;
    if (device().draw_indirect_count) {
        device().options.piece_cull = true;
        device().options.piece_levels = true;
        gpu = render(*bunny, 1.0f, 21, 0, true);
        EXPECT_TRUE(t->forward.piece_cull.gpu_selected[0]) << "the camera's pieces culled on the GPU";
        gpu_far = render(*bunny, 6.0f, 21, 0, true);
        device().options.piece_cull = false;
        device().options.piece_levels = false;
        pairs.push_back({"GPU culling against whole", &whole, &gpu});
        pairs.push_back({"far: GPU culling against whole", &whole_far, &gpu_far});
        tw_render_test::keep_picture(gpu_far, "bunny_far_occluded_gpu_culled");
    }
    tw_render_test::keep_picture(whole_far, "bunny_far_occluded_whole");
    tw_render_test::keep_picture(cpu_far, "bunny_far_occluded_pieces");
    for (const auto& [name, a, b] : pairs) {
        ASSERT_FALSE(b->pixels.empty()) << name;
        const tw_render_test::Difference d = tw_render_test::difference(*a, *b, 0.1f);
        EXPECT_LT(d.mean, 0.01) << name;
        EXPECT_LT(d.changed, size_t(128 * 128 / 50)) << name;
    }
}

TEST_F(PiecePicture, CullingPassIsEmptyWithoutIndirectCountsAndItsBuffersKeepOneElement) {
    Render_Target* t = target();
    ASSERT_NE(t, nullptr);
    Gpu_Allocator& allocator = *t->forward.allocator;
    const bool capable = device().draw_indirect_count;
    device().draw_indirect_count = false;
    Pieces_Pass empty;
    EXPECT_EQ(pieces_create(device(), allocator, empty), Vk_Error::None);
    device().draw_indirect_count = capable;
    EXPECT_EQ(empty.pipeline, VK_NULL_HANDLE);
    pieces_views_destroy(empty);  // nothing to do
    if (!device().draw_indirect_count) GTEST_SKIP() << "the device cannot draw with a count from a buffer";
    Pieces_Pass pass;
    ASSERT_EQ(pieces_create(device(), allocator, pass), Vk_Error::None);
    EXPECT_NE(pass.pipeline, VK_NULL_HANDLE);
    ASSERT_EQ(pieces_ensure_room(pass, allocator, 0, 0), Vk_Error::None);
    EXPECT_EQ(pass.piece_capacity, 1);
    EXPECT_EQ(pass.batch_capacity, 1);
    EXPECT_GE(pass.piece_draws.size, uint64_t(piece_cull_views * piece_draw_bytes));
    const VkBuffer first = pass.piece_draws.buffer;
    ASSERT_EQ(pieces_ensure_room(pass, allocator, 1, 1), Vk_Error::None);
    EXPECT_EQ(pass.piece_draws.buffer, first) << "room enough: kept";
    ASSERT_EQ(pieces_ensure_room(pass, allocator, 300, 7), Vk_Error::None);
    EXPECT_EQ(pass.piece_capacity, 300);
    EXPECT_GE(pass.batch_counts.size, uint64_t(7 * piece_cull_views * 4));
    pieces_views_destroy(pass);
    EXPECT_EQ(pass.device, nullptr);
}

}  // namespace
