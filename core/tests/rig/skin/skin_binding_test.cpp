/*
 * Binds small two-legged scenes with bind_skin and checks the weights that come out, after first
 * testing the pieces by themselves: joint positions, bone segments, the weight limiter, the table
 * size check and the weight distance. The binding tests share one pattern: build a scene, perhaps
 * alter its mesh or options, bind, then read s.skin by vertex. Refused and cancelled binds must
 * leave the skin empty. The last test needs a sample model from the cache and skips itself without
 * it; it uses the weight distance as a score.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rig/fit/fit_fixtures.h"
#include "rig/skin/skin_fixtures.h"
#include "tarnwick/rig/skin/skin_binding.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;
using namespace tw_fit_test;
using namespace tw_skin_test;

namespace {

// Adds up all four slots, so a bone named in two of them counts in full. Slots at or below zero
// are left out.
float weight_of(const SkinInfluence& s, uint16_t bone) {
    float w = 0;
    for (int i = 0; i < 4; ++i)
        if (s.bones[i] == bone && s.weights[i] > 0) w += s.weights[i];
    return w;
}

}  // namespace

TEST(SkinBinding, JointsAndSegmentsFollowTheBoneList) {
    // A chain 0 -> 1 -> 2 with bone 1 also parent of 3; a bone naming a later
    // parent counts as a root.
    std::vector<Bone> bones(5);
    // Translations are relative to the parent, so the joints add up along the chain: bone 0 at (0,
    // 1, 0), bone 1 at (0, 2, 0), bone 2 at (1, 2, 0) and bone 3 at (-1, 2, 0).
    bones[0].rest.translation = {0, 1, 0};
    bones[1].rest.translation = {0, 1, 0};
    bones[1].parent = 0;
    bones[2].rest.translation = {1, 0, 0};
    bones[2].parent = 1;
    bones[3].rest.translation = {-1, 0, 0};
    bones[3].parent = 1;
    bones[4].rest.translation = {5, 5, 5};
    // A bone that names itself as parent has no earlier parent to add, so its joint is its own
    // translation. Following the index blindly would never end.
    bones[4].parent = 4;
    const std::vector<Vec3> j = joint_world_positions(bones);
    ASSERT_EQ(j.size(), 5u);
    EXPECT_FLOAT_EQ(j[1].y, 2.0f);
    EXPECT_FLOAT_EQ(j[2].x, 1.0f);
    EXPECT_FLOAT_EQ(j[4].x, 5.0f);

    struct Case {
        size_t bone;
        size_t segments;
        Vec3 first_to;
    };
    // Bone 2 runs from (0, 2, 0) to (1, 2, 0), a length of 1, so its leaf segment ends 0.5 further
    // on at x = 1.5. Only the first segment's end is compared; for bone 1 the second is merely
    // counted.
    const Case cases[] = {
        {0, 1, {0, 2, 0}},      // one child
        {1, 2, {1, 2, 0}},      // two children, in bone order
        {2, 1, {1.5f, 2, 0}},   // a leaf: half its parent's length beyond it
        {4, 1, {5, 5.5f, 5}},   // neither child nor parent: up by 0.5
    };
    for (const Case& c : cases) {
        const std::vector<BoneSegment> s = bone_segments(bones, j, c.bone);
        ASSERT_EQ(s.size(), c.segments) << c.bone;
        EXPECT_NEAR(s[0].to.x, c.first_to.x, 1e-6f) << c.bone;
        EXPECT_NEAR(s[0].to.y, c.first_to.y, 1e-6f) << c.bone;
        EXPECT_NEAR(s[0].to.z, c.first_to.z, 1e-6f) << c.bone;
    }
}

TEST(SkinBinding, LimiterSortsCutsAndNormalises) {
    struct Case {
        std::vector<BoneWeight> in;
        size_t n;
        std::vector<BoneWeight> out;
    };
    // In the second row the cut comes before the division: 1 is dropped and the rest is divided by
    // 7, not by 8. In the third the tiny weight goes and 0.5 grows to 1. In the last nothing
    // survives, and the result is an empty list instead of a division by zero.
    const Case cases[] = {
        {{{1, 1.0f}, {2, 3.0f}}, 4, {{2, 0.75f}, {1, 0.25f}}},
        {{{1, 1.0f}, {2, 3.0f}, {3, 4.0f}}, 2, {{3, 4.0f / 7}, {2, 3.0f / 7}}},
        {{{1, 0.5f}, {2, 0.00005f}}, 4, {{1, 1.0f}}},
        {{{1, 0.00001f}}, 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<BoneWeight> v = c.in;
        limit_weights(v, c.n);
        // Has to stop the test on a mismatch, because the loop below indexes c.out by the size of
        // v.
        ASSERT_EQ(v.size(), c.out.size());
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].bone, c.out[i].bone);
            EXPECT_NEAR(v[i].weight, c.out[i].weight, 1e-6f);
        }
    }
}

TEST(SkinBinding, RefusesWhatItCannotBind) {
    Scene bare = two_leg_scene();
    const size_t vertices = bare.positions.size();
    Scene no_bones = bare;
    no_bones.bones.clear();
    Scene no_triangles = bare;
    no_triangles.indices = SharedVec<uint32_t>();
    Scene no_positions = bare;
    no_positions.positions = SharedVec<Vec3>();
    AutorigOptions fine;
    AutorigOptions tiny_grid;
    tiny_grid.grid_resolution = 2;
    struct Case {
        const char* name;
        Scene* scene;
        const AutorigOptions* options;
    };
    // The first three rows each lack one input and use default options. The last has a complete
    // scene, so its refusal comes from the grid resolution of 2 alone.
    Case cases[] = {{"no bones", &no_bones, &fine},
                    {"no triangles", &no_triangles, &fine},
                    {"no positions", &no_positions, &fine},
                    {"grid refused", &bare, &tiny_grid}};
    for (Case& c : cases) {
        const uint64_t revision = c.scene->revision;
        // A new report for each row, so the zero bone count checked below cannot be left over from
        // another row.
        AutorigReport report;
        EXPECT_FALSE(bind_skin(*c.scene, &report, *c.options)) << c.name;
        EXPECT_EQ(c.scene->revision, revision) << c.name;
        EXPECT_TRUE(c.scene->skin.empty()) << c.name;
        EXPECT_EQ(report.bone_count, 0u) << c.name;
    }
    (void)vertices;
}

TEST(SkinBinding, CancelStopsBeforeAnythingIsWritten) {
    Scene s = two_leg_scene();
    AutorigOptions options;
    // Asks to stop at the first call, so the bind cannot finish. The null report passed below is a
    // permitted argument, as it is in the successful binds further down.
    options.cancel = [](void*) { return true; };
    EXPECT_FALSE(bind_skin(s, nullptr, options));
    EXPECT_TRUE(s.skin.empty());
}

TEST(SkinBinding, LegsKeepToTheirOwnSide) {
    Scene s = two_leg_scene();
    AutorigReport report;
    const uint64_t revision = s.revision;
    ASSERT_TRUE(bind_skin(s, &report, AutorigOptions{}));
    // One bind raises the revision by exactly one, however many vertices it writes.
    EXPECT_EQ(s.revision, revision + 1);
    EXPECT_EQ(report.bone_count, s.bones.size());
    EXPECT_EQ(report.bound_count, s.positions.size());
    ASSERT_EQ(s.skin.size(), s.positions.size());
    // The left thigh stands at x = 0.1 and the right at x = -0.1, so positive x is the left side
    // in the checks below.
    const int32_t left = s.bone_index("thigh_l"), right = s.bone_index("thigh_r");
    const int32_t root = s.bone_index("root");
    for (size_t v = 0; v < s.positions.size(); ++v) {
        float sum = 0;
        for (int i = 0; i < 4; ++i) sum += s.skin[v].weights[i];
        EXPECT_NEAR(sum, 1.0f, 1e-4f) << v;
        // The lone root has no weights.
        EXPECT_EQ(weight_of(s.skin[v], uint16_t(root)), 0.0f) << v;
        // A vertex low on one leg, even on the inner side facing the other
        // leg, has nothing from the other thigh.
        const Vec3 p = s.positions[v];
        // Below 0.5 a vertex is clear of the block, which starts at 0.8. The legs have radius 0.06
        // around x = 0.1 and -0.1, so their inner walls are just 0.08 apart, and weights by plain
        // nearness could leak across.
        if (p.y < 0.5f && p.x > 0) {
            EXPECT_EQ(weight_of(s.skin[v], uint16_t(right)), 0.0f) << v;
        }
        if (p.y < 0.5f && p.x < 0) {
            EXPECT_EQ(weight_of(s.skin[v], uint16_t(left)), 0.0f) << v;
        }
    }
}

TEST(SkinBinding, SkippedBonesGetNothingAndAllSkippedFallsToBoneZero) {
    Scene s = two_leg_scene();
    AutorigOptions options;
    const int32_t left = s.bone_index("thigh_l");
    // One entry per bone, where nonzero means skipped. The list must follow the bone order of the
    // scene being bound.
    options.skip_bones.assign(s.bones.size(), 0);
    options.skip_bones[size_t(left)] = 1;
    ASSERT_TRUE(bind_skin(s, nullptr, options));
    for (const SkinInfluence& inf : s.skin) EXPECT_EQ(weight_of(inf, uint16_t(left)), 0.0f);

    Scene all = two_leg_scene();
    // Replaces the former list, so now no bone is left to choose from. The bind still succeeds and
    // gives each vertex wholly to bone 0, skipped or not.
    options.skip_bones.assign(all.bones.size(), 1);
    ASSERT_TRUE(bind_skin(all, nullptr, options));
    for (const SkinInfluence& inf : all.skin) EXPECT_EQ(weight_of(inf, 0), 1.0f);
}

TEST(SkinBinding, SeamVerticesEndAlikeAndLooseIslandsGoRigid) {
    Scene s = two_leg_scene();
    // A split seam: the first vertex again at the end (same position), and a
    // small separate box next to the left foot.
    std::vector<Vec3> p(s.positions.begin(), s.positions.end());
    std::vector<uint32_t> idx(s.indices.begin(), s.indices.end());
    const uint32_t copy = uint32_t(p.size());
    // Repeats the first triangle with vertices of its own, so the copies share positions with the
    // originals but no indices.
    p.push_back(p[idx[0]]);
    p.push_back(p[idx[1]]);
    p.push_back(p[idx[2]]);
    idx.insert(idx.end(), {copy, copy + 1, copy + 2});
    s.positions = SharedVec<Vec3>(std::move(p));
    s.indices = SharedVec<uint32_t>(std::move(idx));
    // Taken before the box is added, so the vertices from here to the end are the box's.
    const uint32_t island_first = uint32_t(s.positions.size());
    // The foot reaches x = 0.16 and z = 0.06, while the box starts at z = 0.12, so it is near the
    // foot without touching it. It also reaches past the old bounds in z, which is why they are
    // computed again.
    add_box(s, {0.16f, 0.02f, 0.12f}, {0.2f, 0.06f, 0.16f});
    finish_bounds(s);
    ASSERT_TRUE(bind_skin(s, nullptr, AutorigOptions{}));
    // Exact equality, slot by slot: a difference in rounding or in slot order between seam copies
    // would fail here.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.skin[copy].bones[i], s.skin[s.indices[0]].bones[i]);
        EXPECT_EQ(s.skin[copy].weights[i], s.skin[s.indices[0]].weights[i]);
    }
    for (uint32_t v = island_first; v < s.positions.size(); ++v) {
        EXPECT_EQ(s.skin[v].weights[0], 1.0f) << v;
        EXPECT_EQ(s.skin[v].bones[0], s.skin[island_first].bones[0]) << v;
    }
}

TEST(SkinBinding, DistanceTableIsCountedIn64BitsAgainstItsCap) {
    struct Case {
        uint64_t bones, samples;
        bool fits;
    };
    // 65535 x 4096 is 268,431,360 entries and fits; one more sample per bone makes 268,496,895 and
    // does not, so the cap lies between them. The last two products are multiples of 2^32 and
    // 2^64, so a count that wrapped would be zero and seem to fit.
    const Case cases[] = {
        {23, 100000, true},
        {65535, 4096, true},                                 // 1 GiB exactly
        {65535, 4097, false},
        {65535, uint64_t(1) << 32, false},                   // wraps in 32 bits
        {uint64_t(1) << 33, uint64_t(1) << 33, false},       // wraps in 64 bits
    };
    for (const Case& c : cases) EXPECT_EQ(skin_table_fits(c.bones, c.samples), c.fits) << c.bones << " " << c.samples;
}

TEST(SkinBinding, WeightDistanceMeasuresL1PerVertex) {
    SkinInfluence a, b, c;
    a.bones[0] = 1;
    a.weights[0] = 1;
    b.bones[0] = 2;
    b.weights[0] = 1;
    c.bones[0] = 1;
    c.weights[0] = 0.5f;
    c.bones[1] = 2;
    c.weights[1] = 0.5f;
    // Weights are compared by bone, not by slot: a and b both hold 1 in their first slot but for
    // different bones, which makes a distance of 2 for that vertex.
    const std::vector<SkinInfluence> x = {a, a}, y = {a, b}, z = {c, c};
    EXPECT_DOUBLE_EQ(skin_weight_distance(x, x), 0.0);
    EXPECT_DOUBLE_EQ(skin_weight_distance(x, y), 1.0);  // (0 + 2) / 2
    EXPECT_DOUBLE_EQ(skin_weight_distance(x, z), 1.0);  // 0.5 + 0.5 per vertex
    // Lists of different length have no distance; -1 cannot be mistaken for one, as a sum of
    // absolute differences is never negative.
    EXPECT_EQ(skin_weight_distance(x, std::vector<SkinInfluence>{a}), -1.0);
}

// The artist's own skeleton of CesiumMan, re-bound: the new weights are
// scored against the file's (mean L1 per vertex), and no vertex the artist
// gave to one thigh gets anything from the other leg.
TEST(SkinBinding, CesiumManArtistSkeletonScoresAndKeepsThighsApart) {
    std::optional<Scene> artist = named_sample_skeleton(kDraco, kCesiumMan);
    if (!artist) GTEST_SKIP() << kCesiumMan << " not in the sample cache";
    // Bound on a copy, because bind_skin replaces the skin and the artist's weights are still
    // needed for the score and the thigh check.
    Scene s = *artist;
    AutorigReport report;
    ASSERT_TRUE(bind_skin(s, &report, AutorigOptions{}));
    ASSERT_EQ(s.skin.size(), s.positions.size());
    const double score = skin_weight_distance(artist->skin, s.skin);
    std::printf("CesiumMan weight distance to the artist's: %.4f\n", score);
    // Without this lower bound, the -1 returned for lists of different length would pass the upper
    // limit.
    EXPECT_GE(score, 0.0);
    EXPECT_LT(score, kCesiumScoreLimit);
    const int32_t thigh[2] = {s.find_bone("thigh_l"), s.find_bone("thigh_r")};
    ASSERT_GE(thigh[0], 0);
    ASSERT_GE(thigh[1], 0);
    const std::vector<int32_t> leg[2] = {leg_bones(s, thigh[0]), leg_bones(s, thigh[1])};
    for (size_t v = 0; v < s.positions.size(); ++v) {
        const SkinInfluence& a = artist->skin[v];
        for (int side = 0; side < 2; ++side) {
            // Looks at the first slot only and wants more than 0.9 there, so vertices that the
            // artist blended between bones are not held to the rule.
            if (!(a.weights[0] > 0.9f) || a.bones[0] != thigh[side]) continue;
            for (int32_t other : leg[1 - side]) EXPECT_EQ(weight_of(s.skin[v], uint16_t(other)), 0.0f) << v;
        }
    }
}
