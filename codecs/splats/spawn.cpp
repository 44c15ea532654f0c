// The walking spawn point of a splat scene: the dense core of the cloud is
// voxelised into an occupancy grid, 48 x 48 columns look for floors with
// head room, the most common floor level wins, and the most open spot of it
// near the origin is taken, looking down the longest free line of sight.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "splats/spawn.h"
#include "splats/walk.h"
#include "tarnwick/codecs/splats/abi.h"

namespace tarnwick::codecs {

namespace {

// splat_spawn narrows the cloud stage by stage, each step reading what the one before left.
// core_bounds trims outliers to a box, bin_splat deposits density into Grid through add_density, a
// threshold turns density into an occupied bit set, and a neighbour count thins that into
// Grid::solid. The column search then works from the solid bits and fills per-column support and
// floor height arrays, from which a level, a column and a view direction are chosen. Failure
// returns false before eye or target is written.
constexpr double max_cells = 67108864.0;
constexpr int columns = 48;

struct Grid {
    double m;
    float lo[3];
    int64_t n[3];
    std::vector<uint8_t> density;
    std::vector<uint64_t> solid;

    int64_t index(int64_t x, int64_t y, int64_t z) const { return x + (y + z * n[1]) * n[0]; }
    bool cell(const float p[3], int64_t c[3]) const {
        for (int a = 0; a < 3; ++a) {
            // The range test runs on the double before the cast, because converting a NaN or huge
            // value to int64_t is undefined; NaN fails the negated test and is rejected too.
            const double v = std::floor((double(p[a]) - lo[a]) / m);
            if (!(v >= 0 && v < double(n[a]))) return false;
            c[a] = int64_t(v);
        }
        return true;
    }
    // Cells outside the grid read as empty, so the searches below can probe neighbours and head
    // room past the edges without their own checks.
    bool is_solid(int64_t x, int64_t y, int64_t z) const {
        if (x < 0 || y < 0 || z < 0 || x >= n[0] || y >= n[1] || z >= n[2]) return false;
        const int64_t i = index(x, y, z);
        // One bit per cell in 64-bit words: cell 130 is bit 2 of word 2.
        return (solid[size_t(i >> 6)] >> (i & 63)) & 1;
    }
};

// The density grid's deposit: the splat's value added with saturation.
void add_density(const SplatGrid&, int32_t x, int32_t y, int32_t z, uint8_t v, void* user) {
    Grid& g = *static_cast<Grid*>(user);
    if (x < 0 || y < 0 || z < 0 || x >= g.n[0] || y >= g.n[1] || z >= g.n[2]) return;
    uint8_t& d = g.density[size_t(g.index(x, y, z))];
    // Summed as int so that 200 + 100 clamps to 255 instead of wrapping to 44.
    d = uint8_t(std::min(255, int(d) + v));
}

bool finite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

}  // namespace

bool core_bounds(const float* positions, int64_t n, float lo[3], float hi[3]) {
    // Integer division keeps the stride at 1 until n reaches 131,072; 200,000 splats give stride 3
    // and 66,667 samples.
    const int64_t stride = std::max<int64_t>(1, n / 65536);
    std::vector<float> axis[3];
    for (int64_t i = 0; i < n; i += stride) {
        // Splats that are not finite are left out before anything is sorted.
        if (!finite3(positions + 3 * i)) continue;
        for (int a = 0; a < 3; ++a) axis[a].push_back(positions[3 * i + a]);
    }
    if (axis[0].empty()) return false;
    // The same k is cut from both ends: 1,000 samples give k = 9 and indexes 9 and 990. Up to 100
    // samples k is 0, leaving the plain minimum and maximum.
    const size_t samples = axis[0].size(), k = size_t(double(samples - 1) * 0.01);
    for (int a = 0; a < 3; ++a) {
        std::sort(axis[a].begin(), axis[a].end());
        lo[a] = axis[a][k];
        hi[a] = axis[a][samples - 1 - k];
    }
    return true;
}

bool splat_spawn(const SplatCloud& c, float eye[3], float target[3]) {
    float lo[3], hi[3];
    if (!core_bounds(c.positions, c.count, lo, hi)) return false;
    const float size[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const float extent = std::max({size[0], size[1], size[2]});
    // Written as a negation so that NaN is refused along with a core that has shrunk to one point.
    if (!(extent > 0)) return false;
    const float s = extent < 2.5f ? extent * 0.5f / 1.75f : 1.f;
    if (7 * s > std::max(size[0], size[2])) return false;

    // Dimensions in double, the cell doubled until the grid fits.
    Grid g;
    // At s = 1 the cell starts at 0.112. A 100 x 20 x 100 core would need about 142.7 million
    // cells, over the cap, so one doubling to 0.224 brings it to about 18 million.
    g.m = 0.28 * s * 0.4;
    for (;;) {
        double product = 1;
        for (int a = 0; a < 3; ++a) product *= std::floor(double(size[a]) / g.m) + 1;
        if (product <= max_cells) break;
        g.m *= 2;
    }
    // The counts use the same formula as the loop above, so their product stays within max_cells
    // and the casts to integers happen after that bound is known.
    for (int a = 0; a < 3; ++a) {
        g.lo[a] = lo[a];
        g.n[a] = int64_t(std::floor(double(size[a]) / g.m)) + 1;
    }
    const int64_t cells = g.n[0] * g.n[1] * g.n[2];
    g.density.assign(size_t(cells), 0);
    // The binning grid shares g's cell size and origin, so the coordinates handed to add_density
    // index g directly.
    SplatGrid binning;
    binning.cell = g.m;
    std::memcpy(binning.origin, g.lo, sizeof binning.origin);
    const SplatArrays arrays{c.positions, c.rotations, c.scales, c.opacities};
    for (uint32_t i = 0; i < c.count; ++i)
        if (finite3(c.positions + 3 * size_t(i))) bin_splat(arrays, i, binning, add_density, &g);
    std::vector<uint64_t> occupied(size_t((cells + 63) / 64), 0);
    for (int64_t i = 0; i < cells; ++i)
        if (g.density[size_t(i)] >= 90) occupied[size_t(i >> 6)] |= uint64_t(1) << (i & 63);
    auto is_occupied = [&](int64_t x, int64_t y, int64_t z) {
        if (x < 0 || y < 0 || z < 0 || x >= g.n[0] || y >= g.n[1] || z >= g.n[2]) return false;
        const int64_t i = g.index(x, y, z);
        return bool((occupied[size_t(i >> 6)] >> (i & 63)) & 1);
    };
    // Kept apart from occupied: clearing bits in place would change the neighbour counts of cells
    // visited later.
    g.solid.assign(occupied.size(), 0);
    for (int64_t z = 0; z < g.n[2]; ++z)
        for (int64_t y = 0; y < g.n[1]; ++y)
            for (int64_t x = 0; x < g.n[0]; ++x) {
                if (!is_occupied(x, y, z)) continue;
                int around = 0;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if ((dx || dy || dz) && is_occupied(x + dx, y + dy, z + dz)) ++around;
                // An occupied cell needs 3 of its 26 neighbours occupied to count as solid, which
                // drops isolated specks that would look like floors or block head room.
                if (around >= 3) {
                    const int64_t i = g.index(x, y, z);
                    g.solid[size_t(i >> 6)] |= uint64_t(1) << (i & 63);
                }
            }

    const double m = g.m;
    // Rounded up so the head room is not cut short: 1.75 / 0.112 = 15.6 becomes 16 cells.
    const int64_t head = int64_t(std::ceil(1.75 * s / m));
    const float spacing[2] = {size[0] / columns, size[2] / columns};
    std::vector<float> floor_height(columns * columns, 0);
    std::vector<int> support(columns * columns, 0);
    std::vector<int64_t> cxs(columns * columns), czs(columns * columns);
    int64_t top;
    {
        const float p[3] = {lo[0], hi[1], lo[2]};
        top = std::min<int64_t>(g.n[1] - 1, int64_t(std::floor((double(p[1]) - lo[1]) / m)));
    }
    for (int i = 0; i < columns; ++i)
        for (int k = 0; k < columns; ++k) {
            const int col = i * columns + k;
            const float p[3] = {lo[0] + (float(i) + 0.5f) * spacing[0], lo[1], lo[2] + (float(k) + 0.5f) * spacing[1]};
            const double fx = std::floor((double(p[0]) - lo[0]) / m), fz = std::floor((double(p[2]) - lo[2]) / m);
            if (!(fx >= 0 && fx < double(g.n[0]) && fz >= 0 && fz < double(g.n[2]))) continue;
            const int64_t cx = int64_t(fx), cz = int64_t(fz);
            cxs[size_t(col)] = cx, czs[size_t(col)] = cz;
            int best = 0;
            int64_t best_y = 0;
            for (int64_t y = 0; y <= top; ++y) {
                // A floor candidate is a solid cell with an empty one above it. The loop below
                // starts at 2 because y + 1 has been tested here.
                if (!g.is_solid(cx, y, cz) || g.is_solid(cx, y + 1, cz)) continue;
                bool free = true;
                for (int64_t h = 2; h <= head && free; ++h) free = !g.is_solid(cx, y + h, cz);
                if (!free) continue;
                // Support counts, out of 5 x 5 columns, those with a solid cell within one step of
                // height y, so slightly uneven or sloping ground still scores.
                int count = 0;
                for (int dx = -2; dx <= 2; ++dx)
                    for (int dz = -2; dz <= 2; ++dz)
                        if (g.is_solid(cx + dx, y - 1, cz + dz) || g.is_solid(cx + dx, y, cz + dz) ||
                            g.is_solid(cx + dx, y + 1, cz + dz))
                            ++count;
                // The strict comparison keeps the lowest floor on a tie, since y rises. A
                // candidate counts itself, so best is 0 just when the column has no floor.
                if (count > best) best = count, best_y = y;
            }
            if (best) {
                support[size_t(col)] = best;
                // The floor is the top face of the cell, hence best_y + 1: cell 4 at m = 0.112
                // puts it 0.56 above lo[1].
                floor_height[size_t(col)] = float(double(best_y + 1) * m + lo[1]);
            }
        }

    std::vector<int64_t> level(columns * columns, 0);
    std::vector<int64_t> totals;
    int64_t best_level = -1, best_total = 0;
    for (int col = 0; col < columns * columns; ++col) {
        if (!support[size_t(col)]) continue;
        // Heights fall into bins of half a unit at s = 1, so a floor 1.2 above lo[1] is level 2.
        const int64_t l = int64_t(std::floor((floor_height[size_t(col)] - lo[1]) / (0.5 * s)));
        level[size_t(col)] = l;
        if (l < 0) continue;
        if (size_t(l) >= totals.size()) totals.resize(size_t(l) + 1, 0);
        // Levels are weighed by support, not by number of columns, so broad ground outweighs
        // scattered ledges.
        totals[size_t(l)] += support[size_t(col)];
        if (totals[size_t(l)] > best_total) best_total = totals[size_t(l)], best_level = l;
    }
    if (best_level < 0) return false;
    // Neighbouring levels are accepted because one floor can straddle a bin edge. The support test
    // is needed as well: columns without a floor keep level 0.
    auto near_best = [&](int col) { return support[size_t(col)] && std::llabs(level[size_t(col)] - best_level) <= 1; };

    // The window radius in columns: with a spacing of 1 and s = 1 it is 6, a 13 x 13 window. It is
    // clipped at the edges, so border columns tend to score lower.
    const int r = int(std::ceil(5.25 * s / std::max(spacing[0], spacing[1])));
    std::vector<int64_t> score(columns * columns, 0);
    int64_t best_score = 0;
    for (int i = 0; i < columns; ++i)
        for (int k = 0; k < columns; ++k) {
            const int col = i * columns + k;
            if (!near_best(col)) continue;
            int64_t sum = 0;
            for (int a = std::max(0, i - r); a <= std::min(columns - 1, i + r); ++a)
                for (int b = std::max(0, k - r); b <= std::min(columns - 1, k + r); ++b)
                    if (near_best(a * columns + b)) sum += support[size_t(a * columns + b)];
            score[size_t(col)] = sum;
            best_score = std::max(best_score, sum);
        }
    if (best_score == 0) return false;

    auto centre = [&](int col, float& x, float& z) {
        x = lo[0] + (float(col / columns) + 0.5f) * spacing[0];
        z = lo[2] + (float(col % columns) + 0.5f) * spacing[1];
    };
    // Among columns scoring at least half the best, nearest is the closest to the origin and
    // chosen the closest that is still 3.5 * s away. Distances are squared here.
    int chosen = -1, nearest = -1;
    double chosen_d = 0, nearest_d = 0;
    for (int col = 0; col < columns * columns; ++col) {
        if (!near_best(col) || 2 * score[size_t(col)] < best_score) continue;
        float x, z;
        centre(col, x, z);
        const double d = double(x) * x + double(z) * z;
        if (nearest < 0 || d < nearest_d) nearest = col, nearest_d = d;
        if (d >= double(3.5f * s) * (3.5f * s) && (chosen < 0 || d < chosen_d)) chosen = col, chosen_d = d;
    }
    // No open column lies far enough out, so the closest one serves.
    if (chosen < 0) chosen = nearest, chosen_d = nearest_d;
    float x, z;
    centre(chosen, x, z);
    const float floor_y = floor_height[size_t(chosen)];
    eye[0] = x, eye[1] = floor_y + 1.62f * s, eye[2] = z;
    if (std::sqrt(chosen_d) < 10.5 * s) {
        target[0] = 0, target[1] = floor_y + 0.875f * s, target[2] = 0;
        return true;
    }
    const double limit = std::max(size[0], size[2]);
    double best_length = -1;
    float dir[2] = {0, 1};
    // Tries 32 headings 11.25 degrees apart, starting along +z; ties keep the earlier heading.
    for (int t = 0; t < 32; ++t) {
        const double theta = t * 2 * 3.14159265358979323846 / 32;
        const double dx = std::sin(theta), dz = std::cos(theta);
        double length = 0;
        // Marches one cell at a time until it meets a solid cell, leaves the core sideways or
        // reaches limit, which ends the loop. If the eye is above the grid, cell() fails and the
        // step counts as free.
        for (int64_t step = 1;; ++step) {
            const double d = double(step) * m;
            if (d >= limit) { length = d; break; }
            const float p[3] = {float(eye[0] + dx * d), eye[1], float(eye[2] + dz * d)};
            int64_t cell[3];
            const bool outside = p[0] < lo[0] || p[0] > hi[0] || p[2] < lo[2] || p[2] > hi[2];
            if (outside || (g.cell(p, cell) && g.is_solid(cell[0], cell[1], cell[2]))) { length = d; break; }
        }
        if (length > best_length) best_length = length, dir[0] = float(dx), dir[1] = float(dz);
    }
    // The target lies just 0.28 * s ahead at eye height: it gives a level direction, not the end
    // of the free line.
    target[0] = eye[0] + dir[0] * 0.28f * s;
    target[1] = eye[1];
    target[2] = eye[2] + dir[1] * 0.28f * s;
    return true;
}

}  // namespace tarnwick::codecs
