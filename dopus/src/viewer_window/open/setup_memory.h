// The setup the window remembers for each model file it shows (scenes.ini,
// tarnwick/viewer/scene_memory_store.h): the look, lighting and
// panel values as scene state lines. The decode job reads the file's lines
// (LoadedFile::remembered_setup); adopting the model applies them over the
// panel's setup; the window keeps the setup again when the file is left,
// when the window closes and on the scene clock's tick, through one
// latest-wins writer per file (SceneMemoryJob), posting only what differs
// from what it posted last. A failed write logs "scene: this file's setup
// could not be kept".
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/scene_state/scene_lines.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/writer_records.h"

namespace tarnwick::dopus {

struct CameraViewState;
class DisplayPanel;
struct FileRecords;
struct SceneState;
struct ViewerState;

// Per-file records are kept for what the window shows: a model from a file
// (not a scene file), not shown transiently (the demo scene).
bool may_keep_file_records(const ViewerState& state);

// The window's setup as scenes.ini keeps it: the panel's view without the
// objects (the arrangement is another record), without "scene.model" and
// without the six light-switch keys.
SceneLines window_setup_lines(const ViewerState& state);

// What the window keeps of the shown file when it is left, when the window
// closes and on the scene clock's tick: its arrangement, and its setup when
// records may be kept for it.
struct SceneMemorySave {
    SceneRecordSave record;
    bool may_keep = false;
    std::wstring file_path;
    SceneLines lines;
};
SceneMemorySave scene_memory_save(const ViewerState& state);

// Keeps the shown file's arrangement (save_scene_record_now), then posts its
// setup to its writer when records may be kept and it differs from what was
// posted (or restored) last; true when the setup was posted. The records
// are the window's (s.file_records, s.scene_record_writers,
// s.scene_memory_written, s.scene_memory_writers).
bool save_scene_memory_now(SceneMemorySave save, FileRecords& records,
                           LatestWriterMap<SceneRecordJob>& record_writers,
                           std::vector<std::pair<std::string, std::string>>& memory_written,
                           LatestWriterMap<SceneMemoryJob>& memory_writers);

// What the host's status line ends with while a remembered setup is in
// force (`ViewerState::setup_note`).
inline constexpr const wchar_t* kSetupRestoredNote = L"setup restored for this file - Reset scene to drop it";

// The lines remembered for the shown file, with what the restore asks of
// the window: whether its file's records may be kept (may_keep_file_records)
// and whether the model is a capture with a spawn place, whose lens stays.
struct SetupToRestore {
    SceneLines lines;
    bool may_keep = false;
    bool at_spawn = false;
};
SetupToRestore setup_to_restore(const ViewerState& state, SceneLines lines);

// Applies the lines remembered for the shown file over the panel's setup
// (the light-switch keys are not taken) and counts the result as written,
// so that an unchanged setup is not written back; sets the setup note when
// any line was remembered (light switches alone included). Forgets what was
// written for the file and the note before either way. The view takes the
// lens the panel then shows: the one the file was left with, or for a
// capture standing at its spawn or start place, that place's. Returns the
// number of lines applied; 0 when records may not be kept or none are
// remembered. The records are the window's (s.display_panel,
// s.scene_state, s.camera_view, s.scene_memory_written, s.setup_note).
size_t restore_remembered_setup(const SetupToRestore& remembered, DisplayPanel& panel, SceneState& setup,
                                CameraViewState& view, std::vector<std::pair<std::string, std::string>>& memory_written,
                                std::wstring& setup_note);

// Forgets the setup remembered for the shown file (what Reset "Scene" and
// "Everything" drop): the file's record leaves every copy of scenes.ini
// through the file's writer, after any keep still waiting there, and the
// setup shown now counts as written, so that the clock and the close do not
// keep it again unless it changes; the setup note goes (the caller sends
// the host its status line again). False (nothing done) when no records may
// be kept for what is shown. The records are the window's
// (s.scene_memory_writers, s.scene_memory_written, s.setup_note).
bool forget_scene_memory(const ViewerState& state, LatestWriterMap<SceneMemoryJob>& memory_writers,
                         std::vector<std::pair<std::string, std::string>>& memory_written, std::wstring& setup_note);

}  // namespace tarnwick::dopus
