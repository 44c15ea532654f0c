/*
 * Checks the life of a CaptureJob: start runs a closure away from the calling thread, on_done
 * fires when it ends, and take hands over the product and makes the job idle again. The cases are
 * a normal run, a take before the end, and a closure that throws. Completions is the meeting point
 * between the job's callback and the waiting test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tarnwick/viewer_records/capture/capture_job.h"

namespace tarnwick::dopus {
namespace {

// Counts the completion callbacks and lets a test wait for one.
struct Completions {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    void add() {
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        changed.notify_all();
    }
    // Waits for a running total, not for the next call. The predicate is tested before sleeping,
    // so a completion that came earlier still counts, and after ten seconds the result is false
    // instead of a hang.
    bool wait_for(int n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return count >= n; });
    }
};

TEST(CaptureJob, HandsTheProductBackOnce) {
    auto done = std::make_shared<Completions>();
    CaptureJob job;
    // Set before start, since a short closure may end at once. The callback holds the counter by
    // shared_ptr, so a late call still finds it alive.
    job.on_done = [done] { done->add(); };
    ASSERT_TRUE(job.start([](const std::atomic<bool>&) {
        CaptureProduct p;
        p.width = 4;
        p.encoded = {1, 2, 3};
        p.status = CaptureStatus::Done;
        return p;
    }));
    // Refused even if the first closure has already ended, because its product has not been taken.
    EXPECT_FALSE(job.start([](const std::atomic<bool>&) { return CaptureProduct{}; }));  // one at a time
    ASSERT_TRUE(done->wait_for(1));
    EXPECT_TRUE(job.finished());
    const CaptureProduct p = job.take();
    EXPECT_EQ(p.status, CaptureStatus::Done);
    EXPECT_EQ(p.width, 4u);
    EXPECT_EQ(p.encoded.size(), 3u);
    EXPECT_EQ(job.state, nullptr);
    EXPECT_EQ(job.take().status, CaptureStatus::Nothing);
    EXPECT_FALSE(job.start(nullptr));
}

TEST(CaptureJob, TakingBeforeTheEndCancels) {
    auto done = std::make_shared<Completions>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
    CaptureJob job;
    job.on_done = [done] { done->add(); };
    ASSERT_TRUE(job.start([release, saw_cancel](const std::atomic<bool>& cancel) {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        saw_cancel->store(cancel.load());
        CaptureProduct p;
        p.status = CaptureStatus::Done;
        return p;
    }));
    // The closure is still waiting for release, so this take is certain to come before the end.
    EXPECT_EQ(job.take().status, CaptureStatus::Nothing);
    EXPECT_EQ(job.state, nullptr);  // idle again: a new capture may start
    release->store(true);
    ASSERT_TRUE(done->wait_for(1));  // the late completion still fires
    EXPECT_TRUE(saw_cancel->load());
    EXPECT_EQ(job.take().status, CaptureStatus::Nothing);
}

TEST(CaptureJob, AThrowingClosureGivesNothingAndStillCompletes) {
    auto done = std::make_shared<Completions>();
    CaptureJob job;
    job.on_done = [done] { done->add(); };
    // The return type is spelled out because a body that only throws would be deduced as void.
    ASSERT_TRUE(job.start([](const std::atomic<bool>&) -> CaptureProduct { throw std::runtime_error("no"); }));
    ASSERT_TRUE(done->wait_for(1));
    EXPECT_EQ(job.take().status, CaptureStatus::Nothing);
}

}  // namespace
}  // namespace tarnwick::dopus
