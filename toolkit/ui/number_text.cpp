/*
 * Reads numbers from UTF-16 text and prints them back with a fixed count of decimals, through
 * from_chars and to_chars, so the C locale plays no part. read_decimal yields nothing when there
 * is no digit or the value overflows a double, and parse_number turns that, or a value too large
 * for a float, into the caller's fallback. format_number prepares a float for format_fixed.
 */
#include "tarnwick/ui/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tarnwick::ui {

namespace {

bool is_blank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::optional<double> read_decimal(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && is_blank(s[i])) ++i;
    // The accepted characters are copied into an ASCII buffer for
    // from_chars, which takes no leading plus sign.
    std::string buf;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        if (s[i] == u'-') buf.push_back('-');
        ++i;
    }
    size_t digits = 0;
    // Decimal position of the leading significant digit, for telling an
    // overflow from an underflow when from_chars gives up on the range.
    int64_t magnitude = 0;
    bool significant = false, after_point = false;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (is_digit(c)) {
            ++digits;
            if (c != u'0') significant = true;
            // With the exponent added, the sign of this count separates huge from tiny: 123.4
            // gives 3, 0.05 gives -1, and 1e-400 gives 1 - 400 = -399, which reads as zero.
            if (!after_point && significant) ++magnitude;
            if (after_point && !significant) --magnitude;
            buf.push_back(char(c));
        } else if (c == u'.' && !after_point) {
            after_point = true;
            buf.push_back('.');
        } else {
            // Whatever follows the number is ignored, so 12px reads as 12.
            break;
        }
    }
    if (digits == 0) return std::nullopt;
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        size_t j = i + 1;
        bool negative = false;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) negative = s[j++] == u'-';
        // The exponent counts only when a digit follows it; 12em stays 12, and no bare e reaches
        // from_chars.
        if (j < s.size() && is_digit(s[j])) {
            buf.push_back('e');
            if (negative) buf.push_back('-');
            for (; j < s.size() && is_digit(s[j]); ++j) {
                buf.push_back(char(s[j]));
                // The cap keeps a long run of exponent digits from overflowing the 64-bit sum.
                exponent = std::min<int64_t>(exponent * 10 + (s[j] - u'0'), int64_t(1) << 40);
            }
            if (negative) exponent = -exponent;
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), value);
    if (ec == std::errc::result_out_of_range) {
        const bool negative = !buf.empty() && buf[0] == '-';
        if (!significant || magnitude + exponent < 0) return negative ? -0.0 : 0.0;
        return std::nullopt;  // overflow
    }
    if (ec != std::errc()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

float parse_number(std::u16string_view text, float fallback) {
    if (text.empty()) return fallback;
    const std::optional<double> v = read_decimal(text);
    if (!v || std::fabs(*v) > double(std::numeric_limits<float>::max())) return fallback;
    return float(*v);
}

std::u16string format_fixed(double value, int32_t decimals) {
    const int32_t n = std::clamp(decimals, 0, 6);
    // A double printed fixed is at most 309 integer digits, a sign, a point
    // and six decimals.
    char buf[352];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, n);
    if (ec != std::errc()) return {};
    return std::u16string(buf, end);
}

std::u16string format_number(float value, int32_t decimals) {
    // Clears negative zero and tiny values, so that -1e-7 with two decimals prints 0.00 and not
    // -0.00.
    if (std::fabs(value) < 5e-7f) value = 0.0f;
    return format_fixed(double(value), decimals);
}

}  // namespace tarnwick::ui
