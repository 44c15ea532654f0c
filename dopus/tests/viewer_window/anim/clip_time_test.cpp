// Clip time: the frame a time shows, a clip's own timeline, the clip-list
// ids, and selecting and playing clips on a window's model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pane/pane_renderer.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/open/window_services.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/timers/tick_bodies.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::rigged_tetrahedron;
using tarnwick::dopus::testing::tetrahedron;

TEST(ClipTime, FramesTimelinesAndIds) {
    struct FrameCase {
        double seconds;
        uint32_t frames;
        int32_t frame;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FrameCase frames[] = {
        {0, 0, 0},        {5, 0, 0},          // a clip of 0 frames always shows frame 0
        {10.4, 100, 99},  // 312 held to the last frame
        {10, 120, 119},   {0.05, 10, 2},      // 1.5 frames round away from zero
        {0.49 / 30, 10, 0}, {-1, 10, 0},      {nan, 10, 0},
        {std::numeric_limits<double>::infinity(), 10, 0},
        {1.0, 31, 30},
    };
    for (const FrameCase& c : frames) EXPECT_EQ(clip_frame_at(c.seconds, c.frames), c.frame) << c.seconds << " s";

    struct RangeCase {
        float duration;
        int32_t end;
    };
    const RangeCase ranges[] = {{2.5f, 75}, {0.01f, 1}, {0, 120}, {-3, 120}, {std::nanf(""), 120}, {1e9f, 36000}};
    for (const RangeCase& c : ranges) {
        AnimClip clip;
        clip.duration = c.duration;
        const TimelineSettings t = clip_timeline(clip);
        EXPECT_EQ(t.start, 0);
        EXPECT_EQ(t.end, c.end) << c.duration;
        EXPECT_EQ(t.fps, 30);
        EXPECT_EQ(t.loop_mode, LoopMode::Loop);
        EXPECT_EQ(t.preview_end, t.end);
    }

    EXPECT_EQ(clip_from_control(0x18000), 0);
    EXPECT_EQ(clip_from_control(0x18000 + 639), 639);
    EXPECT_EQ(clip_from_control(0x18000 + 640), -1);
    EXPECT_EQ(clip_from_control(0x17FFF), -1);
}

TEST(ClipTime, AModelsClipsAreSelectedTimedAndPlayed) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = rigged_tetrahedron();
    s.scene.clips.push_back(s.scene.clips[0]);
    s.scene.clips[1].name = "long";
    s.scene.clips[1].duration = 4;
    s.scene.clips[1].frame_count = 31;
    s.content_kind = 2;
    s.file_path = L"C:\\models\\wave.glb";
    sync_anim_clips(s, w);
    EXPECT_EQ(s.current_clip, 0);
    EXPECT_EQ(s.display_panel.motion.clips.size(), 2u);
    EXPECT_EQ(s.ticks.playback.timing.end, 30);
    EXPECT_TRUE(animated_clip_shown(s));
    EXPECT_FALSE(s.ticks.playback.playing) << "a model with a mesh does not start playing on its own";

    set_anim_time(s, 0.5);
    EXPECT_EQ(current_clip_frame(s), 15);
    EXPECT_EQ(s.anim.clip_frame, 15);
    wire::RenderSettings settings{};
    pose_settings_for_clip(s, settings);
    EXPECT_NE(settings.flags & (1u << 27), 0u) << "the pane's request poses the mesh";
    EXPECT_EQ(settings.anim_clip, 0u);
    EXPECT_FLOAT_EQ(settings.anim_time, 0.5f);

    ASSERT_TRUE(set_clip_playing(s, w, true));
    EXPECT_TRUE(s.ticks.playback.playing);
    EXPECT_EQ(s.frame_pacer.retains(), 1);
    EXPECT_EQ(animation_note(s), "Ray tracing pauses while a pose is applied \xC2\xB7 frame 0 restores it");
    select_anim_clip(s, w, 1);
    EXPECT_FALSE(s.ticks.playback.playing) << "selecting a clip stops playback";
    EXPECT_EQ(s.frame_pacer.retains(), 0) << "and lets the frame pacer go";
    EXPECT_EQ(s.ticks.playback.timing.end, 120);
    EXPECT_EQ(s.anim_time, 0);
    select_anim_clip(s, w, 2);
    EXPECT_EQ(s.current_clip, 1) << "an index beyond the clips is ignored";

    // A model without clips: no clip, nothing to play, no posed request.
    s.scene = tetrahedron();
    sync_anim_clips(s, w);
    EXPECT_EQ(s.current_clip, -1);
    EXPECT_FALSE(animated_clip_shown(s));
    EXPECT_FALSE(set_clip_playing(s, w, true));
    EXPECT_FALSE(s.ticks.playback.playing);
    wire::RenderSettings still{};
    pose_settings_for_clip(s, still);
    EXPECT_EQ(still.flags & (1u << 27), 0u);
    EXPECT_EQ(animation_note(s), "");
    DestroyWindow(w);
}

// A looping play stands on the range's last frame for one frame and then
// starts again, also when its ticks come faster than its frames.
TEST(ClipTime, ALoopLeavesItsLastFrameWhenTicksAreShorterThanAFrame) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = rigged_tetrahedron();
    s.content_kind = 2;
    s.file_path = L"C:\\models\\wave.glb";
    sync_anim_clips(s, w);
    ASSERT_EQ(s.ticks.playback.timing.end, 30) << "a 1 s clip at 30 frames a second";
    ASSERT_EQ(s.ticks.playback.timing.loop_mode, LoopMode::Loop);
    ASSERT_TRUE(set_clip_playing(s, w, true));
    auto tick = [&] {
        s.ticks.playback_last = now_seconds() - 0.017;
        playback_tick(s, w);
    };
    set_anim_time(s, 0.99);
    // Ticks of 17 ms; the frame after the end lasts 1/30 s.
    const double times[] = {1.0, 1.0, 0.041 - 1.0 / 30, 0.041 - 1.0 / 30 + 0.017};
    for (const double expected : times) {
        tick();
        EXPECT_NEAR(s.anim_time, expected, 2e-3);
    }
    // Stopped on the last frame and started again: the new play stands
    // there a whole frame of its own.
    set_anim_time(s, 0.99);
    tick();
    tick();
    set_clip_playing(s, w, false);
    ASSERT_TRUE(set_clip_playing(s, w, true));
    tick();
    EXPECT_DOUBLE_EQ(s.anim_time, 1.0);
    set_clip_playing(s, w, false);
    DestroyWindow(w);
}

}  // namespace

namespace {

bool holds_track(const tarnwick::dopus::ViewerState& s, const std::string& name) {
    for (const tarnwick::Track& t : s.animation.tracks)
        if (t.name == name) return true;
    return false;
}

TEST(ClipTime, TheSelectedClipsKeysComeToTheTimelineUnlessFromScratch) {
    using namespace tarnwick::dopus;
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = rigged_tetrahedron();
    s.content_kind = 2;
    sync_anim_clips(s, w);
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return holds_track(s, "Imported: wave"); }, 20000));
    EXPECT_EQ(s.anim.held_clip, 0);
    EXPECT_EQ(s.anim.fetch_clip, -1);

    set_keys_from_scratch(s, w, true);
    EXPECT_FALSE(holds_track(s, "Imported: wave"));
    request_clip_keys(s, w);
    EXPECT_EQ(s.anim.fetch_clip, -1) << "nothing is fetched while keys start from scratch";
    set_keys_from_scratch(s, w, false);
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return holds_track(s, "Imported: wave"); }, 20000));

    // A fetch that lands after another model was shown is dropped.
    set_keys_from_scratch(s, w, true);
    set_keys_from_scratch(s, w, false);
    ++s.anim.model_generation;
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return s.anim.fetch_clip == -1; }, 20000));
    tarnwick::dopus::testing::pump_until([] { return false; }, 200);
    EXPECT_FALSE(holds_track(s, "Imported: wave"));
    DestroyWindow(w);
}

}  // namespace
