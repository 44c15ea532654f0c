// The control ids of the Cameras sheet, shared by the panel that builds the
// sheet and the window that handles its presses. The sheet opens from the
// Timeline card's "Cameras" button, which carries the sheet's own id.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::cameras_ids {

enum : int32_t {
    kSheet = 526,
    kAddCamera = 517,
    kKeyCamera = 518,
    kLookThrough = 520,
    kName = 521,  // the name field: its text is taken with the panel's edits
    kRemove = 522,
    kAimAtSelected = 523,
    kCameraButtonBase = 530,  // camera n's button: base + n, n below kMostCameras
};

// The card keeps at most this many cameras, so the buttons end at 537.
inline constexpr int32_t kMostCameras = 8;

}  // namespace tarnwick::dopus::cameras_ids
