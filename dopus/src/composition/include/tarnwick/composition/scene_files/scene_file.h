// Scene files (.twscene): the text of a composed scene (its model files,
// where each object stands, what is hidden, the look and light settings) and,
// when the scene has them, the rig and the animation document carried as the
// text of their own file forms. The file is four comment lines of its own,
// then a record text (preset_records.h) with the value bound 2048: the
// record "scene" holds the scene state lines (a large scene goes on in
// "scene 2", "scene 3", ...), "rig" one value "data" (the rig
// bytes in base64), "animation" one value "data" (the animation text).
//
// Model references: the scene state's "src.<i>.path" keys never reach the
// file; it holds "src.<i>.rel" (relative to the file's folder) where such a
// path can be formed, else "src.<i>.abs" (the path as the state holds it).
//
// Nothing here touches shared state; every call may run on any thread, and
// none throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

// The file's limits: its size when read, and the objects one render request
// carries.
inline constexpr uint64_t scene_file_size_limit = 67108864;
inline constexpr size_t scene_file_object_limit = 65536;

// The reader's error texts.
inline constexpr std::string_view scene_file_not_opened = "that scene file could not be opened";
inline constexpr std::string_view scene_file_unreadable = "that scene file could not be read";
inline constexpr std::string_view scene_file_cut_short = "that scene file could not be read to the end";
inline constexpr std::string_view scene_file_bad_size = "that file is not a scene this build can read";
inline constexpr std::string_view scene_file_not_scene = "this file is not a Tarnwick scene";
inline constexpr std::string_view scene_file_text_failed = "this scene could not be read";
inline constexpr std::string_view scene_file_too_many = "this scene holds more objects than the renderer can draw";

// A source model of the scene that is not where the file says.
struct MissingModel {
    std::wstring path;        // as the state holds it (".rel" resolved)
    std::string object_name;  // the first object of this source with a name; empty for none
    bool operator==(const MissingModel&) const = default;
};

// What reading a scene file gives. `ok` false: only `error` counts.
struct SceneFileLoad {
    bool ok = false;
    SceneState state;
    std::string rig;        // the rig bytes; empty for none
    std::string animation;  // the animation text; empty for none
    std::vector<MissingModel> missing;
    std::string error;
};

// What travels with a scene besides its state.
struct SceneExtras {
    std::string rig;        // .twrig bytes; the "rig" record when not empty
    std::string animation;  // .twanim text; the "animation" record when not empty
};

// How a read looks for the models. `probe_network` false compares a UNC
// model path as text and never asks the system about it (the background
// folder scan), so reading cannot make the viewer contact a server.
struct SceneReadOptions {
    bool probe_network = true;
};

// Reads a file of 1 byte to 64 MiB (shared with other readers and writers)
// and its text against the file's folder. Errors: "that scene file could not
// be opened", "that file is not a scene this build can read", "that scene
// file could not be read to the end", "that scene file could not be read",
// and those of read_scene_file_text.
SceneFileLoad open_scene_file(const std::wstring& path, const SceneReadOptions& options = {});

// Reads a scene text; ".rel" values resolve against `folder` (the process's
// current folder when empty). Errors: "this file is not a Tarnwick scene",
// "this scene holds more objects than the renderer can draw", "this scene
// could not be read". Missing models are no error: they are listed.
SceneFileLoad read_scene_file_text(std::string_view text, const std::wstring& folder,
                                   const SceneReadOptions& options = {});

// The file's text; the same inputs always give the same bytes. With an empty
// folder every model reference is ".abs". The scene lines past a record's
// 2048 values go on in records "scene 2", "scene 3", ..., which the reader
// joins in order. Empty on failure, and for a scene whose lines the 62
// records left beside the rig and the animation cannot hold.
std::string scene_file_text(const SceneState& state, const std::wstring& folder, const SceneExtras& extras);

// Writes the text for the path's folder through a flushed temporary beside
// the target moved over it, so a killed or failed write leaves the old file
// whole; stale temporaries of earlier killed writes of scene files in that
// folder are removed after a write succeeds. False for an empty path or
// text, a read-only or locked target, a missing folder or a failed write.
bool save_scene_file(const std::wstring& path, const SceneState& state, const SceneExtras& extras);

// The model path relative to the folder; empty when either is empty, either
// cannot be made canonical, the two lie on different drives (or one is a
// network or device path), or the relative path would be empty.
std::wstring relative_model_path(const std::wstring& model, const std::wstring& folder);

// A path that names a device rather than a file: "\\.\" or "\\?\GLOBALROOT"
// (either slash), "\??\", or a segment that is a reserved device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$; with or without an
// extension, trailing dots and blanks, any letter case). Text only.
bool is_device_path(std::wstring_view path);
// "\\server\...", "//server/..." or "\\?\UNC\...": a network share, by
// the text alone.
bool is_unc_path(std::wstring_view path);

// Whether a model path read from a file names something (a folder counts).
// A device path is missing without being touched; a network path is missing
// unless `probe_network`.
bool model_path_exists(const std::wstring& path, bool probe_network);

// Whether two paths name one file: both name one existing file, or, when
// that cannot be decided, their weakly canonical forms are equal. Network
// paths are compared as text (lexically normal, ASCII letter case folded)
// and never probed.
bool same_model_file(const std::wstring& a, const std::wstring& b);

// A wide path as std::filesystem takes it on every system (through UTF-8,
// so a POSIX build does not go through the C locale), and back.
std::filesystem::path to_fs_path(const std::wstring& text);
std::wstring from_fs_path(const std::filesystem::path& path);

}  // namespace tarnwick::dopus
