#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarnwick/image/image_view.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer_records/templates/shot_staging.h"

namespace tarnwick::dopus {
namespace {

constexpr float kPi = 3.14159265f;

Bounds box(float x0, float y0, float z0, float x1, float y1, float z1) {
    Bounds b;
    b.min_x = x0, b.min_y = y0, b.min_z = z0, b.max_x = x1, b.max_y = y1, b.max_z = z1;
    return b;
}

// A root bone that walks one unit along +x a clip frame (30 frames a
// second) and a child one unit above it; no vertices, so the posed box is
// the joints'.
Scene walking_joints(uint32_t frames) {
    Scene s;
    s.bones.resize(2);
    s.bones[1].parent = 0;
    s.bones[1].rest.translation = {0, 1, 0};
    s.bones[1].inverse_bind.m[13] = -1;
    AnimClip clip;
    clip.frame_count = frames;
    for (uint32_t f = 0; f < frames; ++f) {
        BonePose root, child;
        root.translation = {float(f), 0, 0};
        child.translation = {0, 1, 0};
        clip.poses.push_back(root);
        clip.poses.push_back(child);
    }
    s.clips.push_back(clip);
    s.bounds = box(-5, -5, -5, -4, -4, -4);  // the static box, unlike any posed one
    return s;
}

TemplateShot clocked(uint32_t frames, uint32_t fps, float from, float to, int32_t clip = 0) {
    TemplateShot shot;
    shot.frames = frames;
    shot.frame_rate = fps;
    shot.clock = 1;
    shot.from = from;
    shot.to = to;
    shot.clip = clip;
    return shot;
}

TEST(ShotStaging, ClockedFramesPlayTheClipFromTheStartAndHoldAtTheEnd) {
    const struct {
        TemplateShot shot;
        uint32_t frame;
        float time;
    } cases[] = {
        {clocked(60, 30, 1.0f, 1.5f), 0, 1.0f},
        {clocked(60, 30, 1.0f, 1.5f), 15, 1.5f},
        {clocked(60, 30, 1.0f, 1.5f), 16, 1.5f},   // held once the end is reached
        {clocked(60, 30, 1.0f, 1.5f), 59, 1.5f},
        {clocked(60, 30, 1.0f, 0.0f), 59, 1.0f + 59.0f / 30},  // no end before the start: not held
        {clocked(60, 0, 0.0f, 0.0f), 15, 0.5f},    // no rate counts as 30 a second
        {clocked(60, 12, 0.0f, 0.0f), 6, 0.5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(shot_frame_pose(c.shot, OrbitPose{}, true, c.frame).time, c.time, 1e-5)
            << "frame " << c.frame << " at " << c.shot.frame_rate << " fps";
    TemplateShot still = clocked(60, 30, 1.0f, 1.5f);
    still.clock = 0;
    EXPECT_EQ(shot_frame_pose(still, OrbitPose{}, true, 30).time, 0) << "an unclocked shot stays at time 0";
}

TEST(ShotStaging, AnOrbitTurnsAWholeTurnEveryFramesOverTurns) {
    const float step = 2 * kPi / 36;
    const struct {
        float turns;
        uint32_t frame;
        float yaw_turned;  // from the base, in whole turns or not
    } cases[] = {
        {1, 1, step},        {1, 9, 9 * step},   // 10 degrees a frame
        {2, 9, 2 * 9 * step},                    // 18 frames a turn: 20 degrees a frame
        {2, 18, 0},                              // ... so frame 18 is back at the start
        {0, 9, 9 * step},                        // no turns count as one
        {-3, 9, 9 * step},
        {100, 7, 0},                             // a turn a frame: every frame at the start
        {1.4f, 26, 0},                           // 36 / 1.4 = 25.7 rounds to 26 frames a turn...
        {1.4f, 1, 2 * kPi / 26},                 // ... 360 / 26 degrees a frame
    };
    OrbitPose base;
    base.yaw = 0.2f;
    for (const auto& c : cases) {
        TemplateShot shot;
        shot.frames = 36;
        shot.path = 1;
        shot.turns = c.turns;
        const float turned = shot_frame_pose(shot, base, true, c.frame).pose.yaw - base.yaw;
        EXPECT_NEAR(std::remainder(turned - c.yaw_turned, 2 * kPi), 0, 1e-4) << c.turns << " turns, frame " << c.frame;
    }
    TemplateShot shot;
    shot.frames = 36;
    shot.path = 1;
    shot.reverse = true;
    EXPECT_NEAR(shot_frame_pose(shot, base, true, 1).pose.yaw, base.yaw - step, 1e-5) << "reversed";
    shot.reverse = false;
    shot.spin_lighting = 1;
    EXPECT_EQ(shot_frame_pose(shot, base, true, 5).pose.follow_yaw, base.follow_yaw) << "lighting 1 holds the lights";
    shot.spin_lighting = 7;  // not a lighting mode: the lights turn along
    EXPECT_NEAR(shot_frame_pose(shot, base, true, 1).pose.follow_yaw, base.follow_yaw + step, 1e-5);
    shot.frames = 1;  // a single frame never orbits
    EXPECT_EQ(shot_frame_pose(shot, base, true, 0).pose.yaw, base.yaw);
}

TEST(ShotStaging, TheCameraAimsTurnsRaisesAndFillsTheFrame) {
    const Bounds flat = box(-2, -1, 0, 2, 1, 0);  // no depth: seen from the front it shows its whole width
    OrbitPose pane;
    pane.yaw = 1.0f;
    pane.pitch = 0.2f;
    pane.zoom = 3.0f;
    const struct {
        uint32_t aim;
        float az, el;
        float yaw, pitch;
    } aims[] = {
        {0, 0, 0, 1.0f, 0.2f},       // the pane's own view
        {0, 90, 10, 1.0f + kPi / 2, 0.2f + 10 / 57.295776f},
        {1, 0, 0, 0, 0},             // front
        {2, 0, 0, kPi, 0},           // back
        {5, 0, 0, 0, kMaxPitch},     // top
        {7, 0, 0, 0.7853982f, 0.6154797f},
        {1, 0, 95, 0, kMaxPitch},    // raised past straight up: held just short of it
        {1, 0, -200, 0, -kMaxPitch},
        {42, 0, 0, 0, 0},            // not an aim: front
    };
    for (const auto& a : aims) {
        TemplateShot shot;
        shot.aim = a.aim;
        shot.azimuth = a.az;
        shot.elevation = a.el;
        const OrbitPose p = shot_camera_pose(shot, flat, false, 1, 0, pane);
        EXPECT_NEAR(p.yaw, a.yaw, 1e-5) << "aim " << a.aim << " el " << a.el;
        EXPECT_NEAR(p.pitch, a.pitch, 1e-5) << "aim " << a.aim << " el " << a.el;
        EXPECT_EQ(p.zoom, 3.0f) << "no scale: the pane's zoom stays";
    }

    // Seen through the orthographic camera the capture makes for the frame,
    // the box fills `fill` of it (less the 2% margin), the fill held to
    // 0.1..1.
    const uint32_t w = 1600, h = 900;
    const float aspect = float(w) / float(h);
    const Camera at_one = fit_camera_to_bounds(flat, false, aspect, OrbitPose{}, 0.7f, 1);
    for (const float fill : {0.75f, 0.3f, 0.0f, 2.0f}) {
        TemplateShot shot;
        shot.aim = 1;
        shot.fill = fill;
        const OrbitPose p = shot_camera_pose(shot, flat, false, aspect, at_one.view_half_height, pane);
        const Camera view = fit_camera_to_bounds(flat, false, aspect, p, 0.7f, 1);
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const float x : {-2.0f, 2.0f})
            for (const float y : {-1.0f, 1.0f}) {
                float px = 0, py = 0;
                ASSERT_TRUE(project_to_pixel(view, w, h, Vec3{x, y, 0}, px, py));
                x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
            }
        const float filled = std::max((x1 - x0) / float(w), (y1 - y0) / float(h));
        EXPECT_NEAR(filled, std::clamp(fill, 0.1f, 1.0f) / 1.02f, 2e-3) << "fill " << fill;
    }

    TemplateShot pivoted;
    pivoted.pivot[0] = 1, pivoted.pivot[1] = -0.5f, pivoted.pivot[2] = 0;
    const float radius = std::sqrt(5.0f);  // half the diagonal of the 4 x 2 x 0 box
    const OrbitPose p = shot_camera_pose(pivoted, flat, false, 1, 0, pane);
    EXPECT_NEAR(p.offset.x, radius, 1e-5);
    EXPECT_NEAR(p.offset.y, -0.5f * radius, 1e-5);
    EXPECT_EQ(shot_camera_pose(pivoted, Bounds{}, false, 1, 5, pane).zoom, 3.0f) << "no box: the zoom stays";
}

TEST(ShotStaging, AClockedShotFramesEveryPoseItPlays) {
    const Scene s = walking_joints(40);
    const struct {
        TemplateShot shot;
        float max_x;  // the root's farthest step, in clip frames
        bool posed;
        // (a joint box is padded by 4% of its diagonal, 1 here)
    } cases[] = {
        {clocked(4, 30, 0, 0), 3, true},
        {clocked(4, 10, 0, 0), 9, true},       // frames 0, 3, 6, 9 of the clip
        {clocked(4, 10, 0, 0.1f), 3, true},    // held at 0.1 s: frame 3
        {clocked(4, 30, 0.5f, 0), 18, true},   // from 0.5 s: frames 15..18
        {clocked(4, 30, 0, 0, -3), 3, true},   // a negative clip is clip 0
        {clocked(4, 30, 0, 0, 1), 0, false},   // past the last clip: the static box
    };
    for (const auto& c : cases) {
        const Bounds b = shot_framing_bounds(s, c.shot);
        if (c.posed) {
            EXPECT_NEAR(b.max_x, c.max_x + 0.04f, 1e-4) << c.shot.frame_rate << " fps from " << c.shot.from;
            EXPECT_NEAR(b.max_y, 1.04f, 1e-4);
        } else {
            EXPECT_EQ(b.max_x, s.bounds.max_x);
        }
    }
    TemplateShot unclocked = clocked(4, 30, 0, 0);
    unclocked.clock = 0;
    EXPECT_EQ(shot_framing_bounds(s, unclocked).min_x, s.bounds.min_x);
}

TEST(ShotStaging, TheShotsSettingsAndBackdropGoOverThePanesScene) {
    SceneState pane;
    pane.floor_on = false;
    pane.look.bloom.sky = true;
    pane.look.backdrop.color[0] = pane.look.backdrop.color[1] = pane.look.backdrop.color[2] = 0.5f;
    pane.spin_frames = 7;
    pane.capture_transparent = true;

    TemplateShot shot;
    shot.spin_frames = 240;
    shot.capture_transparent = false;
    shot.sprite_cell = 64;
    shot.settings = {{"floor.on", "1"}, {"tone.exposure_ev", "2.5"}};
    SceneState s = apply_shot_scene(shot, pane);
    EXPECT_TRUE(s.floor_on);
    EXPECT_FLOAT_EQ(s.exposure_ev, 2.5f);
    EXPECT_EQ(s.spin_frames, 240u) << "the shot's production values replace the pane's";
    EXPECT_FALSE(s.capture_transparent);
    EXPECT_EQ(s.sprite_cell, 64u);
    EXPECT_EQ(s.look.backdrop.color[0], 0.5f) << "no display colour: the backdrop stays";
    EXPECT_TRUE(s.look.bloom.sky);

    // A display colour shows as itself under the shot's own tone settings.
    for (const int32_t op : {0, 1, 2, 3})
        for (const char* ev : {"-2", "0", "3.5"}) {
            shot.settings = {{"tone.operator", std::to_string(op)},
                             {"tone.exposure_ev", ev},
                             {"backdrop.display", "0.2 0.2 0.2"},
                             {"backdrop.display", "0.968627453 0.968627453 0.968627453"}};
            s = apply_shot_scene(shot, pane);
            EXPECT_FALSE(s.look.bloom.sky);
            const float linear = s.look.backdrop.color[1] * std::exp2(s.exposure_ev);
            EXPECT_EQ(encode_display_byte(tonemap(op, linear), s.gamma), 247) << "operator " << op << " ev " << ev;
        }

    shot.settings = {{"backdrop.display", "0.1 0.1"}};  // two numbers change nothing
    s = apply_shot_scene(shot, pane);
    EXPECT_EQ(s.look.backdrop.color[2], 0.5f);
    EXPECT_TRUE(s.look.bloom.sky);
}

}  // namespace
}  // namespace tarnwick::dopus
