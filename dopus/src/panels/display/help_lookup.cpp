#include "panels/display/help_lookup.h"

namespace tarnwick::dopus {

namespace {

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool equal_ignoring_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace

const HelpEntry* help_catalogue_find(const HelpCatalogue& catalogue, std::string_view key, std::u16string_view name,
                                     std::u16string_view section) {
    const HelpEntry* fallback = nullptr;
    for (const HelpEntry& e : catalogue.entries) {
        if (e.skipped || e.key != key || e.name != name) continue;
        if (equal_ignoring_case(e.section, section)) return &e;
        if (!fallback && e.section.empty()) fallback = &e;
    }
    return fallback;
}

}  // namespace tarnwick::dopus
