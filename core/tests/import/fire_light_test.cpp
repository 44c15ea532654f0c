// The light of a burning volume and the blackbody colour it takes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarnwick/import/fire_light.h"
#include "tarnwick/import/glow_lights.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;

namespace {

// A 4 x 4 x 4 volume of density 1 placed as a cube of side 2 from (1, 0, 0);
// `heat` fills the voxels with x, y and z below 2, the rest stay cold.
Scene burning(float heat, float density = 1) {
    Scene s;
    SceneVolume& v = s.volume;
    v.width = v.height = v.depth = 4;
    v.density = std::vector<float>(64, density);
    std::vector<float> h(64, 0.0f);
    for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) h[(z * 4 + y) * 4 + x] = heat;
    v.heat = h;
    v.placement = mat4_from_trs({1, 0, 0}, {0, 0, 0, 1}, {2, 2, 2});
    return s;
}

TEST(FireLight, HotVoxelsLightTheirBoxInBlackbodyColour) {
    const Scene s = burning(1);
    SceneLight l;
    ASSERT_TRUE(derive_fire_light(s, l));
    EXPECT_EQ(l.name, "Fire");
    EXPECT_EQ(l.type, 2u);
    EXPECT_EQ(l.source, 2u);
    EXPECT_EQ(l.node, -1) << "no node list";
    // The hot block is the unit cube's corner [0, 0.5]^3, side 1 in the
    // scene; its voxel centres lie 0.5 apart on each axis.
    EXPECT_NEAR(l.position.x, 1.5f, 1e-5f);
    EXPECT_NEAR(l.position.y, 0.5f, 1e-5f);
    EXPECT_NEAR(l.position.z, 0.5f, 1e-5f);
    EXPECT_NEAR(l.half_edge_u.x, 0.25f, 1e-5f);
    EXPECT_NEAR(l.half_edge_v.y, 0.25f, 1e-5f);
    EXPECT_NEAR(l.half_edge_w.z, 0.25f, 1e-5f);
    EXPECT_NEAR(l.radius, std::sqrt(1.5f / 12.566371f), 1e-5f);
    // Eight voxels of volume 1/8 radiate 12 x 1/8 each (12 in all); the box's
    // surface of 1.5 at heat 1 gives 12 x 1.5 / 4 = 4.5, the smaller.
    EXPECT_NEAR(l.intensity, 4.5f, 1e-5f);
    EXPECT_NEAR(luminance(l.color.x, l.color.y, l.color.z), 1.0f, 1e-4f);
    EXPECT_GT(l.color.x, l.color.y);  // 2600 K is orange
    EXPECT_GT(l.color.y, l.color.z);

    // A cooler fire is redder; its colour is the blackbody's at its heat.
    SceneLight cool;
    ASSERT_TRUE(derive_fire_light(burning(0.5f), cool));
    const Vec3 want = blackbody_colour(700 + 1900 * 0.5f);
    EXPECT_FLOAT_EQ(cool.color.x, want.x);
    EXPECT_FLOAT_EQ(cool.color.z, want.z);
    EXPECT_LT(cool.color.z / cool.color.x, l.color.z / l.color.x);
    EXPECT_NEAR(cool.intensity, 4.5f / 16, 1e-6f);  // heat^4

    // The volume's emission scales the power, not the surface's bound; the
    // volume's node carries the light when the node list has it.
    Scene dim = burning(1);
    dim.volume.emission = 0.25f;
    dim.volume.extra = 1;
    dim.nodes.resize(2);
    SceneLight faint;
    ASSERT_TRUE(derive_fire_light(dim, faint));
    EXPECT_NEAR(faint.intensity, 3.0f, 1e-5f) << "12 x 0.25 is below 4.5";
    EXPECT_EQ(faint.node, 1);
}

TEST(FireLight, FaintVoxelsMoveTheCentreButNotTheBox) {
    Scene s = burning(1);
    std::vector<float> heat(s.volume.heat.begin(), s.volume.heat.end());
    heat[63] = 0.3f;  // 0.3^4 < 1% of the strongest
    s.volume.heat = heat;
    SceneLight l;
    ASSERT_TRUE(derive_fire_light(s, l));
    EXPECT_NEAR(l.half_edge_u.x, 0.25f, 1e-5f);
    EXPECT_GT(l.position.x, 1.5f);
}

TEST(FireLight, NoLightWithoutHeatOrDensity) {
    struct Case {
        const char* what;
        Scene scene;
    } cases[] = {
        {"no volume", Scene{}},
        {"cold", burning(0)},
        {"empty", burning(1, 0)},
        {"one hot voxel: a flat box",
         [] {
             Scene s = burning(0);
             std::vector<float> heat(64, 0.0f);
             heat[21] = 1;
             s.volume.heat = heat;
             return s;
         }()},
        {"a voxel count past 64 bits",
         [] {
             Scene s = burning(1);
             s.volume.width = s.volume.height = s.volume.depth = 0x400000;
             return s;
         }()},
        {"heat of another size",
         [] {
             Scene s = burning(1);
             s.volume.heat = std::vector<float>(63, 1.0f);
             return s;
         }()},
        {"no heat",
         [] {
             Scene s = burning(1);
             s.volume.heat.reset();
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SceneLight l;
        l.name = "untouched";
        EXPECT_FALSE(derive_fire_light(c.scene, l)) << c.what;
        EXPECT_EQ(l.name, "untouched") << c.what;
    }
}

TEST(FireLight, DerivedLightsCarryItAfterTheFileLights) {
    Scene s = burning(1);
    SceneLight lamp;
    lamp.name = "lamp";
    s.lights.push_back(lamp);
    // No materials and no triangles: the fire light still comes.
    EXPECT_EQ(derive_glowing_lights(s), 0u);
    ASSERT_EQ(s.lights.size(), 2u);
    EXPECT_EQ(s.lights[0].name, "lamp");
    EXPECT_EQ(s.lights[1].name, "Fire");
    // A second run replaces it rather than adding another.
    derive_glowing_lights(s);
    ASSERT_EQ(s.lights.size(), 2u);
    EXPECT_EQ(s.lights[1].name, "Fire");
}

TEST(FireLight, BlackbodyColourHasUnitLuminance) {
    for (float kelvin : {700.0f, 1000.0f, 1650.0f, 2600.0f, 6500.0f, 12000.0f}) {
        const Vec3 c = blackbody_colour(kelvin);
        EXPECT_NEAR(luminance(c.x, c.y, c.z), 1.0f, 1e-4f) << kelvin;
        EXPECT_GE(c.z, 0.0f) << kelvin;
    }
    // Known values of the fit, with the channels below 0 clamped.
    const struct {
        float kelvin;
        Vec3 rgb;
    } known[] = {{6500, {1.042f, 0.984f, 1.034f}},
                 {2600, {1.976f, 0.794f, 0.164f}},
                 {1000, {4.291f, 0.123f, 0}},
                 {700, {4.704f, 0, 0}}};
    for (const auto& k : known) {
        const Vec3 c = blackbody_colour(k.kelvin);
        EXPECT_NEAR(c.x, k.rgb.x, 2e-3f) << k.kelvin;
        EXPECT_NEAR(c.y, k.rgb.y, 2e-3f) << k.kelvin;
        EXPECT_NEAR(c.z, k.rgb.z, 2e-3f) << k.kelvin;
    }
    // Daylight's temperature is about white; a glowing ember is red.
    const Vec3 d = blackbody_colour(6500);
    EXPECT_NEAR(d.x / d.y, 1.0f, 0.1f);
    EXPECT_NEAR(d.z / d.y, 1.0f, 0.15f);
    const Vec3 ember = blackbody_colour(700);
    EXPECT_GT(ember.x, 10 * ember.y);
}

}  // namespace
