// The boundary to the shot runner: starting a run for the shots card and
// the writer's result coming back. Until the runner is in the tree, the
// start in shot_run_link.cpp stands in: it records what it is handed and
// marks the run as going.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer_window/runs/run_writer.h"

namespace tarnwick::dopus {

struct ViewerState;


// What a run start was handed.
struct ShotRunStart {
    HWND window = nullptr;
    int32_t template_index = -1;
    std::u16string caption;
};

// Starts the shots card's run; false while a run is going.
bool start_shot_run(ViewerState& state, HWND window);
std::vector<ShotRunStart> shot_runs_started();
void forget_shot_runs_started();

// Posts the result to the window as VWM_SHOT_RUN on the calling (the
// writer's) thread: a result of kind 3 is offered up to 50 times, 20 ms
// apart, while the window exists, any other once; a result never posted is
// freed. The closure the run writer is handed calls it.
void post_shot_run_result(HWND window, std::unique_ptr<RunWriteResult> result);
std::function<void(std::unique_ptr<RunWriteResult>)> shot_run_result_poster(HWND window);

}  // namespace tarnwick::dopus
