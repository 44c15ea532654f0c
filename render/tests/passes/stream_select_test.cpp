// The streamed capture's level rules as tables: node distances, screen
// spacing and the level a node takes for a scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "passes/splat/stream_select.h"

namespace {

using namespace tarnwick::render;

// Centred on the origin with half sides of 1, so its faces lie at distance 1 and the sphere around
// it has radius sqrt(3).
const Stream_Box unit_box{{{-1, -1, -1}}, {{1, 1, 1}}};

TEST(StreamSelect, NodeDistances) {
    const float forward[3] = {0, 0, -1};
    // At the side the direction's cosine is 0: t = 0.0872 / 1.0872.
    const float t = 0.0872f / 1.0872f, side = 1 + 4 * t * t * (3 - 2 * t);
    struct Case {
        const char* name;
        float eye[3];
        float min_distance;
        float distance, weighted;
    };
    // Distances run to the nearest face: an eye at z = 11 is 10 from the face at z = 1. The
    // minimum raises only the weighted distance, so the last row keeps 0.5 beside 2.
    const Case cases[] = {
        {"inside the box", {0, 0, 0}, 0.5f, 0.0f, 0.5f},
        {"in front", {0, 0, 11}, 0.0f, 10.0f, 10.0f},
        {"straight behind: five times", {0, 0, -11}, 0.0f, 10.0f, 50.0f},
        {"at the side: a little farther", {11, 0, 0}, 0.0f, 10.0f, 10.0f * side},
        {"the minimum distance", {0, 0, 1.5f}, 2.0f, 0.5f, 2.0f},
    };
    for (const Case& c : cases) {
        const Node_Distance d = stream_node_distance(unit_box, c.eye, forward, c.min_distance);
        EXPECT_NEAR(d.distance, c.distance, 1e-4f) << c.name;
        EXPECT_NEAR(d.weighted_distance, c.weighted, 1e-3f) << c.name;
    }
}

TEST(StreamSelect, ScreenSpacing) {
    Stream_View v;
    v.eye[2] = std::sqrt(3.0f) + 10.0f;  // 10 beyond the sphere around the box
    v.pixel_scale = 500.0f;
    v.min_distance = 0.1f;
    const float r = std::sqrt(3.0f);
    // Spacing is the sphere's diameter over the square root of the splat count, scaled to pixels
    // by 500 / distance: 3.464 / 10 x 50 = 17.32.
    EXPECT_NEAR(stream_screen_spacing(unit_box, 100, v), 2 * r / 10 * 500 / 10, 1e-2f);
    EXPECT_NEAR(stream_screen_spacing(unit_box, 0, v), 2 * r * 500 / 10, 1e-1f) << "no splats counts as one";
    v.eye[2] = 0.0f;  // inside: the minimum distance
    // With the eye inside, the division is by the minimum distance of 0.1 instead of zero, giving
    // about 8660; the tolerance is wider to suit.
    EXPECT_NEAR(stream_screen_spacing(unit_box, 4, v), 2 * r / 2 * 500 / 0.1f, 1.0f);
}

TEST(StreamSelect, ChooseLevel) {
    Stream_Node full;
    for (uint32_t l = 0; l < 4; ++l) full.parts[l].count = 100;
    Stream_Node gaps = full;
    gaps.parts[1].count = gaps.parts[2].count = 0;
    // Parts not set here count as holding no splats, which `coarse_only` and `none` rely on.
    Stream_Node coarse_only;
    coarse_only.parts[3].count = 5;
    const Stream_Node none;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        const Stream_Node* node;
        int64_t min_level;
        float distance, weighted, scale;
        int64_t level;
    };
    // Beyond the scale, each factor of three in weighted distance adds a level: 50 / 40 gives 1,
    // 130 / 40 = 3.25 gives 2 and 400 / 40 = 10 gives 3. In the first row the plain distance of 5
    // is inside the radius of 12, so the weighted 500 does not matter.
    const Case cases[] = {
        {"within the close radius", &full, 0, 5, 500, 20, 0},
        {"within the scale", &full, 0, 30, 30, 40, 0},
        {"the minimum level", &full, 2, 5, 5, 40, 2},
        {"just past the scale", &full, 0, 50, 50, 40, 1},
        {"three scales away", &full, 0, 130, 130, 40, 2},
        {"nine scales away", &full, 0, 400, 400, 40, 3},
        {"far beyond: the coarsest", &full, 0, 1e9f, 1e9f, 40, 3},
        {"a missing level takes the next coarser", &gaps, 0, 50, 50, 40, 3},
        {"a NaN scale is the close radius", &full, 0, 30, 30, nan, 1},
        {"only the coarsest", &coarse_only, 0, 1, 1, 40, 3},
        {"no splats at all", &none, 0, 1, 1, 40, -1},
    };
    for (const Case& c : cases) {
        // Four levels and a close radius of 12; the NaN row falls back on that radius, and 30 / 12
        // = 2.5 gives level 1.
        const Level_Choice_Inputs in{4, c.min_level, 12.0f};
        EXPECT_EQ(stream_choose_level(in, *c.node, {c.distance, c.weighted}, c.scale), c.level) << c.name;
    }
    // Coarser than wanted missing too: the nearest finer level with splats.
    Stream_Node fine_only;
    fine_only.parts[0].count = 7;
    // The distance asks for level 3, but only level 0 has splats, so the search turns back to
    // finer levels.
    EXPECT_EQ(stream_choose_level({4, 0, 12.0f}, fine_only, {1e9f, 1e9f}, 40), 0);
}

}  // namespace
