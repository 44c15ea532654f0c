#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "viewer_records/lists/print_check_keys.h"

using namespace tarnwick::dopus;

TEST(PrintCheckKeys, GridCellsOverTheBounds) {
    const float lo[3] = {-1, 0, 0};
    const float hi[3] = {1, 0.5f, 0.25f};
    const double s = print_grid_scale(lo, hi);
    EXPECT_EQ(s, double(1 << 20) / 2.0);
    const uint64_t top = print_grid_cells - 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float p[3];
        uint64_t x, y, z;
    } cases[] = {
        {{-1, 0, 0}, 0, 0, 0},
        {{1, 0.5f, 0.25f}, uint64_t(1) << 20, uint64_t(1) << 18, uint64_t(1) << 17},
        {{-2, -1, -1}, 0, 0, 0},                      // below the bounds: 0
        {{5, 0, 0}, top, 0, 0},                       // past the grid: capped
        {{-1 + float(1.5 / s), 0, 0}, 2, 0, 0},       // a half rounds away from zero
        {{-1 + float(0.25 / s), float(3 / s), float(7 / s)}, 0, 3, 7},
        {{nan, 0, 0}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const uint64_t key = print_grid_key(c.p, lo, s);
        EXPECT_EQ(key, c.z << 42 | c.y << 21 | c.x) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
    // A flat model (all extents zero) still has a finite scale.
    const float point[3] = {3, 3, 3};
    EXPECT_TRUE(std::isfinite(print_grid_scale(point, point)));
    EXPECT_EQ(print_grid_key(point, point, print_grid_scale(point, point)), 0u);
}

TEST(PrintCheckKeys, EdgesByTheirWeldedEnds) {
    EXPECT_EQ(print_edge_key(7, 3), uint64_t(3) << 32 | 7);
    EXPECT_EQ(print_edge_key(3, 7), print_edge_key(7, 3));
    EXPECT_EQ(print_edge_key(0xFFFFFFFFu, 0), 0xFFFFFFFFull);
    EXPECT_EQ(print_edge_key(5, 5), print_degenerate_edge);
}

TEST(PrintCheckKeys, HeaviestBucketsFirst) {
    std::vector<double> weights(4096, 0.0);
    for (size_t i = 0; i < 20; ++i) weights[i * 100] = double(i);
    weights[7] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<size_t> top = heaviest_buckets(weights);
    ASSERT_EQ(top.size(), 12u);
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(top[k], (19 - k) * 100) << k;
    EXPECT_EQ(heaviest_buckets(std::vector<double>{1, 3, 2}), (std::vector<size_t>{1, 2, 0}));
}
