// Exposure analysis in two passes over row bands: statistics and
// histograms first, then the brightest region when the peak is above 0.
// Each band fills its own record; the records are summed in band order.
#include "tarnwick/image/analysis/exposure_analysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "tarnwick/base/bands.h"

namespace tarnwick {

namespace {

constexpr float kMiddleGrey = 0.18f;
constexpr float kFloor = 0.000001f;
// 128 bins of this width cover 36 stops, from 18 below middle grey to 18 above it.
constexpr float kBinStops = 0.28125f;

float floor_value(float v) { return v > kFloor ? v : kFloor; }  // NaN gives the floor

// Negative, NaN and infinite channels count as 0, so one bad pixel cannot spoil the sums of the
// first pass.
float clean(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// The shape alone decides: 1024 x 512 is taken as a full sphere map. The 64-bit product keeps a
// large height from wrapping.
bool is_equirect(uint32_t width, uint32_t height) { return uint64_t(width) == uint64_t(height) * 2; }

// Solid angle of one pixel of row y of an equirectangular map, or 1.
double pixel_weight(bool equirect, uint32_t y, uint32_t width, uint32_t height) {
    if (!equirect) return 1.0;
    const double pi = std::numbers::pi;
    // Rows shrink toward the poles by the sine of the polar angle, taken at the row's centre. For
    // a 4 x 2 map a pixel weighs 0.7071 * 1.5708 * 1.5708 = 1.745, and the eight add up to 13.96;
    // with more rows the sum approaches 4 pi.
    return std::sin((y + 0.5) * pi / height) * (2 * pi / width) * (pi / height);
}

struct BandStats {
    std::array<uint32_t, exposure_bins> lum{};
    std::array<uint32_t, exposure_bins> chan{};
    double sum = 0, weighted = 0, log_sum = 0;
    float lowest = std::numeric_limits<float>::max();
    // Starting below 0 lets the first pixel set the peak position even when its luminance is 0.
    float highest = -1;
    uint32_t peak_x = 0, peak_y = 0;
};

struct BandRegion {
    uint64_t pixels = 0;
    // x, y and z add up unit directions scaled by energy, so their sum points at the
    // energy-weighted centre of the region. They stay 0 for a picture that is not equirectangular.
    double weight = 0, energy = 0, x = 0, y = 0, z = 0;
};

// The rows of band i of n over `rows`: i x (rows / n) up to the next band's
// start, the last band running to the end.
void band_rows(uint32_t i, uint32_t n, uint32_t rows, uint32_t& first, uint32_t& end) {
    // 100 rows in 3 bands give 0 to 33, 33 to 66 and 66 to 100. n must be at least 1, which
    // analysis_thread_count ensures.
    const uint32_t step = rows / n;
    first = i * step;
    end = i + 1 == n ? rows : (i + 1) * step;
}

// The standard lets hardware_concurrency return 0 when the number is unknown.
uint32_t hardware_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

// Splits the float into exponent and mantissa m in 1 to 2, approximates the natural logarithm of m
// by a polynomial and rescales it to base 2. For 8, e is 3 and m is 1, giving about 3.0001. The
// sign bit is ignored and 0 would give about -127, so callers pass values through floor_value
// first.
float fast_log2(float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    const int32_t e = int32_t((bits >> 23) & 0xFF) - 127;
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    const float p = (((0.44717956f - 0.05657085f * m) * m - 1.4699568f) * m + 2.8212025f) * m - 1.7417939f;
    return float(e) + 1.442695f * p;
}

uint32_t exposure_bin(float v) {
    // Black (and NaN) sit at the foot of the axis, as on the panel's
    // histogram, not at the floor value's 17.46 stops below grey.
    if (!(v > 0)) return 0;
    // Middle grey gives 18 / 0.28125 = 64, and 1.0, at 2.47 stops above grey, gives 72.8 and so
    // bin 72. The floor value itself lands at 1.93, so bin 0 holds just what the test above sends
    // there.
    const float b = (fast_log2(floor_value(v) / kMiddleGrey) + 18.0f) / kBinStops;
    if (!(b > 0)) return 0;
    // The last bin is open at the top. The test also has to precede the cast, as converting an
    // out-of-range float to an integer is undefined.
    if (b >= 127) return 127;
    return uint32_t(b);
}

// A band is worth starting for 65536 pixels and 32 rows or more. At 1920 x 1080 that allows
// min(31, 33) bands, which the hardware count may lower further; 256 x 256 runs as one.
uint32_t analysis_thread_count(uint32_t width, uint32_t height, uint32_t hardware) {
    if (height == 0) return 1;
    const uint64_t by_pixels = uint64_t(width) * height / 65536;
    const uint64_t by_rows = height / 32;
    const uint64_t n = std::min({by_pixels, by_rows, uint64_t(std::max(1u, hardware))});
    return n == 0 ? 1 : uint32_t(n);
}

ExposureAnalysis analyse_exposure(uint32_t width, uint32_t height, std::span<const float> rgba) {
    ExposureAnalysis a;
    // The sample count must be exactly four per pixel, because the loops index rgba from width and
    // height alone. A mismatch returns the record before valid is set.
    if (width == 0 || height == 0 || uint64_t(rgba.size()) / 4 != uint64_t(width) * height || rgba.size() % 4 != 0)
        return a;
    const bool equirect = is_equirect(width, height);
    const uint32_t n = analysis_thread_count(width, height, hardware_threads());
    std::vector<BandStats> stats(n);
    run_bands(n, [&](uint32_t band) {
        // A band writes to its own record only, so the pass needs no lock.
        BandStats& s = stats[band];
        uint32_t first = 0, end = 0;
        band_rows(band, n, height, first, end);
        for (uint32_t y = first; y < end; ++y) {
            const double w = pixel_weight(equirect, y, width, height);
            const float* row = rgba.data() + size_t(y) * width * 4;
            for (uint32_t x = 0; x < width; ++x) {
                const float r = clean(row[x * 4]), g = clean(row[x * 4 + 1]), b = clean(row[x * 4 + 2]);
                const float l = luminance(r, g, b);
                ++s.lum[exposure_bin(l)];
                // The channel histogram files a pixel under its brightest channel, for the
                // clipping shares. Pure blue (0, 0, 1) goes to bin 72 here, while its luminance of
                // 0.0722 goes to bin 59 above.
                ++s.chan[exposure_bin(std::max({r, g, b}))];
                s.sum += l;
                // The weighted sum serves only as the denominator of energy_share. The mean and
                // log mean count all pixels alike, even on a sphere map.
                s.weighted += double(l) * w;
                s.log_sum += fast_log2(floor_value(l));
                s.lowest = std::min(s.lowest, l);
                // The strict comparison keeps the first of several equal peaks. The merge below
                // does the same in band order, so the reported position does not depend on the
                // number of bands.
                if (l > s.highest) {
                    s.highest = l;
                    s.peak_x = x;
                    s.peak_y = y;
                }
            }
        }
    });
    a.valid = true;
    a.width = width;
    a.height = height;
    a.pixels = uint64_t(width) * height;
    double sum = 0, weighted = 0, log_sum = 0;
    float lowest = std::numeric_limits<float>::max();
    float highest = -1;
    for (const BandStats& s : stats) {
        for (uint32_t i = 0; i < exposure_bins; ++i) {
            a.luminance_histogram[i] += s.lum[i];
            a.channel_histogram[i] += s.chan[i];
        }
        sum += s.sum;
        weighted += s.weighted;
        log_sum += s.log_sum;
        lowest = std::min(lowest, s.lowest);
        if (s.highest > highest) {
            highest = s.highest;
            a.peak_x = s.peak_x;
            a.peak_y = s.peak_y;
        }
    }
    const double count = double(a.pixels);
    a.darkest = lowest == std::numeric_limits<float>::max() ? 0.0f : lowest;
    a.peak = std::max(highest, 0.0f);
    a.mean = float(sum / count);
    // This is the geometric mean: luminances 0.25 and 4 have logarithms -2 and 2 and give 1, where
    // the plain mean is 2.125. Black pixels enter at the floor value, which keeps the logarithm
    // finite.
    a.log_mean = float(std::exp2(log_sum / count));
    a.scene_ev = std::log2(floor_value(a.log_mean) / kMiddleGrey);
    a.over_white = a.peak > 1;
    // A peak of 4 over a darkest value of 0.25 makes 4 stops. The floor on both sides avoids
    // dividing by 0 when the picture has black pixels.
    a.dynamic_range = std::log2(floor_value(a.peak) / floor_value(a.darkest));
    // In a black picture half would be 0 and black pixels would all pass the region test, so the
    // region and direction fields keep their defaults.
    if (!(a.peak > 0)) return a;

    // The region is judged on the raw values: a pixel whose NaN channel
    // was counted as 0 above does not join it.
    const float half = a.peak * 0.5f;
    std::vector<BandRegion> regions(n);
    run_bands(n, [&](uint32_t band) {
        BandRegion& g = regions[band];
        uint32_t first = 0, end = 0;
        band_rows(band, n, height, first, end);
        const double pi = std::numbers::pi;
        for (uint32_t y = first; y < end; ++y) {
            const double w = pixel_weight(equirect, y, width, height);
            const double theta = (y + 0.5) * pi / height;
            const float* row = rgba.data() + size_t(y) * width * 4;
            for (uint32_t x = 0; x < width; ++x) {
                const float l = luminance(row[x * 4], row[x * 4 + 1], row[x * 4 + 2]);
                // Pixels from half the peak upward belong to the region wherever they lie; they
                // need not touch. With a peak of 8, two separate lamps of 5 and 8 form one region.
                if (!(l >= half)) continue;
                ++g.pixels;
                g.weight += w;
                const double lw = double(l) * w;
                g.energy += lw;
                if (equirect) {
                    // The centre of the map is angle 0, facing +x, and angles grow to the right.
                    // In a map 4 wide, column 2 gives 2.5 * 90 - 180 = 45 degrees. Row 0 lies
                    // toward +y.
                    const double phi = (x + 0.5) * 2 * pi / width - pi;
                    g.x += std::cos(phi) * std::sin(theta) * lw;
                    g.y += std::cos(theta) * lw;
                    g.z += std::sin(phi) * std::sin(theta) * lw;
                }
            }
        }
    });
    BandRegion total;
    for (const BandRegion& g : regions) {
        total.pixels += g.pixels;
        total.weight += g.weight;
        total.energy += g.energy;
        total.x += g.x;
        total.y += g.y;
        total.z += g.z;
    }
    a.region_pixels = total.pixels;
    a.region_peak = a.peak;
    a.energy_share = weighted > 0 ? float(total.energy / weighted) : 0.0f;
    if (equirect) {
        a.direction_valid = true;
        a.solid_angle = float(total.weight);
        const double length = std::sqrt(total.x * total.x + total.y * total.y + total.z * total.z);
        // Opposite lights can cancel out, leaving no direction to report; the angles then keep
        // their defaults. The clamp guards asin against a ratio that rounding has pushed just past
        // 1.
        if (length > 0) {
            const double degrees = 180.0 / std::numbers::pi;
            a.elevation = float(std::asin(std::clamp(total.y / length, -1.0, 1.0)) * degrees);
            a.azimuth = float(std::atan2(total.z, total.x) * degrees);
        }
    }
    return a;
}

ExposureAnalysis analyse_exposure(const Image& image) {
    return analyse_exposure(image.width, image.height, std::span<const float>(image.pixels));
}

namespace {

// Continuous bin position of the scene value shown as `display` under the
// tone, held to 0..128.
float clip_position(const ExposureState& tone, float display) {
    const float scene = untonemap(tone.tonemap_op, tone.ev, tone.gamma, display);
    const float s = std::log2(floor_value(scene) / kMiddleGrey);
    // The axis must match exposure_bin, since the result indexes its histogram. The fraction is
    // kept, so a bin can be split.
    const float p = (s + 18.0f) / kBinStops;
    if (!(p > 0)) return 0;
    return std::min(p, 128.0f);
}

}  // namespace

// Finds the scene value shown at 254.5 of 255, where rounding reaches full white, and counts the
// pixels above it. The bin holding the limit is shared out as if filled evenly: at position 72.75,
// a quarter of bin 72 counts along with all of the bins from 73 up.
float clipped_high_share(const ExposureAnalysis& a, const ExposureState& tone) {
    if (!a.valid || a.pixels == 0) return 0;
    const float p = clip_position(tone, 254.5f / 255.0f);
    const uint32_t k = uint32_t(p);
    double count = 0;
    for (uint32_t i = k + 1; i < exposure_bins; ++i) count += a.channel_histogram[i];
    // A position of 128 lies past the last bin; this test prevents a read beyond the histogram.
    if (k < exposure_bins) count += (1.0 - (p - k)) * a.channel_histogram[k];
    return float(count / double(a.pixels));
}

// Mirrors clipped_high_share for values that round to 0. At position 10.25 it counts bins 0 to 9
// and a quarter of bin 10. A position of 0 gives a share of 0.
float clipped_low_share(const ExposureAnalysis& a, const ExposureState& tone) {
    if (!a.valid || a.pixels == 0) return 0;
    const float p = clip_position(tone, 0.5f / 255.0f);
    const uint32_t k = uint32_t(p);
    double count = 0;
    for (uint32_t i = 0; i < std::min(k, exposure_bins); ++i) count += a.channel_histogram[i];
    if (k < exposure_bins) count += double(p - k) * a.channel_histogram[k];
    return float(count / double(a.pixels));
}

StopColour stop_colour(float stops) {
    struct Point {
        float stops;
        float r, g, b;
    };
    // Stops must rise along the ramp, since the search below takes the first segment whose end
    // lies above the value.
    static constexpr Point ramp[] = {{-8, 82, 58, 138},  {-4, 58, 108, 196}, {-2, 68, 172, 186},
                                     {0, 142, 142, 142}, {1, 96, 188, 104},  {2, 224, 200, 82},
                                     {3, 230, 142, 60},  {4, 220, 72, 62},   {6, 250, 250, 250}};
    constexpr size_t last = std::size(ramp) - 1;
    auto colour = [](float r, float g, float b) { return StopColour{uint8_t(r), uint8_t(g), uint8_t(b)}; };
    // Written as a negation so that NaN also takes the first colour.
    if (!(stops > ramp[0].stops)) return colour(ramp[0].r, ramp[0].g, ramp[0].b);
    if (stops >= ramp[last].stops) return colour(ramp[last].r, ramp[last].g, ramp[last].b);
    size_t i = 0;
    while (stops >= ramp[i + 1].stops) ++i;
    const Point& a = ramp[i];
    const Point& b = ramp[i + 1];
    // At 0.5 stops, t is 0.5 between (142, 142, 142) and (96, 188, 104), which gives (119, 165,
    // 123). The cast in colour drops fractions.
    const float t = (stops - a.stops) / (b.stops - a.stops);
    return colour(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t);
}

std::vector<uint8_t> false_colour_view(const Image& image, uint32_t out_width, uint32_t out_height, float offset_x,
                                       float offset_y, float scale, float ev, uint32_t background) {
    try {
        const bool valid = image.valid();
        const float factor = std::exp2(ev);
        const float s = std::max(scale, kFloor);
        // Source index per output column and row; -1 where it lies outside.
        auto sources = [s](uint32_t count, float offset, uint32_t limit) {
            std::vector<int64_t> at(count, -1);
            for (uint32_t j = 0; j < count; ++j) {
                // The centre of the output pixel is mapped back to the source. With scale 2 and
                // offset 10, column 3 gives 3.5 / 2 + 10 = 11.75 and reads source column 11. The
                // range test is done in double before the cast, and NaN fails it and stays -1.
                const double src = std::floor((j + 0.5) / double(s) + offset);
                if (src >= 0 && src < double(limit)) at[j] = int64_t(src);
            }
            return at;
        };
        // An invalid picture gets a limit of 0, so its indices all stay -1. The view is then pure
        // background and the pixels are not touched.
        const std::vector<int64_t> columns = sources(out_width, offset_x, valid ? image.width : 0);
        const std::vector<int64_t> rows = sources(out_height, offset_y, valid ? image.height : 0);
        std::vector<uint8_t> out(size_t(out_width) * out_height * 4);
        // The lowest byte of background is written first, so 0xFF102030 is stored as 30 20 10 FF.
        // That is the same blue, green, red, alpha order as the picture pixels below.
        const uint8_t back[4] = {uint8_t(background), uint8_t(background >> 8), uint8_t(background >> 16),
                                 uint8_t(background >> 24)};
        const uint32_t n = analysis_thread_count(out_width, out_height, hardware_threads());
        run_bands(n, [&](uint32_t band) {
            uint32_t first = 0, end = 0;
            band_rows(band, n, out_height, first, end);
            for (uint32_t y = first; y < end; ++y) {
                uint8_t* dst = out.data() + size_t(y) * out_width * 4;
                for (uint32_t x = 0; x < out_width; ++x, dst += 4) {
                    if (rows[y] < 0 || columns[x] < 0) {
                        std::copy(back, back + 4, dst);
                        continue;
                    }
                    const float* p = image.pixels.data() + (size_t(rows[y]) * image.width + size_t(columns[x])) * 4;
                    const float l = luminance(p[0], p[1], p[2]);
                    // Exposure is applied to the luminance before the floor. Black and NaN end up
                    // at the floor, about 17.5 stops below grey, and so take the first ramp
                    // colour.
                    const StopColour c = stop_colour(fast_log2(floor_value(l * factor) / kMiddleGrey));
                    dst[0] = c.b;
                    dst[1] = c.g;
                    dst[2] = c.r;
                    dst[3] = 255;
                }
            }
        });
        return out;
    } catch (...) {
        // A failed allocation comes back as an empty vector instead of an exception.
        return {};
    }
}

}  // namespace tarnwick
