// The texts the image panel shows for its readouts and card values. Every
// formatter is locale-free: the decimal point is always a full stop.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::dopus::image {

// "%+.2f EV": "+0.00 EV", "-1.25 EV".
std::u16string format_ev(float ev);
// "%.2f".
std::u16string format_gamma(float gamma);
// "%.2fx".
std::u16string format_speed(float speed);
// The nearest whole number (halves away from zero), "-" before a negative
// one; "0" for a value that is not finite.
std::u16string format_whole(float value);
// "%.0f%%" of value x 100.
std::u16string format_percent0(float value);
// "%.2f%%" of value x 100.
std::u16string format_percent2(float value);
// One decimal of a percentage: n = value x 1000 to the nearest integer,
// then the sign, |n| / 10, ".", |n| mod 10, "%" ("12.3%", "5.0%", "-0.5%").
// Values beyond the range of a 64-bit count are held at its ends; a value
// that is not a number reads "0.0%".
std::u16string format_percent1(float value);
// "%d, %d".
std::u16string format_pixel_position(int32_t x, int32_t y);
// "R %.4f  G %.4f  B %.4f  A %.4f" (two blanks between the pairs).
std::u16string format_rgba(const float rgba[4]);
// "%.1f stops".
std::u16string format_stops(float stops);
// "%.4g".
std::u16string format_luminance(float luminance);
// "az %+.1f°  el %+.1f°" of degrees (two blanks before "el").
std::u16string format_az_el(float azimuth, float elevation);
// "%.4f sr  (%llu px)".
std::u16string format_solid_angle(float steradians, uint64_t pixels);
// "%llu": a plain decimal count.
std::u16string format_count(uint64_t count);
// "%llu px".
std::u16string format_pixel_count(uint64_t pixels);
// "%u x %u".
std::u16string format_size(uint32_t width, uint32_t height);

}  // namespace tarnwick::dopus::image
