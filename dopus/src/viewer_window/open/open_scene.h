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
#include <vector>

#include "composition/scene_files/scene_file.h"

namespace tarnwick::dopus {

struct ViewerState;
struct SceneArrival;

// The message the autosave job posts: wParam 1 when nothing was written.
inline constexpr UINT VWM_AUTOSAVED = 0x1467;
// The autosave clock's period on its window timer (kSceneAutosaveTimer).
inline constexpr UINT kSceneAutosavePeriodMs = 1000;

// ".twscene" at the end, in any letter case.
bool is_scene_file_path(std::wstring_view path);

// "Scene loaded." with nothing missing; else "Could not find <first>", and
// " and <n> more" for the others.
std::string scene_loaded_notice(const std::vector<std::wstring>& missing);

// Starts the scene job: reads `path` (or takes `given` when the path is
// empty), builds its objects for the pane and posts VWM_SCENE_BOX. A newer
// open replaces it. False when no thread could be had.
bool open_scene_detached(ViewerState& state, HWND window, const std::wstring& path,
                         std::shared_ptr<const SceneFileLoad> given, bool clean);

// VWM_SCENE_BOX: takes the built scene and adopts it (a file that did not
// read shows the reader's text).
void scene_arrived(ViewerState& state, HWND window);

// Replaces the object list by the built objects and composes them; true
// when the composition started. `from_file` for a scene the user opened;
// false for a remembered arrangement (no notices then).
bool adopt_built_scene(ViewerState& state, HWND window, SceneArrival& built, bool from_file, bool clean);

// After the composition of an opened scene: the file's view, rig, timeline
// and camera, then the notice and the log line.
void adopt_scene_file(ViewerState& state, HWND window, const SceneFileLoad& load,
                      const std::vector<std::wstring>& missing);

// The open chooser for scene files; the chosen one goes the scene road.
void choose_scene_to_open(ViewerState& state, HWND window);

// The window's scene as a scene state (the panel's view with the object
// list) and its save to `path`; false when the write failed.
SceneState window_scene_state(const ViewerState& state);
bool save_window_scene(ViewerState& state, const std::wstring& path);

// The autosave clock, on the window's timer: a change seen marks the scene
// dirty; when an autosave is due it is written on a detached job. A job
// that wrote nothing marks the scene dirty again (VWM_AUTOSAVED), so the
// next due time tries again.
void autosave_tick(ViewerState& state, HWND window, int64_t now_ms);
void autosave_finished(ViewerState& state, HWND window, bool written);

// VWM_SCENE_BOX and VWM_AUTOSAVED; true when taken.
bool handle_scene_message(ViewerState& state, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tarnwick::dopus
