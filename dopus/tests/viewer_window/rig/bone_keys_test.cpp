// Bones named by text, bones added and removed in a live window showing
// draco's CesiumMan, the keyed channels that follow a removal, the
// skinning matrices of the pose, and the 65,535-bone limit of "bone add".
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/anim/anim_document.h"
#include "tarnwick/scene/joints.h"
#include "viewer_window/rig/bone_keys.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/rig/skeleton_edits.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// The first bone becomes the root with parent -1 and the later ones hang directly under bone 0,
// which is why the list is tested for emptiness before the push.
Scene named_bones(std::initializer_list<const char*> names) {
    Scene s;
    for (const char* n : names) {
        Bone b;
        b.name = n;
        b.parent = s.bones.empty() ? -1 : 0;
        s.bones.push_back(b);
    }
    return s;
}

TEST(BoneKeys, ANameWinsOverANumberAndANumberMustBeWhole) {
    // Nine bones make 8 the last valid index and 9 the first one past the end. Bone 2 is named "3"
    // while bone 3 is "neck", so the key "3" must give 2, not 3.
    const Scene s = named_bones({"hip", "spine", "3", "neck", "head", "arm", "hand", "leg", "foot"});
    struct Case {
        const char* key;
        int32_t bone;
        const char* error;
    } cases[] = {
        {"hip", 0, ""},
        {"3", 2, ""},  // bone 2 is called "3"
        {"07", 7, ""},
        {" +4", 4, ""},
        {"8", 8, ""},
        {"9", -1, "no bone is called 9; list bones names them"},
        {"-1", -1, "no bone is called -1; list bones names them"},
        {"7a", -1, "no bone is called 7a; list bones names them"},
        {"", -1, "no bone is called ; list bones names them"},
        {"Hip", -1, "no bone is called Hip; list bones names them"},
        {"99999999999999999999999", -1, "no bone is called 99999999999999999999999; list bones names them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh string for each row means the empty text expected on success shows that the
        // lookup wrote no message.
        std::string error;
        EXPECT_EQ(bone_by_key(s, c.key, &error), c.bone);
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_EQ(bone_by_key(Scene{}, "0", &error), -1);
    EXPECT_EQ(error, "the model has no skeleton");
}

TEST(BoneKeys, RemovingABoneDropsItsChannelsAndRenumbersTheRest) {
    std::vector<Track> tracks = {make_track("Pose"), make_track("Settings")};
    for (int32_t bone : {1, 2, 3}) track_curve(tracks[0], kTargetBone, bone, kPropRx).set_key(make_key(0, 1));
    // This curve carries the same index as the bone being removed, so dropping or renumbering by
    // index alone, without looking at the target kind, would break it.
    track_curve(tracks[1], kTargetControl, 2, kPropValue).set_key(make_key(0, 1));
    drop_bone_channels(tracks, 2);
    std::vector<int32_t> bones;
    for (const Curve& c : track_curves(std::as_const(tracks[0]))) bones.push_back(curve_index(c));
    EXPECT_EQ(bones, (std::vector<int32_t>{1, 2})) << "bone 2's curve went, bone 3's is bone 2's now";
    ASSERT_EQ(track_curves(std::as_const(tracks[1])).size(), 1u);
    EXPECT_EQ(curve_index(track_curves(std::as_const(tracks[1]))[0]), 2) << "a control curve is no bone's";
}

TEST(BoneKeys, BonesAddedAndRemovedOnCesiumMan) {
    const std::filesystem::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const size_t before = s.scene.bones.size();
    ASSERT_GT(before, 1u);

    // Above a root bone: 2.5% of the model's height along up.
    const Vec3 root = added_bone_position(s.scene, 0);
    const Vec3 at = bone_world_position(s.scene, 0);
    const Bounds& b = s.scene.bounds;
    const float height = s.scene.z_up ? b.max_z - b.min_z : b.max_y - b.min_y;
    // The tolerance is a fraction of the height as well, so the check does not depend on the units
    // the model is built in.
    EXPECT_NEAR(s.scene.z_up ? root.z - at.z : root.y - at.y, 0.025f * height, 1e-4f * height);

    const int32_t added = add_bone(s, w, 0, "", nullptr);
    // A new bone goes to the end of the list, so its index is the old count, and an empty name is
    // replaced by one built from that index: with 19 bones before, the new one is bone 19,
    // "bone_19".
    ASSERT_EQ(added, int32_t(before));
    EXPECT_EQ(s.scene.bones[size_t(added)].name, "bone_" + std::to_string(before));
    EXPECT_EQ(s.rig.reaches.size(), before + 1);
    EXPECT_EQ(s.rig.held_joint, added);
    // One bone has been added, so the valid parents run from 0 to before, and before + 5 lies
    // outside them.
    EXPECT_EQ(add_bone(s, w, int32_t(before) + 5, "x", nullptr), -1) << "a parent that is no bone";

    std::vector<Mat4> skinning;
    skinning_matrices(s, skinning);
    // The new bone has a matrix too, although no vertex has been weighted to it here.
    EXPECT_EQ(skinning.size(), s.scene.bones.size());

    EXPECT_FALSE(remove_selected_bone(s, w, 0)) << "the root stays";
    ASSERT_TRUE(remove_selected_bone(s, w, added));
    EXPECT_EQ(s.scene.bones.size(), before);
    EXPECT_EQ(s.rig.reaches.size(), before);
    // The held joint was the bone just removed; it must not keep an index past the end, and lands
    // on bone 0, the parent it was added under.
    EXPECT_EQ(s.rig.held_joint, 0);

    // A full skeleton takes no more bones: influences carry 16-bit indices.
    s.scene.bones.resize(65535, s.scene.bones.back());
    // The resize fills the list with copies of the last bone without going through add_bone, so
    // this call meets a count of exactly 65535, where the highest index in use is 65534. The
    // refusal must leave the list at that length.
    EXPECT_EQ(add_bone(s, w, 0, "one too many", nullptr), -1);
    EXPECT_EQ(s.scene.bones.size(), 65535u);
    DestroyWindow(w);
}

}  // namespace
