// A setup's recording, capture and sprite-sheet values as the viewer's own
// settings, each held to the range the recordings and sheets work with.
#pragma once

#include <cstdint>

#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/stores/viewer_settings.h"

namespace tarnwick::dopus {

// Turntable frames 1 .. 100000, reverse and rate copied, lighting only when
// below 2; fps 1 .. 120; format and size only when below 4; a samples band
// outside 0 .. 2 becomes 1 (the answer is then false, for the caller's log
// line); capture scale 1 .. 4 and its three switches copied; sprite
// directions only when below 3, frames 2 .. 24, cell 6 .. 11, maps and side
// files their low four bits, pitch 0 .. 90 degrees (a value that is not a
// number leaves the setting), padding at most 64, the switches copied.
bool copy_setup_settings(const SceneState& setup, ViewerSettings& settings);

// The other way: each of those settings that is set (not -1) into the
// setup, so a setup kept now brings them back as they are.
void settings_into_setup(const ViewerSettings& settings, SceneState& setup);

}  // namespace tarnwick::dopus
