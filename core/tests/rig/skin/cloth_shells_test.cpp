/*
 * Tests the welded topology that cloth detection and skinning work with, then the cloth steps
 * themselves. The shapes are built in code, except for one sample figure that gets a skirt added.
 * The cloth tests append the skirt last and note the vertex or triangle count beforehand, so
 * everything from that index on is cloth and the results can be checked against it. Two kinds of
 * mask occur: find_cloth_sets marks triangles, while cloth_bones and transfer_skin_to_cloth take
 * one flag per vertex.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rig/fit/fit_fixtures.h"
#include "rig/skin/skin_fixtures.h"
#include "tarnwick/rig/fit/autorig.h"
#include "tarnwick/rig/skin/cloth_shells.h"
#include "tarnwick/rig/skin/welded_topology.h"

using namespace tarnwick;
using namespace tw_fit_test;
using namespace tw_skin_test;

namespace {

// A cube of 24 vertices (four per face, split normals) and 12 triangles.
Scene split_cube() {
    Scene s;
    const Vec3 c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {0, 4, 7, 3}, {1, 2, 6, 5}, {3, 7, 6, 2}};
    std::vector<Vec3> p;
    std::vector<uint32_t> t;
    for (const auto& f : faces) {
        // Taken before the four corners are pushed, as the face's two triangles index from it.
        const uint32_t b = uint32_t(p.size());
        for (int k = 0; k < 4; ++k) p.push_back(c[f[k]]);
        t.insert(t.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    append_mesh(s, p, t);
    finish_bounds(s);
    return s;
}

// An open cone shell around the y axis through (x, z): radius r0 at y0 down
// to r1 at y1.
void add_skirt(Scene& s, float x, float z, float y0, float r0, float y1, float r1, int rings = 12, int segments = 32) {
    // Makes (rings + 1) * segments vertices and two triangles per cell, by default 416 and 768.
    // Both ends stay open. Indices count from the skirt's own first vertex, not from the scene's.
    std::vector<Vec3> p;
    std::vector<uint32_t> t;
    for (int i = 0; i <= rings; ++i) {
        const float f = float(i) / float(rings);
        const float y = y0 + (y1 - y0) * f, r = r0 + (r1 - r0) * f;
        for (int j = 0; j < segments; ++j) {
            const float a = 2 * kPi * float(j) / float(segments);
            p.push_back({x + r * std::cos(a), y, z + r * std::sin(a)});
        }
    }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // The remainder closes the ring: with 32 segments, j = 31 on ring 0 joins vertex 31 to
            // vertex 0, not to 32, which belongs to the next ring.
            const uint32_t a = uint32_t(i * segments + j), b = uint32_t(i * segments + (j + 1) % segments);
            t.insert(t.end(), {a, b, a + uint32_t(segments), b, b + uint32_t(segments), a + uint32_t(segments)});
        }
    append_mesh(s, p, t);
}

// CesiumMan turned to face +z (its legs apart along x), unrigged.
std::optional<Scene> man_facing_z() {
    std::optional<Scene> s = unrigged_sample(kDraco, kCesiumMan);
    if (!s) return s;
    std::vector<Vec3> p(s->positions.begin(), s->positions.end());
    // A quarter turn about y that takes +x to +z. It is a rotation, not a mirroring, so the
    // triangles keep their winding. The normals and tangents would still point the old way and are
    // dropped, and the bounds are computed anew because the skirt is placed from them.
    for (Vec3& v : p) v = {-v.z, v.y, v.x};
    s->positions = SharedVec<Vec3>(std::move(p));
    s->normals = SharedVec<Vec3>();
    s->nodes.clear();
    s->uvs = SharedVec<Vec2>();
    s->tangents = SharedVec<Vec4>();
    s->colors = SharedVec<Vec4>();
    s->triangle_materials = SharedVec<uint32_t>();
    finish_bounds(*s);
    return s;
}

}  // namespace

TEST(WeldedTopology, SplitCubeWeldsToEightCornersAndEighteenEdges) {
    const Scene s = split_cube();
    const WeldedTopology t = build_welded_topology(s);
    // The cube has 12 edges and each of its 6 faces adds a diagonal, 18 in all. Each is listed
    // from both ends, hence 36 neighbours. The strict ordering checked below also rules out
    // duplicates within a list.
    EXPECT_EQ(t.welded_count(), 8u);
    EXPECT_EQ(t.neighbours.size(), 36u);
    EXPECT_EQ(t.group_offsets.back(), 24u);
    for (size_t w = 0; w < 8; ++w)
        for (uint32_t i = t.neighbour_offsets[w] + 1; i < t.neighbour_offsets[w + 1]; ++i)
            EXPECT_LT(t.neighbours[i - 1], t.neighbours[i]);
    EXPECT_FALSE(t.has_mirror_plane);
    const int32_t near = t.nearest_vertex({0.9f, 0.95f, 1.2f});
    ASSERT_GE(near, 0);
    EXPECT_FLOAT_EQ(t.welded_positions[size_t(near)].x, 1.0f);
    EXPECT_FLOAT_EQ(t.welded_positions[size_t(near)].z, 1.0f);
    // Far outside, through the clamped border cell.
    EXPECT_GE(t.nearest_vertex({50, 50, 50}), 0);

    const WeldedTopology empty = build_welded_topology(Scene{});
    EXPECT_EQ(empty.welded_count(), 0u);
    EXPECT_EQ(empty.nearest_vertex({0, 0, 0}), -1);

    // A triangle whose corners weld together adds no edges.
    Scene d;
    add_triangle(d, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    finish_bounds(d);
    EXPECT_TRUE(build_welded_topology(d).neighbours.empty());
}

TEST(WeldedTopology, MirrorPlaneFromLeftRightPairs) {
    Scene s = two_leg_scene();
    const WeldedTopology t = build_welded_topology(s);
    ASSERT_TRUE(t.has_mirror_plane);
    EXPECT_NEAR(t.mirror_normal.x, 1.0f, 1e-5f);
    EXPECT_NEAR(t.mirror_point.x, 0.0f, 1e-5f);
    const int32_t l = s.bone_index("thigh_l"), r = s.bone_index("thigh_r");
    EXPECT_EQ(t.bone_mirror[size_t(l)], r);
    // A bone on the middle plane is its own mirror.
    EXPECT_EQ(t.bone_mirror[0], 0);
}

TEST(ClothShells, OnePieceOrAFlatModelGivesNoSets) {
    EXPECT_TRUE(find_cloth_sets(Scene{}).empty());
    EXPECT_TRUE(find_cloth_sets(sphere_scene()).empty());
    Scene flat;
    add_triangle(flat, {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    finish_bounds(flat);
    EXPECT_TRUE(find_cloth_sets(flat).empty());
    // Even where no cloth is found, the mask has one entry per triangle.
    EXPECT_EQ(last_cloth_set(sphere_scene()).size(), sphere_scene().indices.size() / 3);
}

TEST(ClothShells, ClosestPointAndInfluenceHelpers) {
    struct Case {
        Vec3 p;
        Vec3 point;
        float u, v, w;
    };
    // The weights u, v and w belong to corners a, b and c. Above the face, the point lands at
    // (0.25, 0.25), which leaves 1 - 0.25 - 0.25 = 0.5 for a.
    const Case cases[] = {
        {{-1, -1, 0}, {0, 0, 0}, 1, 0, 0},       // corner a
        {{0.5f, -1, 0}, {0.5f, 0, 0}, 0.5f, 0.5f, 0},  // edge ab
        {{0.25f, 0.25f, 3}, {0.25f, 0.25f, 0}, 0.5f, 0.25f, 0.25f},  // face
        {{0, 2, 0}, {0, 1, 0}, 0, 0, 1},         // corner c
    };
    for (const Case& c : cases) {
        const TrianglePoint q = closest_point_on_triangle(c.p, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        EXPECT_NEAR(q.point.x, c.point.x, 1e-6f);
        EXPECT_NEAR(q.point.y, c.point.y, 1e-6f);
        EXPECT_NEAR(q.u, c.u, 1e-6f);
        EXPECT_NEAR(q.v, c.v, 1e-6f);
        EXPECT_NEAR(q.w, c.w, 1e-6f);
    }
    // Five entries have to fit four slots, with the heaviest, bone 2, in front. Whichever entry
    // goes, the rest add up to more than 1, so they must be scaled down.
    const SkinInfluence s = to_skin_influence({{1, 1}, {2, 4}, {3, 2}, {4, 2}, {5, 1}});
    EXPECT_EQ(s.bones[0], 2);
    EXPECT_NEAR(s.weights[0] + s.weights[1] + s.weights[2] + s.weights[3], 1.0f, 1e-6f);
    EXPECT_EQ(to_skin_influence({}).weights[0], 0.0f);
}

TEST(ClothShells, ClothBonesAreUnnamedBonesNearerTheClothAndTheirChildren) {
    Scene s = two_leg_scene();
    // Has to be read before the skirt is added, and the mask sized after it, or the flags would
    // not line up with the vertices.
    const uint32_t first_cloth = uint32_t(s.positions.size());
    add_skirt(s, 0, 0, 0.8f, 0.25f, 0.4f, 0.35f);
    finish_bounds(s);
    std::vector<uint8_t> mask(s.positions.size(), 0);
    for (size_t v = first_cloth; v < mask.size(); ++v) mask[v] = 1;
    const int32_t flap = add_test_bone(s, "flap", 1, {0.35f, 0.45f, 0});
    const int32_t flap_tip = add_test_bone(s, "flap_tip", flap, {0.36f, 0.4f, 0});
    const std::vector<uint8_t> flags = cloth_bones(s, mask);
    ASSERT_EQ(flags.size(), s.bones.size());
    for (size_t b = 0; b < flags.size(); ++b)
        EXPECT_EQ(flags[b], int32_t(b) == flap || int32_t(b) == flap_tip ? 1 : 0) << s.bones[b].name;
    // A mask that does not match the vertex count marks no bone at all.
    EXPECT_EQ(cloth_bones(s, std::vector<uint8_t>(3, 1)), std::vector<uint8_t>(s.bones.size(), 0));

    EXPECT_FALSE(transfer_skin_to_cloth(s, mask));  // no skin yet
    AutorigOptions options;
    // Binding leaves the cloth bones out, and only then does the transfer have a skin to work
    // from; the call above shows it refusing without one.
    options.skip_bones = flags;
    ASSERT_TRUE(bind_skin(s, nullptr, options));
    ASSERT_TRUE(transfer_skin_to_cloth(s, mask));
    for (size_t v = first_cloth; v < mask.size(); ++v) {
        float sum = 0;
        for (float w : s.skin[v].weights) sum += w;
        EXPECT_NEAR(sum, 1.0f, 1e-3f) << v;
    }
}

// A skirt around CesiumMan's legs is set aside; the body fits without it and
// the skirt follows the legs.
TEST(ClothShells, CesiumManSkirtIsSetAsideAndFollowsTheThighs) {
    std::optional<Scene> man = man_facing_z();
    if (!man) GTEST_SKIP() << kCesiumMan << " not in the sample cache";
    Scene s = *man;
    const Bounds b = s.bounds;
    const float H = b.max_y - b.min_y;
    const float cx = (b.min_x + b.max_x) / 2, cz = (b.min_z + b.max_z) / 2;
    const size_t body_tris = s.indices.size() / 3;
    const uint32_t first_skirt = uint32_t(s.positions.size());
    add_skirt(s, cx, cz, b.min_y + 0.52f * H, 0.16f * H, b.min_y + 0.3f * H, 0.2f * H);
    finish_bounds(s);
    const size_t skirt_tris = s.indices.size() / 3 - body_tris;

    const std::vector<std::vector<uint8_t>> sets = find_cloth_sets(s);
    ASSERT_EQ(sets.size(), 1u);
    // Every marked triangle lies past the body and their number equals the skirt's, so together
    // the checks say that exactly the skirt was marked.
    size_t marked = 0;
    for (size_t t = 0; t < sets[0].size(); ++t) {
        marked += sets[0][t];
        if (sets[0][t]) { EXPECT_GE(t, body_tris); }
    }
    EXPECT_EQ(marked, skirt_tris);

    AutorigReport report;
    // The sets found above are not handed over; autorig gets a default request and the whole
    // model, skirt included.
    ASSERT_TRUE(autorig(s, &report, AutorigRequest{})) << report.message;
    ASSERT_EQ(s.skin.size(), s.positions.size());
    size_t on_legs = 0, skirt_vertices = 0;
    for (size_t v = first_skirt; v < s.positions.size(); ++v) {
        ++skirt_vertices;
        float sum = 0;
        for (float w : s.skin[v].weights) sum += w;
        EXPECT_NEAR(sum, 1.0f, 1e-3f) << v;
        // The first slot is taken as the leading bone, and rfind with position 0 tests for a
        // prefix, which covers both sides. Of 416 skirt vertices, more than 312 have to be led
        // this way.
        const std::string& name = s.bones[s.skin[v].bones[0]].name;
        if (name.rfind("thigh_", 0) == 0 || name.rfind("calf_", 0) == 0 || name == "pelvis") ++on_legs;
    }
    std::printf("skirt: source %d, %llu set aside, %zu of %zu vertices led by a leg or the pelvis\n",
                int(report.source), (unsigned long long)report.part_triangles, on_legs, skirt_vertices);
    EXPECT_GT(on_legs, skirt_vertices * 3 / 4);
}
