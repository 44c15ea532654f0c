// The help catalogue: a page per card and a section per control, read from
// the help texts that ship inside each host module (HELP_INDEX names them;
// services/help_resources.h reads and publishes them). A section's summary
// is its control's tooltip.
//
// A help text is UTF-8 with CR LF ends: "# Title" opens the page (the first
// one counts), "## Label" or "## Group / Label" a section, and a '>' line
// right under a heading (only blank lines between) is its summary. Every
// other line is description for the reader; nothing here reads it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

struct HelpEntry {
    std::string key;         // the index name of the text it came from ("places")
    std::u16string title;    // the page title, or the section's control label
    std::u16string group;    // the part before " / " of a section's label; else empty
    std::u16string summary;  // may be empty
    bool is_page = false;    // the page heading; lookups skip pages
};

struct HelpCatalogue {
    std::vector<HelpEntry> entries;  // in index order, then text order
};

// Appends the entries of one help text (its BOM skipped, invalid UTF-8 as
// U+FFFD; '*' and '`' dropped from titles, groups and summaries).
void read_help_text(std::string_view key, std::span<const uint8_t> bytes, HelpCatalogue& catalogue);

// Among the sections whose key equals `key` byte for byte and whose title
// equals `title`: the first whose group equals `group` letter case aside,
// else the first without a group; null when none.
const HelpEntry* find_help_section(const HelpCatalogue& catalogue, std::string_view key, std::u16string_view title,
                                   std::u16string_view group);

// The entry names of an index resource: every line after the first (which
// is skipped whatever it says), trailing CR and blanks dropped, empty lines
// skipped.
std::vector<std::string> resource_index_names(std::span<const uint8_t> index);
// prefix + the name with ASCII letters upper-cased ("HELP_" + "print_bed"
// gives "HELP_PRINT_BED").
std::string indexed_resource_name(std::string_view prefix, std::string_view name);

}  // namespace tarnwick::dopus
