// The post effects: the bloom levels and the chain's routing as tables, the
// push blocks' guards, and each effect rendered on a real model (draco's
// Cesium milk truck, fetched by tools/fetch-model-samples.sh; skipped when
// absent) against the same frame without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/frame/place_request.h"
#include "frame_data/frame_math.h"
#include "gpu_test_support.h"
#include "passes/bloom/post_pass.h"
#include "sample_pictures.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;

TEST(PostTargets, BloomLevelsStopBeforeASideDropsUnderEight) {
    struct Case {
        uint32_t w, h, levels;
    };
    const Case cases[] = {{1920, 1080, 5}, {64, 64, 3}, {12, 12, 1}, {1, 1, 1}, {16, 4096, 1}, {4096, 32, 2}};
    for (const Case& c : cases) EXPECT_EQ(bloom_level_count(c.w, c.h), c.levels) << c.w << " x " << c.h;
    // Level sides halve from half size and never reach 0.
    EXPECT_EQ(bloom_level_side(1080, 4), 33u);
    EXPECT_EQ(bloom_level_side(1, 0), 1u);
}

// Which passes run, from which set into which image, for each mix of effects.
TEST(PostChain, RoutingOfEachMixOfEffects) {
    using P = Post_Pipeline;
    using I = Post_Image;
    struct Step {
        P pipeline;
        uint32_t set;
        I target;
    };
    struct Case {
        const char* name;
        Post_Effects effects;
        uint32_t levels;
        std::vector<Step> steps;
        I result;
    };
    const I d0 = down_level(0), d1 = down_level(1), d2 = down_level(2), u0 = up_level(0), u1 = up_level(1);
    const std::vector<Case> cases = {
        {"nothing", {}, 5, {}, I::Image_0},
        {"bloom of one level", {.bloom = true}, 1,
         {{P::Bloom_Prefilter, 2, d0}, {P::Bloom_Composite, 11, I::Image_2}}, I::Image_2},
        {"bloom of three levels", {.bloom = true}, 3,
         {{P::Bloom_Prefilter, 2, d0},
          {P::Bloom_Down, 3, d1},
          {P::Bloom_Down, 4, d2},
          {P::Bloom_Up, 8, u1},
          {P::Bloom_Up, 7, u0},
          {P::Bloom_Composite, 11, I::Image_2}},
         I::Image_2},
        {"outline then depth of field", {.outline = true, .depth_of_field = true}, 2,
         {{P::Freestyle, 12, I::Outline}, {P::Dof_Horizontal, 0, I::Image_1}, {P::Dof_Vertical, 1, I::Image_2}},
         I::Image_2},
        {"depth of field, bloom and posterize", {.depth_of_field = true, .bloom = true, .posterize = true}, 1,
         {{P::Dof_Horizontal, 0, I::Image_1},
          {P::Dof_Vertical, 1, I::Image_2},
          {P::Bloom_Prefilter, 2, d0},
          {P::Bloom_Composite, 11, I::Image_1},
          {P::Posterize, 13, I::Image_2}},
         I::Image_2},
        {"posterize alone", {.posterize = true}, 4, {{P::Posterize, 13, I::Image_2}}, I::Image_2},
        {"outline and posterize", {.outline = true, .posterize = true}, 4,
         {{P::Freestyle, 12, I::Outline}, {P::Posterize, 13, I::Image_2}}, I::Image_2},
        {"volumetric light alone", {.volumetric = true}, 3, {{P::Volumetric, 0, I::Image_1}}, I::Image_1},
        {"volumetric light before the bloom, after depth of field",
         {.depth_of_field = true, .volumetric = true, .volumetric_before_bloom = true, .bloom = true}, 1,
         {{P::Dof_Horizontal, 0, I::Image_1},
          {P::Dof_Vertical, 1, I::Image_2},
          {P::Volumetric, 0, I::Image_1},
          {P::Bloom_Prefilter, 2, d0},
          {P::Bloom_Composite, 11, I::Image_2}},
         I::Image_2},
        {"volumetric light after the bloom, then posterize", {.volumetric = true, .bloom = true, .posterize = true}, 1,
         {{P::Bloom_Prefilter, 2, d0},
          {P::Bloom_Composite, 11, I::Image_2},
          {P::Volumetric, 0, I::Image_1},
          {P::Posterize, 13, I::Image_2}},
         I::Image_2},
        {"outline, then volumetric light before a bloom that is off",
         {.outline = true, .volumetric = true, .volumetric_before_bloom = true}, 2,
         {{P::Freestyle, 12, I::Outline}, {P::Volumetric, 0, I::Image_1}}, I::Image_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Post_Route r = post_route(c.effects, c.levels);
        ASSERT_EQ(r.steps.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(r.steps[i].pipeline, c.steps[i].pipeline) << "step " << i;
            EXPECT_EQ(r.steps[i].set, c.steps[i].set) << "step " << i;
            EXPECT_EQ(r.steps[i].target, c.steps[i].target) << "step " << i;
            // No pass reads the image it writes.
            EXPECT_NE(r.steps[i].input, r.steps[i].target) << "step " << i;
        }
        EXPECT_EQ(r.result, c.result);
    }
    // The horizontal depth of field also writes the radius image, and reads
    // the outline when there is one.
    const Post_Route r = post_route({.outline = true, .depth_of_field = true}, 1);
    EXPECT_EQ(r.steps[1].second, I::Image_4);
    EXPECT_EQ(r.before_dof, I::Outline);
    // The bloom and the posterize read what the volumetric light wrote.
    const Post_Route before = post_route({.volumetric = true, .volumetric_before_bloom = true, .bloom = true}, 1);
    EXPECT_EQ(before.bloom_source, I::Image_1);
    const Post_Route after = post_route({.volumetric = true, .bloom = true, .posterize = true}, 1);
    EXPECT_EQ(after.bloom_source, I::Image_0);
    EXPECT_EQ(after.posterize_source, I::Image_1);
}

wire::CameraRecord perspective(float distance, float fov);

// The packed settings: the switches, the step counts, the ends of the
// ranges and the colour.
TEST(VolumetricLight, SettingsDecodeFromTheRequest) {
    struct Case {
        const char* name;
        uint32_t heavy, flags, medium, scatter, colour;
        bool enabled;
        uint32_t mode, steps;
        bool before;
        float medium_a, medium_b, scatter_a, scatter_b;
    };
    const Case cases[] = {
        {"the defaults with bit 2", 4, 0x105, 0x2D5E129B, 0x2000D555, 0xFFFFFF, true, 5, 64, false,
         4763 / 65535.0f * 1.995f + 0.005f, 11614 / 65535.0f * 7.9f + 0.1f, 54613 / 65535.0f * 1.8f - 0.9f,
         8192 / 65535.0f * 8.0f},
        {"no mode bits", 4, 0x308, 0xFFFFFFFF, 0, 0, false, 0, 0, false, 0, 0, 0, 0},
        {"heavy effects without bit 2", 3, 0x107, 0xFFFFFFFF, 0, 0, false, 0, 0, false, 0, 0, 0, 0},
        {"256 steps before the bloom, the top of every range", 4, 0x30F, 0xFFFFFFFF, 0xFFFFFFFF, 0x804020, true, 7,
         256, true, 2.0f, 8.0f, 0.9f, 8.0f},
        {"32 steps, the bottom of every range", 4, 0x002, 0, 0, 0, true, 2, 32, false, 0.005f, 0.1f, -0.9f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire::RenderSettings s;
        s.heavy_effects = c.heavy;
        s.volumetric_flags = c.flags;
        s.volumetric_medium = c.medium;
        s.volumetric_scatter = c.scatter;
        s.volumetric_color = c.colour;
        const Volumetric_Settings v = volumetric_settings(s);
        EXPECT_EQ(v.enabled, c.enabled);
        EXPECT_EQ(v.mode, c.mode);
        EXPECT_EQ(v.steps, c.steps);
        EXPECT_EQ(v.before_bloom, c.before);
        EXPECT_NEAR(v.medium_a, c.medium_a, 1e-5f);
        EXPECT_NEAR(v.medium_b, c.medium_b, 1e-5f);
        EXPECT_NEAR(v.scatter_a, c.scatter_a, 1e-5f);
        EXPECT_NEAR(v.scatter_b, c.scatter_b, 1e-5f);
    }
    wire::RenderSettings s;
    s.heavy_effects = 4;
    s.volumetric_color = 0x804020;
    const Volumetric_Settings v = volumetric_settings(s);
    EXPECT_NEAR(v.colour[0], 128 / 255.0f, 1e-6f);
    EXPECT_NEAR(v.colour[1], 64 / 255.0f, 1e-6f);
    EXPECT_NEAR(v.colour[2], 32 / 255.0f, 1e-6f);
}

// The push block: density and range from the scene's extent, no bound at
// the top of the reach, and nothing NaN from a broken camera or box.
TEST(VolumetricLight, PushBlockFromTheSceneExtent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(scene_extent({0, 0, 0, 2, 5, 3}), 5.0f);
    EXPECT_EQ(scene_extent({0, nan, 0, 2, 5, 3}), 3.0f);
    EXPECT_EQ(scene_extent({1, 1, 1, 0, 0, 0}), 0.0f);  // an empty box
    Request_View r;
    r.header.camera = perspective(10.0f, 1.0f);
    Volumetric_Settings v;
    v.enabled = true;
    v.mode = 1;
    v.steps = 64;
    v.medium_a = 0.5f;
    v.medium_b = 1.5f;
    Volumetric_Push p = volumetric_push_of(r, v, 4.0f);
    EXPECT_FLOAT_EQ(p.density, 0.125f);
    EXPECT_FLOAT_EQ(p.range, 6.0f);
    EXPECT_EQ(p.steps, 64.0f);
    EXPECT_EQ(p.mode, 1.0f);
    v.medium_b = 8.0f;
    EXPECT_EQ(volumetric_push_of(r, v, 4.0f).range, 0.0f);
    // The inverse takes clip space back to the world: the centre of the
    // near plane lies on the axis in front of the eye.
    const Mat4 vp = view_projection_of(r);
    const std::array<float, 16> inv = camera_inverse_view_projection(r);
    Mat4 product{};
    std::copy(inv.begin(), inv.end(), product.m);
    const Mat4 one = mat4_multiply(product, vp);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(one.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-4f) << i;
    // A camera that cannot be inverted, and a box without extent.
    r.header.camera.near_z = r.header.camera.far_z = 1.0f;
    r.header.camera.fov_y_radians = nan;
    p = volumetric_push_of(r, v, 0.0f);
    for (float x : p.inverse_view_projection) EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(p.density, 0.0f);
    EXPECT_EQ(p.range, 0.0f);
}

wire::CameraRecord perspective(float distance, float fov) {
    wire::CameraRecord c;
    c.eye_z = distance;
    c.fov_y_radians = fov;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    return c;
}

// Values from the request that would put a NaN, a huge blur or a negative
// level into a push block are held to their ranges.
TEST(PostChain, PushBlocksHoldTheirSettingsInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const wire::CameraRecord cam = perspective(10.0f, 1.0f);
    const float half = std::tan(0.5f);
    struct Focus {
        float bias, expected;
    };
    for (const Focus& f : {Focus{0.0f, 10.0f}, Focus{10.0f, 10.0f + 1.5f * 10.0f * half},
                           Focus{-10.0f, 10.0f - 1.5f * 10.0f * half}, Focus{nan, 10.0f}})
        EXPECT_NEAR(dof_focus_distance(cam, f.bias), f.expected, 1e-4) << f.bias;
    // A wide view with a strong pull towards the eye is held at a twentieth.
    EXPECT_NEAR(dof_focus_distance(perspective(10.0f, 3.0f), -1.5f), 0.5f, 1e-5);

    wire::RenderSettings s;
    s.bloom_threshold = nan;
    s.bloom_intensity = -1.0f;
    s.bloom_radius = 0.0f;
    const Bloom_Push b = bloom_push_of(s);
    EXPECT_EQ(b.threshold, 0.0f);
    EXPECT_EQ(b.intensity, 0.0f);
    EXPECT_EQ(b.radius, 1.0f);
    s.cartoon_posterize_levels = 40.0f;
    s.gamma = nan;
    const Posterize_Push p = posterize_push_of(s);
    EXPECT_EQ(p.levels, 16.0f);
    EXPECT_EQ(p.gamma, 1.0f);

    // The depth terms turn a depth-buffer value back into the distance.
    const auto terms = linear_depth_terms(cam);
    const float n = cam.near_z, fa = cam.far_z;
    for (float z : {0.1f, 1.0f, 37.0f, 100.0f}) {
        const float depth = fa / (fa - n) * (1.0f - n / z);
        EXPECT_NEAR(terms[0] / (depth + terms[1]), z, z * 1e-4f) << z;
    }
    wire::CameraRecord flat = cam;
    flat.far_z = flat.near_z;
    EXPECT_EQ(linear_depth_terms(flat), (std::array<float, 2>{0.0f, 1.0f}));
}

const Scene* truck() { return tw_render_test::draco_sample("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf"); }

#define TW_NEED_TRUCK()                                                                                   \
    if (!truck())                                                                                         \
    GTEST_SKIP() << "draco's CesiumMilkTruck not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)"

using tw_render_test::difference;
using tw_render_test::Difference;
using tw_render_test::Picture;

// The sum of the differences between horizontal neighbours: what a blur
// takes away.
double sharpness(const Picture& p) {
    double s = 0.0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x + 1 < p.w; ++x)
            for (int c = 0; c < 3; ++c) s += std::abs(p.at(x + 1, y)[c] - p.at(x, y)[c]);
    return s;
}

class PostPicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    // The truck at the viewer's default framing on no floor, with no post
    // effect unless `change` adds one.
    template <typename F>
    Picture render(F change) {
        wire::RenderSettings s;
        s.output_width = s.output_height = 160;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        change(s);
        const Camera camera = frame_bounds_default(truck()->bounds, truck()->z_up != 0, 1.0f, 0.6981317f, 0);
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, *truck(), camera, s));
        Picture p;
        p.w = int(s.output_width);
        p.h = int(s.output_height);
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
    Picture plain() {
        return render([](wire::RenderSettings&) {});
    }
};

TEST_F(PostPicture, BloomBrightensAroundBrightPartsOnly) {
    TW_NEED_TRUCK();
    const Picture off = plain();
    const Picture on = render([](wire::RenderSettings& s) {
        s.bloom_intensity = 0.6f;
        s.bloom_threshold = 0.3f;
    });
    ASSERT_FALSE(on.pixels.empty());
    const Difference d = difference(off, on, 0.01f);
    EXPECT_GT(d.changed, size_t(off.w * off.h / 50)) << "the glow reaches few pixels";
    // Bloom only adds light.
    size_t darker = 0;
    for (int y = 0; y < on.h; ++y)
        for (int x = 0; x < on.w; ++x)
            for (int c = 0; c < 3; ++c) darker += on.at(x, y)[c] < off.at(x, y)[c] - 1e-3f;
    EXPECT_EQ(darker, 0u);
}

// The effects' pipelines compile on worker threads from the frame's start.
// A pass whose pipelines cannot be made (a shader missing) leaves the
// effects out of a frame that is still drawn; a later frame with the shader
// back makes the pass again and draws them.
TEST_F(PostPicture, APassThatCannotBeMadeLeavesTheEffectsOutUntilItCanBe) {
    TW_NEED_TRUCK();
    const Picture off = plain();
    // Two intensities: the second frame is not the first one's again.
    auto bloom = [](float intensity) {
        return [intensity](wire::RenderSettings& s) {
            s.bloom_intensity = intensity;
            s.bloom_threshold = 0.3f;
        };
    };
    {
        tw_render_test::ShaderFolder folder(device(), true, {"bloom_up.frag"});
        const Picture without = render(bloom(0.6f));
        ASSERT_FALSE(without.pixels.empty());
        EXPECT_EQ(difference(off, without, 1e-4f).changed, 0u);
    }
    const Picture on = render(bloom(0.65f));
    ASSERT_FALSE(on.pixels.empty());
    EXPECT_GT(difference(off, on, 0.01f).changed, size_t(off.w * off.h / 50));
}

TEST_F(PostPicture, DepthOfFieldBlursOutsideTheFocus) {
    TW_NEED_TRUCK();
    const Picture off = plain();
    const Picture on = render([](wire::RenderSettings& s) {
        s.flags |= 1u << 11;
        s.dof_focus_bias = -1.5f;  // focus well in front of the truck
        s.dof_focus_range = 0.05f;
        s.dof_strength = 0.05f;
    });
    ASSERT_FALSE(on.pixels.empty());
    EXPECT_LT(sharpness(on), 0.8 * sharpness(off));
    // The corners are plain background either way.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{off.w - 1, off.h - 1}})
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(on.at(x, y)[c], off.at(x, y)[c], 0.01f);
}

TEST_F(PostPicture, PosterizeBandsTheShading) {
    TW_NEED_TRUCK();
    const Picture off = plain();
    const Picture on = render([](wire::RenderSettings& s) { s.cartoon_posterize_levels = 3.0f; });
    ASSERT_FALSE(on.pixels.empty());
    // Levels of the brightness as the display gamma shows it.
    auto levels = [](const Picture& p) {
        std::vector<int> seen;
        for (size_t i = 0; i < p.pixels.size(); i += 4) {
            const float l = 0.2126f * p.pixels[i] + 0.7152f * p.pixels[i + 1] + 0.0722f * p.pixels[i + 2];
            if (l > 0.0f && l <= 1.0f) seen.push_back(int(std::lround(std::pow(l, 1.0f / 2.2f) * 512.0f)));
        }
        std::sort(seen.begin(), seen.end());
        return size_t(std::unique(seen.begin(), seen.end()) - seen.begin());
    };
    EXPECT_LE(levels(on), 4u);
    EXPECT_GT(levels(off), 20u);
}

TEST_F(PostPicture, LineArtDrawsTheSilhouetteAndLeavesTheRest) {
    TW_NEED_TRUCK();
    const Picture off = plain();
    const Picture on = render([](wire::RenderSettings& s) {
        s.freestyle_flags = 1u | 2u;
        s.freestyle_thickness = 2.0f;
    });
    ASSERT_FALSE(on.pixels.empty());
    // Lines are dark and lie where the model meets the background.
    auto background = [&](int x, int y) {
        const float* p = off.at(x, y);
        const float* corner = off.at(0, 0);
        return std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) < 0.01f;
    };
    size_t lines = 0, stray = 0;
    for (int y = 2; y + 2 < on.h; ++y)
        for (int x = 2; x + 2 < on.w; ++x) {
            const bool darkened = on.at(x, y)[1] < off.at(x, y)[1] - 0.05f;
            if (!darkened) continue;
            ++lines;
            bool edge = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) edge = edge || background(x + dx, y + dy) != background(x, y);
            stray += !edge;
        }
    EXPECT_GT(lines, 100u);
    EXPECT_LT(stray, lines / 4) << stray << " of " << lines << " line pixels away from the silhouette";
}

// Data views show values: the normals view is the same with every effect
// asked for as without.
TEST_F(PostPicture, DataViewsGoWithoutEffects) {
    TW_NEED_TRUCK();
    auto normals = [](bool effects) {
        return [effects](wire::RenderSettings& s) {
            s.display_mode = 2;
            if (!effects) return;
            s.bloom_intensity = 1.0f;
            s.bloom_threshold = 0.0f;
            s.cartoon_posterize_levels = 2.0f;
            s.freestyle_flags = 3;
        };
    };
    const Picture off = render(normals(false));
    const Picture on = render(normals(true));
    ASSERT_FALSE(on.pixels.empty());
    EXPECT_EQ(difference(off, on, 1e-4f).changed, 0u);
}

// Volumetric light against the frame without it: the key's shafts only
// add light, and the most where the view looks through the lit medium
// past the truck; the dimming alone only takes light away; every pixel
// stays finite, before the bloom and after it.
TEST_F(PostPicture, VolumetricLightScattersTheKeyAndDimsWhatIsBehind) {
    TW_NEED_TRUCK();
    auto medium = [](uint32_t flags, float bloom) {
        return [flags, bloom](wire::RenderSettings& s) {
            s.heavy_effects |= 4u;
            s.volumetric_flags = flags;
            s.volumetric_medium = 0xFFFF2000;  // medium a about 0.25, no bound
            s.bloom_intensity = bloom;
        };
    };
    const Picture off = plain();
    const Picture shafts = render(medium(0x101, 0.0f));
    const Picture dims = render(medium(0x104, 0.0f));
    ASSERT_FALSE(shafts.pixels.empty());
    ASSERT_FALSE(dims.pixels.empty());
    tw_render_test::keep_picture(off, "truck_volumetric_off");
    tw_render_test::keep_picture(shafts, "truck_volumetric_shafts");
    tw_render_test::keep_picture(dims, "truck_volumetric_dims");
    size_t brighter = 0, darker = 0, dimmed = 0, lit_more = 0;
    for (int y = 0; y < off.h; ++y)
        for (int x = 0; x < off.w; ++x)
            for (int c = 0; c < 3; ++c) {
                brighter += shafts.at(x, y)[c] > off.at(x, y)[c] + 1e-3f;
                darker += shafts.at(x, y)[c] < off.at(x, y)[c] - 1e-3f;
                dimmed += dims.at(x, y)[c] < off.at(x, y)[c] - 1e-3f;
                lit_more += dims.at(x, y)[c] > off.at(x, y)[c] + 1e-3f;
            }
    EXPECT_GT(brighter, size_t(off.w * off.h)) << "the shafts reach few pixels";
    EXPECT_EQ(darker, 0u);
    EXPECT_GT(dimmed, size_t(off.w * off.h));
    EXPECT_EQ(lit_more, 0u);
    // The light added follows the length of lit medium each ray crosses:
    // far from uniform over the frame.
    float least = 1e9f, most = 0.0f;
    for (int y = 0; y < off.h; ++y)
        for (int x = 0; x < off.w; ++x) {
            const float added = shafts.at(x, y)[1] - off.at(x, y)[1];
            least = std::min(least, added);
            most = std::max(most, added);
        }
    EXPECT_GT(most, 2.0f * least + 1e-3f);
    for (uint32_t flags : {0x10Fu, 0x107u}) {
        const Picture all = render(medium(flags, 0.3f));
        ASSERT_FALSE(all.pixels.empty());
        for (float v : all.pixels) ASSERT_TRUE(std::isfinite(v)) << std::hex << flags;
        EXPECT_GT(difference(off, all, 0.01f).changed, size_t(off.w * off.h / 4)) << std::hex << flags;
    }
}

// Every effect at once on a supersampled frame with occlusion: the frame
// is reduced to the output size before the chain, and the whole chain runs
// without a validation message (the fixture counts them).
TEST_F(PostPicture, AllEffectsOnASupersampledFrame) {
    TW_NEED_TRUCK();
    auto all = [](bool on) {
        return [on](wire::RenderSettings& s) {
            s.supersample = 2;
            if (!on) return;
            s.bloom_intensity = 0.3f;
            s.flags |= 1u << 11;
            s.cartoon_posterize_levels = 6.0f;
            s.freestyle_flags = 1u | 2u | 4u;
        };
    };
    const Picture off = render(all(false));
    const Picture on = render(all(true));
    ASSERT_FALSE(on.pixels.empty());
    for (float v : on.pixels) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(difference(off, on, 0.02f).changed, size_t(on.w * on.h / 20));
}

}  // namespace
