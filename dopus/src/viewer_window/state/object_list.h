// The window's object list as every folder that edits the scene begins it:
// the shown model's file as its first object. UI thread only.
#pragma once

namespace tarnwick::dopus {

struct ViewerState;

// The shown file becomes the first object when the list is empty and a
// model is shown. False when there is still no list afterwards.
bool seed_scene_objects(ViewerState& state);

}  // namespace tarnwick::dopus
