// Placing a clip on the shown model: whether it travels (its root motion
// kept) or plays in place, and how large the model gets at its end. The
// clip is measured on a detached job over a snapshot of the model; callers
// that need the answer wait as continuations, which the latest answer
// calls (VWM_CLIP_PLACED), a cancel calls with false. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tarnwick/base/vec.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/state/clip_placement_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// Measures clip `clip` for `place`: `done` (may be empty) joins the
// waiters, and a job is started on a snapshot of the model holding only
// that clip; with no thread the work runs here and the waiters are called
// at once. A clip the model does not have calls `done` with an empty box
// and false and starts nothing. `retry`: the retry count is kept.
void place_clip(ViewerState& state, HWND window, uint32_t clip, ClipPlace place, ClipPlaceDone done,
                bool retry = false);

// How the window places a clip: as it moves until the user sets the card's
// travel toggle, then on the spot or with its root motion as the toggle says.
ClipPlace window_clip_place(const ViewerState& state);

// VWM_CLIP_PLACED: only the latest request's answer is taken. While the
// clip and the model are still those measured, a changed root track goes
// into the model's clip, the card's travel toggle follows a clip-decided
// placement of the current clip (unless pinned), and the waiters are
// called with the bounds. Otherwise the clip is measured again, at most
// three tries, then the placement is cancelled.
void clip_placed(ViewerState& state, HWND window, LPARAM lparam);

// A late answer is dropped from now on, and the waiters are called with an
// empty box and false.
void cancel_clip_placement(ViewerState& state);

}  // namespace tarnwick::dopus
