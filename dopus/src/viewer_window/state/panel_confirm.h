// The request that waits for the user's consent: a press that must be
// confirmed sets one of these and shows the display panel's prompt; the
// prompt's OK button (control 469) serves the first that is set, in member
// order below, and its cancel button (470) empties them all.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tarnwick::dopus {

struct ViewerState;

struct PanelConfirm {
    std::function<void(ViewerState&, HWND)> action;  // empty when none waits
    bool running = false;                             // true only while `action` runs
    bool remove = false;                              // a scene object or a camera waits to be removed
    bool remove_camera = false;
    std::string remove_name;  // the camera's name
    int32_t remove_index = 0;  // the scene object's index, or the camera's
    int32_t remove_id = 0;     // the scene object's id (0 for a camera)
    bool clear_all_keys = false;
    bool key_everything = false;
    std::wstring open_path;  // a file waiting to replace the scene
    bool open_from_recent = false;

    // The remove state, the action and the open path emptied (a newer
    // request of another kind replaces them).
    void clear_others() {
        action = nullptr;
        remove = remove_camera = false;
        remove_name.clear();
        remove_index = remove_id = 0;
        open_path.clear();
        open_from_recent = false;
    }
    void clear_all() {
        clear_others();
        clear_all_keys = key_everything = false;
    }
};

}  // namespace tarnwick::dopus
