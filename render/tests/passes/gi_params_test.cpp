// The global-illumination parameters as tables: the header's environment
// terms, the lights chosen, and the buffer's layout with its albedo table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "passes/gi/gi_params.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;

float word(const std::vector<uint8_t>& bytes, size_t entry, size_t w) {
    float v = 0.0f;
    std::memcpy(&v, bytes.data() + entry * 16 + w * 4, 4);
    return v;
}

TEST(GiParameters, EnvironmentTermsOfTheHeader) {
    struct Case {
        const char* name;
        uint32_t flags;
        float yaw, intensity;
        bool valid, sun;
        float sun_azimuth;
        float want_yaw, want_intensity;
    };
    const Case cases[] = {
        {"as asked", 0, 0.5f, 2.0f, true, false, 0, 0.5f, 2.0f},
        {"no environment", 0, 0.5f, 2.0f, false, false, 0, 0.0f, 1.0f},
        {"environment lighting off (flags bit 4)", 16, 0.5f, 2.0f, true, false, 0, 0.0f, 1.0f},
        {"intensity 0 is written as 1", 0, 0.5f, 0.0f, true, false, 0, 0.5f, 1.0f},
        {"automatic yaw, the sun where the map puts it", 0x40000, 0.5f, 1.0f, true, true, 2.2455373f, 0.5f, 1.0f},
        {"automatic yaw, the sun a quarter turn back", 0x40000, 0.5f, 1.0f, true, true, 2.2455373f - 1.5707964f,
         0.5f - 1.5707964f, 1.0f},
        {"automatic yaw without a sun", 0x40000, 0.5f, 1.0f, true, false, 1.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        wire::RenderSettings s;
        s.flags = c.flags;
        s.env_yaw = c.yaw;
        s.env_intensity = c.intensity;
        Gi_Environment env;
        env.valid = c.valid;
        env.has_sun = c.sun;
        env.sun_direction = {std::cos(c.sun_azimuth), 0.3f, std::sin(c.sun_azimuth)};
        const auto terms = gi_environment_yaw_and_intensity(s, env);
        EXPECT_NEAR(terms[0], c.want_yaw, 1e-5f) << c.name;
        EXPECT_EQ(terms[1], c.want_intensity) << c.name;
    }
    for (auto [cut, factor] : {std::pair{0.25f, 0.75f}, {3.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}})
        EXPECT_EQ(gi_diffuse_factor(cut), factor) << cut;
}

Frame_Light light(float intensity, std::array<float, 3> colour, bool positional = false,
                  std::array<float, 3> position = {}, float radius = 0.0f) {
    Frame_Light l;
    l.intensity = intensity;
    std::copy(colour.begin(), colour.end(), l.color);
    l.not_directional = positional ? 1 : 0;
    std::copy(position.begin(), position.end(), l.position);
    l.radius = radius;
    return l;
}

TEST(GiParameters, TheLightsChosen) {
    const std::array<float, 3> white{1, 1, 1}, eye{0, 0, 0};
    struct Case {
        const char* name;
        std::vector<Frame_Light> lights;
        std::vector<uint32_t> chosen;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"only the first", {light(1, white)}, {0}},
        {"the first off, then by strength", {light(0, white), light(1, white), light(3, white)}, {2, 1}},
        {"green counts more than blue", {light(1, white), light(1, {0, 0, 1}), light(1, {0, 1, 0})}, {0, 2, 1}},
        {"a near lamp beats a strong far one",
         {light(1, white), light(100, white, true, {0, 0, 20}), light(1, white, true, {0, 0, 1})},
         {0, 2, 1}},
        {"the radius keeps a lamp at the eye finite",
         {light(1, white), light(1, white, true, {0, 0, 0}, 0.5f), light(3, white)},
         {0, 1, 2}},
        {"four at most, the dark ones never",
         {light(1, white), light(5, white), light(4, white), light(0, white), light(3, white), light(2, white)},
         {0, 1, 2, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(gi_light_choice(c.lights, eye), c.chosen) << c.name;
}

TEST(GiParameters, TheBufferLayout) {
    Request_View r;
    r.header.settings.env_diffuse_cut = 0.25f;
    r.header.settings.env_yaw = 0.5f;
    r.header.settings.env_intensity = 2.0f;
    Gi_Inputs in;
    // A scene without parts still has one albedo entry: 36 entries.
    std::vector<uint8_t> bytes = gi_parameter_bytes(r, in);
    ASSERT_EQ(bytes.size(), 36u * 16);
    EXPECT_EQ(word(bytes, 0, 1), 1.0f);  // Y up
    EXPECT_EQ(word(bytes, 0, 3), 0.0f);  // no environment: no yaw
    EXPECT_EQ(word(bytes, 1, 0), 1.0f);
    EXPECT_EQ(word(bytes, 1, 1), 0.0f);  // not traced
    EXPECT_EQ(word(bytes, 1, 2), 0.75f);
    EXPECT_EQ(word(bytes, 35, 0), 0.22f);  // the ground
    EXPECT_EQ(word(bytes, 35, 2), 0.23f);

    const std::vector<Frame_Light> lights = {light(2, {1, 0.5f, 0.25f})};
    std::vector<Gi_Part> parts(3);
    parts[0].base_colour = {0.5f, 0.5f, 0.5f};
    parts[0].first_index = 7;  // triangle 2
    parts[1].base_colour = {1.0f, 1.0f, 1.0f};
    parts[1].has_average = true;
    parts[1].average_rgba8 = 0xFF00FF80;  // red 128, green 255, blue 0, sRGB
    parts[2].has_material = false;
    parts[2].base_colour = {0.1f, 0.1f, 0.1f};
    in.z_up = true;
    in.traced = true;
    in.environment.valid = true;
    in.lights = lights;
    in.parts = parts;
    in.ground_albedo = {0.4f, 0.3f, 0.2f};
    bytes = gi_parameter_bytes(r, in);
    ASSERT_EQ(bytes.size(), 38u * 16);
    EXPECT_EQ(word(bytes, 0, 2), 1.0f);  // Z up
    EXPECT_EQ(word(bytes, 0, 3), 0.5f);
    EXPECT_EQ(word(bytes, 1, 0), 2.0f);
    EXPECT_EQ(word(bytes, 1, 1), 1.0f);
    // Light slot 0: the key's colour and intensity, shadow mode 2; the
    // other three slots stay zero.
    Gpu_Light key{};
    std::memcpy(&key, bytes.data() + 2 * 16, sizeof key);
    EXPECT_EQ(key.color[1], 0.5f);
    EXPECT_EQ(key.intensity, 2.0f);
    EXPECT_EQ(key.casts_shadow, 2.0f);
    for (size_t b = 10 * 16; b < 34 * 16; ++b) ASSERT_EQ(bytes[b], 0u) << b;
    EXPECT_EQ(word(bytes, 34, 0), 0.5f);
    EXPECT_EQ(word(bytes, 34, 3), 2.0f);
    EXPECT_NEAR(word(bytes, 35, 0), std::pow((128 / 255.0f + 0.055f) / 1.055f, 2.4f), 1e-5f);
    EXPECT_NEAR(word(bytes, 35, 1), 1.0f, 1e-6f);
    EXPECT_EQ(word(bytes, 35, 2), 0.0f);
    EXPECT_EQ(word(bytes, 36, 0), 1.0f);  // out of range: white
    EXPECT_EQ(word(bytes, 37, 0), 0.4f);
    // Without traced illumination the light slots are zero.
    in.traced = false;
    bytes = gi_parameter_bytes(r, in);
    for (size_t b = 2 * 16; b < 34 * 16; ++b) ASSERT_EQ(bytes[b], 0u) << b;
}

}  // namespace
