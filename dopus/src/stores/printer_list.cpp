/*
 * Parses printer build volumes from ini-style text and merges two lists of them. The parser goes
 * through the lines once and fills a current printer, which the next section header or the end of
 * the text closes. A printer that is not usable at that point is dropped without notice. In a
 * merge, entries of the second list replace those of the first that have the same name.
 */
#include "tarnwick/viewer/printer_list.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace tarnwick::dopus {
namespace {

// Carriage returns count as blanks, so lines ending in CRLF parse like those ending in LF.
std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A C float read from the start of the value; 0 unless it is a finite
// number above 0.
float size_value(std::string_view value) {
    const std::string text(value);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // strtof stops at the first character it cannot use, so `220 mm` gives 220, while `abc` leaves
    // `end` at the start and gives 0.
    if (end == text.c_str() || !std::isfinite(v) || !(v > 0)) return 0;
    return v;
}

}  // namespace

// A circular bed is complete without a depth; any other shape needs all three sizes.
bool PrinterVolume::usable() const { return !name.empty() && width > 0 && height > 0 && (circular || depth > 0); }

std::vector<PrinterVolume> parse_printers_ini(std::string_view text) {
    std::vector<PrinterVolume> out;
    PrinterVolume current;
    bool named = false;  // lines before the first section and in a broken one are dropped
    const auto end_printer = [&] {
        if (named && current.usable()) out.push_back(current);
        current = PrinterVolume{};
        named = false;
    };
    size_t at = 0;
    // The last line sets `at` to size + 1, which ends the loop whether or not the text closes with
    // a newline. Empty text passes through once as a blank line.
    while (at <= text.size()) {
        size_t stop = text.find('\n', at);
        if (stop == std::string_view::npos) stop = text.size();
        const std::string_view line = trimmed(text.substr(at, stop - at));
        at = stop + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            end_printer();
            const size_t close = line.find(']');
            // The previous printer is already closed here, so the lines after a header without `]`
            // are dropped and do not alter it.
            if (close == std::string_view::npos) continue;
            // Each byte becomes one char16_t. Going through uint8_t keeps a byte such as 0xE9 at
            // 0x00E9 where char is signed.
            for (const char c : trimmed(line.substr(1, close - 1))) current.name.push_back(char16_t(uint8_t(c)));
            named = true;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || !named) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (key == "x") current.width = size_value(value);
        else if (key == "y") current.depth = size_value(value);
        else if (key == "z") current.height = size_value(value);
        else if (key == "shape" && value == "circle") current.circular = true;
    }
    end_printer();
    return out;
}

std::vector<PrinterVolume> merge_printer_volumes(std::vector<PrinterVolume> base, const std::vector<PrinterVolume>& over) {
    // Only the original base entries are searched, so two new printers in `over` with the same
    // name are both appended.
    const size_t shipped = base.size();
    for (const PrinterVolume& p : over) {
        bool replaced = false;
        for (size_t i = 0; i < shipped && !replaced; ++i)
            if (base[i].name == p.name) {
                base[i] = p;
                replaced = true;
            }
        if (!replaced) base.push_back(p);
    }
    return base;
}

}  // namespace tarnwick::dopus
