#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "tarnwick/viewer_records/lists/print_check.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// Plain serial loops for the check's four reductions (the window hands it
// the pool passes, tested against such loops beside them).
PrintEdgeRuns serial_edge_runs(std::span<const uint64_t> keys) {
    PrintEdgeRuns runs;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        if (keys[i] != ~uint64_t(0)) runs.open += j - i == 1, runs.shared += j - i > 2;
        i = j;
    }
    return runs;
}

double serial_volume(std::span<const Vec3> p, std::span<const uint32_t> ix) {
    double sum = 0;
    for (size_t t = 0; t + 2 < ix.size(); t += 3) {
        if (ix[t] >= p.size() || ix[t + 1] >= p.size() || ix[t + 2] >= p.size()) continue;
        const Vec3 &a = p[ix[t]], &b = p[ix[t + 1]], &c = p[ix[t + 2]];
        sum += a.x * (double(b.y) * c.z - double(b.z) * c.y) + a.y * (double(b.z) * c.x - double(b.x) * c.z) +
               a.z * (double(b.x) * c.y - double(b.y) * c.x);
    }
    return std::fabs(sum) / 6;
}

double along(const PrintDirection& d, const Vec3& v) { return d.x * v.x + d.y * v.y + d.z * v.z; }

double serial_highest(std::span<const Vec3> p, const PrintDirection& d) {
    double top = -HUGE_VAL;
    for (const Vec3& v : p) top = std::max(top, along(d, v));
    return top;
}

double serial_flat_area(std::span<const Vec3> p, std::span<const uint32_t> ix, std::span<const uint32_t> groups,
                        uint32_t wanted, const PrintDirection& d, double top, double tolerance) {
    double area = 0;
    for (size_t t = 0; 3 * t + 2 < ix.size(); ++t) {
        if (!groups.empty() && groups[t] != wanted) continue;
        const Vec3 &a = p[ix[3 * t]], &b = p[ix[3 * t + 1]], &c = p[ix[3 * t + 2]];
        if (along(d, a) < top - tolerance) continue;
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    }
    return area;
}

const PrintReductions kSerial{&serial_edge_runs, &serial_volume, &serial_highest, &serial_flat_area};

PrintCheck check_of(const Scene& scene) { return measure_print(scene, kSerial); }

// A box of size w x h x d from the origin, each face with its own four
// corners (as many files store it), triangles wound outward.
Scene box(float w, float h, float d) {
    std::vector<Vec3> p;
    std::vector<uint32_t> ix;
    const auto face = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 e) {
        const uint32_t n = uint32_t(p.size());
        p.insert(p.end(), {a, b, c, e});
        ix.insert(ix.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
    };
    face({0, 0, 0}, {0, h, 0}, {w, h, 0}, {w, 0, 0});  // z = 0, normal -z
    face({0, 0, d}, {w, 0, d}, {w, h, d}, {0, h, d});  // z = d
    face({0, 0, 0}, {w, 0, 0}, {w, 0, d}, {0, 0, d});  // y = 0, normal -y
    face({0, h, 0}, {0, h, d}, {w, h, d}, {w, h, 0});  // y = h
    face({0, 0, 0}, {0, 0, d}, {0, h, d}, {0, h, 0});  // x = 0
    face({w, 0, 0}, {w, h, 0}, {w, h, d}, {w, 0, d});  // x = w
    Scene s;
    s.positions = p;
    s.indices = ix;
    s.bounds = Bounds{0, 0, 0, w, h, d};
    return s;
}

}  // namespace

TEST(PrintCheck, ClosedOpenAndSharedEdgesAndTheVolume) {
    const Scene closed = box(2, 3, 4);
    const PrintCheck c = check_of(closed);
    ASSERT_TRUE(c.measured);
    EXPECT_EQ(c.triangles, 12u);
    EXPECT_EQ(c.open_edges, 0u);  // the repeated corners are welded
    EXPECT_EQ(c.shared_edges, 0u);
    EXPECT_NEAR(c.volume, 24.0, 1e-9);

    // One triangle gone: its three edges are used once.
    Scene holed = box(2, 3, 4);
    std::vector<uint32_t> ix(holed.indices.begin(), holed.indices.end());
    ix.resize(ix.size() - 3);
    holed.indices = ix;
    const PrintCheck h = check_of(holed);
    EXPECT_EQ(h.open_edges, 3u);
    EXPECT_EQ(h.shared_edges, 0u);

    // A fin on one edge of the closed box: that edge is used three times.
    Scene fin = box(2, 3, 4);
    std::vector<Vec3> p(fin.positions.begin(), fin.positions.end());
    ix.assign(fin.indices.begin(), fin.indices.end());
    const uint32_t n = uint32_t(p.size());
    p.insert(p.end(), {{0, 0, 0}, {2, 0, 0}, {1, -1, 0}});
    ix.insert(ix.end(), {n, n + 1, n + 2});
    fin.positions = p;
    fin.indices = ix;
    fin.bounds = Bounds{0, -1, 0, 2, 3, 4};
    const PrintCheck f = check_of(fin);
    EXPECT_EQ(f.shared_edges, 1u);
    EXPECT_EQ(f.open_edges, 2u);  // the fin's two free edges
}

TEST(PrintCheck, NodesAreMeasuredUnderTheirMatrices) {
    Scene s = box(1, 1, 1);
    SceneNode node;
    node.vertex_count = uint32_t(s.positions.size());
    node.triangle_count = 12;
    for (int k : {0, 5, 10}) node.pending_transform.m[k] = 2;  // twice the size
    node.pending_transform.m[12] = 100;                          // far from the box
    s.nodes.push_back(node);
    const PrintCheck c = check_of(s);
    ASSERT_TRUE(c.measured);
    EXPECT_NEAR(c.volume, 8.0, 1e-6);
    EXPECT_EQ(c.open_edges, 0u);
}

TEST(PrintCheck, TheLayFlatDirectionIsTheLargestRestingFace) {
    // A flat slab: its two large faces tie; either rests with its whole
    // area, far more than any side.
    const PrintCheck slab = check_of(box(10, 1, 8));
    ASSERT_TRUE(slab.lay_flat_found);
    EXPECT_NEAR(std::fabs(slab.lay_flat_direction.y), 1.0f, 1e-6f);
    EXPECT_NEAR(slab.lay_flat_area, 80.0, 1e-6);

    // A square pyramid: the base (normal -y) is the only face that rests.
    Scene pyramid;
    pyramid.positions = std::vector<Vec3>{{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}, {2, 1, 2}};
    pyramid.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0};
    pyramid.bounds = Bounds{0, 0, 0, 4, 1, 4};
    const PrintCheck p = check_of(pyramid);
    ASSERT_TRUE(p.lay_flat_found);
    EXPECT_NEAR(p.lay_flat_direction.y, -1.0f, 1e-6f);
    EXPECT_NEAR(p.lay_flat_area, 16.0, 1e-6);
    EXPECT_EQ(p.open_edges, 0u);
    EXPECT_NEAR(p.volume, 16.0 / 3, 1e-6);
}

TEST(PrintCheck, WhatIsNotMeasured) {
    Scene empty;
    Scene no_bounds = box(1, 1, 1);
    no_bounds.bounds = Bounds{};
    Scene points = box(1, 1, 1);
    points.indices = std::vector<uint32_t>{};
    for (const Scene* s : {&empty, &no_bounds, &points}) {
        const PrintCheck c = measure_print_guarded(*s, kSerial);
        EXPECT_FALSE(c.measured);
        EXPECT_EQ(c.triangles, 0u);
        EXPECT_EQ(c.volume, 0.0);
    }
    // An index past the vertices counts as vertex 0 for its edges and leaves
    // the volume; the check still runs.
    Scene bad = box(1, 1, 1);
    std::vector<uint32_t> ix(bad.indices.begin(), bad.indices.end());
    ix[1] = 999;  // (0, 1, 0) of the first face
    bad.indices = ix;
    const PrintCheck c = check_of(bad);
    EXPECT_TRUE(c.measured);
    EXPECT_GT(c.open_edges, 0u);
}

// The normal histogram by the workers' shares: a face toward +z lands in
// the middle of the 64 x 64 map, one toward -z in a corner, one without area
// or naming a missing vertex in no bin; two workers split the faces and sum
// what one worker alone sums.
TEST(PrintCheck, NormalBinsByWorker) {
    const std::vector<Vec3> p = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {4, 0, 0}};
    const std::vector<uint32_t> ix = {0, 1, 2,   // toward +z, area 1
                                      0, 2, 1,   // toward -z
                                      0, 1, 3,   // all on one line: no area
                                      0, 1, 9};  // a vertex past the list
    const auto bins = [&](uint32_t workers, std::vector<uint32_t>& bin_of) {
        bin_of.assign(ix.size() / 3, 77);
        std::vector<PrintBinSum> sums(size_t(workers) * kPrintBins);
        const PrintBinWork work{ix, p, workers, bin_of, sums};
        for (uint32_t k = 0; k < workers; ++k) print_check_bins(k, work);
        std::vector<PrintBinSum> total(kPrintBins);
        for (size_t i = 0; i < sums.size(); ++i) {
            total[i % kPrintBins].area += sums[i].area;
            for (int a = 0; a < 3; ++a) total[i % kPrintBins].normal[a] += sums[i].normal[a];
        }
        return total;
    };
    std::vector<uint32_t> one, two;
    const std::vector<PrintBinSum> alone = bins(1, one), split = bins(2, two);
    const uint32_t centre = 32 * 64 + 32, corner = 63 * 64 + 63;
    EXPECT_EQ(one, (std::vector<uint32_t>{centre, corner, print_no_bin, print_no_bin}));
    EXPECT_EQ(two, one);
    EXPECT_DOUBLE_EQ(alone[centre].area, 1.0);
    EXPECT_DOUBLE_EQ(alone[centre].normal[2], 1.0);
    EXPECT_DOUBLE_EQ(alone[corner].normal[2], -1.0);
    for (size_t b = 0; b < kPrintBins; ++b) EXPECT_DOUBLE_EQ(split[b].area, alone[b].area) << b;
}
