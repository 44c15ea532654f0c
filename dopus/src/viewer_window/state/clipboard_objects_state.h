// The records the window state keeps for viewer_window/scene_edits/clipboard_objects.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/ui/track_rows.h"

namespace tarnwick::dopus {

struct WindowClipboard {
    std::vector<SceneObjectSource> copied_objects;  // the copied object first
    Bounds copied_bounds;
    int32_t paste_count = 0;  // pastes since the last copy of objects
    bool holds_keys = false;  // the last copy was of animation keys
    std::vector<::tarnwick::ui::KeyCopy> copied_keys;  // times relative to the first
};

struct PickedCopy {
    std::vector<SceneObjectSource> objects;  // links relative to this list
    Bounds bounds;                           // their world box
};

// How many dissolved groups are remembered.
inline constexpr size_t kDissolvedGroupsKept = 16;

}  // namespace tarnwick::dopus
