#include "tarnwick/codecs/voxels/mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

// The fuzz build traces every comparison for coverage; in these per-cell
// loops that costs some thirty times their work (a 256^3 grid took 40 s),
// and their branches tell the fuzzer nothing about the file. Memory checks
// stay on.
#if defined(__clang__)
#define TW_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define TW_NO_COVERAGE
#endif

namespace tarnwick::codecs {
namespace {

// One merged rectangle: corners A, B, C, D in voxel units, and
// (direction << 8) | palette index.
struct FaceQuad {
    float corners[12];
    uint32_t word;
};

// Per cell: the row's value where the neighbour is empty, else 0; with no
// neighbour row every filled cell shows.
TW_NO_COVERAGE void visible_row(uint8_t* out, const uint8_t* row, const uint8_t* neighbour, int64_t length) {
    if (!neighbour) {
        std::memcpy(out, row, static_cast<size_t>(length));
        return;
    }
    for (int64_t i = 0; i < length; ++i) out[i] = neighbour[i] == 0 ? row[i] : 0;
}

// Greedy merge of one slice (entry (r, c) at r * width + c): the widest run
// first, then grown downwards while whole rows match. Merged entries are
// cleared. `reversed` selects the corner order of -X, +Y and -Z, which keeps
// the triangles counter-clockwise seen from outside.
TW_NO_COVERAGE bool merge_slice(uint8_t* slice, int64_t width, int64_t height, float plane, int plane_axis, int width_axis,
                 int height_axis, bool reversed, int direction, Grow<FaceQuad>& quads) {
    for (int64_t r = 0; r < height; ++r) {
        uint8_t* row = slice + r * width;
        for (int64_t c = 0; c < width;) {
            uint8_t v = row[c];
            if (v == 0) {
                ++c;
                continue;
            }
            int64_t w = 1;
            while (c + w < width && row[c + w] == v) ++w;
            int64_t h = 1;
            for (; r + h < height; ++h) {
                const uint8_t* next = slice + (r + h) * width + c;
                bool same = true;
                for (int64_t i = 0; i < w; ++i) {
                    if (next[i] != v) {
                        same = false;
                        break;
                    }
                }
                if (!same) break;
            }
            for (int64_t j = 0; j < h; ++j) std::memset(slice + (r + j) * width + c, 0, static_cast<size_t>(w));

            float u0 = static_cast<float>(c), u1 = static_cast<float>(c + w);
            float v0 = static_cast<float>(r), v1 = static_cast<float>(r + h);
            const float pairs_forward[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
            const float pairs_reversed[4][2] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
            const float(*pairs)[2] = reversed ? pairs_reversed : pairs_forward;
            FaceQuad quad;
            for (int k = 0; k < 4; ++k) {
                quad.corners[k * 3 + plane_axis] = plane;
                quad.corners[k * 3 + width_axis] = pairs[k][0];
                quad.corners[k * 3 + height_axis] = pairs[k][1];
            }
            quad.word = (static_cast<uint32_t>(direction) << 8) | v;
            if (!quads.push(quad)) return false;
            c += w;
        }
    }
    return true;
}

bool any_set(const uint8_t* bytes, int64_t length) {
    for (int64_t i = 0; i < length; ++i)
        if (bytes[i]) return true;
    return false;
}

// Finds and merges the visible faces of one direction; false only when a
// work buffer or the quad list could not grow.
TW_NO_COVERAGE bool mesh_direction(const VoxelGrid& grid, int axis, bool positive, Grow<FaceQuad>& quads) {
    const int64_t X = grid.size_x, Y = grid.size_y, Z = grid.size_z;
    const uint8_t* cells = grid.cells;
    const int direction = axis * 2 + (positive ? 0 : 1);
    // -X, +Y and -Z take the reversed corner order.
    const bool reversed = (axis == 0 && !positive) || (axis == 1 && positive) || (axis == 2 && !positive);

    if (axis == 0) {
        // Gather the visible x-faces transposed, so that each x-slice (Y * Z
        // bytes, y fastest) is contiguous for merging.
        uint8_t* work = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(grid.cell_count)));
        if (!work) return false;
        const int64_t slice_size = Y * Z;
        for (int64_t z = 0; z < Z; ++z) {
            for (int64_t y = 0; y < Y; ++y) {
                const uint8_t* row = cells + X * (y + Y * z);
                for (int64_t x = 0; x < X; ++x) {
                    int64_t nx = positive ? x + 1 : x - 1;
                    uint8_t neighbour = (nx >= 0 && nx < X) ? row[nx] : 0;
                    work[x * slice_size + z * Y + y] = neighbour == 0 ? row[x] : 0;
                }
            }
        }
        bool ok = true;
        for (int64_t x = 0; x < X && ok; ++x) {
            uint8_t* slice = work + x * slice_size;
            if (!any_set(slice, slice_size)) continue;
            float plane = static_cast<float>(positive ? x + 1 : x);
            ok = merge_slice(slice, Y, Z, plane, 0, 1, 2, reversed, direction, quads);
        }
        std::free(work);
        return ok;
    }

    // Y and Z: one slice buffer, refilled per plane; x runs along each row.
    const int64_t planes = axis == 1 ? Y : Z;
    const int64_t rows = axis == 1 ? Z : Y;
    uint8_t* slice = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(X * rows)));
    if (!slice) return false;
    bool ok = true;
    for (int64_t p = 0; p < planes && ok; ++p) {
        const int64_t np = positive ? p + 1 : p - 1;
        const bool has_neighbour = np >= 0 && np < planes;
        for (int64_t r = 0; r < rows; ++r) {
            // Row r of plane p: cells (., p, r) for Y, (., r, p) for Z.
            const uint8_t* row = axis == 1 ? cells + X * (p + Y * r) : cells + X * (r + Y * p);
            const uint8_t* neighbour = nullptr;
            if (has_neighbour) neighbour = axis == 1 ? cells + X * (np + Y * r) : cells + X * (r + Y * np);
            visible_row(slice + r * X, row, neighbour, X);
        }
        if (!any_set(slice, X * rows)) continue;
        float plane = static_cast<float>(positive ? p + 1 : p);
        ok = merge_slice(slice, X, rows, plane, axis, 0, axis == 1 ? 2 : 1, reversed, direction, quads);
    }
    std::free(slice);
    return ok;
}

constexpr int64_t threaded_cells = 65536;

struct DirectionPass {
    const VoxelGrid* grid = nullptr;
    int direction = 0;
    Grow<FaceQuad> quads;
    bool ok = false;

    void run() { ok = mesh_direction(*grid, direction / 2, direction % 2 == 0, quads); }
};

float determinant3(const float* m) {
    // Upper-left 3x3 of a column-major 4x4: element (r, c) at c * 4 + r.
    auto e = [m](int r, int c) { return m[c * 4 + r]; };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

}  // namespace

MeshStatus mesh_voxels(const VoxelGrid& grid, const float transform[16], const int32_t material_map[256],
                       MeshOutput& out, int64_t frame_tag) {
    if (grid.size_x < 1 || grid.size_y < 1 || grid.size_z < 1 || !grid.cells) return MeshStatus::Done;
    // Checked product: sizes come from files.
    const int64_t limit = INT64_MAX;
    if (grid.size_x > limit / grid.size_y || grid.size_x * grid.size_y > limit / grid.size_z)
        return MeshStatus::Done;
    if (grid.size_x * grid.size_y * grid.size_z != grid.cell_count) return MeshStatus::Done;

    DirectionPass passes[6];
    for (int d = 0; d < 6; ++d) {
        passes[d].grid = &grid;
        passes[d].direction = d;
    }
    std::thread workers[5];
    bool started[5] = {};
    // Starting a thread costs more than meshing a small grid, and a scene may
    // place tens of thousands of small instances: those run here.
    const bool threaded = grid.cell_count >= threaded_cells;
    for (int d = 1; d < 6; ++d) {
        if (!threaded) {
            passes[d].run();
            continue;
        }
        try {
            workers[d - 1] = std::thread([&pass = passes[d]] { pass.run(); });
            started[d - 1] = true;
        } catch (...) {
            passes[d].run();  // no thread to be had: this direction runs here
        }
    }
    passes[0].run();
    for (int i = 0; i < 5; ++i)
        if (started[i]) workers[i].join();

    auto release_quads = [&passes] {
        for (auto& pass : passes) pass.quads.free();
    };
    for (const auto& pass : passes) {
        if (!pass.ok) {
            release_quads();
            return MeshStatus::Out_Of_Memory;
        }
    }
    int64_t quad_count = 0;
    for (const auto& pass : passes) quad_count += pass.quads.length;
    if (quad_count == 0) {
        release_quads();
        return MeshStatus::Done;
    }

    const int64_t base_vertices = out.vertex_count();
    if (quad_count > (max_mesh_elements - base_vertices) / 4 ||
        quad_count > (max_mesh_elements - out.indices.length) / 6) {
        release_quads();
        return MeshStatus::Too_Large;
    }
    const int64_t new_vertices = base_vertices + quad_count * 4;
    const bool tagged = frame_tag >= 0;
    if (!out.positions.reserve(new_vertices * 3) || !out.normals.reserve(new_vertices * 3) ||
        !out.indices.reserve(out.indices.length + quad_count * 6) ||
        !out.triangle_materials.reserve(out.triangle_materials.length + quad_count * 2) ||
        (tagged && !out.frame_tags.reserve(new_vertices))) {
        release_quads();
        return MeshStatus::Out_Of_Memory;
    }
    if (tagged) {
        while (out.frame_tags.length < base_vertices) out.frame_tags.push_reserved(0);
    }

    static const float unit_normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float* m = transform;
    float normals[6][3];
    for (int d = 0; d < 6; ++d) {
        const float* n = unit_normals[d];
        float v[3];
        for (int r = 0; r < 3; ++r) v[r] = m[r] * n[0] + m[4 + r] * n[1] + m[8 + r] * n[2];
        float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int r = 0; r < 3; ++r) normals[d][r] = length > 0 ? v[r] / length : 0.0f;
    }
    const bool mirrored = determinant3(m) < 0;
    const uint16_t tag = static_cast<uint16_t>(tagged ? frame_tag : 0);

    for (int d = 0; d < 6; ++d) {
        const Grow<FaceQuad>& quads = passes[d].quads;
        for (int64_t q = 0; q < quads.length; ++q) {
            const FaceQuad& quad = quads.data[q];
            // The vertex count, not the float count, is the first index.
            const uint32_t base = static_cast<uint32_t>(out.vertex_count());
            for (int k = 0; k < 4; ++k) {
                const float* p = quad.corners + k * 3;
                for (int r = 0; r < 3; ++r)
                    out.positions.push_reserved(m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r]);
                for (int r = 0; r < 3; ++r) out.normals.push_reserved(normals[d][r]);
                if (tagged) out.frame_tags.push_reserved(tag);
            }
            static const uint32_t forward[6] = {0, 1, 2, 0, 2, 3};
            static const uint32_t backward[6] = {3, 2, 0, 2, 1, 0};
            const uint32_t* order = mirrored ? backward : forward;
            for (int i = 0; i < 6; ++i) out.indices.push_reserved(base + order[i]);
            int32_t material = material_map[quad.word & 0xFF];
            uint32_t id = material < 1 ? 0u : static_cast<uint32_t>(material);
            out.triangle_materials.push_reserved(id);
            out.triangle_materials.push_reserved(id);
        }
    }
    release_quads();
    return MeshStatus::Done;
}

}  // namespace tarnwick::codecs
