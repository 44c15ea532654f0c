/*
 * Reads two kinds of Qubicle model and meshes them the same way. decode_qb and decode_qmo check
 * each matrix's header, append its cells to one colour store held by Collected and fill them from
 * plain or run-length words. qb_mesh then reduces all the colours to a single palette and meshes
 * the matrices one by one, each placed by its own position. Because the store may move as it
 * grows, a matrix remembers its first cell as an index, and a pointer into the store is taken only
 * after growing.
 */
#include "voxels/qb.h"

#include <cstdlib>
#include <cstring>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/voxels/mesh.h"
#include "voxels/palette.h"

namespace tarnwick::codecs {
namespace {

constexpr uint32_t max_matrices = 4096;
constexpr uint32_t max_side = 1024;
// 2^28 cells take 1 GiB at four bytes a colour. A matrix of 1024 cells a side would have 2^30, so
// this limit is reached before max_side on all three axes.
constexpr int64_t max_cells = int64_t(1) << 28;

struct QubicleMatrix {
    int64_t size_x, size_y, size_z;
    int64_t position_x, position_y, position_z;
    int64_t first_cell;
};

// Filled when the alpha byte is nonzero; stored with alpha 255.
uint32_t cell_colour(uint32_t word, bool swap_red_blue) {
    if (word < 0x1000000u) return 0;
    // Swaps the lowest and third bytes: 0xFF112233 becomes 0xFF332211.
    if (swap_red_blue) word = (word & 0xFF00FF00u) | (word & 0xFF) << 16 | (word >> 16 & 0xFF);
    // A filled black cell becomes 0xFF000000, which stays apart from 0, the empty mark.
    return (word & 0xFFFFFF) | 0xFF000000u;
}

struct Collected {
    VoxelPalette palette;
    Grow<QubicleMatrix> matrices;
    ~Collected() {
        palette_destroy(palette);
        matrices.free();
    }
    // Grows the store by a matrix's cells, new cells empty.
    bool grow(int64_t cells) {
        Grow<uint32_t>& store = palette.colours;
        if (!store.reserve(store.length + cells)) return false;
        // The run-length loops step over empty runs without writing, so new cells must already be
        // 0.
        std::memset(store.data + store.length, 0, static_cast<size_t>(cells) * sizeof(uint32_t));
        store.length += cells;
        return true;
    }
};

// Texts of its own, for both readers: "qb: out of memory", "qb: the mesh is
// too large".
std::string_view qb_mesh(Collected& c, bool right_handed, MeshOutput& mesh, std::string_view nothing_to_draw) {
    const int64_t n = c.palette.colours.length;
    uint8_t* indices = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n > 0 ? n : 1)));
    if (!indices) return "qb: out of memory";
    // One palette serves all matrices, so the limit of 255 colours holds for the model as a whole.
    palette_resolve(c.palette, indices);
    int32_t material_map[256];
    if (!palette_materials(c.palette.entries, c.palette.count, material_map, mesh)) {
        std::free(indices);
        return "qb: out of memory";
    }
    std::string_view failure;
    for (int64_t m = 0; m < c.matrices.length && failure.empty(); ++m) {
        const QubicleMatrix& q = c.matrices.data[m];
        const int64_t cells = q.size_x * q.size_y * q.size_z;
        const uint8_t* grid = indices + q.first_cell;
        uint8_t* mirrored = nullptr;
        if (!right_handed) {
            // A left-handed matrix is mirrored along z within itself.
            mirrored = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cells)));
            if (!mirrored) {
                failure = "qb: out of memory";
                break;
            }
            const int64_t slice = q.size_x * q.size_y;
            // With size_z = 4, slice 0 goes to 3 and slice 1 to 2. Rows and the matrix's position
            // stay as they are.
            for (int64_t z = 0; z < q.size_z; ++z)
                std::memcpy(mirrored + (q.size_z - 1 - z) * slice, grid + z * slice, static_cast<size_t>(slice));
            grid = mirrored;
        }
        const float transform[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0,
                                     0.1f * float(q.position_x), 0.1f * float(q.position_y),
                                     0.1f * float(q.position_z), 1};
        const VoxelGrid voxel_grid{q.size_x, q.size_y, q.size_z, grid, cells};
        const MeshStatus status = mesh_voxels(voxel_grid, transform, material_map, mesh, -1);
        // Null for a right-handed matrix, where free does nothing. The copy must live until
        // mesh_voxels has returned.
        std::free(mirrored);
        if (status == MeshStatus::Out_Of_Memory) failure = "qb: out of memory";
        else if (status == MeshStatus::Too_Large) failure = "qb: the mesh is too large";
    }
    std::free(indices);
    if (!failure.empty()) return failure;
    if (mesh.vertex_count() == 0) return nothing_to_draw;
    return {};
}

// Sides of at most 1024 keep the product of three within 2^30, so cell counts and their byte sizes
// cannot overflow 64 bits.
bool valid_side(uint32_t s) { return s >= 1 && s <= max_side; }

}  // namespace

std::string_view decode_qb(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    if (bytes.size() < 24 || bytes[0] != 1) return "qb: not a Qubicle binary file";
    ByteCursor r(bytes);
    // The version (only its first byte counts) and the visibility-mask flag
    // are not used.
    r.skip(4);
    // The fields are read in the order they are declared. The 24 bytes checked above cover the
    // whole header.
    const uint32_t colour_format = r.u32(), z_axis = r.u32(), compressed = r.u32();
    r.skip(4);
    const uint32_t count = r.u32();
    if (count < 1 || count > max_matrices) return "qb: bad matrix count";
    const bool swap = colour_format == 1;
    Collected c;
    for (uint32_t m = 0; m < count; ++m) {
        if (cancel.asked()) return "qb: cancelled";
        const uint32_t name_length = r.u8();
        if (!r.skip(name_length)) return "qb: truncated";
        uint32_t h[6];
        for (uint32_t& v : h) v = r.u32();
        if (!r.ok) return "qb: a matrix's size is out of range";
        if (!valid_side(h[0]) || !valid_side(h[1]) || !valid_side(h[2])) return "qb: a matrix's size is out of range";
        // Positions are signed: 0xFFFFFFFF becomes -1. first_cell is the store's length before
        // grow adds this matrix.
        QubicleMatrix q{h[0], h[1], h[2], int32_t(h[3]), int32_t(h[4]), int32_t(h[5]), c.palette.colours.length};
        const int64_t cells = q.size_x * q.size_y * q.size_z;
        // Run-length data can state a large matrix in a few bytes, so it needs the cell limit;
        // plain data must hold four bytes per cell, so the file's own length bounds it.
        if (compressed) {
            if (c.palette.colours.length + cells > max_cells) return "qb: the matrices hold more cells than a model may";
        } else if (uint64_t(r.left()) < uint64_t(cells) * 4) {
            return "qb: voxel data runs past the file";
        }
        if (!c.grow(cells)) return "qb: out of memory";
        uint32_t* store = c.palette.colours.data + q.first_cell;
        if (!compressed) {
            for (int64_t i = 0; i < cells; ++i) store[i] = cell_colour(r.u32(), swap);
        } else {
            const int64_t area = q.size_x * q.size_y;
            for (int64_t z = 0; z < q.size_z; ++z) {
                uint32_t* slice = store + z * area;
                int64_t counter = 0;
                for (;;) {
                    const uint32_t word = r.u32();
                    if (!r.ok) return "qb: run-length data runs past the file";
                    // 6 ends the slice and 2 starts a run. Both have a zero alpha byte, so no
                    // filled colour can be mistaken for them. Cells not reached stay empty, and a
                    // full slice still needs its 6.
                    if (word == 6) break;
                    if (word == 2) {
                        const uint32_t run = r.u32(), colour = r.u32();
                        if (!r.ok) return "qb: run-length data runs past the file";
                        if (int64_t(run) > area - counter) return "qb: a run overflows its slice";
                        const uint32_t stored = cell_colour(colour, swap);
                        if (stored)
                            for (int64_t k = 0; k < run; ++k) slice[counter + k] = stored;
                        counter += run;
                    } else {
                        if (counter >= area) return "qb: a slice overflows";
                        slice[counter++] = cell_colour(word, swap);
                    }
                }
            }
        }
        if (!c.matrices.push(q)) return "qb: out of memory";
    }
    return qb_mesh(c, z_axis != 0, mesh, "qb: nothing to draw");
}

std::string_view decode_qmo(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    // A first byte of at least 4 that is smaller than the file's size means the four bytes
    // compared below exist and skipping the signature stays inside the file.
    if (bytes.empty() || bytes[0] <= 3 || bytes[0] >= bytes.size()) return "qmo: not a Qubicle model";
    ByteCursor r(bytes);
    const uint32_t signature_length = r.u8();
    if (std::memcmp(bytes.data() + 1, "QBCL", 4) != 0) return "qmo: not a Qubicle model";
    r.skip(signature_length);
    const uint32_t second_length = r.u8();
    if (!r.skip(second_length)) return "qmo: not a Qubicle model";
    const uint32_t count = r.u32();
    if (!r.ok || count < 1 || count > max_matrices) return "qmo: bad matrix count";
    Collected c;
    for (uint32_t m = 0; m < count; ++m) {
        if (cancel.asked()) return "qmo: cancelled";
        const uint32_t sx = r.u32(), sy = r.u32(), sz = r.u32(), name_length = r.u8();
        r.skip(name_length);
        const uint32_t px = r.u32(), py = r.u32(), pz = r.u32();
        if (!r.ok || !valid_side(sx) || !valid_side(sy) || !valid_side(sz))
            return "qmo: a matrix's size is out of range";
        if (!r.skip(1)) return "qmo: truncated";
        const uint32_t words = r.u32();
        // Checked once for all words, so the reads in the loop below cannot pass the end of the
        // file.
        if (!r.ok || uint64_t(r.left()) < uint64_t(words) * 4) return "qmo: voxel data runs past the file";
        QubicleMatrix q{sx, sy, sz, int32_t(px), int32_t(py), int32_t(pz), c.palette.colours.length};
        const int64_t cells = q.size_x * q.size_y * q.size_z;
        if (c.palette.colours.length + cells > max_cells) return "qmo: the matrices hold more cells than a model may";
        if (!c.grow(cells)) return "qmo: out of memory";
        uint32_t* store = c.palette.colours.data + q.first_cell;
        // Cells are counted z fastest, then y, then x; the store is x fastest.
        int64_t counter = 0;
        // For sizes 2, 3, 4 in x, y, z, counter = 7 gives z = 3, y = 1, x = 0, which is store
        // index 0 + 2 * (1 + 3 * 3) = 20.
        auto put = [&](uint32_t colour) {
            const int64_t z = counter % q.size_z;
            const int64_t y = (counter / q.size_z) % q.size_y;
            const int64_t x = counter / (q.size_z * q.size_y);
            store[x + q.size_x * (y + q.size_y * z)] = colour;
            ++counter;
        };
        for (uint32_t w = 0; w < words; ++w) {
            const uint32_t word = r.u32();
            if (word == 2) {
                // The marker, the length and the colour must all be among the stated words; w then
                // moves on by the two extra reads.
                if (words - w < 3) return "qmo: a run is cut off";
                const uint32_t run = r.u32(), colour = r.u32();
                w += 2;
                if (int64_t(run) > cells - counter) return "qmo: a run overflows its matrix";
                const uint32_t stored = cell_colour(colour, false);
                if (stored) {
                    for (uint32_t k = 0; k < run; ++k) put(stored);
                } else {
                    // counter must advance even though nothing is written, or the cells that
                    // follow would land too early.
                    counter += run;
                }
            } else {
                if (counter >= cells) return "qmo: the matrix overflows";
                put(cell_colour(word, false));
            }
        }
        // Words that stop before the matrix is full are accepted; the remaining cells stay empty.
        if (!c.matrices.push(q)) return "qmo: out of memory";
    }
    return qb_mesh(c, true, mesh, "qmo: nothing to draw");
}

}  // namespace tarnwick::codecs
