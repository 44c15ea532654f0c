/*
 * Checks the ray and vertex passes behind guide placement, and the splitting of such work over
 * threads. A ray gathers its hits with the triangles, entering and leaving hits bound stretches of
 * solid, and the middle of the chosen stretch is the point inside the body. The plain and
 * eight-wide forms must return exactly equal results, on a mesh as loaded and on one subdivided to
 * a size that several threads share. The last test pins down where chunks begin, that items are
 * visited once, and how an exception travels back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "rig/fit/fit_fixtures.h"
#include "tarnwick/rig/fit/guide_fit.h"
#include "tarnwick/rig/fit/inside_ray.h"
#include "tarnwick/rig/fit/parallel_ranges.h"

using namespace tarnwick;
using namespace tw_fit_test;

namespace {

// The box with every triangle's winding reversed: all hits count as leaving.
Scene reversed(Scene s) {
    std::vector<uint32_t> idx(s.indices.begin(), s.indices.end());
    // Swapping two corners turns (a, b, c) into (a, c, b), which flips the facing and leaves the
    // shape alone. The scene came in by value, so the caller's box keeps its winding.
    for (size_t t = 0; t + 2 < idx.size(); t += 3) std::swap(idx[t + 1], idx[t + 2]);
    s.indices = SharedVec<uint32_t>(std::move(idx));
    return s;
}

// Vertices subdivided until there are at least `count`, so that the vertex
// and triangle passes run on several threads: every triangle split in four.
Scene subdivided(const Scene& in, size_t count) {
    std::vector<Vec3> p(in.positions.begin(), in.positions.end());
    std::vector<uint32_t> t(in.indices.begin(), in.indices.end());
    // A pass adds three vertices per triangle and makes four triangles of it: 3 vertices and 1
    // triangle become 6 and 4, then 18 and 16. Midpoints are not shared between neighbours. The
    // input needs at least one triangle, since nothing else adds vertices.
    while (p.size() < count) {
        std::vector<uint32_t> next;
        for (size_t k = 0; k + 2 < t.size(); k += 3) {
            const uint32_t a = t[k], b = t[k + 1], c = t[k + 2];
            // The three indices are taken before the pushes, so the midpoints must be appended in
            // the order ab, bc, ca.
            const uint32_t ab = uint32_t(p.size()), bc = ab + 1, ca = ab + 2;
            p.push_back({(p[a].x + p[b].x) / 2, (p[a].y + p[b].y) / 2, (p[a].z + p[b].z) / 2});
            p.push_back({(p[b].x + p[c].x) / 2, (p[b].y + p[c].y) / 2, (p[b].z + p[c].z) / 2});
            p.push_back({(p[c].x + p[a].x) / 2, (p[c].y + p[a].y) / 2, (p[c].z + p[a].z) / 2});
            // Three corner triangles and the middle one, all wound like the original, so entering
            // and leaving hits keep their meaning.
            next.insert(next.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
        }
        t = std::move(next);
    }
    // The copied bounds still hold, because midpoints never leave the triangles they came from.
    Scene s = in;
    s.positions = SharedVec<Vec3>(std::move(p));
    s.indices = SharedVec<uint32_t>(std::move(t));
    return s;
}

}  // namespace

TEST(InsideRay, PointsInsideTheBody) {
    // A slab: its back lies within a fifth of its largest side behind its front.
    const Scene box = box_scene({-1, -1, -0.15f}, {1, 1, 0.15f});
    // The torso's back is 1.0 behind the first crossing at z = 1, within a fifth of the largest
    // side (10 / 5 = 2). Both stretches therefore compete, and the torso's 0.6 beats the arm's
    // 0.2, giving the middle z = 0.3.
    Scene body = box_scene({-5, -5, 0}, {5, 5, 0.6f});  // a thin arm in front of a thick torso
    add_box(body, {-0.1f, -0.1f, 0.8f}, {0.1f, 0.1f, 1.0f});
    finish_bounds(body);
    // Here the largest side is 6.2, so the reach is 1.24, while the torso starts 4.2 behind the
    // arm's front. Only the arm is left, and its middle is z = 5.1.
    Scene far_torso = box_scene({-0.1f, -0.1f, 5.0f}, {0.1f, 0.1f, 5.2f});  // an arm far in front
    add_box(far_torso, {-1, -1, -1}, {1, 1, 1});
    finish_bounds(far_torso);
    // A lone triangle yields one hit with nothing to pair it with; the hit itself is then the
    // answer.
    Scene grazed;
    add_triangle(grazed, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    finish_bounds(grazed);
    Scene cloud;
    cloud.positions = SharedVec<Vec3>(std::vector<Vec3>{{0, 0, 0}, {1, 1, 1}});
    finish_bounds(cloud);
    // A null scene selects the box with reversed winding, which is built after this table.
    struct Case {
        const char* what;
        const Scene* scene;
        Ray ray;
        bool hit;
        Vec3 expected;
    } cases[] = {
        {"through a closed box", &box, {{0.2f, 0.3f, 5}, {0, 0, -1}}, true, {0.2f, 0.3f, 0}},
        {"the direction's length does not matter", &box, {{0.2f, 0.3f, 5}, {0, 0, -2}}, true, {0.2f, 0.3f, 0}},
        {"reversed winding pairs the hits", nullptr, {{0.2f, 0.3f, 5}, {0, 0, -1}}, true, {0.2f, 0.3f, 0}},
        {"an arm before the torso: the thicker stretch", &body, {{0, 0, 5}, {0, 0, -1}}, true, {0, 0, 0.3f}},
        {"a torso too far behind the first crossing", &far_torso, {{0, 0, 9}, {0, 0, -1}}, true, {0, 0, 5.1f}},
        {"a grazed single triangle", &grazed, {{0.25f, 0.25f, 1}, {0, 0, -1}}, true, {0.25f, 0.25f, 0}},
        {"a miss", &box, {{5, 5, 5}, {0, 0, -1}}, false, {}},
        {"a zero direction", &box, {{0, 0, 5}, {0, 0, 0}}, false, {}},
        {"a NaN direction", &box, {{0, 0, 5}, {NAN, 0, -1}}, false, {}},
        {"a point cloud", &cloud, {{0, 0, 5}, {0, 0, -1}}, false, {}},
    };
    const Scene flipped = reversed(box);
    for (const Case& c : cases) {
        const Scene& s = c.scene ? *c.scene : flipped;
        for (VectorForm form : {VectorForm::plain, VectorForm::eight_wide}) {
            // The sevens are a marker: a miss must leave the output as the caller had it.
            Vec3 out{7, 7, 7};
            EXPECT_EQ(inside_point_along_ray(s, c.ray, out, form), c.hit) << c.what;
            if (!c.hit) {
                EXPECT_EQ(out.x, 7.0f) << c.what;  // untouched
                continue;
            }
            EXPECT_NEAR(distance(out, c.expected), 0.0f, 1e-5f) << c.what;
        }
        Vec3 member{7, 7, 7};
        EXPECT_EQ(s.inside_point_along_ray(c.ray, member), c.hit) << c.what;
    }
}

TEST(InsideRay, NodeTransformsAndRanges) {
    Scene s = box_scene({-1, -1, -1}, {1, 1, 1});
    add_box(s, {-1, -1, 10}, {1, 1, 12});  // triangles 12..23, in no node
    finish_bounds(s);
    SceneNode node;
    node.first_triangle = 0;
    node.triangle_count = 12;
    node.first_vertex = 0;
    node.vertex_count = 8;
    // Element 12 is the x translation of a column-major matrix. The stored box spans x from -1 to
    // 1, so the ray at x = 3 meets it only if the pending transform is applied, and the answer has
    // to come back in moved coordinates.
    node.pending_transform.m[12] = 3;  // moved +3 along x
    s.nodes.push_back(node);
    Vec3 out;
    ASSERT_TRUE(s.inside_point_along_ray({{3, 0, 20}, {0, 0, -1}}, out));
    EXPECT_NEAR(out.x, 3.0f, 1e-5f);
    EXPECT_NEAR(out.z, 0.0f, 1e-5f);  // the box in no node is not tested
    // A node range past the index list is clamped, not read.
    s.nodes[0].triangle_count = 1000000;
    EXPECT_TRUE(s.inside_point_along_ray({{3, 0, 20}, {0, 0, -1}}, out));
    // A start beyond the last triangle leaves an empty range. Three times this value no longer
    // fits in 32 bits, so it must not be turned into an index first.
    s.nodes[0].first_triangle = 4000000000u;
    EXPECT_FALSE(s.inside_point_along_ray({{3, 0, 20}, {0, 0, -1}}, out));
}

TEST(InsideRay, HitsAreCapped) {
    // A stack of 6,000 coplanar slivers: the ray gathers only the nearest.
    Scene s;
    std::vector<Vec3> p;
    std::vector<uint32_t> t;
    for (uint32_t k = 0; k < 6000; ++k) {
        // The ray comes down from z = 10, so the last slivers added are the nearest. Keeping the
        // first hits found would retain the wrong ones; later hits have to displace farther ones.
        const float z = float(k) * 1e-4f;
        p.insert(p.end(), {{-1, -1, z}, {1, -1, z}, {0, 1, z}});
        t.insert(t.end(), {3 * k, 3 * k + 1, 3 * k + 2});
    }
    append_mesh(s, p, t);
    finish_bounds(s);
    std::vector<RayHit> hits;
    cast_ray(s, 0, 6000, {{0, 0, 10}, {0, 0, -1}}, hits);
    ASSERT_EQ(hits.size(), kRayHitCap);
    // The kept slivers are the last kRayHitCap, the farthest of them at z = (6000 - kRayHitCap) *
    // 1e-4. The extra 1e-3 absorbs float rounding.
    for (const RayHit& h : hits) EXPECT_LE(h.t, 10.0f - (6000 - kRayHitCap) * 1e-4f + 1e-3f);
    EXPECT_TRUE(triangle_arrays(s, 7000, 5).p0x.empty());
    // Only triangles 5998 and 5999 remain, so the count is 2, yet the arrays are padded to a full
    // group of eight.
    EXPECT_EQ(triangle_arrays(s, 5998, 10).count, 2u);
    EXPECT_EQ(triangle_arrays(s, 5998, 10).p0x.size(), 8u);
}

TEST(VectorForms, PlainAndEightWideAgree) {
    std::optional<Scene> man = unrigged_sample(kDraco, kCesiumMan);
    if (!man) GTEST_SKIP() << kCesiumMan << " not in the sample cache";
    if (!eight_wide_available()) GTEST_SKIP() << "the processor or the OS offers no AVX2 here";
    // Large enough that the passes run on several threads where there are.
    const Scene big = subdivided(*man, 200000);
    for (const Scene* s : {static_cast<const Scene*>(&*man), &big}) {
        // Forward is +x because that is the way this figure faces.
        const BodyFrame frame = body_frame(*s, {0, 1, 0}, {1, 0, 0});
        ASSERT_TRUE(frame.valid);
        const BodyCoords c = body_coords(*s, frame);
        const SideExtremes a = side_extremes(c, 0.45f * frame.height, VectorForm::plain);
        const SideExtremes b = side_extremes(c, 0.45f * frame.height, VectorForm::eight_wide);
        // Exact comparison is intended, also for the vertex indices: both forms must settle equal
        // values on the same vertex.
        EXPECT_EQ(a.left_value, b.left_value);
        EXPECT_EQ(a.left_vertex, b.left_vertex);
        EXPECT_EQ(a.right_value, b.right_value);
        EXPECT_EQ(a.right_vertex, b.right_vertex);
        const GroundBand ga = ground_band_sums(c, 0.05f * frame.height, VectorForm::plain);
        const GroundBand gb = ground_band_sums(c, 0.05f * frame.height, VectorForm::eight_wide);
        // Float sums depend on the order of the additions, so equal sums mean both forms add in an
        // equivalent order, with threads or without.
        EXPECT_EQ(ga.left_sum, gb.left_sum);
        EXPECT_EQ(ga.right_sum, gb.right_sum);
        EXPECT_EQ(ga.left_count, gb.left_count);
        // Guards against the sums agreeing merely because no vertex fell in the band.
        EXPECT_GT(ga.left_count + ga.right_count, 0u);
        std::array<Vec3, kGuideCount> joints;
        // Arbitrary points on a slanted line, from (0, -0.3, 0.02) to (1.2, 0.3, 0.02), so that
        // distances of many sizes are compared.
        for (size_t j = 0; j < kGuideCount; ++j) joints[j] = {0.1f * float(j), 0.05f * float(j) - 0.3f, 0.02f};
        EXPECT_EQ(nearest_vertex_distances(c, joints, VectorForm::plain),
                  nearest_vertex_distances(c, joints, VectorForm::eight_wide));
        const AutorigGuides pa = solve_limb_pose(*s, {0, 1, 0}, {1, 0, 0}, VectorForm::plain);
        const AutorigGuides pb = solve_limb_pose(*s, {0, 1, 0}, {1, 0, 0}, VectorForm::eight_wide);
        EXPECT_EQ(pa.positions[GuideWristL].z, pb.positions[GuideWristL].z);
        EXPECT_EQ(pa.positions[GuideKneeR].z, pb.positions[GuideKneeR].z);
        for (float y : {0.2f, 0.8f, 1.3f}) {
            // The ray starts in front of the figure and runs back through it at three heights,
            // slightly tilted: at x = 0 its z has gone from 0.02 to 0.04.
            const Ray ray{{2, y, 0.02f}, {-1, 0, 0.01f}};
            std::vector<RayHit> ha, hb;
            cast_ray(*s, 0, s->indices.size() / 3, ray, ha, VectorForm::plain);
            cast_ray(*s, 0, s->indices.size() / 3, ray, hb, VectorForm::eight_wide);
            ASSERT_EQ(ha.size(), hb.size()) << y;
            for (size_t i = 0; i < ha.size(); ++i) {
                EXPECT_EQ(ha[i].t, hb[i].t) << y;
                EXPECT_EQ(ha[i].entering, hb[i].entering) << y;
            }
            EXPECT_FALSE(ha.empty()) << y;
        }
    }
}

TEST(ParallelRanges, ChunksFallOnGroupsOfEight) {
    struct Case {
        uint64_t count, grain, hardware, chunks;
    } cases[] = {
        {0, 65536, 8, 1},          // count 0 runs inline once
        {100, 65536, 8, 1},
        {200000, 65536, 8, 3},
        {200000, 65536, 0, 1},     // a report of 0 threads counts as 1
        {20, 1, 8, 8},             // later chunks may be empty
    };
    for (const Case& c : cases) {
        // The count is divided by the grain, then held between 1 and the thread count: 200000 /
        // 65536 gives 3, 100 / 65536 is raised to 1, and 20 / 1 is cut to 8.
        const uint64_t chunks = parallel_range_count(c.count, c.grain, c.hardware);
        EXPECT_EQ(chunks, c.chunks) << c.count;
        EXPECT_EQ(parallel_range_first(c.count, chunks, 0), 0u);
        // Asking for the chunk one past the last gives the end of the range, so chunk i always
        // runs from first(i) to first(i + 1).
        EXPECT_EQ(parallel_range_first(c.count, chunks, chunks), c.count);
        for (uint64_t i = 1; i < chunks; ++i) {
            const uint64_t first = parallel_range_first(c.count, chunks, i);
            EXPECT_TRUE(first % 8 == 0 || first == c.count) << c.count << " chunk " << i;
            EXPECT_LE(parallel_range_first(c.count, chunks, i - 1), first);
        }
    }
    // Twenty items make only three groups, of 8, 8 and 4, so at most three of the eight chunks
    // have work. The last one takes 16..20.
    EXPECT_EQ(parallel_range_first(20, 8, 7), 16u);
    EXPECT_EQ(parallel_range_first(20, 8, 6), 16u);  // empty: 16..16

    // Every item once, whatever the thread count; a body's exception comes
    // back after every chunk has run.
    std::vector<int> seen(300000, 0);
    parallel_ranges(seen.size(), 1000, [&](uint64_t first, uint64_t end, uint64_t) {
        // The increments need no lock because the chunks do not overlap. A skipped item would stay
        // 0 and a repeated one reach 2, and the count of ones below catches both.
        for (uint64_t i = first; i < end; ++i) ++seen[i];
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(seen.size()));
    // Sized with the same count and grain as the call below, so every chunk number has its own
    // slot.
    std::vector<int> ran(parallel_range_threads(300000, 1000), 0);
    EXPECT_THROW(parallel_ranges(300000, 1000,
                                 [&](uint64_t, uint64_t, uint64_t chunk) {
                                     ran[chunk] = 1;
                                     // Chunk 0 marks itself before throwing, so a zero left in ran
                                     // would mean that some chunk was abandoned because of the
                                     // failure.
                                     if (chunk == 0) throw std::runtime_error("body failed");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), 1), std::ptrdiff_t(ran.size()));
}
