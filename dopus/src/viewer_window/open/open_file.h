// The door through which a path reaches a viewer window's pane: a dropped
// file, the host's load message, the control verb, the demo scene and the
// panel's own buttons all end in open_file, which parks the open while the
// window is not ready and otherwise starts the decode (decode_into_pane).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tarnwick/viewer_records/composition/composition_records.h"
#include "viewer_window/state/file_name.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

struct OpenRecords;
struct SceneBox;
struct SceneFileRecords;
struct ViewerState;

// open_file is declared in state/window_hooks.h (the cards reopen a picture
// through it).

// The window's settings have arrived: opens no longer wait.
bool window_ready(const ViewerState& state);

// Records the name, extension key and size 0 of the file about to be shown,
// and tells the crash reporter.
void note_current_file(OpenRecords& opening, const wchar_t* path);

// The window became ready (its settings arrived): the parked open, when
// there is one, runs now. When it cannot start, the last-open outcome is
// cleared.
void run_parked_open(ViewerState& state, HWND window);

// Opens entry `index` of the scene files listed for the shown model (the
// scenes card's tiles) as a scene, read on a job of its own; an index
// outside the list does nothing (false), as does a job that cannot start.
// `files` and `box` are the window's (s.scene_files, s.scene_box), the
// scene built over `base_file` (scene_base_file, open/open_scene.h).
bool open_listed_scene(SceneFileRecords& files, const std::shared_ptr<SceneBox>& box, HWND window,
                       const std::wstring& base_file, int32_t index);

}  // namespace tarnwick::dopus
