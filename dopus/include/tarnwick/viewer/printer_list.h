// The printers of the build-volume card: the printers.ini text format, and
// the merge of a user's list over the shipped one (a user's printer of the
// same name replaces the shipped one in its place; others are appended).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

// One printer's build volume, in millimetres.
struct PrinterVolume {
    std::u16string name;   // not empty in a list
    float width = 0;       // along X; the bed's diameter when circular
    float depth = 0;       // along Y; may be 0 for a circular bed
    float height = 0;      // along Z
    bool circular = false;

    // A name, a width and a height above 0, and a depth above 0 unless the
    // bed is a circle.
    bool usable() const;
};

// "[name]" lines begin printers; "x", "y", "z" and "shape = circle" lines
// give their volume; "#" and ";" lines are comments. Lines before the first
// section, a section without "]" and printers that are not usable are
// dropped. File order.
std::vector<PrinterVolume> parse_printers_ini(std::string_view text);

// `base` with each printer of `over` replacing the first base printer of
// the very same name (case matters), or appended in `over`'s order.
std::vector<PrinterVolume> merge_printer_volumes(std::vector<PrinterVolume> base, const std::vector<PrinterVolume>& over);

}  // namespace tarnwick::dopus
