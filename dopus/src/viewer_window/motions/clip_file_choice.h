// The clip card's "Add a clip file": the user picks a motion file and
// its clip is made onto the shown model.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct MotionMaking;
struct ViewerState;

// Raises the open chooser "Add a clip" with the one file type "Motion files"
// (bvh, fbx, glb, gltf); a chosen file's clip is made onto the shown model
// under the file's stem and that answer is returned. True when nothing was
// chosen (dismissed, or no chooser could be raised).
bool choose_clip_file(const ViewerState& state, MotionMaking& motions, HWND window);

}  // namespace tarnwick::dopus
