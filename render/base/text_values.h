// The helper's number and text forms: the integers and floats of its
// command line and environment, and the quoted form errors show a value in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::render {

// A signed decimal integer with an optional sign, the base prefixes 0b, 0o,
// 0d, 0z and 0x (bases 2, 8, 10, 12, 16) and "_" separators; the whole text
// must parse.
std::optional<int64_t> parse_integer(std::string_view text);
// A floating-point number as strtod reads it; the whole text must parse.
std::optional<double> parse_float(const std::string& text);
// The text in double quotes with quotes, backslashes and control characters
// escaped, as option errors show a value.
std::string quote_text(std::string_view text);

// The byte length of the Unicode white-space character (White_Space=yes:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000) that starts at `at` in UTF-8 text, or 0.
size_t unicode_space_at(std::string_view text, size_t at);
// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tarnwick::render
