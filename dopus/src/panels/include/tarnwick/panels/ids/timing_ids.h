// The control ids of the Timing sheet, shared by the panel that builds the
// sheet and the window that handles its presses. The sheet opens from the
// Timeline card's "Timing" button, which carries the sheet's own id.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::timing_ids {

enum : int32_t {
    kSheet = 567,
    kRateBase = 569,  // the frame-rate buttons: base + index, index below kRateCount
    kFrames = 575,
    kTimecode = 576,
    kFilesRange = 577,
};

inline constexpr int32_t kRateCount = 6;
// The frame rates the rate buttons set, in button order.
inline constexpr int32_t kRates[kRateCount] = {24, 25, 30, 48, 50, 60};

}  // namespace tarnwick::dopus::timing_ids
