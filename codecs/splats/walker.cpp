// The first-person walker on a splat ground: a capsule-like body of
// cylinder cell tests stepping at a fixed 120 Hz, with step-ups, sliding
// along walls, jumps with a coyote window, crouching, a guard against
// walking off into voids or bare regions, and a sprung eye height.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "splats/walk.h"
#include "tarnwick/codecs/splats/abi.h"

namespace tarnwick::codecs {
namespace {

constexpr float step_time = 1.f / 120.f;
constexpr int max_steps = 12;
constexpr float no_floor = -1e30f;

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 load(const float p[3]) { return {p[0], p[1], p[2]}; }
void store(float p[3], V3 v) { p[0] = v.x, p[1] = v.y, p[2] = v.z; }

float radius(const SplatWalk& w) { return 0.28f * w.scale; }
float stance_height(const SplatWalk& w) { return (w.crouched ? 1.1f : 1.75f) * w.scale; }
float eye_height(const SplatWalk& w) { return (w.crouched ? 0.95f : 1.62f) * w.scale; }

// The cell coordinate of v on axis a. Far or non-finite points land on a
// bound far outside any grid, so that a scan over their cells stays one
// cell long.
int64_t cell_of(const SplatWalk& w, float v, int a) {
    constexpr double bound = double(int64_t(1) << 40);
    const double f = std::floor((double(v) - w.origin[a]) / w.cell);
    if (!(f > -bound)) return -(int64_t(1) << 40);
    if (!(f < bound)) return int64_t(1) << 40;
    return int64_t(f);
}

// True when an occupied brick meets the cells from (x0, y0, z0) to (x1, y1,
// z1): a body in empty bricks is free without a look at its cells.
bool any_brick(const SplatWalk& w, int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t z0, int64_t z1) {
    const int64_t bx0 = std::max<int64_t>(x0 >> 3, 0), bx1 = std::min<int64_t>(x1 >> 3, w.bricks_x - 1);
    const int64_t by0 = std::max<int64_t>(y0 >> 3, 0), by1 = std::min<int64_t>(y1 >> 3, w.bricks_y - 1);
    const int64_t bz0 = std::max<int64_t>(z0 >> 3, 0), bz1 = std::min<int64_t>(z1 >> 3, w.bricks_z - 1);
    for (int64_t bz = bz0; bz <= bz1; ++bz)
        for (int64_t by = by0; by <= by1; ++by)
            for (int64_t bx = bx0; bx <= bx1; ++bx)
                if (w.brick_slots[size_t(bx + int64_t(w.bricks_x) * (by + int64_t(w.bricks_y) * bz))]) return true;
    return false;
}

bool body_blocked(const SplatWalk& w, V3 feet, float height) {
    const float r = radius(w);
    const int64_t x0 = cell_of(w, feet.x - r, 0), x1 = cell_of(w, feet.x + r, 0);
    const int64_t z0 = cell_of(w, feet.z - r, 2), z1 = cell_of(w, feet.z + r, 2);
    const int64_t bottom = cell_of(w, feet.y + 0.05f * w.cell, 1), head = cell_of(w, feet.y + height, 1);
    const int64_t knee = cell_of(w, feet.y + std::min(0.5f * w.scale, height), 1);
    if (!any_brick(w, x0, x1, bottom, head, z0, z1)) return false;
    int64_t upper = 0;
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t z = z0; z <= z1; ++z) {
            // The squared distance from the feet to the column's square.
            const double sx = w.origin[0] + double(x) * w.cell, sz = w.origin[2] + double(z) * w.cell;
            const double nx = std::clamp(double(feet.x), sx, sx + w.cell), nz = std::clamp(double(feet.z), sz, sz + w.cell);
            const double d2 = (nx - feet.x) * (nx - feet.x) + (nz - feet.z) * (nz - feet.z);
            if (d2 > double(r) * r) continue;
            if (walk_solid_cells(w, x, z, bottom, std::min(knee, head)) > 0) return true;
            // Isolated cells near the head are tolerated.
            const bool inner = d2 <= 0.36 * double(r) * r;
            if (inner && (upper += walk_solid_cells(w, x, z, std::max(knee + 1, bottom), head)) >= 4) return true;
        }
    return false;
}

bool solid_below(const SplatWalk& w, V3 p, float depth) {
    const int64_t x = cell_of(w, p.x, 0), y = cell_of(w, p.y, 1), z = cell_of(w, p.z, 2);
    const int64_t cells = int64_t(std::min(depth / w.cell, 1e6f)) + 1;
    return walk_solid_cells(w, x, z, y - cells + 1, y) > 0;
}

// Below the last floor, a point needs ground within 5.25 x scale under the
// floor: no stepping off into a deep drop or empty space.
bool void_rejects(const SplatWalk& w, V3 p) {
    if (w.floor <= no_floor || !(p.y < w.floor - 0.5f * w.cell)) return false;
    return !solid_below(w, {p.x, w.floor + w.cell, p.z}, 5.25f * w.scale);
}

bool blocked(const SplatWalk& w, V3 p) { return void_rejects(w, p) || body_blocked(w, p, stance_height(w)); }

// From a free point a towards a blocked point b: the last free point found.
V3 bisect(const SplatWalk& w, V3 a, V3 b) {
    for (int i = 0; i < 10; ++i) {
        const V3 mid = (a + b) * 0.5f;
        if (blocked(w, mid)) b = mid;
        else a = mid;
    }
    return a;
}

// The top cells of cell row z from x0 to x1 (inclusive, inside the grid):
// per brick column a byte of its word, bits x & 7.
int64_t column_tops_in_row(const SplatWalk& w, int64_t z, int64_t x0, int64_t x1) {
    const uint64_t* words = w.column_tops.data() + size_t((z >> 3) * w.bricks_x);
    const int shift = 8 * int(z & 7);
    int64_t hits = 0;
    for (int64_t bx = x0 >> 3; bx <= x1 >> 3; ++bx) {
        unsigned byte = unsigned(words[bx] >> shift) & 0xff;
        if (bx == x0 >> 3) byte &= 0xffu << (x0 & 7);
        if (bx == x1 >> 3) byte &= 0xffu >> (7 - (x1 & 7));
        hits += std::popcount(byte);
    }
    return hits;
}

// The share of cell columns within 2 x scale that hold a top surface: the
// columns (cx + i, cz + j) with i^2 + j^2 <= r^2, a run of x a row. The
// count stops once the share is known to reach `enough`, which is returned
// then (the share only grows with the rows still to come).
float surface_fraction(const SplatWalk& w, int64_t cx, int64_t cz, float enough = 2.f) {
    const int64_t r = int64_t(std::ceil(2 * w.scale / w.cell));
    const int64_t width = 8 * int64_t(w.bricks_x), depth = 8 * int64_t(w.bricks_z);
    int64_t count = 0;
    for (int64_t j = 0, m = r; j <= r; ++j) {
        while (m > 0 && m * m + j * j > r * r) --m;
        count += (j == 0 ? 1 : 2) * (2 * m + 1);
    }
    int64_t hits = 0;
    int64_t m = r;  // the widest i of row j, shrinking as |j| grows
    for (int64_t j = 0; j <= r; ++j) {
        while (m > 0 && m * m + j * j > r * r) --m;
        const int64_t x0 = std::max<int64_t>(cx - m, 0), x1 = std::min<int64_t>(cx + m, width - 1);
        for (const int64_t z : {cz - j, cz + j}) {
            if (x0 <= x1 && z >= 0 && z < depth) hits += column_tops_in_row(w, z, x0, x1);
            if (j == 0) break;
        }
        if (float(hits) / float(count) >= enough) return enough;
    }
    return float(hits) / float(count);
}

// True when one of the brick columns bx0..bx1, bz0..bz1 (inside the grid)
// holds an occupied brick in the rows from `low` to `high`.
bool brick_between(const SplatWalk& w, int64_t bx0, int64_t bx1, int64_t bz0, int64_t bz1, int64_t low, int64_t high) {
    if (high < low) return false;
    for (int64_t bz = bz0; bz <= bz1; ++bz)
        for (int64_t bx = bx0; bx <= bx1; ++bx) {
            const size_t c = size_t(bz * w.bricks_x + bx);
            const auto first = w.column_rows.begin() + w.column_first[c];
            const auto it = std::upper_bound(first, w.column_rows.begin() + w.column_first[c + 1], high);
            if (it != first && *(it - 1) >= low) return true;
        }
    return false;
}

// A descent from the free point p passes free cells in one move. A body is
// blocked only by solid cells of its cell columns between its feet and its
// head, so every point down to just above the highest solid cell under the
// body (and above the void guard's reach) is free, and the half-cell steps
// need not test them. Tall captures and the wide ground search would
// otherwise take thousands of steps.
V3 skip_free_rows(const SplatWalk& w, V3 p, float limit) {
    const double half = 0.5 * w.cell;
    double lowest = limit;
    const float r = radius(w);
    const int64_t x0 = std::max<int64_t>(cell_of(w, p.x - r, 0), 0);
    int64_t x1 = std::min<int64_t>(cell_of(w, p.x + r, 0), 8 * int64_t(w.bricks_x) - 1);
    const int64_t z0 = std::max<int64_t>(cell_of(w, p.z - r, 2), 0);
    const int64_t z1 = std::min<int64_t>(cell_of(w, p.z + r, 2), 8 * int64_t(w.bricks_z) - 1);
    const int64_t top = cell_of(w, p.y + stance_height(w), 1);
    // Cells below the limit's own row cannot lift the lowest point above it.
    int64_t solid = cell_of(w, limit, 1) - 1;
    bool found = false;
    if (!brick_between(w, x0 >> 3, x1 >> 3, z0 >> 3, z1 >> 3, (solid + 1) >> 3, top >> 3)) x1 = x0 - 1;
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t z = z0; z <= z1; ++z) {
            const int64_t y = walk_top_solid_cell(w, x, z, top, solid + 1);
            if (y > solid) solid = y, found = true;
        }
    if (found) lowest = std::max(lowest, w.origin[1] + double(solid + 1) * w.cell - 0.05 * w.cell);
    if (w.floor > no_floor) lowest = std::max(lowest, double(w.floor) - half);
    const double steps = std::floor((double(p.y) - lowest) / half) - 1;
    if (steps > 8) p.y = float(double(p.y) - steps * half);
    return p;
}

bool settle_column(const SplatWalk& w, V3 p, V3& out) {
    for (int i = 0; i < 400 && blocked(w, p); ++i) p.y += w.cell;
    if (blocked(w, p)) return false;
    const float limit = w.bounds_min[1] - 1.75f * w.scale;
    for (;;) {
        if (!(p.y > limit)) return false;
        p = skip_free_rows(w, p, limit);
        const V3 d{p.x, p.y - 0.5f * w.cell, p.z};
        // Where half a cell is below the float's resolution the descent
        // cannot move: no ground is found there.
        if (!(d.y < p.y)) return false;
        if (blocked(w, d)) {
            out = bisect(w, p, d);
            return true;
        }
        p = d;
    }
}

void place(SplatWalk& w, V3 feet) {
    store(w.position, feet);
    store(w.previous, feet);
    store(w.spawn, feet);
    w.floor = no_floor;
    w.eye = feet.y + 1.62f * w.scale;
    w.eye_velocity = 0;
    std::memset(w.velocity, 0, sizeof w.velocity);
    w.grounded = 1;
}

// A point of the first rings, lowered from the search top until it meets
// ground above the search bottom.
bool lower_to_ground(const SplatWalk& w, V3 p, float bottom, V3& out) {
    if (blocked(w, p)) return false;
    for (;;) {
        p = skip_free_rows(w, p, bottom);
        const V3 d{p.x, p.y - 0.5f * w.cell, p.z};
        if (blocked(w, d)) {
            out = bisect(w, p, d);
            return true;
        }
        if (!(d.y > bottom) || !(d.y < p.y)) return false;
        p = d;
    }
}

bool find_ground(const SplatWalk& w, V3 eye, V3& feet) {
    const float s = w.scale;
    const float f0 = eye.y - 1.62f * s, top = f0 + 0.5f * s, bottom = f0 - 3.5f * s;
    for (int k = 0; k <= 10; ++k) {
        const int points = k == 0 ? 1 : 12;
        for (int j = 0; j < points; ++j) {
            const double angle = 2 * 3.14159265358979323846 * j / 12;
            const float rr = float(k) * 0.15f * s;
            const V3 p{eye.x + rr * float(std::cos(angle)), top, eye.z + rr * float(std::sin(angle))};
            if (lower_to_ground(w, p, bottom, feet)) return true;
        }
    }
    if (settle_column(w, {eye.x, f0, eye.z}, feet)) return true;
    const float high = w.bounds_max[1] + 1.75f * s;
    if (settle_column(w, {eye.x, high, eye.z}, feet)) return true;
    const float ring = std::max(2 * w.cell, std::max(w.bounds_max[0] - w.bounds_min[0],
                                                     w.bounds_max[2] - w.bounds_min[2]) / 24);
    for (int k = 1; k <= 24; ++k)
        for (int j = 0; j < 16; ++j) {
            const double angle = 2 * 3.14159265358979323846 * j / 16;
            const V3 p{eye.x + float(k) * ring * float(std::cos(angle)), high,
                       eye.z + float(k) * ring * float(std::sin(angle))};
            if (settle_column(w, p, feet)) return true;
        }
    return false;
}

bool try_move(SplatWalk& w, V3 delta) {
    const V3 pos = load(w.position);
    const V3 t = pos + delta;
    const int64_t cx = cell_of(w, pos.x, 0), cz = cell_of(w, pos.z, 2);
    const int64_t nx = cell_of(w, t.x, 0), nz = cell_of(w, t.z, 2);
    if (nx != cx || nz != cz) {
        // No walking off the covered ground into bare regions.
        const float there = surface_fraction(w, nx, nz, 0.07f);
        if (there < 0.07f && there < surface_fraction(w, cx, cz, std::nextafter(there, 1.f))) return false;
    }
    if (!blocked(w, t)) {
        store(w.position, t);
        return true;
    }
    const float e = 0.5f * w.scale;
    if (!(w.grounded || w.coyote > 0) || !(w.climb < e)) return false;
    const int m = std::max(int(std::ceil(e / w.cell)), 1);
    for (int i = 1; i <= m; ++i) {
        const float h = float(i) * e / float(m);
        const V3 up{t.x, t.y + h, t.z};
        if (blocked(w, up) || blocked(w, {pos.x, pos.y + h, pos.z})) continue;
        const V3 s = bisect(w, up, {t.x, t.y - 0.2f * w.cell, t.z});
        const float rise = std::max(s.y - pos.y, 0.f) + w.climb;
        if (rise > e) return false;
        w.climb = rise;
        store(w.position, s);
        return true;
    }
    return false;
}

V3 rotate_xz(V3 v, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c - v.z * s, 0, v.x * s + v.z * c};
}

void axis_moves(SplatWalk& w, V3 s) {
    if (s.x != 0 && !try_move(w, {s.x, 0, 0})) w.velocity[0] = 0;
    if (s.z != 0 && !try_move(w, {0, 0, s.z})) w.velocity[2] = 0;
}

void move_horizontally(SplatWalk& w, V3 s) {
    w.climb = std::max(w.climb - 1.19f * (std::fabs(s.x) + std::fabs(s.z)), 0.f);
    if (try_move(w, s)) return;
    const V3 start = load(w.position);
    const float start_climb = w.climb;
    axis_moves(w, s);
    const float length = std::hypot(s.x, s.z);
    const V3 now = load(w.position);
    if (std::hypot(now.x - start.x, now.z - start.z) >= 0.5f * length) return;
    store(w.position, start);
    w.climb = start_climb;

    // Slide: the free direction is away from the blocked probes around the feet.
    const float reach = 0.5f * 0.28f * w.scale + w.cell;
    V3 n;
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * 3.14159265f / 4;
        const V3 dir{std::cos(a), 0, std::sin(a)};
        if (blocked(w, start + dir * reach)) n = n - dir;
    }
    float h = 1;
    const float n_length = std::hypot(n.x, n.z);
    if (n_length > 0) {
        n = n * (1 / n_length);
        const float along = s.x * n.x + s.z * n.z;
        V3 v = along < 0 ? s - n * along : s;
        v.y = 0;
        const float v_length = std::hypot(v.x, v.z);
        if (v_length > 0.001f * length) {
            v = v * (std::max(v_length, 0.5f * length) / v_length);
            if (try_move(w, v)) return;
            h = v.z * s.x - v.x * s.z >= 0 ? 1.f : -1.f;
        }
    }
    for (const float degrees : {20.f, 40.f, 60.f, 80.f}) {
        const float a = degrees * 3.14159265f / 180;
        const float shrink = std::max(std::cos(a), 0.5f);
        if (try_move(w, rotate_xz(s, h * a) * shrink)) return;
        if (try_move(w, rotate_xz(s, -h * a) * shrink)) return;
    }
    axis_moves(w, s);
}

void step(SplatWalk& w, const WalkInput& in) {
    const float s = w.scale;
    std::memcpy(w.previous, w.position, sizeof w.position);
    float wx = in.right * in.right_x + in.forward * in.forward_x;
    float wz = in.right * in.right_z + in.forward * in.forward_z;
    if (const float l = std::hypot(wx, wz); l > 1) wx /= l, wz /= l;
    const float speed = (w.crouched ? 1.2f : in.sprint ? 5.0f : 2.5f) * s;
    if (w.grounded) {
        const float tx = wx * speed, tz = wz * speed;
        w.velocity[0] += (tx - w.velocity[0]) * 0.0803413f;
        w.velocity[2] += (tz - w.velocity[2]) * 0.0803413f;
        if (std::hypot(tx - w.velocity[0], tz - w.velocity[2]) < 1e-4f * s) w.velocity[0] = tx, w.velocity[2] = tz;
        w.coyote = 0.1f;
    } else {
        const float before = std::hypot(w.velocity[0], w.velocity[2]);
        w.velocity[0] += wx * 2.2f * s / 120;
        w.velocity[2] += wz * 2.2f * s / 120;
        const float limit = std::max(speed, before), now = std::hypot(w.velocity[0], w.velocity[2]);
        if (now > limit) w.velocity[0] *= limit / now, w.velocity[2] *= limit / now;
        w.coyote = std::max(w.coyote - step_time, 0.f);
    }
    w.jump_buffer = std::max(w.jump_buffer - step_time, 0.f);
    if (!w.crouched && w.jump_buffer > 0 && w.coyote > 0) {
        w.velocity[1] = 3.132092f * s;
        w.coyote = w.jump_buffer = 0;
        w.grounded = 0;
    }
    w.velocity[1] = std::max(w.velocity[1] - 9.81f * s / 120, -40 * s);

    const V3 d = load(w.velocity) * step_time;
    const float largest = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    const float parts = std::ceil(largest / (0.45f * w.cell));
    const int n = parts >= 1 ? (parts <= 64 ? int(parts) : 64) : 1;  // NaN takes one part
    const V3 sub = d * (1.f / float(n));
    for (int i = 0; i < n; ++i) {
        if (sub.x != 0 || sub.z != 0) move_horizontally(w, {sub.x, 0, sub.z});
        const V3 pos = load(w.position);
        const V3 q{pos.x, pos.y + sub.y, pos.z};
        if (!blocked(w, q)) {
            store(w.position, q);
            if (sub.y < 0) w.climb = std::max(w.climb + sub.y, 0.f);
        } else {
            store(w.position, bisect(w, pos, q));
            w.velocity[1] = 0;
        }
    }

    if (w.position[1] < w.bounds_min[1] - 10.5f * s) {
        // Fallen out of the capture: back to the spawn.
        std::memcpy(w.position, w.spawn, sizeof w.spawn);
        std::memcpy(w.previous, w.spawn, sizeof w.spawn);
        w.eye = w.spawn[1] + eye_height(w);
        w.eye_velocity = 0;
        w.floor = no_floor;
        std::memset(w.velocity, 0, sizeof w.velocity);
        w.grounded = 1;
        return;
    }
    if (w.velocity[1] > 0) {
        w.grounded = 0;
    } else {
        const V3 pos = load(w.position);
        const V3 probe{pos.x, pos.y - 0.3f * w.cell, pos.z};
        w.grounded = void_rejects(w, probe) || body_blocked(w, probe, stance_height(w)) ? 1 : 0;
        if (w.grounded) {
            if (w.velocity[1] < 0) w.velocity[1] = 0;
            if (solid_below(w, pos, 0.5f * s)) w.floor = pos.y;
        }
    }
    if (w.crouched)
        w.crouched = in.crouch || body_blocked(w, load(w.position), 1.75f * s) ? 1 : 0;
    else if (in.crouch)
        w.crouched = 1;
}

}  // namespace
}  // namespace tarnwick::codecs

using namespace tarnwick::codecs;

extern "C" {

TS_EXPORT void ts_walk_start(SplatWalk* walk, const float* eye) {
    if (!walk || !eye) return;
    SplatWalk& w = *walk;
    w.crouched = 0;
    w.climb = w.coyote = w.jump_buffer = w.accumulator = 0;
    const V3 e = load(eye);
    V3 feet;
    if (!find_ground(w, e, feet)) feet = {e.x, e.y - 1.62f * w.scale, e.z};
    place(w, feet);
}

TS_EXPORT int32_t ts_walk_tick(SplatWalk* walk, float dt, const WalkInput* input, float* eye) {
    if (!walk || !input) return 0;
    SplatWalk& w = *walk;
    const WalkInput& in = *input;
    dt = dt > 0 ? std::min(dt, 0.25f) : 0.f;  // NaN runs no step either
    w.accumulator += dt;
    int steps = 0;
    while (w.accumulator >= step_time && steps < max_steps) {
        step(w, in);
        w.accumulator -= step_time;
        ++steps;
    }
    if (steps == max_steps) w.accumulator = 0;

    const float alpha = w.accumulator * 120;
    const V3 previous = load(w.previous), position = load(w.position);
    const V3 at = previous + (position - previous) * alpha;
    const float target = at.y + eye_height(w);
    if (w.grounded) {
        for (float left = dt; left > 0;) {
            const float slice = std::min(left, 1.f / 240);
            w.eye_velocity += (w.eye_velocity * -57 + (w.eye - target) * -800) * slice;
            w.eye += slice * w.eye_velocity;
            left -= slice;
        }
        if (std::fabs(target - w.eye) < 1e-4f * w.scale && std::fabs(w.eye_velocity) < 1e-4f * w.scale)
            w.eye = target, w.eye_velocity = 0;
    } else {
        w.eye = target;
        w.eye_velocity = 0;
    }
    if (eye) eye[0] = at.x, eye[1] = w.eye, eye[2] = at.z;

    const bool stands_up = w.crouched && !in.crouch && !body_blocked(w, position, 1.75f * w.scale);
    const bool moving = in.forward != 0 || in.right != 0 || w.jump_buffer > 0 || (in.crouch && !w.crouched) ||
                        stands_up || !w.grounded || w.velocity[0] != 0 || w.velocity[1] != 0 ||
                        w.velocity[2] != 0 || w.eye_velocity != 0 || position.x != previous.x ||
                        position.y != previous.y || position.z != previous.z;
    return moving ? 1 : 0;
}

TS_EXPORT void ts_walk_jump(SplatWalk* walk) {
    if (walk) walk->jump_buffer = 0.13f;
}

TS_EXPORT void ts_walk_state(const SplatWalk* walk, WalkState* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!walk) return;
    std::memcpy(out->position, walk->position, sizeof out->position);
    std::memcpy(out->velocity, walk->velocity, sizeof out->velocity);
    out->grounded = walk->grounded ? 1.f : 0.f;
    out->crouched = walk->crouched ? 1.f : 0.f;
    out->cell = walk->cell;
    out->bricks = float(walk->brick_masks.size() / 8);
}

TS_EXPORT void ts_walk_free(SplatWalk* walk) { delete walk; }

}  // extern "C"
