#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/ray_pick.h"

using namespace tarnwick;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Scene triangles(std::vector<Vec3> positions) {
    Scene s;
    std::vector<uint32_t> idx(positions.size());
    for (uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
    Bounds b;
    for (const Vec3& p : positions) {
        b.min_x = std::fmin(b.min_x, p.x), b.min_y = std::fmin(b.min_y, p.y), b.min_z = std::fmin(b.min_z, p.z);
        b.max_x = std::fmax(b.max_x, p.x), b.max_y = std::fmax(b.max_y, p.y), b.max_z = std::fmax(b.max_z, p.z);
    }
    s.positions = std::move(positions);
    s.indices = std::move(idx);
    s.bounds = b;
    return s;
}

SceneNode node_of(uint32_t first, uint32_t count, Mat4 pending = {}) {
    SceneNode n;
    n.first_triangle = first;
    n.triangle_count = count;
    n.pending_transform = pending;
    return n;
}

Mat4 translate(float x, float y, float z) {
    Mat4 m;
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
}

// Brute force in double precision over world-space corners: the plane hit
// of each triangle, kept when its barycentric coordinates are inside.
struct Brute {
    double t = std::numeric_limits<double>::infinity();
    int64_t triangle = -1;
};

Brute brute_force(const Scene& s, const Ray& r) {
    Brute best;
    const uint64_t total = s.indices.size() / 3;
    auto world = [&](uint64_t t, int k) {
        Vec3 p = s.positions[s.indices[t * 3 + k]];
        for (const SceneNode& n : s.nodes) {
            if (t >= n.first_triangle && t < uint64_t(n.first_triangle) + n.triangle_count) {
                const Vec4 w = mat4_mul_vec4(n.pending_transform, Vec4{p.x, p.y, p.z, 1});
                return Vec3{w.x, w.y, w.z};
            }
        }
        return p;
    };
    for (uint64_t t = 0; t < total; ++t) {
        const Vec3 a = world(t, 0), b = world(t, 1), c = world(t, 2);
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double denom = nx * r.direction.x + ny * r.direction.y + nz * r.direction.z;
        if (std::fabs(denom) < 1e-9) continue;
        const double tt = (nx * (a.x - r.origin.x) + ny * (a.y - r.origin.y) + nz * (a.z - r.origin.z)) / denom;
        if (!(tt > 1e-5)) continue;
        const double px = r.origin.x + tt * r.direction.x - a.x, py = r.origin.y + tt * r.direction.y - a.y,
                     pz = r.origin.z + tt * r.direction.z - a.z;
        // Barycentric coordinates from the Gram matrix.
        const double d00 = ux * ux + uy * uy + uz * uz, d01 = ux * vx + uy * vy + uz * vz,
                     d11 = vx * vx + vy * vy + vz * vz;
        const double d20 = px * ux + py * uy + pz * uz, d21 = px * vx + py * vy + pz * vz;
        const double det = d00 * d11 - d01 * d01;
        const double v = (d11 * d20 - d01 * d21) / det, w = (d00 * d21 - d01 * d20) / det;
        if (v < 0 || w < 0 || v + w > 1) continue;
        if (tt < best.t) best = {tt, int64_t(t)};
    }
    return best;
}

}  // namespace

TEST(RayPick, MatchesABruteForceOverRandomScenes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-5, 5), small(-0.8f, 0.8f);
    int hits = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<Vec3> p;
        for (int t = 0; t < 60; ++t) {
            const Vec3 c{coord(rng), coord(rng), coord(rng)};
            for (int k = 0; k < 3; ++k) p.push_back({c.x + small(rng), c.y + small(rng), c.z + small(rng)});
        }
        Scene s = triangles(std::move(p));
        if (round % 2 == 1) {  // half the scenes move their second node
            s.nodes.push_back(node_of(0, 30));
            s.nodes.push_back(node_of(30, 30, translate(0.5f, -0.25f, 1)));
        }
        for (int k = 0; k < 50; ++k) {
            const Ray r{{coord(rng), coord(rng), 9}, {coord(rng) * 0.1f, coord(rng) * 0.1f, -1}};
            const Brute expect = brute_force(s, r);
            PickHit hit;
            const bool got = pick_scene(s, r, hit);
            ASSERT_EQ(got, expect.triangle >= 0) << round << " " << k;
            if (!got) continue;
            ++hits;
            EXPECT_EQ(int64_t(hit.triangle), expect.triangle);
            const double t = (hit.point.z - r.origin.z) / r.direction.z;
            EXPECT_NEAR(t, expect.t, 1e-3);
            EXPECT_LE(hit.normal.x * r.direction.x + hit.normal.y * r.direction.y + hit.normal.z * r.direction.z, 0);
            EXPECT_EQ(hit.node, s.nodes.empty() ? 0u : (hit.triangle < 30 ? 0u : 1u));
        }
    }
    EXPECT_GT(hits, 100);  // the rounds must actually exercise hits
}

TEST(RayPick, EdgeCases) {
    // One triangle in the plane z = 0 and a second right behind it at z = -1.
    Scene s = triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, -1}, {0, 1, -1}});
    Vec3 point, normal;
    uint64_t tri = 99;

    struct Case {
        const char* what;
        Ray ray;
        bool hit;
        uint64_t triangle;
    };
    const Case cases[] = {
        {"straight down on the first", {{0.25f, 0.25f, 1}, {0, 0, -1}}, true, 0},
        {"zero direction", {{0.25f, 0.25f, 1}, {0, 0, 0}}, false, 0},
        {"infinite direction", {{0.25f, 0.25f, 1}, {0, 0, -kInf}}, false, 0},
        {"NaN direction", {{0.25f, 0.25f, 1}, {0, kNaN, -1}}, false, 0},
        {"NaN origin", {{kNaN, 0.25f, 1}, {0, 0, -1}}, false, 0},
        {"grazes the u = 0 edge", {{0, 0.5f, 1}, {0, 0, -1}}, true, 0},
        {"grazes the u + v = 1 edge", {{0.5f, 0.5f, 1}, {0, 0, -1}}, true, 0},
        {"parallel to the triangles", {{-1, 0.25f, 0}, {1, 0, 0}}, false, 0},
        {"starts on the first, hits the second", {{0.25f, 0.25f, 0}, {0, 0, -1}}, true, 1},
        {"from behind", {{0.25f, 0.25f, -3}, {0, 0, 1}}, true, 1},
        {"misses beside", {{2, 2, 1}, {0, 0, -1}}, false, 0},
    };
    for (const Case& c : cases) {
        tri = 99;
        const bool got = ray_hit_scene(s, c.ray, point, normal, tri);
        EXPECT_EQ(got, c.hit) << c.what;
        if (got) {
            EXPECT_EQ(tri, c.triangle) << c.what;
            // The normal faces the ray's origin.
            EXPECT_LT(normal.x * c.ray.direction.x + normal.y * c.ray.direction.y + normal.z * c.ray.direction.z, 0)
                << c.what;
        } else {
            EXPECT_EQ(tri, 99u) << c.what << ": outputs untouched";
        }
    }

    // Two triangles at the same distance: the lower index wins.
    Scene twins = triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ASSERT_TRUE(ray_hit_scene(twins, {{0.25f, 0.25f, 1}, {0, 0, -1}}, point, normal, tri));
    EXPECT_EQ(tri, 0u);

    // Invalid bounds do not stop an untransformed scene from being tested.
    Scene unbounded = s;
    unbounded.bounds = Bounds{};
    EXPECT_TRUE(ray_hit_scene(unbounded, {{0.25f, 0.25f, 1}, {0, 0, -1}}, point, normal, tri));

    // Scenes without positions or triangles.
    Scene empty;
    EXPECT_FALSE(ray_hit_scene(empty, {{0, 0, 1}, {0, 0, -1}}, point, normal, tri));
    Scene no_triangles = s;
    no_triangles.indices = std::vector<uint32_t>{};
    EXPECT_FALSE(ray_hit_scene(no_triangles, {{0.25f, 0.25f, 1}, {0, 0, -1}}, point, normal, tri));
}

TEST(RayPick, NodesAndTheirPendingTransforms) {
    Scene s = triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, -1}, {0, 1, -1}});
    PickHit hit;
    const Ray down{{0.25f, 0.25f, 1}, {0, 0, -1}};

    // A triangle outside every node's range reports node 0.
    s.nodes = {node_of(1, 1)};
    ASSERT_TRUE(pick_scene(s, down, hit));
    EXPECT_EQ(hit.triangle, 0u);
    EXPECT_EQ(hit.node, 0u);

    // Moving the node of triangle 1 to x + 5: once any node is transformed,
    // triangles outside every range are not tested at all.
    s.nodes = {node_of(1, 1, translate(5, 0, 0))};
    EXPECT_FALSE(pick_scene(s, down, hit));
    ASSERT_TRUE(pick_scene(s, {{5.25f, 0.25f, 1}, {0, 0, -1}}, hit));
    EXPECT_EQ(hit.triangle, 1u);
    EXPECT_NEAR(hit.point.x, 5.25f, 1e-6);
    EXPECT_NEAR(hit.point.z, -1, 1e-6);

    // A singular pending transform is tested as untransformed.
    Mat4 flat;
    flat.m[0] = flat.m[5] = flat.m[10] = 0;
    s.nodes = {node_of(0, 2, flat), node_of(0, 0, translate(1, 0, 0))};
    ASSERT_TRUE(pick_scene(s, down, hit));
    EXPECT_EQ(hit.triangle, 0u);
}

// Nodes passed over: the ray meets what lies behind them; a node past the
// end of the list is tested; passing over every node meets nothing.
TEST(RayPick, PassedOverNodesLeaveWhatLiesBehind) {
    Scene s = triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, -1}, {0, 1, -1}});
    s.nodes = {node_of(0, 1), node_of(1, 1)};
    const Ray down{{0.25f, 0.25f, 1}, {0, 0, -1}};
    struct Case {
        const char* what;
        std::vector<uint8_t> skipped;
        bool hit;
        uint64_t triangle;
    } cases[] = {
        {"none passed over", {}, true, 0},
        {"the near node", {1}, true, 1},
        {"the far node", {0, 1}, true, 0},
        {"both", {1, 1}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 point, normal;
        uint64_t triangle = 99;
        ASSERT_EQ(ray_hit_scene(s, down, c.skipped, point, normal, triangle), c.hit);
        if (c.hit) { EXPECT_EQ(triangle, c.triangle); }
    }
}

TEST(RayPick, VolumeAgainstTriangles) {
    Scene s = triangles({{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}});
    s.volume.width = s.volume.height = s.volume.depth = 2;
    s.volume.density = std::vector<float>(8, 50.0f);
    s.volume.placement = translate(-0.5f, -0.5f, 2);  // unit cube at z 2..3
    s.nodes = {node_of(0, 1)};
    s.volume.extra = 7;  // names no node
    uint32_t node = 99;
    Vec3 point;

    // In front of the triangle: the volume wins, reporting node 0.
    ASSERT_TRUE(pick_scene_with_volume(s, {{-0.25f, -0.25f, 5}, {0, 0, -1}}, node, point));
    EXPECT_GT(point.z, 2.0f);
    EXPECT_LE(point.z, 3.0f);
    EXPECT_EQ(node, 0u);

    // Behind the triangle (seen from below): the triangle wins.
    ASSERT_TRUE(pick_scene_with_volume(s, {{-0.25f, -0.25f, -5}, {0, 0, 1}}, node, point));
    EXPECT_NEAR(point.z, 0, 1e-6);

    // Beside the triangle, only the volume.
    s.volume.placement = translate(3, 3, 2);
    ASSERT_TRUE(pick_scene_with_volume(s, {{3.5f, 3.5f, 5}, {0, 0, -1}}, node, point));
    EXPECT_GT(point.z, 2.0f);

    // A volume with fewer densities than its size says is never read.
    s.volume.density = std::vector<float>(3, 50.0f);
    float t = 0;
    EXPECT_FALSE(ray_march_volume(s, {{3.5f, 3.5f, 5}, {0, 0, -1}}, t));
}

namespace {

Camera looking_down_z() {
    Camera c;
    c.eye = {0, 0, 10};
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 1.0f;
    c.projection = 0;
    return c;
}

}  // namespace

TEST(NearDepth, NearestVisibleTriangleOfManyAcrossNodes) {
    // Triangles inside the view pyramid at random depths, and as many outside
    // it (behind the eye or past the sides), spread over three nodes of which
    // one is moved; the answer is the smallest corner depth of the inside ones.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> depth(2, 30), unit(-1, 1);
    const Camera cam = looking_down_z();
    const float t = std::tan(0.5f), aspect = 1.5f;
    std::vector<Vec3> p;
    double expect = kInf;
    const int per_node = 1500;
    const Mat4 moves[3] = {Mat4{}, translate(0, 0, -2), Mat4{}};
    for (int node = 0; node < 3; ++node) {
        for (int k = 0; k < per_node; ++k) {
            const bool inside = k % 2 == 0;
            const float d = depth(rng);
            for (int c = 0; c < 3; ++c) {
                const float dc = d + 0.01f * c;
                Vec3 w;
                if (inside) {
                    w = {unit(rng) * 0.5f * dc * t * aspect, unit(rng) * 0.5f * dc * t, 10 - dc};
                    expect = std::fmin(expect, double(dc));
                } else if (k % 4 == 1) {
                    w = {unit(rng), unit(rng), 10 + dc};  // behind the eye
                } else {
                    w = {3 * dc * t * aspect + 1, unit(rng), 10 - dc};  // right of the pyramid
                }
                // Stored in the node's own space.
                w.z -= moves[node].m[14];
                p.push_back(w);
            }
        }
    }
    Scene s = triangles(std::move(p));
    for (int node = 0; node < 3; ++node) s.nodes.push_back(node_of(uint32_t(node * per_node), per_node, moves[node]));
    NearDepthIndex index;
    build_near_depth_index(s, index);
    ASSERT_TRUE(near_depth_index_is_current(index, s));
    EXPECT_EQ(index.order.size(), 3u * per_node);
    EXPECT_EQ(index.clusters.size(), 6u);  // 1500 = 1024 + 476 per node
    EXPECT_NEAR(nearest_visible_depth(s, index, cam, aspect), expect, 1e-4);
}

TEST(NearDepth, ClustersQueriesAndCurrency) {
    const Camera cam = looking_down_z();
    // A big triangle crossing the eye plane gives depth 0, never less.
    Scene crossing = triangles({{-5, -5, 20}, {5, -5, 20}, {0, 5, 0}});
    NearDepthIndex index;
    build_near_depth_index(crossing, index);
    EXPECT_EQ(nearest_visible_depth(crossing, index, cam, 1), 0.0f);

    Camera ortho = cam;
    ortho.projection = 1;
    EXPECT_EQ(nearest_visible_depth(crossing, index, ortho, 1), kInf);
    EXPECT_EQ(nearest_visible_depth(crossing, index, cam, 0), kInf);
    EXPECT_EQ(nearest_visible_depth(crossing, NearDepthIndex{}, cam, 1), kInf);

    // 1024 triangles form one cluster, 1025 two.
    for (uint32_t n : {1024u, 1025u}) {
        std::vector<Vec3> p;
        for (uint32_t i = 0; i < n; ++i) {
            const float x = float(i % 32), y = float(i / 32);
            p.insert(p.end(), {{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}});
        }
        Scene grid = triangles(std::move(p));
        build_near_depth_index(grid, index);
        ASSERT_EQ(index.clusters.size(), n == 1024 ? 1u : 2u);
        EXPECT_EQ(index.clusters.back().count, n == 1024 ? 1024u : 1u);
    }

    Scene s = triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    s.nodes = {node_of(0, 1)};
    build_near_depth_index(s, index);
    ASSERT_TRUE(near_depth_index_is_current(index, s));
    // Pending transforms need no rebuild.
    s.nodes[0].pending_transform = translate(1, 2, 3);
    EXPECT_TRUE(near_depth_index_is_current(index, s));
    // The same contents in a new array (perhaps at the freed one's address).
    Scene replaced = s;
    replaced.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_FALSE(near_depth_index_is_current(index, replaced));
    Scene more_nodes = s;
    more_nodes.nodes.push_back(node_of(0, 1));
    EXPECT_FALSE(near_depth_index_is_current(index, more_nodes));
    Scene edited = s;
    ++edited.revision;
    EXPECT_FALSE(near_depth_index_is_current(index, edited));
}

TEST(NearDepth, MortonCode) {
    const Bounds box{0, 0, 0, 1, 1, 1};
    EXPECT_EQ(morton_code_30({0, 0, 0}, box), 0u);
    EXPECT_EQ(morton_code_30({1, 1, 1}, box), (1u << 30) - 1);
    EXPECT_EQ(morton_code_30({1, 0, 0}, box), 0x09249249u);
    EXPECT_EQ(morton_code_30({kNaN, 2, -1}, box), 0x09249249u << 1);
}
