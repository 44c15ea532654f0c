// The run queue: shot-template runs produced one after another on a hidden
// serving viewer (the runner), so the viewer the user works in stays free.
// Process-wide: every window of a process shares it. Each run is written to
// the runs folder before it is queued, so runs outlive their process: the
// next viewer program takes up the runs whose queuing process has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tarnwick/viewer/runs/run_files.h"
#include "tarnwick/viewer_records/templates/script_records.h"

namespace tarnwick::dopus {

struct RunCounts {
    uint32_t waiting = 0, done = 0, failed = 0, stopped = 0;
};

// Writes the job file and queues the run (always consumed); false only when
// no worker could be started (the run stays queued for the next one).
bool enqueue_run(RunJob job);
// Cancels every run queued so far, the one in progress included.
void cancel_queued_runs();
RunCounts run_counts();
// Whether the run of this sequence number was cancelled (for the runner's
// watch; 0 is never cancelled).
bool run_is_cancelled(uint64_t sequence);

// Queues the runs in `folder` left by processes that ended (oldest script
// first), each under its claim, then sweeps the folder. `may_take`, when
// given, is asked of each run's script before it is claimed. Returns the
// number taken up.
size_t take_up_orphan_runs(const std::wstring& folder,
                           const std::function<bool(const std::wstring& script)>& may_take = {});

}  // namespace tarnwick::dopus
