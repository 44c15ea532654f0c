#include <gtest/gtest.h>

#include <cmath>

#include "rig/rig_fixtures.h"
#include "rig/rig_samples.h"
#include "tarnwick/anim/clip_tracks.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/anim/track_retarget.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"

namespace {

using namespace tarnwick;

constexpr const char* kBvh = "samples-assimp-bvh";
constexpr const char* kDraco = "samples-draco-testdata";

float distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

std::vector<Vec3> joints(const std::vector<Bone>& bones, const std::vector<BonePose>& pose) {
    std::vector<Mat4> world;
    pose_world_matrices(bones, pose, world);
    std::vector<Vec3> out;
    for (const Mat4& m : world) out.push_back(m.translation());
    return out;
}

// The largest world joint distance between the clip's frames and the baked
// clip's, over every frame.
float largest_joint_error(const Scene& s, const AnimClip& source, const AnimClip& baked) {
    float worst = 0;
    std::vector<BonePose> a, b;
    for (uint32_t f = 0; f < source.frame_count; ++f) {
        pose_at_frame(s, source, f, a);
        pose_at_frame(s, baked, f, b);
        const std::vector<Vec3> ja = joints(s.bones, a), jb = joints(s.bones, b);
        for (size_t i = 0; i < ja.size(); ++i) worst = std::max(worst, distance(ja[i], jb[i]));
    }
    return worst;
}

// Clip to keys and back on real captures: every curve keeps each frame's
// value within its own tolerance (three times its noise) with fewer keys
// than frames, the long clips bake back with every joint within 5 mm, and
// the document holding the keys writes the same text on the second write.
// (The noise of Fox's 22-frame walk is the motion's own bending, several
// degrees a frame, so its thinned curves stray by centimetres: only the
// per-curve rule holds there.)
TEST(ClipTracks, RealClipsRoundTrip) {
    struct Case {
        const char* folder;
        const char* file;
        float scale;  // metres per scene unit
    };
    for (const Case& c : {Case{kBvh, "01_03.bvh", 0.01f}, Case{kDraco, "Fox/glTF/Fox.gltf", 0.01f}}) {
        SCOPED_TRACE(c.file);
        std::optional<Scene> s = tw_rig_test::load_sample(c.folder, c.file);
        if (!s) GTEST_SKIP() << c.file << " not found under the sample cache (run tools/fetch-model-samples.sh)";
        ASSERT_FALSE(s->clips.empty());
        for (size_t k = 0; k < s->clips.size(); ++k) {
            const AnimClip& clip = s->clips[k];
            SCOPED_TRACE(clip.name);
            Timeline timeline;
            const ClipImportStats st = import_clip_as_track(*s, int64_t(k), timeline);
            ASSERT_EQ(timeline.size(), 1u);
            EXPECT_TRUE(is_imported(timeline[0]));
            EXPECT_EQ(timeline[0].name, imported_track_name(clip.name));
            EXPECT_GT(st.curves, 0u);
            EXPECT_LT(st.keys_after, st.keys_before);
            EXPECT_EQ(st.keys_before % clip.frame_count, 0u);

            // The unthinned curves, from one key a frame.
            std::vector<BonePose> pose;
            for (const Curve& curve : track_curves(timeline[0])) {
                Curve frames = make_curve(kTargetBone, curve_index(curve), curve.channel);
                for (uint32_t f = 0; f < clip.frame_count; ++f) {
                    pose_at_frame(*s, clip, f, pose);
                    const BonePose& p = pose[size_t(curve_index(curve))];
                    const Vec3 e = quat_to_euler_degrees(p.rotation);
                    const float v[9] = {p.translation.x, p.translation.y, p.translation.z, e.x, e.y, e.z,
                                        p.scale.x, p.scale.y, p.scale.z};
                    frames.keys.push_back(make_key(float(f) / 30, v[curve.channel]));
                }
                if (curve.channel >= kPropRx && curve.channel <= kPropRz) continue;  // unwrapped: compared below
                const float tolerance = std::max(1e-6f, curve_noise(frames)) * 3;
                for (const CurveKey& key : frames.keys)
                    ASSERT_NEAR(curve.evaluate(key.time), key.value, tolerance * 1.001f + 1e-5f);
            }

            // Channels no key moves come from the clip itself.
            const AnimClip baked =
                bake_timeline_clip("baked", *s, int64_t(k), timeline, 0, float(clip.frame_count - 1) / 30.0f);
            ASSERT_EQ(baked.frame_count, clip.frame_count);
            if (clip.frame_count >= 100) {
                const float error = largest_joint_error(*s, clip, baked);
                EXPECT_LT(error * c.scale, 0.005f) << "keys " << st.keys_after << " of " << st.keys_before;
            }

            AnimAsset doc = make_anim_asset(*s, timeline, {}, clip.name);
            const std::string first = write_timeline(doc);
            AnimAsset back;
            ASSERT_TRUE(parse_timeline(first, back));
            const std::string second = write_timeline(back);
            AnimAsset again;
            ASSERT_TRUE(parse_timeline(second, again));
            EXPECT_EQ(write_timeline(again), second);
        }
    }
}

TEST(ClipTracks, SmallClips) {
    Scene s;
    s.bones = tw_rig_test::make_bones({{"root", -1, {0, 0, 0}}, {"still", 0, {0, 1, 0}}, {"turns", 1, {0, 1, 0}}});
    auto clip_of = [&](uint32_t frames, const char* name) {
        AnimClip c;
        c.name = name;
        c.frame_count = frames;
        std::vector<BonePose> poses;
        for (uint32_t f = 0; f < frames; ++f) {
            BonePose root;
            root.translation = {float(f) * 0.5f, 0, 0};  // a straight line
            BonePose still = s.bones[1].rest;
            BonePose turns = s.bones[2].rest;
            turns.rotation = euler_degrees_to_quat({0, float(f * f), 0});
            poses.insert(poses.end(), {root, still, turns});
        }
        c.poses = poses;
        return c;
    };
    s.clips = {clip_of(3, "line"), clip_of(1, "one"), clip_of(3, "short")};
    s.clips[2].poses.write().pop_back();  // fewer poses than bones x frames

    Timeline t;
    const ClipImportStats st = import_clip_as_track(s, 0, t);
    ASSERT_EQ(t.size(), 1u);
    const std::vector<Curve>& curves = track_curves(t[0]);
    // The root moves along x only; the still bone makes no curve; the
    // turning bone only about y.
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curve_index(curves[0]), 0);
    EXPECT_EQ(curves[0].channel, kPropTx);
    EXPECT_EQ(curves[0].keys.size(), 2u);
    EXPECT_EQ(curve_index(curves[1]), 2);
    EXPECT_EQ(curves[1].channel, kPropRy);
    EXPECT_EQ(st.keys_before, 6u);

    for (int64_t bad : {int64_t(1), int64_t(2), int64_t(3), int64_t(-1)}) {
        Timeline none;
        const ClipImportStats z = import_clip_as_track(s, bad, none);
        EXPECT_TRUE(none.empty()) << bad;
        EXPECT_EQ(z.curves, 0u);
    }
}

TEST(ClipTracks, ThinningTolerance) {
    Curve smooth = make_curve(kTargetBone, 0, kPropTx);
    for (int i = 0; i < 50; ++i) smooth.set_key(make_key(float(i) / 30, 2.0f * float(i)));
    update_auto_tangents(smooth);
    EXPECT_EQ(curve_noise(smooth), 0);
    const Curve line = smooth;
    EXPECT_GT(thin_curve(smooth), 0u);
    // Nothing to measure: the tolerance is the floor, 3e-6.
    for (const CurveKey& k : line.keys) EXPECT_NEAR(smooth.evaluate(k.time), k.value, 3e-6f + 2e-6f * k.value);

    Curve noisy = make_curve(kTargetBone, 0, kPropTx);
    for (int i = 0; i < 300; ++i)
        noisy.set_key(make_key(float(i) / 30, std::sin(float(i) * 0.05f) + ((i * 7919) % 13 - 6) * 0.001f));
    update_auto_tangents(noisy);
    const Curve before = noisy;
    const float noise = curve_noise(noisy);
    EXPECT_GT(noise, 0.001f);
    EXPECT_GT(thin_curve(noisy), 0u);
    float worst = 0;
    for (const CurveKey& k : before.keys) worst = std::max(worst, std::fabs(noisy.evaluate(k.time) - k.value));
    EXPECT_LE(worst, noise * 3 + 1e-6f);
    Curve two = make_curve(kTargetBone, 0, kPropTx);
    two.set_key(make_key(0, 0));
    two.set_key(make_key(1, 5));
    EXPECT_EQ(thin_curve(two), 0u);
}

TEST(ClipTracks, StorePoseOnlyInTheOneFramePoseClip) {
    Scene s;
    s.bones = tw_rig_test::make_bones({{"root", -1, {0, 0, 0}}, {"b", 0, {0, 1, 0}}});
    std::vector<BonePose> pose = rest_pose_of(s.bones);
    ASSERT_NE(s.set_pose_clip(SIZE_MAX, pose), SIZE_MAX);
    AnimClip lower = s.clips[0];
    lower.name = "pose";
    AnimClip two = s.clips[0];
    two.frame_count = 2;
    two.poses = std::vector<BonePose>(4);
    s.clips.push_back(lower);
    s.clips.push_back(two);
    const AnimClip shared = s.clips[0];  // shares the pose array
    pose[1].translation = {0, 2, 0};
    s.revision = UINT64_MAX;
    EXPECT_TRUE(s.store_pose_in_clip(0, pose));
    EXPECT_EQ(s.revision, 1u);
    EXPECT_EQ(s.clips[0].poses.view()[1].translation.y, 2);
    EXPECT_EQ(shared.poses.view()[1].translation.y, 1);
    EXPECT_FALSE(s.store_pose_in_clip(1, pose));
    EXPECT_FALSE(s.store_pose_in_clip(2, pose));
    EXPECT_FALSE(s.store_pose_in_clip(3, pose));
    pose.pop_back();
    EXPECT_FALSE(s.store_pose_in_clip(0, pose));
}

TEST(TimelinePoses, EulerAngles) {
    const Vec3 e = quat_to_euler_degrees(euler_degrees_to_quat({10, 20, 30}));
    EXPECT_NEAR(e.x, 10, 1e-3);
    EXPECT_NEAR(e.y, 20, 1e-3);
    EXPECT_NEAR(e.z, 30, 1e-3);
    EXPECT_NEAR(quat_to_euler_degrees(euler_degrees_to_quat({0, 120, 0})).y, 60, 1e-3);
    // x applied first: turning +x by 90 about x leaves it, then 90 about z gives +y.
    const Vec3 v = quat_rotate(euler_degrees_to_quat({90, 0, 90}), {1, 0, 0});
    EXPECT_NEAR(v.y, 1, 1e-5);
}

TEST(TimelinePoses, BakeRangeAndTracks) {
    Scene s;
    s.bones = tw_rig_test::make_bones({{"root", -1, {0, 0, 0}}, {"b", 0, {0, 1, 0}}});
    EXPECT_EQ(bake_timeline_clip("one second", s, -1, {}, 0, 1).frame_count, 31u);
    EXPECT_FLOAT_EQ(bake_timeline_clip("one second", s, -1, {}, 0, 1).duration, 1);
    const AnimClip backwards = bake_timeline_clip("back", s, -1, {}, 2, 1);
    EXPECT_EQ(backwards.name, "back");
    EXPECT_EQ(backwards.frame_count, 0u);
    EXPECT_EQ(bake_timeline_clip("huge", s, -1, {}, 0, 1e9f).frame_count, 0u);
    EXPECT_EQ(bake_timeline_clip("nan", s, -1, {}, 0, std::nanf("")).frame_count, 0u);

    Timeline t = {make_track("Move"), make_track("Add", kTrackAdditive)};
    Curve tx = make_curve(kTargetBone, 1, kPropTx);
    tx.set_key(make_key(0, 4, kInterpLinear));
    track_curves(t[0]).push_back(tx);
    t[0].weight = 0.5f;
    Curve ry = make_curve(kTargetBone, 1, kPropRy);
    ry.set_key(make_key(0, 90, kInterpLinear));
    track_curves(t[1]).push_back(ry);
    Curve far = make_curve(kTargetBone, 9, kPropTx);  // names no bone: never read
    far.set_key(make_key(0, 1));
    track_curves(t[1]).push_back(far);

    std::vector<BonePose> pose;
    pose_at_time(s, -1, t, 0, pose);  // normal tracks only
    EXPECT_FLOAT_EQ(pose[1].translation.x, 2);
    EXPECT_NEAR(pose[1].rotation.w, 1, 1e-6);
    const AnimClip baked = bake_timeline_clip("all", s, -1, t, 0, 0);
    ASSERT_EQ(baked.frame_count, 1u);
    EXPECT_NEAR(quat_to_euler_degrees(baked.poses.view()[1].rotation).y, 90, 1e-3);
    EXPECT_TRUE(has_actor_keys(t));
    t[0].enabled = false;
    t[1].weight = 0;
    EXPECT_FALSE(has_actor_keys(t));
}

std::vector<Curve> bone_curves(const Timeline& t) {
    std::vector<Curve> out;
    for (const Track& track : t)
        for (const Curve& c : track_curves(track))
            if (c.target_kind == kTargetBone) out.push_back(c);
    return out;
}

TEST(TrackRetarget, SameSkeletonIsIdentity) {
    std::optional<Scene> s = tw_rig_test::load_sample(kBvh, "01_03.bvh");
    if (!s) GTEST_SKIP() << "01_03.bvh not found under the sample cache";
    Timeline t;
    import_clip_as_track(*s, 0, t);
    Timeline moved = t;
    EXPECT_EQ(retarget_timeline_tracks(moved, *s, *s), 0u);
    EXPECT_EQ(bone_curves(moved), bone_curves(t));
}

TEST(TrackRetarget, OtherTargetsStayAndMissingBonesAreCounted) {
    Scene old_s, new_s;
    old_s.bones = tw_rig_test::make_bones({{"root", -1, {0, 0, 0}}, {"arm", 0, {0, 1, 0}}, {"tail", 0, {0, 0, -1}}});
    new_s.bones = tw_rig_test::make_bones({{"root", -1, {0, 0, 0}}, {"arm", 0, {0, 1.01f, 0}}});
    Timeline t = {make_track("Objects"), make_track("Bones")};
    Curve obj = make_curve(kTargetObject, 0, kPropTx);
    obj.set_key(make_key(0, 1));
    track_curves(t[0]).push_back(obj);
    for (int32_t bone : {1, 2, 5}) {
        Curve c = make_curve(kTargetBone, bone, kPropTy);
        c.set_key(make_key(0, 1));
        c.set_key(make_key(0.0001f + 1e-3f, 1));
        c.set_key(make_key(1, 2));
        track_curves(t[1]).push_back(c);
    }
    Curve empty_tail = make_curve(kTargetBone, 2, kPropRx);
    track_curves(t[1]).push_back(empty_tail);
    const Timeline before = t;
    EXPECT_EQ(retarget_timeline_tracks(t, old_s, new_s), 2u);  // tail and bone 5 with keys
    EXPECT_EQ(t[0], before[0]);
    // The arm's rest moved up by 0.01 under an unturned parent: its y keys follow.
    const std::vector<Curve>& curves = track_curves(t[1]);
    const Curve* ty = nullptr;
    for (const Curve& c : curves)
        if (c.channel == kPropTy) ty = &c;
    ASSERT_NE(ty, nullptr);
    ASSERT_EQ(ty->keys.size(), 3u);
    EXPECT_NEAR(ty->keys[2].value, 2.01f, 1e-5);
}

// A BVH capture's keys carried onto CesiumMan and baked there pose the figure
// in the capture's walk: its feet change places, front and back, step after
// step, and its hips travel on.
TEST(TrackRetarget, CaptureOntoCesiumMan) {
    std::optional<Scene> bvh = tw_rig_test::load_sample(kBvh, "01_03.bvh");
    std::optional<Scene> man = tw_rig_test::load_sample(kDraco, "CesiumMan/glTF_Binary/CesiumMan.glb");
    if (!bvh || !man) GTEST_SKIP() << "01_03.bvh or CesiumMan.glb not found under the sample cache";
    Timeline t;
    import_clip_as_track(*bvh, 0, t);
    const size_t before = bone_curves(t).size();
    const size_t dropped = retarget_timeline_tracks(t, *bvh, *man);
    EXPECT_GT(dropped, 0u);  // the capture has fingers, toes and ends CesiumMan lacks
    EXPECT_LT(dropped, before);
    for (const Curve& c : bone_curves(t)) ASSERT_LT(size_t(curve_index(c)), man->bones.size());
    const AnimClip baked = bake_timeline_clip("walk", *man, -1, t, 0, 4);
    ASSERT_EQ(baked.frame_count, 121u);
    // CesiumMan's bones have no names: its hips and feet by the shape guess.
    JointMap map = map_joints(*man, false);
    fill_joints_by_structure(*man, map);
    const int32_t hips = map[0], feet[2] = {map[13], map[17]};
    ASSERT_GE(hips, 0);
    ASSERT_GE(feet[0], 0);
    ASSERT_GE(feet[1], 0);
    std::vector<BonePose> pose;
    std::vector<Vec3> hip_at, ahead;  // the hips, and the left foot less the right
    for (uint32_t f = 0; f < baked.frame_count; ++f) {
        pose_at_frame(*man, baked, f, pose);
        const std::vector<Vec3> j = joints(man->bones, pose);
        hip_at.push_back(j[size_t(hips)]);
        const Vec3 l = j[size_t(feet[0])], r = j[size_t(feet[1])];
        ahead.push_back({l.x - r.x, l.y - r.y, l.z - r.z});
    }
    // The way the hips go, across the floor (CesiumMan is Y-up).
    Vec3 way{hip_at.back().x - hip_at.front().x, 0, hip_at.back().z - hip_at.front().z};
    const float travel = std::sqrt(way.x * way.x + way.z * way.z);
    // As far as the capture's own hips go in those 4 seconds (120 frames).
    const JointMap source_map = map_joints(*bvh, true);
    ASSERT_GE(source_map[0], 0);
    pose_at_frame(*bvh, bvh->clips[0], 0, pose);
    const Vec3 s0 = joints(bvh->bones, pose)[size_t(source_map[0])];
    pose_at_frame(*bvh, bvh->clips[0], 120, pose);
    const Vec3 s1 = joints(bvh->bones, pose)[size_t(source_map[0])];
    const float source_travel = std::sqrt((s1.x - s0.x) * (s1.x - s0.x) + (s1.z - s0.z) * (s1.z - s0.z));
    EXPECT_GT(travel, 0.5f) << "the hips stay in place";
    EXPECT_NEAR(travel, source_travel, 0.1f * source_travel);
    way = {way.x / travel, 0, way.z / travel};
    // Each time the left foot passes the right by 5 cm either way is a step.
    int steps = 0, lead = 0;
    for (const Vec3& d : ahead) {
        const float along = d.x * way.x + d.z * way.z;
        const int now = along > 0.05f ? 1 : along < -0.05f ? -1 : 0;
        if (now != 0 && now != lead) {
            if (lead != 0) ++steps;
            lead = now;
        }
    }
    EXPECT_GE(steps, 3) << "the feet do not alternate";
}

}  // namespace
