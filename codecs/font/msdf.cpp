/*
 * Converts point contours into closed chains of line and quadratic edges, gives the edges channel
 * masks, and samples them into a four-channel distance field that three passes then repair in
 * place. Data runs from shape_from_contours through color_edges to generate_mtsdf; colouring has
 * to come first, because a new edge has mask 0 and would feed none of the three colour channels.
 * correct_signs then checks the field against the scanline fill of the same shape, so it needs the
 * same Placement the field was generated with. correct_artifacts takes alpha as its reference, so
 * alpha must already be on the right side of 0.5 when it runs. State passes between the steps only
 * through the shape and the field that the caller owns.
 */
#include "font/msdf.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::codecs::font {

double length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

Vec2 normalised(Vec2 v, bool zero_allowed) {
    const double n = length(v);
    if (n == 0) return zero_allowed ? Vec2{0, 0} : Vec2{0, 1};
    return {v.x / n, v.y / n};
}

Vec2 GlyphEdge::point(double t) const {
    if (kind == 0) return p0 + t * (p1 - p0);
    // Two nested interpolations: with p0 = (0, 0), p1 = (1, 2), p2 = (2, 0) and t = 0.5, a is
    // (0.5, 1), b is (1.5, 1) and the point is (1, 1).
    const Vec2 a = p0 + t * (p1 - p0), b = p1 + t * (p2 - p1);
    return a + t * (b - a);
}

Vec2 GlyphEdge::direction(double t) const {
    if (kind == 0) return p1 - p0;
    // Half the true derivative; callers use it for its direction, or divide by its own squared
    // length, so the factor 2 is left out.
    const Vec2 d = (p1 - p0) + t * ((p2 - p1) - (p1 - p0));
    // The derivative vanishes at an end whose control point coincides with it. The chord then
    // stands in for the tangent: p0 = p1 = (0, 0) and p2 = (4, 0) give (4, 0) at t = 0.
    if (d.x == 0 && d.y == 0) return p2 - p0;
    return d;
}

GlyphEdge line_edge(Vec2 a, Vec2 b) {
    GlyphEdge e;
    e.kind = 0;
    e.p0 = a;
    e.p1 = b;
    return e;
}

GlyphEdge quadratic_edge(Vec2 a, Vec2 control, Vec2 b) {
    GlyphEdge e;
    e.kind = 1;
    e.p0 = a;
    e.p1 = control;
    e.p2 = b;
    return e;
}

void Box::add(Vec2 p) {
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
}

// Takes in the control point as well, so the box encloses the curve but can be larger than it: a
// curve from (0, 0) to (2, 0) with control (1, 2) peaks at y = 1, yet the box reaches y = 2.
void Box::add(const GlyphEdge& e) {
    add(e.p0);
    add(e.p1);
    if (e.kind) add(e.p2);
}

Box control_box(const GlyphShape& s) {
    // The box starts inverted, so the first point sets both corners, and a shape without edges
    // leaves it in the state that empty() reports.
    Box box;
    for (const GlyphContour& c : s)
        for (const GlyphEdge& e : c) box.add(e);
    return box;
}

// ---------------------------------------------------------------------------
// Point contours to edge chains.

GlyphShape shape_from_contours(const std::vector<PointContour>& contours) {
    GlyphShape shape;
    for (const PointContour& pc : contours) {
        const int64_t n = int64_t(pc.size());
        // A single point encloses nothing, and the midpoint start below reads points 0 and 1.
        if (n < 2) continue;
        auto at = [&](int64_t i) { return Vec2{pc[size_t(i)].x, pc[size_t(i)].y}; };
        auto mid = [](Vec2 a, Vec2 b) { return 0.5 * (a + b); };
        int64_t s = -1;
        // The walk starts at the first on-curve point, so the chain begins on the outline itself
        // rather than at a control point.
        for (int64_t i = 0; i < n && s < 0; ++i)
            if (pc[size_t(i)].on_curve) s = i;
        const bool from_midpoint = s < 0;
        Vec2 start;
        // With no on-curve point, the chain starts at the implied point between points 0 and 1.
        // Point 0 is then still unused as a control and is fed in at the last step; four off-curve
        // points give four quadratics.
        if (from_midpoint) {
            s = 0;
            start = mid(at(0), at(1));
        } else {
            start = at(s);
        }
        GlyphContour contour;
        Vec2 current = start, control;
        bool pending = false;
        // Two off-curve points in a row imply an on-curve point halfway between them, so the
        // waiting control is closed off at that midpoint before the new one takes its place.
        auto off_curve = [&](Vec2 p) {
            if (pending) {
                const Vec2 m = mid(control, p);
                contour.push_back(quadratic_edge(current, control, m));
                current = m;
            }
            control = p;
            pending = true;
        };
        // The walk runs to k = n inclusive; that extra step returns to the start and closes the
        // contour, whether the last piece is a line or a curve.
        for (int64_t k = 1; k <= n; ++k) {
            const int64_t i = (s + k) % n;
            if (k < n && !pc[size_t(i)].on_curve) {
                off_curve(at(i));
                continue;
            }
            if (k == n && from_midpoint) off_curve(at(0));
            const Vec2 target = k < n ? at(i) : start;
            if (pending) {
                contour.push_back(quadratic_edge(current, control, target));
            } else {
                const Vec2 d = target - current;
                // Drops zero-length lines, such as those from repeated points or from a contour
                // that already ends on its start. edge_distance divides by the squared length of a
                // line, so one of these would give NaN.
                if (d.x * d.x + d.y * d.y > 0) contour.push_back(line_edge(current, target));
            }
            current = target;
            pending = false;
        }
        // A contour whose points all coincide on the curve produces no edge and is left out, so
        // contour indices in the shape need not match those of the input.
        if (!contour.empty()) shape.push_back(std::move(contour));
    }
    return shape;
}

// ---------------------------------------------------------------------------
// Edge colouring.

namespace {

// Splits an edge at t = 1/3 and 2/3 without changing its geometry. The pieces carry mask 0 until
// the caller colours them.
void thirds(const GlyphEdge& e, GlyphEdge out[3]) {
    const Vec2 a = e.point(1.0 / 3.0), b = e.point(2.0 / 3.0);
    if (e.kind == 0) {
        out[0] = line_edge(e.p0, a);
        out[1] = line_edge(a, b);
        out[2] = line_edge(b, e.p1);
    } else {
        out[0] = quadratic_edge(e.p0, e.p0 + (1.0 / 3.0) * (e.p1 - e.p0), a);
        // The exact control point of the middle piece, 2/9 p0 + 5/9 p1 + 2/9 p2, written as the
        // mean of two points on the legs of the control polygon.
        const Vec2 m = 0.5 * ((e.p0 + (5.0 / 9.0) * (e.p1 - e.p0)) + (e.p1 + (4.0 / 9.0) * (e.p2 - e.p1)));
        out[1] = quadratic_edge(a, m, b);
        out[2] = quadratic_edge(b, e.p1 + (2.0 / 3.0) * (e.p2 - e.p1), e.p2);
    }
}

}  // namespace

void color_edges(GlyphShape& shape) {
    constexpr double corner_cross = 0.1411200080598672;  // sin 3
    const uint8_t teardrop[3] = {colour_cyan, colour_white, colour_magenta};
    for (GlyphContour& contour : shape) {
        if (contour.empty()) continue;
        const int64_t m = int64_t(contour.size());
        std::vector<int64_t> corners;
        // Starting from the last edge's end direction lets the join that closes the contour be
        // tested like the others, as corner 0.
        Vec2 prev = contour.back().direction(1);
        for (int64_t i = 0; i < m; ++i) {
            const Vec2 a = normalised(prev), b = normalised(contour[size_t(i)].direction(0));
            // A join is a corner when it turns by 90 degrees or more, or when the sine of the turn
            // exceeds sin 3, which is a turn of about 8.1 degrees. The dot test is needed because
            // a near reversal has a small cross product too.
            if (dot(a, b) <= 0 || std::fabs(cross(a, b)) > corner_cross) corners.push_back(i);
            prev = contour[size_t(i)].direction(1);
        }
        if (corners.empty()) {
            // Without corners there is nothing to keep sharp, so the three channels see the same
            // edges and agree.
            for (GlyphEdge& e : contour) e.colour = colour_white;
        } else if (corners.size() == 1) {
            const int64_t k = corners[0];
            if (m >= 3) {
                for (int64_t i = 0; i < m; ++i) {
                    // Spreads the edges over the three masks, starting at the corner. v runs from
                    // 2.0625 to 4.9375, so j stays within 0 to 2: four edges give 2.06, 3.02, 3.98
                    // and 4.94, hence cyan, white, white, magenta. The first and last edges, which
                    // meet at the corner, share only the blue bit.
                    const double v = 0.5 + (-1.4375 + (3 + (2.875 * double(i)) / double(m - 1)));
                    const int64_t j = int64_t(std::trunc(v)) - 2;
                    contour[size_t((k + i) % m)].colour = teardrop[j];
                }
            } else {
                // One or two edges cannot carry three masks, so they are cut into three or six
                // pieces. With two edges, the one starting at the corner goes first, and the
                // rebuilt contour therefore begins at the corner.
                GlyphContour parts;
                if (m == 1) {
                    GlyphEdge t[3];
                    thirds(contour[0], t);
                    for (int q = 0; q < 3; ++q) {
                        t[q].colour = teardrop[q];
                        parts.push_back(t[q]);
                    }
                } else {
                    GlyphEdge t[6];
                    thirds(contour[size_t(k)], t);
                    thirds(contour[size_t(1 - k)], t + 3);
                    for (int q = 0; q < 6; ++q) {
                        t[q].colour = teardrop[q / 2];
                        parts.push_back(t[q]);
                    }
                }
                contour = std::move(parts);
            }
        } else {
            // corners is in ascending order, so walking once round from the first corner meets the
            // others in sequence, and the mask changes exactly at each of them.
            const int64_t count = int64_t(corners.size());
            const int64_t c0 = corners[0];
            uint8_t colour = colour_cyan;
            int64_t spline = 0;
            for (int64_t i = 0; i < m; ++i) {
                const int64_t index = (c0 + i) % m;
                if (spline + 1 < count && corners[size_t(spline + 1)] == index) {
                    ++spline;
                    const uint8_t x = colour & colour_cyan;
                    // Normally the mask rotates one bit to the left: cyan 6, magenta 5, yellow 3,
                    // then 6 again. The last run also meets the first one, so it must avoid cyan
                    // as well as the mask before it. With four corners the masks are 6, 5, 3, and
                    // then x = 2 gives 5 where the rotation would have returned to 6.
                    if (spline == count - 1 && (x == 2 || x == 4)) colour = x ^ 7;
                    else if (colour == 0 || colour == 7) colour = colour_cyan;
                    else colour = uint8_t(((colour << 1) | (colour >> 2)) & 7);
                }
                contour[size_t(index)].colour = colour;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Scanline crossings.

void scanline_crossings(const GlyphShape& shape, double y, std::vector<Crossing>& out) {
    // Appends to `out` without clearing it, so callers empty the vector first.
    for (const GlyphContour& contour : shape) {
        for (const GlyphEdge& e : contour) {
            if (e.kind == 0) {
                const double y0 = e.p0.y, y1 = e.p1.y;
                // The interval includes its lower end and excludes its upper one, so a vertex
                // shared by two rising edges counts once. Horizontal edges match neither test,
                // which also keeps y1 - y0 from being zero in the division.
                if ((y0 <= y && y < y1) || (y1 <= y && y < y0))
                    out.push_back({e.p0.x + (e.p1.x - e.p0.x) * (y - y0) / (y1 - y0), y1 > y0 ? 1.0 : -1.0});
                continue;
            }
            const double y0 = e.p0.y, y1 = e.p1.y, y2 = e.p2.y;
            const double a = y0 - 2 * y1 + y2, b = 2 * (y1 - y0);
            double cuts[3] = {0, 1, 1};
            int pieces = 1;
            if (a != 0) {
                // The height along the curve is a t^2 + b t + y0. Cutting at its turning point
                // leaves monotone pieces that each cross the line at most once: heights 0, 2, 0
                // give a = -4, b = 4 and a cut at 0.5, so a line at 0.5 yields one upward and one
                // downward crossing.
                const double u = -b / (2 * a);
                if (u > 0 && u < 1) {
                    cuts[1] = u;
                    cuts[2] = 1;
                    pieces = 2;
                }
            }
            for (int k = 0; k < pieces; ++k) {
                const double s = cuts[k], t = cuts[k + 1];
                const double ys = e.point(s).y, ye = e.point(t).y;
                if (!((ys <= y && y < ye) || (ye <= y && y < ys))) continue;
                double param;
                const double c = y0 - y;
                // With a negligible square term the quadratic formula would divide by almost
                // nothing, so the equation is solved as a linear one.
                if (a == 0 || std::fabs(a) * 1e12 < std::fabs(b)) {
                    param = b == 0 ? 0.5 * (s + t) : -c / b;
                } else {
                    const double disc = b * b - 4 * a * c;
                    // The piece spans y, so a real root exists and only rounding can make this
                    // negative; the middle of the piece is then close enough.
                    if (disc < 0) {
                        param = 0.5 * (s + t);
                    } else {
                        const double r = std::sqrt(disc);
                        const double roots[2] = {(-b + r) / (2 * a), (-b - r) / (2 * a)};
                        // Both roots belong to the whole parabola. The one that needs the least
                        // clamping is the one on this piece, and the clamp stops rounding from
                        // moving it past the piece's ends.
                        double best = 0, moved = 1e300;
                        for (double root : roots) {
                            const double clamped = std::clamp(root, s, t);
                            const double by = std::fabs(clamped - root);
                            if (by < moved) {
                                moved = by;
                                best = clamped;
                            }
                        }
                        param = best;
                    }
                }
                out.push_back({e.point(param).x, ye > ys ? 1.0 : -1.0});
            }
        }
    }
}

bool inside(const GlyphShape& s, double x, double y, std::vector<Crossing>& scratch) {
    scratch.clear();
    scanline_crossings(s, y, scratch);
    double sum = 0;
    for (const Crossing& c : scratch)
        if (c.x > x) sum += c.sign;
    return sum != 0;
}

// ---------------------------------------------------------------------------
// Distances.

bool closer(const SignedDistance& a, const SignedDistance& b) {
    // On equal distance the smaller `dot` wins. That happens at a vertex shared by two edges,
    // where the edge seen more squarely is preferred, and this settles which side's sign is taken.
    const double fa = std::fabs(a.distance), fb = std::fabs(b.distance);
    return fa < fb || (fa == fb && a.dot < b.dot);
}

namespace {

// Zero maps to -1, not 0, so multiplying by the sign never wipes out a distance.
double non_zero_sign(double v) { return v > 0 ? 1.0 : -1.0; }

int solve_quadratic(double x[2], double a, double b, double c) {
    // Falls back to the linear equation when the square term is zero or negligible. A constant
    // equation reports no roots, even when it holds everywhere.
    if (a == 0 || std::fabs(b) > 1e12 * std::fabs(a)) {
        if (b == 0) return 0;
        x[0] = -c / b;
        return 1;
    }
    const double d = b * b - 4 * a * c;
    if (d > 0) {
        const double r = std::sqrt(d);
        x[0] = (-b + r) / (2 * a);
        x[1] = (-b - r) / (2 * a);
        return 2;
    }
    if (d == 0) {
        x[0] = -b / (2 * a);
        return 1;
    }
    return 0;
}

int solve_cubic(double x[3], double a, double b, double c, double d) {
    if (a != 0) {
        const double bn = b / a;
        // A huge ratio means the cubic term hardly matters and normalising by it would lose
        // precision, so control drops to the quadratic below.
        if (std::fabs(bn) < 1e6) {
            const double A = bn, B = c / a, C = d / a;
            const double a2 = A * A;
            // Shifting t by A / 3 removes the square term and leaves y^3 - 3 Q y + 2 R = 0, whose
            // discriminant test is R2 against Q3.
            const double Q = (a2 - 3 * B) / 9;
            const double R = (A * (2 * a2 - 9 * B) + 27 * C) / 54;
            const double R2 = R * R, Q3 = Q * Q * Q;
            const double third = A / 3;
            if (R2 < Q3) {
                // Three distinct real roots, found by trigonometry. The clamp keeps rounding from
                // pushing the argument outside the domain of acos.
                const double theta = std::acos(std::clamp(R / std::sqrt(Q3), -1.0, 1.0));
                const double m = -2 * std::sqrt(Q);
                constexpr double two_pi = 6.283185307179586;
                x[0] = m * std::cos(theta / 3) - third;
                x[1] = m * std::cos((theta + two_pi) / 3) - third;
                x[2] = m * std::cos((theta - two_pi) / 3) - third;
                return 3;
            }
            const double u = (R < 0 ? 1.0 : -1.0) * std::pow(std::fabs(R) + std::sqrt(R2 - Q3), 1.0 / 3.0);
            const double v = u == 0 ? 0 : Q / u;
            x[0] = (u + v) - third;
            // Equal u and v mean a repeated root, returned once. For t^3 - 3 t + 2, Q and R are
            // both 1, so u = v = -1 and the roots are -2 and 1.
            if (u == v || std::fabs(u - v) < 1e-12 * std::fabs(u + v)) {
                x[1] = -0.5 * (u + v) - third;
                return 2;
            }
            return 1;
        }
    }
    // The quadratic b t^2 + c t + d.
    if (b == 0 || std::fabs(c) > 1e12 * std::fabs(b)) {
        if (c == 0) return 0;
        x[0] = -d / c;
        return 1;
    }
    return solve_quadratic(x, b, c, d);
}

}  // namespace

SignedDistance edge_distance(const GlyphEdge& e, Vec2 p, double& param) {
    if (e.kind == 0) {
        const Vec2 ab = e.p1 - e.p0, aq = p - e.p0;
        // Left unclamped on purpose: values below 0 or above 1 tell channel_distance that the
        // point lies beyond an end. This needs a line of non-zero length.
        param = dot(aq, ab) / dot(ab, ab);
        const Vec2 eq = (param > 0.5 ? e.p1 : e.p0) - p;
        const double endpoint = length(eq);
        if (param > 0 && param < 1) {
            // Positive to the right of the edge's direction. For the line (0, 0) to (10, 0), the
            // point (5, -3) gives +3.
            const double ortho = (ab.y * aq.x - ab.x * aq.y) / length(ab);
            if (std::fabs(ortho) < endpoint) return {ortho, 0};
        }
        // Beyond an end, the distance is to that endpoint and `dot` records how far the point lies
        // along the edge's direction. For the same line, (13, 4) gives param 1.3, distance -5 and
        // dot 0.6.
        return {non_zero_sign(cross(aq, ab)) * endpoint, std::fabs(dot(normalised(ab), normalised(eq)))};
    }
    const Vec2 qa = e.p0 - p, ab = e.p1 - e.p0, br = e.p2 - e.p1 - ab;
    // The curve relative to p is qa + 2 t ab + t^2 br. Its distance is extremal where that vector
    // is perpendicular to the tangent ab + t br, and these are the coefficients of that cubic in
    // t.
    const double a = dot(br, br), b = 3 * dot(ab, br), c = 2 * dot(ab, ab) + dot(qa, br), d = dot(qa, ab);
    double t[3];
    const int roots = solve_cubic(t, a, b, c, d);
    Vec2 ep = e.direction(0);
    // The start point is the first candidate, then the end point, then the interior roots, each
    // replacing a farther one. The parameter is projected on the end tangent, so it can fall
    // outside [0, 1].
    double min_distance = non_zero_sign(cross(ep, qa)) * length(qa);
    param = -dot(qa, ep) / dot(ep, ep);
    {
        const Vec2 bq = e.p2 - p;
        const double distance = length(bq);
        if (distance < std::fabs(min_distance)) {
            ep = e.direction(1);
            min_distance = non_zero_sign(cross(ep, bq)) * distance;
            param = dot(p - e.p1, ep) / dot(ep, ep);
        }
    }
    for (int i = 0; i < roots; ++i) {
        if (t[i] > 0 && t[i] < 1) {
            const Vec2 qe = qa + (2 * t[i]) * ab + (t[i] * t[i]) * br;
            const double distance = length(qe);
            // An interior root also wins a tie with an end, which puts the parameter inside the
            // curve and makes `dot` 0.
            if (distance <= std::fabs(min_distance)) {
                min_distance = non_zero_sign(cross(ab + t[i] * br, qe)) * distance;
                param = t[i];
            }
        }
    }
    if (param >= 0 && param <= 1) return {min_distance, 0};
    if (param < 0.5) return {min_distance, std::fabs(dot(normalised(e.direction(0)), normalised(qa)))};
    return {min_distance, std::fabs(dot(normalised(e.direction(1)), normalised(e.p2 - p)))};
}

namespace {

// What one colour channel knows at one texel: its nearest edge by true distance, and the
// perpendicular distances closest to zero on either side. The huge starting values lose to real
// distances.
struct ChannelSelector {
    SignedDistance min_true;
    GlyphEdge near_edge;
    bool has_near = false;
    double near_param = 0;
    double min_negative = -1e240;
    double min_positive = 1e240;

    void add_perpendicular(double v) {
        if (v <= 0 && v > min_negative) min_negative = v;
        if (v >= 0 && v < min_positive) min_positive = v;
    }
};

struct ContourSelector {
    ChannelSelector channel[3];
    SignedDistance true_distance;
};

struct Distances {
    double r = 0, g = 0, b = 0, a = 0;
};

double median(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }
double med(const Distances& d) { return median(d.r, d.g, d.b); }

double channel_distance(const ChannelSelector& s, Vec2 p) {
    // The side is taken from the nearest edge, so a perpendicular distance can change the
    // magnitude but not pick the opposite side's candidate.
    double m = s.min_true.distance < 0 ? s.min_negative : s.min_positive;
    if (s.has_near) {
        double delta = s.min_true.distance;
        const GlyphEdge& e = s.near_edge;
        // Past an end, the edge is extended along its tangent and the distance to that extension
        // is used if it is no larger. For the line (0, 0) to (10, 0) and the point (13, 4), this
        // turns -5 into -4, while alpha keeps the true -5. Such extensions are what let channels
        // meet in a sharp corner.
        if (s.near_param < 0) {
            const Vec2 dir = normalised(e.direction(0));
            const Vec2 aq = p - e.start();
            if (dot(aq, dir) < 0) {
                const double perpendicular = cross(aq, dir);
                if (std::fabs(perpendicular) <= std::fabs(delta)) delta = perpendicular;
            }
        } else if (s.near_param > 1) {
            const Vec2 dir = normalised(e.direction(1));
            const Vec2 bq = p - e.end();
            if (dot(bq, dir) > 0) {
                const double perpendicular = cross(bq, dir);
                if (std::fabs(perpendicular) <= std::fabs(delta)) delta = perpendicular;
            }
        }
        if (std::fabs(delta) < std::fabs(m)) m = delta;
    }
    return m;
}

void merge_selectors(ContourSelector& target, const ContourSelector& source) {
    for (int k = 0; k < 3; ++k) {
        ChannelSelector& t = target.channel[k];
        const ChannelSelector& s = source.channel[k];
        // Distance, edge and parameter move together, because channel_distance reads the parameter
        // against that very edge.
        if (closer(s.min_true, t.min_true)) {
            t.min_true = s.min_true;
            t.near_edge = s.near_edge;
            t.has_near = s.has_near;
            t.near_param = s.near_param;
        }
        if (s.min_negative > t.min_negative) t.min_negative = s.min_negative;
        if (s.min_positive < t.min_positive) t.min_positive = s.min_positive;
    }
    if (closer(source.true_distance, target.true_distance)) target.true_distance = source.true_distance;
}

Distances distances_of(const ContourSelector& s, Vec2 p) {
    return {channel_distance(s.channel[0], p), channel_distance(s.channel[1], p), channel_distance(s.channel[2], p),
            s.true_distance.distance};
}

// Twice the signed area, positive for clockwise contours with y upwards. One or two edges give too
// few start points to span an area, so extra points on the curves are sampled; a result of 0 puts
// the contour in neither the inner nor the outer group.
int64_t winding_of(const GlyphContour& c) {
    auto sh = [](Vec2 a, Vec2 b) { return (b.x - a.x) * (a.y + b.y); };
    double total = 0;
    if (c.size() == 1) {
        const Vec2 a = c[0].point(0), b = c[0].point(1.0 / 3.0), d = c[0].point(2.0 / 3.0);
        total = sh(a, b) + sh(b, d) + sh(d, a);
    } else if (c.size() == 2) {
        const Vec2 a = c[0].point(0), b = c[0].point(0.5), d = c[1].point(0), e = c[1].point(0.5);
        total = sh(a, b) + sh(b, d) + sh(d, e) + sh(e, a);
    } else if (c.size() >= 3) {
        Vec2 prev = c.back().point(0);
        for (const GlyphEdge& e : c) {
            const Vec2 cur = e.point(0);
            total += sh(prev, cur);
            prev = cur;
        }
    }
    return total > 0 ? 1 : total < 0 ? -1 : 0;
}

// Per edge, what the field needs of its neighbours: the normalised end
// directions, computed once instead of once a texel.
struct EdgeFrame {
    Vec2 a_dir, b_dir, start_bisector, end_bisector;
};

}  // namespace

void generate_mtsdf(const GlyphShape& shape, const Placement& pl, Field& field) {
    const int64_t w = pl.width, h = pl.height;
    field.assign(size_t(w * h * 4), 0.0f);
    const size_t nc = shape.size();
    std::vector<int64_t> windings(nc);
    std::vector<std::vector<EdgeFrame>> frames(nc);
    for (size_t ci = 0; ci < nc; ++ci) {
        const GlyphContour& c = shape[ci];
        windings[ci] = winding_of(c);
        const size_t n = c.size();
        frames[ci].resize(n);
        for (size_t i = 0; i < n; ++i) {
            const GlyphEdge& prev = c[(i + n - 1) % n];
            const GlyphEdge& next = c[(i + 1) % n];
            EdgeFrame& fr = frames[ci][i];
            // Zero vectors stay zero here: an edge without direction, or a bisector between
            // opposite directions, then fails the strict comparisons below and adds no
            // perpendicular distance.
            fr.a_dir = normalised(c[i].direction(0), true);
            fr.b_dir = normalised(c[i].direction(1), true);
            const Vec2 prev_dir = normalised(prev.direction(1), true);
            const Vec2 next_dir = normalised(next.direction(0), true);
            fr.start_bisector = normalised(prev_dir + fr.a_dir, true);
            fr.end_bisector = normalised(fr.b_dir + next_dir, true);
        }
    }
    // The range is in pixels but distances are in font units. With scale 0.5 and range 4 this is
    // 8, so a distance of 2 is stored as 0.75.
    const double range_units = pl.range / pl.scale;
    std::vector<ContourSelector> selectors(nc);
    std::vector<Distances> per_contour(nc);
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const Vec2 p{(double(x) + 0.5) / pl.scale + pl.x0 / pl.scale, (double(y) + 0.5) / pl.scale + pl.y0 / pl.scale};
            ContourSelector whole, inner, outer;
            for (size_t ci = 0; ci < nc; ++ci) {
                ContourSelector& cs = selectors[ci];
                // The selectors are reused across texels to save allocations, so each must be
                // reset or it would keep distances from the previous texel.
                cs = ContourSelector{};
                const GlyphContour& c = shape[ci];
                for (size_t i = 0; i < c.size(); ++i) {
                    const GlyphEdge& e = c[i];
                    double param = 0;
                    const SignedDistance d = edge_distance(e, p, param);
                    for (int k = 0; k < 3; ++k) {
                        if (!(e.colour & (1 << k))) continue;
                        ChannelSelector& ch = cs.channel[k];
                        if (closer(d, ch.min_true)) {
                            ch.min_true = d;
                            ch.near_edge = e;
                            ch.has_near = true;
                            ch.near_param = param;
                        }
                    }
                    // Ignores the mask, so alpha is the plain distance to the nearest edge
                    // whatever its colour.
                    if (closer(d, cs.true_distance)) cs.true_distance = d;
                    const EdgeFrame& fr = frames[ci][i];
                    const Vec2 ap = p - e.start(), bp = p - e.end();
                    // The point must lie behind the start and on this edge's side of the bisector
                    // with its predecessor, so that neighbouring edges do not both claim it. The
                    // block after it does the same for the end.
                    if (dot(ap, fr.start_bisector) > 0 && dot(ap, -1.0 * fr.a_dir) > 0) {
                        const double q = cross(ap, -1.0 * fr.a_dir);
                        if (std::fabs(q) < std::fabs(d.distance))
                            for (int k = 0; k < 3; ++k)
                                if (e.colour & (1 << k)) cs.channel[k].add_perpendicular(-q);
                    }
                    if (dot(bp, fr.end_bisector) < 0 && dot(bp, fr.b_dir) > 0) {
                        const double q = cross(bp, fr.b_dir);
                        if (std::fabs(q) < std::fabs(d.distance))
                            for (int k = 0; k < 3; ++k)
                                if (e.colour & (1 << k)) cs.channel[k].add_perpendicular(q);
                    }
                }
                per_contour[ci] = distances_of(cs, p);
                merge_selectors(whole, cs);
                const double m = med(per_contour[ci]);
                // Clockwise contours that contain the texel go to `inner`, counter-clockwise ones
                // that place it outside the fill go to `outer`. An empty group keeps a median of
                // -1e240 and so loses the comparison by magnitude.
                if (windings[ci] > 0 && m >= 0) merge_selectors(inner, cs);
                if (windings[ci] < 0 && m <= 0) merge_selectors(outer, cs);
            }
            const Distances sd = distances_of(whole, p), id = distances_of(inner, p), od = distances_of(outer, p);
            const double I = med(id), O = med(od);
            Distances D;
            int64_t wsel = 0;
            bool use_shape = false;
            // Picks the nearer group, so overlapping contours do not cut false edges into each
            // other. In a ring, with the outer contour at +3 and the hole at +1, `inner` gives 3
            // and the loop over the other windings then takes the hole's 1. In the hole, with +5
            // and -2, `outer` wins with -2.
            if (I >= 0 && std::fabs(I) <= std::fabs(O)) {
                D = id;
                wsel = 1;
                for (size_t ci = 0; ci < nc; ++ci) {
                    const double m = med(per_contour[ci]);
                    if (windings[ci] > 0 && std::fabs(m) < std::fabs(O) && m > med(D)) D = per_contour[ci];
                }
            } else if (O <= 0 && std::fabs(O) < std::fabs(I)) {
                D = od;
                wsel = -1;
                for (size_t ci = 0; ci < nc; ++ci) {
                    const double m = med(per_contour[ci]);
                    if (windings[ci] < 0 && std::fabs(m) < std::fabs(I) && m < med(D)) D = per_contour[ci];
                }
            } else {
                use_shape = true;
            }
            if (!use_shape) {
                for (size_t ci = 0; ci < nc; ++ci) {
                    if (windings[ci] == wsel) continue;
                    const double m = med(per_contour[ci]), md = med(D);
                    if (m * md >= 0 && std::fabs(m) < std::fabs(md)) D = per_contour[ci];
                }
                // If the choice agrees with the whole shape, the whole shape's distances are used,
                // since their channels draw on edges of all contours.
                if (med(D) == med(sd)) use_shape = true;
            }
            if (use_shape) D = sd;
            float* t = &field[size_t((y * w + x) * 4)];
            t[0] = float(0.5 + D.r / range_units);
            t[1] = float(0.5 + D.g / range_units);
            t[2] = float(0.5 + D.b / range_units);
            t[3] = float(0.5 + D.a / range_units);
        }
    }
}

// ---------------------------------------------------------------------------
// Field corrections.

void correct_signs(Field& field, const GlyphShape& shape, const Placement& pl) {
    std::vector<Crossing> row;
    for (int64_t y = 0; y < pl.height; ++y) {
        const double Y = (0.5 + double(y)) / pl.scale + pl.y0 / pl.scale;
        // One set of crossings serves the whole row; each texel only sums the signs to its right.
        row.clear();
        scanline_crossings(shape, Y, row);
        for (int64_t x = 0; x < pl.width; ++x) {
            const double X = (0.5 + double(x)) / pl.scale + pl.x0 / pl.scale;
            double sum = 0;
            for (const Crossing& c : row)
                if (c.x > X) sum += c.sign;
            const bool filled = !row.empty() && sum != 0;
            float* t = &field[size_t((y * pl.width + x) * 4)];
            const double m = median(t[0], t[1], t[2]);
            // Mirroring around 0.5 moves the median to the other side: 0.2, 0.6, 0.7 in an
            // unfilled texel become 0.8, 0.4, 0.3, median 0.4. A median of exactly 0.5 has no side
            // and is left alone. Alpha is tested separately because it may be right when the
            // colours are not.
            if (m != 0.5 && (m > 0.5) != filled)
                for (int k = 0; k < 3; ++k) t[k] = 1.0f - t[k];
            if (t[3] != 0.5f && (t[3] > 0.5f) != filled) t[3] = 1.0f - t[3];
        }
    }
}

namespace {

bool clash(const float* a, const float* b, double threshold) {
    float a0 = a[0], a1 = a[1], a2 = a[2], b0 = b[0], b1 = b[1], b2 = b[2];
    // Orders the channels by how much they differ, largest first, so index 1 holds the second
    // largest change and testing it means at least two channels jump.
    if (std::fabs(b0 - a0) < std::fabs(b1 - a1)) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    if (std::fabs(b1 - a1) < std::fabs(b2 - a2)) {
        std::swap(a1, a2);
        std::swap(b1, b2);
        if (std::fabs(b0 - a0) < std::fabs(b1 - a1)) {
            std::swap(a0, a1);
            std::swap(b0, b1);
        }
    }
    // A neighbour with three equal channels is no clash. The last test marks the texel whose least
    // changed channel is farther from 0.5, so usually one of the pair is flattened and not both.
    return std::fabs(b1 - a1) >= threshold && !(b0 == b1 && b0 == b2) && std::fabs(b2 - 0.5f) <= std::fabs(a2 - 0.5f);
}

}  // namespace

void correct_errors(Field& field, const Placement& pl) {
    const int64_t w = pl.width, h = pl.height;
    // A true distance changes by at most 1 / range from one texel to the next, and by that times
    // the square root of 2 diagonally; a larger step cannot be plain distance. With range 4 the
    // limits are about 0.250 and 0.354.
    const double t = 1.001 / pl.range, td = t * 1.4142135623730951;
    std::vector<uint8_t> marks(size_t(w * h), 0);
    const int offsets[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const float* a = &field[size_t((y * w + x) * 4)];
            for (int k = 0; k < 8; ++k) {
                const int64_t nx = x + offsets[k][0], ny = y + offsets[k][1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                if (clash(a, &field[size_t((ny * w + nx) * 4)], k < 4 ? t : td)) {
                    marks[size_t(y * w + x)] = 1;
                    break;
                }
            }
        }
    }
    // Applied only after the scan, so comparisons do not see texels already flattened. Setting the
    // channels to their median keeps the decoded value at the texel and gives up only the corner
    // detail.
    for (int64_t i = 0; i < w * h; ++i) {
        if (!marks[size_t(i)]) continue;
        float* v = &field[size_t(i * 4)];
        const float m = float(median(v[0], v[1], v[2]));
        v[0] = v[1] = v[2] = m;
    }
}

void correct_artifacts(Field& field, const Placement& pl) {
    const int64_t w = pl.width, h = pl.height;
    // A quarter of a pixel in field units, 0.0625 for range 4; smaller disagreements are ignored.
    const float tolerance = float(0.5 / (pl.range * 2));
    auto bad = [&](const float* v) {
        const float m = std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
        return (m > 0.5f) != (v[3] > 0.5f) && std::fabs(v[3] - 0.5f) > tolerance && std::fabs(m - 0.5f) > tolerance;
    };
    std::vector<uint8_t> marks(size_t(w * h), 0);
    // Half of the eight neighbours is enough, because a hit marks both texels and each pair is
    // then visited once.
    const int offsets[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const float* a = &field[size_t((y * w + x) * 4)];
            for (const auto& o : offsets) {
                const int64_t nx = x + o[0], ny = y + o[1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const float* b = &field[size_t((ny * w + nx) * 4)];
                float v[4];
                for (int k = 0; k < 4; ++k) v[k] = a[k] + (b[k] - a[k]) * 0.5f;
                bool hit = bad(v);
                // The median can change sides only where a channel passes 0.5, so those points are
                // tried besides the midpoint. Going from 0.4 to 0.9 gives s = 0.2; equal values
                // are skipped, as they would divide by zero.
                for (int c = 0; c < 3 && !hit; ++c) {
                    if (b[c] == a[c]) continue;
                    const float s = (0.5f - a[c]) / (b[c] - a[c]);
                    if (!(s > 0 && s < 1)) continue;
                    for (int k = 0; k < 4; ++k) v[k] = a[k] + s * (b[k] - a[k]);
                    hit = bad(v);
                }
                if (hit) {
                    marks[size_t(y * w + x)] = 1;
                    marks[size_t(ny * w + nx)] = 1;
                }
            }
        }
    }
    for (int64_t i = 0; i < w * h; ++i) {
        if (!marks[size_t(i)]) continue;
        float* v = &field[size_t(i * 4)];
        // Copying alpha makes the median equal to the true distance, so interpolation between two
        // marked texels can no longer disagree with alpha, at the cost of sharp corners there.
        v[0] = v[1] = v[2] = v[3];
    }
}

}  // namespace tarnwick::codecs::font
