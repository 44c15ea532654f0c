// The outliner: the window's scene objects as the flat, indented list of
// rows the side panel's tree draws, every object followed by its subtree.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

struct ViewerState;

struct OutlinerRow {
    std::wstring name;       // the given name, else the default name
    std::wstring secondary;  // under a group: the stem of the object's file
    int32_t index = -1;      // into the scene objects
    int32_t depth = 0;
    bool expandable = false;  // has children or is a group
    bool open = false;
    bool hidden = false;
    int32_t child_count = 0;
    bool removable = false;  // a whole object other than the opened file
    std::wstring action;     // "Remove from the scene" when removable
};

// Objects nested this deep or deeper (and what is under them) are not listed.
inline constexpr int32_t kOutlinerDepthLimit = 64;

// The rows of `objects` in pre-order; an object whose parent is out of the
// list is a root. Empty for no objects.
std::vector<OutlinerRow> outliner_rows(std::span<const SceneObjectSource> objects);
std::vector<OutlinerRow> outliner_rows(const ViewerState& s);

// sync_outliner, which hands the rows to the display panel's scene list, is
// declared in state/window_hooks.h (the rig folder calls it).

}  // namespace tarnwick::dopus
