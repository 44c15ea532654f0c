// The window's scene road: a .twscene file is read on a detached job, its
// models decoded there once each (scene_build.h), and the built scene is
// handed back through the window's SceneBox (VWM_SCENE_BOX) and adopted:
// the objects replace the window's list and are composed, then the file's
// look, rig, timeline and camera are applied. The road also writes scene
// files and the autosave, whose clock runs on the window's timer.
//
// Notices: "Scene loaded.", "Could not find <path>" (" and <n> more"), "None
// of that scene's models could be found.", "Those models could not be put
// in one scene.", the reader's text for a file that is not a scene.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/viewer/scene_file_model.h"
#include "tarnwick/viewer_records/composition/composition_records.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct FileRecords;
struct SceneArrival;
struct SceneBox;
struct SceneFileRecords;
struct ViewerState;

// The message the autosave job posts: wParam 1 when nothing was written.
inline constexpr UINT VWM_AUTOSAVED = 0x1467;
// The autosave clock's period on its window timer (kSceneAutosaveTimer).
inline constexpr UINT kSceneAutosavePeriodMs = 1000;

// "Scene loaded." with nothing missing; else "Could not find <first>", and
// " and <n> more" for the others.
std::string scene_loaded_notice(const std::vector<std::wstring>& missing);

// What a scene job is asked to open: the file at `path`, or the load
// `given` when the path is empty (`named` being the file it was read from,
// if any); `clean` for a scene that starts with nothing changed.
struct SceneOpenAsk {
    std::wstring path;
    std::shared_ptr<const SceneFileLoad> given;
    bool clean = false;
    std::wstring named;
};
// The model file a scene is built over: the shown model's, none when no
// model or a scene file is shown.
std::wstring scene_base_file(const ViewerState& state);
// Starts the scene job: reads the scene `ask` names, builds its objects for
// the pane over `base_file` (scene_base_file) and posts VWM_SCENE_BOX into
// `box`, the window's scene box. A newer open replaces it. False when no
// thread could be had. `files` is the window's (s.scene_files): its scene
// generation is raised.
bool open_scene_detached(SceneFileRecords& files, const std::shared_ptr<SceneBox>& box, HWND window,
                         const std::wstring& base_file, SceneOpenAsk ask);

// What the job of open_recovered_scene posts with VWM_RECOVERED_SCENE.
struct RecoveredScene {
    std::wstring path;
    SceneFileLoad load;
    // The window's scene and decode counters when the read started; a
    // record that no longer matches both (another scene or file was opened
    // meanwhile) is dropped.
    uint64_t generation = 0;
    uint64_t decode_ticket = 0;
};

// A scene file handed to the window (a drop, the host's load message, the
// command line): read on a job that posts VWM_RECOVERED_SCENE. False when
// no thread could be had (nothing changes then). `files` is the window's
// (s.scene_files); `decode_ticket` the window's decode counter now.
bool open_recovered_scene(SceneFileRecords& files, uint64_t decode_ticket, HWND window, const std::wstring& path);
// The read scene: a file that did not read shows the reader's text; with a
// model shown the scene is built over it, else its first model that can be
// opened is opened first and the scene built over that.
void recovered_scene_landed(ViewerState& state, HWND window, const RecoveredScene& record);
// Opens the scene's models from `index` on, one after another, until one
// opens; the scene is then built from the load over it (or alone, when
// none opens). Models listed missing (device paths among them) are not
// touched.
void open_scene_source(ViewerState& state, HWND window, std::shared_ptr<const SceneFileLoad> load, size_t index,
                       const std::wstring& named);
// The scene built from a load (no file read), over what the pane shows
// (`base_file`, scene_base_file); `files` and `box` are the window's.
bool open_scene_from_record(SceneFileRecords& files, const std::shared_ptr<SceneBox>& box, HWND window,
                            const std::wstring& base_file, std::shared_ptr<const SceneFileLoad> load,
                            const std::wstring& named);

// The control verb's open of a scene file: job `job` is ended once the
// scene's models are composed ("opened the scene, <n> objects, <m> not
// found"), or failed with the reader's text or "the scene's models could
// not be composed". A later scene open takes the place of the waiting job.
bool open_scene_for_job(ViewerState& state, HWND window, const std::wstring& path, uint64_t job);
std::string scene_opened_report(size_t objects, size_t missing);

// VWM_SCENE_BOX: takes the built scene and adopts it (a file that did not
// read shows the reader's text).
void scene_arrived(ViewerState& state, HWND window);

// Replaces the object list by the built objects and composes them; true
// when the composition started. `from_file` for a scene the user opened;
// false for a remembered arrangement (no notices then).
bool adopt_built_scene(ViewerState& state, HWND window, SceneArrival& built, bool from_file, bool clean);

// The arrangement the decode found for the model just adopted: its objects
// replace the bare model and are composed, without notices; nothing for a
// transient open (the demo). True when the composition started.
bool restore_remembered_arrangement(ViewerState& state, HWND window, std::unique_ptr<SceneArrival> arrangement);

// After the composition of an opened scene: the file's view, rig, timeline
// and camera, then the notice and the log line.
void adopt_scene_file(ViewerState& state, HWND window, const SceneFileLoad& load,
                      const std::vector<std::wstring>& missing);

// The open chooser for scene files; the chosen one goes the scene road.
// Where no chooser can be shown the host is asked: on a job (its answer
// comes back with VWM_HOST_CHOSEN) when it runs its dialogs off the UI
// thread, else at once; a host that gives nothing shows its text, or "This
// window cannot open a file chooser.".
void choose_scene_to_open(ViewerState& state, HWND window);

// The host's answer of kind 2 (asked at once, or on a job: the window
// procedure routes VWM_HOST_CHOSEN), a scene to open: `answer` 1 when
// chosen, `first_text` the path chosen, `second_text` the host's text,
// `third_text` the model shown when asked. Nothing for another kind.
void scene_choice_arrived(ViewerState& state, HWND window, const HostChoice& choice);

// The window's save command: the scene (the shown model seeded as its
// first object) written to the .twscene file the user chooses, suggested at
// suggested_scene_path, on a job whose note
// comes back through the SaveBox (VWM_SAVED): "Scene saved." or "That scene
// could not be written."; a host that writes no files of its own is handed
// the text instead and its text shown. "There is no scene to save yet."
// with nothing to save, "This window cannot open a file chooser." when no
// dialog can be raised.
void save_scene_to_file(ViewerState& state, HWND window);
// The suggested name: `field` without the characters a file name cannot
// hold (code points 0 to 31 and " * / : < > ? \ |), then without trailing
// spaces and dots, then without leading spaces; the stem of `shown_path`
// when nothing is left.
std::wstring scene_file_name(std::wstring_view field, std::wstring_view shown_path);
// The name a save suggests: scene_file_name of the scene card's name field
// (as typed, the edit while it is being edited) and the shown file.
std::wstring suggested_scene_name(const ViewerState& state);
// Where a save suggests the scene `name` (suggested_scene_name) goes: a
// .twscene in the export folder (the configured one, else the default),
// whose scenes of the shown model the scene card lists. Only the name when
// there is no folder.
std::wstring suggested_scene_path(const std::wstring& name);
// VWM_SAVED: the note of a save job as a notice.
void save_landed(ViewerState& state, HWND window);

// The panel's view with the camera's pose as the pane shows it.
SceneState window_view_state(const ViewerState& state);
// The panel's choices, with the camera as the pane shows it, the clip and
// its moment, the first object's placement and the window's recording,
// capture and sprite values: a setup kept now brings all of them back.
SceneState setup_to_keep(const ViewerState& state);
// The window's scene as a scene state (the panel's view with the object
// list) and its save to `path`; false when the write failed.
SceneState window_scene_state(const ViewerState& state);
bool save_window_scene(const ViewerState& state, const std::wstring& path);

// What counts as a change of the window's scene for the autosave clock.
uint64_t scene_change_count(const ViewerState& state);
// Starts (or restarts) the autosave clock: nothing changed since now (the
// window's scene_change_count `change`), no autosave yet, the timer running.
// `files` is the window's (s.scene_files).
void start_autosave_clock(SceneFileRecords& files, uint64_t change, HWND window);

// The autosave clock, on the window's timer: a change seen marks the scene
// dirty; when an autosave is due it is written on a detached job. A job
// that wrote nothing marks the scene dirty again (VWM_AUTOSAVED), so the
// next due time tries again. The records are the window's (s.scene_files,
// s.file_records, s.display_panel).
void autosave_tick(ViewerState& state, HWND window, int64_t now_ms);
void autosave_finished(SceneFileRecords& scene_files, FileRecords& files, DisplayPanel& panel, bool written);

// VWM_SCENE_BOX, VWM_RECOVERED_SCENE, VWM_SAVED and VWM_AUTOSAVED; true
// when taken.
bool handle_scene_message(ViewerState& state, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tarnwick::dopus
