// The tick bodies' own arithmetic: an animated picture's frame steps, the
// run status line, the sample counts of moving frames, and the resize that
// freezes the pane only when the size changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/paint/frame_arrival.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/pane_frame_state.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/timers/frame_clock.h"
#include "viewer_window/timers/tick_bodies.h"
#include "viewer_window/timers/viewer_timers.h"

namespace {

using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

// A step turns dt seconds times speed into milliseconds and spends them on the frames' durations.
// With 100 ms frames, 0.15 s uses up the first and leaves 50 ms, so frame 1 shows; 0.1 s at speed
// 2 is 200 ms and lands on frame 2.
TEST(TickBodies, AnAnimatedPictureStepsByItsDurations) {
    struct Case {
        const char* name;
        std::vector<uint32_t> durations;
        bool loop;
        double speed, dt;
        size_t frame;   // after the step
        bool changed, playing;
    };
    // Four zero durations at 2.5 ms pass two 1 ms frames and stop on frame 2. Speed 0 and a single
    // frame leave playing set: of these rows, only running past the end without looping clears it.
    const Case cases[] = {
        {"short of the first duration", {100, 100, 100}, true, 1, 0.05, 0, false, true},
        {"one frame on", {100, 100, 100}, true, 1, 0.15, 1, true, true},
        {"wraps when looping", {100, 100, 100}, true, 1, 0.35, 0, false, true},
        {"stops on the last frame", {100, 100, 100}, false, 1, 0.35, 2, true, false},
        {"zero durations count as 1 ms", {0, 0, 0, 0}, true, 1, 0.0025, 2, true, true},
        {"twice the speed", {100, 100, 100}, true, 2, 0.1, 2, true, true},
        {"no speed, no step", {100, 100}, true, 0, 1.0, 0, false, true},
        {"a single frame never steps", {100}, true, 1, 1.0, 0, false, true},
    };
    for (const Case& c : cases) {
        ImageAnimation a;
        a.durations_ms = c.durations;
        a.loop = c.loop;
        a.speed = c.speed;
        a.playing = true;
        // The result tells whether the shown frame differs, not whether time passed: 350 ms over
        // three looping 100 ms frames goes once round, ends on frame 0 again and reports false.
        EXPECT_EQ(advance_image_animation(a, c.dt), c.changed) << c.name;
        EXPECT_EQ(a.frame, c.frame) << c.name;
        EXPECT_EQ(a.playing, c.playing) << c.name;
    }
}

TEST(TickBodies, TheRunStatusLine) {
    struct Case {
        RunCounters counters;
        bool folder_empty;
        const wchar_t* line;
    };
    // The rows with work waiting give the same line whether or not the folder is marked empty. A
    // finished run names failures even at zero stops, while the stopped count is left out when it
    // is 0.
    const Case cases[] = {
        {{3, 1, 0, 0, true}, false, L"3 waiting, 1 done, 0 failed."},
        {{3, 1, 0, 0, true}, true, L"3 waiting, 1 done, 0 failed."},
        {{0, 0, 0, 0, false}, true, L"No models in that folder."},
        {{0, 4, 1, 2, false}, false, L"4 done, 1 failed, 2 stopped."},
        {{0, 4, 1, 0, false}, false, L"4 done, 1 failed."},
    };
    for (const Case& c : cases) EXPECT_EQ(run_status_line(c.counters, c.folder_empty), c.line);
}

// Each step reports a frame's time and the sample count it was drawn with. A rise shows in
// next_moving_samples first, so 10 ms at 2 samples leaves 2 in use and 3 to come; a drop changes
// both at once, so 20 ms at 6 gives 5 and 5.
TEST(TickBodies, MovingFramesAdaptTheirSamplesToTheFrameTime) {
    struct Step {
        double ms;
        uint32_t asked;
        // The values expected after the step. A ceiling of 0 means none has been measured;
        // otherwise it is the count that proved too slow, and the samples stay below it.
        uint32_t moving, next, ceiling;
    };
    struct Case {
        const char* name;
        bool reset;
        uint32_t start;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a slow first frame after a reset drops to 1", true, 4, {{30, 4, 1, 1, 0}}},
        {"fast frames climb one at a time", false, 2, {{10, 2, 2, 3, 0}}},
        {"a slow frame sets the ceiling and steps down", false, 6, {{20, 6, 5, 5, 6}}},
        {"between the bounds nothing changes", false, 3, {{14, 3, 3, 3, 0}}},
        {"never back up to the ceiling", false, 6, {{20, 6, 5, 5, 6}, {10, 5, 5, 5, 6}}},
        {"a frame for another count is ignored", false, 4, {{30, 2, 4, 4, 0}}},
    };
    for (const Case& c : cases) {
        PaneFrameState p;
        p.samples_reset = c.reset;
        p.moving_samples = p.next_moving_samples = c.start;
        // The steps of a case share one state. In the ceiling case the first leaves 5 samples
        // under a ceiling of 6, so the fast frame after it may not climb to 6.
        for (const Step& s : c.steps) {
            adapt_moving_samples(p, s.ms, s.asked);
            EXPECT_EQ(p.moving_samples, s.moving) << c.name;
            EXPECT_EQ(p.next_moving_samples, s.next) << c.name;
            EXPECT_EQ(p.moving_sample_ceiling, s.ceiling) << c.name;
        }
    }
}

TEST(FramePacing, TheFrameRateIsTakenFromTheMedianInterval) {
    struct Case {
        std::vector<double> ms;
        double fps;
    };
    // The median sits at index count / 2. For four intervals that is 4 / 2 = 2, so 30 ms and 33.3
    // frames a second, where the mean of 25 ms would give 40. A median of zero yields a rate of 0
    // instead of a division by zero.
    const Case cases[] = {
        {{10, 20, 30}, 0},                       // fewer than four
        {{10, 20, 30, 40}, 1000.0 / 30},         // index 2 of four
        {{40, 10, 30, 20, 50}, 1000.0 / 30},     // sorted first
        {{0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        PaneFrameState p;
        for (size_t i = 0; i < c.ms.size(); ++i) p.intervals[i] = c.ms[i];
        // The count says how many leading entries of intervals are measurements, so it has to
        // match what the loop filled in.
        p.interval_count = int32_t(c.ms.size());
        EXPECT_NEAR(frames_per_second(p), c.fps, 1e-9) << c.ms.size() << " intervals";
    }
    PaneFrameState p;
    p.interval_count = 5;
    reset_frame_statistics(p);
    EXPECT_EQ(frames_per_second(p), 0) << "no rate until four new frames are timed";
}

TEST(ViewerTimers, OnlyAChangeOfSizeFreezesThePaneUntilTimerEight) {
    HWND w = make_viewer_window(0, 300, 200);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // A freeze left from the window's creation has to end first, or the check after the repeated
    // size would see that one.
    ASSERT_TRUE(pump_until([&] { return !s.pane_frame.resizing; }, 3000));
    // The same size again (a window being shown): no freeze.
    SendMessageW(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200));
    EXPECT_FALSE(s.pane_frame.resizing);
    // Values unlike the 4 and 0 expected at the end, so that the reset shows.
    s.pane_frame.moving_samples = 9;
    s.pane_frame.moving_sample_ceiling = 7;
    SetWindowPos(w, nullptr, 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // SetWindowPos sends WM_SIZE before it returns, so the freeze is visible without pumping
    // messages.
    EXPECT_TRUE(s.pane_frame.resizing);
    EXPECT_TRUE(pump_until([&] { return !s.pane_frame.resizing; }, 3000));
    EXPECT_EQ(s.pane_frame.moving_samples, 4u) << "the end of a resize resets the frame statistics";
    EXPECT_EQ(s.pane_frame.moving_sample_ceiling, 0u) << "a ceiling measured at the old size";
    DestroyWindow(w);
}

TEST(ViewerTimers, AFileOpenedIntoThePaneStartsTheFramePacingAgain) {
    tw_test::TempDir dir;
    const std::filesystem::path model = dir.path() / "tetra.obj";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before it is opened. OBJ indices count from 1: four points, four triangles.
    std::ofstream(model, std::ios::binary) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    HWND w = make_viewer_window(0, 300, 200);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // The window's own opening has to be over before the numbers below are planted, so that it
    // cannot change them.
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    PaneFrameState& p = s.pane_frame;
    p.moving_samples = p.next_moving_samples = 9;
    p.moving_sample_ceiling = 7;
    p.samples_reset = false;
    p.interval_count = 5;
    // The checks follow without pumping messages, so the pacing must be reset by the call itself,
    // not when the model arrives.
    ASSERT_TRUE(open_file(s, w, model.c_str(), OpenOptions{}));
    // Measured on the scene being left, none of it binds the new one.
    EXPECT_EQ(p.moving_sample_ceiling, 0u);
    EXPECT_EQ(p.next_moving_samples, 4u);
    EXPECT_TRUE(p.samples_reset) << "the first moving frame is drawn at one sample";
    EXPECT_EQ(p.interval_count, 0);
    // The load is waited out before the window and the temporary folder go away.
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 30000));
    DestroyWindow(w);
}

TEST(FrameClock, TheFrameLoopHoldsThePacerOnceAndATickEndsItWhenNothingMoves) {
    HWND w = make_viewer_window(0, 200, 100);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // With this set, starting the loop brings the moving samples down to 1, as checked below.
    s.pane_frame.samples_reset = true;
    start_frame_loop(s.frame_loop, s.pane_frame, w);
    // The second start finds the loop on and must not retain the pacer again: one release ends the
    // loop, so a second hold would never be given back.
    start_frame_loop(s.frame_loop, s.pane_frame, w);
    EXPECT_TRUE(s.frame_loop.on);
    EXPECT_EQ(s.frame_loop.pacer.retains(), 1);
    EXPECT_EQ(s.pane_frame.moving_samples, 1u);
    // Playback is a holder of its own, which makes two; when the loop ends, the count falls to 1
    // and the pacer goes on for playback.
    start_playback(s.ticks, s.frame_loop.pacer, w);
    EXPECT_EQ(s.frame_loop.pacer.retains(), 2);
    // The ticks arrive from the pacer's worker; with nothing moving the
    // loop ends, and playback keeps the pacer.
    EXPECT_TRUE(pump_until([&] { return !s.frame_loop.on; }, 5000));
    EXPECT_EQ(s.frame_loop.pacer.retains(), 1);
    stop_playback(s.ticks, s.frame_loop.pacer);
    // A repeated stop releases nothing: the count ends at 0, not below.
    stop_playback(s.ticks, s.frame_loop.pacer);
    EXPECT_EQ(s.frame_loop.pacer.retains(), 0);
    DestroyWindow(w);
}

}  // namespace
