/*
 * Checks how a scene's lights become wire records and how a whole scene is summed up in one light
 * state. scene_light_record converts a single light and replaces odd types, patterns, directions
 * and distances on the way, while file_light_state, brightest_file_sun and scene_sun_state go
 * through the list. Type 1 is a sun in these tests and type 2 a lamp. light_of() makes the lights,
 * and a test then sets the fields it is about.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarnwick/wire/scene_lights.h"

using namespace tarnwick;
using namespace tarnwick::wire;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

SceneLight light_of(uint32_t type, uint32_t pattern = 0) {
    SceneLight l;
    l.type = type;
    // The pattern travels in user_value, from where scene_light_record takes it.
    l.user_value = pattern;
    return l;
}

}  // namespace

TEST(SceneLightRecord, TypesAndPatterns) {
    // Types 0 and 4 both turn into type 2. In these cases a pattern survives on type 3 alone, and
    // there 2 and 6 stay while 1 and 7 become 0.
    struct Case {
        uint32_t type, pattern;
        uint32_t want_type, want_pattern;
    } cases[] = {
        {0, 0, 2, 0}, {4, 0, 2, 0}, {1, 0, 1, 0}, {3, 1, 3, 0}, {2, 3, 2, 0},
        {3, 6, 3, 6}, {3, 7, 3, 0}, {3, 2, 3, 2}, {1, 4, 1, 0},
    };
    for (const Case& c : cases) {
        const LightRecord r = scene_light_record(light_of(c.type, c.pattern), 1);
        EXPECT_EQ(r.type, c.want_type) << c.type << " " << c.pattern;
        EXPECT_EQ(r.pattern, c.want_pattern) << c.type << " " << c.pattern;
    }
}

TEST(SceneLightRecord, DirectionRangeRadiusAndFlags) {
    // A usable direction comes out with length 1: {3, 0, 4} is divided by 5. A zero, tiny, NaN or
    // infinite one comes out as all zeros, so the record holds no NaN.
    struct Case {
        Vec3 direction;
        Vec3 want;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, nan_f, -1}, {0, 0, 0}},
        {{0, 0, -5}, {0, 0, -1}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{std::numeric_limits<float>::infinity(), 0, 0}, {0, 0, 0}},
        {{0, 0, 1e-7f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SceneLight l = light_of(1);
        l.direction = c.direction;
        const LightRecord r = scene_light_record(l, 0);
        EXPECT_FLOAT_EQ(r.direction[0], c.want.x);
        EXPECT_FLOAT_EQ(r.direction[1], c.want.y);
        EXPECT_FLOAT_EQ(r.direction[2], c.want.z);
    }

    SceneLight l = light_of(2);
    l.range = nan_f;
    l.radius = -2;
    l.enabled = 0;  // no shadow
    l.node = -4;
    l.intensity = 3;
    l.light_mask = 2;
    l.half_edge_u = {1, 2, 3};
    // The flags passed in are 7, and a light with enabled at 0 loses the bit of value 2, which
    // leaves 5. The NaN range and the negative radius become 0, and a negative node becomes
    // LIGHT_NO_OBJECT.
    LightRecord r = scene_light_record(l, 3 | 4);
    EXPECT_EQ(r.flags, 5u);
    EXPECT_EQ(r.range, 0.0f);
    EXPECT_EQ(r.radius, 0.0f);
    EXPECT_EQ(r.object, LIGHT_NO_OBJECT);
    EXPECT_EQ(r.intensity, 3.0f);
    EXPECT_EQ(r.falloff, 2u);
    EXPECT_EQ(r.half_edge_u[2], 3.0f);
    EXPECT_EQ(r.stable_key, 0u);

    l.enabled = 1;
    l.node = 7;
    l.range = 4;
    r = scene_light_record(l, 3);
    EXPECT_EQ(r.flags, 3u);
    EXPECT_EQ(r.object, 7u);
    EXPECT_EQ(r.range, 4.0f);
}

TEST(SceneLightRecord, FileLightState) {
    Scene none;
    EXPECT_EQ(file_light_state(none), 0);

    Scene placed_and_rig;
    SceneLight placed = light_of(1);
    // A light with user_flag set and one with source 0 are both passed over, so the scene counts
    // as having no light from its file.
    placed.user_flag = 1;
    SceneLight rig = light_of(2);
    rig.source = 0;
    placed_and_rig.lights = {placed, rig};
    EXPECT_EQ(file_light_state(placed_and_rig), 0);

    Scene black_sun;
    SceneLight sun = light_of(1);
    sun.color = {0, 0, 0};
    black_sun.lights = {sun};
    // State 2 means that the file has a sun but no brightness; a second argument of 0.5 is enough
    // to turn it into 1.
    EXPECT_EQ(file_light_state(black_sun), 2);
    EXPECT_EQ(file_light_state(black_sun, 0.5f), 1);

    Scene lit;
    SceneLight lamp = light_of(2);
    lamp.intensity = 100;  // points never count as the sun
    sun.color = {1, 1, 1};
    sun.intensity = 2;
    lit.lights = {lamp, sun};
    EXPECT_FLOAT_EQ(brightest_file_sun(lit), 2.0f);
    EXPECT_EQ(file_light_state(lit), 1);
}

TEST(SceneLightRecord, SunStateFollowsTheBrightestSun) {
    auto sun = [](Vec3 direction, float intensity) {
        SceneLight l = light_of(1);
        l.direction = direction;
        l.intensity = intensity;
        return l;
    };
    SceneLight lamp = light_of(2);
    lamp.direction = {0, -1, 0};
    // State 0 means no shining sun, 1 that the brightest one shines downwards and 2 that it shines
    // level or upwards. The z-up direction {0, 1, -1} would give 2 if y were taken as up, so it
    // also shows which axis is read.
    struct Case {
        const char* what;
        std::vector<SceneLight> lights;
        bool z_up;
        int32_t want;
    } cases[] = {
        {"no light", {}, false, 0},
        {"only a lamp", {lamp}, false, 0},
        {"a dark sun", {sun({0, -1, 0}, 0)}, false, 0},
        {"a sun of NaN intensity", {sun({0, -1, 0}, nan_f)}, false, 0},
        {"sun shining down", {sun({0.3f, -0.9f, 0.1f}, 1)}, false, 1},
        {"sun shining up", {sun({0, 1, 0}, 1)}, false, 2},
        {"sun level with the horizon", {sun({1, 0, 0}, 1)}, false, 2},
        {"z-up sun shining down", {sun({0, 1, -1}, 1)}, true, 1},
        {"z-up sun shining up", {sun({0, -1, 1}, 1)}, true, 2},
        {"the brighter sun is set", {sun({0, -1, 0}, 1), sun({0, 1, 0}, 3)}, false, 2},
        {"the brighter sun is up", {sun({0, -1, 0}, 3), sun({0, 1, 0}, 1)}, false, 1},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.lights = c.lights;
        scene.z_up = c.z_up ? 1 : 0;
        EXPECT_EQ(scene_sun_state(scene), c.want) << c.what;
    }
}
