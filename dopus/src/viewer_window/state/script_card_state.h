// What a viewer window keeps beside the scripts card and the notebook: the
// listed scripts, the tile last pressed, the notebook's file, title and the
// text as last opened or saved, the names section runs made, and the
// question pending before unsaved text is replaced.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "viewer_window/state/script_runs_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// One listed script: a file of the scripts folder or of opened.txt, or one
// that ships with the program (then it carries its text and no path).
struct ScriptEntry {
    std::wstring name;
    std::wstring path;
    std::string text;
    bool shipped = false;
};

struct ScriptCardState {
    std::vector<ScriptEntry> entries;
    std::wstring listed_folder;
    uint64_t list_generation = 0;
    std::wstring pressed_key;

    std::wstring notebook_path;
    std::wstring notebook_name;
    std::wstring notebook_saved_text;
    bool notebook_shown = false;
    std::vector<ScriptName> section_names;
    bool question_showing = false;
    std::function<void(ViewerState&, HWND)> continuation;

    // The tile that takes the next pane picture as its thumbnail, and the
    // presented-frame count that must be passed first.
    std::wstring pending_thumb_script;
    uint64_t pending_thumb_frame = 0;

    // Named runs so far, each note's "[n] " (note_script_run).
    uint64_t run_counter = 0;
};

}  // namespace tarnwick::dopus
