// A test's temporary folders are removed only once the records posted into
// them have landed. A window's record writers outlive the window by design:
// its close hands its last records (scene record, setup, pending settings)
// to their writers and does not wait, and a writer's worker holds its own
// reference until it has written what waits. A test that destroys its window
// and leaves its scope at once would otherwise remove the folder under such
// a write; under wine that removal has been seen to block in a file lookup
// until the test was killed. Included through detached_drain.h by every
// program that opens windows.
#pragma once

#include <cstdint>

#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "test_support.h"

namespace tarnwick::dopus::testing {

// How long a folder's removal waits for the writes in flight; a write that
// takes longer is stuck, and the removal goes ahead.
inline constexpr uint32_t kRecordLandingMs = 15000;

// Waits for every record that has a worker to be written. Records of
// writers whose worker could not start are not waited for: nothing writes
// them until a later post. The wait every TempDir of these programs runs.
inline void let_record_writes_land() {
    InJobScope waiting;
    wait_for_pending_writes(kRecordLandingMs);
}

inline const bool record_writes_land_before_removal =
    (tw_test::set_folder_removal_wait(&let_record_writes_land), true);

}  // namespace tarnwick::dopus::testing
