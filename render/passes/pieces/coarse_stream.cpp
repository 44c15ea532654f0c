#include "passes/pieces/coarse_stream.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

Coarse_Indices coarse_indices(const Coarse_Inputs& in) {
    Coarse_Indices out;
    const uint64_t vertices = in.positions.size() / 3;
    out.first.assign(in.batches.size(), 0);
    out.count.assign(in.batches.size(), 0);
    Cell_Table table(vertices);
    // Each vertex's representative (the vertex its cell keeps) for the batch
    // that last clustered it.
    std::vector<uint32_t> representative(size_t(vertices), no_vertex), representative_stamp(size_t(vertices), 0);
    for (size_t bi = 0; bi < in.batches.size(); ++bi) {
        const Coarse_Batch_Input& b = in.batches[bi];
        const uint32_t stamp = uint32_t(bi) + 1;
        out.first[bi] = uint32_t(out.indices.size());
        const bool clustered = b.cell > 0.0f && std::isfinite(1.0f / b.cell);
        const float inverse = clustered ? 1.0f / b.cell : 0.0f;
        bool fits = clustered;
        auto representative_of = [&](uint32_t v) {
            if (representative_stamp[v] == stamp) return representative[v];
            uint64_t key = 0;
            for (int a = 0; a < 3; ++a) {
                const float q = std::floor((in.positions[3 * size_t(v) + size_t(a)] - b.origin[size_t(a)]) * inverse);
                // Past 21 bits an axis (or not a number) the batch is kept whole.
                if (!(q >= -1.0f && q <= cell_limit)) fits = false;
                const uint64_t u = fits ? uint64_t(int64_t(q) + 1) : 0;
                key |= u << (21 * a);
            }
            const uint32_t r = table.find_or_add(key, stamp, v);
            representative[v] = r;
            representative_stamp[v] = stamp;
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
                for (uint32_t& v : c) v = representative_of(v);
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

void coarse_stream_release(Coarse_Stream& stream, Gpu_Allocator& allocator) {
    gpu_buffer_destroy(allocator, stream.index_buffer);
    stream = Coarse_Stream{};
}

}  // namespace tarnwick::render
