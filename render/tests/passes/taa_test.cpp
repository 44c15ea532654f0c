// Temporal anti-aliasing: the weights kept with a history and raised after
// a blend, when a history is reused, the resolve's push block, and frames
// of a moving camera that reproject the last frame onto the new view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "frame_data/frame_math.h"
#include "gpu_test_support.h"
#include "passes/taa/taa.h"
#include "sample_pictures.h"
#include "target/target.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

TEST(TaaWeights, KeptWeightFeedbackAndTheRaisedCount) {
    const struct Case {
        uint32_t samples;
        float feedback;
        float weight;
    } kept[] = {
        {0, 0.0f, 1.0f},  // a first frame: its own sample count, at least 1
        {4, 0.0f, 4.0f},
        {4, 1.0f, 4.0f},  // 16 / (1 + 4 - 1)
        {1, 1.2195122f, 1.2195122f},
        {2, 50.0f, 4.0f / (0.02f + 1.0f)},
        {3, -1.0f, 3.0f},
        {3, NAN, 3.0f},
    };
    for (const Case& c : kept) EXPECT_NEAR(taa_kept_weight(c.samples, c.feedback), c.weight, 1e-5f) << c.samples;

    // The feedback after a blend: 1 / (0.81 / max(h, 1) + 0.01), which grows
    // towards 19 over a run of blended frames (a blend of 0.1 each frame).
    EXPECT_NEAR(history_weight_after_reprojection(0.5f), 1.0f / 0.82f, 1e-5f);
    float h = 1.0f;
    for (int frame = 0; frame < 2000; ++frame) h = taa_kept_weight(1, history_weight_after_reprojection(h));
    EXPECT_NEAR(h, 19.0f, 0.01f);

    // After the loop the count is raised to the blend's effective count and
    // the feedback is cleared; without feedback nothing changes.
    const struct Settle {
        uint32_t samples;
        float feedback;
        uint32_t raised;
    } settles[] = {{4, 100.0f, 5}, {1, 100.0f, 100}, {4, 0.0f, 4}, {8, 1.0f, 8}, {2, 1e30f, 4}};
    for (const Settle& c : settles) {
        Taa_Pass pass;
        pass.feedback = c.feedback;
        Accumulator acc;
        acc.samples = c.samples;
        taa_settle(pass, acc);
        EXPECT_EQ(acc.samples, c.raised) << c.samples << " " << c.feedback;
        EXPECT_EQ(pass.feedback, 0.0f);
    }
}

TEST(TaaHistory, ReusedOnlyForTheSameSceneSizeAndAnInteractingHost) {
    Taa_Pass pass;
    pass.pipeline = reinterpret_cast<VkPipeline>(uintptr_t(1));
    Taa_History& h = pass.history[2];
    h.valid = true;
    h.image.image = reinterpret_cast<VkImage>(uintptr_t(2));
    h.width = 64;
    h.height = 48;
    h.scene_id = 7;
    h.placements_hash = 99;
    Accumulator acc;
    acc.image.image = reinterpret_cast<VkImage>(uintptr_t(3));
    acc.image.width = 64;
    acc.image.height = 48;
    Request_View r;
    r.header.scene_id = 7;
    r.placements_hash = 99;
    r.header.settings.interaction = 1;

    EXPECT_TRUE(taa_history_usable(pass, 2, acc, r, true));
    const struct Case {
        const char* name;
        void (*change)(Taa_Pass&, Accumulator&, Request_View&, uint32_t&, bool&);
    } cases[] = {
        {"not wanted (splats or switched off)", [](Taa_Pass&, Accumulator&, Request_View&, uint32_t&, bool& w) { w = false; }},
        {"another slot", [](Taa_Pass&, Accumulator&, Request_View&, uint32_t& s, bool&) { s = 1; }},
        {"a slot past the four", [](Taa_Pass&, Accumulator&, Request_View&, uint32_t& s, bool&) { s = 6; }},
        {"the host is not interacting",
         [](Taa_Pass&, Accumulator&, Request_View& view, uint32_t&, bool&) { view.header.settings.interaction = 2; }},
        {"samples already accumulated", [](Taa_Pass&, Accumulator& a, Request_View&, uint32_t&, bool&) { a.samples = 1; }},
        {"another size", [](Taa_Pass&, Accumulator& a, Request_View&, uint32_t&, bool&) { a.image.width = 65; }},
        {"another scene", [](Taa_Pass&, Accumulator&, Request_View& view, uint32_t&, bool&) { view.header.scene_id = 8; }},
        {"moved placements", [](Taa_Pass&, Accumulator&, Request_View& view, uint32_t&, bool&) { view.placements_hash = 1; }},
        {"no history kept", [](Taa_Pass& p, Accumulator&, Request_View&, uint32_t&, bool&) { p.history[2].valid = false; }},
        {"no pipeline", [](Taa_Pass& p, Accumulator&, Request_View&, uint32_t&, bool&) { p.pipeline = VK_NULL_HANDLE; }},
    };
    for (const Case& c : cases) {
        Taa_Pass p = pass;
        Accumulator a = acc;
        Request_View request = r;
        uint32_t slot = 2;
        bool wanted = true;
        c.change(p, a, request, slot, wanted);
        EXPECT_FALSE(taa_history_usable(p, slot, a, request, wanted)) << c.name;
    }
}

TEST(TaaPush, ReprojectionSizeBlendAndJitter) {
    Request_View r;
    r.width = 64;
    r.height = 48;
    wire::CameraRecord& c = r.header.camera;
    c.eye_z = 5.0f;
    c.up_y = 1.0f;
    c.fov_y_radians = 0.8f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    const Mat4 vp = view_projection_of(r);
    // An unmoved camera reprojects every point onto itself.
    Reproject_Push p = taa_push_of(vp, vp, vp, 64, 48, {0.02f, -0.04f}, {});
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(p.reprojection[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-4f) << i;
    EXPECT_EQ(p.size[0], 64.0f);
    EXPECT_EQ(p.size[1], 48.0f);
    EXPECT_EQ(p.weights[0], 0.1f);
    EXPECT_EQ(p.weights[1], 1.0f);
    EXPECT_FLOAT_EQ(p.jitter[0], 0.01f);
    EXPECT_FLOAT_EQ(p.jitter[1], 0.02f);
    for (float g : p.ground_plane) EXPECT_EQ(g, 0.0f);
    // A point seen by the current camera lands where the kept camera saw it.
    Request_View moved = r;
    moved.header.camera.eye_x = 0.5f;
    moved.header.camera.target_x = 0.5f;
    p = taa_push_of(vp, view_projection_of(moved), view_projection_of(moved), 64, 48, {0, 0}, {});
    const Vec4 world{0.2f, 0.3f, -1.0f, 1.0f};
    const Vec4 now = mat4_apply(view_projection_of(moved), world), then = mat4_apply(vp, world);
    Mat4 m;
    std::copy(std::begin(p.reprojection), std::end(p.reprojection), m.m);
    const Vec4 back = mat4_apply(m, {now.x / now.w, now.y / now.w, now.z / now.w, 1.0f});
    EXPECT_NEAR(back.x / back.w, then.x / then.w, 1e-4f);
    EXPECT_NEAR(back.y / back.w, then.y / then.w, 1e-4f);
    // A camera that cannot be inverted gives no NaN.
    Mat4 zero{};
    for (float& v : zero.m) v = 0.0f;
    p = taa_push_of(vp, zero, zero, 64, 48, {NAN, INFINITY}, {0.0f, 1.0f, 0.0f, 0.5f});
    for (float v : p.reprojection) EXPECT_TRUE(std::isfinite(v));
    for (float v : p.ground_plane) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(p.jitter[0], 0.0f);
    EXPECT_EQ(p.jitter[1], 0.0f);
}

// The ground plane goes to the clip space of the sample's jittered camera:
// a point of the plane, projected by that camera, solves the clip plane, and
// the depth the resolve finds on the plane for the point's pixel is the
// point's own depth.
TEST(TaaPush, GroundPlaneInTheJitteredClipSpace) {
    Request_View r;
    wire::CameraRecord& c = r.header.camera;
    c.eye_x = 0.5f;
    c.eye_y = 2.0f;
    c.eye_z = 6.0f;
    c.up_y = 1.0f;
    c.fov_y_radians = 0.9f;
    c.aspect = 1.5f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    const Mat4 plain = view_projection_of(r);
    const std::array<float, 2> jitter{0.03f, -0.02f};
    Mat4 jittered = plain;
    for (int col = 0; col < 4; ++col) {
        jittered.m[4 * col + 0] += jitter[0] * plain.m[4 * col + 3];
        jittered.m[4 * col + 1] += jitter[1] * plain.m[4 * col + 3];
    }
    // The floor y = -0.5 with y up; the floor z = 0.25 of a z-up scene.
    const struct {
        const char* what;
        std::array<float, 4> plane;
        std::array<Vec4, 3> points;
    } cases[] = {
        {"y up", {0.0f, 1.0f, 0.0f, 0.5f}, {{{0, -0.5f, 0, 1}, {1.5f, -0.5f, -3, 1}, {-2, -0.5f, 2, 1}}}},
        {"z up", {0.0f, 0.0f, 1.0f, -0.25f}, {{{0, 1, 0.25f, 1}, {-1, -1, 0.25f, 1}, {0.7f, 0.2f, 0.25f, 1}}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const Reproject_Push p = taa_push_of(plain, plain, jittered, 64, 48, jitter, k.plane);
        const Vec4 q{p.ground_plane[0], p.ground_plane[1], p.ground_plane[2], p.ground_plane[3]};
        for (const Vec4& world : k.points) {
            const Vec4 clip = mat4_apply(jittered, world);
            ASSERT_GT(clip.w, 0.0f);
            const float x = clip.x / clip.w, y = clip.y / clip.w, z = clip.z / clip.w;
            EXPECT_NEAR(q.x * x + q.y * y + q.z * z + q.w, 0.0f, 1e-4f);
            ASSERT_GT(std::fabs(q.z), 1e-20f);
            EXPECT_NEAR(-(q.x * x + q.y * y + q.w) / q.z, z, 1e-4f);
            // The plain camera's clip point is not on it: the jitter counts.
            const Vec4 unjittered = mat4_apply(plain, world);
            const float ux = unjittered.x / unjittered.w, uy = unjittered.y / unjittered.w;
            EXPECT_GT(std::fabs(q.x * ux + q.y * uy + q.z * z + q.w), 1e-5f);
        }
        // A point above the plane lies on the side of its normal.
        const Vec4 above = mat4_apply(jittered, {0, 1.5f, 0.5f, 1});
        EXPECT_GT(q.x * above.x + q.y * above.y + q.z * above.z + q.w * above.w, 0.0f);
    }
    // Without a ground plane the block carries none.
    const Reproject_Push none = taa_push_of(plain, plain, jittered, 64, 48, jitter, {});
    for (float g : none.ground_plane) EXPECT_EQ(g, 0.0f);
}

Scene three_boxes() {
    Scene scene;
    for (int i = 0; i < 3; ++i) {
        Material m;
        m.base_color_r = 0.3f + 0.3f * float(i);
        m.base_color_g = 0.5f;
        m.base_color_b = 0.9f - 0.3f * float(i);
        scene.materials.push_back(m);
    }
    tw_render_test::add_box(scene, {-2.1f, -0.5f, -0.5f}, {-1.1f, 0.5f, 0.5f}, 0);
    tw_render_test::add_box(scene, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1);
    tw_render_test::add_box(scene, {1.1f, -0.5f, -1.5f}, {2.1f, 0.5f, -0.5f}, 2);
    tw_render_test::finish_scene(scene);
    return scene;
}

class TaaPicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    tw_render_test::Picture render(float eye_x, uint64_t scene_id = 1, uint32_t interaction = 1,
                                   uint32_t more_flags = 0) {
        static const Scene scene = three_boxes();
        Camera camera;
        camera.eye = {eye_x, 1.0f, 7.0f};
        camera.target = {eye_x * 0.5f, 0.0f, 0.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.7f;
        camera.near_z = 0.1f;
        camera.far_z = 100.0f;
        wire::RenderSettings s;
        s.output_width = 96;
        s.output_height = 64;
        s.flags = 0x00740000 | 2u | more_flags;  // no floor, jittered samples
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.interaction = interaction;
        tw_render_test::Built_Request req;
        const auto rig = wire::default_light_rig();
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, scene_id));
        req.view.header.sample_budget = 1;
        req.view.header.scene_id = scene_id;
        tw_render_test::Picture p;
        p.w = int(s.output_width);
        p.h = int(s.output_height);
        p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
    // The largest weight a slot's history holds: above 1 once a frame was
    // blended with the one before.
    float kept_weight(uint64_t scene_id = 1) {
        Render_Target* t = nullptr;
        EXPECT_EQ(render_target_create(device(), t), Vk_Error::None);
        float w = 0.0f;
        for (const Taa_History& h : t->frame.taa.history)
            if (h.valid && h.scene_id == scene_id) w = std::max(w, h.weight);
        return w;
    }
};

TEST_F(TaaPicture, AMovedCameraBlendsTheReprojectedLastFrame) {
    // The frame at the new camera drawn afresh, one jittered sample.
    const tw_render_test::Picture fresh = render(0.3f);
    EXPECT_FLOAT_EQ(kept_weight(), 1.0f) << "a first frame keeps its own sample";
    placed_destroy();

    // The same frame after one from another camera: blended with the last
    // frame carried onto the new view, it matches the fresh frame but at the
    // edges, where the blend smooths the jittered sample.
    render(0.0f);
    const tw_render_test::Picture blended = render(0.3f);
    EXPECT_GT(kept_weight(), 1.1f) << "the second frame was blended";
    tw_render_test::keep_picture(fresh, "taa_fresh");
    tw_render_test::keep_picture(blended, "taa_blended");
    for (float v : blended.pixels) ASSERT_TRUE(std::isfinite(v));
    const tw_render_test::Difference d = tw_render_test::difference(fresh, blended, 0.1f);
    EXPECT_LT(d.changed, size_t(fresh.w * fresh.h) / 12) << "a wrong reprojection smears the boxes";
    EXPECT_LT(d.mean, 0.02);
    EXPECT_GT(d.largest, 0.0f) << "the history took part";

    // The grid alone writes no depth: its lines are carried onto the new
    // view through the ground plane, not as points at the far plane, so the
    // blended frame shows them where the fresh one does.
    placed_destroy();
    const uint32_t grid = 1u << 7;
    const tw_render_test::Picture grid_fresh = render(0.3f, 3, 1, grid);
    placed_destroy();
    render(0.0f, 3, 1, grid);
    const tw_render_test::Picture grid_blended = render(0.3f, 3, 1, grid);
    tw_render_test::keep_picture(grid_fresh, "taa_grid_fresh");
    tw_render_test::keep_picture(grid_blended, "taa_grid_blended");
    // The grid's lines are jittered with the scene, so the blend of two
    // samples differs from the fresh one along every line: about a
    // twentieth of the pixels differ by more than 0.05. Carried as far
    // points, each line shows twice: about a ninth.
    const tw_render_test::Difference g = tw_render_test::difference(grid_fresh, grid_blended, 0.05f);
    EXPECT_LT(g.changed, size_t(grid_fresh.w * grid_fresh.h) / 14) << "the grid's lines were carried wrongly";

    // A frame of another scene, or without an interacting host, starts
    // afresh.
    render(0.0f, 2);
    EXPECT_FLOAT_EQ(kept_weight(2), 1.0f);
    render(0.3f, 2, 0);
    EXPECT_FLOAT_EQ(kept_weight(2), 1.0f);
}

}  // namespace
