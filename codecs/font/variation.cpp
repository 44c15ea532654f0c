/*
 * Computes how far a glyph's points move for one setting of a variable font's axes, from the gvar
 * table. glyph_deltas walks the glyph's tuples; for each it gets a weight from tuple_scalar, reads
 * the affected points and their packed deltas, and adds the weighted result to running sums. On
 * simple glyphs infer_deltas first fills in the points a tuple does not list, one contour and one
 * axis at a time. The packed readers advance the position they are given, so the order of their
 * calls must match the order of the data.
 */
#include "font/variation.h"

#include <cmath>

namespace tarnwick::codecs::font {

// The result has count entries even when the data ends early; the remaining ones stay 0. On return
// position is where reading stopped, and the y deltas are read from there after the x deltas.
std::vector<float> read_packed_deltas(const FontBytes& data, int64_t& position, int64_t count) {
    std::vector<float> deltas(size_t(count > 0 ? count : 0), 0.0f);
    int64_t filled = 0;
    while (filled < count && data.has(position, 1)) {
        const uint8_t control = data.u8(position++);
        // The low six bits hold the run length minus one. Control 0x42 is followed by three 16-bit
        // deltas, while 0x81 stands for two zeros and has no data bytes.
        const int64_t run = (control & 0x3F) + 1;
        for (int64_t i = 0; i < run && filled < count; ++i) {
            if (control & 0x80) {
                deltas[size_t(filled++)] = 0;
            } else if (control & 0x40) {
                deltas[size_t(filled++)] = data.has(position, 2) ? data.i16(position) : 0;
                position += 2;
            } else {
                if (!data.has(position, 1)) return deltas;
                deltas[size_t(filled++)] = data.i8(position++);
            }
        }
    }
    return deltas;
}

void infer_deltas(int64_t first, int64_t last, std::span<const float> coordinates, std::span<const uint8_t> touched,
                  std::span<float> deltas) {
    std::vector<int64_t> refs;
    for (int64_t i = first; i <= last; ++i)
        if (touched[size_t(i)]) refs.push_back(i);
    // With no touched point the contour stays as it is; with one, the whole contour moves along
    // with it.
    if (refs.empty()) return;
    if (refs.size() == 1) {
        for (int64_t i = first; i <= last; ++i)
            if (!touched[size_t(i)]) deltas[size_t(i)] = deltas[size_t(refs[0])];
        return;
    }
    const int64_t n = last - first + 1;
    for (size_t r = 0; r < refs.size(); ++r) {
        // Takes each touched point with the next one around the contour; the modulo pairs the last
        // with the first.
        const int64_t p1 = refs[r], p2 = refs[(r + 1) % refs.size()];
        float c1 = coordinates[size_t(p1)], c2 = coordinates[size_t(p2)];
        float d1 = deltas[size_t(p1)], d2 = deltas[size_t(p2)];
        // Order the pair by coordinate so that the comparisons below hold whichever way the
        // contour runs.
        if (c1 > c2) {
            std::swap(c1, c2);
            std::swap(d1, d2);
        }
        // Steps through the points between the two and wraps at the contour's end. For points 4 to
        // 7 and p1 = 7, the walk starts at 4 + (3 + 1) % 4 = 4.
        for (int64_t i = first + (p1 - first + 1) % n; i != p2; i = first + (i - first + 1) % n) {
            const float c = coordinates[size_t(i)];
            float d;
            if (c <= c1) d = d1;
            else if (c >= c2) d = d2;
            else d = d1 + (c - c1) * (d2 - d1) / (c2 - c1);
            deltas[size_t(i)] = d;
        }
    }
}

namespace {

// Packed point numbers at `pos`; `all` set when the run says "every point".
bool read_point_numbers(const FontBytes& b, int64_t& pos, int64_t limit, std::vector<int64_t>& points, bool& all) {
    points.clear();
    all = false;
    if (!b.has(pos, 1) || pos >= limit) return false;
    int64_t count = b.u8(pos++);
    if (count == 0) {
        all = true;
        return true;
    }
    if (count & 0x80) {
        if (!b.has(pos, 1)) return false;
        // A set high bit means a two-byte count of 15 bits: 0x81 0x02 is 258.
        count = (count & 0x7F) << 8 | b.u8(pos++);
    }
    int64_t value = 0;
    while (int64_t(points.size()) < count) {
        if (!b.has(pos, 1)) return false;
        const uint8_t control = b.u8(pos++);
        const int64_t run = (control & 0x7F) + 1;
        for (int64_t i = 0; i < run && int64_t(points.size()) < count; ++i) {
            if (control & 0x80) {
                if (!b.has(pos, 2)) return false;
                // Numbers are stored as steps from the one before, and the running value carries
                // over between runs: 3, 2, 5 means points 3, 5 and 10.
                value += b.u16(pos);
                pos += 2;
            } else {
                if (!b.has(pos, 1)) return false;
                value += b.u8(pos++);
            }
            points.push_back(value);
        }
    }
    return true;
}

// The weight is the product of one factor per axis, so a single axis outside its region switches
// the whole tuple off. Axes with peak 0 have no influence, and axes missing from coords count as
// 0.
float tuple_scalar(std::span<const float> coords, std::span<const float> peak, std::span<const float> lo,
                   std::span<const float> hi) {
    float scalar = 1;
    for (size_t axis = 0; axis < peak.size(); ++axis) {
        const float p = peak[axis];
        if (p == 0) continue;
        const float v = axis < coords.size() ? coords[axis] : 0.0f;
        if (v == p) continue;
        if (!lo.empty()) {
            const float s = lo[axis], e = hi[axis];
            // A region that is out of order or spans zero leaves the axis out of the product.
            if (s > p || p > e || (s < 0 && e > 0)) continue;
            if (v < s || v > e) return 0;
            // Rises from 0 at the start to 1 at the peak and falls back to 0 at the end. For start
            // 0.2, peak 0.5 and end 1, a value of 0.75 gives 0.25 / 0.5 = 0.5.
            scalar *= v < p ? (v - s) / (p - s) : (e - v) / (e - p);
        } else {
            // Without an explicit region the tuple acts from zero up to its peak. For peak 0.5,
            // 0.25 gives a weight of 0.5, while 0.6 or a negative value gives 0.
            if (v == 0 || (v < 0) != (p < 0) || std::fabs(v) > std::fabs(p)) return 0;
            scalar *= v / p;
        }
    }
    return scalar;
}

}  // namespace

bool glyph_deltas(const FontHandle& f, int64_t glyph, int64_t point_count, std::span<const float> coords,
                  std::span<const float> x, std::span<const float> y, std::span<const uint16_t> end_points,
                  std::vector<float>& dx, std::vector<float>& dy) {
    dx.clear();
    dy.clear();
    bool any = false;
    // With all axes at 0 the outline is already the wanted one, so the table is not read.
    for (float c : coords) any = any || c != 0;
    if (!any || point_count <= 0 || !has_table(f, tag("gvar"))) return false;
    const FontBytes b = bytes_of(f);
    const int64_t gvar = find_table(f, tag("gvar")).offset;
    const int64_t axes = b.u16(gvar + 4);
    const int64_t shared_count = b.u16(gvar + 6);
    const int64_t shared_at = gvar + int64_t(b.u32(gvar + 8));
    const int64_t glyphs = b.u16(gvar + 12);
    const bool long_offsets = b.u16(gvar + 14) & 1;
    const int64_t array_at = gvar + int64_t(b.u32(gvar + 16));
    if (glyph < 0 || glyph >= glyphs || axes == 0) return false;
    auto offset = [&](int64_t i) {
        // As in loca, short offsets are stored halved.
        return long_offsets ? int64_t(b.u32(gvar + 20 + 4 * i)) : 2 * int64_t(b.u16(gvar + 20 + 2 * i));
    };
    const int64_t data = array_at + offset(glyph), data_end = array_at + offset(glyph + 1);
    // Equal offsets mean the glyph has no variation data.
    if (data_end <= data || !b.has(data, 4)) return false;

    // Four phantom points follow the glyph's own points in the numbering.
    const int64_t total = point_count + 4;
    const uint16_t tuple_word = b.u16(data);
    const int64_t tuples = tuple_word & 0x0FFF;
    // Two cursors run side by side: header through the tuple headers, serial through the point
    // numbers and deltas. The shared point list, if there is one, comes first in the serial data
    // and must be read before the first tuple.
    int64_t serial = data + b.u16(data + 2);
    std::vector<int64_t> shared_points;
    bool shared_all = true;
    if (tuple_word & 0x8000) {
        if (!read_point_numbers(b, serial, data_end, shared_points, shared_all)) return false;
    }

    std::vector<float> sum_x(size_t(point_count), 0.0f), sum_y(size_t(point_count), 0.0f);
    std::vector<float> peak(static_cast<size_t>(axes)), lo, hi;
    std::vector<int64_t> private_points;
    int64_t header = data + 4;
    for (int64_t t = 0; t < tuples; ++t) {
        const int64_t size = b.u16(header);
        const uint16_t index = b.u16(header + 2);
        header += 4;
        // Bit 0x8000 puts the peak in the header itself; otherwise the low 12 bits pick one of the
        // shared peaks. Bit 0x4000 adds the start values of a region and then its end values.
        if (index & 0x8000) {
            for (int64_t a = 0; a < axes; ++a) peak[size_t(a)] = float(b.i16(header + 2 * a)) / 16384.0f;
            header += 2 * axes;
        } else {
            const int64_t shared = index & 0x0FFF;
            if (shared >= shared_count) return false;
            for (int64_t a = 0; a < axes; ++a)
                peak[size_t(a)] = float(b.i16(shared_at + 2 * (shared * axes + a))) / 16384.0f;
        }
        lo.clear();
        hi.clear();
        if (index & 0x4000) {
            lo.resize(size_t(axes));
            hi.resize(size_t(axes));
            for (int64_t a = 0; a < axes; ++a) lo[size_t(a)] = float(b.i16(header + 2 * a)) / 16384.0f;
            for (int64_t a = 0; a < axes; ++a) hi[size_t(a)] = float(b.i16(header + 2 * (axes + a))) / 16384.0f;
            header += 4 * axes;
        }
        const int64_t tuple_data = serial;
        // Advanced before any continue, so that a skipped tuple does not shift the data of the
        // next.
        serial += size;
        const float scalar = tuple_scalar(coords, peak, lo, hi);
        if (scalar == 0) continue;

        int64_t pos = tuple_data;
        const std::vector<int64_t>* points = &shared_points;
        bool all = shared_all;
        if (index & 0x2000) {
            if (!read_point_numbers(b, pos, tuple_data + size, private_points, all)) continue;
            points = &private_points;
        }
        // The phantom points are included because their deltas are stored too. Leaving them out
        // would make the y deltas start inside the x deltas.
        const int64_t listed = all ? total : int64_t(points->size());
        const std::vector<float> tx = read_packed_deltas(b, pos, listed);
        const std::vector<float> ty = read_packed_deltas(b, pos, listed);

        // Fresh arrays for each tuple, since inference must see only the points this tuple
        // touches.
        std::vector<float> ux(size_t(point_count), 0.0f), uy(size_t(point_count), 0.0f);
        std::vector<uint8_t> touched(size_t(point_count), 0);
        for (int64_t i = 0; i < listed; ++i) {
            const int64_t point = all ? i : (*points)[size_t(i)];
            // Drops the phantom points, which have no place in the output.
            if (point < 0 || point >= point_count) continue;
            ux[size_t(point)] = tx[size_t(i)];
            uy[size_t(point)] = ty[size_t(i)];
            touched[size_t(point)] = 1;
        }
        // Points a tuple leaves out of a simple glyph are inferred from their
        // neighbours on the contour; a composite's components are not.
        if (!all && !end_points.empty() && int64_t(x.size()) == point_count) {
            int64_t first = 0;
            for (uint16_t last : end_points) {
                if (last >= point_count) break;
                if (last >= first) {
                    // Inference uses the original coordinates, not ones moved by earlier tuples,
                    // so the order of tuples does not affect it.
                    infer_deltas(first, last, x, touched, ux);
                    infer_deltas(first, last, y, touched, uy);
                }
                first = int64_t(last) + 1;
            }
        }
        for (int64_t i = 0; i < point_count; ++i) {
            sum_x[size_t(i)] += scalar * ux[size_t(i)];
            sum_y[size_t(i)] += scalar * uy[size_t(i)];
        }
        any = true;
    }
    // Handed over only here, so a false return leaves dx and dy empty.
    dx = std::move(sum_x);
    dy = std::move(sum_y);
    return true;
}

}  // namespace tarnwick::codecs::font
