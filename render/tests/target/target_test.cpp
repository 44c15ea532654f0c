// The render target on the real device, and a smoke render through the
// forward pipeline whose pixels are read back.
#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <cstring>

#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/forward/scene_upload.h"
#include "target/target.h"
#include "tarnwick/wire/writer/writer.h"
#include "wire/request_reader.h"

namespace tarnwick::render {
namespace {

using tw_render_test::GpuTest;
using tw_render_test::half_to_float;

class Target : public GpuTest {
protected:
    void TearDown() override {
        render_target_destroy();
        GpuTest::TearDown();
    }
};

TEST(TargetRules, ContextCountAndSampleChoice) {
    constexpr uint64_t MiB = 1024ull * 1024;
    EXPECT_EQ(context_count_for_budget(200 * MiB), 1u);
    EXPECT_EQ(context_count_for_budget(384 * MiB), 3u);
    EXPECT_EQ(context_count_for_budget(4096 * MiB), 4u);
    EXPECT_EQ(context_count_for_budget(0), 1u);
    const VkSampleCountFlags one_and_four = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    EXPECT_EQ(choose_sample_count(8, one_and_four), 4u);
    EXPECT_EQ(choose_sample_count(2, one_and_four), 1u);
    EXPECT_EQ(choose_sample_count(1, one_and_four), 1u);
    EXPECT_EQ(choose_sample_count(4, 0x7F), 4u);
}

TEST(ForwardLayout, SampledImagesWithAFewSamplers) {
    size_t sampled = 0, samplers = 0, combined = 0;
    bool has_40 = false, has_45 = false;
    for (const Forward_Binding& b : forward_bindings(false)) {
        sampled += b.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        samplers += b.type == VK_DESCRIPTOR_TYPE_SAMPLER;
        combined += b.type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        has_40 |= b.binding == 40;
        has_45 |= b.binding == 45;
    }
    EXPECT_EQ(sampled, 44u);
    EXPECT_EQ(samplers, 4u);
    EXPECT_EQ(combined, 0u);
    EXPECT_FALSE(has_40);
    EXPECT_FALSE(has_45);
    EXPECT_EQ(forward_bindings(false).size(), 59u);
    EXPECT_EQ(forward_bindings(true).size(), 60u);
    EXPECT_EQ(wireframe_slot(1), 0u);
    EXPECT_EQ(wireframe_slot(2), 1u);
    EXPECT_EQ(wireframe_slot(8), 3u);
    EXPECT_EQ(wireframe_slot(16), 3u);
}

TEST_F(Target, CreatedOnceAndContextsSizeLazily) {
    Render_Target* target = nullptr;
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->ready);
    // The scene's, the mirror's, the wireframe's, the overlay's and the
    // projector's pipelines wait for a frame that draws them.
    EXPECT_EQ(target->forward.variants.size(), 0u);
    EXPECT_EQ(target->forward.reflection.pipelines[0], VK_NULL_HANDLE);
    EXPECT_EQ(target->forward.reflection.pipelines[1], VK_NULL_HANDLE);
    EXPECT_EQ(target->forward.env_probe.pipelines[2], VK_NULL_HANDLE);
    EXPECT_EQ(target->forward.wire_visible[0], VK_NULL_HANDLE);
    EXPECT_EQ(target->forward.overlay.normal, VK_NULL_HANDLE);
    EXPECT_EQ(target->forward.projector.pipeline, VK_NULL_HANDLE);
    EXPECT_NE(target->forward.shadows.atlas.tile_transmit, VK_NULL_HANDLE);
    Render_Target* again = nullptr;
    ASSERT_EQ(render_target_create(device(), again), Vk_Error::None);
    EXPECT_EQ(again, target);

    Render_Context& c = context_acquire(target->pool);
    EXPECT_EQ(context_ensure_size(target->pool, c, 0, 4, 0, 0), Vk_Error::Bad_Format);
    ASSERT_EQ(context_ensure_size(target->pool, c, 8, 6, 0, 0), Vk_Error::None);
    EXPECT_EQ(c.accumulator_a.image.width, 8u);
    EXPECT_EQ(c.accumulator_a.image.height, 6u);
    const VkImage before = c.colour.image;
    ASSERT_EQ(context_ensure_size(target->pool, c, 8, 6, 8, 6), Vk_Error::None);
    EXPECT_EQ(c.colour.image, before);  // same sizes: nothing remade
    const uint32_t samples = context_ensure_msaa(target->allocator, c, 4);
    EXPECT_TRUE(samples == 1 || samples == 4 || samples == 2);
    if (samples > 1) {
        EXPECT_NE(c.msaa_colour_a.image, VK_NULL_HANDLE);
    }
    EXPECT_EQ(context_ensure_msaa(target->allocator, c, 1), 1u);
    EXPECT_EQ(c.msaa_colour_a.image, VK_NULL_HANDLE);

    // A fresh context begins at once; two no-wait submissions swap the pair.
    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    ASSERT_EQ(submit_no_wait(c), Vk_Error::None);
    EXPECT_TRUE(c.in_flight);
    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    ASSERT_EQ(submit_no_wait(c), Vk_Error::None);
    ASSERT_EQ(wait_in_flight(c), Vk_Error::None);
    EXPECT_FALSE(c.in_flight);
    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    ASSERT_EQ(submit_and_wait(c), Vk_Error::None);
    context_release(target->pool, c);
}

// A fence that does not signal within the wait limit: the submission is
// still running, so the device is waited for before anything is freed, the
// context counts as lost, is never begun or submitted again, and the frame's
// abandon path does not end the buffer twice.
VkResult VKAPI_CALL fence_times_out(VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) { return VK_TIMEOUT; }

TEST_F(Target, AFenceWaitPastItsLimitLosesTheContext) {
    Render_Target* target = nullptr;
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    Render_Context& c = context_acquire(target->pool);
    ASSERT_EQ(context_ensure_size(target->pool, c, 8, 6, 0, 0), Vk_Error::None);
    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    const PFN_vkWaitForFences real_wait = vk.vkWaitForFences;
    vk.vkWaitForFences = fence_times_out;
    const Vk_Error waited = submit_and_wait(c);
    vk.vkWaitForFences = real_wait;
    EXPECT_EQ(waited, Vk_Error::Device_Lost);
    EXPECT_TRUE(c.device_lost);
    EXPECT_FALSE(c.recording);
    EXPECT_EQ(begin_one_shot(c), Vk_Error::Device_Lost);
    // The device was waited for: the submission has finished.
    EXPECT_EQ(real_wait(device().device, 1, &c.fence, VK_TRUE, 0), VK_SUCCESS);
    c.device_lost = false;
    context_release(target->pool, c);
}

// A triangle covering a 4 x 4 target, uploaded as a scene and drawn by the
// forward pipeline: its material is black with an emission, so every pixel
// reads back as the emitted colour.
TEST_F(Target, SmokeRenderThroughTheForwardPipeline) {
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Render_Context& c = context_acquire(t->pool);
    ASSERT_EQ(context_ensure_size(t->pool, c, 4, 4, 0, 0), Vk_Error::None);
    Gpu_Allocator& a = t->allocator;

    Scene scene;
    scene.positions = std::vector<Vec3>{{-10, -10, 0}, {30, -10, 0}, {-10, 30, 0}};
    scene.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    scene.indices = std::vector<uint32_t>{0, 1, 2};
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = 0.0f;
    m.emissive_r = 0.25f, m.emissive_g = 0.5f, m.emissive_b = 0.75f;
    m.emissive_strength = 1.0f;
    scene.materials.push_back(m);
    scene.triangle_materials = std::vector<uint32_t>{0};
    scene.revision = 1;
    wire::RenderSettings settings;
    settings.output_width = settings.output_height = 4;
    // Unlit: the key alone, at no intensity.
    settings.flags |= 1u << 16;
    settings.key_light_intensity = 0.0f;
    Camera camera;
    camera.eye = {0, 0, 2};
    camera.up = {0, 1, 0};
    camera.fov_y_radians = 1.0f;
    camera.near_z = 0.1f;
    camera.far_z = 10.0f;
    const auto rig = wire::default_light_rig();
    const std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
    const std::vector<uint8_t> bytes =
        wire::write_request({.scene = scene, .camera = camera, .settings = settings, .lights = lights,
                             .request_id = 1, .sample_budget = 1});
    Request_View request;
    Request_Scratch scratch;
    ASSERT_EQ(read_request(bytes, nullptr, request, scratch), Parse_Error::None);
    ASSERT_EQ(place_scene_resources(t->forward, c, request), Vk_Error::None);

    const std::vector<uint16_t> halves = tw_render_test::draw_scene_and_read(t->forward, c, a, request);
    ASSERT_EQ(halves.size(), 4u * 4 * 4);
    const float want[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int p = 0; p < 16; ++p)
        for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(half_to_float(halves[p * 4 + ch]), want[ch], 0.002f) << p;

    context_release(t->pool, c);
}

}  // namespace
}  // namespace tarnwick::render
