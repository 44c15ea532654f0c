// The text of "recent.ini" (the recently opened files, newest first, at most
// 64), the merge of its two copies, the names of the history pictures and
// the fitting of a picture into their square. Pure text and pixel handling.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

// Written as "model", "environment" and "model": a scene reads back as Model.
enum class RecentKind : uint8_t { Model = 0, Environment = 1, Scene = 2 };

inline constexpr size_t recent_limit = 64;
inline constexpr std::string_view recent_header = "# Tarnwick recently opened. Delete this file to forget them all.\n";

// One remembered file with its UTF-8 path; `saved` 0 means no time known.
struct RecentRecord {
    std::string path;
    RecentKind kind = RecentKind::Model;
    int64_t saved = 0;
};

// At most `cap` entries; lines that do not read are skipped, "kind" and
// "saved" lines belong to the entry accepted last.
std::vector<RecentRecord> parse_recent_text(std::string_view text, size_t cap = recent_limit);
// The "file" lines with a value, without a cap (a count past 64 means the
// old text is cut by the next note, and is worth a backup first).
size_t count_recent_files(std::string_view text);
// The new text: the noted file first, then the old entries that are not the
// same file, 64 in all at most.
std::string note_recent_text(std::string_view old_text, const RecentRecord& noted);
// The roaming list with each LocalLow entry merged in (a later saved time
// replaces the same file's entry, a new file is appended), then newest first
// (stable), 64 at most. Stamps past now plus the tolerance count as now.
std::vector<RecentRecord> merge_recent_texts(std::string_view roaming, std::string_view fallback, int64_t now);

// FNV-1a over the folded UTF-8 path from the history offset basis
// 0x14650FB0739D0383, as 16 lower-case hex digits and ".png".
std::string history_picture_name(std::string_view path_utf8);
// Exactly 16 digits 0-9 or a-f and ".png" (letter case counts).
bool is_history_picture_name(std::string_view name);

// The picture (4 bytes a pixel, B, G, R, A, rows top first, width x 4 bytes a
// row) fitted into a side x side square, centred, aspect kept, averaged per
// cell, alpha 255 where covered and 0 elsewhere. All zero when the pixels
// are fewer than width x height x 4 bytes or a size is 0.
std::vector<uint8_t> fit_square_thumbnail(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                          uint32_t side);

}  // namespace tarnwick::dopus
