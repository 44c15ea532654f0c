// The records the window state keeps for viewer_window/anim/clip_placement.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tarnwick/base/vec.h"
#include "viewer_window/state/driven_values_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// Called once with the model's bounds posed at the clip's end and whether
// the placement was answered (false: an empty box).
using ClipPlaceDone = std::function<void(ViewerState&, HWND, const Bounds&, bool)>;

struct ClipPlacing {
    std::vector<ClipPlaceDone> waiters;
    uint64_t generation = 0;  // of the latest request; older answers are dropped
    bool placing = false;     // a job is out
    uint32_t retries = 0;     // answers found stale for the model in a row
    bool travel_pinned = false;  // the user set the card's travel toggle by hand
};

}  // namespace tarnwick::dopus
