// The walk's collision ground: splats voxelised into a sparse grid of 8 x 8
// x 8-cell bricks, only the bricks a splat touches holding weights and
// masks; solid where the weight reaches 90, lone cells pruned, holes filled,
// and the top cells of every brick column marked for the walker's footing.
#include "splats/walk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "splats/spawn.h"
#include "tarnwick/codecs/splats/stream.h"

namespace tarnwick::codecs {

namespace {

constexpr int64_t brick_limit = 0x800000;  // bricks a grid may have
constexpr int64_t items_per_thread = 2048;  // the fewest splats or bricks a pass thread takes
constexpr int solid_weight = 90;

// The columns of a unit quaternion's rotation matrix.
void axes_of(const float q[4], float axis[3][3]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                           {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                           {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    std::memcpy(axis, m, sizeof m);
}

void deposit_point(const SplatGrid& g, const float p[3], uint8_t v, DepositFn deposit, void* user) {
    int32_t c[3];
    for (int a = 0; a < 3; ++a) {
        const double f = std::floor((double(p[a]) - g.origin[a]) / g.cell);
        // Also false for NaN: a sample that is nowhere lands in no cell.
        if (!(f >= double(std::numeric_limits<int32_t>::min()) && f <= double(std::numeric_limits<int32_t>::max())))
            return;
        c[a] = int32_t(f);
    }
    deposit(g, c[0], c[1], c[2], v, user);
}

// The brick grid's geometry, shared by the build stages.
struct Bricks {
    int64_t nx, ny, nz;
    int64_t slots() const { return nx * ny * nz; }
    int64_t slot(int64_t bx, int64_t by, int64_t bz) const { return bx + nx * (by + ny * bz); }
    bool inside_cell(int64_t x, int64_t y, int64_t z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < 8 * nx && y < 8 * ny && z < 8 * nz;
    }
};

struct OccupancyPass {
    Bricks bricks;
    uint8_t* occupied;
};

void mark_occupied(const SplatGrid&, int32_t x, int32_t y, int32_t z, uint8_t, void* user) {
    auto& pass = *static_cast<OccupancyPass*>(user);
    if (!pass.bricks.inside_cell(x, y, z)) return;
    // Every task stores the same value; the atomic store keeps that defined.
    std::atomic_ref<uint8_t>(pass.occupied[pass.bricks.slot(x >> 3, y >> 3, z >> 3)])
        .store(1, std::memory_order_relaxed);
}

struct WeightPass {
    Bricks bricks;
    const uint32_t* slots;
    uint8_t* weights;  // 512 a brick, byte 64z + 8y + x
};

// walk_deposit: adds the value to the cell's weight, saturating at 255; a
// compare-and-swap loop, so splats on other threads never lose weight.
void walk_deposit(const SplatGrid&, int32_t x, int32_t y, int32_t z, uint8_t value, void* user) {
    auto& pass = *static_cast<WeightPass*>(user);
    if (!pass.bricks.inside_cell(x, y, z)) return;
    const uint32_t index = pass.slots[pass.bricks.slot(x >> 3, y >> 3, z >> 3)];
    if (!index) return;
    uint8_t& cell = pass.weights[size_t(index - 1) * 512 + size_t(64 * (z & 7) + 8 * (y & 7) + (x & 7))];
    std::atomic_ref<uint8_t> weight(cell);
    uint8_t old = weight.load(std::memory_order_relaxed);
    while (old != 255 &&
           !weight.compare_exchange_weak(old, uint8_t(std::min(255, int(old) + value)), std::memory_order_relaxed)) {
    }
}

// Per occupied brick, its coordinates.
struct BrickAt {
    int32_t x, y, z;
};

struct MaskPass {
    Bricks bricks;
    const uint32_t* slots;
    const BrickAt* at;
    const uint8_t* weights;
    const uint64_t* source;  // the previous stage's masks
    uint64_t* target;
    uint64_t* column_tops;
};

// The 10 x 10 rows of 10 cells around brick b (one cell beyond each face)
// of a mask stage: row [z][y] holds cell x - 1 at bit x; cells of empty or
// outside bricks are 0.
void window_of(const MaskPass& p, int64_t b, uint16_t (&rows)[10][10]) {
    std::memset(rows, 0, sizeof rows);
    const BrickAt c = p.at[b];
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int64_t bx = c.x + dx, by = c.y + dy, bz = c.z + dz;
                if (bx < 0 || by < 0 || bz < 0 || bx >= p.bricks.nx || by >= p.bricks.ny || bz >= p.bricks.nz)
                    continue;
                const uint32_t index = p.slots[p.bricks.slot(bx, by, bz)];
                if (!index) continue;
                const uint64_t* masks = p.source + size_t(index - 1) * 8;
                // The part of that brick that falls inside the window.
                const int y0 = dy < 0 ? 7 : 0, y1 = dy > 0 ? 0 : 7;
                const int z0 = dz < 0 ? 7 : 0, z1 = dz > 0 ? 0 : 7;
                for (int z = z0; z <= z1; ++z)
                    for (int y = y0; y <= y1; ++y) {
                        const unsigned row = unsigned(masks[z] >> (8 * y)) & 0xff;
                        const unsigned part = dx < 0 ? row >> 7 : dx > 0 ? (row & 1) << 9 : row << 1;
                        rows[1 + 8 * dz + z][1 + 8 * dy + y] |= uint16_t(part);
                    }
            }
}

// Byte x of the result is bit x of the 8-bit `bits`.
constexpr uint64_t spread_bits(unsigned bits) {
    uint64_t out = 0;
    for (int x = 0; x < 8; ++x) out |= uint64_t((bits >> x) & 1) << (8 * x);
    return out;
}

constexpr auto spread_table = [] {
    std::array<uint64_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = spread_bits(i);
    return t;
}();

// Bit x of the result is the low bit of byte x (the products of the
// multiplication meet only in the top byte, so no carries).
uint8_t gather_low_bits(uint64_t bytes) {
    return uint8_t(((bytes & 0x0101010101010101) * 0x0102040810204080) >> 56);
}

// Bit x of the result is the top bit of byte x.
uint8_t gather_high_bits(uint64_t bytes) { return gather_low_bits(bytes >> 7); }

// One mask pass over the bricks of a range. The 26-neighbour counts of a
// brick's cells come from separable box sums of its window, eight cells a
// word (a byte each: a count is at most 26); a cell is set when `keep` says
// so of its own bit and the mask of cells whose count reaches `least`.
template <class Keep>
void mask_pass(const TaskRange& r, int least, Keep keep) {
    const auto& p = *static_cast<const MaskPass*>(r.data);
    // Adding 128 - least to a count sets its byte's top bit exactly when
    // count >= least (counts and sums stay below 256).
    const uint64_t bias = 0x0101010101010101 * uint64_t(128 - least);
    uint16_t rows[10][10];
    uint64_t across[10][10];  // per row, byte x: cells x - 1 .. x + 1 of the row
    uint64_t square[10][8];   // per layer and row y: the 3 x 3 sums of rows y .. y + 2
    for (int64_t b = r.begin; b < r.end; ++b) {
        window_of(p, b, rows);
        for (int z = 0; z < 10; ++z)
            for (int y = 0; y < 10; ++y) {
                const unsigned row = rows[z][y];
                across[z][y] = spread_table[row & 0xff] + spread_table[(row >> 1) & 0xff] +
                               spread_table[(row >> 2) & 0xff];
            }
        for (int z = 0; z < 10; ++z)
            for (int y = 0; y < 8; ++y) square[z][y] = across[z][y] + across[z][y + 1] + across[z][y + 2];
        for (int z = 0; z < 8; ++z) {
            uint64_t word = 0;
            for (int y = 0; y < 8; ++y) {
                const unsigned centre = (rows[z + 1][y + 1] >> 1) & 0xff;
                const uint64_t count = square[z][y] + square[z + 1][y] + square[z + 2][y] - spread_table[centre];
                const unsigned enough = gather_high_bits(count + bias);
                word |= uint64_t(keep(centre, enough) & 0xff) << (8 * y);
            }
            p.target[size_t(b) * 8 + size_t(z)] = word;
        }
    }
}

void raw_masks(const TaskRange& r) {
    const auto& p = *static_cast<const MaskPass*>(r.data);
    for (int64_t b = r.begin; b < r.end; ++b) {
        const uint8_t* weight = p.weights + size_t(b) * 512;
        for (int z = 0; z < 8; ++z) {
            uint64_t word = 0;
            for (int i = 0; i < 64; ++i)
                if (weight[64 * z + i] >= solid_weight) word |= uint64_t(1) << i;
            p.target[size_t(b) * 8 + size_t(z)] = word;
        }
    }
}

// A raw-solid cell stays only with at least 3 raw-solid neighbours.
void pruned_masks(const TaskRange& r) {
    mask_pass(r, 3, [](unsigned centre, unsigned enough) { return centre & enough; });
}

// The pruned cells, and every cell with 15 or more pruned neighbours.
void final_masks(const TaskRange& r) {
    mask_pass(r, 15, [](unsigned centre, unsigned enough) { return centre | enough; });
}

// A top cell is solid with no solid cell above it; the brick's tops, per
// layer an 8-bit x mask at bits 8z, are ORed into its column's word.
void column_tops(const TaskRange& r) {
    const auto& p = *static_cast<const MaskPass*>(r.data);
    for (int64_t b = r.begin; b < r.end; ++b) {
        const BrickAt c = p.at[b];
        const uint32_t above =
            c.y + 1 < p.bricks.ny ? p.slots[p.bricks.slot(c.x, c.y + 1, c.z)] : 0;
        uint64_t tops = 0;
        for (int z = 0; z < 8; ++z) {
            const uint64_t word = p.source[size_t(b) * 8 + size_t(z)];
            uint64_t up = word >> 8;  // row y + 1 moved down to row y
            if (above) up |= (p.source[size_t(above - 1) * 8 + size_t(z)] & 0xff) << 56;
            const uint64_t top = word & ~up;
            uint64_t rows = 0;
            for (int y = 0; y < 8; ++y) rows |= (top >> (8 * y)) & 0xff;
            tops |= rows << (8 * z);
        }
        if (tops)
            std::atomic_ref<uint64_t>(p.column_tops[size_t(c.z) * size_t(p.bricks.nx) + size_t(c.x)])
                .fetch_or(tops, std::memory_order_relaxed);
    }
}

}  // namespace

void bin_splat(const SplatArrays& s, int64_t i, const SplatGrid& g, DepositFn deposit, void* user) {
    const float opacity = s.opacities[i];
    if (!(opacity >= 0.2f)) return;
    const float* scale = s.scales + 3 * i;
    int a = 0;
    for (int k = 1; k < 3; ++k)
        if (scale[k] < scale[a]) a = k;
    const float m = float(g.cell);
    if (!(scale[a] <= 3 * m)) return;
    const float e1 = scale[(a + 1) % 3], e2 = scale[(a + 2) % 3];
    if (std::isnan(e1) || std::isnan(e2)) return;
    const uint8_t v = uint8_t(std::min(opacity * 100.f, 255.f));
    const float* p = s.positions + 3 * i;
    if (e1 <= m && e2 <= m) {
        deposit_point(g, p, v, deposit, user);
        return;
    }
    float axis[3][3];
    axes_of(s.rotations + 4 * i, axis);
    const float* a1 = axis[(a + 1) % 3];
    const float* a2 = axis[(a + 2) % 3];
    // Arrays handed in unchecked may hold negative scales: a radius stays
    // within 0 and four cells, so the step counts fit an int.
    const float r1 = std::clamp(e1, 0.0f, 4 * m), r2 = std::clamp(e2, 0.0f, 4 * m);
    const int b1 = int(r1 / m), b2 = int(r2 / m);
    for (int ui = -b1; ui <= b1; ++ui)
        for (int wi = -b2; wi <= b2; ++wi) {
            const float u = float(ui) / float(std::max(b1, 1)), w = float(wi) / float(std::max(b2, 1));
            if (u * u + w * w > 1) continue;
            const float q[3] = {p[0] + a1[0] * u * r1 + a2[0] * w * r2, p[1] + a1[1] * u * r1 + a2[1] * w * r2,
                                p[2] + a1[2] * u * r1 + a2[2] * w * r2};
            deposit_point(g, q, v, deposit, user);
        }
}

void bin_range(const TaskRange& range) {
    const auto& job = *static_cast<const BinJob*>(range.data);
    for (int64_t i = range.begin; i < range.end; ++i) bin_splat(job.splats, i, job.grid, job.deposit, job.user);
}

void parallel(void* data, int64_t len, TaskFn task, int64_t processors) {
    if (len <= 0) return;
    if (processors <= 0) processors = logical_processors();
    const int64_t parts = std::min<int64_t>(len, 4 * processors);
    // A thread is worth starting for some thousand splats or bricks: a small
    // cloud's passes run on the caller's thread alone (the parts, and so the
    // results, stay those of the processor count).
    const int64_t threads = std::clamp<int64_t>(len / items_per_thread, 1, processors);
    run_jobs(
        size_t(parts),
        [&](size_t k) {
            const int64_t i = int64_t(k);
            // i x len fits 64 bits: len is a count of splats or bricks.
            task(TaskRange{data, i * len / parts, (i + 1) * len / parts});
        },
        size_t(threads));
}

bool walk_solid(const SplatWalk& w, int64_t x, int64_t y, int64_t z) {
    if (x < 0 || y < 0 || z < 0 || x >= 8 * int64_t(w.bricks_x) || y >= 8 * int64_t(w.bricks_y) ||
        z >= 8 * int64_t(w.bricks_z))
        return false;
    const uint32_t index =
        w.brick_slots[size_t((x >> 3) + int64_t(w.bricks_x) * ((y >> 3) + int64_t(w.bricks_y) * (z >> 3)))];
    if (!index) return false;
    return (w.brick_masks[size_t(index - 1) * 8 + size_t(z & 7)] >> (8 * (y & 7) + (x & 7))) & 1;
}

int64_t walk_solid_cells(const SplatWalk& w, int64_t x, int64_t z, int64_t y0, int64_t y1) {
    if (x < 0 || z < 0 || x >= 8 * int64_t(w.bricks_x) || z >= 8 * int64_t(w.bricks_z)) return 0;
    y0 = std::max<int64_t>(y0, 0), y1 = std::min<int64_t>(y1, 8 * int64_t(w.bricks_y) - 1);
    int64_t cells = 0;
    for (int64_t by = y0 >> 3; by <= y1 >> 3 && y0 <= y1; ++by) {
        const uint32_t index =
            w.brick_slots[size_t((x >> 3) + int64_t(w.bricks_x) * (by + int64_t(w.bricks_y) * (z >> 3)))];
        if (!index) continue;
        // The column's eight cells of this brick, bit y & 7 each.
        unsigned bits = gather_low_bits(w.brick_masks[size_t(index - 1) * 8 + size_t(z & 7)] >> (x & 7));
        if (by == y0 >> 3) bits &= 0xffu << (y0 & 7);
        if (by == y1 >> 3) bits &= 0xffu >> (7 - (y1 & 7));
        cells += std::popcount(bits);
    }
    return cells;
}

int64_t walk_top_solid_cell(const SplatWalk& w, int64_t x, int64_t z, int64_t top, int64_t floor) {
    if (x < 0 || z < 0 || x >= 8 * int64_t(w.bricks_x) || z >= 8 * int64_t(w.bricks_z)) return -1;
    top = std::min<int64_t>(top, 8 * int64_t(w.bricks_y) - 1), floor = std::max<int64_t>(floor, 0);
    if (top < floor) return -1;
    // The brick column's occupied rows, walked down from the one holding top.
    const size_t c = size_t((z >> 3) * w.bricks_x + (x >> 3));
    const auto first = w.column_rows.begin() + w.column_first[c];
    auto it = std::upper_bound(first, w.column_rows.begin() + w.column_first[c + 1], int32_t(top >> 3));
    while (it != first) {
        const int64_t by = *--it;
        if (8 * by + 7 < floor) break;
        const uint32_t index = w.brick_slots[size_t((x >> 3) + int64_t(w.bricks_x) * (by + int64_t(w.bricks_y) * (z >> 3)))];
        if (!index) continue;
        unsigned bits = gather_low_bits(w.brick_masks[size_t(index - 1) * 8 + size_t(z & 7)] >> (x & 7));
        if (by == top >> 3) bits &= 0xffu >> (7 - (top & 7));
        if (bits) {
            const int64_t y = 8 * by + std::bit_width(bits) - 1;
            return y >= floor ? y : -1;
        }
    }
    return -1;
}

SplatWalk* walk_build(const SplatArrays& splats, int64_t count, CancelCheck cancel, int64_t processors) {
    if (count <= 0 || !splats.positions || !splats.rotations || !splats.scales || !splats.opacities) return nullptr;
    float lo[3], hi[3];
    if (!core_bounds(splats.positions, count, lo, hi)) return nullptr;
    const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    // An extent that overflows to infinity gives no grid either.
    if (!(extent > 0) || !std::isfinite(extent)) return nullptr;
    const float scale = extent < 2.5f ? extent * 0.5f / 1.75f : 1.f;

    auto walk = std::make_unique<SplatWalk>();
    SplatWalk& w = *walk;
    w.scale = scale;
    std::memcpy(w.bounds_min, lo, sizeof lo);
    std::memcpy(w.bounds_max, hi, sizeof hi);
    w.floor = -1e30f;
    double size[3];
    for (int a = 0; a < 3; ++a) {
        w.origin[a] = lo[a] - 3.5f * scale;
        size[a] = double(hi[a] - lo[a]) + 7.0 * scale;
    }
    // The brick counts in double, the cell doubled until the grid fits.
    float cell = float(0.28 * 0.4 * scale);
    double n[3];
    for (;;) {
        for (int a = 0; a < 3; ++a) n[a] = std::floor(size[a] / (8.0 * cell)) + 1;
        if (n[0] * n[1] * n[2] < double(brick_limit + 1)) break;
        cell *= 2;
    }
    w.cell = cell;
    w.bricks_x = int32_t(n[0]), w.bricks_y = int32_t(n[1]), w.bricks_z = int32_t(n[2]);
    const Bricks bricks{w.bricks_x, w.bricks_y, w.bricks_z};
    const int64_t slots = bricks.slots();
    if (cancel.fired()) return nullptr;

    SplatGrid grid;
    grid.cell = cell;
    std::memcpy(grid.origin, w.origin, sizeof grid.origin);

    std::vector<uint8_t> occupied(size_t(slots), 0);
    OccupancyPass occupancy{bricks, occupied.data()};
    BinJob occupancy_job{splats, grid, mark_occupied, &occupancy};
    parallel(&occupancy_job, count, bin_range, processors);
    if (cancel.fired()) return nullptr;

    w.brick_slots.assign(size_t(slots), 0);
    std::vector<BrickAt> at;
    for (int64_t slot = 0; slot < slots; ++slot) {
        if (!occupied[size_t(slot)]) continue;
        at.push_back({int32_t(slot % bricks.nx), int32_t(slot / bricks.nx % bricks.ny),
                      int32_t(slot / (bricks.nx * bricks.ny))});
        w.brick_slots[size_t(slot)] = uint32_t(at.size());
    }
    std::vector<uint8_t>().swap(occupied);
    const int64_t used = int64_t(at.size());
    // The occupied rows of each brick column, for the walker's descents.
    w.column_first.assign(size_t(bricks.nx * bricks.nz) + 1, 0);
    for (const BrickAt& b : at) ++w.column_first[size_t(b.z) * size_t(bricks.nx) + size_t(b.x) + 1];
    for (size_t c = 1; c < w.column_first.size(); ++c) w.column_first[c] += w.column_first[c - 1];
    w.column_rows.resize(size_t(used));
    {
        std::vector<uint32_t> next(w.column_first.begin(), w.column_first.end() - 1);
        // Slots ascend in y within a column, so each column's rows come out sorted.
        for (const BrickAt& b : at) w.column_rows[next[size_t(b.z) * size_t(bricks.nx) + size_t(b.x)]++] = b.y;
    }

    std::vector<uint8_t> weights(size_t(used) * 512, 0);
    WeightPass weighing{bricks, w.brick_slots.data(), weights.data()};
    BinJob weight_job{splats, grid, walk_deposit, &weighing};
    parallel(&weight_job, count, bin_range, processors);
    if (cancel.fired()) return nullptr;

    std::vector<uint64_t> raw(size_t(used) * 8), pruned(size_t(used) * 8);
    w.brick_masks.assign(size_t(used) * 8, 0);
    w.column_tops.assign(size_t(bricks.nx * bricks.nz), 0);
    MaskPass pass{bricks, w.brick_slots.data(), at.data(), weights.data(), nullptr, raw.data(), w.column_tops.data()};
    parallel(&pass, used, raw_masks, processors);
    std::vector<uint8_t>().swap(weights);
    pass.source = raw.data(), pass.target = pruned.data();
    parallel(&pass, used, pruned_masks, processors);
    if (cancel.fired()) return nullptr;
    pass.source = pruned.data(), pass.target = w.brick_masks.data();
    parallel(&pass, used, final_masks, processors);
    pass.source = w.brick_masks.data(), pass.target = nullptr;
    parallel(&pass, used, column_tops, processors);
    if (cancel.fired()) return nullptr;
    return walk.release();
}

}  // namespace tarnwick::codecs
