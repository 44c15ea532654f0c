/*
 * Checks mesh simplification and the choice of a detail level. The simplifier works in three steps
 * on one state: prepare_simplifier reads a scene, simplify_to collapses up to an error threshold,
 * and extract_level builds a scene from what is left. build_lod_chain repeats this with growing
 * thresholds, and the chain is then queried by view or by memory budget. use_lod_level lends the
 * source's shared data to the chosen level for the length of a scope. Most meshes are generated
 * grids, whose outline, area and triangle count are known beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "samples.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/lod.h"
#include "tarnwick/scene/scene_ops.h"

using namespace tarnwick;

namespace {

// A grid of n x n quads over [0, 1]^2 in the xy plane at z = height(x, y),
// two triangles a quad, with the material of each triangle from `material`.
template <class Height, class Material>
Scene grid(int n, Height height, Material material) {
    Scene s;
    std::vector<Vec3> p;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float fx = float(x) / float(n), fy = float(y) / float(n);
            p.push_back({fx, fy, height(fx, fy)});
        }
    std::vector<uint32_t> idx, mat;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Vertices are numbered row by row, n + 1 to a row. Both triangles wind
            // counter-clockwise seen from +z, so their signed areas in xy are positive.
            const uint32_t a = uint32_t(y * (n + 1) + x), b = a + 1, c = a + uint32_t(n) + 1, d = c + 1;
            // The material is sampled at the quad's centre, so both of its triangles get the same
            // one and a material boundary follows grid lines.
            const float cx = (float(x) + 0.5f) / float(n), cy = (float(y) + 0.5f) / float(n);
            idx.insert(idx.end(), {a, b, d, a, d, c});
            mat.insert(mat.end(), 2, material(cx, cy));
        }
    s.positions = p;
    s.indices = idx;
    s.triangle_materials = mat;
    s.materials.resize(2);
    // A default Bounds is empty, so the first vertex sets all six limits. The box has to be right
    // because the simplifier measures its errors relative to the box diagonal.
    Bounds b;
    for (const Vec3& q : p) {
        b.min_x = std::min(b.min_x, q.x), b.max_x = std::max(b.max_x, q.x);
        b.min_y = std::min(b.min_y, q.y), b.max_y = std::max(b.max_y, q.y);
        b.min_z = std::min(b.min_z, q.z), b.max_z = std::max(b.max_z, q.z);
    }
    s.bounds = b;
    return s;
}

Scene flat_grid(int n) {
    return grid(n, [](float, float) { return 0.f; }, [](float, float) { return 0u; });
}

using Key = std::tuple<float, float, float>;
// Compares positions bit for bit. That works because the simplifier drops vertices but leaves the
// surviving ones exactly where they were.
std::set<Key> position_set(const Scene& s) {
    std::set<Key> out;
    for (const Vec3& p : s.positions) out.insert({p.x, p.y, p.z});
    return out;
}

size_t triangles(const Scene& s) { return s.indices.size() / 3; }

// Area of the projection onto xy; z is ignored, so for a surface that covers the unit square
// without folds the sum is 1, bumps or not.
double area(const Scene& s) {
    double sum = 0;
    for (size_t t = 0; t < triangles(s); ++t) {
        const Vec3 a = s.positions[s.indices[3 * t]], b = s.positions[s.indices[3 * t + 1]],
                   c = s.positions[s.indices[3 * t + 2]];
        const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - a.x, vy = c.y - a.y;
        sum += 0.5 * (ux * vy - uy * vx);  // signed: a fold would subtract
    }
    return sum;
}

}  // namespace

TEST(LodSimplifier, FlatGridLosesItsInteriorAndKeepsItsOutline) {
    const Scene source = flat_grid(16);
    lod::SimplifierState state;
    ASSERT_TRUE(lod::prepare_simplifier(state, source));
    // The threshold is tiny but above zero: collapses within a plane cost nothing apart from
    // rounding. The two null arguments mean no cancel check.
    ASSERT_TRUE(lod::simplify_to(state, 1e-6, nullptr, nullptr));
    const Scene level = lod::extract_level(state, source);
    // The source has 16 x 16 x 2 = 512 triangles, so fewer than 128 may remain.
    EXPECT_LT(triangles(level), triangles(source) / 4);
    EXPECT_NEAR(state.max_error, 0, 1e-6) << "a flat grid simplifies at no cost";
    // The four corners stay, every vertex left lies on the outline, and the
    // covered area is whole and unfolded.
    const std::set<Key> kept = position_set(level);
    for (const Key& corner : {Key{0, 0, 0}, Key{1, 0, 0}, Key{0, 1, 0}, Key{1, 1, 0}}) EXPECT_TRUE(kept.count(corner));
    for (const Vec3& p : level.positions) EXPECT_TRUE(p.x == 0 || p.x == 1 || p.y == 0 || p.y == 1) << p.x << " " << p.y;
    // A hole would make the sum smaller, and so would a flipped triangle, whose area counts as
    // negative.
    EXPECT_NEAR(area(level), 1.0, 1e-5);
    EXPECT_EQ(level.triangle_materials.size(), triangles(level));
}

TEST(LodSimplifier, WhatMustNotMove) {
    // A bumpy surface, so collapses cost something, at a generous threshold.
    auto bumps = [](float x, float y) { return 0.02f * std::sin(9 * x) * std::cos(7 * y); };
    struct Case {
        const char* what;
        Scene scene;
        std::vector<Key> kept;  // positions every level must still hold
    };
    std::vector<Case> cases;
    {
        // Two materials meeting along x = 0.5: the seam's vertices are locked.
        Case c{"seam", grid(16, bumps, [](float x, float) { return x < 0.5f ? 0u : 1u; }), {}};
        // Quad centres lie at 7.5 / 16 and 8.5 / 16 on either side of x = 0.5, so the seam is grid
        // column 8. The heights come from the same lambda with the same inputs, so the exact
        // lookup in the set can match.
        for (int y = 0; y <= 16; ++y) c.kept.push_back({0.5f, float(y) / 16, bumps(0.5f, float(y) / 16)});
        cases.push_back(std::move(c));
    }
    {
        // Three triangles on one edge: its two ends are locked.
        Case c{"non-manifold edge", grid(16, bumps, [](float, float) { return 0u; }), {}};
        // Row 8, column 8 of 17 vertices a row: a is at (0.5, 0.5) and b one step along x. The
        // quads above and below already share this edge, so one more triangle makes three.
        const uint32_t a = 8 * 17 + 8, b = a + 1;  // an interior edge of the grid
        std::vector<Vec3> p(c.scene.positions.begin(), c.scene.positions.end());
        p.push_back({0.53f, 0.5f, 0.3f});
        std::vector<uint32_t> idx(c.scene.indices.begin(), c.scene.indices.end());
        idx.insert(idx.end(), {a, b, uint32_t(p.size() - 1)});
        std::vector<uint32_t> mat(c.scene.triangle_materials.begin(), c.scene.triangle_materials.end());
        // The added triangle has the same material as the rest, so the lock can come from the edge
        // alone and not from a seam.
        mat.push_back(0);
        c.kept = {{p[a].x, p[a].y, p[a].z}, {p[b].x, p[b].y, p[b].z}};
        c.scene.positions = p, c.scene.indices = idx, c.scene.triangle_materials = mat;
        // The bounds were computed before the new vertex at z = 0.3 was added, so they are widened
        // by hand.
        c.scene.bounds.max_z = 0.3f;
        cases.push_back(std::move(c));
    }
    for (Case& c : cases) {
        lod::SimplifierState state;
        ASSERT_TRUE(lod::prepare_simplifier(state, c.scene)) << c.what;
        ASSERT_TRUE(lod::simplify_to(state, 0.05, nullptr, nullptr)) << c.what;
        const Scene level = lod::extract_level(state, c.scene);
        // The locks must stay local: the rest of the surface still has to lose over half its
        // triangles.
        EXPECT_LT(triangles(level), triangles(c.scene) / 2) << c.what;
        const std::set<Key> kept = position_set(level);
        for (const Key& k : c.kept)
            EXPECT_TRUE(kept.count(k)) << c.what << ": " << std::get<0>(k) << " " << std::get<1>(k);
    }
}

TEST(LodSimplifier, AThinGapBetweenMaterialsHoldsWhileTheThresholdCouldCloseIt) {
    // Two sheets of different materials 1/1000 of the model apart (a sleeve
    // over an arm), and the same sheets far apart: at a threshold whose
    // double exceeds the gap the close sheets keep every vertex.
    auto two_sheets = [](float apart) {
        auto bumps = [](float x, float y) { return 0.01f * std::sin(11 * x + 3 * y); };
        Scene a = grid(12, bumps, [](float, float) { return 0u; });
        Scene b = grid(12, [&](float x, float y) { return bumps(x, y) + apart; }, [](float, float) { return 1u; });
        std::vector<Vec3> p(a.positions.begin(), a.positions.end());
        std::vector<uint32_t> idx(a.indices.begin(), a.indices.end());
        std::vector<uint32_t> mat(a.triangle_materials.begin(), a.triangle_materials.end());
        // Indices of the second sheet are shifted past the first sheet's vertices. The sheets
        // share no vertex, so their closeness in space is all that links them.
        const uint32_t base = uint32_t(p.size());
        p.insert(p.end(), b.positions.begin(), b.positions.end());
        for (uint32_t i : b.indices) idx.push_back(i + base);
        mat.insert(mat.end(), b.triangle_materials.begin(), b.triangle_materials.end());
        a.positions = p, a.indices = idx, a.triangle_materials = mat;
        // The second sheet is the upper one, so the joint box takes its top from there.
        a.bounds.max_z = b.bounds.max_z;
        a.bounds.min_z = std::min(a.bounds.min_z, b.bounds.min_z);
        return a;
    };
    for (const float apart : {0.0014f, 0.5f}) {
        const Scene s = two_sheets(apart);
        lod::SimplifierState state;
        ASSERT_TRUE(lod::prepare_simplifier(state, s));
        // The gap is expressed as a share of the box diagonal, the unit the threshold is in. For
        // 0.0014 it is about 0.0014 / 1.414 = 0.00099, and for 0.5 about 0.33.
        const double gap = apart / state.diagonal;
        ASSERT_TRUE(lod::simplify_to(state, 0.02, nullptr, nullptr));
        // At 0.0014 the doubled threshold of 0.04 exceeds the gap, and the gap is below 1 / 512
        // (about 0.00195), so all 576 triangles stay. At 0.5 neither holds, and the sheets
        // simplify freely.
        if (2 * 0.02 > gap && gap < 1.0 / 512) {
            EXPECT_EQ(state.triangle_count(), triangles(s)) << apart;
        } else {
            EXPECT_LT(state.triangle_count(), triangles(s) / 2) << apart;
        }
    }
}

TEST(LodSimplifier, RefusalsAndCancel) {
    lod::SimplifierState state;
    Scene empty;
    EXPECT_FALSE(lod::prepare_simplifier(state, empty));
    Scene bad = flat_grid(2);
    std::vector<uint32_t> idx(bad.indices.begin(), bad.indices.end());
    // The grid has 9 vertices, so 999 would read far outside the positions. The indices are copied
    // out, changed and assigned back as a whole.
    idx[4] = 999;
    bad.indices = idx;
    EXPECT_FALSE(lod::prepare_simplifier(state, bad)) << "an index past the positions";
    Scene point = flat_grid(2);
    // Every vertex sits at one point, so there is no size to scale errors by.
    point.positions = std::vector<Vec3>(9, Vec3{1, 1, 1});
    point.bounds = Bounds{};
    EXPECT_FALSE(lod::prepare_simplifier(state, point)) << "a box diagonal of 0";

    const Scene s = flat_grid(8);
    // The state that was refused three times above is prepared again here, so a refusal must not
    // spoil it for later use.
    ASSERT_TRUE(lod::prepare_simplifier(state, s));
    const std::vector<uint32_t> before = state.corners;
    // The callback asks to stop at its first call. simplify_to then returns false, and the corners
    // must be the ones it started with.
    EXPECT_FALSE(lod::simplify_to(state, 0.1, [](void*) { return true; }, nullptr));
    EXPECT_EQ(state.corners, before);
}

TEST(LodChain, LevelsOfAHeightField) {
    auto hills = [](float x, float y) { return 0.15f * std::sin(6 * x) * std::sin(5 * y) + 0.05f * std::sin(23 * x * y); };
    const Scene source = grid(96, hills, [](float, float) { return 0u; });
    lod::Chain chain;
    lod::build_lod_chain(chain, source, nullptr, nullptr);
    ASSERT_GE(chain.levels.size(), 3u);
    EXPECT_FALSE(chain.stopped);
    size_t last = triangles(source);
    float last_error = 0;
    for (const lod::Level& level : chain.levels) {
        // A level is worth keeping only if it is clearly smaller than the one before. From 96 x 96
        // x 2 = 18432 triangles the first level must come in below about 12903.
        EXPECT_LT(double(triangles(level.scene)), 0.7 * double(last) + 1);
        // Errors rise strictly from level to level. Choosing by view relies on this order to find
        // the coarsest level that still fits.
        EXPECT_GT(level.error, last_error);
        last = triangles(level.scene);
        last_error = level.error;
        // The outline stays: the level covers the same box.
        EXPECT_FLOAT_EQ(level.scene.bounds.min_x, 0);
        EXPECT_FLOAT_EQ(level.scene.bounds.max_x, 1);
        EXPECT_FLOAT_EQ(level.scene.bounds.max_y, 1);
    }

    // A cancel at the first check of the third step keeps what the first
    // two steps made, as an uncancelled build made it.
    struct Count {
        // The default limit is too high to be reached, so a Count stops nothing until stop_after
        // is set.
        int checks = 0, stop_after = 1 << 30;
    };
    Count two;
    {
        lod::SimplifierState probe;
        ASSERT_TRUE(lod::prepare_simplifier(probe, source));
        auto count = [](void* u) {
            ++static_cast<Count*>(u)->checks;
            return false;
        };
        // Repeats the first two steps of a chain build, with thresholds 2^-16 and 2^-15 on one
        // state, only to count how often they poll the callback. If the build's thresholds change,
        // these have to change with them.
        for (int step = 0; step < 2; ++step) lod::simplify_to(probe, std::ldexp(1.0, step - 16), count, &two);
    }
    Count stop;
    stop.stop_after = two.checks;
    lod::Chain cut;
    lod::build_lod_chain(cut, source, [](void* u) {
        auto& c = *static_cast<Count*>(u);
        // Counts first and compares after, so the first two.checks calls let the work go on and
        // the next one stops it.
        return ++c.checks > c.stop_after;
    }, &stop);
    EXPECT_TRUE(cut.stopped);
    // Exactly one more check shows that the build polls no more once it has been told to stop.
    EXPECT_EQ(stop.checks, two.checks + 1);
    // A step does not have to produce a level, so two finished steps give at most two.
    ASSERT_LE(cut.levels.size(), 2u);
    for (size_t i = 0; i < cut.levels.size(); ++i) {
        EXPECT_EQ(triangles(cut.levels[i].scene), triangles(chain.levels[i].scene));
        EXPECT_EQ(cut.levels[i].error, chain.levels[i].error);
    }

    // Skinned or tiny models.
    Scene skinned = source;
    // One influence per vertex is enough to mark the model as skinned, and a skinned model gets no
    // levels.
    skinned.skin = std::vector<SkinInfluence>(source.positions.size());
    lod::Chain none;
    lod::build_lod_chain(none, skinned, nullptr, nullptr);
    EXPECT_TRUE(none.levels.empty());
    // Only 128 triangles, which leaves room for one level at most. The chain object is reused from
    // the build above.
    lod::build_lod_chain(none, flat_grid(8), nullptr, nullptr);
    EXPECT_LE(none.levels.size(), 1u);
}

namespace {

// Fills a chain with flat grids of 32, 16, 8 quads a side and so on. The errors are set by hand
// and have nothing to do with the geometry, so the choice functions can be tested with round
// numbers.
void fill_chain(lod::Chain& chain, std::initializer_list<float> errors) {
    int n = 32;
    for (float e : errors) {
        chain.levels.push_back({flat_grid(n), e});
        n /= 2;
    }
}

}  // namespace

// An STL's facets share no vertices (each corner its own, with the face's
// normal made at import): the chain joins corners at one place, simplifies
// the surface as it does the same one with shared vertices, and gives
// unconnected facets with their face normals back. Normals from the file
// keep the corners apart.
TEST(LodChain, UnconnectedFacetsGetLevelsToo) {
    auto hills = [](float x, float y) { return 0.15f * std::sin(6 * x) * std::sin(5 * y) + 0.05f * std::sin(23 * x * y); };
    const Scene shared = grid(96, hills, [](float, float) { return 0u; });
    Scene facets = shared;
    std::vector<Vec3> corners;
    std::vector<uint32_t> order;
    for (size_t i = 0; i < shared.indices.size(); ++i) {
        // Each index becomes a vertex of its own: 18432 triangles give 55296 corners, and no two
        // facets share one.
        corners.push_back(shared.positions[shared.indices[i]]);
        order.push_back(uint32_t(i));
    }
    facets.positions = corners;
    facets.indices = order;
    generate_normals(facets, nullptr, nullptr);
    // The normals are present but flagged as not coming from the file. That flag is what allows
    // the chain to join corners in spite of differing normals.
    facets.has_normals = 0;
    lod::Chain a, b;
    lod::build_lod_chain(a, shared, nullptr, nullptr);
    lod::build_lod_chain(b, facets, nullptr, nullptr);
    ASSERT_GE(a.levels.size(), 3u);
    ASSERT_GE(b.levels.size(), 3u);
    const double first_a = double(triangles(a.levels[0].scene)), first_b = double(triangles(b.levels[0].scene));
    // The two counts may differ a little, but a first level far from the shared mesh's would mean
    // the corners had not been joined properly.
    EXPECT_NEAR(first_b, first_a, 0.1 * first_a);
    for (const lod::Level& level : b.levels) {
        const Scene& l = level.scene;
        EXPECT_FLOAT_EQ(l.bounds.min_x, 0);
        EXPECT_FLOAT_EQ(l.bounds.max_x, 1);
        // As many positions as indices means the facets are unconnected again. The loop below
        // counts on it and reads corners 3t to 3t + 2 straight from the positions.
        ASSERT_EQ(l.positions.size(), l.indices.size());
        ASSERT_EQ(l.normals.size(), l.positions.size());
        // Each facet's corners carry its own face normal.
        for (size_t t = 0; t < triangles(l); ++t) {
            const Vec3 p0 = l.positions[3 * t], p1 = l.positions[3 * t + 1], p2 = l.positions[3 * t + 2];
            const double ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
            const double vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
            const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // A facet without area has no direction to compare; the negated test skips a NaN
            // length as well.
            if (!(len > 0)) continue;
            for (int c = 0; c < 3; ++c) {
                const Vec3 n = l.normals[3 * t + size_t(c)];
                // The dot product of the stored normal with the unit face normal is 1 when both
                // point the same way, so a flipped or smoothed normal fails.
                EXPECT_NEAR(n.x * nx / len + n.y * ny / len + n.z * nz / len, 1.0, 1e-3) << t;
            }
        }
    }

    Scene shaded = facets;
    // Same geometry and same normals as above; the flag alone makes the difference between several
    // levels and none.
    shaded.has_normals = 1;
    lod::Chain c;
    lod::build_lod_chain(c, shaded, nullptr, nullptr);
    EXPECT_TRUE(c.levels.empty());
}

TEST(LodChain, ViewChoiceWithHysteresis) {
    lod::Chain chain;
    fill_chain(chain, {0.001f, 0.004f, 0.016f});
    Bounds box;
    // The box reaches 0.1 along x, so an eye at 0.1 + d looks at it from exactly d away.
    box.min_x = box.min_y = box.min_z = -0.1f;
    box.max_x = box.max_y = box.max_z = 0.1f;
    Camera camera;
    camera.fov_y_radians = 1.5707964f;  // tan(fov / 2) = 1
    camera.near_z = 0.01f;
    // At distance D from the box a level's error e shows as 500 e / D pixels
    // on a viewport 1,000 tall; the tolerance is 2.5 pixels.
    auto at = [&](float d) {
        camera.eye = {0.1f + d, 0, 0};
        return camera;
    };
    // current is the level in use, with -2 for no choice yet, and keep asks to hold on to it. An
    // expected -1 means the source itself.
    struct Step {
        float distance;
        int current;
        bool keep;
        int expected;
    };
    const Step steps[] = {
        {1, -2, false, 1},    // 0.5, 2, 8 px: the view allows 0.005
        {0.5f, 1, false, 0},  // closer: only level 0 fits, at once
        {4, 0, false, 1},     // away: coarser only as far as half the tolerance allows
        {8, 1, false, 2},     // further: half the tolerance allows level 2
        {8, 1, true, 1},      // kept
        {0.01f, -2, false, -1},
    };
    // From no choice the full 2.5 pixels count. At distance 4 with level 0 in use the levels show
    // 0.125, 0.5 and 2 pixels; level 2 would fit 2.5 but not half of it, 1.25, so the choice stops
    // at 1. At 8 level 2 shows 1 pixel and is taken. At 0.01 even level 0 shows 50 pixels, so the
    // source is needed.
    for (const Step& s : steps)
        EXPECT_EQ(lod::lod_level_for_view(chain, box, at(s.distance), 1000, s.current, s.keep, 2.5f), s.expected)
            << s.distance << " from " << s.current;
    // Orthographic: 1000 e / (2 x 0.25).
    Camera ortho = camera;
    // Distance plays no part in this projection. The levels show 2, 8 and 32 pixels, and a
    // tolerance of 10 admits level 1.
    ortho.projection = 1;
    ortho.view_half_height = 0.25f;
    EXPECT_EQ(lod::lod_level_for_view(chain, box, ortho, 1000, -2, false, 10.f), 1);
}

TEST(LodChain, BudgetChoiceAndTheLevelInUse) {
    lod::Chain chain;
    fill_chain(chain, {0.001f, 0.004f});
    Scene source = flat_grid(64);
    const uint64_t fine = lod::scene_geometry_bytes(chain.levels[0].scene);
    // A budget of 0 means no limit, so the source is chosen just as when it fits exactly.
    EXPECT_EQ(lod::lod_level_for_budget(chain, source, 0), -1);
    EXPECT_EQ(lod::lod_level_for_budget(chain, source, lod::scene_geometry_bytes(source)), -1);
    EXPECT_EQ(lod::lod_level_for_budget(chain, source, fine), 0);
    // One byte short of level 0 moves the choice on to the next level, so the comparison is
    // inclusive.
    EXPECT_EQ(lod::lod_level_for_budget(chain, source, fine - 1), 1);
    EXPECT_EQ(lod::lod_level_for_budget(chain, source, 1), 1) << "below every level: the coarsest";

    source.textures.resize(2);
    source.textures[0].name = "albedo";
    source.nodes.resize(1);
    source.nodes[0].triangle_count = uint32_t(triangles(source));
    source.nodes[0].local_transform.m[12] = 3;
    AnimClip pose;
    pose.name = "Pose";
    pose.frame_count = 1;
    pose.poses = std::vector<BonePose>(1);
    source.clips = {pose};
    // The level has a clip of the same name but no poses of its own; those must come from the
    // source while the level is in use.
    chain.levels[1].scene.clips = {AnimClip{}};
    chain.levels[1].scene.clips[0].name = "Pose";
    chain.levels[1].scene.clips[0].frame_count = 1;
    Camera camera;
    camera.fov_y_radians = 1;
    camera.eye = {0, 0, 5};
    {
        // The view wants the source; a budget of one byte forces the coarsest.
        lod::LodUse use = lod::use_lod_level(source, chain, camera, 100, 0.01f, -2, false, 1);
        ASSERT_NE(use.level, nullptr);
        EXPECT_EQ(use.index, 1);
        EXPECT_TRUE(use.budget_limited);
        // Even the coarsest level is larger than one byte, so the budget both changed the choice
        // and is still exceeded.
        EXPECT_TRUE(use.over_budget);
        // Textures are moved to the level, not copied: while the level is in use the source has
        // none. Code that needs them must go through use.level.
        EXPECT_TRUE(source.textures.empty());
        ASSERT_EQ(use.level->textures.size(), 2u);
        EXPECT_EQ(use.level->textures[0].name, "albedo");
        // The source gets an id if it had none, and the level carries the same one, so both pass
        // for one scene.
        EXPECT_NE(source.scene_id, 0u);
        EXPECT_EQ(use.level->scene_id, source.scene_id);
        ASSERT_EQ(use.level->nodes.size(), 1u);
        EXPECT_EQ(use.level->nodes[0].local_transform.m[12], 3);
        // The pose data is shared storage, not an equal copy.
        EXPECT_TRUE(use.level->clips[0].poses.shares_with(source.clips[0].poses));
        EXPECT_FALSE(chain.mutex.try_lock()) << "the chain is held while a level is in use";
    }
    // The end of the scope gives everything back: the textures return to the source, and the level
    // loses its textures and its id.
    EXPECT_EQ(source.textures.size(), 2u);
    EXPECT_TRUE(chain.levels[1].scene.textures.empty());
    EXPECT_EQ(chain.levels[1].scene.scene_id, 0u);
    ASSERT_TRUE(chain.mutex.try_lock());
    // Must be released here, because the next use_lod_level takes the same lock.
    chain.mutex.unlock();
    // Also when an exception leaves the scope.
    try {
        lod::LodUse use = lod::use_lod_level(source, chain, camera, 100, 1.f, -2, false, 1);
        // Unwinding destroys the LodUse, so the textures come back without the drawing code having
        // to catch anything.
        throw std::runtime_error("drawing failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(source.textures.size(), 2u);
    // Without a budget and a view that needs the source, nothing is borrowed.
    camera.eye = {0.5f, 0.5f, 0.01f};
    // The eye is 0.01 above the sheet, where even level 0's error of 0.001 covers far more than
    // 0.1 pixels. A budget of 0 sets no limit, so the source is drawn and keeps its textures.
    lod::LodUse use = lod::use_lod_level(source, chain, camera, 1000, 0.1f, -2, false, 0);
    EXPECT_EQ(use.level, nullptr);
    EXPECT_EQ(use.index, -1);
    EXPECT_EQ(source.textures.size(), 2u);
}

TEST(LodChain, TheBunnyKeepsItsShapeAndItsHoles) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    // The sample mesh is fetched separately, so without it the test is skipped and does not fail.
    if (dir.empty()) GTEST_SKIP() << "draco's test data is not at hand";
    const std::vector<uint8_t> bytes = tw_test::read_sample(dir / "bun_zipper.ply");
    ASSERT_FALSE(bytes.empty());
    Result<Scene> bunny = mesh_decoders().decode(bytes, "", nullptr, nullptr);
    ASSERT_TRUE(bunny.ok()) << bunny.error();
    lod::Chain chain;
    lod::build_lod_chain(chain, *bunny, nullptr, nullptr);
    ASSERT_GE(chain.levels.size(), 3u);
    const Bounds& b = bunny->bounds;
    const float size = b.max_y - b.min_y;
    size_t last = triangles(*bunny);
    for (const lod::Level& level : chain.levels) {
        EXPECT_LT(triangles(level.scene), last);
        last = triangles(level.scene);
        // Surviving vertices keep their places, so the box can only shrink,
        // and by little while the error is small.
        const Bounds& l = level.scene.bounds;
        EXPECT_GE(l.min_x, b.min_x);
        EXPECT_LE(l.max_y, b.max_y);
        // The height is compared only while the error is under 1% of it; coarser levels may lose
        // more.
        if (level.error < 0.01f * size) {
            EXPECT_NEAR(l.max_y - l.min_y, size, 0.02f * size);
        }
    }
    // The bunny's open bottom keeps border edges at every level.
    for (const lod::Level& level : chain.levels) {
        std::map<std::pair<uint32_t, uint32_t>, int> edges;
        const Scene& s = level.scene;
        for (size_t t = 0; t < triangles(s); ++t)
            for (int e = 0; e < 3; ++e) {
                uint32_t a = s.indices[3 * t + size_t(e)], c = s.indices[3 * t + size_t((e + 1) % 3)];
                // The smaller index comes first, so the two triangles on an edge count towards one
                // entry although they run along it in opposite directions. An edge counted once is
                // a border. This needs levels that share vertices, since split corners would turn
                // every edge into a border.
                ++edges[{std::min(a, c), std::max(a, c)}];
            }
        const auto borders = std::count_if(edges.begin(), edges.end(), [](const auto& e) { return e.second == 1; });
        EXPECT_GT(borders, 10) << level.error;
    }
}
