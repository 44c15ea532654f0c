// The forward scene's coarse streams: made for the frame from the scene's
// batches (the clustering itself is the pieces' coarse_indices), and which
// one a pass draws from.
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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

// What one stream needs made: its key and its batches' clustering inputs.
struct Stream_Build {
    Coarse_Stream* stream = nullptr;
    std::vector<Coarse_Batch_Input> inputs;
    Coarse_Indices made;
};

// A stream's key for `cell`: kept (and drawn when it thinned the mesh) when
// it was made for this scene and cell, else emptied and the build's inputs
// returned; nothing when the cell is not positive.
std::optional<Stream_Build> stream_build_of(Forward_Pass& f, Render_Context& c, Coarse_Stream& stream, float cell) {
    Forward_Scene& scene = f.scene;
    stream.active = false;
    if (!(cell > 0.0f)) return std::nullopt;
    const uint64_t geometry = scene.geometry_id ? scene.geometry_id : scene.scene_id;
    const uint64_t batches = scene.batches.size();
    uint64_t key = wire::fnv1a64_u64(wire::FNV_OFFSET_BASIS, scene.scene_id);
    key = wire::fnv1a64_u64(key, geometry);
    key = wire::fnv1a64_u64(key, scene.placement_hash);
    key = wire::fnv1a64_u64(key, batches);
    key = wire::fnv1a64(key, &cell, sizeof cell);
    if (stream.key == key && stream.first.size() == batches) {
        stream.active = stream.index_buffer.buffer != VK_NULL_HANDLE;
        return std::nullopt;
    }
    if (stream.index_buffer.buffer && c.in_flight) wait_in_flight(c);
    coarse_stream_release(stream, *f.allocator);
    stream.key = key;
    stream.first.assign(size_t(batches), 0);
    stream.count.assign(size_t(batches), 0);

    // The cell in each batch's own units: its box before placement against
    // the placed one (a turned box's placed box is wider, which only makes
    // the cell smaller).
    Stream_Build build;
    build.stream = &stream;
    build.inputs.resize(scene.batches.size());
    for (size_t i = 0; i < scene.batches.size(); ++i) {
        const Draw_Batch& b = scene.batches[i];
        Coarse_Batch_Input& in = build.inputs[i];
        in.first_triangle = b.first_index / 3;
        in.triangle_count = b.index_count / 3;
        const float local = diagonal_of(b.local_box), placed = diagonal_of(b.world_box);
        if (b.blended || !(local > 0.0f) || !(placed > 0.0f)) continue;
        in.cell = cell * local / placed;
        in.origin = {b.local_box[0], b.local_box[1], b.local_box[2]};
    }
    return build;
}

void cluster(Stream_Build& build, const Forward_Scene& scene, const Request_View& request) {
    build.made = coarse_indices({request.positions, request.indices, scene.batched_triangles, build.inputs});
}

// The clustered indices into the stream's buffer, when they thin the mesh.
void upload_stream(Forward_Pass& f, Stream_Build& build) {
    Coarse_Stream& stream = *build.stream;
    const Coarse_Indices& made = build.made;
    const uint64_t triangles = made.indices.size() / 3;
    // A stream that keeps most of the mesh saves less than it costs.
    if (triangles == 0 || triangles * 4 > uint64_t(f.scene.batched_triangles.size()) * 3) return;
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
    std::optional<Stream_Build> coarse = stream_build_of(f, c, scene.coarse, cell);
    // The probes' coverage cube has 16 texels a face: cells of a quarter of
    // a texel seen from a site as far as the model is wide.
    const float coverage_cell = diagonal_of(scene_drawn_bounds(scene)) / float(4 * coverage_face_texels);
    std::optional<Stream_Build> coverage =
        coverage_cell > cell ? stream_build_of(f, c, scene.coverage, coverage_cell) : std::nullopt;
    // Each clustering reads the whole mesh once: the two run side by side
    // (a million triangles take tens of milliseconds each).
    if (coarse && coverage) {
        std::thread beside;
        try {
            beside = std::thread([&] { cluster(*coverage, scene, request); });
        } catch (const std::system_error&) {
            // No thread to be had: the coverage is clustered after the other.
        }
        cluster(*coarse, scene, request);
        if (beside.joinable()) beside.join();
        else cluster(*coverage, scene, request);
    } else {
        if (coarse) cluster(*coarse, scene, request);
        if (coverage) cluster(*coverage, scene, request);
    }
    if (coarse) upload_stream(f, *coarse);
    if (coverage) upload_stream(f, *coverage);
}

}  // namespace tarnwick::render
