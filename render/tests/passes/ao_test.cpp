// Ambient occlusion: its radius and push constants as tables, and the
// occlusion rendered on real models (draco's Cesium milk truck and lantern,
// fetched by tools/fetch-model-samples.sh; skipped when absent) against the
// same frame without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/ao/ao.h"
#include "passes/ao/ao_route.h"
#include "passes/ao/gi_pass.h"
#include "sample_pictures.h"
#include "target/target.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;
using tw_render_test::Picture;

Request_View request_with(const wire::CameraRecord& camera, const wire::RenderSettings& settings) {
    Request_View r;
    r.header.camera = camera;
    r.header.settings = settings;
    static const uint32_t triangle[3] = {0, 1, 2};
    r.indices = triangle;
    return r;
}

TEST(AmbientOcclusion, WorldRadiusFromTheCamera) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        uint32_t projection;
        float eye_z, fov, half_height, ao_radius, radius;
    };
    const Case cases[] = {
        {"orthographic", 1, 5.0f, 0.0f, 2.0f, 0.5f, 1.0f},
        {"perspective", 0, 10.0f, 1.0f, 0.0f, 0.25f, 10.0f * std::tan(0.5f) * 0.25f},
        {"eye at the target", 0, 0.0f, 1.0f, 0.0f, 0.25f, 0.0f},
        {"a field of view of pi", 0, 10.0f, 3.1415927f, 0.0f, 0.25f, 0.0f},
        {"a negative radius", 0, 10.0f, 1.0f, 0.0f, -1.0f, 0.0f},
        {"a NaN radius", 0, 10.0f, 1.0f, 0.0f, nan, 0.0f},
        {"a NaN field of view", 0, 10.0f, nan, 0.0f, 0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        wire::CameraRecord cam;
        cam.projection = c.projection;
        cam.eye_z = c.eye_z;
        cam.fov_y_radians = c.fov;
        cam.view_half_height = c.half_height;
        wire::RenderSettings s;
        s.ao_radius = c.ao_radius;
        const Request_View r = request_with(cam, s);
        EXPECT_NEAR(ao_world_radius(r), c.radius, 1e-5f) << c.name;
        EXPECT_EQ(ao_active(r), c.radius > 0.0f) << c.name;
    }
}

TEST(AmbientOcclusion, SwitchesAndPushConstants) {
    wire::CameraRecord cam;
    cam.eye_z = 4.0f;
    cam.fov_y_radians = 0.8f;
    cam.near_z = 0.1f;
    cam.far_z = 50.0f;
    wire::RenderSettings s;
    EXPECT_TRUE(ao_active(request_with(cam, s)));
    s.ao_samples = 0;
    EXPECT_FALSE(ao_active(request_with(cam, s)));
    s.ao_samples = 100;
    EXPECT_EQ(ao_push_of(request_with(cam, s), {0.0f, 0.0f}, 64, 32, 3).samples, 32.0f);
    s.ao_intensity = 0.0f;
    EXPECT_FALSE(ao_active(request_with(cam, s)));
    // No geometry, nothing to occlude.
    s.ao_intensity = 1.0f;
    Request_View empty = request_with(cam, s);
    empty.indices = {};
    EXPECT_FALSE(ao_active(empty));

    // A camera whose matrices cannot be inverted pushes zeros, never NaN.
    wire::CameraRecord flat = cam;
    flat.near_z = flat.far_z = 1.0f;
    const Ao_Push p = ao_push_of(request_with(flat, s), {0.5f, 0.5f}, 64, 32, 0);
    for (float v : p.inverse_view_projection) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(p.radius));
    EXPECT_EQ(p.size[0], 64.0f);
    EXPECT_EQ(p.size[1], 32.0f);
}

// Half resolution: never with the context's bit 0; while the view moves
// unless TARNWICK_AO_MOVING_HALF is off; for a frame drawn at twice its
// output size unless TARNWICK_AO_OUTPUT_SIZE is off; otherwise for outputs
// whose larger side is at most 512. (Drawn 0 x 0: drawn at the output size.)
TEST(AmbientOcclusion, HalfResolutionAndTheWorkingSize) {
    struct Case {
        const char* name;
        uint32_t context_flags, interaction, w, h, drawn_w, drawn_h;
        bool moving_half, output_size, half;
    };
    const Case cases[] = {
        {"a still 512 x 512 output", 0, 0, 512, 512, 0, 0, true, true, true},
        {"a still 513 x 100 output", 0, 0, 513, 100, 0, 0, true, true, false},
        {"a still 1920 x 1080 output", 0, 0, 1920, 1080, 0, 0, true, true, false},
        {"a 768 x 768 still drawn at 1536 x 1536", 0, 0, 768, 768, 1536, 1536, true, true, true},
        {"the same with the output-size switch off", 0, 0, 768, 768, 1536, 1536, true, false, false},
        {"a 768 x 768 still drawn at 1536 x 1535 is not doubled", 0, 0, 768, 768, 1536, 1535, true, true, false},
        {"a 768 x 768 still drawn at 2304 x 2304 (three times) is not", 0, 0, 768, 768, 2304, 2304, true, true,
         false},
        {"a 1920 x 1080 still drawn at its output size", 0, 0, 1920, 1080, 1920, 1080, true, true, false},
        {"a doubled still in a context with bit 0", 1, 0, 768, 768, 1536, 1536, true, true, false},
        {"a moving 1920 x 1080 output", 0, 1, 1920, 1080, 0, 0, true, true, true},
        {"a moving 1920 x 1080 output with the moving switch off", 0, 1, 1920, 1080, 0, 0, false, true, false},
        {"a moving 256 x 256 output with the moving switch off: the still rule", 0, 1, 256, 256, 0, 0, false, true,
         true},
        {"interaction bit 1 alone is not moving", 0, 2, 1920, 1080, 0, 0, true, true, false},
        {"the context's bit 0 turns it off", 1, 1, 256, 256, 0, 0, true, true, false},
        {"the context's other bits do not", 2, 0, 256, 256, 0, 0, true, true, true},
    };
    for (const Case& c : cases) {
        Request_View r;
        r.header.settings.interaction = c.interaction;
        const Ao_Size_Inputs in{.context_flags = c.context_flags,
                                .output_width = c.w,
                                .output_height = c.h,
                                .drawn_width = c.drawn_w,
                                .drawn_height = c.drawn_h,
                                .moving_half = c.moving_half,
                                .output_size = c.output_size};
        EXPECT_EQ(ao_half_resolution(r, in), c.half) << c.name;
    }
    using Size = std::array<uint32_t, 2>;
    EXPECT_EQ(ao_working_size(1920, 1080, false), (Size{1920, 1080}));
    EXPECT_EQ(ao_working_size(1920, 1080, true), (Size{960, 540}));
    EXPECT_EQ(ao_working_size(5, 3, true), (Size{3, 2}));
    EXPECT_EQ(ao_working_size(1, 1, true), (Size{1, 1}));
    EXPECT_EQ(ao_working_size(0, 0, true), (Size{1, 1}));
    EXPECT_EQ(ao_working_size(UINT32_MAX, 2, true), (Size{0x80000000u, 1}));
}

class AmbientOcclusionPicture : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // testdata/render/env holds one 64 x 32 sky (blue above, brown
        // below): the light from all around that occlusion takes away.
        device().options.env_dir = tw_test::testdata("render/env").string();
    }
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    // The model at the viewer's default framing on no floor, without post
    // effects; occlusion as `occluded` says.
    Picture render(const Scene& scene, bool occluded, float intensity = 1.0f, uint32_t size = 160,
                   uint64_t scene_id = 1) {
        Built_Request req;
        return render_into(req, scene, occluded, intensity, size, scene_id);
    }
    Picture render_into(Built_Request& req, const Scene& scene, bool occluded, float intensity = 1.0f,
                        uint32_t size = 160, uint64_t scene_id = 1) {
        wire::RenderSettings s;
        s.output_width = s.output_height = size;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = occluded ? intensity : 0.0f;
        s.ao_samples = 16;
        s.env_id = 1;
        const Camera camera = frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, 0.6981317f, 0);
        const auto rig = wire::default_light_rig();
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, scene_id));
        Picture p;
        p.w = int(s.output_width);
        p.h = int(s.output_height);
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
};

// Occlusion only darkens, and only part of the model: creases, the wheel
// arches and what lies under the body, while open faces keep their light.
TEST_F(AmbientOcclusionPicture, DarkensCreasesAndLeavesOpenFaces) {
    struct Case {
        const char* path;
    };
    for (const Case& c : {Case{"CesiumMilkTruck/glTF/CesiumMilkTruck.gltf"}, Case{"Lantern/glTF/Lantern.gltf"}}) {
        SCOPED_TRACE(c.path);
        const Scene* scene = tw_render_test::draco_sample(c.path);
        if (!scene) GTEST_SKIP() << "draco's test data not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
        const Picture off = render(*scene, false);
        const Picture on = render(*scene, true);
        ASSERT_FALSE(on.pixels.empty());
        const std::string name = std::filesystem::path(c.path).stem().string();
        tw_render_test::keep_picture(off, name + "_ao_off");
        tw_render_test::keep_picture(on, name + "_ao_on");
        size_t model = 0, darker = 0, brighter = 0;
        for (int y = 0; y < on.h; ++y)
            for (int x = 0; x < on.w; ++x) {
                const float* a = off.at(x, y);
                const float* b = on.at(x, y);
                const float* bg = off.at(0, 0);
                if (std::abs(a[0] - bg[0]) + std::abs(a[1] - bg[1]) + std::abs(a[2] - bg[2]) < 0.005f) continue;
                ++model;
                float change = 0.0f;
                for (int k = 0; k < 3; ++k) change += b[k] - a[k];
                darker += change < -0.01f;
                brighter += change > 0.01f;
            }
        ASSERT_GT(model, 1000u);
        EXPECT_EQ(brighter, 0u);
        EXPECT_GT(darker, model / 50) << darker << " of " << model;
        EXPECT_LT(darker, model * 2 / 3) << darker << " of " << model;
    }
}

// The occlusion view of a glass plate floating in front of a crease shows
// the plate's own open face, not the crease behind it: outside the shaded
// picture the prepass draws blended surfaces as solid as the main pass
// does. Without the plate the same pixel shows the crease, darkened.
TEST_F(AmbientOcclusionPicture, TheOcclusionViewShowsAGlassPlatesOwnFace) {
    Scene scene;
    Material grey;
    grey.base_color_r = grey.base_color_g = grey.base_color_b = 0.7f;
    Material glass = grey;
    glass.alpha_mode = 2;
    glass.base_color_a = 0.4f;
    scene.materials = {grey, glass};
    tw_render_test::add_box(scene, {-2.0f, -0.2f, -1.0f}, {2.0f, 0.0f, 2.0f}, 0);  // floor
    tw_render_test::add_box(scene, {-2.0f, 0.0f, -1.2f}, {2.0f, 2.0f, -1.0f}, 0);  // wall
    Scene with_plate = scene;
    // On the line from the eye to the crease, far from floor and wall.
    tw_render_test::add_box(with_plate, {-0.4f, 1.5f, 3.19f}, {0.4f, 2.1f, 3.21f}, 1);
    tw_render_test::finish_scene(scene);
    tw_render_test::finish_scene(with_plate);
    Camera camera;
    camera.eye = {0.0f, 3.0f, 6.0f};
    camera.target = {0.0f, 0.0f, -1.0f};  // the crease, in the middle of the picture
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fov_y_radians = 0.7f;
    camera.near_z = 0.1f;
    camera.far_z = 50.0f;
    wire::RenderSettings s;
    s.output_width = s.output_height = 96;
    s.flags = 0x00740000;  // no floor, no jitter
    s.supersample = 1;
    s.bloom_intensity = 0.0f;
    s.ao_samples = 16;
    s.ao_intensity = 2.0f;
    s.display_mode = uint32_t(wire::Display_Mode::Occlusion);
    struct Case {
        const char* name;
        const Scene* scene;
        bool lit;  // the middle pixel unoccluded
    };
    for (const Case& c : {Case{"the crease alone", &scene, false}, Case{"the plate before it", &with_plate, true}}) {
        SCOPED_TRACE(c.name);
        Built_Request req;
        ASSERT_TRUE(tw_render_test::write_built(req, *c.scene, camera, s, wire::default_light_rig(), 1));
        const std::vector<float> picture = tw_render_test::render_picture(device(), req.view);
        ASSERT_EQ(picture.size(), size_t(96 * 96 * 4));
        const float middle = picture[(size_t(48) * 96 + 48) * 4];
        if (c.lit)
            EXPECT_GT(middle, 0.95f);
        else
            EXPECT_LT(middle, 0.85f);
        placed_destroy();
    }
}

// The occlusion images are made again when the render size changes, and a
// remade view can come back with the handle of the one it replaced: the
// material sets must not be left naming the destroyed view.
TEST_F(AmbientOcclusionPicture, ASizeChangeAndBackGivesTheSamePicture) {
    const Scene* scene = tw_render_test::draco_sample("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf");
    if (!scene) GTEST_SKIP() << "draco's test data not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
    const Picture first = render(*scene, true);
    const Picture other = render(*scene, true, 1.0f, 96);
    const Picture again = render(*scene, true);
    ASSERT_FALSE(first.pixels.empty());
    ASSERT_EQ(other.pixels.size(), size_t(96) * 96 * 4);
    ASSERT_EQ(again.pixels.size(), first.pixels.size());
    float worst = 0.0f;
    for (size_t i = 0; i < first.pixels.size(); ++i) worst = std::max(worst, std::abs(first.pixels[i] - again.pixels[i]));
    EXPECT_LT(worst, 1e-3f);
}

// A new scene gets new material sets, which the pool may hand out under
// the handles of the old ones (the same count of them): their occlusion
// binding must be written again, not taken as already pointing at the
// occlusion. The same model under two more scene ids draws as the first.
TEST_F(AmbientOcclusionPicture, ANewSceneOfTheSameShapeIsOccludedToo) {
    const Scene* scene = tw_render_test::draco_sample("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf");
    if (!scene) GTEST_SKIP() << "draco's test data not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
    const Picture first = render(*scene, true);
    ASSERT_FALSE(first.pixels.empty());
    for (uint64_t id : {2u, 3u}) {
        const Picture next = render(*scene, true, 1.0f, 160, id);
        ASSERT_EQ(next.pixels.size(), first.pixels.size());
        float worst = 0.0f;
        for (size_t i = 0; i < first.pixels.size(); ++i)
            worst = std::max(worst, std::abs(first.pixels[i] - next.pixels[i]));
        EXPECT_LT(worst, 1e-3f) << "scene " << id;
    }
}

// A still frame of at most 512 pixels works at half size and brings the
// occlusion up to the render size; with the context's bit 0 the same frame
// works at full size. Both darken the same creases: the pictures differ by
// little on average, and a switch of the mode makes the slot's images
// again each time.
TEST_F(AmbientOcclusionPicture, HalfSizeOcclusionMatchesTheFullSize) {
    const Scene* scene = tw_render_test::draco_sample("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf");
    if (!scene) GTEST_SKIP() << "draco's test data not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    // The same request again would only hand back the accumulated picture:
    // the accumulators forget it, so the frame is drawn in the new mode.
    auto set_flags = [&](uint32_t flags) {
        for (Render_Context& c : t->pool.contexts) {
            c.flags = flags;
            c.accumulator_a.frame_key = 0;
        }
    };
    const Picture off = render(*scene, false);
    const Picture half = render(*scene, true);
    ASSERT_FALSE(half.pixels.empty());
    const Ao_Targets& slot = ao_targets(t->frame.ao);
    EXPECT_TRUE(slot.half);
    EXPECT_EQ(slot.work_width, (slot.width + 1) / 2);
    EXPECT_EQ(slot.upsampled.width, slot.width);
    EXPECT_EQ(t->frame.ao.bound, slot.upsampled.view) << "the shading reads the upsampled occlusion";
    set_flags(1);
    const Picture full = render(*scene, true);
    const Ao_Targets& full_slot = ao_targets(t->frame.ao);
    EXPECT_FALSE(full_slot.half);
    EXPECT_EQ(full_slot.work_width, full_slot.width);
    EXPECT_EQ(full_slot.upsampled.image, VK_NULL_HANDLE);
    EXPECT_EQ(t->frame.ao.bound, full_slot.blurred.view);
    set_flags(0);
    const Picture again = render(*scene, true);
    EXPECT_TRUE(ao_targets(t->frame.ao).half);
    tw_render_test::keep_picture(half, "truck_ao_half");
    tw_render_test::keep_picture(full, "truck_ao_full");
    ASSERT_EQ(full.pixels.size(), half.pixels.size());
    ASSERT_EQ(again.pixels.size(), half.pixels.size());
    double darkening_half = 0.0, darkening_full = 0.0, apart = 0.0, repeat = 0.0;
    for (size_t i = 0; i < half.pixels.size(); ++i) {
        if (i % 4 == 3) continue;
        darkening_half += off.pixels[i] - half.pixels[i];
        darkening_full += off.pixels[i] - full.pixels[i];
        apart += std::abs(double(half.pixels[i]) - full.pixels[i]);
        repeat = std::max(repeat, std::abs(double(half.pixels[i]) - again.pixels[i]));
    }
    EXPECT_GT(darkening_half, 0.0);
    EXPECT_GT(darkening_full, 0.0);
    // The same darkening within a third, over the same pixels: the half
    // size's is softer and its noise lies elsewhere, but a picture brought
    // up out of place (shifted or flipped) would differ by about twice the
    // darkening.
    EXPECT_NEAR(darkening_half / darkening_full, 1.0, 0.34) << darkening_half << " against " << darkening_full;
    EXPECT_LT(apart, darkening_full);
    EXPECT_LT(repeat, 1e-3) << "back at half size, the same picture";
}

// Each command context draws into a slot of its own: a frame on the second
// context leaves the first one's images alone, and the material sets
// follow the context that draws.
TEST_F(AmbientOcclusionPicture, EachContextHasASlotOfItsOwn) {
    const Scene* scene = tw_render_test::draco_sample("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf");
    if (!scene) GTEST_SKIP() << "draco's test data not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
    const Picture first = render(*scene, true);
    ASSERT_FALSE(first.pixels.empty());
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    if (t->pool.count < 2) GTEST_SKIP() << "one context on this device";
    Ao_Pass& ao = t->frame.ao;
    EXPECT_EQ(ao.slot, 0u);
    const VkImage first_raw = ao.slots[0].raw.image;
    ASSERT_NE(first_raw, VK_NULL_HANDLE);
    EXPECT_EQ(ao.slots[1].raw.image, VK_NULL_HANDLE) << "slots fill when their context draws";
    // The first context is taken: the frame goes to the second.
    {
        std::lock_guard guard(t->pool.lock);
        t->pool.contexts[0].busy = true;
    }
    const Picture second = render(*scene, true);
    {
        std::lock_guard guard(t->pool.lock);
        t->pool.contexts[0].busy = false;
    }
    EXPECT_EQ(ao.slot, 1u);
    EXPECT_TRUE(ao.slots[1].ready);
    EXPECT_EQ(ao.slots[0].raw.image, first_raw) << "the first slot keeps its images";
    EXPECT_EQ(ao.bound, ao_output(ao.slots[1]).view);
    ASSERT_EQ(second.pixels.size(), first.pixels.size());
    float worst = 0.0f;
    for (size_t i = 0; i < first.pixels.size(); ++i) worst = std::max(worst, std::abs(first.pixels[i] - second.pixels[i]));
    EXPECT_LT(worst, 1e-3f);
    // Back on the first context, its slot is bound again.
    for (Render_Context& c : t->pool.contexts) c.accumulator_a.frame_key = 0;
    const Picture third = render(*scene, true);
    EXPECT_EQ(ao.slot, 0u);
    EXPECT_EQ(ao.bound, ao_output(ao.slots[0]).view);
    ASSERT_EQ(third.pixels.size(), first.pixels.size());
    worst = 0.0f;
    for (size_t i = 0; i < first.pixels.size(); ++i) worst = std::max(worst, std::abs(first.pixels[i] - third.pixels[i]));
    EXPECT_LT(worst, 1e-3f);
}

// The traced illumination's parameters, on this device that traces no rays
// made as a tracing device makes them (the occlusion pass is marked as of
// that tier): the buffer holds the header, the batches' albedo table and
// the ground, and a frame that changes nothing writes nothing.
TEST_F(AmbientOcclusionPicture, TracedParametersAreWrittenOnlyWhenTheyChange) {
    const Scene* scene = tw_render_test::draco_sample("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf");
    if (!scene) GTEST_SKIP() << "draco's test data not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
    Built_Request req;
    ASSERT_FALSE(render_into(req, *scene, true).pixels.empty());
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Ao_Pass tier;
    tier.device = t->device;
    tier.traced_tier = true;
    Render_Context& c = t->pool.contexts[0];
    Forward_Pass& f = t->forward;
    Request_View& request = req.view;
    Gi_Pass gi;
    Gi_Frame frame;
    frame.traced = true;
    ASSERT_EQ(gi_prepare(gi, tier, f, c, request, frame), Vk_Error::None);
    const size_t n = std::max<size_t>(f.scene.batches.size(), 1);
    ASSERT_GT(f.scene.batches.size(), 1u);
    EXPECT_EQ(gi.capacity, n + 35);
    EXPECT_EQ(gi.header_writes, 1u);
    EXPECT_EQ(gi.albedo_writes, 1u);
    const auto* mapped = static_cast<const uint8_t*>(gi.buffer.allocation.mapped);
    ASSERT_NE(mapped, nullptr);
    auto entry = [&](size_t e, size_t w) {
        float v = 0.0f;
        std::memcpy(&v, mapped + e * 16 + w * 4, 4);
        return v;
    };
    EXPECT_EQ(entry(1, 1), 1.0f) << "traced";
    EXPECT_EQ(entry(34 + n, 0), 0.22f) << "the ground without a floor";
    // Each batch's entry is its material's colour (the truck's textures
    // darken it, none lightens it past the base colour) and its first
    // triangle.
    for (size_t i = 0; i < f.scene.batches.size(); ++i) {
        const Draw_Batch& b = f.scene.batches[i];
        EXPECT_EQ(entry(34 + i, 3), float(b.first_index / 3)) << i;
        ASSERT_LT(b.material, request.materials.size());
        EXPECT_LE(entry(34 + i, 0), request.materials[b.material].base_color_r + 1e-6f) << i;
    }
    bool some_colour = false;
    for (size_t i = 0; i < f.scene.batches.size(); ++i)
        some_colour |= entry(34 + i, 0) != entry(34 + i, 1) || entry(34 + i, 1) != entry(34 + i, 2);
    EXPECT_TRUE(some_colour) << "the truck's textures tint some batches";

    ASSERT_EQ(gi_prepare(gi, tier, f, c, request, frame), Vk_Error::None);
    EXPECT_EQ(gi.header_writes, 1u) << "nothing changed";
    EXPECT_EQ(gi.albedo_writes, 1u);
    request.header.settings.env_yaw += 0.5f;
    ASSERT_EQ(gi_prepare(gi, tier, f, c, request, frame), Vk_Error::None);
    EXPECT_EQ(gi.header_writes, 2u) << "the environment turned";
    EXPECT_EQ(gi.albedo_writes, 1u);
    ++f.scene.material_generation;
    ASSERT_EQ(gi_prepare(gi, tier, f, c, request, frame), Vk_Error::None);
    EXPECT_EQ(gi.header_writes, 2u);
    EXPECT_EQ(gi.albedo_writes, 2u) << "new materials";
    frame.ground_albedo = {0.5f, 0.4f, 0.3f};
    ASSERT_EQ(gi_prepare(gi, tier, f, c, request, frame), Vk_Error::None);
    EXPECT_EQ(gi.header_writes, 3u);
    EXPECT_EQ(entry(34 + n, 0), 0.5f);
    gi_destroy(gi);
    // Off the traced tier nothing is made.
    tier.traced_tier = false;
    ASSERT_EQ(gi_prepare(gi, tier, f, c, request, frame), Vk_Error::None);
    EXPECT_EQ(gi.buffer.buffer, VK_NULL_HANDLE);
}

// Two a-trous passes end in the raw image (the passes go back and forth
// between the two): the shading reads it there, and at half size the
// upsample brings it up from there.
TEST_F(AmbientOcclusionPicture, TwoBlurPassesAreReadWhereTheyEnd) {
    const Scene* scene = tw_render_test::draco_sample("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf");
    if (!scene) GTEST_SKIP() << "draco's test data not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    const Picture off = render(*scene, false);
    const Picture three = render(*scene, true);
    device().options.ao_atrous = "2";
    for (Render_Context& c : t->pool.contexts) c.accumulator_a.frame_key = 0;
    const Picture two = render(*scene, true);
    const Ao_Targets& slot = ao_targets(t->frame.ao);
    EXPECT_TRUE(slot.result_in_raw);
    EXPECT_EQ(t->frame.ao.bound, slot.upsampled.view);
    for (Render_Context& c : t->pool.contexts) {
        c.flags = 1;
        c.accumulator_a.frame_key = 0;
    }
    const Picture full = render(*scene, true);
    EXPECT_EQ(t->frame.ao.bound, ao_targets(t->frame.ao).raw.view);
    for (Render_Context& c : t->pool.contexts) c.flags = 0;
    device().options.ao_atrous.reset();
    ASSERT_EQ(two.pixels.size(), three.pixels.size());
    ASSERT_EQ(full.pixels.size(), three.pixels.size());
    double darkening_three = 0.0, darkening_two = 0.0, darkening_full = 0.0;
    for (size_t i = 0; i < three.pixels.size(); ++i) {
        if (i % 4 == 3) continue;
        darkening_three += off.pixels[i] - three.pixels[i];
        darkening_two += off.pixels[i] - two.pixels[i];
        darkening_full += off.pixels[i] - full.pixels[i];
    }
    EXPECT_GT(darkening_three, 0.0);
    EXPECT_NEAR(darkening_two / darkening_three, 1.0, 0.34);
    EXPECT_NEAR(darkening_full / darkening_three, 1.0, 0.34);
}

// The chain's timing region is opened with the prepass and closed on each
// way out of the chain: a region left open has no end stamp and drops out
// of the frame's timing, as if the chain had cost nothing. A prepass made
// only for the reflections runs no occlusion pass and still closes it.
TEST_F(AmbientOcclusionPicture, TheChainsRegionIsTimedWhetherOrNotTheChainRuns) {
    Scene scene;
    scene.materials.push_back(Material{});
    tw_render_test::add_box(scene, {-2.0f, -0.1f, -2.0f}, {2.0f, 0.0f, 2.0f}, 0);
    tw_render_test::add_box(scene, {-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}, 0);
    tw_render_test::finish_scene(scene);
    struct Case {
        const char* name;
        bool occluded, reflections, timed;
    };
    const Case cases[] = {
        {"occlusion", true, false, true},
        {"reflections alone: the prepass without the occlusion", false, true, true},
        {"neither: no prepass", false, false, false},
    };
    // The contexts get their timestamp pool as the target is made.
    placed_destroy();
    device().options.trace_renders = true;
    const std::string region = ", region " + std::to_string(ao_region_chain) + " ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device().options.ssr = c.reflections;
        Built_Request req;
        wire::RenderSettings s;
        s.output_width = s.output_height = 64;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = c.occluded ? 1.0f : 0.0f;
        const Camera camera = frame_bounds_default(scene.bounds, false, 1.0f, 0.6981317f, 0);
        ASSERT_TRUE(tw_render_test::write_built(req, scene, camera, s, wire::default_light_rig(), 1));
        req.view.header.sample_budget = 1;
        std::vector<float> pixels(64 * 64 * 4);
        std::string timing;
        Place_Outputs out;
        out.picture_floats = pixels;
        out.timing = &timing;
        ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        EXPECT_EQ(timing.find(region) != std::string::npos, c.timed) << timing;
    }
    device().options.ssr = true;
    device().options.trace_renders = false;
    placed_destroy();
}

}  // namespace
