// The per-file scene memory, scenes.ini: one record per model file (its key,
// the time it was saved, its scene state lines), newest first, at most 128.
// This header is the text: parsing and the two transforms the user store
// applies to the file (scene_memory_store.h reaches the file).
//
// As written: the header line, "version = 2", then per record an empty
// line, "file = <key>", "saved = <seconds>" when not 0, and its lines
// "<key> = <value>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene_state/scene_lines.h"

namespace tarnwick::dopus {

inline constexpr size_t scene_memory_record_limit = 128;
inline constexpr size_t scene_memory_line_limit = 20992;
inline constexpr std::wstring_view scene_memory_file = L"scenes.ini";

struct SceneMemoryRecord {
    std::string file;  // the model path in UTF-8 as given
    std::string body;  // "<key> = <value>\n" lines
    int64_t saved = 0; // seconds since 1970, 0 when absent
};

// Same length and byte-equal after '/' became '\' and A-Z became a-z.
bool same_path_key(std::string_view a, std::string_view b);
// FNV-1a 64 of the key folded the same way.
uint64_t path_id(std::string_view key);

// The records of a store text, in order. "file" with a value opens a record
// (an empty value opens none); "saved" sets its time; "version" applies to
// the lines after it; while it is 1 or less "floor.user_hash" lines are
// dropped; lines before the first record are ignored.
std::vector<SceneMemoryRecord> parse_scene_memory(std::string_view text);
// A record body as lines, at most 20992.
SceneLines memory_record_lines(std::string_view body);

// The store text with the file's record first (time `now`, its first 20992
// lines; none when `lines` is empty, which removes the record), then the old
// records but that file's and empty ones, 128 in all. Empty on failure.
std::string scene_memory_text(const std::string& old_text, std::string_view key, const SceneLines& lines, int64_t now);

// The store text without the records whose path_id is listed (0 matches
// none), at most 128 kept; empty when nothing was dropped or on failure.
std::string prune_scene_memory_text(const std::string& old_text, std::span<const uint64_t> ids);

// The body of the first record matching the key in each copy: the only one
// found, or the later saved, the roaming one on a tie.
SceneLines choose_scene_memory(std::string_view roaming, std::string_view fallback, std::string_view key);

// Records with a body in a store text.
size_t scene_memory_record_count(std::string_view text);

}  // namespace tarnwick::dopus
