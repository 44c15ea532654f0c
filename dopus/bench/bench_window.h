// What the benchmarks that time a live viewer window share: a fresh window
// once its settings are read, the time since a moment, and a median.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// -1 for no runs.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// A 640 x 480 viewer window ready to open files; null when it was not ready
// within 20 seconds.
inline HWND ready_window() {
    HWND w = testing::make_viewer_window(0, 640, 480);
    ViewerState* s = viewer_state_of(w);
    if (!s || !testing::pump_until([s] { return s->opening.ready; }, 20000)) return nullptr;
    return w;
}

// The pane shows a frame rendered from the model or scene it holds now.
inline bool painted(const ViewerState& s) {
    return s.content_kind == ContentKind::model && !s.pending_open && !composition_in_flight(s) && s.shown_frame &&
           s.scene.scene_id != 0 && s.pane_frame.prepared_scene_id == s.scene.scene_id;
}

}  // namespace tarnwick::dopus::bench
