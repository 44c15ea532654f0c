// The forward scene's coarse streams: made for the frame from the scene's
// batches (the clustering itself is the pieces' coarse_indices), and which
// one a pass draws from.
#include <cmath>
#include <cstring>

#include "frame_data/frame_switches.h"
#include "gpu/device.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "passes/pieces/coarse_stream.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {
namespace {

float diagonal_of(const Box6& b) {
    if (!(b[0] <= b[3])) return 0.0f;
    const float x = b[3] - b[0], y = b[4] - b[1], z = b[5] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

const Coarse_Stream* coverage_stream_of(const Forward_Pass& f) {
    const Coarse_Stream& s = f.scene.coverage;
    if (s.active && s.index_buffer.buffer && s.first.size() == f.scene.batches.size()) return &s;
    return coarse_stream_of(f.scene);
}

namespace {

// One stream made (or kept) for `cell`; see coarse_stream_prepare.
void prepare_stream(Forward_Pass& f, Render_Context& c, const Request_View& request, Coarse_Stream& stream,
                    float cell) {
    Forward_Scene& scene = f.scene;
    stream.active = false;
    if (!(cell > 0.0f)) return;
    const uint64_t geometry = scene.geometry_id ? scene.geometry_id : scene.scene_id;
    const uint64_t batches = scene.batches.size();
    uint64_t key = wire::fnv1a64_u64(wire::FNV_OFFSET_BASIS, scene.scene_id);
    key = wire::fnv1a64_u64(key, geometry);
    key = wire::fnv1a64_u64(key, scene.placement_hash);
    key = wire::fnv1a64_u64(key, batches);
    key = wire::fnv1a64(key, &cell, sizeof cell);
    if (stream.key == key && stream.first.size() == batches) {
        // Made for this scene and cell: drawn when it thinned the mesh.
        stream.active = stream.index_buffer.buffer != VK_NULL_HANDLE;
        return;
    }
    if (stream.index_buffer.buffer && c.in_flight) wait_in_flight(c);
    coarse_stream_release(stream, *f.allocator);
    stream.key = key;
    stream.first.assign(size_t(batches), 0);
    stream.count.assign(size_t(batches), 0);

    // The cell in each batch's own units: its box before placement against
    // the placed one (a turned box's placed box is wider, which only makes
    // the cell smaller).
    std::vector<Coarse_Batch_Input> inputs(scene.batches.size());
    for (size_t i = 0; i < scene.batches.size(); ++i) {
        const Draw_Batch& b = scene.batches[i];
        Coarse_Batch_Input& in = inputs[i];
        in.first_triangle = b.first_index / 3;
        in.triangle_count = b.index_count / 3;
        const float local = diagonal_of(b.local_box), placed = diagonal_of(b.world_box);
        if (b.blended || !(local > 0.0f) || !(placed > 0.0f)) continue;
        in.cell = cell * local / placed;
        in.origin = {b.local_box[0], b.local_box[1], b.local_box[2]};
    }
    const Coarse_Indices made =
        coarse_indices({request.positions, request.indices, scene.batched_triangles, inputs});
    const uint64_t triangles = made.indices.size() / 3;
    // A stream that keeps most of the mesh saves less than it costs.
    if (triangles == 0 || triangles * 4 > uint64_t(scene.batched_triangles.size()) * 3) return;
    const uint64_t bytes = made.indices.size() * 4;
    if (alloc_buffer(*f.allocator, stream.index_buffer, bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, true, false, false) !=
            Vk_Error::None ||
        !stream.index_buffer.allocation.mapped) {
        gpu_buffer_destroy(*f.allocator, stream.index_buffer);
        return;
    }
    std::memcpy(stream.index_buffer.allocation.mapped, made.indices.data(), size_t(bytes));
    allocation_flush(*f.allocator, stream.index_buffer.allocation);
    stream.first = made.first;
    stream.count = made.count;
    stream.triangles = triangles;
    stream.active = true;
}

}  // namespace

void coarse_stream_prepare(Forward_Pass& f, Render_Context& c, const Request_View& request) {
    Forward_Scene& scene = f.scene;
    scene.coarse.active = scene.coverage.active = false;
    if (!f.allocator || !scene_resident(f, request.header.scene_id) || !scene.is_static) return;
    const float cell = coarse_stream_cell(request.header.settings, c.render_width, c.render_height,
                                          scene.batched_triangles.size(), diagonal_of(scene_drawn_bounds(scene)),
                                          options_of(f.device));
    if (!(cell > 0.0f)) return;
    prepare_stream(f, c, request, scene.coarse, cell);
    // The probes' coverage cube has 16 texels a face: cells of a quarter of
    // a texel seen from a site as far as the model is wide.
    const float coverage = diagonal_of(scene_drawn_bounds(scene)) / float(4 * coverage_face_texels);
    if (coverage > cell) prepare_stream(f, c, request, scene.coverage, coverage);
}

}  // namespace tarnwick::render
