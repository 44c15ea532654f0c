// The exposure analysis of a high-dynamic-range picture: luminance and
// largest-channel histograms on a stop scale around middle grey, the
// darkest, brightest, mean and logarithmic mean luminance, scene EV, dynamic
// range, the brightest region (every pixel at least half the peak) with its
// share of the energy and, for maps exactly twice as wide as high, its
// direction; the clipped shares under a display mapping, and the false-colour
// view that paints each pixel's stops around middle grey.
//
// Histograms: 128 bins of 0.28125 stop from 18 stops below 0.18 to 18 above.
// Luminance is Rec. 709 (0.2126, 0.7152, 0.0722). Rows are split over
// threads in bands; a picture of fewer than 65536 pixels or 32 rows runs on
// the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/image/image_view.h"

namespace tarnwick {

inline constexpr uint32_t exposure_bins = 128;

struct ExposureAnalysis {
    bool valid = false;
    uint32_t width = 0, height = 0;
    uint64_t pixels = 0;
    float darkest = 0;
    float peak = 0;
    float mean = 0;
    float log_mean = 0;
    float scene_ev = 0;
    bool over_white = false;
    float dynamic_range = 0;  // stops
    std::array<uint32_t, exposure_bins> luminance_histogram{};
    std::array<uint32_t, exposure_bins> channel_histogram{};  // max(R, G, B)
    uint64_t region_pixels = 0;
    float region_peak = 0;
    float energy_share = 0;  // the region's weighted luminance / the picture's
    bool direction_valid = false;
    float azimuth = 0, elevation = 0;  // degrees
    float solid_angle = 0;             // steradians
    uint32_t peak_x = 0, peak_y = 0;   // first pixel holding the peak
};

// A picture of width x height RGBA floats; valid when both sides are not 0
// and `rgba` holds exactly width x height x 4 floats (a 64-bit product).
// An invalid picture gives the all-zero result.
ExposureAnalysis analyse_exposure(uint32_t width, uint32_t height, std::span<const float> rgba);
ExposureAnalysis analyse_exposure(const Image& image);

// Share (0..1) of the pixels whose largest channel the mapping (exposure,
// tone operator, gamma of `tone`) shows past white, or below black. 0 for
// an invalid result.
float clipped_high_share(const ExposureAnalysis& analysis, const ExposureState& tone);
float clipped_low_share(const ExposureAnalysis& analysis, const ExposureState& tone);

// BGRA8 pixels (blue first, alpha 255) of an out_width x out_height view:
// output column j shows source column (j + 0.5) / scale + offset_x (rows
// likewise), coloured by its stops at `ev`; pixels outside the picture, or
// all of them for an invalid picture, get `background` (its lowest byte is
// blue). A scale below 0.000001 counts as 0.000001. Empty on any exception.
std::vector<uint8_t> false_colour_view(const Image& image, uint32_t out_width, uint32_t out_height,
                                       float offset_x, float offset_y, float scale, float ev, uint32_t background);

struct StopColour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const StopColour&) const = default;
};
// The false-colour ramp: deep violet at -8 stops or below, grey at 0,
// white at +6 or above, linear between its points.
StopColour stop_colour(float stops);

// The fast base-2 logarithm of the histograms and false colours (a fourth
// order fit of the mantissa; within about 0.0001 of log2 for normal floats).
float fast_log2(float v);
// Histogram bin of a value: (log2(max(v, 0.000001) / 0.18) + 18) / 0.28125
// with fast_log2, held to 0..127; 0 for a value that is not above 0.
uint32_t exposure_bin(float v);
// Threads of a pass over width x height: 1 for fewer than 65536 pixels or
// 32 rows, else the smallest of pixels / 65536, rows / 32 and `hardware`.
uint32_t analysis_thread_count(uint32_t width, uint32_t height, uint32_t hardware);

}  // namespace tarnwick
