// The window's edited clip: the keys of its animation document baked into
// the shown model's clip list, chosen for playback, before an export and
// after edits or history steps that change keys.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// Nothing unless the pane shows a model and the tracks hold a key. The
// baked clip ("Edited: " and its base clip's name) replaces the one baked
// before or is inserted before the chosen clip; it becomes the chosen clip,
// the panel's clip list follows with it picked, and the playhead is held
// inside the timeline's play range.
void bake_edited_clip(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
