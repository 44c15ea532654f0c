/*
 * Checks the arithmetic behind a timeline: converting between seconds and frames, repairing
 * settings, moving the playhead, reading and writing timecodes, and fitting the range to keys.
 * Times pass between these functions in seconds, while ranges are kept in whole frames, so most
 * expected values are a frame number divided by the frame rate. Limits recur throughout: frames
 * stay within 36000 either side of zero, and a range is at least one frame long.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnwick/scene/timeline_clock.h"

using namespace tarnwick;

namespace {

// Leaves the preview fields at their defaults and sanitises nothing, so tests can pass in reversed
// ranges or a rate of 0.
TimelineSettings range(int32_t start, int32_t end, int32_t fps, LoopMode mode) {
    TimelineSettings s;
    s.start = start;
    s.end = end;
    s.fps = fps;
    s.loop_mode = mode;
    return s;
}

// Builds a single track with one curve holding a key at each time. The enabled flag lets a test
// check that the keys of a disabled track are ignored.
Timeline timeline_with_keys(std::vector<float> times, bool enabled = true) {
    Curve c;
    for (float t : times) {
        CurveKey k;
        k.time = t;
        c.set_key(k);
    }
    Track track;
    track.enabled = enabled;
    track.curves = std::make_shared<std::vector<Curve>>(std::vector<Curve>{c});
    return {track};
}

}  // namespace

TEST(TimelineClock, SecondsAndFrames) {
    EXPECT_EQ(seconds_to_frame(1.5, 30), 45);
    // 2000 x 30 would be 60000 frames; the result is held to 36000.
    EXPECT_EQ(seconds_to_frame(2000, 30), 36000);
    EXPECT_EQ(seconds_to_frame(-2000, 30), -36000);
    EXPECT_EQ(seconds_to_frame(-0.05, 10), -1);  // halves away from zero
    EXPECT_EQ(seconds_to_frame(std::nan(""), 30), 0);
    EXPECT_EQ(seconds_to_frame(1, 0), 0);
    EXPECT_DOUBLE_EQ(frame_to_seconds(45, 30), 1.5);
    EXPECT_EQ(frame_to_seconds(45, 0), 0);
}

TEST(TimelineClock, Sanitising) {
    // The start wins when the range is reversed: 50 stays and the end moves to 51, one frame
    // later. The preview is then fitted inside that range.
    TimelineSettings s = sanitise_timeline_settings(range(50, 10, 0, LoopMode::Once));
    EXPECT_EQ(s.start, 50);
    EXPECT_EQ(s.end, 51);
    EXPECT_EQ(s.fps, 1);
    EXPECT_EQ(s.preview_start, 50);
    EXPECT_EQ(s.preview_end, 51);

    TimelineSettings wide = range(-90000, 90000, 1000, LoopMode::Loop);
    // The preview start stops at 35999 rather than 36000, to leave room for one frame before the
    // end; the preview end of -5 is then raised to 36000.
    wide.preview_start = 40000;
    wide.preview_end = -5;
    wide.show_timecode = true;
    s = sanitise_timeline_settings(wide);
    EXPECT_EQ(s.start, -36000);
    EXPECT_EQ(s.end, 36000);
    EXPECT_EQ(s.fps, 240);
    EXPECT_EQ(s.preview_start, 35999);
    EXPECT_EQ(s.preview_end, 36000);
    EXPECT_TRUE(s.show_timecode);
}

TEST(TimelineClock, PlayheadInEachLoopMode) {
    // Times are in seconds, and frames 0 to 30 at 30 fps span 0 to 1. Loop mode has a period of 31
    // frames, so 0.9 + 0.2 wraps to 1.1 - 1.0333 = 0.0667. Ping-pong repeats every 2 seconds: 0.9
    // + 0.3 = 1.2 folds back to 0.8, and a delta of 2e9 + 0.5 is a billion whole cycles plus 0.5.
    struct Case {
        const char* name;
        TimelineSettings settings;
        double time, delta;
        int32_t direction;
        double expected;
        int32_t expected_direction;
        bool stopped;
    } cases[] = {
        {"loop wraps one frame past the end", range(0, 30, 30, LoopMode::Loop), 0.9, 0.2, 1, 1.1 - (1 + 1.0 / 30), 1,
         false},
        {"loop backwards", range(0, 30, 30, LoopMode::Loop), 0.1, 0.2, -1, 1 + 1.0 / 30 - 0.1, -1, false},
        {"pingpong reflects off the end", range(0, 30, 30, LoopMode::PingPong), 0.9, 0.3, 1, 0.8, -1, false},
        {"pingpong reflects off the start", range(0, 30, 30, LoopMode::PingPong), 0.1, 0.3, -1, 0.2, 1, false},
        {"pingpong over many cycles", range(0, 30, 30, LoopMode::PingPong), 0.25, 2e9 + 0.5, 1, 0.75, 1, false},
        {"once stops at the end", range(0, 30, 30, LoopMode::Once), 0.9, 0.5, 1, 1, 1, true},
        {"once runs inside", range(0, 30, 30, LoopMode::Once), 0.2, 0.5, 1, 0.7, 1, false},
        {"bad delta only clamps", range(0, 30, 30, LoopMode::Loop), 5, std::nan(""), 1, 1, 1, false},
        {"negative delta only clamps", range(0, 30, 30, LoopMode::Loop), 0.5, -1, 1, 0.5, 1, false},
    };
    for (const Case& c : cases) {
        // The direction comes before the delta here, the reverse of their order in Case. The delta
        // is a size without a sign; the direction decides which way it moves the time.
        PlayheadStep step = advance_playhead(c.settings, c.time, c.direction, c.delta);
        EXPECT_NEAR(step.time, c.expected, 1e-6) << c.name;
        EXPECT_EQ(step.direction, c.expected_direction) << c.name;
        EXPECT_EQ(step.stopped, c.stopped) << c.name;
    }
    TimelineSettings preview = range(0, 300, 30, LoopMode::Once);
    preview.preview = true;
    preview.preview_start = 30;
    preview.preview_end = 60;
    // The preview runs from 1 to 2 seconds. Time 0 is first lifted to 1 and then advanced by 0.1;
    // clamping after the move would give 1.0.
    EXPECT_DOUBLE_EQ(advance_playhead(preview, 0, 1, 0.1).time, 1.1);
}

TEST(TimelineClock, StepFramesUsesTheWholeRange) {
    TimelineSettings s = range(0, 100, 25, LoopMode::Loop);
    s.preview = true;
    s.preview_end = 10;
    // 1.0 s is frame 25, already past the preview's end at 10, and still steps on to 30. The next
    // step, to 525, stops at the range's end: 100 / 25 = 4.
    EXPECT_DOUBLE_EQ(step_frames(s, 1.0, 5), 30.0 / 25);
    EXPECT_DOUBLE_EQ(step_frames(s, 1.0, 500), 4.0);
    EXPECT_DOUBLE_EQ(step_frames(s, 1.0, std::numeric_limits<int32_t>::min()), 0.0);
}

TEST(TimelineClock, TimecodeText) {
    TimelineSettings s = range(0, 100, 24, LoopMode::Loop);
    double t = frame_to_seconds(-3725, 24);
    EXPECT_EQ(format_timecode(t, s), "-3725");
    s.show_timecode = true;
    // 3725 frames at 24 fps are 155 seconds and 5 frames, or 2 minutes, 35 seconds and 5 frames.
    // The time lies outside the range of 0 to 100 and is printed without clamping.
    EXPECT_EQ(format_timecode(t, s), "-02:35:05");
    s.fps = 0;  // unsanitised settings: frame 0, no division by zero
    EXPECT_EQ(format_timecode(t, s), "00:00:00");

    TimelineSettings p = range(0, 100, 25, LoopMode::Loop);
    struct Case {
        const char* text;
        // Accepted input stays within 36000 frames either way, so -1e9 cannot be mistaken for a
        // real expectation. Fields count from the right as frames, seconds, minutes and hours:
        // 1:02:03 is 62 x 25 + 3 = 1553. That is past the range's end of 100 and still accepted,
        // while 36001 is refused, not clamped.
        double frames;  // < -1e8: refused
    } cases[] = {
        {"1:02:03", 1553}, {"90", 90}, {"- 12", -12}, {"1;00", 25}, {" 3 ", 3}, {"0:0:0:10", 10},
        {"1::2", -1e9},    {"1:", -1e9}, {"1a", -1e9}, {"1-2", -1e9}, {"", -1e9}, {"1:1:1:1:1", -1e9},
        {":1", -1e9},      {"400000", -1e9}, {"36001", -1e9}, {"  - 1", -1e9},
    };
    for (const Case& c : cases) {
        std::optional<double> got = parse_timecode(c.text, p);
        if (c.frames < -1e8) {
            EXPECT_FALSE(got.has_value()) << c.text;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_NEAR(*got, c.frames / 25, 1e-9) << c.text;
        }
    }
}

TEST(TimelineClock, KeysAndFitting) {
    Timeline tl = timeline_with_keys({0.5f, 2.0f, 9.0f});
    Timeline off = timeline_with_keys({-50.0f}, false);
    // If the disabled track counted, the range below would start at -50 instead of 0.5.
    tl.insert(tl.end(), off.begin(), off.end());
    auto r = key_time_range(tl);
    ASSERT_TRUE(r.has_value());
    EXPECT_DOUBLE_EQ(r->first, 0.5);
    EXPECT_DOUBLE_EQ(r->second, 9.0);
    EXPECT_DOUBLE_EQ(*next_key_time(tl, 0.5), 2.0);
    EXPECT_DOUBLE_EQ(*next_key_time(tl, 0.499), 0.5);
    EXPECT_DOUBLE_EQ(*next_key_time(tl, 0.4998), 2.0);  // within 0.0005 counts as here
    EXPECT_FALSE(next_key_time(tl, 9.0).has_value());
    EXPECT_DOUBLE_EQ(*previous_key_time(tl, 2.0), 0.5);
    EXPECT_FALSE(previous_key_time(tl, 0.5).has_value());
    EXPECT_FALSE(key_time_range(off).has_value());

    TimelineSettings s = range(0, 120, 30, LoopMode::Loop);
    // The result tells whether the settings changed. The last key at 9 s moves the end to 9 x 30 =
    // 270; a second call finds nothing to change, and a timeline without enabled keys leaves the
    // settings alone.
    EXPECT_TRUE(fit_timeline_to_keys(s, tl));
    EXPECT_EQ(s.end, 270);
    EXPECT_FALSE(fit_timeline_to_keys(s, tl));
    EXPECT_FALSE(fit_timeline_to_keys(s, off));

    TimelineSettings clip = timeline_for_clip(2.0, {});
    EXPECT_EQ(clip.end, 60);
    EXPECT_EQ(clip.preview_end, 60);
    EXPECT_EQ(clip.loop_mode, LoopMode::Loop);
    // 0.001 s rounds to frame 0 and is raised to 1 to keep the range from being empty. A negative
    // duration gives 120 frames instead.
    EXPECT_EQ(timeline_for_clip(0.001, {}).end, 1);
    EXPECT_EQ(timeline_for_clip(-1, {}).end, 120);
    // Keys reaching 9 s stretch the preview past the clip's own 60 frames, to 270.
    EXPECT_EQ(timeline_for_clip(2.0, tl).preview_end, 270);
}
