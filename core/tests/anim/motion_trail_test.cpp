// The motion trail of a bone: the key times it is bounded by, its length
// and spacing, the marks at the key times, the cache, and the threaded
// posing against the same posing on one thread.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/motion_trail.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {
namespace {

// A root and a child one unit along x; over `frames` frames the root moves
// along y by a tenth per frame and turns about z by one degree a frame, so
// the child traces an arc that rises.
Scene swinging_arm(uint32_t frames) {
    Scene s;
    Bone root;
    root.name = "root";
    Bone child;
    child.name = "hand";
    child.parent = 0;
    child.rest.translation = {1, 0, 0};
    s.bones = {root, child};
    AnimClip clip;
    clip.name = "swing";
    clip.frame_count = frames;
    clip.duration = float(frames) / 30.0f;
    std::vector<BonePose> poses(size_t(frames) * 2);
    for (uint32_t f = 0; f < frames; ++f) {
        const float a = float(f) * 3.14159265f / 180.0f;
        poses[f * 2].translation = {0, 0.1f * float(f), 0};
        poses[f * 2].rotation = {0, 0, std::sin(a / 2), std::cos(a / 2)};
        poses[f * 2 + 1].translation = {1, 0, 0};
    }
    clip.poses = SharedVec<BonePose>(std::move(poses));
    s.clips.push_back(clip);
    return s;
}

// The hand's world position at a frame, posed directly.
Vec3 hand_at(const Scene& s, uint32_t frame) {
    std::vector<BonePose> pose;
    std::vector<Mat4> world;
    s.sample_pose(0, frame, pose);
    pose_world_matrices(s.bones, pose, world);
    return world[1].translation();
}

Timeline keyed(int32_t bone, const std::vector<float>& times, bool enabled = true) {
    Track track = make_track("keys");
    track.enabled = enabled;
    Curve& curve = track_curve(track, kTargetBone, bone, kPropRz);
    for (float t : times) curve.keys.push_back(make_key(t, 0));
    return {track};
}

TEST(MotionTrail, KeyTimesAreSortedWithCloseTimesJoined) {
    Timeline tracks = keyed(1, {2.0f, 1.0002f, 1.0f, 0.5f});
    // Another bone's keys, an object's keys and a disabled track's keys do
    // not count.
    Track other = make_track("other");
    track_curve(other, kTargetBone, 0, kPropRz).keys.push_back(make_key(0.25f, 0));
    track_curve(other, kTargetObject, 1, kPropTx).keys.push_back(make_key(0.75f, 0));
    tracks.push_back(other);
    for (const Track& t : keyed(1, {1.5f}, false)) tracks.push_back(t);
    EXPECT_EQ(trail_key_times(tracks, 1), (std::vector<float>{0.5f, 1.0f, 2.0f}));
    EXPECT_TRUE(trail_key_times(tracks, 5).empty());
    EXPECT_TRUE(trail_key_times(tracks, -1).empty());
}

TEST(MotionTrail, RangeLengthAndSpacing) {
    struct Case {
        const char* name;
        uint32_t frames;
        std::vector<float> keys;
        size_t points;
        float start, end;
        size_t markers;
    };
    const std::vector<Case> cases = {
        {"no keys: the whole clip", 31, {}, 31, 0.0f, 1.0f, 0},
        {"one key: still the whole clip, and its mark", 31, {0.5f}, 31, 0.0f, 1.0f, 1},
        {"between two keys", 61, {0.5f, 1.5f}, 31, 0.5f, 1.5f, 2},
        {"keys past the clip's end are held to it", 31, {0.5f, 9.0f}, 16, 0.5f, 1.0f, 1},
        {"a clip of one frame", 1, {}, 0, 0.0f, 0.0f, 0},
        {"both ends on one frame", 61, {1.0f, 1.01f}, 0, 1.0f, 1.01f, 0},
        {"a long clip is held to 600 points", 1000, {0.0f, 999.0f / 30.0f}, 600, 0.0f, 999.0f / 30.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene = swinging_arm(c.frames);
        MotionTrail trail;
        const std::vector<Vec3>& points = update_motion_trail(trail, scene, 1, 0, 1, c.keys);
        ASSERT_EQ(points.size(), c.points);
        EXPECT_EQ(trail.marker_points.size(), c.markers);
        EXPECT_EQ(trail.marker_times.size(), c.markers);
        if (c.points == 0) continue;
        EXPECT_FLOAT_EQ(trail.range_start, c.start);
        EXPECT_FLOAT_EQ(trail.range_end, c.end);
        // Every point is the hand posed at its own frame; the ends are the
        // range's ends.
        const float step = (c.end - c.start) / float(c.points - 1);
        for (size_t i = 0; i < points.size(); ++i) {
            const float t = c.start + step * float(i);
            const Vec3 want = hand_at(scene, uint32_t(std::lround(t * 30)));
            ASSERT_NEAR(points[i].x, want.x, 1e-5f) << i;
            ASSERT_NEAR(points[i].y, want.y, 1e-5f) << i;
        }
        for (size_t k = 0; k < trail.marker_times.size(); ++k) {
            const Vec3 want = hand_at(scene, uint32_t(std::lround(trail.marker_times[k] * 30)));
            EXPECT_NEAR(trail.marker_points[k].y, want.y, 1e-5f);
        }
    }
}

TEST(MotionTrail, ComputedAgainOnlyWhenItsKeyChanges) {
    Scene scene = swinging_arm(31);
    MotionTrail trail;
    const std::vector<float> none;
    update_motion_trail(trail, scene, 7, 0, 1, none);
    ASSERT_EQ(trail.points.size(), 31u);
    // The same key: the points are kept even though the scene changed
    // under the same stamp.
    scene.bones[1].rest.translation = {2, 0, 0};
    scene.clips[0].poses = SharedVec<BonePose>(std::vector<BonePose>(31 * 2));
    const Vec3 kept = trail.points[10];
    update_motion_trail(trail, scene, 7, 0, 1, none);
    EXPECT_EQ(trail.points[10].y, kept.y);
    // A new stamp poses again; so does another bone, or a key more.
    update_motion_trail(trail, scene, 8, 0, 1, none);
    EXPECT_NE(trail.points[10].y, kept.y);
    update_motion_trail(trail, scene, 8, 0, 5, none);
    EXPECT_TRUE(trail.points.empty()) << "a bone past the skeleton has no trail";
    EXPECT_EQ(trail.bone, 5);
    // A key outside the clip adds no mark but is counted.
    update_motion_trail(trail, scene, 8, 0, 1, {4.0f});
    EXPECT_EQ(trail.key_count, 1u);
    EXPECT_TRUE(trail.marker_times.empty());
    EXPECT_EQ(trail.points.size(), 31u);
}

TEST(MotionTrail, ThreadedPosingEqualsOneThread) {
    const Scene scene = swinging_arm(400);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> when(-1.0f, 15.0f);
    for (size_t count : {1u, 7u, 63u, 64u, 65u, 601u}) {
        std::vector<float> times(count);
        for (float& t : times) t = when(random);
        const std::vector<Vec3> alone = bone_positions_at(scene, 0, 1, times, 1);
        for (uint32_t workers : {2u, 3u, 8u, 1000u}) {
            const std::vector<Vec3> shared = bone_positions_at(scene, 0, 1, times, workers);
            ASSERT_EQ(shared.size(), alone.size());
            for (size_t i = 0; i < alone.size(); ++i) {
                ASSERT_EQ(shared[i].x, alone[i].x) << count << " " << workers << " " << i;
                ASSERT_EQ(shared[i].y, alone[i].y) << count << " " << workers << " " << i;
            }
        }
    }
    // A clip index out of range gives the origin for every time.
    const std::vector<Vec3> none = bone_positions_at(scene, 3, 1, {0.5f, 1.0f}, 2);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[1].x, 0.0f);
}

}  // namespace
}  // namespace tarnwick
