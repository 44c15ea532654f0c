// Single-id switches of the panel dispatch: the timeline dock's transport,
// the timeline settings (`timeline_ids`, `timing_ids`) and the small ids of the
// cards (close, the light kinds to place, the together options, the library
// cards). Each sets `claimed` when the id is one of its own and returns the
// press's answer (true: handled, also when there was nothing to do).
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "tarnwick/scene/timeline_clock.h"

namespace tarnwick::dopus {

struct ViewerState;

// The timeline settings after one press of "Preview range", "Loop", a
// frame-rate chip, "Frames" or "Timecode" on `t` (the frame-rate chips
// convert the range and the preview range through seconds at the old rate to
// the nearest frames at the new one; "Loop" cycles the loop mode
// once -> ping-pong -> loop -> once); `t` unchanged for other ids.
TimelineSettings timeline_after_press(const TimelineSettings& t, uint32_t id);

// The seven transport buttons, "First frame" .. "Last frame".
bool transport_table(ViewerState& state, HWND window, uint32_t id, bool& claimed);
// "Preview range", "Loop", "Fit the range" and the Timing sheet's buttons.
bool timeline_settings_table(ViewerState& state, HWND window, uint32_t id, bool& claimed);
// 10, 11, 13, 17, 18, 28, 33, 34, 150, 298, 428, 473, 476, 495, 500, 511,
// 579, 634, 635, 699 .. 701, 704, 708, 711, 715, 716, 719, 720 .. 723, the
// lens controls (286, 703 and the lens chips, which the panel takes first),
// the sprite cards' switches, the switches whose option the panel keeps
// (147, 341, 590, 637, 717, 848) and the print cards' "Show overhangs",
// "Cut" and "Show thin walls".
bool card_switch_table(ViewerState& state, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
