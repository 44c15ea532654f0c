// The lexical layer of the twd language: numbered lines, words, the two
// sides of an assignment, numbers in and out, the store-value escaping of a
// "<key> = <value>" line, and the control error codes from which every
// refusal of the control grammar takes its wording. Pure functions over
// 8-bit text; only ASCII bytes have meaning, other bytes pass through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::script {

// One numbered, trimmed line of a text (1-based; empty and comment lines
// count in the numbering).
struct Line {
    int32_t number = 0;
    std::string text;
};

// One scene key line as get lists it.
struct KeyValue {
    std::string key;
    std::string value;
};

// The non-empty lines whose trimmed text does not begin with "#". Blanks
// are space, tab and carriage return; lines end at a line feed.
std::vector<Line> split_lines(std::string_view text);
std::string_view trim_blanks(std::string_view text);
// A backslash followed by a double quote or a second backslash.
bool is_escape_at(std::string_view text, size_t position);
// The words of a line (quoted words unescaped); false with "a quote is not
// closed" in `error` when a quote stays open (the words read so far kept).
bool split_words(std::string_view line, std::vector<std::string>& words, std::string& error);
// The first "=" outside double quotes, or npos.
size_t find_assignment(std::string_view text);
// A value right of "=": surrounding quotes and escape pairs removed when
// it is quoted, unchanged otherwise.
std::string unquote_value(std::string_view value);
// The word quoted when split_words or a control path would not read it as
// one word (empty, or holding space, ".", double quote or "=").
std::string quote_word(std::string_view word);
// Whole-text finite decimal number (no hexadecimal, C locale).
bool parse_number(std::string_view text, double& out);
// A list of numbers separated by spaces: true with their count when every
// word is a number and there is at least one.
bool count_numbers(std::string_view text, size_t& count);
// "%.4g" for messages and listings.
std::string format_short(float value);
// "%.9g" each, single spaces between.
std::string format_floats(const float* values, size_t count);
// format_floats appended to `out`.
void append_floats(std::string& out, const float* values, size_t count);
std::string join_comma(std::span<const std::string> items);
// The expanded message of a control error code ("quote-open", "no-verb",
// ...); an unknown code comes back as the message itself.
std::string control_error(std::string_view code, std::string_view first = {}, std::string_view second = {},
                          std::string_view third = {});
// "<key> = <value>" with the value store-escaped.
std::string key_line(std::string_view key, std::string_view value);

// The right side of a "<key> = <value>" store line: tab, line feed and
// carriage return as \t \n \r, a space at either end and every other control
// byte as \x and two lower-case hex digits, "=" as \=, a backslash doubled.
std::string escape_store_value(std::string_view value);
// The inverse of escape_store_value; never fails.
std::string unescape_store_value(std::string_view value);

}  // namespace tarnwick::script
