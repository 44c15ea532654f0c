// The floor under the model: the occlusion box and its projections, the
// occluder redrawn only when the model or the floor changed, the darkening
// of the floor where a box hangs over it, and the floor-visibility
// measurement that lets the GPU skip the planar reflection when no pixel of
// the floor is seen (covered by the model, or seen from below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/frame/place_request.h"
#include "frame_data/frame_math.h"
#include "gpu/platform.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/floor_occluder/floor_occluder.h"
#include "target/target.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "wire/request_reader.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

TEST(FloorOcclusionBox, ScenesOverFloors) {
    const struct {
        const char* what;
        std::array<float, 6> box;
        std::array<float, 3> point, normal;
        Floor_Occlusion_Box expected;
    } cases[] = {
        // Y up: the tangents are z and x; the height range is padded by 4 %.
        {"centred", {-1, 0, -2, 1, 2, 2}, {0, 0, 0}, {0, 1, 0}, {0, 0, 2.08f, 1, 2.08f, -0.08f, 2.16f, 0}},
        {"aside", {3, 0, 5, 4, 1, 6}, {0, 0, 0}, {0, 1, 0}, {5.5f, 3.5f, 0.52f, 1, 1.04f, -0.04f, 1.08f, 0}},
        // Z up, floor at z = 1: the tangents are x and y.
        {"z up", {0, 0, 1, 2, 1, 3}, {0, 0, 1}, {0, 0, 1}, {1, 0.5f, 1.04f, 1, 2.08f, -0.08f, 2.16f, 0}},
        // Nothing to hang over the floor: a flat model, a point, NaN.
        {"flat", {-1, 0, -1, 1, 0, 1}, {0, 0, 0}, {0, 1, 0}, {}},
        {"point", {1, 1, 1, 1, 1, 1}, {0, 0, 0}, {0, 1, 0}, {}},
        {"nan", {NAN, 0, 0, 1, 1, 1}, {0, 0, 0}, {0, 1, 0}, {}},
    };
    for (const auto& c : cases) {
        const Floor_Occlusion_Box b = floor_occlusion_box(c.box, c.point, c.normal);
        for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(b[i], c.expected[i], 1e-5f) << c.what << " [" << i << "]";
    }
}

TEST(FloorOcclusionBox, LayersSpanTheBox) {
    // Both layers map the box's plane square to -1..1; looking down the top
    // is depth 0, looking up the bottom is.
    const std::array<float, 3> point{0, 0.5f, 0}, normal{0, 1, 0};
    const Floor_Occlusion_Box box = floor_occlusion_box({2, 0.5f, -1, 4, 1.5f, 3}, point, normal);
    const float half = box[2];
    const struct {
        Vec3 q;
        float x, y, down, up;
    } cases[] = {
        {{3, 0.5f + box[4], 1}, 0, 0, 0, 1},
        {{3, 0.5f + box[5], 1}, 0, 0, 1, 0},
        {{3 + half, 0.5f + 0.5f * (box[4] + box[5]), 1 + half}, 1, 1, 0.5f, 0.5f},
        {{3 - half, 0.5f + box[4], 1 - half}, -1, -1, 0, 1},
    };
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const auto a = floor_occlusion_matrix(box, point, normal, layer);
        Mat4 m;
        std::copy(a.begin(), a.end(), m.m);
        for (const auto& c : cases) {
            const Vec4 p = mat4_apply(m, {c.q.x, c.q.y, c.q.z, 1.0f});
            // x follows the first tangent (z here), y the second (x).
            EXPECT_NEAR(p.x, c.x, 1e-5f) << layer;
            EXPECT_NEAR(p.y, c.y, 1e-5f) << layer;
            EXPECT_NEAR(p.z, layer == 0 ? c.down : c.up, 1e-5f) << layer;
            EXPECT_EQ(p.w, 1.0f);
        }
    }
}

// A box from `lo` to `hi`, white, four vertices a face with its normal.
Scene box_scene(Vec3 lo, Vec3 hi) {
    Scene s;
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
    const struct {
        int a, b, c, d;
        Vec3 n;
    } faces[6] = {{0, 2, 3, 1, {0, 0, -1}}, {4, 5, 7, 6, {0, 0, 1}}, {0, 4, 6, 2, {-1, 0, 0}},
                  {1, 3, 7, 5, {1, 0, 0}},  {0, 1, 5, 4, {0, -1, 0}}, {2, 6, 7, 3, {0, 1, 0}}};
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;
    for (const auto& f : faces) {
        const uint32_t base = uint32_t(positions.size());
        for (int k : {f.a, f.b, f.c, f.d}) {
            positions.push_back(c[k]);
            normals.push_back(f.n);
        }
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = 0.8f;
    m.roughness_factor = 0.6f;
    s.materials.push_back(m);
    s.triangle_materials = std::vector<uint32_t>(indices.size() / 3, 0);
    s.positions = positions;
    s.normals = normals;
    s.indices = indices;
    s.bounds = Bounds{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    s.has_normals = 1;
    s.revision = 1;
    return s;
}

constexpr uint32_t ground_bit = 1u << 5, floor_bit = 1u << 6;

wire::RenderSettings floor_settings() {
    wire::RenderSettings s;
    s.output_width = 96;
    s.output_height = 72;
    s.background_r = s.background_g = s.background_b = 0.3f;
    s.background_a = 1.0f;
    s.backdrop_source = 0;
    s.flags |= 1u << 16;  // the key light alone
    s.flags |= ground_bit | floor_bit;
    s.key_light_dir_x = -1.0f;
    s.key_light_dir_y = 1.4f;
    s.key_light_dir_z = 0.3f;
    s.key_light_intensity = 2.0f;
    s.shadow_samples = 1;
    s.env_id = 0;
    return s;
}

Camera camera_at(Vec3 eye, Vec3 target, float fov = 0.8f) {
    Camera c;
    c.eye = eye;
    c.target = target;
    c.up = {0.0f, 1.0f, 0.0f};
    c.fov_y_radians = fov;
    c.near_z = 0.1f;
    c.far_z = 200.0f;
    return c;
}

using Built = tw_render_test::Built_Request;

void build(Built& out, const Scene& scene, const Camera& camera, const wire::RenderSettings& s) {
    ASSERT_TRUE(tw_render_test::write_built(out, scene, camera, s));
}

class FloorUnderModel : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    std::vector<float> render(Request_View& r) { return tw_render_test::render_picture(device(), r); }
    Forward_Pass& forward() {
        Render_Target* t = nullptr;
        EXPECT_EQ(render_target_create(device(), t), Vk_Error::None);
        return t->forward;
    }
    // The alpha of every texel of frame slot 0's reflection target.
    std::vector<float> reflection_alpha() {
        const std::vector<float> rgba = reflection_texels();
        std::vector<float> alpha;
        for (size_t i = 3; i < rgba.size(); i += 4) alpha.push_back(rgba[i]);
        return alpha;
    }
    // Every texel of frame slot 0's reflection target (RGBA16F), as floats.
    std::vector<float> reflection_texels() {
        Render_Target* t = nullptr;
        EXPECT_EQ(render_target_create(device(), t), Vk_Error::None);
        Gpu_Image& image = t->forward.reflection.targets[0].colour;
        EXPECT_TRUE(image.image);
        if (!image.image) return {};
        const uint32_t w = image.width, h = image.height;
        Gpu_Buffer readback;
        EXPECT_EQ(alloc_buffer(t->allocator, readback, uint64_t(w) * h * 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true,
                               true, false),
                  Vk_Error::None);
        Render_Context& c = t->pool.contexts[0];
        EXPECT_EQ(begin_one_shot(c), Vk_Error::None);
        image_transition(c.command_buffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_READ_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {w, h, 1};
        vk.vkCmdCopyImageToBuffer(c.command_buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                  readback.buffer, 1, &region);
        image_transition(c.command_buffer, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        EXPECT_EQ(submit_and_wait(c), Vk_Error::None);
        allocation_invalidate(t->allocator, readback.allocation);
        std::vector<float> texels;
        if (const auto* halves = static_cast<const uint16_t*>(readback.allocation.mapped))
            for (size_t i = 0; i < size_t(w) * h * 4; ++i) texels.push_back(tw_render_test::half_to_float(halves[i]));
        gpu_buffer_destroy(t->allocator, readback);
        return texels;
    }
};

float luminance_at(const std::vector<float>& px, const Request_View& r, Vec3 p) {
    const Vec4 c = mat4_apply(view_projection_of(r), {p.x, p.y, p.z, 1.0f});
    const int x = int((c.x / c.w + 1.0f) * 0.5f * float(r.width)), y = int((1.0f - c.y / c.w) * 0.5f * float(r.height));
    const float* q = &px[(size_t(std::clamp(y, 0, int(r.height) - 1)) * r.width + size_t(std::clamp(x, 0, int(r.width) - 1))) * 4];
    return 0.2126f * q[0] + 0.7152f * q[1] + 0.0722f * q[2];
}

TEST_F(FloorUnderModel, AHoveringBoxDarkensTheFloorAndIsDrawnOnce) {
    // A box hanging 0.1 over the floor (the floor sits at the model's
    // bottom plus floor_height).
    const Scene scene = box_scene({-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f});
    const Camera camera = camera_at({0.6f, 2.6f, 3.2f}, {0.0f, 0.2f, 0.0f});
    wire::RenderSettings s = floor_settings();
    s.floor_height = -0.1f;
    Built first;
    ASSERT_NO_FATAL_FAILURE(build(first, scene, camera, s));
    const std::vector<float> with = render(first.view);
    const Floor_Occlusion_Cache& cache = forward().floor_occlusion;
    EXPECT_EQ(cache.recordings, 1u);
    EXPECT_EQ(cache.box[3], 1.0f) << "occluders drawn";
    EXPECT_NEAR(cache.box[2], 0.52f, 1e-4f);
    EXPECT_NEAR(cache.box[5], 0.1f - 0.04f, 1e-4f) << "bottom height over the floor";

    // Another time of the still box draws the frame again but not the
    // occluder.
    s.anim_time = 0.5f;
    Built again;
    ASSERT_NO_FATAL_FAILURE(build(again, scene, camera, s));
    render(again.view);
    EXPECT_EQ(forward().floor_occlusion.recordings, 1u);

    // Switched off: one more recording that only clears, and no box.
    device().options.floor_occlusion = false;
    s.anim_time = 0.75f;
    Built off;
    ASSERT_NO_FATAL_FAILURE(build(off, scene, camera, s));
    const std::vector<float> without = render(off.view);
    EXPECT_EQ(forward().floor_occlusion.recordings, 2u);
    EXPECT_EQ(forward().floor_occlusion.box, Floor_Occlusion_Box{});

    // The floor just beside the box, towards the camera, is darker with the
    // occlusion (by about a tenth: the jittered samples spread over the
    // pixel, part of it further from the box); the floor far away is the
    // same either way.
    const Vec3 under{0.0f, -0.1f, 0.56f}, far{-2.5f, -0.1f, 1.5f};
    const float near_with = luminance_at(with, first.view, under),
                near_without = luminance_at(without, off.view, under);
    EXPECT_LT(near_with, 0.95f * near_without) << "with " << near_with << ", without " << near_without;
    EXPECT_NEAR(luminance_at(with, first.view, far), luminance_at(without, off.view, far), 0.01f);
    if (const char* out = std::getenv("TW_WRITE_OCCLUSION_PICTURE"); out && *out) {
        std::FILE* f = std::fopen(out, "wb");
        std::fprintf(f, "P6\n%u %u\n255\n", first.view.width, 2 * first.view.height);
        for (const auto* px : {&with, &without})
            for (size_t i = 0; i < size_t(first.view.width) * first.view.height; ++i)
                for (int k = 0; k < 3; ++k)
                    std::fputc(int(std::lround(std::pow(std::clamp((*px)[i * 4 + size_t(k)], 0.0f, 1.0f), 1.0f / 2.2f) * 255.0f)), f);
        std::fclose(f);
    }
}

float largest(const std::vector<float>& v) { return v.empty() ? -1.0f : *std::max_element(v.begin(), v.end()); }

TEST_F(FloorUnderModel, TheReflectionIsSkippedWhenNoFloorIsSeen) {
    if (!device().conditional_rendering) GTEST_SKIP() << "the device renders no conditional draws";
    const Scene small = box_scene({-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f});
    // A slab far wider than the view, seen from straight above: it covers
    // every floor pixel.
    const Scene slab = box_scene({-60.0f, 0.0f, -60.0f}, {60.0f, 1.0f, 60.0f});
    const struct {
        const char* what;
        const Scene* scene;
        Camera camera;
        bool seen;
    } cases[] = {
        {"box on the floor, seen from above", &small, camera_at({0.0f, 2.2f, 4.0f}, {0.0f, 0.3f, 0.0f}), true},
        {"the camera below the floor", &small, camera_at({0.0f, -2.0f, 4.0f}, {0.0f, 0.3f, 0.0f}), false},
        {"covered by the model", &slab, camera_at({0.0f, 12.0f, 0.01f}, {0.0f, 0.0f, 0.0f}, 0.4f), false},
    };
    float time = 0.0f;
    for (const auto& c : cases) {
        for (const char* when_seen : {"on", "off"}) {
            device().options.mirror_when_seen = std::string(when_seen) == "on";
            wire::RenderSettings s = floor_settings();
            s.anim_time = (time += 0.25f);  // every frame is drawn anew
            Built req;
            ASSERT_NO_FATAL_FAILURE(build(req, *c.scene, c.camera, s));
            render(req.view);
            const Floor_Seen_Record& record = forward().floor_seen.slots[0];
            const bool measured = std::string(when_seen) == "on";
            EXPECT_EQ(record.armed, measured) << c.what;
            // The mirrored scene leaves its alpha in the target when drawn;
            // skipped on the GPU it leaves the cleared target.
            const float alpha = largest(reflection_alpha());
            if (c.seen || !measured)
                EXPECT_GT(alpha, 0.5f) << c.what << ", measuring " << when_seen;
            else
                EXPECT_EQ(alpha, 0.0f) << c.what;
        }
    }
}

// A frame on a presentation floor starts the floor measurement's and the
// probes' coverage pipelines before its scene is placed and takes them where
// it draws; started ones never taken are waited for and destroyed with
// their pass (the validation layer reports a pipeline left behind when the
// device goes).
TEST_F(FloorUnderModel, PipelinesStartedAtTheFrameAreTakenOrDestroyedWithTheirPass) {
    if (!device().conditional_rendering) GTEST_SKIP() << "the device renders no conditional draws";
    const Scene small = box_scene({-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f});
    Built req;
    ASSERT_NO_FATAL_FAILURE(build(req, small, camera_at({0.0f, 2.2f, 4.0f}, {0.0f, 0.3f, 0.0f}), floor_settings()));
    render(req.view);
    Forward_Pass& f = forward();
    EXPECT_TRUE(f.floor_seen.slots[0].armed);
    EXPECT_NE(f.floor_seen.scene_pipeline, VK_NULL_HANDLE);
    EXPECT_NE(f.floor_seen.floor_pipeline, VK_NULL_HANDLE);
    EXPECT_FALSE(f.floor_seen.scene_started.valid());
    EXPECT_FALSE(f.floor_seen.floor_started.valid());

    Floor_Seen_Pass seen;
    floor_seen_start(seen, {.device = f.device, .pipeline_layout = f.pipeline_layout, .ground = &f.ground});
    EXPECT_TRUE(seen.scene_started.valid());
    EXPECT_TRUE(seen.floor_started.valid());
    floor_seen_destroy(seen);
    Env_Probe_Record probes;
    env_probe_facing_start(device(), f.pipeline_layout, probes);
    EXPECT_TRUE(probes.facing_started.valid());
    env_probe_destroy(probes);
}

TEST_F(FloorUnderModel, TheMirroredSceneIsLitByTheMirrorRegionsLights) {
    // A box on the floor lit only by a point light at its side. With the
    // lights culled (wide shadows asked), the mirrored draws find their
    // lights in the mirror view's clusters: the reflection is the one drawn
    // without culling.
    const Scene scene = box_scene({-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f});
    const Camera camera = camera_at({0.8f, 2.0f, 4.0f}, {0.0f, 0.3f, 0.0f});
    const auto rig = wire::default_light_rig();
    std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
    wire::LightRecord point;
    point.type = 2;
    point.flags = 1;  // casts a shadow
    point.position[0] = -1.3f, point.position[1] = 0.5f, point.position[2] = 0.9f;
    point.color[0] = point.color[1] = point.color[2] = 1.0f;
    point.intensity = 3.0f;
    point.falloff = 1;
    lights.push_back(point);
    std::vector<float> reflections[2];
    for (int culled = 0; culled < 2; ++culled) {
        wire::RenderSettings s = floor_settings();
        s.flags = (1u << 16) | (1u << 3) | ground_bit | floor_bit;  // no key light, no backdrop
        if (culled) s.flags |= 1u;
        s.key_light_intensity = 0.0f;
        s.shadow_samples = 0;
        s.anim_time = float(culled);
        Built req;
        ASSERT_TRUE(tw_render_test::write_built(req, scene, camera, s, lights, 40 + uint64_t(culled)));
        render(req.view);
        if (culled) {
            EXPECT_GT(forward().cluster_grid.peak_light_references, 0u) << "the lights were not culled";
        }
        reflections[culled] = reflection_texels();
    }
    ASSERT_EQ(reflections[0].size(), reflections[1].size());
    ASSERT_FALSE(reflections[0].empty());
    float brightest = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < reflections[0].size(); ++i) {
        if (i % 4 == 3) continue;
        brightest = std::max(brightest, reflections[0][i]);
        worst = std::max(worst, std::fabs(reflections[0][i] - reflections[1][i]));
    }
    EXPECT_GT(brightest, 0.2f) << "the point light shows in the reflection";
    EXPECT_LT(worst, 0.02f) << "culled and unculled reflections differ";
}

}  // namespace
