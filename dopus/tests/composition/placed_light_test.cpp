/*
 * Checks how a placed light's record becomes a scene light, and how the same record is written to
 * a one-line text key and read back. Most tests start from a default record in which spec_of sets
 * only the kind and direction, so the expected numbers also rest on the defaults of
 * PlacedLightSpec. Scene tests pass the record to make_scene_light or make_light_scene and look at
 * the derived fields. Key tests pair light_spec_key with read_light_spec_key, or compare the
 * written text with format_real. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/scene_state/scene_lines.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

float length_of(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

PlacedLightSpec spec_of(uint8_t kind, Vec3 direction) {
    PlacedLightSpec s;
    s.kind = kind;
    s.direction[0] = direction.x;
    s.direction[1] = direction.y;
    s.direction[2] = direction.z;
    return s;
}

// Floats are compared by their bytes, so 0 and -0 count as different and a NaN equals itself only
// when its bits match. A field added to the record must be added here too, or its loss in the key
// would go unnoticed.
bool same_bits(const PlacedLightSpec& a, const PlacedLightSpec& b) {
    return a.kind == b.kind && a.casts == b.casts && a.pattern == b.pattern &&
           std::memcmp(a.colour, b.colour, sizeof a.colour) == 0 && std::memcmp(&a.intensity, &b.intensity, 4) == 0 &&
           std::memcmp(&a.range, &b.range, 4) == 0 && std::memcmp(&a.cone_inner, &b.cone_inner, 4) == 0 &&
           std::memcmp(&a.cone_outer, &b.cone_outer, 4) == 0 && std::memcmp(&a.radius, &b.radius, 4) == 0 &&
           std::memcmp(&a.width, &b.width, 4) == 0 && std::memcmp(&a.height, &b.height, 4) == 0 &&
           std::memcmp(a.direction, b.direction, sizeof a.direction) == 0;
}

}  // namespace

TEST(PlacedLight, SceneOfOneLight) {
    // The light comes with a node of its own, which it refers to by index 0. It brings no vertices
    // and leaves the bounds invalid, so a sun by itself gives the scene no extent.
    const Scene sun = make_light_scene(spec_of(placed_sun, {0, -1, 0}));
    ASSERT_EQ(sun.nodes.size(), 1u);
    ASSERT_EQ(sun.lights.size(), 1u);
    EXPECT_EQ(sun.nodes[0].name, "Sun");
    EXPECT_EQ(sun.lights[0].name, "Sun");
    EXPECT_EQ(sun.lights[0].type, 1u);
    EXPECT_EQ(sun.lights[0].node, 0);
    EXPECT_EQ(sun.lights[0].user_flag, 1);  // placed
    EXPECT_FALSE(sun.bounds.valid());
    EXPECT_TRUE(sun.positions.empty());

    const Scene spot = make_light_scene(spec_of(placed_spot, {0, 0, -1}));
    EXPECT_EQ(spot.nodes[0].name, "Light");
    EXPECT_EQ(spot.lights[0].type, 3u);
    // Area and point lights share type 2, so the type alone can't tell them apart.
    EXPECT_EQ(make_scene_light(spec_of(placed_area, {0, 0, -1})).type, 2u);
    EXPECT_EQ(make_scene_light(spec_of(placed_point, {0, 0, -1})).type, 2u);
}

// Zero and NaN fall back to -z, but an infinite x ends at +z, so these cases are not one fallback.
// A tiny length such as 1e-13 still counts as a direction and is normalised, just as (0, 3, 4) is
// divided by 5.
TEST(PlacedLight, DirectionFallbacks) {
    struct Case {
        Vec3 in, want;
    } cases[] = {
        {{0, 0, 0}, {0, 0, -1}},
        {{NAN, 0, 0}, {0, 0, -1}},
        {{0, 0, 1e-13f}, {0, 0, 1}},
        {{INFINITY, 0, 0}, {0, 0, 1}},
        {{0, 3, 4}, {0, 0.6f, 0.8f}},
    };
    for (const Case& c : cases) {
        const SceneLight l = make_scene_light(spec_of(placed_sun, c.in));
        EXPECT_FLOAT_EQ(l.direction.x, c.want.x);
        EXPECT_FLOAT_EQ(l.direction.y, c.want.y);
        EXPECT_FLOAT_EQ(l.direction.z, c.want.z);
    }
}

TEST(PlacedLight, AreaAndSpotShapes) {
    PlacedLightSpec area = spec_of(placed_area, {0, 0, -1});
    area.width = 2;
    area.height = 1;
    SceneLight l = make_scene_light(area);
    // The half edges are 1 and 0.5; their product 0.5 over pi gives a radius of about 0.399.
    EXPECT_NEAR(l.radius, std::sqrt(0.5f / 3.1415927f), 1e-6f);
    EXPECT_NEAR(length_of(l.half_edge_u), 1.0f, 1e-6f);
    EXPECT_NEAR(length_of(l.half_edge_v), 0.5f, 1e-6f);
    // Both edges lie across the direction.
    EXPECT_NEAR(l.half_edge_u.z, 0.0f, 1e-6f);
    EXPECT_NEAR(l.half_edge_v.z, 0.0f, 1e-6f);

    // Pointing along +y the auxiliary axis is x: u = x cross y = +z.
    l = make_scene_light(spec_of(placed_area, {0, 1, 0}));
    // The width is left at its default of 1, hence a half edge of 0.5.
    EXPECT_NEAR(l.half_edge_u.z, 0.5f, 1e-6f);
    EXPECT_NEAR(l.half_edge_u.x, 0.0f, 1e-6f);

    PlacedLightSpec spot = spec_of(placed_spot, {0, 0, -1});
    // The inner angle is set wider than the outer one, and the light must come out with the inner
    // lowered to 0.5.
    spot.cone_inner = 0.6f;
    spot.cone_outer = 0.5f;
    spot.pattern = 4;
    l = make_scene_light(spot);
    EXPECT_EQ(l.cone_inner, 0.5f);
    EXPECT_EQ(l.cone_outer, 0.5f);
    EXPECT_EQ(l.user_value, 4u);
    // Other kinds carry no cone and no pattern.
    PlacedLightSpec point = spot;
    // The copy still holds the spot's angles and pattern 4, so the zeros below come from the kind
    // and not from defaults.
    point.kind = placed_point;
    l = make_scene_light(point);
    EXPECT_EQ(l.cone_outer, 0.0f);
    EXPECT_EQ(l.user_value, 0u);
}

TEST(PlacedLight, KeyRoundTripsBitForBit) {
    PlacedLightSpec s = spec_of(placed_spot, {0.1f, -0.7f, 0.3f});
    s.colour[0] = 0.1f;
    s.colour[1] = 1.0f / 3.0f;
    s.colour[2] = 7e-30f;
    s.intensity = 123456.789f;
    s.range = 3.4028235e38f;
    s.cone_inner = 0.2f;
    s.radius = 1e-7f;
    s.casts = 0;
    s.pattern = 6;
    // The key keeps all fields whatever the kind: pattern 6 and the cone must survive even for a
    // point light, whose scene light drops them.
    for (uint8_t kind = 0; kind < 4; ++kind) {
        s.kind = kind;
        PlacedLightSpec back;
        ASSERT_TRUE(read_light_spec_key(light_spec_key(s), back)) << light_spec_key(s);
        EXPECT_TRUE(same_bits(s, back)) << light_spec_key(s);
    }
    // Pins the field order: kind, colour, intensity, range, inner and outer cone, radius, width,
    // height, casts, direction, pattern. Nine significant digits are enough to recover a float
    // exactly, which is why 0.35f is spelled 0.349999994.
    EXPECT_EQ(light_spec_key(PlacedLightSpec{}), "point 1 1 1 1 0 0.349999994 0.5 0 1 1 1 0 0 -1 0");
}

// The key's numbers are spelled as every other scene line spells a real
// (format_real), whatever the value: denormals, large exponents, NaN.
TEST(PlacedLight, KeyNumbersAreSpelledAsSceneLinesSpellReals) {
    // A fixed start and wrapping unsigned arithmetic give the same bit patterns on each run, so a
    // failing round can be repeated.
    uint32_t bits = 0x2545F491u;
    const auto next = [&bits] {
        bits = bits * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    for (int round = 0; round < 4000; ++round) {
        PlacedLightSpec s;
        // Listed in key order. The casts flag is written between the height and the direction, so
        // the expected text is built in two loops, split at index 10.
        float* reals[13] = {&s.colour[0],  &s.colour[1],  &s.colour[2], &s.intensity, &s.range,
                            &s.cone_inner, &s.cone_outer, &s.radius,    &s.width,     &s.height,
                            &s.direction[0], &s.direction[1], &s.direction[2]};
        for (float* r : reals) *r = next();
        // The first round forces a NaN, an infinity and the smallest denormal instead of leaving
        // them to chance. Only writing is tested here, since the reader refuses nan and inf.
        if (round == 0) s.range = std::nanf(""), s.width = -INFINITY, s.radius = 1e-45f;
        std::string expected = placed_light_kind_name(s.kind);
        for (int i = 0; i < 10; ++i) expected += " " + format_real(*reals[i]);
        expected += " 1";
        for (int i = 10; i < 13; ++i) expected += " " + format_real(*reals[i]);
        expected += " 0";
        ASSERT_EQ(light_spec_key(s), expected) << round;
    }
    // And the values lights are given: eighths, tenths and hundredths of
    // the usual colours, intensities, ranges and angles.
    for (int k = -4000; k <= 4000; ++k) {
        PlacedLightSpec s;
        s.colour[0] = float(k) / 8, s.colour[1] = float(k) / 10, s.colour[2] = float(k) / 100;
        s.intensity = float(k) * 0.25f, s.range = float(k) * 1.1f, s.cone_inner = float(k) * 0.001f;
        const std::string key = light_spec_key(s);
        // The trailing space matters because only a prefix is compared: without it, an expected
        // last number 0.35 would also match 0.351.
        const std::string head = "point " + format_real(s.colour[0]) + " " + format_real(s.colour[1]) + " " +
                                 format_real(s.colour[2]) + " " + format_real(s.intensity) + " " +
                                 format_real(s.range) + " " + format_real(s.cone_inner) + " ";
        ASSERT_EQ(key.substr(0, head.size()), head) << k;
    }
}

TEST(PlacedLight, KeyReader) {
    // This text ends at the direction. The pattern after it is optional and reads as 0 when
    // absent.
    const std::string base = "spot 1 1 1 1 0 0.35 0.5 0 1 1 1 0 0 -1";
    struct Case {
        std::string text;
        bool ok;
        uint32_t pattern;
    } cases[] = {
        {base, true, 0},
        {base + " 6", true, 6},
        {base + " 1", false, 0},
        {base + " 7", false, 0},
        {base + " 0 trailing words", true, 0},
        {base + " +2", false, 0},
        {base + " 2x", false, 0},
        {base + " 99999999999", false, 0},
        {"   spot   1 1 1  1 0 0.35 0.5 0 1 1 1 0 0 -1   ", true, 0},
        {"Spot 1 1 1 1 0 0.35 0.5 0 1 1 1 0 0 -1", false, 0},
        {"lamp 1 1 1 1 0 0.35 0.5 0 1 1 1 0 0 -1", false, 0},
        {"spot 1 1 1 1 0 0.35 0.5 0 1 1 2 0 0 -1", false, 0},   // casts 2
        {"spot 1 1 1 1 0 0.35 0.5 0 1 1 true 0 0 -1", false, 0},
        {"spot 1 1 inf 1 0 0.35 0.5 0 1 1 1 0 0 -1", false, 0},
        {"spot 1 1 nan 1 0 0.35 0.5 0 1 1 1 0 0 -1", false, 0},
        {"spot 1 1 1e99 1 0 0.35 0.5 0 1 1 1 0 0 -1", false, 0},
        {"spot 1 1 1.5.2 1 0 0.35 0.5 0 1 1 1 0 0 -1", false, 0},
        {"spot 1 1 1 1 0 0.35 0.5 0 1 1 1 0 0", false, 0},       // direction cut short
        {"spot\t1 1 1 1 0 0.35 0.5 0 1 1 1 0 0 -1", false, 0},   // only spaces separate
        {"", false, 0},
    };
    for (const Case& c : cases) {
        PlacedLightSpec out;
        // Both the default and the sample texts have intensity 1, so 42 would be lost if the
        // reader stored fields before reaching a bad one, such as casts 2 late in the line.
        out.intensity = 42;  // untouched on failure
        EXPECT_EQ(read_light_spec_key(c.text, out), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(out.pattern, c.pattern) << c.text;
        else
            EXPECT_EQ(out.intensity, 42.0f) << c.text;
    }
}
