/*
 * Turns tab-separated motion listings into catalog entries and supplies a built-in listing in the
 * same format. parse_motion_catalog cuts the text into lines, and next_tab_field eats each line
 * from the left, so the order of those calls decides which column fills which field. Text and
 * MotionSource values are converted both ways through one name table. Entries whose source is not
 * listable are counted rather than stored.
 */
#include "tarnwick/rig/motion_catalog.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace tarnwick {

namespace {

constexpr std::string_view kCatalog =
    "Walk, steady\tcmu/Walk Steady 01 [cmu16_15].bvh\tcmu\t3.93\t31\thips, knees and shoulders all move\n"
    "Walk, forward\tcmu/Walk Forward 01 [cmu69_01].bvh\tcmu\t3.92\t31\ta second gait, for comparing against the "
    "first\n"
    "Run to a stop\tcmu/Run To A Stop 01 [cmu16_57].bvh\tcmu\t2.24\t31\tfoot plant and weight shift, which a loop "
    "hides\n"
    "Jog\tcmu/Jog 01 [cmu16_35].bvh\tcmu\t1.36\t31\tlarge hip and knee range, where thigh weights fail\n"
    "Jump\tcmu/Jump 01 [cmu16_01].bvh\tcmu\t2.69\t31\tvertical root motion and full-body extension\n"
    "Turn in place\tcmu/Turn In Place 01 [cmu69_16].bvh\tcmu\t9.41\t31\tspine twist, without locomotion over it\n"
    "Pick up and set down\tcmu/Pick Up Set Down 01 [cmu69_68].bvh\tcmu\t6.87\t31\tarm and shoulder alone\n"
    "Mannequin\tual2/UAL2_Standard.glb\tfenmarrow-ual2\t0\t65\tthe bundled character, carrying 43 clips of its "
    "own\n";

// The position of a name is the numeric value of its MotionSource, so the table and the enum must
// keep the same order. The last name doubles as the fallback for anything unmatched.
constexpr std::string_view kSourceNames[] = {"cmu",          "fenmarrow-ual2", "mixamo", "lafan1", "100style",
                                             "bandai-namco", "amass",          "rokoko", "unknown"};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The text up to the next tab, trimmed; `rest` continues after the tab.
std::string_view next_tab_field(std::string_view& rest) {
    const size_t tab = rest.find('\t');
    // With no tab left, find returns npos and substr takes the whole remainder. Later calls then
    // see an empty view, so missing trailing columns read as empty text or 0.
    const std::string_view field = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    return trim_blanks(field);
}

// The longest prefix that reads as a number in general notation; 0 when
// there is none.
float leading_float(std::string_view field) {
    // strtof needs a terminated string, which a view into the middle of a line does not have.
    const std::string text(field);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    return end == text.c_str() ? 0.0f : v;
}

uint32_t leading_count(std::string_view field) {
    // The accumulator is 64-bit so that one more digit cannot wrap before the range test:
    // "4294967295" is returned as is, "4294967296" gives 0, and "43 clips" gives 43.
    uint64_t v = 0;
    size_t i = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        v = v * 10 + uint64_t(field[i] - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return uint32_t(v);
}

}  // namespace

std::string_view motion_catalog_text() { return kCatalog; }

MotionSource motion_source_from_name(std::string_view name) {
    for (size_t i = 0; i < 8; ++i)
        if (name == kSourceNames[i]) return MotionSource(i);
    return MotionSource::unknown;
}

std::string_view motion_source_name(MotionSource source) {
    const size_t i = size_t(source);
    return i < 9 ? kSourceNames[i] : kSourceNames[8];
}

bool motion_source_listable(MotionSource source) {
    return source == MotionSource::cmu || source == MotionSource::fenmarrow_ual2;
}

bool parse_motion_catalog(std::string_view text, MotionCatalog& out) {
    MotionCatalog catalog;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = trim_blanks(line);
        if (line.empty() || line.front() == '#') continue;
        MotionCatalogEntry entry;
        entry.title = std::string(next_tab_field(line));
        entry.file = std::string(next_tab_field(line));
        entry.source = motion_source_from_name(next_tab_field(line));
        entry.seconds = leading_float(next_tab_field(line));
        entry.count = leading_count(next_tab_field(line));
        entry.description = std::string(next_tab_field(line));
        // A line without a title or a file is dropped without being added to skipped.
        if (entry.title.empty() || entry.file.empty()) continue;
        if (motion_source_listable(entry.source)) catalog.entries.push_back(std::move(entry));
        else ++catalog.skipped;
    }
    // The output is replaced even when false is returned, so skipped can still be read when no
    // entry was kept.
    out = std::move(catalog);
    return !out.entries.empty();
}

}  // namespace tarnwick
