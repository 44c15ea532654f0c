/*
 * Cuts the batches of a static scene into runs of consecutive triangles, so that a cube face can
 * leave out the runs outside its frustum. The request's indices and positions are checked against
 * the batches first, because the cutting loop reads them without further tests. Each run's box is
 * grown in the object's own space and then carried into the world by the batch's placement. When a
 * check fails, whole batches are returned with the boxes they already have.
 */
#include "passes/env_probe/capture_chunks.h"

#include <algorithm>

#include "frame_data/scene_buffers.h"

namespace tarnwick::render {
namespace {

// The box of a local box carried by the placement's rows (its eight
// corners).
Box6 placed_box(const Box6& local, const Affine_Rows& m) {
    Box6 out = empty_box;
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of the corner number choose minimum or maximum for each axis: corner 5 (binary
        // 101) takes maximum x, minimum y and maximum z.
        const float p[3] = {local[size_t(corner & 1 ? 3 : 0)], local[size_t(corner & 2 ? 4 : 1)],
                            local[size_t(corner & 4 ? 5 : 2)]};
        for (size_t r = 0; r < 3; ++r) {
            const float v = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
            out[r] = std::min(out[r], v);
            out[r + 3] = std::max(out[r + 3], v);
        }
    }
    return out;
}

}  // namespace

std::vector<Capture_Chunk> capture_chunks_of(const Forward_Scene& scene, const Request_View& request,
                                             uint32_t per_chunk) {
    std::vector<Capture_Chunk> chunks;
    per_chunk = std::max<uint32_t>(per_chunk, 1);
    const uint64_t triangles = request.indices.size() / 3;
    const uint64_t vertices = request.positions.size() / 3;
    // The batches' slots name the request's triangles; a request without
    // them (or with other geometry) cannot be cut.
    bool cut = scene.is_static;
    // The sum is made in 64 bits, so a large first index plus count cannot wrap and pass the test.
    for (const Draw_Batch& b : scene.batches)
        cut = cut && (uint64_t(b.first_index) + b.index_count) / 3 <= scene.batched_triangles.size();
    // One bad triangle turns cutting off for the whole scene, not only for its batch.
    for (size_t i = 0; cut && i < scene.batched_triangles.size(); ++i) {
        const uint64_t t = scene.batched_triangles[i];
        cut = t < triangles && request.indices[3 * t] < vertices && request.indices[3 * t + 1] < vertices &&
              request.indices[3 * t + 2] < vertices;
    }
    for (size_t bi = 0; bi < scene.batches.size(); ++bi) {
        const Draw_Batch& b = scene.batches[bi];
        if (!cut) {
            chunks.push_back({uint32_t(bi), b.first_index, b.index_count, b.world_box});
            continue;
        }
        const Affine_Rows rows = b.object < request.placements.size()
                                     ? placement_rows(request.placements[b.object])
                                     : Affine_Rows{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        const uint32_t first_slot = b.first_index / 3, slots = b.index_count / 3;
        // With 512 a chunk, 1,200 triangles give runs of 512, 512 and 176; the second starts 1,536
        // indices into the batch.
        for (uint32_t s = 0; s < slots; s += per_chunk) {
            const uint32_t n = std::min(per_chunk, slots - s);
            Box6 local = empty_box;
            for (uint32_t k = first_slot + s; k < first_slot + s + n; ++k) {
                const uint64_t t = scene.batched_triangles[k];
                for (int c = 0; c < 3; ++c) {
                    const float* p = &request.positions[3 * size_t(request.indices[3 * t + size_t(c)])];
                    for (size_t a = 0; a < 3; ++a) {
                        local[a] = std::min(local[a], p[a]);
                        local[a + 3] = std::max(local[a + 3], p[a]);
                    }
                }
            }
            chunks.push_back({uint32_t(bi), b.first_index + 3 * s, 3 * n, placed_box(local, rows)});
        }
    }
    return chunks;
}

}  // namespace tarnwick::render
