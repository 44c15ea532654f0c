// The print check's parallel passes on small meshes whose answers are known,
// on one thread and on many: welding, open and over-shared edges, volume,
// extent, resting area and part placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tarnwick/viewer_records/lists/print_check.h"
#include "viewer_window/tasks/parallel_loops.h"
#include "viewer_window/tasks/print_passes.h"

namespace tarnwick::dopus {
namespace {

class ThreadsScope {
public:
    explicit ThreadsScope(int64_t t) { set_loop_threads(t); }
    ~ThreadsScope() { set_loop_threads(0); }
};

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
};

// A unit cube, outward faces; with `split` each face has its own four
// vertices (24 in all), as importers leave them for flat normals.
Mesh cube(bool split, float size = 1.0f) {
    const Vec3 c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const uint32_t faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    Mesh m;
    if (!split)
        for (const Vec3& p : c) m.positions.push_back({p.x * size, p.y * size, p.z * size});
    for (const auto& f : faces) {
        uint32_t v[4];
        for (int i = 0; i < 4; ++i) {
            if (split) {
                v[i] = uint32_t(m.positions.size());
                const Vec3& p = c[f[i]];
                m.positions.push_back({p.x * size, p.y * size, p.z * size});
            } else {
                v[i] = f[i];
            }
        }
        m.indices.insert(m.indices.end(), {v[0], v[1], v[2], v[0], v[2], v[3]});
    }
    return m;
}

TEST(PrintPasses, WeldingJoinsCoincidentVerticesOnly) {
    for (int64_t t : {1, 16}) {
        ThreadsScope threads(t);
        uint32_t count = 0;
        const Mesh split = cube(true);
        const std::vector<uint32_t> welded = weld_vertices(split.positions, &count);
        EXPECT_EQ(count, 8u);
        for (size_t i = 0; i < split.positions.size(); ++i)
            for (size_t j = 0; j < split.positions.size(); ++j) {
                const bool same = split.positions[i].x == split.positions[j].x &&
                                  split.positions[i].y == split.positions[j].y &&
                                  split.positions[i].z == split.positions[j].z;
                ASSERT_EQ(welded[i] == welded[j], same) << i << " " << j;
            }

        // Points closer than the key's step of the largest extent weld;
        // further ones do not. A non-finite coordinate keys as the minimum.
        const std::vector<Vec3> close_points = {{0, 0, 0}, {1e-8f, 0, 0}, {1, 1, 1}, {0.5f, 0, 0}};
        weld_vertices(close_points, &count);
        EXPECT_EQ(count, 3u);
        const std::vector<Vec3> odd = {{0, 0, 0}, {std::nanf(""), 0, 0}, {2, 0, 0}};
        EXPECT_EQ(weld_keys(odd)[1], weld_keys(odd)[0]);
        EXPECT_TRUE(weld_vertices({}, &count).empty());
        EXPECT_EQ(count, 0u);
    }
}

TEST(PrintPasses, EdgeCounts) {
    const Mesh closed = cube(false), split = cube(true);
    Mesh fan;  // three triangles on one edge (0, 1)
    fan.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    fan.indices = {0, 1, 2, 0, 1, 3, 0, 1, 4};
    Mesh broken;  // one good triangle, one naming a vertex that does not exist, one degenerate apart
    broken.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 6, 6}};
    broken.indices = {0, 1, 2, 0, 1, 9, 3, 3, 4};
    struct Case {
        const char* name;
        const Mesh* mesh;
        EdgeCounts expect;
    };
    const Case cases[] = {
        {"closed cube", &closed, {0, 0}},
        {"cube of split faces, welded", &split, {0, 0}},
        {"three triangles on one edge", &fan, {6, 1}},
        {"out-of-range and degenerate triangles", &broken, {3, 0}},
    };
    for (int64_t t : {1, 16}) {
        ThreadsScope threads(t);
        for (const Case& c : cases) {
            EXPECT_EQ(mesh_edge_counts(c.mesh->positions, c.mesh->indices), c.expect) << c.name << ", threads " << t;
        }
    }

    // The no-edge key never counts, not even in a run.
    const std::vector<uint64_t> keys = {5, 7, 7, 9, 9, 9, kNoEdge, kNoEdge, kNoEdge};
    EXPECT_EQ(count_edges(keys), (EdgeCounts{1, 1}));
}

TEST(PrintPasses, VolumeExtentAndRestingArea) {
    for (int64_t t : {1, 16}) {
        ThreadsScope threads(t);
        const Mesh m = cube(false, 2.0f);
        EXPECT_NEAR(enclosed_volume(m.positions, m.indices), 8.0, 1e-9);
        std::vector<uint32_t> bad = m.indices;
        bad.insert(bad.end(), {0, 1, 99});
        EXPECT_NEAR(enclosed_volume(m.positions, bad), 8.0, 1e-9);

        EXPECT_DOUBLE_EQ(extent_along(m.positions, {0, 1, 0}), 2.0);
        EXPECT_DOUBLE_EQ(extent_along(m.positions, {0, -1, 0}), 0.0);
        EXPECT_EQ(extent_along({}, {0, 1, 0}), -std::numeric_limits<double>::infinity());

        // Along n = -y with level 0: every triangle whose first vertex lies on
        // y = 0 counts, whatever its facing: the first vertex of five of the
        // six faces (area 4 each) is on the floor.
        EXPECT_NEAR(resting_area(m.positions, m.indices, {}, 0, {0, -1, 0}, 0.0, 1e-6), 5 * 4.0, 1e-9);
        EXPECT_NEAR(resting_area(m.positions, m.indices, {}, 0, {0, -1, 0}, 1.0, 0.5), 0.0, 1e-9);
        // Grouped: only triangles of the wanted group count.
        std::vector<uint32_t> groups(m.indices.size() / 3, 1);
        groups[0] = 0;  // the first bottom triangle
        EXPECT_NEAR(resting_area(m.positions, m.indices, groups, 0, {0, -1, 0}, 0.0, 1e-6), 2.0, 1e-9);
    }
}

TEST(PrintPasses, PartsArePlacedOnlyWhenTheirRangeLiesInside) {
    std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    Mat4 up;
    up.m[13] = 5;  // translate y by 5
    const PrintPart parts[] = {{1, 2, up}, {3, 5, up}};  // the second runs past the end
    place_parts(p, parts);
    EXPECT_EQ(p[0].y, 0.0f);
    EXPECT_EQ(p[1].y, 5.0f);
    EXPECT_EQ(p[2].y, 5.0f);
    EXPECT_EQ(p[3].y, 0.0f);
}

}  // namespace
}  // namespace tarnwick::dopus

namespace tarnwick::dopus {
namespace {

// A mesh of random triangles over a small grid of vertices, so that edges
// are shared by one, two and more triangles, with a few indices past the
// end and a few degenerate triangles.
Mesh random_mesh(uint32_t seed, size_t triangles) {
    uint32_t x = seed;
    auto next = [&] {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x;
    };
    Mesh m;
    for (int i = 0; i < 40; ++i)
        m.positions.push_back({float(next() % 1000) / 250.0f, float(next() % 1000) / 250.0f, float(next() % 1000) / 250.0f});
    for (size_t t = 0; t < triangles * 3; ++t) m.indices.push_back(next() % 43);  // 40-42 lie past the end
    return m;
}

// The plain serial answers: every edge counted by its unordered vertex pair
// (no welding needed: the random positions are distinct), the triple
// products summed in order.
EdgeCounts serial_edges(const Mesh& m) {
    std::vector<uint64_t> keys;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const uint32_t* v = &m.indices[t];
        const bool in = v[0] < m.positions.size() && v[1] < m.positions.size() && v[2] < m.positions.size();
        for (int e = 0; e < 3; ++e) {
            const uint32_t a = v[e], b = v[(e + 1) % 3];
            if (!in || a == b) continue;
            keys.push_back(uint64_t(std::min(a, b)) << 32 | std::max(a, b));
        }
    }
    std::sort(keys.begin(), keys.end());
    EdgeCounts c;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        if (j - i == 1) ++c.open;
        if (j - i > 2) ++c.shared;
        i = j;
    }
    return c;
}

double serial_volume(const Mesh& m) {
    double sum = 0;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const uint32_t* v = &m.indices[t];
        if (v[0] >= m.positions.size() || v[1] >= m.positions.size() || v[2] >= m.positions.size()) continue;
        const Vec3 &a = m.positions[v[0]], &b = m.positions[v[1]], &c = m.positions[v[2]];
        const double cx = double(b.y) * c.z - double(b.z) * c.y, cy = double(b.z) * c.x - double(b.x) * c.z,
                     cz = double(b.x) * c.y - double(b.y) * c.x;
        sum += a.x * cx + a.y * cy + a.z * cz;
    }
    return std::abs(sum) / 6.0;
}

TEST(PrintPasses, RandomMeshesGiveTheSerialAnswersOnAnyThreadCount) {
    for (uint32_t seed : {1u, 7u, 12345u}) {
        const Mesh m = random_mesh(seed, 3000);
        const EdgeCounts edges = serial_edges(m);
        const double volume = serial_volume(m);
        double serial_extent = -std::numeric_limits<double>::infinity();
        for (const Vec3& p : m.positions) serial_extent = std::max(serial_extent, double(0.6f) * p.x + double(-0.8f) * p.z);
        for (int64_t t : {1, 3, 16}) {
            ThreadsScope threads(t);
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", threads " << t);
            EXPECT_EQ(mesh_edge_counts(m.positions, m.indices), edges);
            EXPECT_NEAR(enclosed_volume(m.positions, m.indices), volume, 1e-9 * std::max(1.0, volume));
            EXPECT_NEAR(extent_along(m.positions, {0.6f, 0, -0.8f}), serial_extent, 1e-12);
        }
    }
}

TEST(PrintPasses, AUnitCubeIsTwelveClosedTrianglesOfVolumeOne) {
    const Mesh m = cube(true);
    ASSERT_EQ(m.indices.size(), 36u);
    EXPECT_EQ(mesh_edge_counts(m.positions, m.indices), (EdgeCounts{0, 0}));
    EXPECT_NEAR(enclosed_volume(m.positions, m.indices), 1.0, 1e-12);
}

// The window's print check runs through these passes: a split cube (welded
// closed), the same with one triangle gone (three open edges), and the
// resting face, on one thread and on many.
TEST(PrintPasses, ThePrintCheckMeasuresThroughThem) {
    const Mesh m = cube(true, 2.0f);
    const auto scene_of = [](const Mesh& mesh) {
        Scene s;
        s.positions = mesh.positions;
        s.indices = mesh.indices;
        s.bounds = Bounds{0, 0, 0, 2, 2, 2};
        return s;
    };
    Mesh holed = m;
    holed.indices.resize(holed.indices.size() - 3);
    for (int64_t t : {1, 3, 16}) {
        ThreadsScope threads(t);
        SCOPED_TRACE(::testing::Message() << "threads " << t);
        const PrintCheck closed = measure_print(scene_of(m), pool_print_reductions());
        ASSERT_TRUE(closed.measured);
        EXPECT_EQ(closed.open_edges, 0u);
        EXPECT_EQ(closed.shared_edges, 0u);
        EXPECT_NEAR(closed.volume, 8.0, 1e-9);
        EXPECT_TRUE(closed.lay_flat_found);
        EXPECT_NEAR(closed.lay_flat_area, 4.0, 1e-9);
        const PrintCheck open = measure_print(scene_of(holed), pool_print_reductions());
        EXPECT_EQ(open.open_edges, 3u);
        EXPECT_EQ(open.shared_edges, 0u);
    }
}

}  // namespace
}  // namespace tarnwick::dopus
