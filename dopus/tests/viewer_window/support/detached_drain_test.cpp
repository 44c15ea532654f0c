// Window tests end their process only after the detached jobs their windows
// started (help, libraries, thumbnails) have finished: a process that ends
// under a running job tears its statics down beneath it, which crashed or
// hung test programs after every test had passed.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "viewer_window/support/detached_drain.h"
#include "viewer_window/support/own_user_store.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(DetachedJobs, CountedFromTheStartUntilTheirCapturesAreGone) {
    const size_t before = detached_jobs_running();
    std::atomic<bool> release{false};
    std::atomic<bool> captures_gone{false};
    struct Capture {
        std::atomic<bool>* gone;
        ~Capture() {
            if (gone) gone->store(true);
        }
    };
    std::shared_ptr<Capture> capture(new Capture{&captures_gone});
    ASSERT_TRUE(run_detached([&release, capture] {
        while (!release.load()) Sleep(1);
    }));
    capture.reset();
    EXPECT_EQ(detached_jobs_running(), before + 1);
    release.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (detached_jobs_running() != before && std::chrono::steady_clock::now() < until) Sleep(5);
    EXPECT_EQ(detached_jobs_running(), before);
    EXPECT_TRUE(captures_gone.load());

    // A job no thread and no pool would take is not counted as running.
    set_detached_faults(detached_fault_thread | detached_fault_pool);
    EXPECT_FALSE(run_detached([] {}));
    set_detached_faults(0);
    EXPECT_EQ(detached_jobs_running(), before);
}

}  // namespace
