// The frame pacer against a real window's queue: ticks come while retained,
// never two queued at once, one worker however often it is retained, and the
// worker ends when the pacer is destroyed.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "log_capture.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/jobs/frame_pacer.h"

namespace tarnwick::dopus {
namespace {

HWND message_window() {
    return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

int take_ticks(HWND window) {
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, window, VWM_FRAME_TICK, VWM_FRAME_TICK, PM_REMOVE)) ++n;
    return n;
}

TEST(FramePacer, TicksWhileRetainedWithAtMostOneQueued) {
    const HWND window = message_window();
    ASSERT_NE(window, nullptr);
    std::weak_ptr<FramePacer::Clock> clock;
    {
        FramePacer pacer;
        clock = pacer.clock();
        ASSERT_TRUE(pacer.retain(window));
        ASSERT_TRUE(pacer.retain(window));  // a second retain starts no second worker
        EXPECT_EQ(pacer.retains(), 2);
        EXPECT_EQ(clock.use_count(), 2);    // the pacer and its one worker

        // Unhandled, the first tick holds back every later one.
        ASSERT_TRUE(tw_test::eventually([&] { return pacer.clock()->ticks.load() == 1; }, 10));
        Sleep(120);  // about seven periods
        EXPECT_EQ(pacer.clock()->ticks.load(), 1u);
        EXPECT_EQ(take_ticks(window), 1);

        // Handled, ticks resume.
        pacer.tick_handled();
        ASSERT_TRUE(tw_test::eventually([&] { return pacer.clock()->ticks.load() == 2; }, 10));
        EXPECT_EQ(take_ticks(window), 1);

        // The last release stops the ticks; the worker stays parked.
        pacer.release();
        pacer.release();
        pacer.tick_handled();
        Sleep(60);
        const uint64_t after_release = pacer.clock()->ticks.load();
        Sleep(120);
        EXPECT_EQ(pacer.clock()->ticks.load(), after_release);
        EXPECT_EQ(clock.use_count(), 2);
        take_ticks(window);
    }
    // Destroyed: the worker leaves its wait and lets go of the clock.
    EXPECT_TRUE(tw_test::eventually([&] { return clock.expired(); }, 10));
    DestroyWindow(window);
}

}  // namespace
}  // namespace tarnwick::dopus
