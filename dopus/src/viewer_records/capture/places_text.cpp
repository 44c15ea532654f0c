/*
 * Converts between the places file's text and its records, and between a record's lines and a
 * CapturePlaces. Each record starts at a "file" line and keeps its other lines as plain text, so
 * records that are merely merged or carried over are never interpreted. find_capture_places()
 * reads the record for one key, places_transform() replaces it, and merge_place_records() joins
 * two texts. All of them work on strings in memory.
 */
#include "tarnwick/viewer_records/capture/places_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tarnwick/base/utf16.h"
#include "tarnwick/stores/store_text.h"

namespace tarnwick::dopus {
namespace {

constexpr const char* kHeader =
    "# Tarnwick places in captures. Delete this file to forget them all.\nversion = 1\n";

// UTF-16 code units of one wide character (wchar_t is 32 bits off Windows).
size_t units_of(wchar_t c) { return uint32_t(c) >> 16 ? 2 : 1; }

void append_record(std::string& out, const PlaceRecord& r) {
    out += "\nfile = " + r.key + "\n";
    // Zero stands for no stamp; the parser starts from zero as well, so leaving the line out loses
    // nothing.
    if (r.saved != 0) out += "saved = " + std::to_string(r.saved) + "\n";
    out += r.body;
}

}  // namespace

// Line breaks would split the stored line and a bar would look like the separator, so each becomes
// a space: " Gate|A" ends up as "Gate A". A name of nothing but such characters comes back empty.
std::wstring clean_place_name(std::wstring_view name) {
    std::wstring out(name);
    for (wchar_t& c : out)
        if (c == L'\r' || c == L'\t' || c == L'\n' || c == L'|') c = L' ';
    const size_t first = out.find_first_not_of(L' ');
    if (first == std::wstring::npos) return {};
    out = out.substr(first, out.find_last_not_of(L' ') - first + 1);
    size_t units = 0, keep = 0;
    while (keep < out.size() && units + units_of(out[keep]) <= kPlaceNameUnits) units += units_of(out[keep++]);
    out.resize(keep);
    return out;
}

bool same_place_key(std::string_view a, std::string_view b) { return same_store_path(a, b); }

std::vector<PlaceRecord> parse_place_records(std::string_view text) {
    std::vector<PlaceRecord> out;
    for (const StoreLine& line : split_store_lines(text)) {
        if (line.key == "file") {
            if (!line.value.empty()) out.push_back(PlaceRecord{std::string(line.value), 0, {}});
        } else if (line.key == "version") {
            continue;
        } else if (out.empty()) {
            // Lines before the first "file" line belong to no record and are dropped.
            continue;
        } else if (line.key == "saved") {
            out.back().saved = parse_store_i64(line.value);
        } else {
            // Keys not known here are kept as well, so they survive rewriting by this code.
            out.back().body.append(line.key).append(" = ").append(line.value).append("\n");
        }
    }
    return out;
}

std::string write_place_records(const std::vector<PlaceRecord>& records) {
    std::string out = kHeader;
    for (const PlaceRecord& r : records) append_record(out, r);
    return out;
}

std::string format_place(const CapturePlace& p) {
    char numbers[160];
    // Six significant digits are kept, so 123.456789 is stored as 123.457 and does not come back
    // exactly.
    std::snprintf(numbers, sizeof numbers, "%.6g %.6g %.6g %.6g %.6g %.6g %d", double(p.yaw), double(p.pitch),
                  double(p.position[0]), double(p.position[1]), double(p.position[2]), double(p.fov),
                  p.flag != 0 ? 1 : 0);
    return std::string(numbers) + " | " + narrow(clean_place_name(p.name));
}

// Reads what format_place() writes: "90 0 1 2 3 60 1 | Gate" gives yaw 90, pitch 0, position 1, 2,
// 3, fov 60, flag 1 and the name Gate. A missing name is accepted. On failure out is left
// untouched.
bool parse_place(std::string_view value, CapturePlace& out) {
    const size_t bar = value.find(" | ");
    // strtof needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string numbers(value.substr(0, bar));
    const std::string_view name = bar == std::string_view::npos ? std::string_view() : value.substr(bar + 3);
    float f[6];
    const char* at = numbers.c_str();
    for (float& v : f) {
        char* end = nullptr;
        v = std::strtof(at, &end);
        // end equal to at means that no number was read, so a line with too few values is
        // rejected.
        if (end == at || !std::isfinite(v)) return false;
        at = end;
    }
    char* end = nullptr;
    const long walk = std::strtol(at, &end, 10);
    if (end == at || !(f[5] > 0)) return false;
    CapturePlace p;
    p.yaw = f[0];
    p.pitch = f[1];
    p.position[0] = f[2];
    p.position[1] = f[3];
    p.position[2] = f[4];
    p.fov = f[5];
    p.flag = walk != 0 ? 1 : 0;
    p.name = clean_place_name(widen(name));
    out = std::move(p);
    return true;
}

// Where both texts hold the same key, the later stamp wins and a tie keeps the roaming record: 100
// against 200 takes the fallback, 100 against 100 does not. The result is sorted newest first.
std::string merge_place_records(std::string_view roaming, std::string_view fallback) {
    std::vector<PlaceRecord> list = parse_place_records(roaming);
    for (PlaceRecord& r : parse_place_records(fallback)) {
        auto same = std::find_if(list.begin(), list.end(), [&](const PlaceRecord& e) { return same_place_key(e.key, r.key); });
        if (same == list.end()) list.push_back(std::move(r));
        else if (r.saved > same->saved) *same = std::move(r);
    }
    std::stable_sort(list.begin(), list.end(), [](const PlaceRecord& a, const PlaceRecord& b) { return a.saved > b.saved; });
    return write_place_records(list);
}

CapturePlaces find_capture_places(std::string_view text, std::string_view key) {
    CapturePlaces out;
    if (key.empty()) return out;
    const std::vector<PlaceRecord> records = parse_place_records(text);
    const auto r = std::find_if(records.begin(), records.end(), [&](const PlaceRecord& e) { return same_place_key(e.key, key); });
    if (r == records.end()) return out;
    int64_t start = -1;
    for (const StoreLine& line : split_store_lines(r->body)) {
        if (line.key == "start") {
            // Stored counting from 1 and used from 0, so "start = 2" means index 1.
            start = parse_store_i64(line.value) - 1;
        } else if (line.key == "place" && out.places.size() < kMostPlaces) {
            CapturePlace p;
            if (parse_place(line.value, p)) out.places.push_back(std::move(p));
        }
    }
    // Checked after the loop because the start line comes before the places. An index outside the
    // places actually read becomes -1, meaning none.
    out.start = start >= 0 && start < int64_t(out.places.size()) ? int32_t(start) : -1;
    return out;
}

// The new record goes first and the others follow in their old order, leaving out earlier ones
// with the same key. At kMostPlaceRecords the rest are dropped, so the records at the end of the
// old text are the first to go.
std::string places_transform(std::string_view old_text, std::string_view key, const CapturePlaces& places,
                             int64_t stamp) {
    PlaceRecord fresh{std::string(key), stamp, {}};
    const size_t count = std::min(places.places.size(), kMostPlaces);
    if (places.start >= 0 && size_t(places.start) < places.places.size())
        fresh.body += "start = " + std::to_string(places.start + 1) + "\n";
    for (size_t i = 0; i < count; ++i) fresh.body += "place = " + format_place(places.places[i]) + "\n";
    std::vector<PlaceRecord> records{std::move(fresh)};
    for (PlaceRecord& r : parse_place_records(old_text)) {
        if (records.size() == kMostPlaceRecords) break;
        if (!same_place_key(r.key, key)) records.push_back(std::move(r));
    }
    return write_place_records(records);
}

}  // namespace tarnwick::dopus
