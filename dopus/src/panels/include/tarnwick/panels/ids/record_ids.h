// The control ids of the Record sheet, shared by the panel that builds the
// sheet and the window that handles its presses. The sheet opens from the
// Timeline card's "Record the animation" button, which carries the sheet's
// own id; its format, size and samples grids are families
// (motion_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::record_ids {

enum : int32_t {
    kRate = 275,
    kRecord = 401,  // also the pane menu's "Record the animation as ..." item
    kSheet = 684,
    kStart = 693,
    kEnd = 694,
};

}  // namespace tarnwick::dopus::record_ids
