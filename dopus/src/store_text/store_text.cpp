/*
 * Splits key = value text into lines and holds the rules for paths, numbers, stamps and UTF-8 that
 * the stores share. split_store_lines walks the text and collects what split_store_line accepts,
 * as views into the caller's text, which must therefore outlive the result. Path comparison and
 * path ids both go through fold_path_byte, so paths that compare equal get equal ids. Numbers out
 * of range clamp at the limits instead of wrapping.
 */
#include "tarnwick/stores/store_text.h"

#include <limits>

#include "tarnwick/wire/hash.h"

namespace tarnwick::dopus {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Folds ASCII letters and slashes only, so accented capitals stay distinct from their small forms.
// One byte in gives one byte out, which the length check in same_store_path relies on.
char fold_path_byte(char c) {
    if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
    if (c == '/') return '\\';
    return c;
}

bool same_store_path(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold_path_byte(a[i]) != fold_path_byte(b[i])) return false;
    return true;
}

uint64_t fnv1a_64(std::string_view bytes) {
    return wire::fnv1a64(wire::FNV_OFFSET_BASIS, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size());
}

uint64_t path_record_id_utf8(std::string_view utf8_path) {
    if (utf8_path.empty()) return 0;
    uint64_t h = wire::FNV_OFFSET_BASIS;
    for (char c : utf8_path) {
        const unsigned char folded = static_cast<unsigned char>(fold_path_byte(c));
        h = wire::fnv1a64(h, &folded, 1);
    }
    return h;
}

std::string_view trim_store_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool split_store_line(std::string_view line, StoreLine& out) {
    line = trim_store_blanks(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') return false;
    // Splits at the first sign, so a = b = c gives key a and value b = c. An empty value is
    // accepted, an empty key is not.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = trim_store_blanks(line.substr(0, eq));
    if (key.empty()) return false;
    out.key = key;
    out.value = trim_store_blanks(line.substr(eq + 1));
    return true;
}

std::vector<StoreLine> split_store_lines(std::string_view text) {
    std::vector<StoreLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        StoreLine line;
        if (split_store_line(text.substr(at, end - at), line)) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Reads the leading number and ignores what follows: 12.5 gives 12, and text without digits gives
// 0.
int64_t parse_store_i64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number so the minimum fits.
    int64_t value = 0;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    bool clamped = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (clamped) continue;
        // Division towards zero gives the lowest value that can still take this digit: after
        // 922337203685477580 an 8 fits and a 9 clamps.
        if (value < (lowest + digit) / 10) {
            clamped = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (clamped) return negative ? lowest : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    // The minimum has no positive counterpart, so it becomes the maximum instead of being negated.
    return value == lowest ? std::numeric_limits<int64_t>::max() : -value;
}

int32_t parse_store_i32(std::string_view text, size_t& consumed, bool& read) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    const size_t sign_at = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits_at = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    read = i > digits_at;
    if (!read) {
        consumed = 0;
        return 0;
    }
    // Includes leading blanks and the sign: two spaces followed by 42px give 42 with 4 bytes
    // consumed.
    consumed = i;
    const int64_t wide = parse_store_i64(text.substr(sign_at, i - sign_at));
    if (wide > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (wide < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(wide);
}

int64_t clamp_store_stamp(int64_t saved, int64_t now) {
    // Near the top of the range, now plus the tolerance would overflow, so the stamp is returned
    // unchanged.
    if (now > std::numeric_limits<int64_t>::max() - store_stamp_tolerance_seconds) return saved;
    return saved > now + store_stamp_tolerance_seconds ? now : saved;
}

bool store_value_is_clean(std::string_view text) {
    for (char c : text) {
        // Where char is signed, UTF-8 bytes above 0x7f would be negative and fail the 0x20 test
        // without this cast.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

std::string_view cut_utf8(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // The text is longer than max_bytes here, so text[cut] is readable. Cutting the bytes 61 C3 A9
    // to 2 lands on A9, steps back to C3 and leaves 61.
    size_t cut = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to a character's start.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace tarnwick::dopus
