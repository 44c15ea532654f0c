#include <gtest/gtest.h>

#include <cmath>

#include "viewer_window/anim/clip_hooks.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// The actor fields of a frame: each actor's clip and its own time at t,
// wrapped or held by its loop, started late or sped up, at most six, and a
// clip the scene does not hold left out.
TEST(ActorTimes, EachActorTakesItsClipsOwnTimeAtTheFrame) {
    Scene scene;
    scene.clips.resize(2);
    scene.clips[0].duration = 2;
    scene.clips[1].duration = 0.5f;
    auto actor = [](uint32_t clip, float start, float speed, bool loop) {
        ::tarnwick::ClipPlayback p;
        p.clip = clip;
        p.start = start;
        p.speed = speed;
        p.loop = loop;
        return p;
    };
    const std::vector<::tarnwick::ClipPlayback> actors = {
        actor(0, 0, 1, true),    // 2.5 s wraps to 0.5
        actor(1, 0, 1, false),   // held at its end, 0.5
        actor(0, 1, 2, true),    // (2.5 - 1) x 2 = 3, wraps to 1
        actor(0, 3, 1, true),    // not started yet: 0
        actor(7, 0, 1, true),    // no such clip: left out
        actor(1, 0, -4, true),   // a speed not above 0 counts as 1: 2.5 wraps to 0
        actor(0, 0, 1, false),   // 2.5 held at 2
        actor(0, 0, 1, false),   // the seventh: past the six the request carries
    };
    wire::RenderSettings settings;
    settings.actor_count = 9;
    set_actor_times(settings, scene, actors, 2.5);
    ASSERT_EQ(settings.actor_count, 6u);
    const uint32_t clips[6] = {0, 1, 0, 0, 1, 0};
    const float times[6] = {0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 2.0f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(settings.actor_clip[i], clips[i]) << i;
        EXPECT_NEAR(settings.actor_time[i], times[i], 1e-6) << i;
    }
    scene.clips.clear();
    set_actor_times(settings, scene, actors, 2.5);
    EXPECT_EQ(settings.actor_count, 0u);
    EXPECT_EQ(settings.actor_clip[0], 0u);
}

// Two characters in one scene (bones 0-2 and 3-5), each with clips of its
// own: on their own clocks each plays at its own time in the pane's request
// and a capture's, the picked clip's character first on the playhead's
// phase, the other started part-way through its clip (the golden-ratio
// phase over the longer pick, 2 s: -1.236068 s); a clock chooses among its
// character's clips and, once set, times them.
TEST(ActorTimes, EachCharacterPlaysOnItsOwnClockInThePanesRequest) {
    HiddenViewer v;
    ViewerState& s = v.s;
    s.content_kind = ContentKind::model;
    auto clip = [](uint32_t first_bone, float duration) {
        AnimClip c;
        c.first_bone = first_bone;
        c.bone_count = 3;
        c.duration = duration;
        c.frame_count = uint32_t(duration * 30) + 1;
        return c;
    };
    s.scene.clips = {clip(0, 2), clip(3, 1), clip(3, 4)};
    s.current_clip = 1;
    s.anim_time = 2.5;

    wire::RenderSettings settings;
    fill_actor_clocks(settings, s, 2.5);
    EXPECT_EQ(settings.actor_count, 0u) << "on the picked clip's one clock there are no actors";
    EXPECT_EQ(pane_render_settings(s, 64, 64).actor_count, 0u);

    s.anim.own_clocks = true;
    fill_actor_clocks(settings, s, 2.5);
    ASSERT_EQ(settings.actor_count, 2u);
    EXPECT_EQ(settings.actor_clip[0], 1u) << "the picked clip's character first";
    EXPECT_NEAR(settings.actor_time[0], 0.5f, 1e-5f);
    EXPECT_EQ(settings.actor_clip[1], 0u) << "the other plays its first clip";
    EXPECT_NEAR(settings.actor_time[1], 1.736068f, 1e-5f) << "(2.5 + 1.236068) wraps at 2 s";

    // The second character's clock takes its other clip, starts at 1 s,
    // runs twice as fast and holds; a clock naming a clip alone sets no
    // timing, and a clip of another character is not taken.
    ActorClock& second = actor_clock(s.anim.actor_clocks, 3);
    second.clip = 2;
    second.set = true;
    second.start = 1;
    second.speed = 2;
    second.loop = false;
    actor_clock(s.anim.actor_clocks, 0).clip = 2;
    const struct {
        double t;
        float first, other;
    } moments[] = {{0.5, 0.0f, 1.736068f}, {2.5, 3.0f, 1.736068f}, {4.0, 4.0f, 1.236068f}};
    for (const auto& m : moments) {
        fill_actor_clocks(settings, s, m.t);
        ASSERT_EQ(settings.actor_count, 2u) << m.t;
        EXPECT_EQ(settings.actor_clip[0], 2u) << m.t;
        EXPECT_NEAR(settings.actor_time[0], m.first, 1e-5f) << m.t;
        EXPECT_EQ(settings.actor_clip[1], 0u) << m.t;
        EXPECT_NEAR(settings.actor_time[1], m.other, 1e-5f) << m.t;
    }

    // The pane renders the same actors at the playhead.
    s.anim_time = 2.5;
    const wire::RenderSettings pane = pane_render_settings(s, 64, 64);
    ASSERT_EQ(pane.actor_count, 2u);
    EXPECT_EQ(pane.actor_clip[0], 2u);
    EXPECT_NEAR(pane.actor_time[0], 3.0f, 1e-5f);
    EXPECT_NEAR(pane.actor_time[1], 1.736068f, 1e-5f);

    s.scene.clips.clear();
    fill_actor_clocks(settings, s, 2.5);
    EXPECT_EQ(settings.actor_count, 0u) << "a scene without clips has no actors";
}

}  // namespace
