// A test program that opens windows ends only after the detached jobs its
// windows started (help, libraries, thumbnails, the presenters' workers)
// have finished: a process that ends under a running job tears its statics
// down beneath it, which crashed, hung or killed test programs after every
// test had passed. Included by one test file of each such program.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include "tarnwick/base/detached_work.h"
#include "viewer_window/support/record_writes_landed.h"

namespace tarnwick::dopus::testing {

// The windows a test left open (an Activity window a queued run opened, a
// host frame) are destroyed first: their presenters' workers end only with
// them. Then the jobs are waited for.
class DetachedJobsDrained : public ::testing::Environment {
public:
    void TearDown() override {
        close_thread_windows();
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        wait_for_detached_jobs(20000);
    }
};

inline ::testing::Environment* const detached_jobs_drained =
    ::testing::AddGlobalTestEnvironment(new DetachedJobsDrained);

}  // namespace tarnwick::dopus::testing
