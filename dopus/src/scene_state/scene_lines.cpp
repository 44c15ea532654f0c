#include "tarnwick/scene_state/scene_lines.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "tarnwick/wire/text.h"

namespace tarnwick::dopus {
namespace {

// The C library's isspace in the C locale.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// After from_chars gave up on the range of the decimal number at
// [begin, end): true when it was too small for a float (it then reads as
// zero), false when too large. Without an exponent the number is small
// exactly when its integer part is all zeros; with one, when the exponent is
// negative (a mantissa of thousands of digits with a small positive exponent
// is the one case this misjudges, and nothing writes such a value).
bool range_error_is_underflow(const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p) {
        if (*p == 'e' || *p == 'E') return p + 1 < end && p[1] == '-';
    }
    for (const char* p = begin; p < end && *p != '.'; ++p)
        if (*p != '0') return false;
    return true;
}

}  // namespace

std::optional<std::string_view> find_value(const SceneLines& lines, std::string_view key) {
    for (const SceneLine& line : lines)
        if (line.key == key) return std::string_view(line.value);
    return std::nullopt;
}

bool read_int_value(std::string_view text, int32_t& out) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes an optional "-" and no "+" or blank, as the form does.
    const size_t digit_at = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (digit_at >= text.size() || !is_digit(text[digit_at])) return false;
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc()) return false;
    out = value;
    return true;
}

bool read_count_value(std::string_view text, uint32_t& out) {
    if (text.empty() || !is_digit(text[0])) return false;
    uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return false;
    out = value;
    return true;
}

bool read_big_value(std::string_view text, uint64_t& out) {
    if (text.empty() || !is_digit(text[0])) return false;
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return false;
    out = value;
    return true;
}

bool read_real_value(std::string_view text, float& out, size_t* consumed) {
    const char* const start = text.data();
    const char* p = start;
    const char* const end = start + text.size();
    while (p < end && is_c_space(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // from_chars reads the number without its sign (it takes no "+") and, in
    // general form, without a hexadecimal prefix; both are taken here.
    std::chars_format format = std::chars_format::general;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && p + 2 < end &&
        (is_hex_digit(p[2]) || (p[2] == '.' && p + 3 < end && is_hex_digit(p[3])))) {
        p += 2;
        format = std::chars_format::hex;
    }
    // A number starts with a digit or a point and a digit; this also keeps
    // out the spellings of infinity and NaN, which from_chars would take.
    if (p >= end || !(is_digit(*p) || (*p == '.' && p + 1 < end && is_digit(p[1])) ||
                      (format == std::chars_format::hex && (is_hex_digit(*p) || *p == '.'))))
        return false;
    float value = 0;
    const auto [ptr, ec] = std::from_chars(p, end, value, format);
    if (ec == std::errc::result_out_of_range) {
        if (format == std::chars_format::hex || !range_error_is_underflow(p, ptr)) return false;
        value = 0;
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(value)) return false;
    out = negative ? -value : value;
    if (consumed) *consumed = size_t(ptr - start);
    return true;
}

bool read_real_row(std::string_view text, std::span<float> out) {
    float values[16];
    if (out.size() > std::size(values)) return false;
    size_t at = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        size_t used = 0;
        if (!read_real_value(text.substr(at), values[i], &used)) return false;
        at += used;
    }
    for (size_t i = 0; i < out.size(); ++i) out[i] = values[i];
    return true;
}

bool read_colour_value(std::string_view text, float (&out)[3]) { return read_real_row(text, out); }

std::string format_real(float value) { return wire::float_text(value); }

std::string format_reals(std::span<const float> values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text.push_back(' ');
        text += format_real(values[i]);
    }
    return text;
}

std::string format_colour(const float (&values)[3]) { return format_reals(values); }

std::string indexed_key(std::string_view prefix, size_t index, std::string_view field) {
    std::string key(prefix);
    key += std::to_string(index);
    key.push_back('.');
    key += field;
    return key;
}

}  // namespace tarnwick::dopus
