#include <gtest/gtest.h>

#include <cmath>

#include "viewer_window/capture/clip_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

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

}  // namespace
