// The viewer settings as a new window adopts them from its seed: each value
// read from viewer.ini kept inside the range the window accepts for it. A
// value outside its range is clamped, or, where only listed values are
// accepted, set back to unset (-1) so that it leaves the window's current
// value alone.
#pragma once

#include <cstdint>

#include "tarnwick/stores/viewer_settings.h"

namespace tarnwick::dopus {

// The recording sample counts of the three bands a build offers.
inline constexpr int32_t record_band_samples[3] = {8, 32, 64};

struct SettingsInRange {
    ViewerSettings settings;
    // record_samples was set to a value that is no band; it became band 1
    // (32 samples) and the stored value is `stray_record_samples`.
    bool record_samples_replaced = false;
    int32_t stray_record_samples = -1;
};

SettingsInRange settings_in_range(const ViewerSettings& read);

}  // namespace tarnwick::dopus
