/*
 * Turns the image panel's numbers into display text. Fixed-point readouts go through format_fixed,
 * while integers and luminance use std::to_chars, which ignores the locale; units and separators
 * are then appended. The functions keep no state, so they can be called in any order.
 */
#include "panels/image/image_formats.h"

#include <charconv>
#include <cmath>

#include "tarnwick/ui/number_text.h"

namespace tarnwick::dopus::image {

namespace {

using ui::format_fixed;

// Copies char by char, which is right only for ASCII; the to_chars output passed in here is ASCII.
std::u16string widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// 24 chars are enough for the 20 digits of the largest uint64_t. to_chars writes no terminator, so
// the length comes from `end`.
std::u16string decimal(uint64_t v) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? widen(std::string_view(buf, size_t(end - buf))) : std::u16string();
}

std::u16string decimal(int64_t v) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? widen(std::string_view(buf, size_t(end - buf))) : std::u16string();
}

// "%+.Nf": the sign is written for positive values and zero too.
std::u16string signed_fixed(double v, int32_t decimals) {
    std::u16string s = format_fixed(v, decimals);
    if (s.empty() || s[0] != u'-') s.insert(s.begin(), u'+');
    return s;
}

}  // namespace

// The sign makes the direction of an offset explicit: 1.5 gives "+1.50 EV" and 0 gives "+0.00 EV".
std::u16string format_ev(float ev) { return signed_fixed(ev, 2) + u" EV"; }

std::u16string format_gamma(float gamma) { return format_fixed(gamma, 2); }

std::u16string format_speed(float speed) { return format_fixed(speed, 2) + u"x"; }

std::u16string format_whole(float value) {
    if (!std::isfinite(value)) return u"0";
    // Rounding a float in double keeps every float exact; halves go away
    // from zero, and a value that rounds to zero prints without a sign.
    const double r = std::round(double(value));
    // -0.4 rounds to -0.0, which compares equal to 0 and is replaced by a positive zero; 2.5 gives
    // "3".
    return format_fixed(r == 0 ? 0.0 : r, 0);
}

std::u16string format_percent0(float value) { return format_fixed(double(value) * 100, 0) + u"%"; }

std::u16string format_percent2(float value) { return format_fixed(double(value) * 100, 2) + u"%"; }

// Works in tenths of a percent: 0.1234 scales to 123.4, rounds to 123 and prints as "12.3%".
std::u16string format_percent1(float value) {
    const double scaled = std::round(double(value) * 1000);
    // Held inside the 64-bit range before the conversion; NaN reads as 0.
    int64_t n = 0;
    // Converting an out-of-range double to int64_t is undefined, hence the caps, which infinities
    // also reach. NaN fails every comparison, including with itself, and leaves n at 0.
    if (scaled >= 9.2e18)
        n = INT64_C(9200000000000000000);
    else if (scaled <= -9.2e18)
        n = -INT64_C(9200000000000000000);
    else if (scaled == scaled)
        n = int64_t(scaled);
    // The sign is kept apart because integer division would lose it: -5 / 10 is 0, yet the text
    // must be "-0.5%". The caps above also ensure that -n cannot overflow.
    const uint64_t magnitude = n < 0 ? uint64_t(-n) : uint64_t(n);
    std::u16string s = n < 0 ? u"-" : u"";
    s += decimal(magnitude / 10);
    s += u'.';
    s += char16_t(u'0' + magnitude % 10);
    s += u'%';
    return s;
}

std::u16string format_pixel_position(int32_t x, int32_t y) {
    // The casts pick an overload; a plain int32_t would be ambiguous between the signed and
    // unsigned versions.
    return decimal(int64_t(x)) + u", " + decimal(int64_t(y));
}

// The parameter is really a pointer, so the caller must supply four readable floats.
std::u16string format_rgba(const float rgba[4]) {
    return u"R " + format_fixed(rgba[0], 4) + u"  G " + format_fixed(rgba[1], 4) + u"  B " + format_fixed(rgba[2], 4) +
           u"  A " + format_fixed(rgba[3], 4);
}

std::u16string format_stops(float stops) { return format_fixed(stops, 1) + u" stops"; }

std::u16string format_luminance(float luminance) {
    char buf[48];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, double(luminance), std::chars_format::general, 4);
    return ec == std::errc() ? widen(std::string_view(buf, size_t(end - buf))) : std::u16string();
}

// Both angles carry a sign: 12.34 and -5 give "az +12.3°  el -5.0°".
std::u16string format_az_el(float azimuth, float elevation) {
    return u"az " + signed_fixed(azimuth, 1) + u"\u00B0  el " + signed_fixed(elevation, 1) + u"\u00B0";
}

std::u16string format_solid_angle(float steradians, uint64_t pixels) {
    return format_fixed(steradians, 4) + u" sr  (" + decimal(pixels) + u" px)";
}

std::u16string format_count(uint64_t count) { return decimal(count); }

std::u16string format_pixel_count(uint64_t pixels) { return decimal(pixels) + u" px"; }

std::u16string format_size(uint32_t width, uint32_t height) {
    return decimal(uint64_t(width)) + u" x " + decimal(uint64_t(height));
}

}  // namespace tarnwick::dopus::image
