// Numbers in text boxes: read from the start of a text as a decimal with the
// full stop as the decimal point, and printed with a fixed count of
// decimals. Neither depends on the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::ui {

// Reads a decimal number from the start of text: leading blanks, an
// optional sign, digits with an optional full stop, an optional exponent
// (e or E, optional sign, digits); trailing characters are ignored. Only
// decimals are read: "inf", "nan" and hexadecimal forms read nothing (of
// "0x1A" only the leading 0). Nothing when no digit could be read or the
// number overflows a double.
std::optional<double> read_decimal(std::u16string_view text);

// The fallback for an empty or unreadable text and for a number that is
// infinite or NaN as a float; else the number as a float.
float parse_number(std::u16string_view text, float fallback);

// value printed like "%.*f" with decimals (clamped to 0..6) after the full
// stop; magnitudes below 5e-7 print as positive zero.
std::u16string format_number(float value, int32_t decimals);

// value printed like "%.*f" with decimals (clamped to 0..6) places.
std::u16string format_fixed(double value, int32_t decimals);

}  // namespace tarnwick::ui
