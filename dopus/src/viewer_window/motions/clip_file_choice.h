// The clip card's "Add a clip file": the user picks a motion file, whose
// clip the caller makes onto the shown model (motions/motion_making.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tarnwick::dopus {

// Raises the open chooser "Add a clip" with the one file type "Motion files"
// (bvh, fbx, glb, gltf) and gives the chosen file; none when nothing was
// chosen (dismissed, or no chooser could be raised).
std::optional<std::wstring> choose_clip_file(HWND window);

}  // namespace tarnwick::dopus
