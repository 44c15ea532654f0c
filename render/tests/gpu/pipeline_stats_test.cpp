// Pipeline statistics: the sums and the report every 60 forward results as
// a table, and on the device the report a run of frames writes only when
// TARNWICK_PIPELINE_STATS asks for it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "gpu/pipeline_stats.h"
#include "gpu_test_support.h"
#include "target/target.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

TEST(PipelineStats, ReportEverySixtyForwardResults) {
    std::array<uint64_t, 6> sums{};
    uint32_t frames = 0;
    const std::array<uint64_t, 3> prepass{12, 10, 300}, forward{24, 20, 900};
    for (int i = 0; i < 59; ++i) EXPECT_FALSE(pipeline_stats_add(sums, frames, &prepass, &forward)) << i;
    // A prepass result alone (its forward query was not ready) counts no frame.
    EXPECT_FALSE(pipeline_stats_add(sums, frames, &prepass, nullptr));
    EXPECT_EQ(frames, 59u);
    const auto line = pipeline_stats_add(sums, frames, &prepass, &forward);
    ASSERT_TRUE(line);
    // Sixty-one prepass results over sixty frames.
    EXPECT_EQ(*line, "[INFO] pipeline stats over 60 frames: prepass 12 primitives in, 10 drawn, 305 fragments; "
                     "forward 24 in, 20 drawn, 900 fragments\n");
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(sums, (std::array<uint64_t, 6>{}));
    for (int i = 0; i < 59; ++i) EXPECT_FALSE(pipeline_stats_add(sums, frames, nullptr, &forward)) << i;
    EXPECT_TRUE(pipeline_stats_add(sums, frames, nullptr, &forward)) << "the next report after 60 more";
}

class PipelineStatsGpu : public GpuTest {
protected:
    void TearDown() override {
        render_target_destroy();
        set_vram_budget_override(0);
        device().options.pipeline_stats = false;
        GpuTest::TearDown();
    }
    int moment = 0;
    // Frames of a box, each one drawn afresh (the target stays: the sums
    // are its context's).
    void frames(int count) {
        static const Scene scene = [] {
            Scene s;
            s.materials.resize(1);
            tw_render_test::add_box(s, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0);
            tw_render_test::finish_scene(s);
            return s;
        }();
        Camera camera;
        camera.eye = {1.5f, 1.2f, 2.5f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.8f;
        camera.near_z = 0.1f;
        camera.far_z = 20.0f;
        wire::RenderSettings s;
        s.output_width = s.output_height = 32;
        s.flags = 0x00740000;
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        for (int i = 0; i < count; ++i) {
            // A new moment of the still box each time, so every frame is drawn.
            s.anim_time = float(++moment) * 0.01f;
            tw_render_test::Built_Request req;
            ASSERT_TRUE(tw_render_test::write_built(req, scene, camera, s));
            ASSERT_FALSE(tw_render_test::render_picture(device(), req.view).empty());
        }
    }
};

TEST_F(PipelineStatsGpu, SixtyOneFramesWriteOneReportOnlyWhenAsked) {
    const char* report = "pipeline stats over 60 frames: prepass ";
    render_target_destroy();
    device().options.pipeline_stats = false;
    tw_render_test::clear_log();
    frames(8);
    EXPECT_FALSE(tw_render_test::log_contains(report)) << "unset, no queries and no report";
    Render_Target* target = nullptr;
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    for (const Render_Context& c : target->pool.contexts) EXPECT_EQ(c.statistics_pool, VK_NULL_HANDLE);

    if (!device().pipeline_statistics) GTEST_SKIP() << "the device counts no pipeline statistics";
    // The sums are the context's: one context draws every frame.
    render_target_destroy();
    set_vram_budget_override(100ull << 20);
    device().options.pipeline_stats = true;
    tw_render_test::clear_log();
    frames(60);
    EXPECT_FALSE(tw_render_test::log_contains(report)) << "59 results read so far";
    frames(1);
    EXPECT_TRUE(tw_render_test::log_contains(report)) << tw_render_test::log_text();
    // The box's twelve triangles in both passes; the occlusion's full-screen
    // passes are not the prepass's.
    EXPECT_TRUE(tw_render_test::log_contains("prepass 12 primitives in")) << tw_render_test::log_text();
    EXPECT_TRUE(tw_render_test::log_contains("forward 12 in")) << tw_render_test::log_text();
}

}  // namespace
