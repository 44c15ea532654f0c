// Which casters a cascade layer takes: a caster counts for a layer when its
// shadow, carried along the key direction down to the lowest receiver, can
// reach the layer's band of view distances.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "passes/shadow/cascade_receivers.h"

namespace tarnwick::render {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

Vec3 unit(Vec3 v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

// Three layers seen from the origin along -z (the view distance is -z),
// split at 10 and 30, each box 5 wide and 10 deep with 0.01 texels.
Cascade_State three_layers(Vec3 key) {
    Cascade_State cs;
    cs.count = 3;
    cs.split_far = {10, 30, 100, 0};
    cs.view_plane = {0, 0, -1, 0};
    cs.softness = 0.0093f;
    cs.fitted_direction = unit(key);
    for (Cascade_Box& b : cs.applied) {
        b.half_width = b.half_height = 5;
        b.near = 0;
        b.far = 10;
        b.texel = 0.01f;
    }
    return cs;
}

// A 1 x 1 footprint at view distance `along`, from height `bottom` to `top`.
std::array<float, 6> caster_at(float along, float bottom, float top) {
    return {-0.5f, bottom, -along - 0.5f, 0.5f, top, -along + 0.5f};
}

TEST(CascadeReceivers, ACasterCountsForTheLayersItsShadowReaches) {
    const Vec3 down{0, -1, 0}, down_away{0, -1, -1}, down_towards{0, -1, 1}, up_away{0, 0.5f, -1};
    struct Case {
        const char* name;
        Vec3 key;
        std::array<float, 6> caster;
        std::array<bool, 3> reaches;
    };
    const Case cases[] = {
        {"straight down: only the layer it stands in", down, caster_at(20, 0, 1), {false, true, false}},
        {"standing on a split: both layers beside it", down, caster_at(10, 0, 1), {true, true, false}},
        {"beyond the last split: the open last layer", down, caster_at(60, 0, 3), {false, false, true}},
        {"nearer than the first split: the open first layer", down, caster_at(-4, 0, 1), {true, false, false}},
        {"a high caster's shadow falls into the next layer", down_away, caster_at(5, 9, 10), {true, true, false}},
        {"a low caster's shadow stays in its layer", down_away, caster_at(5, 0, 1), {true, false, false}},
        {"a shadow falling towards the camera", down_towards, caster_at(35, 9, 10), {false, true, true}},
        {"a key from below carries the shadow without end", up_away, caster_at(5, 0, 1), {true, true, true}},
    };
    const Cascade_Receivers receivers = cascade_receivers_of({-50, 0, -200, 50, 10, 10}, false, 0.0f, false, false);
    ASSERT_TRUE(receivers.bounded);
    for (const Case& c : cases) {
        const Cascade_State cs = three_layers(c.key);
        for (int64_t k = 0; k < 3; ++k)
            EXPECT_EQ(shadow_reaches_band(c.caster, cs, receivers, cascade_band(cs, k, 2048)), c.reaches[size_t(k)])
                << c.name << ", layer " << k;
    }
}

TEST(CascadeReceivers, UnboundedReceiversAndUnknownBoxesTakeEveryCaster) {
    const Cascade_State cs = three_layers({0, -1, 0});
    const Cascade_Band far_band = cascade_band(cs, 2, 2048);
    const std::array<float, 6> near_caster = caster_at(0, 0, 1);
    const std::array<float, 6> scene = {-50, 0, -200, 50, 10, 10};
    EXPECT_FALSE(shadow_reaches_band(near_caster, cs, cascade_receivers_of(scene, false, 0, false, false), far_band));
    EXPECT_TRUE(shadow_reaches_band(near_caster, cs, cascade_receivers_of(scene, false, 0, true, false), far_band))
        << "a lit medium reads the shadow anywhere along the rays";
    EXPECT_TRUE(shadow_reaches_band(near_caster, cs, cascade_receivers_of(scene, false, 0, false, true), far_band))
        << "a landscape";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(shadow_reaches_band({nan, 0, 0, 1, 1, 1}, cs, cascade_receivers_of(scene, false, 0, false, false),
                                    far_band));

    // A floor below the scene's bottom lets a shadow travel farther.
    const Cascade_State away = three_layers({0, -1, -1});
    const std::array<float, 6> low = caster_at(5, 0, 1);
    const Cascade_Band next = cascade_band(away, 1, 2048);
    EXPECT_FALSE(shadow_reaches_band(low, away, cascade_receivers_of(scene, false, 0, false, false), next));
    EXPECT_TRUE(shadow_reaches_band(low, away, cascade_receivers_of(scene, false, -6, false, false), next));
    // Z up: the floor lies along z.
    const Cascade_Receivers z_up = cascade_receivers_of({-50, -200, -3, 50, 10, 10}, true, 0, false, false);
    EXPECT_FLOAT_EQ(z_up.lowest, -3.0f);
    EXPECT_FLOAT_EQ(z_up.up.z, 1.0f);
}

TEST(CascadeReceivers, BandsAreTheSplitsWidenedByTheFiltersReach) {
    const Cascade_State cs = three_layers({0, -1, 0});
    const Cascade_Band first = cascade_band(cs, 0, 2048), middle = cascade_band(cs, 1, 2048),
                       last = cascade_band(cs, 2, 2048);
    EXPECT_EQ(first.lo, -inf);
    EXPECT_EQ(last.hi, inf);
    EXPECT_GT(middle.margin, 0.0f);
    EXPECT_FLOAT_EQ(first.hi, 10 + first.margin);
    EXPECT_FLOAT_EQ(middle.lo, 10 - middle.margin);
    EXPECT_FLOAT_EQ(middle.hi, 30 + middle.margin);
    EXPECT_FLOAT_EQ(last.lo, 30 - last.margin);
    // The soft filter's widest taps (192 texels) bound the margin.
    EXPECT_LE(middle.margin, 2.0f * (3 + 192 + 5) * 0.01f);
    const Cascade_Band none = cascade_band(cs, 3, 2048);
    EXPECT_EQ(none.lo, -inf);
    EXPECT_EQ(none.hi, inf);
}

}  // namespace
}  // namespace tarnwick::render
