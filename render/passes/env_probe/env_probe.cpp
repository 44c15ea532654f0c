/*
 * Finds the covered regions of a sky-visibility field, places a probe site in each, and turns a
 * site's captured cube into a record of the probe table. env_probe_sites flood-fills the field on
 * the CPU and yields centres and boxes in world space. For a captured site, env_probe_covered
 * judges the coverage samples, env_probe_irradiance projects the six faces onto spherical
 * harmonics, and env_probe_append stores the result with the site's box. The functions keep no
 * state between calls: the caller owns the table and its count.
 */
#include "passes/env_probe/env_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tarnwick/base/half.h"

namespace tarnwick::render {

namespace {

// The field is a square of 64 x 64 cells in row order, so a cell's index is row * 64 + column. The
// largest, 4,095, fits the 16-bit entries of the flood fill's stack.
constexpr int field_side = 64;
constexpr float covered_at = 0.55f;
constexpr uint32_t smallest_region = 8;

// The cube's faces: axis and up vector, in cube-map order.
constexpr float face_axis[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// These directions have to agree with the face tables in env_probe_gpu.cpp, which aim the capture.
// If only one side changes, light is credited to the wrong direction.
constexpr float face_up[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};

// Solid angle of the rectangle from a cube face's centre to (a, b), the face lying at distance 1.
// Differences of four such values give one texel's angle. For a = b = 1 it is pi/6; four of these
// make 2 pi/3, a sixth of the sphere.
float texel_area(float a, float b) { return std::atan2(a * b, std::sqrt(a * a + b * b + 1.0f)); }

}  // namespace

std::vector<Probe_Site> env_probe_sites(const Sky_Field& field, std::array<float, 3> point,
                                        std::array<float, 3> normal, std::array<float, 6> bounds) {
    std::vector<Probe_Site> sites;
    // Written as a negated comparison so that a NaN cell size is refused along with zero and
    // negative ones, before the division below.
    if (!field.valid || !(field.inverse_cell > 0.0f) || !std::isfinite(field.inverse_cell)) return sites;
    const float cell = 1.0f / field.inverse_cell;
    const auto axes = sky_planar_axes(normal);
    // The greatest height of the bounds' corners above the ground.
    float height = 0.0f;
    // Non-finite heights are passed over, and the result stays at 0 when the bounds lie wholly
    // below the ground.
    for (int k = 0; k < 8; ++k) {
        const float corner[3] = {bounds[(k & 1) ? 3 : 0], bounds[(k & 2) ? 4 : 1], bounds[(k & 4) ? 5 : 2]};
        float h = 0.0f;
        for (int a = 0; a < 3; ++a) h += (corner[a] - point[a]) * normal[a];
        if (std::isfinite(h)) height = std::max(height, h);
    }
    auto world = [&](float x, float y, float up, float* out) {
        for (int a = 0; a < 3; ++a) out[a] = point[a] + x * axes[0][a] + y * axes[1][a] + up * normal[a];
    };
    std::array<bool, field_side * field_side> seen{};
    // A cell is marked when it is pushed, so the stack holds each cell at
    // most once: it never needs more than the field's cells.
    std::array<uint16_t, field_side * field_side> stack{};
    for (int start = 0; start < field_side * field_side; ++start) {
        // The negated test makes a NaN occlusion count as uncovered.
        if (seen[size_t(start)] || !(field.cells[size_t(start)].occlusion >= covered_at)) continue;
        size_t top = 0;
        stack[top++] = uint16_t(start);
        seen[size_t(start)] = true;
        uint32_t count = 0;
        double column_sum = 0.0, row_sum = 0.0;
        int lo_col = field_side, hi_col = -1, lo_row = field_side, hi_row = -1;
        while (top > 0) {
            const int c = stack[--top];
            const int row = c / field_side, col = c % field_side;
            ++count;
            column_sum += col;
            row_sum += row;
            lo_col = std::min(lo_col, col);
            hi_col = std::max(hi_col, col);
            lo_row = std::min(lo_row, row);
            hi_row = std::max(hi_row, row);
            const int next[4][2] = {{row, col + 1}, {row, col - 1}, {row + 1, col}, {row - 1, col}};
            for (const auto& n : next) {
                // Row and column are tested before they become an index; otherwise column 64 of
                // one row would be taken for column 0 of the next.
                if (n[0] < 0 || n[0] >= field_side || n[1] < 0 || n[1] >= field_side) continue;
                const size_t i = size_t(n[0] * field_side + n[1]);
                if (seen[i] || !(field.cells[i].occlusion >= covered_at)) continue;
                seen[i] = true;
                stack[top++] = uint16_t(i);
            }
        }
        // A region that is too small, or comes after the limit, has still been filled and marked
        // as seen, so none of its cells starts another fill.
        if (count < smallest_region || sites.size() >= env_probe_limit) continue;
        Probe_Site s;
        const float cx = field.origin_x + cell * float(column_sum / count);
        const float cy = field.origin_y + cell * float(row_sum / count);
        world(cx, cy, height * 0.5f, s.centre);
        const float margin = 2.0f * cell;
        // Cell coordinates name cell centres, hence the extra half cell on each side. With cells
        // of 0.5 and columns 10 to 13, x runs from 3.75 to 7.75 past the origin: 2 for the region
        // and 1 of margin at either end.
        const float x0 = field.origin_x + cell * float(lo_col) - cell * 0.5f - margin;
        const float x1 = field.origin_x + cell * float(hi_col) + cell * 0.5f + margin;
        const float y0 = field.origin_y + cell * float(lo_row) - cell * 0.5f - margin;
        const float y1 = field.origin_y + cell * float(hi_row) + cell * 0.5f + margin;
        for (int a = 0; a < 3; ++a) {
            s.box_min[a] = std::numeric_limits<float>::max();
            s.box_max[a] = -std::numeric_limits<float>::max();
        }
        // The ground's axes need not follow the world's, so the eight corners are carried over and
        // a world-aligned box is drawn around them. The box also reaches one margin below the
        // ground.
        for (int k = 0; k < 8; ++k) {
            float corner[3];
            world((k & 1) ? x1 : x0, (k & 2) ? y1 : y0, (k & 4) ? height + margin : -margin, corner);
            for (int a = 0; a < 3; ++a) {
                s.box_min[a] = std::min(s.box_min[a], corner[a]);
                s.box_max[a] = std::max(s.box_max[a], corner[a]);
            }
        }
        s.margin = margin;
        sites.push_back(s);
    }
    return sites;
}

bool env_probe_covered(std::span<const uint16_t> tail) {
    uint32_t counted = 0, above = 0;
    // Each block is two RGBA texels, of which only red (value) and green (weight) are read. An
    // incomplete block at the end is ignored.
    for (size_t block = 0; block + 8 <= tail.size(); block += 8)
        for (size_t pair : {size_t(0), size_t(4)}) {
            const float value = half_to_float(tail[block + pair]);
            const float weight = half_to_float(tail[block + pair + 1]);
            if (!(weight >= 0.5f)) continue;
            ++counted;
            above += value > 0.5f;
        }
    // Doubling keeps the test in whole numbers: 5 of 10 is enough, 4 of 10 is not.
    return counted > 0 && 2 * above >= counted;
}

std::array<float, 27> env_probe_irradiance(std::span<const uint16_t> faces) {
    // Summed in double, since 98,304 texels go into each coefficient and small terms would be lost
    // in a float.
    std::array<double, 27> sum{};
    if (faces.size() < 6 * env_probe_face_halves) return {};
    constexpr float n = float(env_probe_face);
    for (int f = 0; f < 6; ++f) {
        const float* axis = face_axis[f];
        const float* up = face_up[f];
        // right = axis x up, the view's x axis: the capture looks along the
        // axis with the up vector at its picture's top (the viewport is
        // flipped), so its columns run along axis x up and its rows down
        // the up vector.
        const float right[3] = {axis[1] * up[2] - axis[2] * up[1], axis[2] * up[0] - axis[0] * up[2],
                                axis[0] * up[1] - axis[1] * up[0]};
        for (uint32_t t = 0; t < env_probe_face; ++t)
            for (uint32_t s = 0; s < env_probe_face; ++s) {
                // Texel centres run from -0.992 to 0.992; row 0 is the top, so y falls as t grows.
                const float x = 2.0f * (float(s) + 0.5f) / n - 1.0f;
                const float y = 1.0f - 2.0f * (float(t) + 0.5f) / n;
                const float x0 = x - 1.0f / n, x1 = x + 1.0f / n, y0 = y - 1.0f / n, y1 = y + 1.0f / n;
                // Texels near a face's corners cover less of the sphere than those at its middle;
                // without this weight the corners would count too much.
                const float weight = texel_area(x0, y0) - texel_area(x0, y1) - texel_area(x1, y0) + texel_area(x1, y1);
                float d[3];
                for (int a = 0; a < 3; ++a) d[a] = axis[a] + x * right[a] + y * up[a];
                const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (float& v : d) v /= length;
                const float basis[9] = {0.282095f,
                                        0.488603f * d[1],
                                        0.488603f * d[2],
                                        0.488603f * d[0],
                                        1.092548f * d[0] * d[1],
                                        1.092548f * d[1] * d[2],
                                        1.092548f * d[0] * d[2],
                                        0.315392f * (3.0f * d[2] * d[2] - 1.0f),
                                        0.546274f * (d[0] * d[0] - d[1] * d[1])};
                const uint16_t* texel = &faces[size_t(f) * env_probe_face_halves + 4 * (size_t(t) * env_probe_face + s)];
                float rgb[3];
                for (int c = 0; c < 3; ++c) {
                    rgb[c] = half_to_float(texel[c]);
                    // A single infinite or NaN texel would otherwise spoil the sums of its colour
                    // channel.
                    if (!std::isfinite(rgb[c])) rgb[c] = 0.0f;
                }
                for (int k = 0; k < 9; ++k)
                    for (int c = 0; c < 3; ++c) sum[size_t(k * 3 + c)] += double(rgb[c]) * weight * basis[k];
            }
    }
    // Irradiance: band 0 as it is, band 1 by 2/3, band 2 by 1/4.
    std::array<float, 27> out{};
    // These are the cosine lobe's factors divided by pi. Uniform radiance 1 gives a band 0 sum of
    // 3.545, which times 0.282095 is 1 again, so the stored light is irradiance over pi.
    for (int k = 0; k < 9; ++k) {
        const double band = k == 0 ? 1.0 : k < 4 ? 2.0 / 3.0 : 0.25;
        for (int c = 0; c < 3; ++c) out[size_t(k * 3 + c)] = float(sum[size_t(k * 3 + c)] * band);
    }
    return out;
}

bool env_probe_append(std::span<std::byte> table, uint32_t& count, const std::array<float, 27>& irradiance,
                      const Probe_Site& site, bool shown) {
    // The count is checked before anything is written: a full table stays
    // as it is.
    if (count >= env_probe_limit || table.size() < env_probe_table_bytes) return false;
    // The record is 48 floats: nine coefficients of four floats with the fourth left at 0, the
    // centre at 36, the box minimum at 40 with the margin in its fourth float, and the box maximum
    // at 44.
    float record[env_probe_record_bytes / 4] = {};
    for (int k = 0; k < 9; ++k)
        for (int c = 0; c < 3; ++c) record[k * 4 + c] = irradiance[size_t(k * 3 + c)];
    for (int a = 0; a < 3; ++a) record[36 + a] = site.centre[a];
    // The site's box, then its margin.
    for (int a = 0; a < 3; ++a) record[40 + a] = site.box_min[a];
    for (int a = 0; a < 3; ++a) record[44 + a] = site.box_max[a];
    record[40 + 3] = site.margin;
    std::memcpy(table.data() + 16 + size_t(count) * env_probe_record_bytes, record, sizeof record);
    ++count;
    // The count goes on rising while probes are hidden, so a later append with `shown` set brings
    // out the earlier records too.
    const float header = shown ? float(count) : 0.0f;
    std::memcpy(table.data(), &header, sizeof header);
    return true;
}

}  // namespace tarnwick::render
