/*
 * Turns a glyph outline whose contours may cross into one whose edges bound only the filled area.
 * The cleaned result of without_spikes goes into remove_overlaps beside the source it came from.
 * There, edges are cut where intersect_segments finds crossings, a piece is kept only if fill lies
 * on exactly one side of it, and chain joins the kept pieces into closed contours. A grid of
 * samples then compares the result with the source. Kind 0 is a line from p0 to p1; other kinds
 * are treated as quadratic curves with control point p1 and end p2.
 */
#include "font/overlap.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::codecs::font {

GlyphShape without_spikes(const GlyphShape& shape) {
    GlyphShape out;
    for (const GlyphContour& contour : shape) {
        GlyphContour list;
        for (const GlyphEdge& e : contour) {
            if (e.kind == 0 && length(e.p1 - e.p0) < 0.001) continue;
            list.push_back(e);
            // The contour built so far works as a stack. Replacing two lines by one can expose a
            // new fold against the line before them, so the test repeats until the top two lines
            // no longer fold.
            while (list.size() >= 2 && list[list.size() - 2].kind == 0 && list.back().kind == 0) {
                const GlyphEdge A = list[list.size() - 2], B = list.back();
                const Vec2 da = normalised(A.p1 - A.p0), db = normalised(B.p1 - B.p0);
                // Both directions have unit length, so this bounds the sine of the angle between
                // them and does not depend on how long the lines are.
                if (std::fabs(da.x * db.y - db.x * da.y) > 0.000001) break;
                if (dot(B.p1 - B.p0, A.p1 - A.p0) >= 0) break;
                list.pop_back();
                list.pop_back();
                // The line (0,0)-(10,0) followed by (10,0)-(4,0) becomes (0,0)-(4,0). Had the
                // second run back to (0,0), nothing would be left and both lines would vanish.
                if (length(B.p1 - A.p0) >= 0.001) {
                    GlyphEdge joined = line_edge(A.p0, B.p1);
                    joined.colour = A.colour;
                    list.push_back(joined);
                }
            }
        }
        if (!list.empty()) out.push_back(std::move(list));
    }
    return out;
}

namespace {

// The part of edge e over [s, t] as an edge of its own.
GlyphEdge piece(const GlyphEdge& e, double s, double t) {
    GlyphEdge p = e;
    p.p0 = e.point(s);
    if (e.kind == 0) {
        p.p1 = e.point(t);
    } else {
        // The control point of a quadratic's part weights p0, p1 and p2 by both ends of the range.
        // For s = 0 and t = 0.5 it is 0.5 p0 + 0.5 p1, the first step of a halving at the middle.
        p.p1 = ((1 - s) * (1 - t)) * e.p0 + (s * (1 - t) + t * (1 - s)) * e.p1 + (s * t) * e.p2;
        p.p2 = e.point(t);
    }
    return p;
}

Box edge_box(const GlyphEdge& e) {
    Box b;
    b.add(e);
    return b;
}

bool overlap(const Box& a, const Box& b) {
    // Touching counts as overlap. A horizontal or vertical line has a box of zero width or height,
    // which strict comparisons would miss.
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y;
}

}  // namespace

void intersect_segments(const GlyphEdge& a, const GlyphEdge& b, double t0, double t1, double s0, double s1,
                        int64_t depth, std::vector<Hit>& hits, int64_t& budget) {
    // The budget is shared by reference across the whole recursion. When it runs out the search
    // stops, and the hits found so far stay in the list.
    if (budget <= 0) return;
    --budget;
    const GlyphEdge pa = piece(a, t0, t1), pb = piece(b, s0, s1);
    const Box ba = edge_box(pa), bb = edge_box(pb);
    if (!overlap(ba, bb)) return;
    const double side = std::max({ba.max.x - ba.min.x, ba.max.y - ba.min.y, bb.max.x - bb.min.x, bb.max.y - bb.min.y});
    if (side < 1e-4 || depth > 39) {
        const Hit h{(t0 + t1) / 2, (s0 + s1) / 2};
        // A crossing on the border of a cell is found from the neighbouring cells too, so a hit
        // close to a known one in both parameters is dropped.
        for (const Hit& k : hits)
            if (std::fabs(k.t - h.t) < 1e-5 && std::fabs(k.s - h.s) < 1e-5) return;
        hits.push_back(h);
        return;
    }
    // Two lines are solved directly, so only pairs with a curve reach the subdivision below.
    if (a.kind == 0 && b.kind == 0) {
        const Vec2 r = pa.p1 - pa.p0, q = pb.p1 - pb.p0;
        const double denominator = cross(r, q);
        if (denominator == 0) return;
        const Vec2 w = pb.p0 - pa.p0;
        const double u = cross(w, q) / denominator, v = cross(w, r) / denominator;
        if (u < 0 || u > 1 || v < 0 || v > 1) return;
        // u and v are fractions of the pieces and are mapped back to the parameters of the whole
        // edges. For (0,0)-(10,0) against (5,-5)-(5,5) both are 0.5.
        hits.push_back({t0 + (t1 - t0) * u, s0 + (s1 - s0) * v});
        return;
    }
    const double tm = (t0 + t1) / 2, sm = (s0 + s1) / 2;
    intersect_segments(a, b, t0, tm, s0, sm, depth + 1, hits, budget);
    if (budget <= 0) return;
    intersect_segments(a, b, t0, tm, sm, s1, depth + 1, hits, budget);
    if (budget <= 0) return;
    intersect_segments(a, b, tm, t1, s0, sm, depth + 1, hits, budget);
    if (budget <= 0) return;
    intersect_segments(a, b, tm, t1, sm, s1, depth + 1, hits, budget);
}

namespace {

bool near(Vec2 a, Vec2 b) { return std::fabs(a.x - b.x) < 0.001 && std::fabs(a.y - b.y) < 0.001; }

// Links the kept pieces into closed contours, taking the sharpest right turn
// at every joint; false when a piece cannot be closed.
bool chain(std::vector<GlyphEdge>& pieces, GlyphShape& out) {
    const size_t n = pieces.size();
    std::vector<uint8_t> visited(n, 0);
    bool ok = true;
    for (size_t first = 0; first < n; ++first) {
        if (visited[first]) continue;
        GlyphContour contour{pieces[first]};
        visited[first] = 1;
        const Vec2 F = pieces[first].start();
        bool closed = false;
        while (true) {
            const Vec2 E = contour.back().end();
            if (near(E, F) && contour.size() >= 2) {
                closed = true;
                break;
            }
            const Vec2 d = normalised(contour.back().direction(1));
            int64_t best = -1;
            double best_angle = 0;
            for (size_t c = 0; c < n; ++c) {
                if (visited[c] || !near(pieces[c].start(), E)) continue;
                const Vec2 e = normalised(pieces[c].direction(0));
                // The signed turn from the current direction to the candidate's: heading (1,0), a
                // turn to (0,-1) gives -pi/2 and one to (0,1) gives +pi/2, so the smallest angle
                // is the sharpest right turn.
                double angle = std::atan2(e.y * d.x - e.x * d.y, e.x * d.x + e.y * d.y);
                if (!near(pieces[c].end(), F)) {
                    bool onward = false;
                    for (size_t o = 0; o < n && !onward; ++o)
                        onward = o != c && !visited[o] && near(pieces[o].start(), pieces[c].end());
                    // Nothing unvisited continues from this candidate and it does not close the
                    // contour. Turns lie within -pi to pi, so adding 10 ranks it behind any
                    // candidate that can go on, yet leaves it usable as a last resort.
                    if (!onward) angle += 10;
                }
                if (best < 0 || angle < best_angle) {
                    best = int64_t(c);
                    best_angle = angle;
                }
            }
            if (best < 0) {
                // A single piece that ends where it starts gets here, because the test at the top
                // of the loop asks for at least two pieces.
                closed = near(E, F) && !contour.empty();
                break;
            }
            visited[size_t(best)] = 1;
            contour.push_back(pieces[size_t(best)]);
        }
        if (!closed) {
            ok = false;
            continue;
        }
        const size_t m = contour.size();
        // Joints were matched with a tolerance, so each end is moved exactly onto the next start.
        // The index k % m ties the last edge to the first.
        for (size_t k = 1; k <= m; ++k) {
            GlyphEdge& e = contour[k - 1];
            const Vec2 next = contour[k % m].start();
            if (e.kind == 0) e.p1 = next;
            else e.p2 = next;
        }
        out.push_back(std::move(contour));
    }
    return ok;
}

}  // namespace

GlyphShape remove_overlaps(const GlyphShape& source, const GlyphShape& spike_free) {
    // These pointers refer into spike_free, which must stay unchanged while they are in use.
    std::vector<const GlyphEdge*> edges;
    for (const GlyphContour& c : spike_free)
        for (const GlyphEdge& e : c) edges.push_back(&e);
    const size_t n = edges.size();
    std::vector<std::vector<double>> splits(n);
    std::vector<Box> boxes(n);
    for (size_t i = 0; i < n; ++i) boxes[i] = edge_box(*edges[i]);

    bool split_any = false;
    std::vector<Hit> hits;
    auto accept = [](const GlyphEdge& e, double t) {
        if (t < 0.0000001 || t > 0.9999999) return false;
        const Vec2 p = e.point(t);
        // Neighbouring edges meet at their shared endpoint. Hits within 0.02 of an edge's end are
        // not cuts, which avoids tiny slivers there.
        return length(p - e.start()) >= 0.02 && length(p - e.end()) >= 0.02;
    };
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (!overlap(boxes[i], boxes[j])) continue;
            hits.clear();
            int64_t budget = intersect_budget;
            intersect_segments(*edges[i], *edges[j], 0, 1, 0, 1, 0, hits, budget);
            for (const Hit& h : hits) {
                if (accept(*edges[i], h.t)) {
                    splits[i].push_back(h.t);
                    split_any = true;
                }
                if (accept(*edges[j], h.s)) {
                    splits[j].push_back(h.s);
                    split_any = true;
                }
            }
        }
    }

    std::vector<GlyphEdge> pieces;
    for (size_t i = 0; i < n; ++i) {
        std::vector<double>& s = splits[i];
        for (size_t k = 1; k < s.size(); ++k)
            for (size_t m = k; m > 0 && s[m - 1] > s[m]; --m) std::swap(s[m - 1], s[m]);
        double t0 = 0;
        for (double t : s) {
            // Nearly equal cuts, as when several edges pass through one point, count as one, so no
            // empty piece arises.
            if (t - t0 < 0.0000001) continue;
            pieces.push_back(piece(*edges[i], t0, t));
            t0 = t;
        }
        pieces.push_back(t0 == 0 ? *edges[i] : piece(*edges[i], t0, 1));
    }

    std::vector<GlyphEdge> kept;
    std::vector<Crossing> scratch;
    bool dropped = false;
    for (const GlyphEdge& p : pieces) {
        const Vec2 M = p.point(0.5);
        Vec2 D;
        if (p.kind == 0) {
            D = p.p1 - p.p0;
        } else {
            D = (p.p1 - p.p0) + 0.5 * ((p.p2 - p.p1) - (p.p1 - p.p0));
            if (D.x == 0 && D.y == 0) D = p.p2 - p.p0;
        }
        const Vec2 u = normalised(D);
        // For the unit direction u, the right side is (u.y, -u.x): a piece heading along (1,0) is
        // probed 0.05 below and above its midpoint.
        const bool right = inside(spike_free, M.x + 0.05 * u.y, M.y - 0.05 * u.x, scratch);
        const bool left = inside(spike_free, M.x - 0.05 * u.y, M.y + 0.05 * u.x, scratch);
        if (right && !left) {
            kept.push_back(p);
        } else if (left && !right) {
            // Fill on the left means the piece runs the wrong way round. Swapping its ends puts
            // the fill on the right, as chain's right turns expect; a curve keeps its control
            // point.
            GlyphEdge r = p;
            if (r.kind == 0) std::swap(r.p0, r.p1);
            else std::swap(r.p0, r.p2);
            kept.push_back(r);
        } else {
            dropped = true;
        }
    }
    // A mere reversal does not count as a change, so an outline without cuts or dropped pieces
    // keeps its own directions.
    if (!split_any && !dropped) return spike_free;

    GlyphShape rebuilt;
    if (!chain(kept, rebuilt)) return source;

    const Box box = control_box(source);
    std::vector<Crossing> a, b;
    auto filled = [](const std::vector<Crossing>& row, double x) {
        double sum = 0;
        for (const Crossing& c : row)
            if (c.x > x) sum += c.sign;
        return sum != 0;
    };
    for (int r = 0; r < 64; ++r) {
        // One row per 1/64 of the height, placed inside its band and not on the box's border. A
        // box 640 high has rows 10 apart, the first 4.1 above its lower edge.
        const double y = box.min.y + (box.max.y - box.min.y) * (0.015625 * (0.41 + r));
        a.clear();
        b.clear();
        scanline_crossings(source, y, a);
        scanline_crossings(rebuilt, y, b);
        for (int c = 0; c < 64; ++c) {
            const double x = box.min.x + (box.max.x - box.min.x) * (0.015625 * (0.37 + c));
            // A single differing sample rejects the rebuilt outline.
            if (filled(a, x) != filled(b, x)) return source;
        }
    }
    return rebuilt;
}

}  // namespace tarnwick::codecs::font
