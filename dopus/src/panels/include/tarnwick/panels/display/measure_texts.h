// The texts of the measure and print cards from the panel's measure
// fields: the unit in force, sizes, the fit on a machine, the surface
// check, volume and weight, the largest flat face and the layers. Every
// number is computed in double and checked before it is printed or
// converted to an integer, so a model of 1e30 mm or a layer height of
// 1e-30 mm gives a text, never an undefined conversion.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarnwick::dopus {

inline constexpr double kMillimetresPerUnit[4] = {1.0, 10.0, 25.4, 1000.0};
inline constexpr const char16_t* kUnitCaptions[4] = {u"mm", u"cm", u"in", u"m"};

struct PrintMaterial {
    const char16_t* caption;
    double density;  // g/cm³
};
inline constexpr PrintMaterial kPrintMaterials[3] = {{u"PLA", 1.24}, {u"PETG", 1.27}, {u"Resin", 1.12}};

// Metres (3) when the file states its units, else the user's unit; an
// index outside 0..3 counts as millimetres.
int32_t unit_in_force(int32_t unit, bool from_file);
// "≈ " before a measure whose units were assumed.
std::u16string measure_prefix(bool assumed);

// ceil(height in mm / layer height) for a known unit, 0 when unknown, not
// positive or not finite; held below 2^32.
uint32_t layer_count(bool units_known, int32_t unit, double print_scale, double height, double layer_height);

std::u16string units_label(bool measured, bool from_file, bool assumed, bool chosen);
// The prefix and "%.1f mm", or "—" when not measured or not finite.
std::u16string size_row_text(bool measured, bool assumed, double millimetres);

// What the fit check of a model on a machine gives.
struct FitResult {
    bool fits = true;
    std::array<double, 3> excess{};  // mm per axis, X Y Z
    double scale = 1;                // the largest scale (at most 1) that fits
};
// "Fits", or the axes over with their excess and the scale that fits; with
// " · at %.1f%" of the print scale when it is not 1.
std::u16string fit_text(bool assumed, const FitResult& fit, double print_scale);
// The model's millimetre size (width, depth, height) on a bed of width x
// depth x height, or on a round bed of diameter `width` (its depth unused):
// the excess on each axis and the largest scale, at most 1, at which it
// fits. On a round bed X and Y both hold the excess of the footprint's
// diagonal over the diameter. A bed without width or height gives "does not
// fit" at scale 1; a size or a bed that is not finite, at scale 0.
FitResult fit_on_bed(const std::array<double, 3>& size, double width, double depth, double height, bool circular);
std::u16string printer_description(bool circular, double width, double depth, double height, double diameter);

std::u16string health_status(bool measured, uint64_t open_edges, uint64_t shared_edges);
// (mm per unit x print scale)^3 x volume / 1000.
double volume_cm3(int32_t unit, double print_scale, double volume);
std::u16string volume_text(bool measured, bool units_known, bool assumed, double cm3);
// density x cm³ x infill as "%.0f g"; a material outside the table is PLA.
std::u16string weight_text(bool assumed, int32_t material, double cm3, double infill);
std::u16string flat_face_text(bool found, bool units_known, bool assumed, double area_cm2);
std::u16string layer_text(uint32_t count, bool measured, bool assumed, double layer, double layer_height);

// Two sizes are the same when each axis differs by at most 0.0001 x the
// larger magnitude (and 1); a size that is not finite or not above 0 on
// either side counts as changed.
bool same_model_size(const std::array<float, 3>& held, const std::array<float, 3>& now);

}  // namespace tarnwick::dopus
