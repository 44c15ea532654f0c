#include "tarnwick/panels/display/measure_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace tarnwick::dopus {

namespace {

constexpr char16_t kDash[] = u"\u2014";

// printf into UTF-16; the patterns are ASCII, so a byte is a character.
std::u16string format(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    if (n < 0) return {};
    const size_t length = std::min(size_t(n), sizeof buffer - 1);
    return std::u16string(buffer, buffer + length);
}

std::u16string decimal(uint64_t n) { return format("%llu", static_cast<unsigned long long>(n)); }

}  // namespace

int32_t unit_in_force(int32_t unit, bool from_file) {
    if (from_file) return 3;
    return unit >= 0 && unit < 4 ? unit : 0;
}

std::u16string measure_prefix(bool assumed) { return assumed ? u"\u2248 " : u""; }

uint32_t layer_count(bool units_known, int32_t unit, double print_scale, double height, double layer_height) {
    if (!units_known) return 0;
    const double mm = kMillimetresPerUnit[unit_in_force(unit, false)] * print_scale * height;
    if (!(mm > 0) || !(layer_height > 0) || !std::isfinite(mm) || !std::isfinite(layer_height)) return 0;
    const double count = std::ceil(mm / layer_height);
    if (!std::isfinite(count)) return UINT32_MAX;
    return count >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(count);
}

std::u16string units_label(bool measured, bool from_file, bool assumed, bool chosen) {
    if (!measured) return u"No model open";
    if (from_file) return u"Units: from the file";
    if (assumed) return u"Units: assumed";
    if (chosen) return u"Units: your choice";
    return u"Units: not stated";
}

std::u16string size_row_text(bool measured, bool assumed, double millimetres) {
    if (!measured || !std::isfinite(millimetres)) return kDash;
    return measure_prefix(assumed) + format("%.1f mm", millimetres);
}

std::u16string fit_text(bool assumed, const FitResult& fit, double print_scale) {
    std::u16string text = measure_prefix(assumed);
    if (fit.fits) {
        text += u"Fits";
    } else {
        const char16_t* axes[3] = {u"X", u"Y", u"Z"};
        std::u16string over;
        for (size_t a = 0; a < 3; ++a) {
            if (!(fit.excess[a] > 0)) continue;
            if (!over.empty()) over += u", ";
            const double e = std::isfinite(fit.excess[a]) ? fit.excess[a] : 0;
            over += std::u16string(axes[a]) + format(" over by %.0f mm", e);
        }
        // The percentage is an integer: the scale is held to 0..1 first.
        const double scale = std::isfinite(fit.scale) ? std::clamp(fit.scale, 0.0, 1.0) : 0.0;
        text += over + u" \u00B7 fits at " + decimal(uint64_t(scale * 100)) + u"%";
    }
    if (print_scale != 1 && std::isfinite(print_scale)) {
        text += u" \u00B7 at " + format("%.1f%%", print_scale * 100);
        if (text.size() > 127) text.resize(127);
    }
    return text;
}

FitResult fit_on_bed(const std::array<double, 3>& size, double width, double depth, double height, bool circular) {
    FitResult fit;
    for (const double v : {size[0], size[1], size[2], width, depth, height})
        if (!std::isfinite(v)) {
            fit.fits = false;
            fit.scale = 0;
            return fit;
        }
    const double W = std::fabs(size[0]), D = std::fabs(size[1]), H = std::fabs(size[2]);
    if (width <= 0 || height <= 0) {
        fit.fits = false;
        return fit;
    }
    const double d = circular ? width : depth;
    fit.excess = {std::max(W - width, 0.0), std::max(D - d, 0.0), std::max(H - height, 0.0)};
    // A round bed takes the footprint's diagonal against its diameter.
    const double r = std::sqrt(W * W + D * D);
    if (circular) fit.excess[0] = fit.excess[1] = std::max(r - width, 0.0);
    fit.fits = fit.excess[0] == 0 && fit.excess[1] == 0 && fit.excess[2] == 0;
    double s = 1;
    if (circular) {
        if (r > 0 && width / r < 1) s = width / r;
    } else {
        if (W > 0) s = std::min(width / W, 1.0);
        if (D > 0 && depth > 0 && depth / D < s) s = depth / D;
    }
    if (H > 0 && height / H < s) s = height / H;
    fit.scale = s;
    return fit;
}

std::u16string printer_description(bool circular, double width, double depth, double height, double diameter) {
    for (double v : {width, depth, height, diameter})
        if (!std::isfinite(v)) return kDash;
    if (circular) return u"\u00F8 " + format("%.0f", diameter) + u" \u00D7 " + format("%.0f mm", height);
    return format("%.0f", width) + u" \u00D7 " + format("%.0f", depth) + u" \u00D7 " + format("%.0f mm", height);
}

std::u16string health_status(bool measured, uint64_t open_edges, uint64_t shared_edges) {
    if (!measured) return u"Not measured";
    return open_edges == 0 && shared_edges == 0 ? u"Closed" : u"Not closed";
}

double volume_cm3(int32_t unit, double print_scale, double volume) {
    const double mm = kMillimetresPerUnit[unit_in_force(unit, false)] * print_scale;
    return mm * mm * mm * volume / 1000;
}

std::u16string volume_text(bool measured, bool units_known, bool assumed, double cm3) {
    if (measured && units_known && std::isfinite(cm3))
        return measure_prefix(assumed) + u"Volume " + format("%.1f cm", cm3) + u"\u00B3";
    return measured ? u"Units: not stated" : u"Not measured";
}

std::u16string weight_text(bool assumed, int32_t material, double cm3, double infill) {
    const PrintMaterial& m = kPrintMaterials[material >= 0 && material < 3 ? material : 0];
    const double grams = m.density * cm3 * infill;
    if (!std::isfinite(grams)) return measure_prefix(assumed) + u"Weight " + kDash;
    return measure_prefix(assumed) + format("Weight %.0f g", grams);
}

std::u16string flat_face_text(bool found, bool units_known, bool assumed, double area_cm2) {
    if (found && units_known && std::isfinite(area_cm2))
        return measure_prefix(assumed) + u"Largest flat face " + format("%.1f cm", area_cm2) + u"\u00B2";
    return found ? u"Largest flat face found" : u"Not measured";
}

std::u16string layer_text(uint32_t count, bool measured, bool assumed, double layer, double layer_height) {
    if (count == 0) return measured ? u"Units: not stated" : u"Not measured";
    const double held = std::isfinite(layer) ? std::clamp(layer, 0.0, double(count)) : 1.0;
    const uint32_t n = uint32_t(held);
    const double up = held * (std::isfinite(layer_height) ? layer_height : 0);
    return measure_prefix(assumed) + u"Layer " + decimal(n) + u" of " + decimal(count) + format(", %.2f mm up", up);
}

bool same_model_size(const std::array<float, 3>& held, const std::array<float, 3>& now) {
    for (size_t a = 0; a < 3; ++a) {
        const double h = held[a], n = now[a];
        if (!std::isfinite(h) || !std::isfinite(n) || !(h > 0) || !(n > 0)) return false;
        if (std::fabs(h - n) > 0.0001 * std::max({std::fabs(h), std::fabs(n), 1.0})) return false;
    }
    return true;
}

}  // namespace tarnwick::dopus
