#include "panels/display/value_formats.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tarnwick/ui/number_text.h"

namespace tarnwick::dopus::value_text {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// "%.<d>f" without the process locale.
std::u16string fixed(double v, int32_t d) { return ui::format_fixed(v, d); }

std::u16string signed_fixed(double v, int32_t d) {
    std::u16string s = fixed(v, d);
    if (s.empty() || s.front() != u'-') s.insert(s.begin(), u'+');
    return s;
}

std::u16string decimal_of(long long n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The nearest whole number, halves away from zero, of a value that may be
// anything: a NaN reads 0 and the magnitude is held to what a long long
// carries before lround sees it.
long long nearest(double v) {
    if (std::isnan(v)) return 0;
    return std::llround(std::clamp(v, -9.0e18, 9.0e18));
}

}  // namespace

std::u16string percent_tenths(float v) { return fixed(double(v) * 100, 1) + u"%"; }
std::u16string percent(float v) { return fixed(double(v) * 100, 0) + u"%"; }
std::u16string percent_or_off(float v) { return v <= 0.0001f ? u"off" : percent(v); }
std::u16string count_or_off(float v) { return v < 2 ? u"off" : fixed(v, 0); }
std::u16string signed_decimal(float v) { return signed_fixed(v, 2); }
std::u16string blades(float v) { return v < 3 ? u"circular" : fixed(v, 0); }
std::u16string times(float v) { return fixed(v, 2) + u"\u00d7"; }
std::u16string times_tenths(float v) { return fixed(v, 1) + u"\u00d7"; }

std::u16string turn_degrees(float v) {
    if (!std::isfinite(v)) return u"0\u00b0";
    // Taking whole turns off first keeps the rounding of the rest exact and
    // the integer small; rounding commutes with whole-turn shifts.
    const double deg = std::fmod(double(v) / kTwoPi * 360.0, 360.0);
    const long long d = ((nearest(deg) % 360) + 360) % 360;
    return decimal_of(d) + u"\u00b0";
}

std::u16string degrees_per_second(float v) { return fixed(v, 0) + u"\u00b0/s"; }

std::u16string power_of_two_times(float v) {
    const double m = std::exp2(double(v));
    return fixed(m, m < 10 ? 2 : 0) + u"\u00d7";
}

std::u16string ev(float v) { return signed_fixed(v, 2) + u" EV"; }
std::u16string degrees_tenths(float v) { return fixed(v, 1) + u"\u00b0"; }
std::u16string floor_metres(float v) { return fixed(double(v) * 0.6, 2) + u" m"; }
std::u16string lens_millimetres(float v) { return fixed(std::exp(double(v)), 0) + u" mm"; }
std::u16string fps(float v) { return fixed(v, 0) + u" fps"; }
std::u16string whole(float v) { return fixed(v, 0); }
std::u16string decimal(float v) { return fixed(v, 2); }
std::u16string decimal3(float v) { return fixed(v, 3); }

std::u16string outside(float v) {
    if (v <= 0) return u"Wall";
    if (v >= 1) return u"Open";
    return percent(v);
}

std::u16string repeat(float v) {
    const long long n = nearest(v);
    if (n <= 0) return u"Endless";
    return decimal_of(n) + u" \u00d7 " + decimal_of(n);
}

std::u16string exp_times(float v) { return fixed(std::exp(double(v)), 2) + u"\u00d7"; }
std::u16string decimal_or_off(float v) { return v <= 0.0001f ? u"off" : fixed(v, 2); }
std::u16string millimetres(float v) { return fixed(v, 2) + u" mm"; }
std::u16string millimetres_tenths(float v) { return fixed(v, 1) + u" mm"; }
std::u16string full_angle(float v) { return fixed(double(v) * 2 * 57.29578, 2) + u"\u00b0"; }

std::u16string times_or_off(float v) {
    if (v <= 0) return u"Off";
    return fixed(v, v >= 10 ? 0 : (v >= 1 ? 1 : 2)) + u"\u00d7";
}

std::u16string micrometres(float v) { return fixed(v, 0) + u" \u00b5m"; }
std::u16string near_clip(float v) { return fixed(std::pow(10.0, double(v)) * 100, 0) + u"%"; }
std::u16string pixels_tenths(float v) { return fixed(v, 1) + u" px"; }
std::u16string degrees(float v) { return fixed(v, 0) + u"\u00b0"; }
std::u16string bones(float v) { return decimal_of(nearest(v)) + u" bones"; }

std::u16string frames_or_off(float v) {
    const long long n = nearest(v);
    if (n <= 0) return u"Off";
    return decimal_of(n) + (n == 1 ? u" frame" : u" frames");
}

std::u16string whole_percent(float v) { return decimal_of(nearest(double(v) * 100)) + u"%"; }
std::u16string seconds(float v) { return fixed(v, 1) + u"s"; }
std::u16string signed_degrees(float v) { return signed_fixed(double(v) / 0.017453292, 0) + u"\u00b0"; }

std::u16string cell_pixels(float v) {
    // Truncation of v + 0.5 only after the value is known to lie in 6..11
    // (a NaN takes the low end).
    const double t = std::isnan(v) ? 6.0 : std::clamp(double(v) + 0.5, 6.0, 11.0);
    return decimal_of(1ll << int(t)) + u" px";
}

std::u16string per_angle(float v) { return fixed(v, 0) + u"/angle"; }
std::u16string height_or_uniform(float v) { return v >= 8 ? u"uniform" : times(v); }

std::u16string scatter(float v) {
    if (std::fabs(v) < 0.05f) return u"even";
    return (v > 0 ? u"fwd " : u"back ") + fixed(std::fabs(double(v)), 2);
}

std::u16string rounded(float v) { return fixed(std::round(double(v)), 0); }
std::u16string rounded_pixels(float v) { return rounded(v) + u" px"; }

std::u16string byte_size(uint64_t bytes) {
    if (bytes == 0) return {};
    static constexpr std::u16string_view units[] = {u"KB", u"MB", u"GB", u"TB"};
    double x = double(bytes) / 1024;
    size_t unit = 0;
    while (x >= 1024 && unit + 1 < std::size(units)) {
        x /= 1024;
        ++unit;
    }
    return u"about " + fixed(x, x < 10 ? 1 : 0) + u" " + std::u16string(units[unit]);
}

std::u16string count(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::u16string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(u',');
        out.push_back(char16_t(digits[i]));
    }
    return out;
}

std::u16string dimensions(float x, float y, float z, bool metres) {
    const double a[3] = {std::fabs(double(x)), std::fabs(double(y)), std::fabs(double(z))};
    const double m = std::max({a[0], a[1], a[2]});
    int32_t d = 0;
    if (m > 0 && std::isfinite(m)) d = int32_t(std::clamp(2.0 - std::floor(std::log10(m)), 0.0, 4.0));
    std::u16string out = fixed(a[0], d) + u" \u00d7 " + fixed(a[1], d) + u" \u00d7 " + fixed(a[2], d);
    if (metres) out += u" m";
    return out;
}

std::u16string strokes(uint64_t n) {
    if (n == 0) return u"No strokes";
    if (n == 1) return u"1 stroke";
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end()) + u" strokes";
}

}  // namespace tarnwick::dopus::value_text
