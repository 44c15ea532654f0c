/*
 * Turns setting text into numbers, trims it and quotes it for messages. Both parsers return
 * nullopt instead of a partial value when a character is left over. Trimming asks the white-space
 * test for a byte length at either end, so a multi-byte space goes whole or not at all.
 */
#include "base/text_values.h"

#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

namespace tarnwick::render {

size_t unicode_space_at(std::string_view s, size_t at) {
    if (at >= s.size()) return 0;
    const auto c = static_cast<unsigned char>(s[at]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // Past the end this gives 0, which matches none of the bytes tested below, so a sequence cut
    // short by the end of the text is no space.
    auto byte = [&](size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
    if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
    if (c == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 ||
                                         byte(2) == 0xAF))
        return 3;
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
    return 0;
}

// The end is found by walking back to the start of each last character.
std::string_view trim_unicode_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        const size_t n = unicode_space_at(s, begin);
        if (!n) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        // The length must reach exactly to end. For "a" followed by C2 A0, end is 3, start steps
        // back to 1 and the length is 2, so end becomes 1; a stray continuation byte after a space
        // mismatches and stays.
        if (unicode_space_at(s, start) != end - start) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be escaped instead of copied.
            if (static_cast<unsigned char>(c) < 32) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
            else out += c;
        }
    }
    return out + "\"";
}

std::optional<double> parse_float(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> parse_integer(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0') {
        switch (std::tolower(static_cast<unsigned char>(text[i + 1]))) {
        case 'b': base = 2; break;
        case 'o': base = 8; break;
        case 'd': base = 10; break;
        case 'z': base = 12; break;
        case 'x': base = 16; break;
        // No prefix letter: the zero stays a plain digit, so "010" reads as decimal 10.
        default: base = 0;
        }
        if (base) i += 2;
        else base = 10;
    }
    uint64_t value = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') continue;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
        else return std::nullopt;
        if (digit >= base) return std::nullopt;
        // Tested before multiplying, so value cannot pass INT64_MAX: in base 10 the limit is
        // 922337203685477580 for digit 7 and one less for digit 8. The negation below therefore
        // cannot overflow, and INT64_MIN itself is refused.
        if (value > (uint64_t(INT64_MAX) - uint64_t(digit)) / uint64_t(base)) return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
        any = true;
    }
    // Text such as "-", "0x" or "_" gets here without a digit.
    if (!any) return std::nullopt;
    return negative ? -int64_t(value) : int64_t(value);
}

}  // namespace tarnwick::render
