// Scene state lines: the ordered key/value pairs in which a scene's state
// crosses every boundary of the viewer (the per-file memory, presets, scene
// files, control verbs, history), and the value forms their keys use.
// Every routine here is pure text handling and locale-free, so a value reads
// back bit for bit on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

// One line: a key and a value, both UTF-8 byte strings. The text form of a
// line belongs to the store that keeps lines.
struct SceneLine {
    std::string key;
    std::string value;
};
using SceneLines = std::vector<SceneLine>;

// The value of the first line whose key equals `key` byte for byte (case
// matters, nothing is trimmed); nothing when no line has it.
std::optional<std::string_view> find_value(const SceneLines& lines, std::string_view key);

// The readers of the value forms. Each reports whether the value read and
// stores into `out` only when it did; whatever follows the number is
// ignored ("12abc" reads as 12).
//
// int: an optional "-" then decimal digits, no blank or "+" before them;
// must fit in signed 32 bits.
bool read_int_value(std::string_view text, int32_t& out);
// count: decimal digits only, no sign; must fit in unsigned 32 bits.
bool read_count_value(std::string_view text, uint32_t& out);
// big: decimal digits only; must fit in unsigned 64 bits.
bool read_big_value(std::string_view text, uint64_t& out);
// real: blanks skipped, then a number as the C locale's text-to-float
// conversion reads it (sign, digits, "." as the point, exponent, also
// hexadecimal), rounded to the nearest float. Infinities, NaN and numbers
// too large for a float are refused; one too small reads as a zero of its
// sign. `consumed`, when given, is set to the offset just past the number.
bool read_real_value(std::string_view text, float& out, size_t* consumed = nullptr);
// Reals in a row, each after optional blanks; all of them must read, else
// nothing is stored. Text after the last one is ignored.
bool read_real_row(std::string_view text, std::span<float> out);
// colour: three reals in a row (r, g, b or x, y, z).
bool read_colour_value(std::string_view text, float (&out)[3]);

// "%.9g" (nine significant digits, the C library's exponent rules, two
// exponent digits at least on every platform); a float read back from it
// is the same float bit for bit. Non-finite values give "nan", "inf" and
// "-inf" (which the readers refuse).
std::string format_real(float value);
// format_real of each, separated by single blanks.
std::string format_reals(std::span<const float> values);
// "%.9g %.9g %.9g".
std::string format_colour(const float (&values)[3]);

// prefix, index in decimal, ".", field: ("obj.", 3, "name") gives
// "obj.3.name".
std::string indexed_key(std::string_view prefix, size_t index, std::string_view field);

}  // namespace tarnwick::dopus
