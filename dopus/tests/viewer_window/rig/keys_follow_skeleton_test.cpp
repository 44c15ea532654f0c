// Keys made on a skeleton's bones follow the bones by name when the window
// replaces the skeleton: a rig loaded from a file onto a model without a
// skeleton of its own, and a fit that lands over an edited skeleton. A key
// left on the old index would move another bone of the new skeleton.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "stores/profile.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/rig/fit/joint_edit.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

constexpr int32_t kJobWaitMs = 240000;
constexpr float kKeyedDegrees = 30.0f;

// One track keying bone `bone`'s x rotation at 0 and 1 s.
void key_bone(ViewerState& s, int32_t bone) {
    Track track = make_track("Keys");
    Curve& c = bone_curve(track, bone, kPropRx);
    c.set_key(make_key(0, 0));
    c.set_key(make_key(1, kKeyedDegrees));
    s.animation.tracks.push_back(std::move(track));
}

// The bones the curves with keys of the track key_bone made aim at, by name.
std::set<std::string> keyed_bone_names(const tarnwick::Timeline& tracks, const std::vector<Bone>& bones) {
    std::set<std::string> names;
    for (const Track& t : tracks) {
        if (t.name != "Keys") continue;
        for (const Curve& c : track_curves(t))
            if (c.target_kind == kTargetBone && !c.keys.empty())
                names.insert(c.target_index < bones.size() ? bones[c.target_index].name : "(no bone)");
    }
    return names;
}

TEST(KeysFollowSkeleton, ARigLoadedOverTheWindowsSkeletonTakesTheKeysToTheSameNamedBone) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    HWND w = window_showing(model);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    RigAsset first = two_bone_rig(s.scene);  // root, tip
    ASSERT_TRUE(adopt_rig_from_file(s, w, first));
    key_bone(s, 1);
    ASSERT_EQ(keyed_bone_names(s.animation.tracks, s.scene.bones), std::set<std::string>{"tip"});

    // The second rig puts a bone between the two: "tip" moves to index 2.
    RigAsset second = two_bone_rig(s.scene);
    Bone elbow;
    elbow.name = "elbow";
    elbow.parent = 0;
    second.bones.insert(second.bones.begin() + 1, elbow);
    second.bones[2].parent = 1;
    second.bone_reach = {1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(adopt_rig_from_file(s, w, second));
    ASSERT_EQ(s.scene.bones.size(), 3u);
    EXPECT_EQ(keyed_bone_names(s.animation.tracks, s.scene.bones), std::set<std::string>{"tip"});
    const Curve* rx = nullptr;
    for (const Track& t : s.animation.tracks)
        for (const Curve& c : track_curves(t))
            if (t.name == "Keys" && c.target_kind == kTargetBone && c.target_index == 2 && c.channel == kPropRx)
                rx = &c;
    ASSERT_TRUE(rx);
    EXPECT_FLOAT_EQ(rx->evaluate(1), kKeyedDegrees) << "the bones rest alike, so the key is kept as it was";

    // The animation record keeps the keys where they now aim.
    ASSERT_TRUE(writes_settled());
    AnimAsset kept;
    ASSERT_TRUE(read_document_for(anim_record_name(model.wstring()), kept, anim_record_codec()));
    EXPECT_EQ(keyed_bone_names(kept.tracks, s.scene.bones), std::set<std::string>{"tip"});
    DestroyWindow(w);
    EXPECT_TRUE(writes_settled());
}

TEST(KeysFollowSkeleton, AFitOverAnEditedSkeletonTakesTheKeysToTheSameNamedBone) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    strip_to_bare_mesh(s);
    enter_rig_manual(s);
    ASSERT_TRUE(pump_until([&] { return s.rig.guides.placed_count() == kGuideCount; }, kJobWaitMs));
    ASSERT_TRUE(start_guide_fit(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig));
    ASSERT_TRUE(pump_until([&] {
        sync_rig_binding(s);
        return !s.autorig.running() && !s.scene.bones.empty();
    }, kJobWaitMs)) << s.autorig.error();
    const std::vector<Bone> fitted = s.scene.bones;

    // A leaf taken out of the middle shifts every later bone down by one;
    // the last bone is keyed at its shifted index.
    int32_t leaf = -1;
    for (int32_t i = int32_t(fitted.size()) - 2; i > 0 && leaf < 0; --i) {
        bool has_child = false;
        for (const Bone& b : fitted) has_child = has_child || b.parent == i;
        if (!has_child) leaf = i;
    }
    ASSERT_GT(leaf, 0);
    ASSERT_TRUE(remove_bone(s.scene, leaf));
    const std::string last = fitted.back().name;
    ASSERT_EQ(s.scene.bones.back().name, last);
    key_bone(s, int32_t(s.scene.bones.size()) - 1);

    ASSERT_TRUE(start_guide_fit(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig));
    ASSERT_TRUE(pump_until([&] {
        sync_rig_binding(s);
        return !s.autorig.running() && s.scene.bones.size() == fitted.size();
    }, kJobWaitMs)) << s.autorig.error();
    ASSERT_EQ(s.scene.bones.back().name, last) << "the same guides fit the same skeleton";
    EXPECT_EQ(keyed_bone_names(s.animation.tracks, s.scene.bones), std::set<std::string>{last});
    DestroyWindow(w);
    EXPECT_TRUE(writes_settled());
}

// A fit drops the clips made for the old skeleton: the walk's converted keys
// leave the timeline with it (left there, they would be saved and shown as
// keys of bones the new skeleton numbers otherwise) and playback stops.
TEST(KeysFollowSkeleton, AFitTakesTheClipsConvertedKeysAway) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(s.scene.clips.empty());
    ASSERT_TRUE(pump_until([&] { return current_clip_track(s) >= 0; }, kJobWaitMs)) << "the walk's keys arrive";
    const std::string layer = s.anim.clip_keys_layer.name;
    ASSERT_TRUE(set_clip_playing(s, w, true));

    ASSERT_TRUE(start_skeleton_fit(s, w, false));
    ASSERT_TRUE(pump_until([&] { return rig_job_settled(s); }, kJobWaitMs)) << s.autorig.error();
    ASSERT_TRUE(s.scene.clips.empty()) << "a fit keeps no clip";
    for (const Track& t : s.animation.tracks) EXPECT_NE(t.name, layer);
    EXPECT_TRUE(s.anim.clip_keys_layer.name.empty());
    EXPECT_FALSE(s.ticks.playback.playing);
    DestroyWindow(w);
    EXPECT_TRUE(writes_settled());
}

}  // namespace
