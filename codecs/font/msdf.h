// The outline model of the glyph bake and the multi-channel distance field
// built from it: edges and their geometry, the conversion of TrueType point
// contours into closed edge chains, the edge colouring, the scanline
// crossings, the field generation (three pseudo-distance channels and a true
// distance in alpha) and the three field corrections.
#pragma once

#include <cstdint>
#include <vector>

#include "font/ttf.h"

namespace tarnwick::codecs::font {

struct Vec2 {
    double x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(double s, Vec2 a) { return {s * a.x, s * a.y}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
double length(Vec2 v);
// v / |v|; a zero vector gives (0, 1), or (0, 0) when `zero_allowed`.
Vec2 normalised(Vec2 v, bool zero_allowed = false);

// Channel masks: bit 0 red, bit 1 green, bit 2 blue.
enum EdgeColour : uint8_t { colour_yellow = 3, colour_magenta = 5, colour_cyan = 6, colour_white = 7 };

struct GlyphEdge {
    uint8_t kind = 0;  // 0 line p0-p1, 1 quadratic p0-p2 with control p1
    Vec2 p0, p1, p2;
    uint8_t colour = 0;

    Vec2 point(double t) const;
    Vec2 start() const { return p0; }
    Vec2 end() const { return kind ? p2 : p1; }
    Vec2 direction(double t) const;
};
GlyphEdge line_edge(Vec2 a, Vec2 b);
GlyphEdge quadratic_edge(Vec2 a, Vec2 control, Vec2 b);

using GlyphContour = std::vector<GlyphEdge>;
using GlyphShape = std::vector<GlyphContour>;

struct Box {
    Vec2 min{1e300, 1e300}, max{-1e300, -1e300};
    void add(Vec2 p);
    void add(const GlyphEdge& e);
    bool empty() const { return min.x > max.x; }
};
Box control_box(const GlyphShape& s);

// One closed chain of lines and quadratics per point contour that yields an
// edge, in font units.
GlyphShape shape_from_contours(const std::vector<PointContour>& contours);

// Gives every edge its channel mask; contours with one corner and fewer than
// three edges are first cut into thirds.
void color_edges(GlyphShape& s);

// Where the horizontal line at y crosses the shape's edges: (x, +1 upwards or
// -1 downwards) pairs, in contour and edge order.
struct Crossing {
    double x, sign;
};
void scanline_crossings(const GlyphShape& s, double y, std::vector<Crossing>& out);
// Non-zero fill at (x, y): the signs of the crossings right of x.
bool inside(const GlyphShape& s, double x, double y, std::vector<Crossing>& scratch);

// The placement of a field over an outline: texel (x, y) has its centre at
// ((x + 0.5) / scale + x0 / scale, (y + 0.5) / scale + y0 / scale).
struct Placement {
    double scale = 1;
    double x0 = 0, y0 = 0;
    double range = 1;  // pixels
    int64_t width = 0, height = 0;
};

// Four f32 a texel (R, G, B, A), row 0 the lowest y; 0.5 is the outline.
using Field = std::vector<float>;

void generate_mtsdf(const GlyphShape& s, const Placement& p, Field& field);
void correct_signs(Field& field, const GlyphShape& s, const Placement& p);
void correct_errors(Field& field, const Placement& p);
void correct_artifacts(Field& field, const Placement& p);

// Signed distance from p to an edge, with the parameter of the nearest
// point (outside [0, 1] beyond an end).
struct SignedDistance {
    double distance = -1e240, dot = 1;
};
bool closer(const SignedDistance& a, const SignedDistance& b);
SignedDistance edge_distance(const GlyphEdge& e, Vec2 p, double& param);

}  // namespace tarnwick::codecs::font
