/*
 * Meshes a dense signed distance field by surface nets: a cell whose eight corners differ in sign
 * gets one vertex, and an inner grid edge whose ends differ in sign gets a quad joining the four
 * cells around it. The vertex pass runs over slabs of z layers in parallel; the slabs share one
 * cell_index array but write to separate layers of it. Once the threads have joined, the slabs are
 * appended to the output in z order and their vertex numbers shifted, and only then can the serial
 * quad pass look up its corners.
 */
#include "tarnwick/codecs/voxels/nets.h"

#include <cmath>
#include <cstdlib>
#include <thread>

namespace tarnwick::codecs {
namespace {

constexpr int slab_count = 8;

// The corner pairs of the twelve cell edges; corner k sits at offset
// (k & 1, (k >> 1) & 1, (k >> 2) & 1).
constexpr int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                              {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

struct NetSlab {
    const DenseField* field = nullptr;
    int64_t first_layer = 0, end_layer = 0;
    // The array of the whole field, not just this slab's part. The numbers written here count from
    // 0 within the slab until mesh_distance shifts them.
    int32_t* cell_index = nullptr;
    Grow<float> positions;
    Grow<float> normals;
    bool ok = true;

    int64_t vertex_count() const { return positions.length / 3; }
    void free() {
        positions.free();
        normals.free();
    }
};

float sample(const DenseField& f, int64_t x, int64_t y, int64_t z) { return f.samples[x + f.nx * (y + f.ny * z)]; }

// Central difference inside the field, one-sided at its border: at x = 0 samples 0 and 1 are used
// and divided by 1, while at an inner x = 5 samples 4 and 6 are used and divided by 2.
void net_gradient(const DenseField& f, int64_t x, int64_t y, int64_t z, float g[3]) {
    const int64_t p[3] = {x, y, z};
    const int64_t size[3] = {f.nx, f.ny, f.nz};
    for (int a = 0; a < 3; ++a) {
        int64_t lo[3] = {x, y, z}, hi[3] = {x, y, z};
        lo[a] = p[a] > 0 ? p[a] - 1 : 0;
        hi[a] = p[a] + 1 < size[a] ? p[a] + 1 : size[a] - 1;
        const int64_t span = hi[a] - lo[a] > 1 ? hi[a] - lo[a] : 1;
        g[a] = (sample(f, hi[0], hi[1], hi[2]) - sample(f, lo[0], lo[1], lo[2])) / float(span);
    }
}

void net_vertices(NetSlab& slab) {
    const DenseField& f = *slab.field;
    const int64_t cx = f.nx - 1, cy = f.ny - 1;
    // The last layer's upper corners are also read by the next slab. The field is only read and
    // cell_index is written only for the slab's own layers, so no lock is needed.
    for (int64_t z = slab.first_layer; z < slab.end_layer; ++z) {
        for (int64_t y = 0; y < cy; ++y) {
            for (int64_t x = 0; x < cx; ++x) {
                float v[8];
                int inside = 0;
                for (int k = 0; k < 8; ++k) {
                    v[k] = sample(f, x + (k & 1), y + ((k >> 1) & 1), z + ((k >> 2) & 1));
                    inside += v[k] < 0;
                }
                // Zero counts as outside. A cell that lies all on one side keeps -1 in cell_index;
                // a mixed one has at least one crossing edge, so the division by crossings below
                // never meets zero.
                if (inside == 0 || inside == 8) continue;
                float position[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
                int crossings = 0;
                for (const auto& e : edges) {
                    const float u = v[e[0]], w = v[e[1]];
                    if ((u < 0) == (w < 0)) continue;
                    // The zero crossing by linear interpolation: u = -1 and w = 3 give s = 0.25, a
                    // quarter of the way from the first corner. Opposite signs mean u - w is not
                    // zero.
                    const float s = u / (u - w);
                    float ga[3], gb[3];
                    net_gradient(f, x + (e[0] & 1), y + ((e[0] >> 1) & 1), z + ((e[0] >> 2) & 1), ga);
                    net_gradient(f, x + (e[1] & 1), y + ((e[1] >> 1) & 1), z + ((e[1] >> 2) & 1), gb);
                    for (int a = 0; a < 3; ++a) {
                        const float oa = float((e[0] >> a) & 1), ob = float((e[1] >> a) & 1);
                        position[a] += (1 - s) * oa + s * ob;
                        normal[a] += (1 - s) * ga[a] + s * gb[a];
                    }
                    ++crossings;
                }
                if (slab.vertex_count() >= max_mesh_elements ||
                    !slab.positions.reserve(slab.positions.length + 3) ||
                    !slab.normals.reserve(slab.normals.length + 3)) {
                    slab.ok = false;
                    return;
                }
                slab.cell_index[x + cx * (y + cy * z)] = static_cast<int32_t>(slab.vertex_count());
                const float cell[3] = {float(x), float(y), float(z)};
                // The vertex is the mean of the crossing points: three crossings whose x offsets
                // add up to 1.5 put it at 0.5 within its cell.
                for (int a = 0; a < 3; ++a)
                    slab.positions.push_reserved(f.origin[a] + f.scale * (cell[a] + position[a] / float(crossings)));
                // The sum needs no averaging, as normalising removes the factor. It points towards
                // rising values, away from the negative side.
                const float length2 = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
                if (length2 > 0) {
                    const float length = std::sqrt(length2);
                    for (float n : normal) slab.normals.push_reserved(n / length);
                } else {
                    slab.normals.push_reserved(0);
                    slab.normals.push_reserved(0);
                    slab.normals.push_reserved(1);
                }
            }
        }
    }
}

}  // namespace

int64_t mesh_distance(const DenseField& f, MeshOutput& out, MeshStatus* status) {
    if (status) *status = MeshStatus::Done;
    if (f.nx <= 1 || f.ny <= 1 || f.nz <= 1 || !f.samples) return 0;
    // Each side is at least 2 here; the product is checked step by step.
    if (f.nx > INT64_MAX / f.ny || f.nx * f.ny > INT64_MAX / f.nz || f.nx * f.ny * f.nz != f.sample_count) return 0;
    const int64_t cx = f.nx - 1, cy = f.ny - 1, cz = f.nz - 1;
    const int64_t cells = cx * cy * cz;
    if (static_cast<uint64_t>(cells) > SIZE_MAX / sizeof(int32_t)) return 0;
    int32_t* cell_index = static_cast<int32_t*>(std::malloc(static_cast<size_t>(cells) * sizeof(int32_t)));
    if (!cell_index) {
        if (status) *status = MeshStatus::Out_Of_Memory;
        return 0;
    }
    for (int64_t i = 0; i < cells; ++i) cell_index[i] = -1;

    NetSlab slabs[slab_count];
    for (int s = 0; s < slab_count; ++s) {
        slabs[s].field = &f;
        slabs[s].cell_index = cell_index;
        // The integer division covers 0 to cz without gaps or overlaps. With cz = 3, slabs 2, 5
        // and 7 get one layer each and the others are empty.
        slabs[s].first_layer = s * cz / slab_count;
        slabs[s].end_layer = (s + 1) * cz / slab_count;
    }
    std::thread workers[slab_count - 1];
    // Only a thread that started can be joined, and one that started must be joined before workers
    // is destroyed, or the program terminates.
    bool started[slab_count - 1] = {};
    for (int s = 1; s < slab_count; ++s) {
        try {
            // The capture binds this slab at once; capturing s by reference would let the worker
            // read it after the loop has changed it.
            workers[s - 1] = std::thread([&slab = slabs[s]] { net_vertices(slab); });
            started[s - 1] = true;
        } catch (...) {
            net_vertices(slabs[s]);  // no thread: this slab runs here
        }
    }
    net_vertices(slabs[0]);
    for (int s = 1; s < slab_count; ++s)
        if (started[s - 1]) workers[s - 1].join();

    // For failures before the join: the slabs still own their arrays and out has gained no
    // elements. Later exits free cell_index alone.
    auto fail = [&](MeshStatus why) {
        for (NetSlab& slab : slabs) slab.free();
        std::free(cell_index);
        if (status) *status = why;
        return int64_t(0);
    };
    int64_t new_vertices = 0;
    for (const NetSlab& slab : slabs) {
        if (!slab.ok) return fail(MeshStatus::Out_Of_Memory);
        new_vertices += slab.vertex_count();
    }
    const int64_t base = out.vertex_count();
    if (new_vertices > max_mesh_elements - base) return fail(MeshStatus::Too_Large);

    // Join the slabs: vertex numbers become global within this call.
    if (!out.positions.reserve(out.positions.length + new_vertices * 3) ||
        !out.normals.reserve(out.normals.length + new_vertices * 3))
        return fail(MeshStatus::Out_Of_Memory);
    int64_t earlier = 0;
    for (NetSlab& slab : slabs) {
        for (int64_t i = 0; i < slab.positions.length; ++i) out.positions.push_reserved(slab.positions.data[i]);
        for (int64_t i = 0; i < slab.normals.length; ++i) out.normals.push_reserved(slab.normals.data[i]);
        // Cells without a vertex stay at -1. If slab 0 has 10 vertices, number 3 of slab 1 becomes
        // 13; with base = 100 its index ends as 113.
        if (earlier > 0) {
            int32_t* layer = cell_index + slab.first_layer * cx * cy;
            const int64_t n = (slab.end_layer - slab.first_layer) * cx * cy;
            for (int64_t i = 0; i < n; ++i)
                if (layer[i] >= 0) layer[i] += static_cast<int32_t>(earlier);
        }
        earlier += slab.vertex_count();
        slab.free();
    }

    // Quads around every sign-changing edge whose four cells exist.
    auto index_of = [&](int64_t x, int64_t y, int64_t z) { return cell_index[x + cx * (y + cy * z)]; };
    int64_t quads = 0;
    bool too_large = false, out_of_memory = false;
    // Starting at 1 gives each edge a cell at index - 1 on both other axes. A surface that reaches
    // the field's border is therefore left open there.
    for (int64_t z = 1; z + 1 < f.nz && !too_large && !out_of_memory; ++z) {
        for (int64_t y = 1; y + 1 < f.ny; ++y) {
            for (int64_t x = 1; x + 1 < f.nx; ++x) {
                const bool outside = !(sample(f, x, y, z) < 0);
                for (int axis = 0; axis < 3; ++axis) {
                    const float next = axis == 0 ? sample(f, x + 1, y, z)
                                     : axis == 1 ? sample(f, x, y + 1, z)
                                                 : sample(f, x, y, z + 1);
                    if (outside == !(next < 0)) continue;
                    // For all three axes a, b, c, d go round the edge counterclockwise as seen
                    // from the axis's positive end, so one pair of windings below serves them all.
                    int32_t a, b, c, d;
                    if (axis == 0) {
                        a = index_of(x, y - 1, z - 1), b = index_of(x, y, z - 1), c = index_of(x, y, z),
                        d = index_of(x, y - 1, z);
                    } else if (axis == 1) {
                        a = index_of(x - 1, y, z - 1), b = index_of(x - 1, y, z), c = index_of(x, y, z),
                        d = index_of(x, y, z - 1);
                    } else {
                        a = index_of(x - 1, y - 1, z), b = index_of(x, y - 1, z), c = index_of(x, y, z),
                        d = index_of(x - 1, y, z);
                    }
                    if (a < 0 || b < 0 || c < 0 || d < 0) continue;
                    if (out.indices.length + 6 > max_mesh_elements) {
                        too_large = true;
                        break;
                    }
                    if (!out.indices.reserve(out.indices.length + 6) ||
                        !out.triangle_materials.reserve(out.triangle_materials.length + 2)) {
                        out_of_memory = true;
                        break;
                    }
                    const uint32_t base32 = static_cast<uint32_t>(base);
                    const uint32_t A = base32 + uint32_t(a), B = base32 + uint32_t(b), C = base32 + uint32_t(c),
                                   D = base32 + uint32_t(d);
                    // If the lower end of the edge is outside, the quad must face the axis's
                    // negative end and the ring is reversed; otherwise it is kept. Both triangles
                    // then face the outside of the field.
                    const uint32_t outward[6] = {A, C, B, A, D, C};
                    const uint32_t inward[6] = {A, B, C, A, C, D};
                    for (uint32_t i : outside ? outward : inward) out.indices.push_reserved(i);
                    out.triangle_materials.push_reserved(0);
                    out.triangle_materials.push_reserved(0);
                    ++quads;
                }
                if (too_large || out_of_memory) break;
            }
            if (too_large || out_of_memory) break;
        }
    }
    std::free(cell_index);
    if (too_large || out_of_memory) {
        if (status) *status = too_large ? MeshStatus::Too_Large : MeshStatus::Out_Of_Memory;
        return 0;  // the caller fails and releases what was appended
    }
    return quads;
}

}  // namespace tarnwick::codecs
