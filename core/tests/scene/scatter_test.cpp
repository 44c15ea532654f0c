#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tarnwick/scene/scatter.h"

using namespace tarnwick;

namespace {

// A unit cube of 8 corners and 12 triangles, one material per face pair.
Scene cube(bool with_normals) {
    Scene s;
    std::vector<Vec3> p;
    for (int i = 0; i < 8; ++i) p.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    s.positions = p;
    if (with_normals) {
        std::vector<Vec3> n(8, Vec3{0, 1, 0});
        s.normals = n;
        s.has_normals = 1;
    }
    s.indices = std::vector<uint32_t>{0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    std::vector<uint32_t> tm(12);
    for (uint32_t t = 0; t < 12; ++t) tm[t] = t / 6;
    s.triangle_materials = tm;
    s.materials.resize(2);
    s.uvs = std::vector<Vec2>(8, Vec2{0.5f, 0.25f});
    s.bounds = {0, 0, 0, 1, 1, 1};
    return s;
}

Vec3 translation(const Mat4& m) { return {m.m[12], m.m[13], m.m[14]}; }

}  // namespace

TEST(ScatterKey, RoundTripAndReading) {
    ScatterSpec s;
    s.source_id = 7;
    s.terrain_id = 3;
    s.width = 12.3456789f;
    s.depth = -0.0f;
    s.count = 20000;
    s.seed = 18446744073709551615ull;
    s.turn_min = 90, s.turn_max = 0;
    s.scale_min = 0.1f, s.scale_max = 0.1f;
    s.z_up = 1;
    const std::string key = scatter_spec_key(s);
    ScatterSpec back;
    ASSERT_TRUE(read_scatter_spec_key(key, back)) << key;
    EXPECT_EQ(std::memcmp(&back.width, &s.width, 4), 0);
    EXPECT_EQ(std::memcmp(&back.depth, &s.depth, 4), 0);
    EXPECT_EQ(back.seed, s.seed);
    EXPECT_EQ(back.count, 20000u);
    EXPECT_EQ(back.turn_min, 90.0f);
    EXPECT_EQ(back.z_up, 1);
    EXPECT_EQ(scatter_spec_key(back), key);

    ASSERT_TRUE(read_scatter_spec_key("1   0 10 10 5 1 0 360 1 1 7 and more", back));
    EXPECT_EQ(back.z_up, 1) << "any non-zero value means up is z";
    EXPECT_EQ(back.count, 5u);
    ASSERT_TRUE(read_scatter_spec_key("1 0 -4 10 5 1 0 360 1 1 -3", back));
    EXPECT_EQ(back.z_up, 1);
}

TEST(ScatterKey, RefusalsLeaveTheOutputUntouched) {
    const char* cases[] = {
        "0 0 10 10 5 1 0 360 1 1 0",      // no source
        "1 0 10 10 0 1 0 360 1 1 0",      // no copies
        "1 0 10 10 20001 1 0 360 1 1 0",  // too many copies
        "1 0 10 10 5 1 0 360 0 1 0",      // scale 0
        "1 0 10 10 5 1 0 360 2 1 0",      // scale_min above scale_max
        "1 0 nan 10 5 1 0 360 1 1 0",     // not finite
        "1 0 10 10 5 1 0 inf 1 1 0",      // not finite
        "1 0 10 10 5 1 0 360 1 1",        // eleventh token missing
        "1 0 10 10 5.5 1 0 360 1 1 0",    // count not whole
        "-1 0 10 10 5 1 0 360 1 1 0",     // signed id
        "1 0 10 10 5 1 0 360 1 1 x",      // z_up not a number
        "",
    };
    for (const char* key : cases) {
        ScatterSpec out;
        out.source_id = 42;
        out.count = 9;
        EXPECT_FALSE(read_scatter_spec_key(key, out)) << key;
        EXPECT_EQ(out.source_id, 42u) << key;
        EXPECT_EQ(out.count, 9u) << key;
    }
}

TEST(ScatterPlacements, RepeatableSeededAndCapped) {
    ScatterSpec s;
    s.source_id = 1;
    s.count = 50000;  // more than a key admits: a ScatterSpec may still hold it
    EXPECT_EQ(make_scatter_placements(s, false, nullptr, nullptr).size(), 20000u);

    s.count = 64;
    s.width = 10;
    s.depth = 4;
    const std::vector<Mat4> a = make_scatter_placements(s, false, nullptr, nullptr);
    const std::vector<Mat4> b = make_scatter_placements(s, false, nullptr, nullptr);
    ASSERT_EQ(a.size(), 64u);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Mat4)), 0);
    ScatterSpec other = s;
    other.seed = 2;
    const std::vector<Mat4> c = make_scatter_placements(other, false, nullptr, nullptr);
    EXPECT_NE(std::memcmp(a.data(), c.data(), a.size() * sizeof(Mat4)), 0);

    for (size_t k = 0; k < a.size(); ++k) {
        // Copy k's point comes from its own hashes of the seed.
        const float x = (hash_unit(1, k, 0, 6) - 0.5f) * 10, z = (hash_unit(1, k, 1, 6) - 0.5f) * 4;
        EXPECT_FLOAT_EQ(a[k].m[12], x);
        EXPECT_FLOAT_EQ(a[k].m[13], 0);
        EXPECT_FLOAT_EQ(a[k].m[14], z);
    }

    // With z up a copy at level point (x, z) stands at (x, -z, h).
    const std::vector<Mat4> up = make_scatter_placements(s, true, nullptr, nullptr);
    EXPECT_FLOAT_EQ(up[3].m[12], a[3].m[12]);
    EXPECT_FLOAT_EQ(up[3].m[13], -a[3].m[14]);
    EXPECT_FLOAT_EQ(up[3].m[14], 0);
    // ... turning about z: the z column stays (0, 0, 1).
    EXPECT_FLOAT_EQ(up[3].m[10], 1);
}

TEST(ScatterPlacements, TurnsScalesAndStandingOnTheGround) {
    ScatterSpec s;
    s.source_id = 1;
    s.count = 200;
    s.turn_min = 90;
    s.turn_max = 0;  // a reversed range still turns between 0 and 90 degrees
    s.scale_min = 2;
    s.scale_max = 3;
    // A tilted image terrain: height rises along x.
    TerrainSpec t;
    t.cells = 8;
    t.width = 40;
    t.depth = 40;
    t.height = 5;
    t.image = "tilt.png";
    TerrainBrightness tilt;
    tilt.width = 2;
    tilt.height = 1;
    tilt.values = {0, 1};
    const Scene ground = make_terrain_scene_from(t, tilt);
    const std::vector<Mat4> m = make_scatter_placements(s, false, &t, &ground);
    ASSERT_EQ(m.size(), 200u);
    for (const Mat4& p : m) {
        const float scale = std::sqrt(p.m[0] * p.m[0] + p.m[1] * p.m[1] + p.m[2] * p.m[2]);
        ASSERT_GE(scale, 2 - 1e-5f);
        ASSERT_LE(scale, 3 + 1e-5f);
        // The x column turned about y by 0..90 degrees: cos >= 0, -sin <= 0.
        EXPECT_GE(p.m[0] / scale, -1e-6f);
        EXPECT_LE(p.m[2] / scale, 1e-6f);
        EXPECT_FLOAT_EQ(p.m[1], 0);
        // The terrain's size makes the area, and each copy stands on it.
        const Vec3 at = translation(p);
        ASSERT_LE(std::fabs(at.x), 20.0f);
        EXPECT_NEAR(at.y, terrain_height_at(t, ground, at.x, at.z), 1e-5);
        EXPECT_NEAR(at.y, (at.x / 40 + 0.5f) * 5, 1e-4);
    }
}

TEST(ScatterScene, CopiesEveryPlacement) {
    const Scene source = cube(true);
    std::vector<Mat4> placements(3);
    placements[1].m[12] = 5;
    placements[2].m[0] = placements[2].m[5] = placements[2].m[10] = 2;
    placements[2].m[14] = -4;
    const Scene out = make_scatter_scene(source, placements, Vec3{0, 1, 0});
    ASSERT_EQ(placements.size(), 3u);
    ASSERT_EQ(out.positions.size(), 24u);
    ASSERT_EQ(out.indices.size(), 108u);
    ASSERT_EQ(out.normals.size(), 24u);
    ASSERT_EQ(out.uvs.size(), 24u);
    ASSERT_EQ(out.triangle_materials.size(), 36u);
    EXPECT_TRUE(out.has_normals);
    EXPECT_EQ(out.materials.size(), 2u);
    // The second copy's indices name its own vertices, the offset lifts the
    // model before its placement moves it.
    EXPECT_EQ(out.indices[36], 8u + source.indices[0]);
    EXPECT_FLOAT_EQ(out.positions[8].x, 5);
    EXPECT_FLOAT_EQ(out.positions[8].y, 1);
    EXPECT_FLOAT_EQ(out.positions[16 + 7].y, 4);  // (1, 2, 1) doubled
    EXPECT_FLOAT_EQ(out.triangle_materials[12 + 7], 1);
    EXPECT_FLOAT_EQ(out.normals[20].y, 1);  // normalised after the scale
    EXPECT_FLOAT_EQ(out.bounds.min_z, -4);
    EXPECT_FLOAT_EQ(out.bounds.max_x, 6);
    EXPECT_FLOAT_EQ(out.bounds.max_y, 4);
    ASSERT_EQ(out.nodes.size(), 1u);
    EXPECT_EQ(out.nodes[0].name, "Scatter");
    EXPECT_EQ(out.nodes[0].vertex_count, 24u);
    EXPECT_EQ(out.nodes[0].triangle_count, 36u);
}

TEST(ScatterScene, CarriedArraysAndUnsoundSources) {
    std::vector<Mat4> two(2);
    // Without normals, or with a normal count that is not the vertex count,
    // the copies have none.
    Scene bare = cube(false);
    EXPECT_TRUE(make_scatter_scene(bare, two, Vec3{}).normals.empty());
    Scene odd = cube(true);
    odd.normals = std::vector<Vec3>(5, Vec3{0, 1, 0});
    const Scene odd_out = make_scatter_scene(odd, two, Vec3{});
    EXPECT_TRUE(odd_out.normals.empty());
    EXPECT_FALSE(odd_out.has_normals);

    // Indices that are not whole triangles, or name a vertex past the end,
    // give no copies at all.
    Scene partial = cube(true);
    partial.indices.write().push_back(0);
    std::vector<Mat4> p(4);
    EXPECT_TRUE(make_scatter_scene(partial, p, Vec3{}).positions.empty());
    EXPECT_TRUE(p.empty());
    Scene dangling = cube(true);
    dangling.indices.at_mut(5) = 8;
    p.assign(4, Mat4{});
    const Scene none = make_scatter_scene(dangling, p, Vec3{});
    EXPECT_TRUE(none.indices.empty());
    EXPECT_TRUE(p.empty());
    EXPECT_FALSE(none.bounds.valid());

    // An empty model: copies of nothing, empty bounds.
    std::vector<Mat4> three(3);
    const Scene empty = make_scatter_scene(Scene{}, three, Vec3{});
    EXPECT_TRUE(empty.positions.empty());
    EXPECT_FALSE(empty.bounds.valid());
    ASSERT_EQ(empty.nodes.size(), 1u);
}
