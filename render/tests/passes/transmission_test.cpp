// Glass and blended materials: the colour copy's levels and the variant keys
// as tables, then pictures on the real device: two overlapping
// semi-transparent quads drawn in both orders, a thick and a thin glass slab,
// and draco's glass dragon (DragonAttenuation, fetched by
// tools/fetch-model-samples.sh; skipped when absent) against its fully
// transparent and its opaque forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/transmission/transmission.h"
#include "sample_pictures.h"
#include "target/target.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::add_box;
using tw_render_test::Built_Request;
using tw_render_test::finish_scene;
using tw_render_test::difference;
using tw_render_test::Difference;
using tw_render_test::GpuTest;
using tw_render_test::Picture;

TEST(TransmissionTargets, ColourCopyLevelsStopAtASideOfSevenOrLess) {
    struct Case {
        uint32_t w, h, levels;
    };
    const Case cases[] = {{1920, 1080, 8}, {1000, 600, 7}, {512, 512, 7}, {16, 4096, 2},
                          {8, 8, 1},       {7, 100, 1},    {1, 1, 1},     {0, 0, 1}};
    for (const Case& c : cases) EXPECT_EQ(transmission_copy_levels(c.w, c.h), c.levels) << c.w << " x " << c.h;
}

TEST(TransmissionVariants, KeysCarryTracingAndSoftShadows) {
    struct Case {
        bool traced, soft;
        uint64_t key;
    };
    const Case cases[] = {{false, false, 0},
                          {true, false, 1ull << 32},
                          {false, true, 1ull << 40},
                          {true, true, (1ull << 32) | (1ull << 40)}};
    for (const Case& c : cases) EXPECT_EQ(transmission_variant_key(c.traced, c.soft), c.key) << c.traced << c.soft;
}

// An axis-aligned box of one material into the scene (counter-clockwise seen
// from outside).


Material blended(float r, float g, float b, float a) {
    Material m;
    m.base_color_r = r;
    m.base_color_g = g;
    m.base_color_b = b;
    m.base_color_a = a;
    m.alpha_mode = 2;
    m.emissive_r = r;
    m.emissive_g = g;
    m.emissive_b = b;
    return m;
}

class TransmissionPicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    Picture render(const Scene& scene, const Camera& camera, uint32_t side = 96, uint32_t display_mode = 0,
                   float background = 0.05f) {
        wire::RenderSettings s;
        s.output_width = s.output_height = side;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = 0.0f;
        s.background_r = s.background_g = s.background_b = background;
        s.background_a = 1.0f;
        s.display_mode = display_mode;
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s));
        Picture p;
        p.w = p.h = int(side);
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
};

Camera front_camera(float distance) {
    Camera c;
    c.eye = {0.0f, 0.0f, distance};
    c.target = {0.0f, 0.0f, 0.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.fov_y_radians = 0.7f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    return c;
}

// Two thin quads, the near one red and the far one blue, half covering each
// other; `swap` lists the far one's material first, so its batch is drawn
// first.
Scene two_quads(bool swap) {
    Scene scene;
    const Material red = blended(0.9f, 0.1f, 0.1f, 0.5f), blue = blended(0.1f, 0.2f, 0.9f, 0.5f);
    scene.materials = swap ? std::vector<Material>{blue, red} : std::vector<Material>{red, blue};
    const uint32_t near_material = swap ? 1 : 0, far_material = swap ? 0 : 1;
    add_box(scene, {-1.0f, -0.6f, 0.3f}, {0.4f, 0.6f, 0.31f}, near_material);
    add_box(scene, {-0.4f, -0.6f, -0.3f}, {1.0f, 0.6f, -0.29f}, far_material);
    finish_scene(scene);
    return scene;
}

TEST_F(TransmissionPicture, OverlappingQuadsGiveTheSamePictureInEitherOrder) {
    const Camera camera = front_camera(4.0f);
    const Picture a = render(two_quads(false), camera);
    const Picture b = render(two_quads(true), camera);
    ASSERT_FALSE(a.pixels.empty());
    ASSERT_FALSE(b.pixels.empty());
    tw_render_test::keep_picture(a, "transmission_quads");
    const Difference d = difference(a, b, 1e-5f);
    EXPECT_EQ(d.changed, 0u) << "largest change " << d.largest;
    // The quads are drawn at all: the red one alone, the blue one alone and
    // their overlap each differ from the background and from each other.
    const int y = a.h / 2;
    const float* bg = a.at(2, 2);
    const float* left = a.at(a.w * 30 / 100, y);
    const float* right = a.at(a.w * 70 / 100, y);
    const float* both = a.at(a.w / 2, y);
    EXPECT_GT(left[0], bg[0] + 0.1f);
    EXPECT_GT(right[2], bg[2] + 0.1f);
    EXPECT_GT(left[0], left[2]);
    EXPECT_GT(right[2], right[0]);
    // Two layers of half cover leave a quarter of the background where they
    // overlap: less than either alone.
    EXPECT_GT(std::abs(both[0] - left[0]) + std::abs(both[2] - right[2]), 0.02f);
}

// A glass slab of the given thickness factor in front of a bright backdrop.
Scene glass_slab(float thickness) {
    Scene scene;
    Material glass;
    glass.transmission_factor = 1.0f;
    glass.roughness_factor = 0.05f;
    glass.metallic_factor = 0.0f;
    glass.thickness_factor = thickness;
    glass.attenuation_distance = 0.5f;
    glass.attenuation_r = 0.2f;
    glass.attenuation_g = 0.6f;
    glass.attenuation_b = 0.95f;
    glass.alpha_mode = 0;
    scene.materials.push_back(glass);
    add_box(scene, {-0.8f, -0.8f, -0.05f}, {0.8f, 0.8f, 0.05f}, 0);
    finish_scene(scene);
    return scene;
}

TEST_F(TransmissionPicture, ThickGlassAttenuatesMoreThanThinGlass) {
    const Camera camera = front_camera(4.0f);
    const Picture thin = render(glass_slab(0.02f), camera, 64, 0, 0.8f);
    const Picture thick = render(glass_slab(1.5f), camera, 64, 0, 0.8f);
    ASSERT_FALSE(thin.pixels.empty());
    ASSERT_FALSE(thick.pixels.empty());
    tw_render_test::keep_picture(thin, "transmission_thin_slab");
    tw_render_test::keep_picture(thick, "transmission_thick_slab");
    const float* a = thin.at(32, 32);
    const float* b = thick.at(32, 32);
    // Red is kept least by the attenuation colour, blue most.
    EXPECT_LT(b[0], a[0] * 0.6f) << a[0] << " " << b[0];
    EXPECT_GT(b[2], b[0] * 2.0f) << b[0] << " " << b[2];
    EXPECT_GT(a[0], 0.3f) << "thin glass shows the backdrop";
    // Outside the slab both frames show the backdrop alone.
    EXPECT_NEAR(thin.at(2, 2)[0], thick.at(2, 2)[0], 1e-4f);
}

// With soft shadows asked for, the glass is drawn with the soft-shadow form
// of its variant (made and kept in the pass's cache and the batch); with
// nothing to cast a shadow on it, the picture stays the plain one's.
TEST_F(TransmissionPicture, SoftShadowsDrawTheGlassWithItsSoftForm) {
    const Camera camera = front_camera(4.0f);
    const Picture plain = render(glass_slab(0.5f), camera, 64, 0, 0.8f);
    ASSERT_FALSE(plain.pixels.empty());
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    auto soft_variants = [&] {
        size_t n = 0;
        for (const auto& [key, pipeline] : t->frame.transmission.variants)
            n += (key & transmission_key_soft) && pipeline;
        return n;
    };
    EXPECT_EQ(soft_variants(), 0u) << "no soft form without soft shadows";
    placed_destroy();
    device().options.soft_shadow = 1;
    const Picture soft = render(glass_slab(0.5f), camera, 64, 0, 0.8f);
    ASSERT_FALSE(soft.pixels.empty());
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    EXPECT_GE(soft_variants(), 1u);
    size_t soft_batches = 0;
    for (const Draw_Batch& b : t->forward.scene.batches)
        soft_batches += b.blended && b.pipelines[Transmission_Soft] != VK_NULL_HANDLE;
    EXPECT_GE(soft_batches, 1u) << "the slab's batch holds its soft form";
    const Difference d = difference(plain, soft, 0.02f);
    EXPECT_LT(d.changed, size_t(64 * 64 / 50)) << "largest change " << d.largest;
}

const Scene* dragon() {
    return tw_render_test::draco_sample("KhronosSampleModels/DragonAttenuation/glTF/DragonAttenuation.gltf");
}

TEST_F(TransmissionPicture, GlassDragonDiffersFromItsTransparentAndOpaqueForms) {
    if (!dragon())
        GTEST_SKIP() << "draco's DragonAttenuation not found under ~/.cache/tarnwick/src "
                        "(run tools/fetch-model-samples.sh)";
    Scene transparent = *dragon(), opaque = *dragon();
    size_t glass = 0;
    for (size_t i = 0; i < dragon()->materials.size(); ++i) {
        if (!(dragon()->materials[i].transmission_factor > 0.0f)) continue;
        ++glass;
        Material& t = transparent.materials[i];
        t.transmission_factor = 0.0f;
        t.alpha_mode = 2;
        t.base_color_a = 0.0f;
        t.emissive_r = t.emissive_g = t.emissive_b = 0.0f;
        Material& o = opaque.materials[i];
        o.transmission_factor = 0.0f;
        o.alpha_mode = 0;
    }
    ASSERT_GT(glass, 0u) << "the dragon's glass material";
    const Camera camera = frame_bounds_default(dragon()->bounds, dragon()->z_up != 0, 1.0f, 0.6981317f, 0);
    const Picture with_glass = render(*dragon(), camera, 128);
    const Picture clear = render(transparent, camera, 128);
    const Picture solid = render(opaque, camera, 128);
    ASSERT_FALSE(with_glass.pixels.empty());
    tw_render_test::keep_picture(with_glass, "transmission_dragon");
    tw_render_test::keep_picture(clear, "transmission_dragon_alpha0");
    tw_render_test::keep_picture(solid, "transmission_dragon_opaque");
    // The dragon's pixels: where its opaque form differs from no dragon.
    const size_t silhouette = difference(solid, clear, 0.02f).changed;
    ASSERT_GT(silhouette, 200u);
    const Difference glass_vs_clear = difference(with_glass, clear, 0.02f);
    const Difference glass_vs_solid = difference(with_glass, solid, 0.02f);
    EXPECT_GT(glass_vs_clear.changed, silhouette * 3 / 4) << "the dragon's pixels show nothing of the glass";
    EXPECT_GT(glass_vs_solid.changed, silhouette * 3 / 4) << "the glass dragon looks opaque";
    // Nothing outside the dragon changes.
    EXPECT_LT(glass_vs_clear.changed, silhouette * 5 / 4);
    for (float v : with_glass.pixels) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
