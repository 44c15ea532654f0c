// A click on the model pane that no handle, drag or panel took: a scene
// camera's marker under the pointer selects that camera's row of the scene
// list; otherwise the object drawn under it becomes the picked object (none
// when the click missed). Each pick logs INFO "scene: picked object <node>
// -> node <object> (<name>)" with the node the pointer's ray hit (-1 for
// none), the object that node belongs to and its name ("nothing" without
// one; a piece without a name of its own by its file's name).
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// True when something is picked or selected now. False (nothing done)
// without a model with geometry or a pane of some size.
bool pick_at(ViewerState& state, HWND window, int32_t x, int32_t y);

}  // namespace tarnwick::dopus
