// The scene card's list of the saved scenes the shown model stands in: the
// scene files of the export folder whose objects include the model, listed
// on a detached job and handed back with VWM_SCENE_LIST. The list is asked
// again whenever a model is shown, a scene is saved or a scene file arrives;
// only a change of model empties it first. Warning "scene: no thread to
// list the scenes this model stands in" when no job can start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tarnwick/composition/scene_files/autosave.h"
#include "viewer_window/state/content_kind.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct SceneFileRecords;
struct ViewerState;

// The job's answer: the model it was listed for and the scenes found.
struct SceneListRecord {
    std::wstring model_path;
    std::vector<SceneFileEntry> entries;
};

// Starts the listing for the shown model (a model pane with a file), or
// empties the list when there is none.
// `kind` and `file_path` are the window's shown content and file.
void sync_scene_list(ContentKind kind, const std::wstring& file_path, SceneFileRecords& files, DisplayPanel& panel,
                     HWND window);
// The scene card shows the listed scenes' names.
void refresh_scene_list(const SceneFileRecords& files, DisplayPanel& panel);
// VWM_SCENE_LIST: the list taken when it was made for the model still
// listed; else dropped. The record is freed either way.
void scene_list_landed(const std::wstring& file_path, SceneFileRecords& files, DisplayPanel& panel, HWND window,
                       LPARAM lparam);

}  // namespace tarnwick::dopus
