// The probe capture's chunks: each batch's index range cut into runs of
// consecutive triangles, in drawing order, with the placed box of the
// triangles each run holds.
#include <gtest/gtest.h>

#include <vector>

#include "passes/env_probe/capture_chunks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;

// A row of `n` unit triangles along x, triangle t spanning x = t .. t + 1
// at height y = t; batches of the given slot counts, the second one placed
// 10 up by its object's placement.
struct Row {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    std::vector<wire::PlacementRecord> placements;
    Forward_Scene scene;

    Row(uint32_t n, std::vector<uint32_t> slots) {
        for (uint32_t t = 0; t < n; ++t) {
            const float x = float(t), y = float(t);
            positions.insert(positions.end(), {x, y, 0, x + 1, y, 0, x, y, 1});
            indices.insert(indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
        }
        wire::PlacementRecord up;
        up.m[10] = 10.0f;
        placements = {wire::PlacementRecord{}, up};
        scene.is_static = true;
        uint32_t first = 0;
        for (size_t i = 0; i < slots.size(); ++i) {
            Draw_Batch b;
            b.object = uint32_t(i % 2);
            b.first_index = 3 * first;
            b.index_count = 3 * slots[i];
            b.world_box = {1, 2, 3, 4, 5, 6};
            scene.batches.push_back(b);
            first += slots[i];
        }
        // The slots name the triangles back to front.
        for (uint32_t s = 0; s < first; ++s) scene.batched_triangles.push_back(n - 1 - s);
    }
    Request_View request() const {
        Request_View v;
        v.positions = positions;
        v.indices = indices;
        v.placements = placements;
        return v;
    }
};

TEST(CaptureChunks, BatchesAreCutIntoRunsWithTheBoxesOfTheirTriangles) {
    const Row row(10, {7, 3});
    const std::vector<Capture_Chunk> chunks = capture_chunks_of(row.scene, row.request(), 3);
    struct Expected {
        uint32_t batch, first, count;
        float x0, x1, y0, y1;
    };
    // Batch 0 holds triangles 9 .. 3, batch 1 (placed 10 up) triangles 2 .. 0.
    const Expected expected[] = {
        {0, 0, 9, 7, 10, 7, 9},  {0, 9, 9, 4, 7, 4, 6},        {0, 18, 3, 3, 4, 3, 3},
        {1, 21, 9, 0, 3, 10, 12},
    };
    ASSERT_EQ(chunks.size(), std::size(expected));
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Capture_Chunk& c = chunks[i];
        const Expected& e = expected[i];
        EXPECT_EQ(c.batch, e.batch) << i;
        EXPECT_EQ(c.first_index, e.first) << i;
        EXPECT_EQ(c.index_count, e.count) << i;
        EXPECT_EQ(c.box, (Box6{e.x0, e.y0, 0, e.x1, e.y1, 1})) << i;
    }
}

// Without the geometry the batches were made from, or for a skinned scene,
// each batch is one chunk with the batch's own box.
TEST(CaptureChunks, WholeBatchesWhenTheTrianglesCannotBeRead) {
    Row skinned(10, {7, 3});
    skinned.scene.is_static = false;
    Row stale(10, {7, 3});
    stale.indices.resize(9);
    Row missing(10, {7, 3});
    missing.positions.clear();
    for (const Row* r : {&skinned, &stale, &missing}) {
        const std::vector<Capture_Chunk> chunks = capture_chunks_of(r->scene, r->request(), 3);
        ASSERT_EQ(chunks.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(chunks[i].batch, i);
            EXPECT_EQ(chunks[i].first_index, r->scene.batches[i].first_index);
            EXPECT_EQ(chunks[i].index_count, r->scene.batches[i].index_count);
            EXPECT_EQ(chunks[i].box, r->scene.batches[i].world_box);
        }
    }
}

}  // namespace
