// The window's side of weight painting's background work, over the members
// the window's state holds for it: `weight_painting`, `paint_surface` (the
// surface task's future and the surface once taken, a PaintSurfaceSlot),
// `paint_workers` (the weight-view job's shared stop state, stopped with
// stop()) and `busy_mode` (busy_modes::kWeightPainting while weight
// painting). Templates over the state so that they are made where the
// surface record is complete.
#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/busy_modes.h"
#include "viewer_window/state/paint_surface.h"

namespace tarnwick::dopus {

namespace paint_detail {
template <typename Surface>
Surface surface_of(const PaintSurfaceSlot<Surface>&);
template <typename State>
using SurfaceOf = decltype(surface_of(std::declval<State&>().paint_surface));
}  // namespace paint_detail

// Starting weight painting's surface task, in this order: the snapshot of
// `model`, the surface taken earlier released, a valid older task abandoned
// (to a release job, never waited for here), the new task started. `build`
// (const Scene&) -> the surface record runs on the task's thread.
template <typename State, typename Build>
void start_paint_surface_task(State& state, const Scene& model, Build build) {
    using Surface = paint_detail::SurfaceOf<State>;
    std::shared_ptr<const Scene> snapshot = make_paint_snapshot(model);
    state.paint_surface.taken = nullptr;
    abandon_paint_surface(state.paint_surface.building);
    state.paint_surface.building = start_paint_surface<Surface>(std::move(snapshot), std::move(build));
}

// The surface for a brush dab: null while the task still builds (the dab
// does nothing) and after a failed build, which is reported, not thrown.
template <typename State>
auto take_ready_paint_surface(State& state) {
    return take_ready_paint_surface(state.paint_surface.building, state.paint_surface.taken);
}

// Leaving weight painting, only when it is on: the flag cleared, the
// weight-view job stopped, the surface released and the task abandoned, the
// painting state reset by `reset_painting` (called with no arguments), and
// the busy mode cleared when it is weight painting's.
template <typename State, typename Reset>
bool leave_weight_paint(State& state, Reset reset_painting) {
    if (!state.weight_painting) return false;
    state.weight_painting = false;
    if (state.paint_workers) state.paint_workers->stop();
    state.paint_surface.taken = nullptr;
    abandon_paint_surface(state.paint_surface.building);
    reset_painting();
    if (state.busy_mode == busy_modes::kWeightPainting) state.busy_mode = busy_modes::kNone;
    return true;
}

// The completion callback given to the weight-view job: posts the bare
// VWM_WEIGHT_VIEW_READY on the job's thread and does nothing else.
inline std::function<void()> weight_view_ready_notifier(HWND window) {
    return [window] { post_notice(window, VWM_WEIGHT_VIEW_READY); };
}

}  // namespace tarnwick::dopus
