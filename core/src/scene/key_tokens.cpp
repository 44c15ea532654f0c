/*
 * Splits a key into space-separated tokens and converts each to a number, and writes numbers back
 * as text. A reader method consumes its token even when it returns false, but stores to its output
 * only on success. The standard character conversions are used because they ignore the locale.
 */
#include "scene/key_tokens.h"

#include <charconv>
#include <cmath>

namespace tarnwick::keys {

std::string_view KeyReader::token() {
    skip_spaces();
    const size_t begin = at;
    while (at < text.size() && text[at] != ' ') ++at;
    return text.substr(begin, at - begin);
}

bool KeyReader::real(float& out) {
    const std::string_view t = token();
    // from_chars takes no '+' and no blanks; it does take "inf" and "nan",
    // which are refused below as non-finite.
    if (t.empty()) return false;
    float v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // The whole token must be used up, so "1.5x" fails, as does "1e50", which is out of range for
    // a float.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

namespace {

template <typename T>
bool digits(std::string_view t, T& out) {
    if (t.empty() || t[0] < '0' || t[0] > '9') return false;
    T v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    out = v;
    return true;
}

}  // namespace

bool KeyReader::u32(uint32_t& out) { return digits(token(), out); }
bool KeyReader::u64(uint64_t& out) { return digits(token(), out); }

bool KeyReader::i32(int32_t& out) {
    std::string_view t = token();
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    uint32_t magnitude = 0;
    if (!digits(t, magnitude)) return false;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not. The
    // negation below is done in 64 bits because that magnitude does not fit an int32_t.
    if (negative ? magnitude > 2147483648u : magnitude > 2147483647u) return false;
    out = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    return true;
}

void append_real(std::string& out, float value) {
    char buffer[64];
    // Nine significant digits are enough to tell any two floats apart.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    out.append(buffer, r.ptr);
}

void append_u64(std::string& out, uint64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

}  // namespace tarnwick::keys
