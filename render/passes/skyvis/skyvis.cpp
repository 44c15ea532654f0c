/*
 * Works out how much sky the ground around a scene sees and stores it in a grid of cells.
 * skyvis_prepare is the entry: it compares the field's stored keys with the inputs, clears the
 * field, skins an animated scene on the CPU, lets raise_range mark the triangles in a high and a
 * low map, and lets march_rows walk rays through those maps. Both steps can run on several
 * threads, which write either their own maps or separate rows and so need no lock. The maps must
 * be complete before the march starts, because a ray can cross any part of them.
 */
#include "passes/skyvis/skyvis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>

#include "frame_data/placement.h"

namespace tarnwick::render {

namespace {

using V3 = std::array<float, 3>;

constexpr int map_side = 128;
// Must match the 64 x 64 cells array of Sky_Field, which march_rows indexes by row times this side
// without a check.
constexpr int field_side = 64;
constexpr int rays = 32;
constexpr double two_pi = 6.283185307179586;

float dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
V3 normalise(V3 v) {
    const float l = std::sqrt(dot(v, v));
    return l > 0.0f ? V3{v[0] / l, v[1] / l, v[2] / l} : v;
}

// The start values are reversed extremes: the first update replaces both, and an untouched cell
// keeps a negative high, which march_rows skips.
struct Height_Maps {
    std::vector<float> high = std::vector<float>(map_side * map_side, -FLT_MAX);
    std::vector<float> low = std::vector<float>(map_side * map_side, FLT_MAX);
};

// Ground coordinates of a point: distance along t1, distance along t2, height along n, all
// measured from c. With n = +Y the axes come out as t1 = +Z and t2 = +X.
struct Planar {
    V3 c, n, t1, t2;
    std::array<float, 3> project(const float* p) const {
        const V3 d{p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        return {dot(d, t1), dot(d, t2), dot(d, n)};
    }
};

// Marks the cells under triangles first to last - 1. Each touched cell takes the triangle's full
// height range, not the height at that cell, so a steep triangle counts as a block from its lowest
// to its highest corner.
void raise_range(const Sky_Inputs& in, const Planar& frame, float u, float w, size_t first, size_t last,
                 Height_Maps& maps) {
    const size_t vertices = in.positions.size() / 3;
    for (size_t t = first; t < last; ++t) {
        const uint32_t ia = in.indices[3 * t], ib = in.indices[3 * t + 1], ic = in.indices[3 * t + 2];
        if (ia >= vertices || ib >= vertices || ic >= vertices) continue;
        const auto a = frame.project(&in.positions[3 * size_t(ia)]);
        const auto b = frame.project(&in.positions[3 * size_t(ib)]);
        const auto c = frame.project(&in.positions[3 * size_t(ic)]);
        // Parts below the ground count as height 0. A triangle wholly beneath it gives a top of 0,
        // which march_rows ignores.
        const float ha = std::max(a[2], 0.0f), hb = std::max(b[2], 0.0f), hc = std::max(c[2], 0.0f);
        const float tmax = std::max({ha, hb, hc}), tmin = std::min({ha, hb, hc});
        // Twice the signed area. The weights below are divided by it, so the sign cancels and both
        // windings fill alike.
        const float area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
        auto update = [&](int cx, int cy) {
            if (cx < 0 || cy < 0 || cx >= map_side || cy >= map_side) return;
            float& hi = maps.high[size_t(cy) * map_side + size_t(cx)];
            float& lo = maps.low[size_t(cy) * map_side + size_t(cx)];
            hi = std::max(hi, tmax);
            lo = std::min(lo, tmin);
        };
        // Maps [-u, u] to cells: with u = 64 and w = 1, -64 gives 0 and 0 gives 64. Exactly +u
        // gives 128, which update rejects.
        auto cell = [&](float v) { return int(std::floor((v + u) / w)); };
        // The edges, sampled finely enough to touch every cell they cross.
        const std::array<std::array<float, 3>, 3> corners{a, b, c};
        for (int e = 0; e < 3; ++e) {
            const auto& p = corners[size_t(e)];
            const auto& q = corners[size_t((e + 1) % 3)];
            const float dx = q[0] - p[0], dy = q[1] - p[1];
            // Keeps each step under one cell on both axes: an edge of 2.5 by 0.4 cells gets n = 3.
            // The + 1 also keeps n above zero for an edge without length, so s never divides by
            // zero.
            const int n = int(std::max(std::fabs(dx), std::fabs(dy)) / w) + 1;
            for (int k = 0; k <= n; ++k) {
                const float s = float(k) / float(n);
                update(cell(p[0] + dx * s), cell(p[1] + dy * s));
            }
        }
        // The cells whose centre lies inside.
        if (std::fabs(area) < 1e-20f) continue;
        const int x0 = std::max(0, cell(std::min({a[0], b[0], c[0]}))),
                  x1 = std::min(map_side - 1, cell(std::max({a[0], b[0], c[0]})));
        const int y0 = std::max(0, cell(std::min({a[1], b[1], c[1]}))),
                  y1 = std::min(map_side - 1, cell(std::max({a[1], b[1], c[1]})));
        for (int cy = y0; cy <= y1; ++cy)
            for (int cx = x0; cx <= x1; ++cx) {
                const float px = (float(cx) + 0.5f) * w - u, py = (float(cy) + 0.5f) * w - u;
                const float w0 = ((b[0] - px) * (c[1] - py) - (c[0] - px) * (b[1] - py)) / area;
                const float w1 = ((c[0] - px) * (a[1] - py) - (a[0] - px) * (c[1] - py)) / area;
                const float w2 = 1.0f - w0 - w1;
                if (w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f) update(cx, cy);
            }
    }
}

void march_rows(const Height_Maps& maps, float u, float w, Sky_Field& field, float cell_size, int first, int last) {
    // The least distance used for cover. With w = u / 64 the quarter of u is the larger term;
    // without it, geometry right beside a field cell would cover its ray almost fully however low
    // it is.
    const float dmin = std::max(u / 4.0f, w / 2.0f);
    for (int i = first; i < last; ++i)
        for (int j = 0; j < field_side; ++j) {
            const float x = field.origin_x + float(j) * cell_size, y = field.origin_y + float(i) * cell_size;
            // A hash of column and row turns each cell's ray fan by a fraction of one ray step. It
            // depends on nothing else, so the result is the same however the rows are split over
            // threads.
            uint32_t h = ((uint32_t(j) ^ 0x9E3779B9u) * 0x85EBCA6Bu ^ uint32_t(i)) * 0x1B9CA2BBu;
            h ^= h >> 15;
            const double jitter = double(h) * (1.0 / 4294967296.0);
            double sum_o = 0.0, sum_c = 0.0, sum_s = 0.0, sum_third = 0.0;
            for (int k = 0; k < rays; ++k) {
                const double angle = (k + jitter) * two_pi / rays;
                const double dx = std::cos(angle), dy = std::sin(angle);
                // Clip the ray x + t d to the map square [-u, u]^2.
                double t0 = 0.0, t1 = 1e30;
                bool hit = true;
                for (int axis = 0; axis < 2 && hit; ++axis) {
                    const double o = axis == 0 ? x : y, d = axis == 0 ? dx : dy;
                    // A ray parallel to this axis has no crossing to divide for: it misses if it
                    // starts outside the strip, otherwise the axis sets no limit.
                    if (std::fabs(d) < 1e-12) {
                        if (o < -u || o > u) hit = false;
                        continue;
                    }
                    double ta = (-u - o) / d, tb = (u - o) / d;
                    if (ta > tb) std::swap(ta, tb);
                    t0 = std::max(t0, ta);
                    t1 = std::min(t1, tb);
                }
                double o_k = 0.0;
                if (hit && t0 <= t1) {
                    // Walk the map's cells along the ray.
                    double t = t0 + 0.001 * w;
                    // Starts slightly past the entry point, so that rounding down at the square's
                    // edge finds a cell inside the map.
                    double px = x + dx * t, py = y + dy * t;
                    int cx = int(std::floor((px + u) / w)), cy = int(std::floor((py + u) / w));
                    const int step_x = dx > 0 ? 1 : -1, step_y = dy > 0 ? 1 : -1;
                    const double delta_x = std::fabs(dx) < 1e-12 ? 1e30 : w / std::fabs(dx);
                    const double delta_y = std::fabs(dy) < 1e-12 ? 1e30 : w / std::fabs(dy);
                    // Ray length at the next grid line in x. From a quarter into a cell with dx =
                    // 0.5 that is 0.75w / 0.5 = 1.5w further on. The value 1e30 keeps a parallel
                    // axis from being stepped.
                    double next_x = std::fabs(dx) < 1e-12
                                        ? 1e30
                                        : t + ((dx > 0 ? (cx + 1) * w - u - px : px - (cx * w - u)) / std::fabs(dx));
                    double next_y = std::fabs(dy) < 1e-12
                                        ? 1e30
                                        : t + ((dy > 0 ? (cy + 1) * w - u - py : py - (cy * w - u)) / std::fabs(dy));
                    while (cx >= 0 && cy >= 0 && cx < map_side && cy < map_side && t <= t1) {
                        const float hmax = maps.high[size_t(cy) * map_side + size_t(cx)];
                        if (hmax > 0.0f) {
                            const double d = std::max(t, double(dmin));
                            const double lowest = maps.low[size_t(cy) * map_side + size_t(cx)];
                            const double hb = std::min(double(hmax), std::max(lowest, 0.0));
                            // h² / (d² + h²) is the squared sine of the elevation angle. The
                            // underside's share is taken off, so light passes below raised parts:
                            // top 3, underside 2, distance 4 gives 9/25 - 4/20 = 0.16.
                            const double band = double(hmax) * hmax / (d * d + double(hmax) * hmax) -
                                                hb * hb / (d * d + hb * hb);
                            // The strongest single cell decides the ray; cover from several cells
                            // is not added up.
                            o_k = std::max(o_k, band);
                        }
                        if (next_x < next_y) {
                            t = next_x;
                            next_x += delta_x;
                            cx += step_x;
                        } else {
                            t = next_y;
                            next_y += delta_y;
                            cy += step_y;
                        }
                    }
                }
                sum_o += o_k;
                const double open = std::sqrt(std::max(1.0 - o_k, 0.0));
                sum_c += std::cos(angle) * open;
                sum_s += std::sin(angle) * open;
                sum_third += 1.0 - o_k * std::sqrt(o_k);
            }
            // Fades cover to zero over the outer six cells, so the field ends without a step: e =
            // 3 gives a factor of 0.5, the border row 0.
            const int e = std::min({i, j, field_side - 1 - i, field_side - 1 - j});
            const double f = std::clamp(e / 6.0, 0.0, 1.0);
            Sky_Cell& cell = field.cells[size_t(i) * field_side + size_t(j)];
            cell.occlusion = float(f * f * (3.0 - 2.0 * f) * sum_o / rays);
            // The third sum is the upward part. It enters the length but is not stored; under open
            // sky the planar sums cancel and the direction is (0, 0).
            const double len = std::sqrt(sum_c * sum_c + sum_s * sum_s + sum_third * sum_third);
            cell.open_x = len > 0.0 ? float(sum_c / len) : 0.0f;
            cell.open_y = len > 0.0 ? float(sum_s / len) : 0.0f;
        }
}

}  // namespace

std::array<std::array<float, 3>, 2> sky_planar_axes(std::array<float, 3> n) {
    // The reference axis changes near +Y or -Y because a cross product of nearly parallel vectors
    // has almost no length to normalise.
    const V3 a0 = std::fabs(n[1]) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0};
    const V3 t1 = normalise(cross(a0, n));
    return {t1, cross(n, t1)};
}

uint64_t sky_pose_hash(uint32_t actor_count, const uint32_t* actor_clip, const float* actor_time, uint64_t skin_id,
                       uint32_t pose_revision) {
    // At most six actors are read, so both arrays need min(actor_count, 6) entries.
    const uint32_t n = std::min<uint32_t>(actor_count, 6);
    uint64_t h = 0xcbf29ce484222325ull ^ (uint64_t(n) * 0x9ffaac085635bc91ull);
    auto feed = [&](const void* bytes, size_t size) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < size; ++i) {
            h ^= p[i];
            h *= 0x100000001b3ull;
        }
    };
    for (uint32_t a = 0; a < n; ++a) {
        feed(&actor_clip[a], 4);
        feed(&actor_time[a], 4);
    }
    feed(&skin_id, 8);
    feed(&pose_revision, 4);
    return h;
}

std::vector<float> sky_skinned_positions(const Sky_Inputs& in) {
    const size_t vertices = in.positions.size() / 3;
    std::vector<float> skinned(in.positions.begin(), in.positions.begin() + ptrdiff_t(vertices * 3));
    const size_t bones = in.palette.size();
    for (size_t v = 0; v < std::min(vertices, in.skin.size()); ++v) {
        const wire::SkinVertex& entry = in.skin[v];
        std::array<float, 12> m{};
        float total = 0.0f;
        for (int k = 0; k < 4; ++k) {
            if (entry.bones[k] >= bones || entry.weights[k] == 0) continue;
            const float w = float(entry.weights[k]) / 255.0f;
            const std::array<float, 12>& bone = in.palette[entry.bones[k]];
            for (size_t i = 0; i < 12; ++i) m[i] += w * bone[i];
            total += w;
        }
        // The smallest weight that counts is 1 / 255, so this catches just the vertices left
        // without a usable influence.
        if (total < 1.0f / 512.0f) continue;
        float* p = &skinned[3 * v];
        const float x = p[0], y = p[1], z = p[2];
        for (size_t r = 0; r < 3; ++r) p[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
    }
    // The placements move the posed positions as they move the drawn ones.
    Request_View placing;
    placing.positions = skinned;
    placing.objects = in.objects;
    placing.placements = in.placements;
    placing.placements_hash = in.transform_key;
    Placed_Geometry placed;
    const Working_Geometry moved = place_geometry(placing, placed);
    // If the result still points at skinned, nothing was moved; otherwise placed owns the moved
    // positions and gives them up.
    if (moved.positions.data() == skinned.data()) return skinned;
    return std::move(placed.positions);
}

uint32_t sky_raise_workers(uint64_t index_count, uint32_t processors) {
    if (index_count < 120000 || processors <= 2) return 0;
    // 300,000 indices are 100,000 triangles and give 5 workers on 8 processors.
    const uint64_t n = std::min<uint64_t>({uint64_t(processors - 1), index_count / 3 / 20000, 12});
    return n > 1 ? uint32_t(n) : 0;
}

void skyvis_prepare(Sky_Field& field, const Sky_Inputs& in, uint32_t processors) {
    const bool z_up = in.normal[2] > 0.5f;
    // An invalid field never counts as a match, and clip, time and pose hash matter only while the
    // scene is animated.
    if (field.valid && field.geometry_key == in.geometry_key && field.transform_key == in.transform_key &&
        field.z_up == z_up && field.ground_mode == in.ground_mode && field.animated == in.animated &&
        (!in.animated ||
         (field.anim_clip == in.anim_clip && field.anim_time == in.anim_time && field.pose_hash == in.pose_hash)))
        return;
    // Keys and cells are reset before the early exits, so a field that is not computed reads as
    // open sky instead of keeping the last scene's.
    field.geometry_key = in.geometry_key;
    field.transform_key = in.transform_key;
    field.z_up = z_up;
    field.ground_mode = in.ground_mode;
    field.animated = in.animated;
    field.anim_clip = in.anim_clip;
    field.anim_time = in.anim_time;
    field.pose_hash = in.pose_hash;
    field.cells.fill(Sky_Cell{});
    field.valid = false;
    if (in.ground_mode != 2 || !in.switch_on || in.indices.size() < 3) return;
    if (processors == 0) processors = std::max(1u, std::thread::hardware_concurrency());

    // A posed scene is raised where its pose puts it; its bounds may not
    // reach there (they follow the bind pose), so the posed positions widen
    // them.
    Sky_Inputs posed_inputs;
    // Must outlive posed_inputs, whose positions are a view into it.
    std::vector<float> posed;
    const bool skinned = in.animated && !in.skin.empty() && !in.palette.empty();
    if (skinned) {
        posed = sky_skinned_positions(in);
        posed_inputs = in;
        posed_inputs.positions = posed;
        for (size_t v = 0; v + 2 < posed.size(); v += 3)
            for (size_t a = 0; a < 3; ++a) {
                const float x = posed[v + a];
                if (!std::isfinite(x)) continue;
                posed_inputs.bounds[a] = std::min(posed_inputs.bounds[a], x);
                posed_inputs.bounds[a + 3] = std::max(posed_inputs.bounds[a + 3], x);
            }
    }
    const Sky_Inputs& use = skinned ? posed_inputs : in;

    Planar frame;
    frame.c = in.centre;
    frame.n = in.normal;
    const auto axes = sky_planar_axes(in.normal);
    frame.t1 = axes[0];
    frame.t2 = axes[1];
    float u = 0.0f, top = 0.0f;
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick minimum or maximum for each axis: k = 5 is max x, min y, max z.
        const float corner[3] = {use.bounds[(k & 1) ? 3 : 0], use.bounds[(k & 2) ? 4 : 1], use.bounds[(k & 4) ? 5 : 2]};
        const auto p = frame.project(corner);
        u = std::max({u, std::fabs(p[0]), std::fabs(p[1])});
        top = std::max(top, p[2]);
    }
    if (!(u > 1e-6f)) return;
    const float w = 2.0f * u / map_side;

    const size_t triangles = in.indices.size() / 3;
    Height_Maps maps;
    const uint32_t workers = sky_raise_workers(in.indices.size(), processors);
    if (workers > 1) {
        std::vector<Height_Maps> own(workers);
        std::vector<std::thread> pool;
        // Rounded up so that no triangle is left over; the clamps below shorten the last share.
        const size_t share = (triangles + workers - 1) / workers;
        for (uint32_t k = 0; k < workers; ++k)
            pool.emplace_back([&, k] {
                const size_t first = std::min(triangles, size_t(k) * share);
                raise_range(use, frame, u, w, first, std::min(triangles, first + share), own[k]);
            });
        for (std::thread& t : pool) t.join();
        for (const Height_Maps& m : own)
            for (size_t i = 0; i < maps.high.size(); ++i) {
                maps.high[i] = std::max(maps.high[i], m.high[i]);
                maps.low[i] = std::min(maps.low[i], m.low[i]);
            }
    } else {
        raise_range(use, frame, u, w, 0, triangles, maps);
    }

    // Height counts too, so a tall narrow scene still gets a field wide enough for its shade.
    const float reach = std::max(u, top);
    // With a reach of 32 a cell is 3 wide and the centres run from -94.5 to 94.5.
    const float cell_size = 6.0f * reach / field_side;
    field.origin_x = field.origin_y = cell_size / 2.0f - 3.0f * reach;
    field.inverse_cell = 1.0f / cell_size;
    if (processors >= 3) {
        const int n = int(std::min<uint32_t>(processors - 1, 12));
        const int rows = (field_side + n - 1) / n;
        std::vector<std::thread> pool;
        for (int k = 0; k < n; ++k) {
            // Rounding up can leave a late worker without rows: 12 workers take 6 rows each, the
            // eleventh gets 4 and the twelfth none.
            const int first = std::min(field_side, k * rows), last = std::min(field_side, first + rows);
            if (first < last) pool.emplace_back([&, first, last] { march_rows(maps, u, w, field, cell_size, first, last); });
        }
        for (std::thread& t : pool) t.join();
    } else {
        march_rows(maps, u, w, field, cell_size, 0, field_side);
    }
    field.valid = true;
}

}  // namespace tarnwick::render
