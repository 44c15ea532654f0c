// The records the window state keeps for viewer_window/scene_tree/scene_tree.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/panels/display/scene_list.h"

namespace tarnwick::dopus {

// Row codes beyond the object indices (0 .. 0xFFFF).
inline constexpr int32_t kStudioRowCode = 0x10000;
inline constexpr int32_t kRigLightRowCode = 0x10003;  // three rows
inline constexpr int32_t kWorldRowCode = 0x10000000;
inline constexpr int32_t kCameraRowCode = kCameraRowBase;  // eight rows

// What the window keeps for the tree. The objects it removes join the
// window's removed objects (ViewerState::removed_objects).
struct SceneTreeState {
    int32_t selected_special_row = -1;
};

// Part of a row a press hit: 1 the label, 2 the visibility mark, 3 the
// row's second mark, 5 the remove mark.
struct ScenePress {
    int32_t row = -1;
    int32_t part = 0;
};

}  // namespace tarnwick::dopus
