/*
 * Checks the height of a landscape at a point, from either a stored grid of values or a stack of
 * blended noise layers, and the box that encloses the ground. A usable grid is read directly,
 * while a grid of the wrong size is ignored and the layers decide. Layers are tested flat first,
 * so that blending can be worked out by hand, and the noise beneath them is tested separately.
 * Non-finite or out-of-range input must still give a finite height.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/scene/landscape.h"

using namespace tarnwick;

namespace {

// The ground is 2 by 2 and centred on the origin, so its corners lie at -1 and 1. The count of
// values is not checked against n * n, which lets a caller build a malformed grid.
SceneLandscape grid_landscape(std::vector<float> values, uint32_t n) {
    SceneLandscape l;
    auto h = std::make_shared<LandscapeHeights>();
    h->n = n;
    h->values = std::move(values);
    l.heights = h;
    l.size_x = 2;
    l.size_z = 2;
    l.resolution = 8;
    return l;
}

}  // namespace

TEST(Landscape, GridIsBilinearAndClampsAtTheEdges) {
    // Values run along x first, then z: 1 is at (1, -1) and 2 at (-1, 1). The centre is the mean
    // of all four, 6 / 4 = 1.5.
    SceneLandscape l = grid_landscape({0, 1, 2, 3}, 2);
    EXPECT_FLOAT_EQ(landscape_height(l, -1, -1), 0);
    EXPECT_FLOAT_EQ(landscape_height(l, 1, -1), 1);
    EXPECT_FLOAT_EQ(landscape_height(l, -1, 1), 2);
    EXPECT_FLOAT_EQ(landscape_height(l, 1, 1), 3);
    EXPECT_FLOAT_EQ(landscape_height(l, 0, 0), 1.5f);
    // Each axis is clamped by itself: x goes to 1 and z to -1, the corner that holds 1.
    EXPECT_FLOAT_EQ(landscape_height(l, 50, -50), 1);
    EXPECT_TRUE(std::isfinite(landscape_height(l, NAN, INFINITY)));
    EXPECT_FLOAT_EQ(landscape_grid_value(*l.heights, 1, 1), 3);
}

TEST(Landscape, BadGridFallsBackToLayers) {
    SceneLandscape l = grid_landscape({0, 1, 2}, 2);  // not n * n values
    EXPECT_FLOAT_EQ(landscape_height(l, 0.3f, 0.2f), 0);
    LandscapeLayer flat;
    // With no amplitude the noise drops out and the layer is a flat plane at its bias.
    flat.amplitude = 0;
    flat.bias = 4;
    l.layers = {flat};
    EXPECT_FLOAT_EQ(landscape_height(l, 0.3f, 0.2f), 4);
}

TEST(Landscape, LayerBlending) {
    SceneLandscape l;
    LandscapeLayer base;
    base.amplitude = 0;
    base.bias = 2;
    LandscapeLayer skipped = base;
    skipped.bias = 100;
    LandscapeLayer up = base;
    up.bias = 6;
    up.blend = 1;
    up.opacity = 0.5f;
    // A layer of one of these kinds adds nothing to the height, even alone in the stack, so its
    // bias of 100 must not show.
    for (uint32_t kind : {10u, 11u, 20u}) {
        skipped.kind = kind;
        l.layers = {skipped};
        EXPECT_EQ(landscape_height(l, 1, 1), 0);
    }
    l.layers = {base, skipped, up};
    EXPECT_FLOAT_EQ(landscape_height(l, 1, 1), 4);  // half-way from 2 toward max(2, 6)
    struct Case {
        int32_t blend;
        float expected;
    } cases[] = {{2, 2}, {3, 12}, {4, 6}, {0, 8}};
    // At full opacity over a base of 2, a layer of 6 gives the minimum 2 for blend 2, the product
    // 12 for 3, the layer's own 6 for 4 and the sum 8 for 0.
    for (const Case& c : cases) {
        up.blend = c.blend;
        up.opacity = 1;
        l.layers = {base, up};
        EXPECT_FLOAT_EQ(landscape_height(l, 1, 1), c.expected) << c.blend;
    }
}

TEST(Landscape, GradientNoiseIsZeroOnTheLatticeAndKnownBetween) {
    // At a lattice point the offset to the nearest corner is zero and the other corners have no
    // weight, so the result is exactly 0 for any gradients. Negative coordinates are covered
    // because truncating instead of flooring would pick the wrong cell.
    for (int x = -3; x <= 3; ++x)
        for (int z = -3; z <= 3; ++z) EXPECT_EQ(gradient_noise(float(x), float(z), 77), 0);
    // At (0.25, 0.5) with seed 1 the corner hashes pick the gradients dz, -dz,
    // dz and -dx: corners 0.5, -0.5, -0.5 and 0.75; fade(0.25) = 0.103515625,
    // fade(0.5) = 0.5, so the rows are 0.396484375 and -0.37060546875 and
    // their mean 0.012939453125, times sqrt(2).
    EXPECT_FLOAT_EQ(gradient_noise(0.25f, 0.5f, 1), 0.012939453125f * 1.4142135f);
    EXPECT_NE(gradient_noise(0.25f, 0.5f, 1), gradient_noise(0.25f, 0.5f, 2));
    // Coordinates that cannot be mapped to a lattice cell give 0 rather than an undefined integer
    // conversion.
    EXPECT_EQ(gradient_noise(NAN, 0.5f, 1), 0);
    EXPECT_EQ(gradient_noise(1e30f, 0.5f, 1), 0);
}

TEST(Landscape, FractalNoiseStaysInRange) {
    for (uint32_t kind : {1u, 2u, 3u})
        for (int i = 0; i < 200; ++i) {
            // x runs from -30 to about 43.6, crossing zero, so both signs are sampled.
            const float x = float(i) * 0.37f - 30, z = float(i) * 0.11f;
            const float n = fractal_noise(kind, x, z, 1234, 6, 0.5f, 2);
            EXPECT_GE(n, 0);
            EXPECT_LE(n, 1);
        }
    EXPECT_EQ(fractal_noise(1, 0.3f, 0.3f, 1, 0, 0.5f, 2), 0);
    LandscapeLayer a;
    // A layer's octaves are a float held to 1 through 12: 0.5 acts as 1 and 20 as 12. Equal
    // heights at one point show the clamping without reaching into the layer code.
    a.octaves = 0.5f;
    LandscapeLayer b = a;
    b.octaves = 1;
    EXPECT_EQ(landscape_layer_height(a, 3.3f, 1.7f), landscape_layer_height(b, 3.3f, 1.7f));
    a.octaves = 20;
    b.octaves = 12;
    EXPECT_EQ(landscape_layer_height(a, 3.3f, 1.7f), landscape_layer_height(b, 3.3f, 1.7f));
    a.octaves = NAN;
    a.gain = NAN;
    a.scale = NAN;
    EXPECT_TRUE(std::isfinite(landscape_layer_height(a, 3.3f, 1.7f)));
    // Gain and scale are still NaN here, so the warp has to cope with them too.
    a.warp = 0.7f;
    a.octaves = 3;
    EXPECT_TRUE(std::isfinite(landscape_layer_height(a, 3.3f, 1.7f)));
}

TEST(Landscape, Bounds) {
    SceneLandscape l = grid_landscape({0, 1, 2, 3}, 2);
    l.placement.m[12] = 10;
    // Half of size_x on either side of the placement's x of 10 gives 9 to 11; y spans the smallest
    // and largest grid values.
    Bounds b = landscape_bounds(l);  // a grid without layers bounds the ground
    ASSERT_TRUE(b.valid());
    EXPECT_FLOAT_EQ(b.min_x, 9);
    EXPECT_FLOAT_EQ(b.max_x, 11);
    EXPECT_FLOAT_EQ(b.min_y, 0);
    EXPECT_FLOAT_EQ(b.max_y, 3);
    // A resolution of 0 leaves no ground to bound, even with a good grid. Neither does a landscape
    // without grid or layers, whatever its resolution.
    l.resolution = 0;
    EXPECT_FALSE(landscape_bounds(l).valid());
    SceneLandscape none;
    none.resolution = 4;
    EXPECT_FALSE(landscape_bounds(none).valid());
    LandscapeLayer layer;
    none.layers = {layer};
    none.size_x = none.size_z = 10;
    b = landscape_bounds(none);
    EXPECT_TRUE(b.valid());
    EXPECT_GE(b.min_y, 0);
    EXPECT_LE(b.max_y, 1);
}
