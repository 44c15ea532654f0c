// The text of places.ini, the per-user store of the places inside captures:
// records keyed by a capture's path (or a key naming its content), each with
// its saved stamp and its place lines. Pure text handling; the file itself
// is read and replaced through the user store (stores/capture_places.h).
//
//   # Tarnwick places in captures. Delete this file to forget them all.
//   version = 1
//
//   file = C:\caps\hall.spz
//   saved = 1767000000
//   start = 2
//   place = yaw pitch x y z fov walk | name
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/viewer_records/capture/capture_records.h"

namespace tarnwick::dopus {

inline constexpr size_t kMostPlaces = 64;         // per capture
inline constexpr size_t kMostPlaceRecords = 64;   // captures in the file
inline constexpr size_t kPlaceNameUnits = 48;     // UTF-16 code units of a name

struct PlaceRecord {
    std::string key;   // UTF-8, the "file" line's value
    int64_t saved = 0;  // seconds since 1970 UTC; 0 without a "saved" line
    std::string body;  // the other lines, each "key = value\n"
};

// CR, TAB, LF and '|' become blanks, blanks (U+0020) go from both ends, and
// at most 48 UTF-16 code units are kept.
std::wstring clean_place_name(std::wstring_view name);

// Equal length and equal bytes after 'A'-'Z' to lower case and '/' to '\'.
bool same_place_key(std::string_view a, std::string_view b);

// A "file" line with a value starts a record; "saved" sets its stamp;
// "version" lines are dropped; other entries join the body. Entries before
// the first record are dropped.
std::vector<PlaceRecord> parse_place_records(std::string_view text);
// The comment line, the version line, then each record after a blank line.
std::string write_place_records(const std::vector<PlaceRecord>& records);

// "%.6g" x 6 (yaw, pitch, eye x, y, z, field of view), "%d" (walk), " | "
// and the cleaned name in UTF-8.
std::string format_place(const CapturePlace& place);
// The place of a "place" value: six finite numbers (the field of view above
// 0) and an integer, then optionally " | " and the name; false otherwise.
bool parse_place(std::string_view value, CapturePlace& out);

// The roaming copy's records, each LocalLow record replacing the first one
// of its key when its stamp is strictly greater or joining when none has
// its key, sorted newest first (stable), written back as one text.
std::string merge_place_records(std::string_view roaming, std::string_view fallback);
// The places of the first record whose key equals `key` (UTF-8); no places
// and start -1 when none does.
CapturePlaces find_capture_places(std::string_view text, std::string_view key);

// The new text of a copy about to be written: the header, the new record
// (key, stamp, start when it names a place, at most 64 places), then the old
// records of `old_text` but those of the same key, at most 64 records in all.
std::string places_transform(std::string_view old_text, std::string_view key, const CapturePlaces& places,
                             int64_t stamp);

}  // namespace tarnwick::dopus
