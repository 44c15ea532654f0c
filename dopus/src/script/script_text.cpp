/*
 * Basic text work for scripts and stored settings: cutting lines and words, quoting, reading and
 * writing numbers, filling in messages and escaping values. The quoting functions share one rule
 * for what a backslash escapes, so a quoted word reads back the way it was written. Floats are
 * written by trying two exact integer methods first and falling back on the library, with the same
 * spelling whichever one answers. Escaping and unescaping of stored values are a pair and must
 * change together.
 */
#include "tarnwick/script/script_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace tarnwick::script {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

struct ErrorRow {
    std::string_view code;
    std::string_view message;
};

// {1}, {2} and {3} mark the details. Where a placeholder touches the text before it, as in
// "{2}{3}", the caller has to bring the separator inside the detail.
constexpr ErrorRow CONTROL_ERRORS[] = {
    {"quote-open", "a quote is not closed"},
    {"no-verb", "no verb is called {1}"},
    {"no-key", "an assignment names no key"},
    {"set-form", "set <page>.<words> = <value>"},
    {"press-value", "press takes no value"},
    {"control-path", "a control is named <page>.<words> or <page>.<section>.<words>"},
    {"node-form", "a node is named obj.#id.<leaf> or obj.\"name\".<leaf>"},
    {"no-leaf", "a node has no {1}; its leaves are {2}"},
    {"no-node-id", "no node is {1}"},
    {"no-node-name", "no node is called \"{1}\""},
    {"nodes-named", "{1} nodes are called \"{2}\":{3}"},
    {"no-page", "no page is called {1}; list controls names them"},
    {"no-control", "no control on {1} is called {2}{3}"},
};

}  // namespace

std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    int32_t number = 0;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        ++number;
        const std::string_view trimmed = trim_blanks(piece);
        if (!trimmed.empty() && trimmed[0] != '#') lines.push_back({number, std::string(trimmed)});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string_view trim_blanks(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && is_blank(text[a])) ++a;
    while (b > a && is_blank(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// A backslash escapes just a quote or another backslash. Before other characters, or at the end of
// the text, it is an ordinary character.
bool is_escape_at(std::string_view text, size_t position) {
    return position + 1 < text.size() && text[position] == '\\' &&
           (text[position + 1] == '"' || text[position + 1] == '\\');
}

// Quotes count at the start of a word alone: name="a b" gives the two words name="a and b". After
// a closing quote a new word may follow without a blank. When a quote is left open the result is
// false, and words holds those read before it.
bool split_words(std::string_view line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return true;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (is_escape_at(line, i)) {
                    word += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    word += line[i++];
                }
            }
            if (!closed) {
                error = control_error("quote-open");
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        // Reached for a quoted empty word too, so "" adds an empty string to the list.
        words.push_back(std::move(word));
    }
}

// Finds the first equals sign outside quotes, so in obj."a=b".x = 1 it is the one before the 1.
size_t find_assignment(std::string_view text) {
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escaped quote must not open or close a quotation, so both characters are skipped.
        if (is_escape_at(text, i)) {
            ++i;
            continue;
        }
        if (text[i] == '"') quoted = !quoted;
        else if (text[i] == '=' && !quoted) return i;
    }
    return std::string_view::npos;
}

std::string unquote_value(std::string_view value) {
    // A value without a quote at both ends, or a single quote sign by itself, comes back
    // unchanged, backslashes included.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    const std::string_view inner = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < inner.size(); ++i) {
        if (is_escape_at(inner, i)) {
            out += inner[i + 1];
            ++i;
        } else {
            out += inner[i];
        }
    }
    return out;
}

// Quotes a word that is empty or holds a blank, dot, quote or equals sign. A backslash alone does
// not call for quotes, because split_words copies it as it is in an unquoted word.
std::string quote_word(std::string_view word) {
    if (!word.empty() && word.find_first_of(" .\"=") == std::string_view::npos) return std::string(word);
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Reads a number only if it fills the text to its end, so trailing blanks fail. out is written on
// success alone. Hex forms are refused by their x, infinities and NaN by the test for a finite
// value.
bool parse_number(std::string_view text, double& out) {
    if (text.empty() || text.find_first_of("xX") != std::string_view::npos) return false;
    // The C conversion skips leading blanks and takes one "+"; from_chars is
    // the locale-free reading of the rest.
    size_t lead = 0;
    while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t' || text[lead] == '\n' ||
                                  text[lead] == '\r' || text[lead] == '\v' || text[lead] == '\f'))
        ++lead;
    std::string_view rest = text.substr(lead);
    if (!rest.empty() && rest[0] == '+') {
        rest.remove_prefix(1);
        // from_chars takes a minus itself, so without this test "+-5" would be read as -5.
        if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) return false;
    }
    if (rest.empty()) return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// False for a text without numbers as well as for a bad one. Pieces are split at spaces alone, so
// two numbers with a tab between them fail.
bool count_numbers(std::string_view text, size_t& count) {
    count = 0;
    size_t i = 0;
    while (true) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        double v;
        if (!parse_number(text.substr(i, end - i), v)) return false;
        ++count;
        i = end;
    }
    return count > 0;
}

// Four significant digits: 0.123456 becomes 0.1235.
std::string format_short(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", double(value));
    return buffer;
}

namespace {

// A value with at most eight binary places and nine significant digits
// (0, 1, 1.5, -0.25, 96.125: most scales, rotations and placements) spelled
// as "%.9g" spells it, which is its exact decimal; false for any other.
// Its eight places scaled by 10^8 at most take 43 bits, so the scaling is
// exact in a double.
bool append_short_dyadic(std::string& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int exponent = int((bits >> 23) & 0xFF);
    const uint32_t mantissa = bits & 0x7FFFFFu;
    // Only positive zero has no bit set; negative zero carries its sign bit and leaves at the
    // exponent test below.
    if (bits == 0) {
        out += '0';
        return true;
    }
    // Denormals, -0, the infinities and NaN are left to the general path.
    if (exponent == 0 || exponent == 0xFF) return false;
    // The value is its 24-bit mantissa times 2^(exponent - 150), and the mantissa's trailing zero
    // bits cancel part of that power. For 1.5 this is 150 - 127 - 22 = 1 binary place, which takes
    // exactly one decimal place: scaled is 15 and the text "1.5".
    const int places = std::max(0, 150 - exponent - std::countr_zero(mantissa | 0x800000u));
    if (places > 8) return false;
    static constexpr double kTens[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    const double scaled = std::fabs(double(value)) * kTens[places];
    // Keeps to nine digits, and also keeps the conversion to uint32_t in range.
    if (!(scaled < 1e9)) return false;
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, uint32_t(scaled));
    const size_t count = size_t(r.ptr - digits);
    if (value < 0) out += '-';
    if (places == 0) {
        out.append(digits, count);
    } else if (count > size_t(places)) {
        out.append(digits, count - size_t(places));
        out += '.';
        out.append(digits + count - size_t(places), size_t(places));
    } else {
        // The value is below 1, so zeros may be missing after the point: 0.0625 has four places
        // but the digits 625, and one zero fills the gap.
        out += "0.";
        out.append(size_t(places) - count, '0');
        out.append(digits, count);
    }
    return true;
}

// A normal value whose nine significant digits put it between 1e-4 and
// 1e9 spelled as "%.9g" spells it: its exact value m * 2^e scaled by
// 10^(8 - X) (X its decimal exponent) in 128-bit integers, rounded half to
// even and written with the point put back and the trailing zeros dropped;
// false for any other (the general path spells those).
bool append_nine_digits(std::string& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int exponent = int((bits >> 23) & 0xFF);
    if (exponent == 0 || exponent == 0xFF) return false;
    const uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const int e = exponent - 150;
    const double magnitude = std::fabs(double(value));
    // A rough cut that bounds the shifts below; the exact limits are kept by the tests on x.
    if (!(magnitude >= 1e-5 && magnitude < 2e9)) return false;
    // Powers of five from 5^0 to 5^12. The index is 8 - x, so x has to lie between -4 and 8 before
    // scaled is called.
    static constexpr uint64_t kFives[] = {1,      5,       25,       125,       625,        3125,       15625,
                                          78125,  390625,  1953125,  9765625,   48828125,   244140625};
    // floor(|value| * 10^places) and whether the rest is below, at or above
    // one half.
    const auto scaled = [&](int places, uint64_t& whole, int& rest) {
        // 10^places is 5^places times 2^places, so only the fives are multiplied in and the twos
        // go into the shift.
        const unsigned __int128 a = (unsigned __int128)(m * kFives[places]);
        const int shift = e + places;
        if (shift >= 0) {
            whole = uint64_t(a << shift);
            rest = -1;
            return;
        }
        const int down = -shift;
        whole = uint64_t(a >> down);
        const unsigned __int128 below = a & ((((unsigned __int128)1) << down) - 1);
        const unsigned __int128 half = ((unsigned __int128)1) << (down - 1);
        // rest is -1 when nothing is left over, 0 below one half, 1 at exactly one half and 2
        // above it.
        rest = below < half ? (below == 0 ? -1 : 0) : below == half ? 1 : 2;
    };
    // floor(e2 log10 2) for the binary exponent e2: the decimal exponent or
    // one below it.
    int x = ((exponent - 127) * 78913) >> 18;
    uint64_t whole = 0;
    int rest = -1;
    // Moves x until whole has nine digits. For 0.1f the first guess is x = -2, which gives
    // 1000000014, a digit too many; x = -1 gives 100000001, and the text becomes 0.100000001.
    for (int tries = 0;; ++tries) {
        if (x < -4 || x > 8 || tries > 2) return false;
        scaled(8 - x, whole, rest);
        if (whole >= 1000000000u) ++x;
        else if (whole < 100000000u) --x;
        else break;
    }
    // On an exact half an odd number goes up and an even one stays.
    if (rest == 2 || (rest == 1 && (whole & 1) != 0)) ++whole;
    // Rounding 999999999 up gives a tenth digit, so the number becomes 100000000 one decimal place
    // higher.
    if (whole == 1000000000u) {
        whole = 100000000u;
        if (++x > 8) return false;
    }
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, whole);
    const size_t count = size_t(r.ptr - digits);
    const size_t places = size_t(8 - x);
    // The digits before the point, then the places below it without their
    // trailing zeros.
    const size_t point = count > places ? count - places : 0;
    // Zeros are dropped down to the point and no further, since those before it belong to the
    // value.
    size_t kept = count;
    while (kept > point && digits[kept - 1] == '0') --kept;
    if (value < 0) out += '-';
    if (point > 0) {
        out.append(digits, point);
        if (kept > point) out += '.', out.append(digits + point, kept - point);
    } else {
        out += "0.";
        // For x = -3 there are 11 places and nine digits, so two zeros go between the point and
        // the first digit.
        out.append(places - count, '0');
        out.append(digits, kept);
    }
    return true;
}

}  // namespace

void append_floats(std::string& out, const float* values, size_t count) {
    char buffer[40];
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        // Both functions add nothing to out when they return false, which is what allows the next
        // one to be tried on the same string.
        if (append_short_dyadic(out, values[i]) || append_nine_digits(out, values[i])) continue;
        // to_chars spells a finite value as "%.9g" does, many times faster
        // than the C library under Windows; NaN and the infinities keep the
        // C library's spelling.
        if (std::isfinite(values[i])) {
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i], std::chars_format::general, 9);
            out.append(buffer, r.ptr);
        } else {
            std::snprintf(buffer, sizeof buffer, "%.9g", double(values[i]));
            out += buffer;
        }
    }
}

std::string format_floats(const float* values, size_t count) {
    std::string out;
    // Room for a sign, nine digits, a point and a blank for each number; longer spellings merely
    // make the string grow.
    out.reserve(count * 12);
    append_floats(out, values, count);
    return out;
}

std::string join_comma(std::span<const std::string> items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    return out;
}

// Fills the details into the message for code; a code without a row is returned as the message.
std::string control_error(std::string_view code, std::string_view first, std::string_view second,
                          std::string_view third) {
    const ErrorRow* row = nullptr;
    for (const ErrorRow& r : CONTROL_ERRORS)
        if (r.code == code) row = &r;
    if (!row) return std::string(code);
    const std::string_view t = row->message;
    std::string out;
    size_t i = 0;
    while (i < t.size()) {
        const size_t brace = t.find('{', i);
        if (brace == std::string_view::npos) {
            out += t.substr(i);
            break;
        }
        out += t.substr(i, brace - i);
        // A digit other than 1 to 3 between braces is copied unchanged. If no closing brace stands
        // two characters on, the rest of the message is copied as it is, placeholders included, so
        // a loose brace must not come before one.
        if (brace + 2 < t.size() && t[brace + 2] == '}') {
            const char d = t[brace + 1];
            if (d == '1') out += first;
            else if (d == '2') out += second;
            else if (d == '3') out += third;
            else out += t.substr(brace, 3);
            i = brace + 3;
        } else {
            out += t.substr(brace);
            break;
        }
    }
    return out;
}

// The value alone is escaped; the key goes in as given.
std::string key_line(std::string_view key, std::string_view value) {
    std::string out(key);
    out += " = ";
    out += escape_store_value(value);
    return out;
}

std::string escape_store_value(std::string_view value) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // Unsigned, so that bytes above 127, as in UTF-8 text, are not taken for control
        // characters and pass through unchanged.
        const uint8_t c = uint8_t(value[i]);
        // Tab, newline and carriage return come first because the test for values below 32 would
        // catch them as well. A blank at either end is written as \x20, as trimming the line would
        // lose it; blanks inside the value stay.
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if ((c == ' ' && (i == 0 || i + 1 == value.size())) || c < 32 || c == 127) {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else if (c == '=') out += "\\=";
        else if (c == '\\') out += "\\\\";
        else out += char(c);
    }
    return out;
}

std::string unescape_store_value(std::string_view value) {
    // Takes lower-case hex digits, the ones the writer uses; capitals do not count.
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (i + 1 >= value.size()) break;  // a backslash at the very end is dropped
        const char n = value[i + 1];
        if (n == 'n') out += '\n';
        else if (n == 'r') out += '\r';
        else if (n == 't') out += '\t';
        else if (n == 'x') {
            // Two digits must follow the x. Without them the x stands for itself and what follows
            // is read as plain text.
            if (i + 3 < value.size() && hex(value[i + 2]) >= 0 && hex(value[i + 3]) >= 0) {
                out += char(hex(value[i + 2]) * 16 + hex(value[i + 3]));
                i += 2;
            } else {
                out += 'x';
            }
        } else out += n;
        ++i;
    }
    return out;
}

}  // namespace tarnwick::script
