// The recently opened files ("recent.ini") and their history pictures: a
// 256 x 256 PNG per file in the "history" folder of a store root, named after
// a hash of the file's path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/stores/recent_text.h"

namespace tarnwick::dopus {

struct RecentEntry {
    std::wstring path;  // as it was noted
    std::wstring name;  // after the last '\' or '/'; the whole path without one
    RecentKind kind = RecentKind::Model;
    int64_t saved = 0;  // seconds since 1970; 0: unknown
};

// Moves the file to the top of the list with the kind and the time now. An
// old list of more than 64 files is first copied once to "recent.ini.bak"
// in that root. False for an empty path, a path holding a line break or
// control character, or when no root accepted the text. Notes within the
// process run one at a time, so none is lost to another's rewrite.
bool note_recent(std::wstring_view path, RecentKind kind);
// Both copies merged by saved time, newest first, at most 64.
std::vector<RecentEntry> read_recent();

// True when the path is an absolute local path (is_local_store_path) the
// file system knows (a file or a folder).
bool file_exists(std::wstring_view path);
// The extension from the last '.' is ".hdr", ".pic" or ".exr" (ASCII case
// aside).
bool is_environment_path(std::wstring_view path);
// The extension from the last '.' is ".hdr" or ".exr" (ASCII case aside):
// the environment maps the pane opens as models' surroundings.
bool is_environment_map_path(std::wstring_view path);
// The kind an opened file is kept under in the recent list: Model for a file
// that is not a picture, Environment for a picture that is an environment
// map (is_environment_path); none for any other picture, which the list
// does not keep (Scene is written as "model" and would bring a picture back
// as a model).
std::optional<RecentKind> recent_kind(bool is_picture, std::wstring_view path);

// Where the path's picture is (roaming, then LocalLow) or would be written;
// empty for an empty path or without a root.
std::wstring history_thumbnail_path(std::wstring_view path);
bool has_history_thumbnail(std::wstring_view path);
// Fits the picture into 256 x 256, encodes it as PNG and writes it into the
// first root's history folder that accepts it. Reports nothing.
void save_history_thumbnail(std::wstring_view path, std::span<const uint8_t> pixels, uint32_t width,
                            uint32_t height);
// Deletes the history pictures of files no longer in the list, in both
// roots; only names of 16 hex digits and ".png" are touched, and a root or
// history folder that is a reparse point (a link elsewhere) is left alone.
// An empty list deletes nothing.
void prune_history_thumbnails(const std::vector<RecentEntry>& list);

}  // namespace tarnwick::dopus
