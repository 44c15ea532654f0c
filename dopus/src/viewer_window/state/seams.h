// Stand-ins for the records the viewer state holds whose own units are not in
// the tree yet. Each is the least that keeps the state's shape and its
// destruction order: an empty record, or one with just the flag or call the
// teardown needs. ViewerState names every such type through the aliases at
// the end of this file, so that the real record replaces a stand-in by
// changing one alias and deleting its stand-in here.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/viewer_records/capture/capture_job.h"
#include "tarnwick/viewer/probe_job.h"
#include "tarnwick/viewer/walk_ground.h"
#include "tarnwick/viewer_records/rig/autorig_job.h"
#include "tarnwick/viewer_records/rig/weight_view_job.h"
#include "viewer_window/state/run_writer.h"

namespace tarnwick::dopus::viewer_seams {

// --- subsystems whose jobs the window holds (their bodies come later) ---

// A job's shared state with a stop flag (recording, shot movie).
struct JobState {
    std::atomic<bool> stop{false};
};
// The recording's stop token: destroying it sets the recording's stop flag.
struct StopToken {
    std::shared_ptr<JobState> state;
    StopToken() = default;
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;
    ~StopToken() {
        if (state) state->stop.store(true);
    }
};
}  // namespace tarnwick::dopus::viewer_seams

namespace tarnwick::dopus {

using ViewerCaptureJob = CaptureJob;
using ViewerAutorigJob = AutorigJob;
using ViewerWalkGround = WalkGround;
using ViewerProbeJob = ProbeJob;
using ViewerRunWriter = RunWriter;
using ViewerJobState = viewer_seams::JobState;
using ViewerStopToken = viewer_seams::StopToken;
using ViewerPaintWorkers = WeightViewJob;

}  // namespace tarnwick::dopus
