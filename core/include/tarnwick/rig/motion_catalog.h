// The motion library's catalogue: the built-in list of reference motions (a
// walk, a jog, a jump, ...) as one tab-separated text, and its parser. Rows:
// title, file (relative to the motion folder, forward slashes), source,
// seconds, count, description. Only CMU and UAL2 motions are listed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class MotionSource : uint8_t {
    cmu = 0,
    fenmarrow_ual2 = 1,
    mixamo = 2,
    lafan1 = 3,
    style100 = 4,
    bandai_namco = 5,
    amass = 6,
    rokoko = 7,
    unknown = 8,
};

struct MotionCatalogEntry {
    std::string title;
    std::string file;
    MotionSource source = MotionSource::unknown;
    float seconds = 0;
    uint32_t count = 0;
    std::string description;
};

struct MotionCatalog {
    std::vector<MotionCatalogEntry> entries;
    uint32_t skipped = 0;  // rows of a source that is not listed
};

// The built-in catalogue text (eight rows, each ending in a line feed).
std::string_view motion_catalog_text();

// Replaces `out` with the listable rows of `text` (blank lines, "#" lines and
// rows without a title or file dropped; rows of other sources counted as
// skipped); true when any row is listed.
bool parse_motion_catalog(std::string_view text, MotionCatalog& out);

// "cmu", "fenmarrow-ual2", "mixamo", "lafan1", "100style", "bandai-namco",
// "amass", "rokoko" (exact); anything else is unknown.
MotionSource motion_source_from_name(std::string_view name);
std::string_view motion_source_name(MotionSource source);
// Only CMU and UAL2 motions are listed.
bool motion_source_listable(MotionSource source);

}  // namespace tarnwick
