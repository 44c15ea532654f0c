// The control ids of the Animation file sheet, shared by the panel that
// builds the sheet and the window that handles its presses. The sheet opens
// from the Timeline card's "Animation file" button, which carries the
// sheet's own id.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::anim_file_ids {

enum : int32_t {
    kSheet = 856,
    kSaveAnimation = 857,
    kLoadAnimation = 858,
};

}  // namespace tarnwick::dopus::anim_file_ids
