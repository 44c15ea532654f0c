#include "passes/pieces/coarse_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame_data/frame_switches.h"
#include "gpu/device.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {
namespace {

constexpr uint32_t no_vertex = 0xFFFFFFFFu;
constexpr float cell_limit = float(1u << 21) - 2.0f;

// Open addressing over the cells of one batch at a time: an entry of an
// earlier batch (another stamp) counts as empty, so the table is never
// cleared between batches. It starts small (a mesh of unshared corners has
// three vertices a triangle but far fewer cells) and doubles at half full.
struct Cell_Table {
    struct Entry {
        uint64_t key = 0;
        uint32_t stamp = 0;
        uint32_t vertex = no_vertex;
    };
    std::vector<Entry> entries;
    uint64_t mask = 0;
    uint64_t used = 0;
    uint32_t used_stamp = 0;

    explicit Cell_Table(uint64_t vertices) {
        uint64_t n = 64;
        while (n < vertices * 2 && n < (uint64_t(1) << 18)) n *= 2;
        entries.resize(size_t(n));
        mask = n - 1;
    }
    Entry& slot(uint64_t key, uint32_t stamp) {
        const uint64_t h = key * 0x9E3779B97F4A7C15ull;
        for (uint64_t i = (h ^ (h >> 29)) & mask;; i = (i + 1) & mask) {
            Entry& e = entries[size_t(i)];
            if (e.stamp != stamp || e.key == key) return e;
        }
    }
    void grow(uint32_t stamp) {
        std::vector<Entry> old(entries.size() * 2);
        old.swap(entries);
        mask = entries.size() - 1;
        for (const Entry& e : old)
            if (e.stamp == stamp) slot(e.key, stamp) = e;
    }
    // The vertex standing for the cell, `vertex` when the cell is new.
    uint32_t find_or_add(uint64_t key, uint32_t stamp, uint32_t vertex) {
        if (used_stamp != stamp) {
            used_stamp = stamp;
            used = 0;
        }
        Entry& e = slot(key, stamp);
        if (e.stamp == stamp) return e.vertex;
        e = Entry{key, stamp, vertex};
        if (++used * 2 > entries.size()) grow(stamp);
        return vertex;
    }
};

float diagonal_of(const Box6& b) {
    if (!(b[0] <= b[3])) return 0.0f;
    const float x = b[3] - b[0], y = b[4] - b[1], z = b[5] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

Coarse_Indices coarse_indices(const Coarse_Inputs& in) {
    Coarse_Indices out;
    const uint64_t vertices = in.positions.size() / 3;
    out.first.assign(in.batches.size(), 0);
    out.count.assign(in.batches.size(), 0);
    Cell_Table table(vertices);
    // Each vertex's stand-in for the batch that last clustered it.
    std::vector<uint32_t> stand_in(size_t(vertices), no_vertex), stand_in_stamp(size_t(vertices), 0);
    for (size_t bi = 0; bi < in.batches.size(); ++bi) {
        const Coarse_Batch_Input& b = in.batches[bi];
        const uint32_t stamp = uint32_t(bi) + 1;
        out.first[bi] = uint32_t(out.indices.size());
        const bool clustered = b.cell > 0.0f && std::isfinite(1.0f / b.cell);
        const float inverse = clustered ? 1.0f / b.cell : 0.0f;
        bool fits = clustered;
        auto stand_in_of = [&](uint32_t v) {
            if (stand_in_stamp[v] == stamp) return stand_in[v];
            uint64_t key = 0;
            for (int a = 0; a < 3; ++a) {
                const float q = std::floor((in.positions[3 * size_t(v) + size_t(a)] - b.origin[size_t(a)]) * inverse);
                // Past 21 bits an axis (or not a number) the batch is kept whole.
                if (!(q >= -1.0f && q <= cell_limit)) fits = false;
                const uint64_t u = fits ? uint64_t(int64_t(q) + 1) : 0;
                key |= u << (21 * a);
            }
            const uint32_t r = table.find_or_add(key, stamp, v);
            stand_in[v] = r;
            stand_in_stamp[v] = stamp;
            return r;
        };
        const size_t end = std::min<size_t>(size_t(b.first_triangle) + b.triangle_count, in.batched_triangles.size());
        for (size_t t = b.first_triangle; t < end; ++t) {
            const size_t source = in.batched_triangles[t];
            if (3 * source + 2 >= in.indices.size()) continue;
            uint32_t c[3];
            bool usable = true;
            for (int k = 0; k < 3; ++k) {
                c[k] = in.indices[3 * source + size_t(k)];
                if (c[k] >= vertices) usable = false;
            }
            if (!usable) continue;
            if (fits)
                for (uint32_t& v : c) v = stand_in_of(v);
            if (!fits) {
                // Copied whole from its first triangle on.
                out.indices.resize(out.first[bi]);
                for (size_t u = b.first_triangle; u < end; ++u) {
                    const size_t s = in.batched_triangles[u];
                    if (3 * s + 2 >= in.indices.size()) continue;
                    const uint32_t* w = &in.indices[3 * s];
                    if (w[0] >= vertices || w[1] >= vertices || w[2] >= vertices) continue;
                    out.indices.insert(out.indices.end(), w, w + 3);
                }
                break;
            }
            if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
            out.indices.insert(out.indices.end(), c, c + 3);
        }
        out.count[bi] = uint32_t(out.indices.size()) - out.first[bi];
    }
    return out;
}

Draw_Batch coarse_or_whole(const Draw_Batch& batch, size_t index, const Coarse_Stream* coarse) {
    Draw_Batch b = batch;
    if (coarse && index < coarse->first.size()) {
        b.first_index = coarse->first[index];
        b.index_count = coarse->count[index];
    }
    return b;
}

void coarse_stream_release(Coarse_Stream& stream, Gpu_Allocator& allocator) {
    gpu_buffer_destroy(allocator, stream.index_buffer);
    stream = Coarse_Stream{};
}

const Coarse_Stream* coarse_stream_of(const Forward_Pass& f) {
    const Coarse_Stream& s = f.scene.coarse;
    return s.active && s.index_buffer.buffer && s.first.size() == f.scene.batches.size() ? &s : nullptr;
}

const Coarse_Stream* coverage_stream_of(const Forward_Pass& f) {
    const Coarse_Stream& s = f.scene.coverage;
    if (s.active && s.index_buffer.buffer && s.first.size() == f.scene.batches.size()) return &s;
    return coarse_stream_of(f);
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
