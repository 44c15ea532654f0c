/*
 * Checks how a light rig turns into light records and render settings, and the angle arithmetic
 * behind it. Most tests take a rig with all lights on, change a few fields and pass it with a
 * bounding box to make_setup_light or to apply_rig_to_settings. Distances, ranges and radii scale
 * with the model size, half the diagonal of the box, so expected values are multiples of it.
 * turn_lights then works on finished records and settings, not on the rig.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tarnwick/composition/lights/rig_place.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

constexpr float pi = 3.14159265f;

LightRigRecord rig_on() {
    LightRigRecord rig;
    rig.master = true;
    for (RigLightOverride& l : rig.lights) l.on = true;
    return rig;
}

const Bounds unit_box{-1, -1, -1, 1, 1, 1};

}  // namespace

// With the master off the switches of the single lights no longer matter, and the result must
// match the default rig byte for byte.
TEST(RigPlace, MasterOffGivesTheDefaultRig) {
    LightRigRecord rig;
    rig.master = false;
    const auto records = make_setup_light(rig, unit_box, false);
    const auto defaults = wire::default_light_rig();
    EXPECT_EQ(std::memcmp(records.data(), defaults.data(), sizeof records), 0);
}

// The first lit light changes places with slot 0, and the third stays where it is: with only the
// last one lit the order is 2, 1, 0. With none lit the order is unchanged.
TEST(RigPlace, OrderAndMainCaster) {
    struct Case {
        bool k, f, r;
        std::array<int, 3> order;
    } cases[] = {
        {true, false, false, {0, 1, 2}}, {false, false, false, {0, 1, 2}}, {false, true, true, {1, 0, 2}},
        {false, false, true, {2, 1, 0}}, {true, true, true, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        LightRigRecord rig = rig_on();
        rig.lights[0].on = c.k;
        rig.lights[1].on = c.f;
        rig.lights[2].on = c.r;
        EXPECT_EQ(main_light_order(rig), c.order);
    }

    LightRigRecord rig = rig_on();
    rig.lights[0].on = false;
    rig.lights[1].intensity = 7;  // tells Fill apart
    const auto records = make_setup_light(rig, unit_box, false);
    EXPECT_EQ(records[0].flags, 3u);  // Fill: lit and main caster
    EXPECT_EQ(records[1].flags, 0u);  // Key, off
    EXPECT_EQ(records[1].intensity, 0.0f);  // and dark: the helper lights by intensity alone
    const float l = 3 * std::sqrt(3.0f);  // distance 3 model sizes of sqrt(3)
    // Intensity grows with the square of the distance: l * l is 27, so 7 becomes 189.
    EXPECT_FLOAT_EQ(records[0].intensity, 7 * l * l);
}

TEST(RigPlace, PlacementOfOneLight) {
    LightRigRecord rig = rig_on();
    RigLightOverride& key = rig.lights[0];
    key.distance = 0.5f;  // below the 1.1 floor
    key.azimuth = 0;
    key.elevation = 0;
    key.intensity = 2;
    key.size = 0.1f;
    const Bounds box{1, 1, 1, 3, 3, 3};
    // The box has edges of 2 around the centre (2, 2, 2), so half its diagonal is sqrt(12) / 2, or
    // sqrt(3).
    const float size = std::sqrt(3.0f);
    const auto records = make_setup_light(rig, box, false);
    const wire::LightRecord& r = records[0];
    EXPECT_EQ(r.type, 2u);
    EXPECT_EQ(r.object, wire::LIGHT_NO_OBJECT);
    EXPECT_FLOAT_EQ(r.position[0], 2);
    EXPECT_FLOAT_EQ(r.position[1], 2);
    EXPECT_FLOAT_EQ(r.position[2], 2 - 1.1f * size);  // the -z side
    EXPECT_FLOAT_EQ(r.range, 4.4f * size);
    EXPECT_FLOAT_EQ(r.intensity, 2 * (1.1f * size) * (1.1f * size));
    EXPECT_FLOAT_EQ(r.radius, 0.1f * size);

    // Z-up swaps the elevation onto z.
    key.elevation = pi / 2;
    // The floor holds here as well: the distance is still 0.5, yet the light ends up at 1.1.
    const Vec3 up = orbit_light_position(key, {0, 0, 0}, 1, true);
    EXPECT_NEAR(up.z, 1.1f, 1e-6f);
    EXPECT_NEAR(up.y, 0, 1e-6f);
}

TEST(RigPlace, DirectionToAnglesInvertsTheOrbit) {
    float az = 9, el = 9;
    direction_to_angles({0, 0, -1}, false, az, el);
    EXPECT_NEAR(az, 0, 1e-7f);
    EXPECT_NEAR(el, 0, 1e-7f);
    az = el = 9;
    // Neither a zero nor a NaN direction has angles, so both outputs must keep the 9 set before.
    direction_to_angles({0, 0, 0}, false, az, el);
    direction_to_angles({NAN, 0, 0}, false, az, el);
    EXPECT_EQ(az, 9);
    EXPECT_EQ(el, 9);
    // The distance drops out, as only the direction matters, and the angles must come back for
    // either up axis.
    for (bool z_up : {false, true}) {
        RigLightOverride l;
        l.azimuth = 1.2f;
        l.elevation = -0.4f;
        l.distance = 2;
        const Vec3 p = orbit_light_position(l, {0, 0, 0}, 1, z_up);
        direction_to_angles(p, z_up, az, el);
        EXPECT_NEAR(az, 1.2f, 1e-5f);
        EXPECT_NEAR(el, -0.4f, 1e-5f);
    }
}

TEST(RigPlace, SettingsFromTheRig) {
    LightRigRecord rig = rig_on();
    rig.lights[1].on = false;
    rig.falloff = 2;
    rig.shadow_samples = 40;
    rig.gobo_kind = 3;
    rig.gobo_scale = 2.5f;
    rig.gobo_picture = 0;
    // The gain is held between 0.0625 and 1024, and NaN falls to the lower end.
    struct Case {
        float gain, want;
    } gains[] = {{2000, 1024}, {0.01f, 0.0625f}, {NAN, 0.0625f}, {3, 3}};
    for (const Case& c : gains) {
        rig.emissive_gain = c.gain;
        wire::RenderSettings s;
        // With all bits set beforehand, the fields only come out right if old bits are cleared as
        // well as new ones set.
        s.flags = 0xFFFFFFFFu;
        apply_rig_to_settings(s, rig);
        EXPECT_EQ(s.emissive_gain, c.want);
        EXPECT_EQ(s.shadow_samples, 16u);
        EXPECT_EQ((s.flags >> 8) & 7u, 3u);
        EXPECT_EQ(s.gobo_scale, 2.5f);
        // Six bits from bit 19 up: 1 for the master, 2 and 8 for the lit slots, and the falloff 2
        // shifted by four, 43 in all.
        EXPECT_EQ((s.flags >> 19) & 0x3Fu, 1u | (1u << 1) | (1u << 3) | (2u << 4));  // slots 0 and 2 lit
    }
    rig.master = false;
    rig.gobo_kind = 0;
    wire::RenderSettings s;
    const float scale_before = s.gobo_scale;
    s.flags |= 1u << 19;
    apply_rig_to_settings(s, rig);
    EXPECT_EQ(s.flags & (1u << 19), 0u);
    // A gobo kind of 0 leaves the scale in the settings as it was.
    EXPECT_EQ(s.gobo_scale, scale_before);
}

TEST(RigPlace, TurningTheRig) {
    const LightRigRecord rig = rig_on();
    const Bounds box{1, 0, 1, 3, 2, 3};
    auto once = make_setup_light(rig, box, false);
    wire::RenderSettings s1, s2;
    auto zero = once;
    turn_lights(s1, zero, 0, box, false);
    EXPECT_EQ(std::memcmp(zero.data(), once.data(), sizeof once), 0);
    EXPECT_EQ(s1.env_yaw, 0);
    turn_lights(s1, zero, NAN, box, false);
    EXPECT_EQ(s1.env_yaw, 0);

    auto twice = once;
    // One half turn must equal two quarter turns, so turns add up in the positions, the key
    // direction and the yaw.
    turn_lights(s1, once, pi, box, false);
    turn_lights(s2, twice, pi / 2, box, false);
    turn_lights(s2, twice, pi / 2, box, false);
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(once[k].position[c], twice[k].position[c], 1e-4f);
    EXPECT_NEAR(s1.key_light_dir_x, s2.key_light_dir_x, 1e-6f);
    EXPECT_NEAR(s1.env_yaw, s2.env_yaw, 1e-6f);

    // Directional records stay where they are.
    std::array<wire::LightRecord, 1> sun{};
    sun[0].type = 1;
    sun[0].direction[0] = 1;
    turn_lights(s1, sun, 1, box, false);
    EXPECT_EQ(sun[0].direction[0], 1);
}

TEST(RigPlace, AngleStepsAreWithinOneTurn) {
    const struct {
        float a, b, step;
    } cases[] = {{0, pi / 2, pi / 2}, {1, 0.5f, -0.5f}, {0, 7, 7 - 2 * pi}, {0, -7, 2 * pi - 7}, {3, 3, 0}};
    // The step takes the short way round: from 0 to 7 it is 7 - 2 * pi, about 0.72. An angle that
    // is not finite gives no step.
    for (const auto& c : cases) EXPECT_NEAR(wrapped_angle_step(c.a, c.b), c.step, 1e-5f) << c.a << " to " << c.b;
    EXPECT_EQ(wrapped_angle_step(0, NAN), 0.0f);
    EXPECT_EQ(wrapped_angle_step(INFINITY, 1), 0.0f);
}

TEST(RigPlace, QuaternionFromAxis) {
    const Vec4 q = quat_from_unnormalised_axis({0, 0, 5}, pi);
    EXPECT_NEAR(q.z, 1, 1e-6f);
    EXPECT_NEAR(q.w, 0, 1e-6f);
    // An axis of length zero cannot be normalised and gives the identity.
    const Vec4 id = quat_from_unnormalised_axis({0, 0, 0}, 1);
    EXPECT_EQ(id.w, 1);
    EXPECT_EQ(id.x, 0);
}
