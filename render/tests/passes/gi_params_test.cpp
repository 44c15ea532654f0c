// The global-illumination parameters as tables: the header's environment
// terms, the lights chosen, and the buffer's layout with its albedo table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "passes/gi/gi_params.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;

// Reads one float from a buffer of 16-byte entries, four floats each, so entry 35 word 2 sits at
// byte 568. The copy avoids reading a float through a byte pointer. There is no bounds check,
// which is why the tests assert the buffer's size before calling it.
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
        // Radians in the horizontal plane, from x towards z; the loop below turns it into a
        // direction.
        float sun_azimuth;
        float want_yaw, want_intensity;
    };
    // In the automatic rows (flag 0x40000) the yaw moves by the sun's azimuth minus 2.2455373. At
    // that azimuth 0.5 stays 0.5; a quarter turn less gives 0.5 - 1.5707964 = -1.0707964. The last
    // row has an azimuth of 1.0 but has_sun is false, so the direction must be ignored: reading it
    // would shift the yaw to about -0.75.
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
        // The height of 0.3 leaves the azimuth alone, since that depends on x and z. The trip
        // through cosine and sine costs some precision, hence the tolerance on the yaw while the
        // intensity is compared exactly.
        env.sun_direction = {std::cos(c.sun_azimuth), 0.3f, std::sin(c.sun_azimuth)};
        const auto terms = gi_environment_yaw_and_intensity(s, env);
        EXPECT_NEAR(terms[0], c.want_yaw, 1e-5f) << c.name;
        EXPECT_EQ(terms[1], c.want_intensity) << c.name;
    }
    // The factor is one minus the cut, held to the range 0 to 1: a cut of 3 gives 0 rather than
    // -2, and a cut of -1 gives 1 rather than 2.
    for (auto [cut, factor] : {std::pair{0.25f, 0.75f}, {3.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}})
        EXPECT_EQ(gi_diffuse_factor(cut), factor) << cut;
}

// The defaults make a directional light, so a test row names a position and radius just for lamps.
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
        // Indices into lights, in the order they are to be taken; the comparison below is
        // sensitive to that order.
        std::vector<uint32_t> chosen;
    };
    // Light 0 keeps first place whatever its strength, as long as it is lit; the others follow by
    // strength at the eye, strongest first. In the last row light 0 has strength 1 and stays,
    // while light 5 with strength 2 is dropped because 5, 4 and 3 fill the other places. In the
    // lamp row, falloff with the square of the distance would make the far lamp 100 / 400 = 0.25
    // against 1 for the near one, which is the order expected.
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
    // The settings ask for yaw 0.5 and intensity 2, but the inputs are left at their defaults with
    // no environment, so the first buffer must show 0 and 1 instead. The same request is used
    // again below with a valid environment, where the asked values come through.
    Request_View r;
    r.header.settings.env_diffuse_cut = 0.25f;
    r.header.settings.env_yaw = 0.5f;
    r.header.settings.env_intensity = 2.0f;
    Gi_Inputs in;
    // A scene without parts still has one albedo entry: 36 entries.
    std::vector<uint8_t> bytes = gi_parameter_bytes(r, in);
    // Two header entries, 32 for the four light slots, one albedo entry and the ground, which
    // comes last.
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
    // The division by 3 drops the remainder: 7 / 3 is 2, which is expected as a float in the
    // fourth word of entry 34.
    parts[0].first_index = 7;  // triangle 2
    parts[1].base_colour = {1.0f, 1.0f, 1.0f};
    parts[1].has_average = true;
    parts[1].average_rgba8 = 0xFF00FF80;  // red 128, green 255, blue 0, sRGB
    // The base colour of 0.1 is there to be ignored: a part without a material must come out as 1,
    // so a result of 0.1 would show that the colour was still read.
    parts[2].has_material = false;
    parts[2].base_colour = {0.1f, 0.1f, 0.1f};
    in.z_up = true;
    in.traced = true;
    in.environment.valid = true;
    in.lights = lights;
    in.parts = parts;
    in.ground_albedo = {0.4f, 0.3f, 0.2f};
    bytes = gi_parameter_bytes(r, in);
    // Three parts in place of the single filler entry: 34 + 3 + 1 = 38, which moves the ground
    // from entry 35 to entry 37.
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
    // Slot 0 takes entries 2 to 9, so this covers the 24 entries of slots 1 to 3. The assert stops
    // the test at the first non-zero byte and prints its offset.
    for (size_t b = 10 * 16; b < 34 * 16; ++b) ASSERT_EQ(bytes[b], 0u) << b;
    EXPECT_EQ(word(bytes, 34, 0), 0.5f);
    EXPECT_EQ(word(bytes, 34, 3), 2.0f);
    // The stored average is decoded from sRGB to linear: 128 becomes about 0.216, not 0.502. The
    // part's base colour is white, so it does not alter the expected value.
    EXPECT_NEAR(word(bytes, 35, 0), std::pow((128 / 255.0f + 0.055f) / 1.055f, 2.4f), 1e-5f);
    EXPECT_NEAR(word(bytes, 35, 1), 1.0f, 1e-6f);
    EXPECT_EQ(word(bytes, 35, 2), 0.0f);
    EXPECT_EQ(word(bytes, 36, 0), 1.0f);  // out of range: white
    EXPECT_EQ(word(bytes, 37, 0), 0.4f);
    // Without traced illumination the light slots are zero.
    in.traced = false;
    bytes = gi_parameter_bytes(r, in);
    // The range now starts at entry 2 and so includes slot 0, although in.lights still holds a lit
    // light.
    for (size_t b = 2 * 16; b < 34 * 16; ++b) ASSERT_EQ(bytes[b], 0u) << b;
}

// The albedo table's parts from the batches: each batch's material, its
// base-colour texture's average where one was read back.
TEST(GiParameters, PartsFromTheBatches) {
    std::vector<wire::MaterialRecord> materials(3);
    materials[0].base_color_r = 0.5f;
    materials[0].base_color_g = 0.25f;
    materials[0].base_color_b = 1.0f;
    // A negative index means the material has no texture, so its part carries the base colour
    // alone.
    materials[0].base_color_texture = -1;
    materials[1].base_color_r = materials[1].base_color_g = materials[1].base_color_b = 1.0f;
    materials[1].base_color_texture = 0;  // sRGB texture with an average
    materials[2].base_color_texture = 1;  // linear texture, no average read back
    std::vector<wire::TextureRecord> textures(2);
    textures[1].format = 1;
    // One average for two textures, so texture 1 has no entry here and an index must be checked
    // against this list as well as against the textures. Red is the lowest byte: red 255, green
    // 128, blue 0.
    const std::vector<uint32_t> averages = {0xFF0080FFu};
    // Each batch is a material index and a first index. Material 7 does not exist, yet its batch
    // must still yield a part, because parts match batches by position.
    const std::vector<Gi_Batch> batches = {{0, 0}, {1, 9}, {2, 10}, {7, 30}};
    const std::vector<Gi_Part> parts = gi_parts_of(batches, materials, textures, averages);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].base_colour, (std::array<float, 3>{0.5f, 0.25f, 1.0f}));
    EXPECT_FALSE(parts[0].has_average);
    EXPECT_TRUE(parts[1].has_average);
    EXPECT_EQ(parts[1].average_rgba8, 0xFF0080FFu);
    EXPECT_FALSE(parts[1].average_linear);
    EXPECT_EQ(parts[1].first_index, 9u);
    EXPECT_FALSE(parts[2].has_average) << "the texture lies past the averages";
    EXPECT_FALSE(parts[3].has_material) << "material 7 of 3";

    // Written as entries: the first triangle is the first index / 3.
    const std::vector<uint8_t> bytes = gi_albedo_bytes(parts);
    // The table alone has no ground entry, so four parts make exactly four entries.
    ASSERT_EQ(bytes.size(), 4u * 16);
    EXPECT_EQ(word(bytes, 0, 1), 0.25f);
    EXPECT_NEAR(word(bytes, 1, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(word(bytes, 1, 1), std::pow((128 / 255.0f + 0.055f) / 1.055f, 2.4f), 1e-5f);
    EXPECT_EQ(word(bytes, 1, 2), 0.0f);
    EXPECT_EQ(word(bytes, 1, 3), 3.0f);
    // First indices 9 and 10 both give triangle 3, since 10 / 3 rounds down.
    EXPECT_EQ(word(bytes, 2, 3), 3.0f);
    EXPECT_EQ(word(bytes, 3, 0), 1.0f);
    EXPECT_EQ(word(bytes, 3, 3), 10.0f);
    EXPECT_EQ(gi_albedo_bytes({}).size(), 16u) << "no batches still leave one entry";
}

// The header's key changes with what the header and the light records are
// made of, and only with that: the lights and the eye count only while
// traced (the light records are written only then).
TEST(GiParameters, TheHeaderKeyFollowsWhatTheHeaderReads) {
    Request_View r;
    std::vector<Frame_Light> lights = {light(2, {1, 1, 1})};
    Gi_Inputs in;
    in.environment.valid = true;
    in.lights = lights;
    const uint64_t base = gi_header_key(r, in);
    // Equal inputs must give an equal key, otherwise the comparisons below would report a change
    // for every edit.
    EXPECT_EQ(gi_header_key(r, in), base);
    // Applies one edit to copies and compares their key with that of the unedited request and
    // inputs. Both are captured by reference, so the traced flag set in the loop below holds for
    // both sides.
    auto changed = [&](auto edit) {
        Request_View r2 = r;
        Gi_Inputs in2 = in;
        std::vector<Frame_Light> lights2 = lights;
        // in2.lights refers to the vector's elements rather than holding its own, so it is pointed
        // at the copy before the edit; otherwise a change to lights2 would not reach the key.
        in2.lights = lights2;
        edit(r2, in2, lights2);
        return gi_header_key(r2, in2) != gi_header_key(r, in);
    };
    struct Case {
        const char* name;
        bool traced;
        bool changes;
        std::function<void(Request_View&, Gi_Inputs&, std::vector<Frame_Light>&)> edit;
    };
    const Case cases[] = {
        {"env_yaw", false, true, [](auto& q, auto&, auto&) { q.header.settings.env_yaw = 1.0f; }},
        {"env_intensity", false, true, [](auto& q, auto&, auto&) { q.header.settings.env_intensity = 3.0f; }},
        {"env_diffuse_cut", false, true, [](auto& q, auto&, auto&) { q.header.settings.env_diffuse_cut = 0.5f; }},
        {"flags bit 4", false, true, [](auto& q, auto&, auto&) { q.header.settings.flags |= 16u; }},
        {"another flag", false, false, [](auto& q, auto&, auto&) { q.header.settings.flags |= 1u; }},
        {"the up axis", false, true, [](auto&, auto& i, auto&) { i.z_up = true; }},
        {"the traced flag", false, true, [](auto&, auto& i, auto&) { i.traced = true; }},
        {"the sun", false, true, [](auto&, auto& i, auto&) {
             i.environment.has_sun = true;
             i.environment.sun_direction = {1, 0, 0};
         }},
        {"the ground", false, true, [](auto&, auto& i, auto&) { i.ground_albedo = {0.5f, 0.5f, 0.5f}; }},
        {"a light, not traced", false, false, [](auto&, auto&, auto& l) { l[0].intensity = 5.0f; }},
        {"the eye, not traced", false, false, [](auto& q, auto&, auto&) { q.header.camera.eye_x = 3.0f; }},
        {"a light, traced", true, true, [](auto&, auto&, auto& l) { l[0].intensity = 5.0f; }},
        {"a light added, traced", true, true, [](auto&, auto& i, auto& l) {
             // Growing the vector may move its elements, and the earlier reference keeps the old
             // length, so the lights must be assigned again.
             l.push_back(l[0]);
             i.lights = l;
         }},
        {"the eye, traced", true, true, [](auto& q, auto&, auto&) { q.header.camera.eye_x = 3.0f; }},
        {"the exposure, traced", true, false, [](auto& q, auto&, auto&) { q.header.settings.exposure_ev = 2.0f; }},
    };
    for (const Case& c : cases) {
        // Set before the call so that the edited copy and the base share it; a row then measures
        // its own edit and not the switch to traced.
        in.traced = c.traced;
        EXPECT_EQ(changed(c.edit), c.changes) << c.name;
    }
}

}  // namespace
