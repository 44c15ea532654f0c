/*
 * Turning an edited pose into timeline keys is checked here. key_pose compares the edited pose
 * with the one before the edit, picks the bones to key, writes their rotations in degrees to the
 * Pose track and returns how many bones it keyed. On an additive track it stores the offset from a
 * base pose, on a normal track the rotation itself. With a hold width it also sets hold keys
 * around the new key, which the last test checks directly through place_hold_keys as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tarnwick/anim/pose_keys.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"

namespace {

using namespace tarnwick;

// root -> spine -> head, all at rest with no turn.
Scene three_bones() {
    Scene s;
    const char* names[] = {"root", "spine", "head"};
    for (int i = 0; i < 3; ++i) {
        Bone b;
        b.name = names[i];
        // The root gets parent -1, and each later bone hangs from the one before.
        b.parent = i - 1;
        b.rest.translation = {0, float(i), 0};
        s.bones.push_back(b);
    }
    return s;
}

// Takes degrees because the rotation curves store degrees, so expected key values can be compared
// with the argument directly.
Vec4 turn_z(float degrees) { return quat_from_axis_angle({0, 0, 1}, degrees * 3.14159265f / 180.0f); }

// The result points into the given timeline, so it holds until the tracks or curves change. Null
// means the Pose track has no such curve.
const Curve* find(const Timeline& tracks, int32_t bone, uint8_t property) {
    for (const Track& t : tracks)
        if (t.name == kPoseTrackName)
            for (const Curve& c : track_curves(t))
                if (c.target_kind == kTargetBone && curve_index(c) == bone && c.channel == property) return &c;
    return nullptr;
}

// Keeps the time and link of each key: 0 for a pose key, 2 for a hold.
std::vector<std::pair<float, int>> keys_of(const Curve& c) {
    std::vector<std::pair<float, int>> out;
    for (const CurveKey& k : c.keys) out.emplace_back(k.time, k.link);
    return out;
}

TEST(PoseKeys, WhichBonesAreKeyed) {
    const Scene scene = three_bones();
    const std::vector<BonePose> rest = rest_pose_of(scene.bones);
    struct Case {
        const char* what;
        int32_t selected;
        int turned;     // bone given a 30 degree turn, -1 none
        bool root_moved;
        int32_t keyed;
        bool root_translation;
    };
    // The changed bones and the selected one are keyed together: bone 2 turned with bone 1
    // selected gives 2. With neither, all three are keyed. The root's translation is written when
    // it moved or when every bone is keyed, but not for merely selecting the root.
    const Case cases[] = {
        {"nothing changed or selected: every bone", -1, -1, false, 3, true},
        {"one bone turned", -1, 2, false, 1, false},
        {"a turned bone and the selected one", 1, 2, false, 2, false},
        {"the selected bone alone", 0, -1, false, 1, false},
        {"a moved root", -1, -1, true, 1, true},
        {"a selection past the skeleton counts as none", 7, -1, false, 3, true},
    };
    for (const Case& c : cases) {
        std::vector<BonePose> edited = rest;
        if (c.turned >= 0) edited[size_t(c.turned)].rotation = turn_z(30);
        if (c.root_moved) edited[0].translation.x += 0.25f;
        Timeline tracks;
        // The edited pose, the pose before the edit, the base for offsets, the time and the
        // selection. Edit and base start from the same rest pose here, so an offset equals the
        // full turn.
        const PoseKeying in{edited, rest, rest, 1.0f, c.selected};
        EXPECT_EQ(key_pose(tracks, scene, in), c.keyed) << c.what;
        // The timeline was empty, so key_pose made the track itself, and an additive one.
        ASSERT_EQ(tracks.size(), 1u) << c.what;
        EXPECT_EQ(tracks[0].group, kTrackAdditive) << c.what;
        EXPECT_EQ(find(tracks, 0, kPropTx) != nullptr, c.root_translation) << c.what;
        if (c.turned >= 0) {
            ASSERT_NE(find(tracks, c.turned, kPropRz), nullptr) << c.what;
            EXPECT_NEAR(find(tracks, c.turned, kPropRz)->keys[0].value, 30.0f, 1e-3) << c.what;
        }
        if (c.root_moved) { EXPECT_NEAR(find(tracks, 0, kPropTx)->keys[0].value, 0.25f, 1e-6) << c.what; }
    }
}

TEST(PoseKeys, OffsetsOnTheAdditiveTrackAndItsFirstZeroKey) {
    const Scene scene = three_bones();
    std::vector<BonePose> base = rest_pose_of(scene.bones);
    base[1].rotation = turn_z(30);
    std::vector<BonePose> edited = base;
    edited[1].rotation = turn_z(50);
    // An earlier key of another bone at 0.5 s: the spine's offset starts
    // from zero there.
    Timeline tracks = {make_track(kPoseTrackName, kTrackAdditive)};
    // The key belongs to the head, yet its time marks where the track begins for the spine's new
    // curve too.
    bone_curve(tracks[0], 2, kPropRx).set_key(make_key(0.5f, 5));
    ASSERT_EQ(key_pose(tracks, scene, {edited, base, base, 2.0f, -1}), 1);
    const Curve* rz = find(tracks, 1, kPropRz);
    ASSERT_NE(rz, nullptr);
    // One bone is keyed, but its curve gets two keys: zero at 0.5 s and the offset at 2 s, so the
    // offset grows from nothing. The offset is 50 - 30 = 20 degrees.
    ASSERT_EQ(rz->keys.size(), 2u);
    EXPECT_EQ(rz->keys[0].time, 0.5f);
    EXPECT_EQ(rz->keys[0].value, 0.0f);
    EXPECT_NEAR(rz->keys[1].value, 20.0f, 1e-3);  // edited x inverse(base)
    EXPECT_EQ(rz->keys[1].interpolation, kInterpBezier);

    // A normal Pose track takes the edited rotation as it is.
    Timeline normal = {make_track(kPoseTrackName, kTrackNormal)};
    // An empty base is accepted here, since a normal track subtracts nothing.
    ASSERT_EQ(key_pose(normal, scene, {edited, base, {}, 2.0f, -1}), 1);
    EXPECT_NEAR(find(normal, 1, kPropRz)->keys[0].value, 50.0f, 1e-3);
}

TEST(PoseKeys, RefusesPosesOfAnotherSize) {
    const Scene scene = three_bones();
    const std::vector<BonePose> rest = rest_pose_of(scene.bones);
    // Two poses for three bones: each of the three pose inputs is tried with this wrong size in
    // turn.
    const std::vector<BonePose> short_pose(2);
    std::vector<BonePose> nan_pose = rest;
    // One NaN in one bone is enough to refuse the whole pose.
    nan_pose[1].rotation.x = std::nanf("");
    Timeline tracks;
    EXPECT_EQ(key_pose(tracks, scene, {short_pose, rest, rest, 1.0f}), 0);
    EXPECT_EQ(key_pose(tracks, scene, {rest, short_pose, rest, 1.0f}), 0);
    EXPECT_EQ(key_pose(tracks, scene, {rest, rest, short_pose, 1.0f}), 0);  // the additive track needs a base
    EXPECT_EQ(key_pose(tracks, scene, {nan_pose, rest, rest, 1.0f}), 0);
    EXPECT_EQ(key_pose(tracks, scene, {rest, rest, rest, std::nanf("")}), 0);
    // Refusal comes before any track is added, so a failed call leaves the timeline as it was.
    EXPECT_TRUE(tracks.empty());
}

TEST(PoseKeys, HoldKeysAroundAKey) {
    const auto real = [](float t) { return make_key(t, 1); };
    // A hold differs from a pose key by its link of 2; its value defaults to 0, the neutral
    // offset.
    const auto hold = [](float t, float v = 0) {
        CurveKey k = make_key(t, v);
        k.link = 2;
        return k;
    };
    using Keys = std::vector<std::pair<float, int>>;
    // The key stands at a, the window may start at s and end at e, and w is the hold width. With
    // keys at 0 and 2 and w = 0.5, a hold goes to 0 + 0.5 and one to the start at 1.5; toward a
    // next key at 5 they go to 2.5 and 5 - 0.5 = 4.5. In the last case a hold at 0.0001 would land
    // on the key at 0 and overwrite it, so none is set.
    const struct {
        const char* what;
        std::vector<CurveKey> keys;
        float a;
        std::optional<float> s, e;
        float w;
        Keys after;
    } cases[] = {
        {"a far previous key: a hold after it and at the window start", {real(0), real(2)}, 2, 1.5f, {}, 0.5f,
         {{0, 0}, {0.5f, 2}, {1.5f, 2}, {2, 0}}},
        {"a close previous key: the holds between go", {real(1.2f), hold(1.6f), real(2)}, 2, {}, {}, 0.5f,
         {{1.2f, 0}, {2, 0}}},
        {"a far next key: a hold before it and at the window end", {real(2), real(5)}, 2, {}, 2.5f, 0.5f,
         {{2, 0}, {2.5f, 2}, {4.5f, 2}, {5, 0}}},
        {"no previous key: the old holds before go, a held offset stays", {hold(1.0f), hold(1.5f, 0.5f), real(2)}, 2,
         {}, {}, 0.5f, {{1.5f, 2}, {2, 0}}},
        {"a width within the key reach never replaces the previous key", {real(0), real(2)}, 2, {}, {}, 1e-4f,
         {{0, 0}, {2, 0}}},
    };
    for (const auto& c : cases) {
        Curve curve = make_curve(kTargetBone, 0, kPropRz);
        for (const CurveKey& k : c.keys) curve.set_key(k);
        place_hold_keys(curve, c.a, c.s, c.e, c.w);
        const Keys got = keys_of(curve);
        // Stops on a size mismatch, because the loop below indexes both lists together.
        ASSERT_EQ(got.size(), c.after.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.after[i].first, 1e-5) << c.what << " key " << i;
            EXPECT_EQ(got[i].second, c.after[i].second) << c.what << " key " << i;
        }
    }

    // Through key_pose: a key at 1 s, then one at 3 s with a half-second
    // hold: holds at 1.5 s (after the earlier key), 2.5 s (the window
    // start) and 3.5 s (the window end).
    const Scene scene = three_bones();
    const std::vector<BonePose> rest = rest_pose_of(scene.bones);
    std::vector<BonePose> edited = rest;
    edited[2].rotation = turn_z(10);
    Timeline tracks;
    // No hold width is given, so this call leaves a single key at 1 s.
    ASSERT_EQ(key_pose(tracks, scene, {edited, rest, rest, 1.0f}), 1);
    edited[2].rotation = turn_z(25);
    // The same bone is keyed again with a width of 0.5. This also adds a hold behind the earlier
    // key, so the pose at 1 s does not drift toward the new one across the gap.
    ASSERT_EQ(key_pose(tracks, scene, {edited, rest, rest, 3.0f, -1, 0.5f}), 1);
    Keys expected = {{1, 0}, {1.5f, 2}, {2.5f, 2}, {3, 0}, {3.5f, 2}};
    const Keys got = keys_of(*find(tracks, 2, kPropRz));
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, expected[i].first, 1e-5) << i;
        EXPECT_EQ(got[i].second, expected[i].second) << i;
    }
    // A hold limit just after the key leaves the window without an end.
    Timeline limited;
    // The window would end at 1.5 s, but the limit cuts it to 1.0001 s, too close to the key at 1
    // s for a separate hold. The start at 0.5 s is unaffected.
    ASSERT_EQ(key_pose(limited, scene, {edited, rest, rest, 1.0f, -1, 0.5f, 1.0001f}), 1);
    // Exact comparison works here because 1 - 0.5 has no rounding in a float.
    EXPECT_EQ(keys_of(*find(limited, 2, kPropRz)), (Keys{{0.5f, 2}, {1, 0}}));
}

}  // namespace
