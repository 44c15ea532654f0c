// Detached work on either platform body: jobs run once away from the caller,
// exceptions stay on the job's thread and are noted, and each refusal is
// told in its own words, with the closure released on the caller's thread
// when nothing takes it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "log_capture.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/program_end.h"

using namespace tarnwick;
using tw_test::eventually;
using tw_test::WarnLines;

namespace {

struct FaultScope {
    explicit FaultScope(uint32_t faults) { set_detached_faults(faults); }
    ~FaultScope() { set_detached_faults(0); }
};

}  // namespace

TEST(DetachedWork, RunsOnceOnAnotherThreadAndReleasesItsCaptures) {
    auto token = std::make_shared<int>(7);
    std::weak_ptr<int> watch = token;
    std::atomic<int> runs{0};
    std::atomic<bool> other_thread{false};
    const std::thread::id caller = std::this_thread::get_id();
    ASSERT_TRUE(run_detached([token = std::move(token), &runs, &other_thread, caller] {
        other_thread = std::this_thread::get_id() != caller;
        runs.fetch_add(1);
    }));
    ASSERT_TRUE(eventually([&] { return watch.expired(); }));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(other_thread.load());
}

// An empty closure and a throwing one: both are taken, neither reaches the
// caller, and each is noted through the boundary logger; a later job runs.
TEST(DetachedWork, ExceptionsAreNotedAndDropped) {
    WarnLines::get().take();
    EXPECT_TRUE(run_detached(std::function<void()>()));
    ASSERT_TRUE(eventually([] { return WarnLines::get().matching("boundary: detached job").size() == 1; }));
    EXPECT_NE(WarnLines::get().matching("bad_function_call").size(), 0u);

    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    EXPECT_TRUE(run_detached([token = std::move(token)] { throw std::runtime_error("the file vanished"); }));
    ASSERT_TRUE(eventually([] { return WarnLines::get().matching("boundary: detached job").size() == 2; }));
    EXPECT_EQ(WarnLines::get().matching("the file vanished").size(), 1u);
    EXPECT_TRUE(eventually([&] { return watch.expired(); }));

    std::atomic<bool> ran{false};
    EXPECT_TRUE(run_detached([&ran] { ran = true; }));
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(DetachedWork, EachRefusalIsToldAndTheFallbacksStillRun) {
    const std::string pin = "viewer: a background thread could not pin its module (GetLastError ";
    const std::string thread = "viewer: a background thread could not start (GetLastError ";
    const std::string pool = "viewer: the system pool refused the work too (GetLastError ";
    // A pooled job tries the pool first and a thread of its own after it.
    const std::string pool_first = "viewer: the system pool refused the work (GetLastError ";
    const std::string thread_after = "viewer: a background thread could not start either (GetLastError ";
    struct Case {
        bool (*run)(std::function<void()>);
        uint32_t faults;
        bool taken;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {run_detached, 0, true, {}},
        {run_detached, detached_fault_pin, true, {pin}},
        {run_detached, detached_fault_thread, true, {thread}},
        {run_detached, detached_fault_pin | detached_fault_thread, true, {pin, thread}},
        {run_detached, detached_fault_thread | detached_fault_pool, false, {thread, pool}},
        {run_detached, detached_fault_pin | detached_fault_thread | detached_fault_pool, false, {pin, thread, pool}},
        {run_pooled, 0, true, {}},
        {run_pooled, detached_fault_pin, true, {pin}},
        {run_pooled, detached_fault_thread, true, {}},
        {run_pooled, detached_fault_pool, true, {pool_first}},
        {run_pooled, detached_fault_thread | detached_fault_pool, false, {pool_first, thread_after}},
        {run_pooled, detached_fault_pin | detached_fault_thread | detached_fault_pool, false,
         {pin, pool_first, thread_after}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.run == run_pooled ? "pooled" : "detached") << ", faults " << c.faults);
        WarnLines::get().take();
        auto token = std::make_shared<int>(3);
        std::weak_ptr<int> watch = token;
        std::atomic<bool> ran{false};
        bool taken = false;
        {
            FaultScope faults(c.faults);
            taken = c.run([token = std::move(token), &ran] { ran = true; });
        }
        EXPECT_EQ(taken, c.taken);
        if (c.taken) {
            EXPECT_TRUE(eventually([&] { return ran.load() && watch.expired(); }));
        } else {
            // Released on this thread before run_detached returned.
            EXPECT_TRUE(watch.expired());
            EXPECT_FALSE(ran.load());
        }
        const std::vector<std::string> lines = WarnLines::get().take();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
    }
}

namespace {

std::atomic<int> g_job_threads_ended{0};
struct EndsWithItsThread {
    bool touched = false;
    ~EndsWithItsThread() {
        if (touched) g_job_threads_ended.fetch_add(1);
    }
};

}  // namespace

// The program's end waits for the jobs running, and on Windows for their
// threads to be gone too (a thread_local of each is destroyed only as its
// thread ends).
TEST(DetachedWork, TheProgramsEndWaitsForTheJobsAndTheirThreads) {
    g_job_threads_ended = 0;
    std::atomic<bool> release{false};
    constexpr int kJobs = 4;
    for (int i = 0; i < kJobs; ++i)
        ASSERT_TRUE(run_detached([&release] {
            thread_local EndsWithItsThread mark;
            mark.touched = true;
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    EXPECT_FALSE(tarnwick::end_program_threads(100)) << "the end did not wait for the running jobs";
    release.store(true);
    EXPECT_TRUE(tarnwick::end_program_threads(60000));
    EXPECT_EQ(detached_jobs_running(), 0u);
#ifdef _WIN32
    EXPECT_EQ(g_job_threads_ended.load(), kJobs) << "a job's thread had not ended";
#endif
}

TEST(DetachedWork, FailureGuardActsUnlessDismissed) {
    int posted = 0;
    {
        FailureGuard guard([&] { ++posted; });
    }
    EXPECT_EQ(posted, 1);
    {
        FailureGuard guard([&] { ++posted; });
        guard.dismiss();
    }
    EXPECT_EQ(posted, 1);
    try {
        FailureGuard guard([&] { ++posted; });
        throw std::runtime_error("decode failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(posted, 2);
}
