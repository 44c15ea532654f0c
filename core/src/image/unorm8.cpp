#include "tarnwick/image/unorm8.h"

#include <cmath>

namespace tarnwick {

namespace {

double srgb_curve(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

}  // namespace

uint8_t float_to_unorm8(float value, bool colour, uint32_t transfer) {
    if (std::isnan(value)) return 0;
    double v = value < 0.0f ? 0.0 : (value > 1.0f ? 1.0 : static_cast<double>(value));
    if (colour || transfer == 2)
        v = srgb_curve(v);
    else if (transfer == 1)
        v = std::pow(v, 0.45454544);
    double scaled = std::round(v * 255.0);  // half away from zero
    if (scaled < 0.0) scaled = 0.0;
    if (scaled > 255.0) scaled = 255.0;
    return static_cast<uint8_t>(scaled);
}

}  // namespace tarnwick
