// The window's busy mode (ViewerState::busy_mode): none, or weight painting.
// History steps are taken only while it is none. Its own header, since the
// weight painting templates (tasks/paint_workers.h) set it on a state they
// do not include.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::busy_modes {

enum : int32_t {
    kNone = 0,
    kWeightPainting = 17,
};

}  // namespace tarnwick::dopus::busy_modes
