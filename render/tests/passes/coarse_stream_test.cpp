// The coarse stream's clustering: a thumbnail's passes draw it instead of
// the whole mesh, so it must cover the surface without holes, never name a
// vertex the GPU cannot read, and keep each batch on its own vertices (a
// batch is one object and one material).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "passes/pieces/coarse_stream.h"

namespace {

using namespace tarnwick::render;

// A flat grid of n x n unit quads at z = 0 with shared vertices, two
// triangles a quad; `copies` grids one over another, each with its own
// vertices and its own batch.
struct Grid {
    uint32_t n = 0;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> batched;
    std::vector<Coarse_Batch_Input> batches;

    Grid(uint32_t side, uint32_t copies, float cell) : n(side) {
        for (uint32_t copy = 0; copy < copies; ++copy) {
            const uint32_t base = uint32_t(positions.size() / 3);
            for (uint32_t y = 0; y <= n; ++y)
                for (uint32_t x = 0; x <= n; ++x) positions.insert(positions.end(), {float(x), float(y), 0.0f});
            Coarse_Batch_Input b;
            b.first_triangle = uint32_t(indices.size() / 3);
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x) {
                    const uint32_t v = base + y * (n + 1) + x;
                    indices.insert(indices.end(), {v, v + 1, v + n + 2, v, v + n + 2, v + n + 1});
                }
            b.triangle_count = uint32_t(indices.size() / 3) - b.first_triangle;
            b.cell = cell;
            batches.push_back(b);
        }
        for (uint32_t t = 0; t < indices.size() / 3; ++t) batched.push_back(t);
    }
    Coarse_Indices cluster() const { return coarse_indices({positions, indices, batched, batches}); }
    // The area the kept triangles of one batch cover (flat: their z is 0).
    double area(const Coarse_Indices& c, size_t batch) const {
        double sum = 0;
        for (uint32_t i = c.first[batch]; i < c.first[batch] + c.count[batch]; i += 3) {
            const float* a = &positions[3 * size_t(c.indices[i])];
            const float* b = &positions[3 * size_t(c.indices[i + 1])];
            const float* d = &positions[3 * size_t(c.indices[i + 2])];
            sum += 0.5 * std::abs(double(b[0] - a[0]) * (d[1] - a[1]) - double(d[0] - a[0]) * (b[1] - a[1]));
        }
        return sum;
    }
};

TEST(CoarseStream, CoversTheSurfaceWithFewerTrianglesOnEachBatchsOwnVertices) {
    struct Case {
        const char* what;
        float cell;
        bool whole;  // copied as it is
    };
    const Case cases[] = {
        {"no cell", 0.0f, true},
        {"cells of 4 quads", 4.0f, false},
        {"cells of 8.5 quads", 8.5f, false},
        {"cells too fine for 21 bits an axis", 1e-6f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Grid g(64, 2, k.cell);
        const Coarse_Indices c = g.cluster();
        ASSERT_EQ(c.first.size(), 2u);
        const uint32_t per_grid = uint32_t(g.positions.size() / 6);
        for (size_t b = 0; b < 2; ++b) {
            const uint32_t whole = g.batches[b].triangle_count * 3;
            if (k.whole) {
                EXPECT_EQ(c.count[b], whole);
            } else {
                EXPECT_LT(c.count[b] * 8, whole);
            }
            for (uint32_t i = c.first[b]; i < c.first[b] + c.count[b]; i += 3) {
                for (uint32_t j = 0; j < 3; ++j) {
                    // Batch b's triangles name only batch b's vertices.
                    EXPECT_GE(c.indices[i + j], b * per_grid);
                    EXPECT_LT(c.indices[i + j], (b + 1) * per_grid);
                }
                EXPECT_NE(c.indices[i], c.indices[i + 1]);
                EXPECT_NE(c.indices[i + 1], c.indices[i + 2]);
                EXPECT_NE(c.indices[i], c.indices[i + 2]);
            }
            // No holes: what is lost is at most a band of a cell along the
            // edges the stand-ins (each cell's first vertex) pull in.
            const double side = 64.0, band = std::ceil(double(k.cell)) + 1.0;
            const double covered = g.area(c, b);
            EXPECT_LE(covered, side * side + 1e-6);
            EXPECT_GE(covered, k.whole ? side * side - 1e-6 : (side - band) * (side - band));
        }
    }
}

// A corner past the positions keeps its triangle out, clustered or copied:
// the GPU never reads past the vertex stream.
TEST(CoarseStream, ATriangleNamingAMissingVertexIsLeftOut) {
    for (const float cell : {0.0f, 4.0f}) {
        SCOPED_TRACE(cell);
        Grid g(16, 1, cell);
        g.indices[4] = uint32_t(g.positions.size() / 3);
        const Coarse_Indices c = g.cluster();
        for (uint32_t i = c.first[0]; i < c.first[0] + c.count[0]; ++i) {
            EXPECT_LT(c.indices[i], g.positions.size() / 3);
        }
        if (cell == 0.0f) {
            EXPECT_EQ(c.count[0], g.batches[0].triangle_count * 3 - 3);
        }
    }
}

}  // namespace
