// The luminance axis of the image panel's histogram: 128 bins over 36 stops
// centred on 18% grey, 0.28125 stops a bin. The toolkit's Histogram widget
// (tiles.h) draws the bins and the two clip marks it is handed; these
// functions say where a luminance falls on that axis.
#pragma once

#include <cstdint>

namespace tarnwick::ui {

inline constexpr int32_t kHistogramBins = 128;
inline constexpr double kHistogramStopsPerBin = 0.28125;
// Bin 0 starts 18 stops below 18% grey.
inline constexpr double kHistogramLowestStop = -18.0;

// Position of a scene luminance on the axis, 0..128 (fractional):
// (log2(max(L, 1e-6) / 0.18) + 18) / 0.28125, clamped. Zero, negative and
// NaN luminances sit at 0; 0.18 sits at 64.
float histogram_position(float luminance);

// The bin a luminance counts in: bin i holds positions in [i, i + 1); the
// top of the axis (position 128) counts in the last bin.
int32_t histogram_bin(float luminance);

// Exposure of a bin's centre relative to 18% grey, in stops:
// (i + 0.5) x 0.28125 - 18.
double histogram_bin_ev(int32_t bin);

}  // namespace tarnwick::ui
