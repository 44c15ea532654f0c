// The records the window state keeps for viewer_window/pane/view_operations.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick::dopus {

inline constexpr size_t kLandmarkPointLimit = 5;

struct PaneViewState {
    std::vector<Vec3> landmark_points;  // at most five surface points
    bool landmark_mode = false;
};

inline constexpr int32_t kViewPresetCount = 8;

struct ReducedSize {
    bool reduced = false;
    uint32_t width = 0, height = 0;
};

// How a joint's turning ring stands in the view: `facing` is how squarely
// the axis points along the line of sight (|cos|, 1 face-on), and (cosine,
// sine) the axis's direction across the screen (right, up), 1 and 0 when
// the axis points straight at the viewer. A joint at the eye keeps the
// defaults (1, 0, 1).
struct RingOrientation {
    float cosine = 1, sine = 0, facing = 1;
};

}  // namespace tarnwick::dopus
