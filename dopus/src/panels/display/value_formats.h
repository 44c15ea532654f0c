// The value texts of the display panel's sliders and of its size, count and
// dimension read-outs. Each slider formatter takes the slider's value and
// returns its text; none holds state, so one serves sliders on several
// cards. Every conversion of a float to an integer first checks that the
// value is finite and clamps it, so a NaN or an infinity that reached a
// slider reads as a text and never as an undefined conversion.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::dopus::value_text {

// v x 100 as "%.1f%%" (Aperture 358, depth-of-field Strength 59).
std::u16string percent_tenths(float v);
// v x 100 as "%.0f%%".
std::u16string percent(float v);
// "off" when v <= 0.0001, else v x 100 as "%.0f%%" (Flatten, Halftone).
std::u16string percent_or_off(float v);
// "off" below 2, else "%.0f" (Bands, Levels).
std::u16string count_or_off(float v);
// "%+.2f" (pans, depth-of-field Focus).
std::u16string signed_decimal(float v);
// "circular" below 3, else "%.0f" (Blades 360).
std::u16string blades(float v);
// "%.2f×".
std::u16string times(float v);
// "%.1f×" (Distance, Near, Far).
std::u16string times_tenths(float v);
// Radians as whole degrees wrapped into 0..359, "%d°"; a value that is not
// finite reads 0°.
std::u16string turn_degrees(float v);
// "%.0f°/s".
std::u16string degrees_per_second(float v);
// 2^v: "%.2f×" below 10, else "%.0f×" (emitter Strength 363).
std::u16string power_of_two_times(float v);
// "%+.2f EV".
std::u16string ev(float v);
// "%.1f°".
std::u16string degrees_tenths(float v);
// v x 0.6 as "%.2f m" (floor pattern Scale).
std::u16string floor_metres(float v);
// e^v as "%.0f mm" (Lens 286).
std::u16string lens_millimetres(float v);
// "%.0f fps".
std::u16string fps(float v);
// "%.0f".
std::u16string whole(float v);
// "%.2f".
std::u16string decimal(float v);
// "%.3f".
std::u16string decimal3(float v);
// "Wall" at or below 0, "Open" at or above 1, else the percent text.
std::u16string outside(float v);
// n = nearest whole number: "Endless" when n <= 0, else "%d × %d".
std::u16string repeat(float v);
// e^v as "%.2f×" (light pattern Scale).
std::u16string exp_times(float v);
// "off" when v <= 0.0001, else "%.2f" (Rim 290).
std::u16string decimal_or_off(float v);
// "%.2f mm".
std::u16string millimetres(float v);
// "%.1f mm".
std::u16string millimetres_tenths(float v);
// A half angle in radians shown as the full angle in degrees, "%.2f°".
std::u16string full_angle(float v);
// "Off" at or below 0; "%.0f×" from 10, "%.1f×" from 1, else "%.2f×".
std::u16string times_or_off(float v);
// "%.0f µm".
std::u16string micrometres(float v);
// 10^v x 100 as "%.0f%%" (Near clip 638).
std::u16string near_clip(float v);
// "%.1f px".
std::u16string pixels_tenths(float v);
// "%.0f°".
std::u16string degrees(float v);
// The nearest whole number and " bones".
std::u16string bones(float v);
// n = nearest whole number: "Off" when n <= 0, else "1 frame" or "n frames".
std::u16string frames_or_off(float v);
// The nearest whole number of v x 100 and "%".
std::u16string whole_percent(float v);
// "%.1fs".
std::u16string seconds(float v);
// Radians as signed whole degrees, "%+.0f°".
std::u16string signed_degrees(float v);
// n = v + 0.5 truncated, kept within 6..11: 2^n as "%u px" (Cell 303).
std::u16string cell_pixels(float v);
// "%.0f/angle".
std::u16string per_angle(float v);
// "uniform" from 8 up, else "%.2f×" (haze Height 370).
std::u16string height_or_uniform(float v);
// "even" when |v| < 0.05, else "fwd" or "back" and "%.2f" of |v|.
std::u16string scatter(float v);
// The nearest whole number, "%.0f".
std::u16string rounded(float v);
// The nearest whole number, "%.0f px".
std::u16string rounded_pixels(float v);

// Empty for 0 bytes; else "about %.1f UNIT" below 10, "about %.0f UNIT"
// from 10, in KB, MB, GB or TB (1024 steps, never past TB).
std::u16string byte_size(uint64_t bytes);
// Decimal with a comma before each group of three digits from the right.
std::u16string count(uint64_t n);
// "a × b × c" with the decimals the largest magnitude m asks for
// (2 - floor(log10 m), kept within 0..4; 0 when m is 0), " m" after it with
// the metres flag. A magnitude that is not finite reads with 0 decimals.
std::u16string dimensions(float x, float y, float z, bool metres);
// "No strokes", "1 stroke", else "n strokes".
std::u16string strokes(uint64_t n);

}  // namespace tarnwick::dopus::value_text
