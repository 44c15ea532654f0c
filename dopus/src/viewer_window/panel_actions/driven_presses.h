// Driven values pressed into the panel and written into the lights: the
// (key-target id, value) pairs an evaluation of the animation yields
// (anim/driven_values.h, anim/light_drivers.h) press or move panel controls
// through the panel-action dispatch, and write rig-light and placed-light
// values into their records. The animation reaches it through the
// follow-up the window procedure installs (state/anim_follow_ups.h).
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "viewer_window/state/driven_values_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// Applies the pairs in list order; ids the panel does not know are skipped.
// A toggle, a choice or a slider is pressed as the user would press it
// (without keying it), a colour component set; a rig light's fields
// (kDrivenRigLightBase) go into the panel's rig and a placed light's
// (kDrivenSceneLightBase) into its object, which is composed again.
DrivenOutcome press_driven_values(ViewerState& state, HWND window, const std::vector<std::pair<int32_t, float>>& pairs);

}  // namespace tarnwick::dopus
