// The text of "bookmarks.ini": three camera slots per model, one record per
// model keyed by its path, at most 64 records. Parsing, writing, merging the
// two copies and removing records by id. Pure text handling.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

// One bookmark slot: an orbit view or a free-camera view.
struct CameraBookmark {
    bool set = false;
    bool free = false;
    float yaw = 0.6108652f;    // 35 degrees
    float pitch = 0.4363323f;  // 25 degrees
    float zoom = 1;
    float target[3] = {0, 0, 0};
    float turn = 0;  // travels with the slot in memory; not kept in the store
    float eye[3] = {0, 0, 0};
    float free_yaw = 0.6108652f;
    float free_pitch = 0.4363323f;
    float fov = 0.6981317f;  // 40 degrees
    int32_t camera = -1;     // scene camera looked through; -1 for none
    int32_t projection = 0;  // 1 parallel, 0 perspective
};
using BookmarkSlots = std::array<CameraBookmark, 3>;

inline constexpr size_t bookmark_record_limit = 64;
inline constexpr std::string_view bookmarks_header =
    "# Tarnwick camera bookmarks. Delete this file to forget them all.\n";

// One model's record: its UTF-8 path, its other lines ("key = value\n" each)
// and when it was written (0: unknown).
struct BookmarkRecord {
    std::string file;
    std::string body;
    int64_t saved = 0;
};

// The slot value: "orbit yaw pitch zoom fov camera [tx ty tz] [flag]" or
// "free yaw pitch ex ey ez fov [flag]".
std::string format_bookmark_slot(const CameraBookmark& slot);
// False for a value that does not read (unknown mode, a missing, infinite or
// NaN number, stray text, zoom or fov not above 0, a camera below -1).
bool parse_bookmark_slot(std::string_view value, CameraBookmark& out);

std::vector<BookmarkRecord> parse_bookmark_records(std::string_view text);
// An empty line, "file = ", "saved = " (when not 0), then the body.
std::string format_bookmark_record(const BookmarkRecord& record);

// The store's new text with the model's record first (stamped `now`, one
// line per set slot), then the old records that are not the model's and
// not empty, 64 in all at most.
std::string save_bookmarks_text(std::string_view old_text, std::string_view path_utf8, const BookmarkSlots& slots,
                                int64_t now);
// Both copies' records: the LocalLow record replaces the listed one of the
// same path only when saved later; then newest first (stable), 64 at most.
// Stamps past now plus the tolerance count as now.
std::vector<BookmarkRecord> merge_bookmark_texts(std::string_view roaming, std::string_view fallback, int64_t now);
// The slots of the first record with the path; default slots otherwise.
BookmarkSlots read_bookmark_slots(const std::vector<BookmarkRecord>& records, std::string_view path_utf8);

// The text without the records whose path id is one of `ids` (and without
// empty records), or empty when no record was removed.
std::string prune_bookmarks_text(const std::string& text, std::span<const uint64_t> ids);

}  // namespace tarnwick::dopus
