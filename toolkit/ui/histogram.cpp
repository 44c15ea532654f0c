#include "tarnwick/ui/histogram.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::ui {

float histogram_position(float luminance) {
    // NaN fails the comparison and drops to the floor with the zeros.
    const double l = luminance > 0.000001f ? double(luminance) : 0.000001;
    const double p = (std::log2(l / 0.18) - kHistogramLowestStop) / kHistogramStopsPerBin;
    return float(std::clamp(p, 0.0, double(kHistogramBins)));
}

int32_t histogram_bin(float luminance) {
    const float p = histogram_position(luminance);
    return std::min(int32_t(p), kHistogramBins - 1);
}

double histogram_bin_ev(int32_t bin) { return (double(bin) + 0.5) * kHistogramStopsPerBin + kHistogramLowestStop; }

}  // namespace tarnwick::ui
