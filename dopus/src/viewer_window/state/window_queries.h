// Small services of the viewer window that the composition, animation and
// opening code call: questions about the shown model's clips, the list row
// of an object id, and the pane's size in one word.
#pragma once

#include <windows.h>

#include <cstdint>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct ViewerState;

// The pane shows a model and its current clip has frames.
bool animated_clip_shown(const ViewerState& state);

// The scene's bounds posed at the clip's thumbnail frame (frame / 30
// seconds); the static bounds for a clip index that is not the scene's.
Bounds posed_thumbnail_bounds(const Scene& scene, int32_t clip);

// The list row of the object with `id` (a piece maps to its group's row),
// -1 when there is none; with no objects at all, 0 when `id` is the window's
// next object id, else -1.
int64_t object_row_of_id(const ViewerState& state, int32_t id);

// The pane's client width in the low 32 bits, its height in the high 32.
uint64_t pane_size_packed(HWND window);

}  // namespace tarnwick::dopus
