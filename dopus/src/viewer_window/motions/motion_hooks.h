// The animation calls the motions make that belong to the clip playback and
// the animation record: selecting the clip that plays and autosaving the
// document. Until those units land, motion_hooks_stubs.cpp stands in (the
// clip chosen with the playback's timing taken from it; no autosave).
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// Makes clip `index` of the shown scene the one that plays.
void select_anim_clip(ViewerState& s, int32_t index);
// Posts the model's animation document to its writer.
void save_animation(ViewerState& s);

}  // namespace tarnwick::dopus
