// The autosave: ordinary scene files, named after the scene and the minute
// they were written, in one folder of the user's roaming store that keeps
// eight of them; and the listing of the scene files of a folder that use a
// model. The folder is a parameter here (portable, tested natively); the
// roaming folder itself is autosave_store.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

inline constexpr int64_t autosave_quiet_ms = 30000;
inline constexpr size_t autosaves_kept = 8;

// Dirty, 30,000 ms since the scene was opened or saved, and no autosave yet
// (0) or 30,000 ms since the last one. One monotonic millisecond clock for
// all three.
bool autosave_due(bool dirty, int64_t settled_ms, int64_t last_autosave_ms, int64_t now_ms);

// The window's autosave clock, started at every open and save. Both waits
// count from those moments, not from the change: a change 10 s after an
// open is saved 30 s after the open, and a user who keeps editing is saved
// every 30 s.
struct AutosaveClock {
    int64_t started_ms = 0;        // when the scene was opened or saved, 0 not yet
    bool dirty = false;
    int64_t last_autosave_ms = 0;  // when the last autosave started, 0 never
};
// A change seen since the last look.
void note_scene_change(AutosaveClock& clock);
// True when an autosave is due at `now_ms`; it is then counted as started
// (clean, stamped now).
bool take_due_autosave(AutosaveClock& clock, int64_t now_ms);

// Each of \ / : * ? " < > | made a blank.
std::wstring file_name_safe(std::wstring_view name);
// The file name of the path without its extension (a name whose only dot
// leads has none; from a ':' on is not the name), made safe; "scene" when
// empty.
std::wstring scene_safe_stem(std::wstring_view scene_path);
// "<stem> YYYY-MM-DD HHMM.twscene" in local time; empty when the time cannot
// be turned into local time.
std::wstring autosave_file_name(std::wstring_view scene_path, int64_t unix_seconds);

// Writes the autosave into `folder` (made with its parents) and prunes the
// folder to eight autosaves, oldest last write first, never the file just
// written. The full path written, or empty when nothing was written (no
// folder, not a directory, no name, the write failed).
std::wstring write_autosave_in(const std::wstring& folder, const SceneState& state, std::wstring_view scene_path,
                               int64_t unix_seconds);

// The regular files of the folder whose extension is exactly ".twscene",
// full paths in descending order of their UTF-16 units (a longer path before
// its own prefix): one scene's autosaves newest first. Empty when the folder
// cannot be listed.
std::vector<std::wstring> list_autosaves_in(const std::wstring& folder);

struct SceneFileEntry {
    std::wstring path;  // full path
    std::wstring name;  // file name without the extension
};

// The scene files of the folder (extension ".twscene" in any letter case)
// that read and have a source naming the same file as `model_path`, newest
// last write first. Model paths on a network share are compared as text, so
// the scan never contacts a server. Empty for an empty folder or model path
// or a folder that cannot be listed.
std::vector<SceneFileEntry> scan_scene_folder(const std::wstring& folder, const std::wstring& model_path);

}  // namespace tarnwick::dopus
