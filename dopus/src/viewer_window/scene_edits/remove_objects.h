// Removing the picked object from the scene with the Delete key: any whole
// object but the opened file (entry 0) that nothing follows and that has no
// pieces. The scene is composed again without it; the adopted composition
// is one undo step. A composition that is refused at once puts the object
// back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

struct ViewerState;

// True when object `index` may be removed from the list.
bool object_removable(const std::vector<SceneObjectSource>& objects, int32_t index);

// Removes the picked object of a model pane; false (nothing changed) when
// nothing removable is picked or the composition was refused.
bool remove_picked_object(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
