/*
 * Decides when a changed scene is due for an autosave, writes it under a dated name, and finds the
 * scene files that use a given model. A change marks the clock dirty; taking a due autosave clears
 * the mark and stamps the time, and the writing is left to the caller. Writing builds the name,
 * saves the file and only then prunes the folder. The folder functions turn exceptions into empty
 * results, so a caller cannot tell a failure from nothing found.
 */
#include "tarnwick/composition/scene_files/autosave.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "composition/scene_files/local_time.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

fs::path to_path(const std::wstring& text) { return to_fs_path(text); }
std::wstring from_path(const fs::path& path) { return from_fs_path(path); }

// Compares the last eight characters. With any_case only the name is folded, because ext is
// already in lower case.
bool has_scene_extension(const std::wstring& name, bool any_case) {
    constexpr std::wstring_view ext = L".twscene";
    if (name.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i) {
        wchar_t c = name[name.size() - ext.size() + i];
        if (any_case && c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        if (c != ext[i]) return false;
    }
    return true;
}

// The regular files of the folder with the extension, in listing order; the
// listing ends at the first entry whose status cannot be read. False when
// the folder cannot be opened or moving on fails.
bool list_scene_files(const fs::path& folder, bool any_case, std::vector<fs::path>& out) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return false;
        std::error_code status_error;
        const fs::file_status status = fs::status(it->path(), status_error);
        if (status_error) return true;
        if (!fs::is_regular_file(status)) continue;
        if (!has_scene_extension(from_path(it->path().filename()), any_case)) continue;
        out.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop; this
    // test is what reports it.
    return !error;
}

// A file whose time cannot be read counts as the oldest: it sorts to the end of a newest-first
// list and is pruned before the others.
fs::file_time_type write_time_of(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type t = fs::last_write_time(path, error);
    return error ? fs::file_time_type::min() : t;
}

}  // namespace

// Two waits must both be over: one since settled_ms and one since the last autosave, where 0 means
// none was taken yet. With settled_ms 1000 and no autosave so far, the first is due at 1000 +
// autosave_quiet_ms.
bool autosave_due(bool dirty, int64_t settled_ms, int64_t last_autosave_ms, int64_t now_ms) {
    if (!dirty || now_ms - settled_ms < autosave_quiet_ms) return false;
    return last_autosave_ms == 0 || now_ms - last_autosave_ms >= autosave_quiet_ms;
}

void note_scene_change(AutosaveClock& clock) { clock.dirty = true; }

bool take_due_autosave(AutosaveClock& clock, int64_t now_ms) {
    if (!autosave_due(clock.dirty, clock.started_ms, clock.last_autosave_ms, now_ms)) return false;
    // Cleared before the caller writes, so a change noted during the write marks the clock again
    // and is picked up by a later autosave.
    clock.dirty = false;
    clock.last_autosave_ms = now_ms;
    return true;
}

// Replaces one character by one blank, so the length stays the same: "a:b?" becomes "a b ".
std::wstring file_name_safe(std::wstring_view name) {
    std::wstring out(name);
    for (wchar_t& c : out)
        if (std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) c = L' ';
    return out;
}

// Takes the last path step, cuts a stream name at the colon and drops the last extension only:
// "C:\work\robot.v2.glb" gives "robot.v2". A name whose only dot comes first, such as ".robot",
// keeps it, and an empty result becomes "scene".
std::wstring scene_safe_stem(std::wstring_view path) {
    std::wstring_view name = path;
    if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) name = name.substr(slash + 1);
    else if (name.size() >= 2 && name[1] == L':') name = name.substr(2);  // "C:robot.glb"
    if (const size_t colon = name.find(L':'); colon != std::wstring_view::npos) name = name.substr(0, colon);
    if (const size_t dot = name.find_last_of(L'.'); dot != std::wstring_view::npos && dot > 0) name = name.substr(0, dot);
    std::wstring stem = file_name_safe(name);
    return stem.empty() ? std::wstring(L"scene") : stem;
}

// The stamp goes down to the minute, 9:07 giving "0907", so two autosaves of one scene within a
// minute share a name and the later replaces the earlier. The zero-padded fields make names with
// the same stem sort by local time.
std::wstring autosave_file_name(std::wstring_view scene_path, int64_t unix_seconds) {
    LocalTime t;
    if (!local_time_of(unix_seconds, t)) return {};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d%02d", t.year, t.month, t.day, t.hour, t.minute);
    return scene_safe_stem(scene_path) + L" " + widen(stamp) + L".twscene";
}

std::vector<std::wstring> list_autosaves_in(const std::wstring& folder) {
    try {
        if (folder.empty()) return {};
        std::vector<fs::path> files;
        // The extension must be in lower case here, while scan_scene_folder accepts any letter
        // case.
        if (!list_scene_files(to_path(folder), false, files)) return {};
        std::vector<std::wstring> out;
        out.reserve(files.size());
        for (const fs::path& p : files) out.push_back(from_path(p));
        // Unit by unit, descending; std::wstring's order puts a prefix
        // first, so descending puts the longer path first.
        std::sort(out.begin(), out.end(), [](const std::wstring& a, const std::wstring& b) { return a > b; });
        return out;
    } catch (...) {
        return {};
    }
}

std::wstring write_autosave_in(const std::wstring& folder, const SceneState& state, std::wstring_view scene_path,
                               int64_t unix_seconds) {
    try {
        if (folder.empty()) return {};
        const fs::path dir = to_path(folder);
        std::error_code error;
        fs::create_directories(dir, error);
        // The error of create_directories is not looked at; what counts is that the folder is
        // there afterwards.
        if (!fs::is_directory(dir, error)) return {};
        const std::wstring name = autosave_file_name(scene_path, unix_seconds);
        if (name.empty()) return {};
        const fs::path target = dir / to_path(name);
        const std::wstring written = from_path(target);
        // A failed save returns before the pruning, so no older autosave is lost for a file that
        // was not written.
        if (!save_scene_file(written, state, SceneExtras{})) return {};

        // Prune by last write time, not by name: with eight autosaves of
        // another scene a name-ordered cut could delete the file just written.
        std::vector<fs::path> files;
        if (list_scene_files(dir, false, files) && files.size() > autosaves_kept) {
            std::vector<std::pair<fs::file_time_type, fs::path>> dated;
            for (fs::path& p : files) {
                if (p == target) continue;
                // std::move is only a cast here; the path is moved inside emplace_back, after
                // write_time_of has read it.
                dated.emplace_back(write_time_of(p), std::move(p));
            }
            std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            // The new file is not in dated, so autosaves_kept - 1 others may stay. With a limit of
            // 8, indexes 0 to 6 stay and removal starts at 7. A file that cannot be removed does
            // not change the result.
            for (size_t i = autosaves_kept - 1; i < dated.size(); ++i) {
                std::error_code ignored;
                fs::remove(dated[i].second, ignored);
            }
        }
        return written;
    } catch (...) {
        return {};
    }
}

std::vector<SceneFileEntry> scan_scene_folder(const std::wstring& folder, const std::wstring& model_path) {
    try {
        if (folder.empty() || model_path.empty()) return {};
        std::vector<fs::path> files;
        if (!list_scene_files(to_path(folder), true, files)) return {};
        struct Found {
            fs::file_time_type time;
            SceneFileEntry entry;
        };
        std::vector<Found> found;
        const SceneReadOptions no_network{.probe_network = false};
        for (const fs::path& p : files) {
            const std::wstring path = from_path(p);
            // Without network probing a model on a share is merely listed as missing; its path
            // stays in the sources, so the comparison below still sees it.
            const SceneFileLoad load = open_scene_file(path, no_network);
            if (!load.ok) continue;
            const bool uses = std::any_of(load.state.sources.begin(), load.state.sources.end(),
                                          [&](const SceneSourceEntry& s) { return same_model_file(widen(s.path), model_path); });
            if (!uses) continue;
            found.push_back({write_time_of(p), {path, from_path(p.stem())}});
        }
        // Newest first; files with equal times keep the order of the listing.
        std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.time > b.time; });
        std::vector<SceneFileEntry> out;
        out.reserve(found.size());
        for (Found& f : found) out.push_back(std::move(f.entry));
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace tarnwick::dopus
