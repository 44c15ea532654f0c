// The run writer's results on their way back to the window that produces
// the run (capture/shot_runs.h takes them).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "viewer_window/state/run_writer.h"

namespace tarnwick::dopus {

// Posts the result to the window as VWM_SHOT_RUN on the calling (the
// writer's) thread: a result of kind 3 is offered up to 50 times, 20 ms
// apart, while the window exists, any other once; a result never posted is
// freed. The closure the run writer is handed calls it.
void post_shot_run_result(HWND window, std::unique_ptr<RunWriteResult> result);
std::function<void(std::unique_ptr<RunWriteResult>)> shot_run_result_poster(HWND window);

}  // namespace tarnwick::dopus
