// The help texts the display panel's tooltips come from: one entry per card
// key, control name and section. The catalogue itself is loaded elsewhere
// and handed to the panel; this is the lookup rule the panel relies on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

struct HelpEntry {
    std::string key;        // card key (or "_" + key for the shared fallbacks)
    std::u16string name;    // control name
    std::u16string section; // empty: any section
    std::u16string text;    // the tooltip text
    bool skipped = false;
};

struct HelpCatalogue {
    std::vector<HelpEntry> entries;
};

// Among the entries not skipped whose key equals `key` byte for byte and
// whose name equals `name`: the one whose section equals `section` without
// regard to (ASCII) case; else the first with an empty section; else null.
const HelpEntry* help_catalogue_find(const HelpCatalogue& catalogue, std::string_view key, std::u16string_view name,
                                     std::u16string_view section);

}  // namespace tarnwick::dopus
