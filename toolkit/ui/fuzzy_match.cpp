#include "tarnwick/ui/fuzzy_match.h"

#include <algorithm>
#include <vector>

namespace tarnwick::ui {

namespace {

constexpr int32_t kNeg = -536870912;  // no path through the score table
constexpr size_t kMaxQuery = 64, kMaxText = 1024;

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool separator(char16_t c) {
    return c == u' ' || c == u'-' || c == u'.' || c == u'/' || c == u'\\' || c == u'_';
}

bool word_start(std::u16string_view text, size_t j) {
    if (j == 0) return true;
    const char16_t before = text[j - 1], at = text[j];
    return separator(before) || (before >= u'a' && before <= u'z' && at >= u'A' && at <= u'Z');
}

}  // namespace

FuzzyResult fuzzy_match(std::u16string_view query, std::u16string_view text) {
    if (query.empty()) return {true, 0};
    if (text.empty()) return {};
    query = query.substr(0, kMaxQuery);
    text = text.substr(0, kMaxText);
    const size_t m = query.size(), n = text.size();
    if (m > n) return {};
    std::vector<int32_t> prev(n, kNeg), cur(n, kNeg);
    for (size_t i = 0; i < m; ++i) {
        const char16_t q = fold(query[i]);
        int32_t best = kNeg;  // best of prev strictly more than one column left
        for (size_t j = 0; j < n; ++j) {
            if (j >= 2) best = std::max(best, prev[j - 2]);
            cur[j] = kNeg;
            if (fold(text[j]) != q) continue;
            const int32_t bonus = word_start(text, j) ? 34 : 16;
            if (i == 0) {
                cur[j] = (j == 0 ? 12 : 0) - int32_t(std::min<size_t>(2 * j, 24)) + bonus;
                continue;
            }
            int32_t s = j >= 1 && prev[j - 1] != kNeg ? prev[j - 1] + 24 : kNeg;
            s = std::max(s, best);
            if (s != kNeg) cur[j] = s + bonus;
        }
        std::swap(prev, cur);
    }
    const int32_t top = *std::max_element(prev.begin(), prev.end());
    if (top == kNeg) return {};
    return {true, top - int32_t(n)};
}

}  // namespace tarnwick::ui
