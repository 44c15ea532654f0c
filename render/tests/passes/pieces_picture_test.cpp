// Level-of-detail pieces drawn on lavapipe: draco's Stanford bunny
// (tools/fetch-model-samples.sh; skipped when absent) with TARNWICK_PIECES
// against the whole batches: close up the picture stays close, far away the
// camera's selection draws fewer triangles.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "sample_pictures.h"
#include "tarnwick/scene/camera.h"
#include "target/target.h"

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
    Picture render(const Scene& scene, float zoom, uint64_t scene_id) {
        wire::RenderSettings s;
        s.output_width = s.output_height = 128;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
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
        p.w = p.h = 128;
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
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

}  // namespace
