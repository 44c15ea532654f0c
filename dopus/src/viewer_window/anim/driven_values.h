// Animated values reaching the panel and the view: each evaluation of the
// animation hands a list of (key-target id, value) pairs to
// apply_driven_values (state/anim_follow_ups.h), which presses or moves
// panel controls through the dispatch and writes rig-light and placed-light
// values into their records; apply_animated_settings collects those pairs
// from the "Settings" channels (control targets) at the playhead. And the
// job that measures a clip before the window places it on the model
// (VWM_CLIP_PLACED). UI thread only, except the clip job's body.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "viewer_window/state/driven_values_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// The value pairs of the control channels at time t: one pair a distinct
// target id (first-seen order) that has keys, blended over the enabled,
// positively weighted tracks of group 0; ids whose channels carry no weight
// at t are left out.
std::vector<std::pair<int32_t, float>> animated_setting_values(const std::vector<Track>& tracks, float t);

// The settings channels at the playhead applied (nothing while an
// application runs, without a window, or with neither channels nor
// drivers), the drivers run and the panel's snapshot taken again; the time
// it took is kept in `settings_apply_last_us` and `settings_apply_max_us`.
void apply_animated_settings(ViewerState& state, HWND window);

// True when the clip carries the model away: its bounds over the clip grow
// on the ground beyond the first pose's bounds by more than half that
// pose's height.
bool clip_travels(const Scene& scene, size_t clip);

// The measuring job's body on its snapshot (the clip is clip 0): whether it
// travels, its root motion moved into the root track or put back, and the
// model's bounds at its last frame.
std::unique_ptr<ClipPlacement> measure_clip_placement(Scene snapshot, ClipPlace place,
                                                      const std::array<uint64_t, 6>& passed);

// Starts the measuring job; its record comes back with VWM_CLIP_PLACED (freed
// when the post fails). False when no thread could be had.
// `passed` is {request serial, clip index, clip identity, frame value,
// scene value, place}: the window takes the record only while the scene
// value still equals its scene revision.
bool start_clip_placing(HWND window, Scene snapshot, ClipPlace place, const std::array<uint64_t, 6>& passed);

// 324 "Play in place": the selected clip placed again for the panel's
// choice (in place when the toggle is on, else travelling), the toggle
// pinned as the user set it (anim/clip_placement); false without a clip.
bool place_clip_in_place(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
