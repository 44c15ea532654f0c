// The printer's build volume drawn under the model: the box standing on the
// floor, and the texts of its edge labels (the bed's size along an axis, and
// the model's size, marked when the model is larger than the bed). Which
// edges carry labels and where they go is the overlay's.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tarnwick/base/vec.h"

namespace tarnwick::dopus {

// The chosen printer's facts as the display panel gives them (all zero
// with no printer chosen): sizes in mm.
struct PrintFacts {
    bool chosen = false;
    bool units_stated = false;
    bool approximate = false;
    float bed[3] = {0, 0, 0};    // width, depth, height
    float model[3] = {0, 0, 0};  // the model's size along X, Y, Z
    float over[3] = {0, 0, 0};   // how far it goes over the bed; 0 or less when it fits
};

struct PrintBedBox {
    std::array<Vec3, 8> corners{};  // the base (B, B+W, B+W+D, B+D), then the same raised by the height
    bool has_height = false;
};

// 1 for x not above 0; else 1, 2 or 5 times the power of ten at or below x,
// the largest not above x.
float nice_step(float x);
// u and v perpendicular to n (u = normalise(t x n) with t the X axis unless
// n is nearly along it, then the Y axis; v = n x u). False only when that
// length is not finite. (0, 1, 0) gives u +Z, v +X; (0, 0, 1) gives u -Y,
// v +X.
bool perpendicular_basis(const Vec3& n, Vec3& u, Vec3& v);
// "%.1f" without a trailing ".0", then " mm": 220 mm, 220.5 mm, 0 mm.
std::wstring format_mm(float x);

// The box for a bed of width x depth x height (in the model's units; height
// 0 when the printer states none) under a scene of `bounds`, its base a
// little above `floor`. False for a bed without width or depth, or invalid
// bounds.
bool print_bed_box(const Bounds& bounds, bool z_up, const float bed[3], float floor, PrintBedBox& box);

// The two lines of the label on the edge along `axis` (0 X, 1 Y, 2 Z):
// "X 220 mm", then "units not stated", "model 250 mm" or "model 250 mm, 30
// over" (with "≈ " before the size when it is approximate); `over` is set
// when the model goes over the bed along the axis.
void print_bed_label_lines(const PrintFacts& facts, int32_t axis, std::wstring& first, std::wstring& second,
                           bool& over);

}  // namespace tarnwick::dopus
