/*
 * Turns typed text into a storable preset name and compares names without regard to ASCII case,
 * working on UTF-16 units.
 */
#include "tarnwick/composition/presets/preset_names.h"

#include <new>

namespace tarnwick::dopus {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }
bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }

void trim_end(std::u16string& s) {
    while (!s.empty() && is_blank(s.back())) s.pop_back();
}

}  // namespace

std::u16string clean_preset_name(std::u16string_view name) {
    try {
        std::u16string kept;
        kept.reserve(name.size());
        // Tabs go here as well, even between words, so a tab between "a" and "b" leaves "ab".
        for (char16_t c : name)
            if (c >= 32 && c != 127) kept.push_back(c);
        size_t first = 0;
        while (first < kept.size() && is_blank(kept[first])) ++first;
        kept.erase(0, first);
        trim_end(kept);
        if (kept.size() > preset_name_limit) {
            kept.resize(preset_name_limit);
            // The cut can split a surrogate pair; dropping the stranded first half leaves one unit
            // less than the limit.
            if (is_high_surrogate(kept.back())) kept.pop_back();
            // The cut may also fall just after a space inside the name, which is now at the end.
            trim_end(kept);
        }
        return kept;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool same_preset_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

}  // namespace tarnwick::dopus
