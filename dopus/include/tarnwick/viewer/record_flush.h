// The window's per-file records and settings on their way to disk: the
// shown model's arrangement (its scene record), its setup (scenes.ini) and
// the viewer settings, each through its latest-wins writer. The settings
// timer (kSettingsRetryTimer) and the window's close write whatever is
// still pending, so no record is dropped unwritten when the window goes.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "tarnwick/viewer_records/settings/settings_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/writer_records.h"

namespace tarnwick::dopus {

struct FileRecords;
struct ViewerState;
struct ViewerSettings;

// The arrangement of the shown model as its scene record keeps it: the
// scene text of the window's objects, models referenced relative to the
// model's folder; empty when the window has no objects (the record is then
// removed).
std::string arrangement_record_text(const ViewerState& state);

// The shown model's arrangement as its scene record would take it: `keep`
// when records may be kept for the file at `model_path`, `refused` when the
// writer refuses the scene (too many lines: what was kept stays), else its
// text (empty: the record is removed).
struct SceneRecordSave {
    bool keep = false;
    bool refused = false;
    std::wstring model_path;
    std::string text;
};
SceneRecordSave scene_record_save(const ViewerState& state);

// Posts `save` (scene_record_save) to its writer when records may be kept
// and it differs from what was posted for that file; true when posted. A
// model with no objects and no arrangement posted posts nothing. `records`
// and `writers` are the window's (s.file_records, s.scene_record_writers).
bool save_scene_record_now(FileRecords& records, LatestWriterMap<SceneRecordJob>& writers, SceneRecordSave save);

// The window's settings records a settings write changes: its copy of the
// settings (s.settings), the settings last handed to the writer
// (s.settings_handed), the pending mark (s.settings_write_pending), the
// settings a failed save handed back (s.unsaved_settings) and the writer
// (s.settings_writer).
struct SettingsWrites {
    ViewerSettings& settings;
    ViewerSettings& handed;
    bool& write_pending;
    std::unique_ptr<ViewerSettings>& unsaved;
    std::shared_ptr<LatestWriter<SettingsJob>>& writer;
};
SettingsWrites settings_writes(ViewerState& state);

// Takes the window's current settings (current_viewer_settings) as its copy
// and posts the change from the settings last handed to the writer to them
// (one pending change registered with the settings store, so other readers
// see it before it lands); they become the last handed. Before the settings
// are adopted it only marks a write as pending. A failed write comes back
// with VWM_SETTINGS_WRITTEN and is written again by the settings timer.
void write_settings(const ViewerState& state, SettingsWrites writes, HWND window);

// A setting changed: a write is pending (the window's
// s.settings_write_pending is set) and the settings timer (400 ms) makes it.
void mark_settings_dirty(bool& settings_write_pending, HWND window);

// The settings as the window and its panels show them now
// (current_viewer_settings); nothing before the adoption or while a shot run
// shows its own setup.
std::optional<ViewerSettings> shown_viewer_settings(const ViewerState& state);
// The settings shown now (`now`, shown_viewer_settings), when they differ
// from the window's copy, become the copy and a write is pending; true then.
// Nothing is taken without them. note_settings_change also starts the
// settings timer; the window calls it after each input that may end an edit.
// `settings` and `write_pending` are the window's (s.settings,
// s.settings_write_pending).
bool take_settings_change(ViewerSettings& settings, bool& write_pending, std::optional<ViewerSettings> now);
void note_settings_change(ViewerSettings& settings, bool& write_pending, std::optional<ViewerSettings> now,
                          HWND window);

// A pending write is made now; one a failed save handed back is written
// again from the settings that save started from. True when one was made.
bool write_pending_settings(const ViewerState& state, SettingsWrites writes, HWND window);

// The settings timer's tick and the window's close: a settings write handed
// back is written again, and the shown file's arrangement and setup go to
// their writers when they changed.
void flush_file_records(ViewerState& state, HWND window);

// The window's close, after flush_file_records: every per-file writer
// (bookmarks, animation, rigs, rig choices, weight-paint draft, scene record
// and memory) and the settings writer still holding a record (one whose
// worker could not start) is kept alive past the window until that record
// is written; the edits themselves post their records as they are made.
// Returns how many writers were kept.
size_t keep_records_past_close(const ViewerState& state);

// After the last window of the process closed: waits up to `timeout_ms` for
// the records posted to the writers to land, starting again those whose
// worker could not start; true when none is left.
bool finish_record_writes(uint32_t timeout_ms);

}  // namespace tarnwick::dopus
