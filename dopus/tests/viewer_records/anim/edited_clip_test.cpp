// Baking the keyed tracks into the model's clip list: named after the clip
// the edits were made on, inserted before it once and replaced afterwards,
// ending at the last key without a base clip, and nothing without keys.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/viewer_records/anim/edited_clip.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

AnimClip clip_named(const char* name, float seconds, size_t bones) {
    AnimClip c;
    c.name = name;
    c.duration = seconds;
    c.frame_count = uint32_t(seconds * 30) + 1;
    c.poses.write().assign(size_t(c.frame_count) * bones, BonePose{});
    return c;
}

Scene two_bone_model() {
    Scene s;
    Bone root, arm;
    root.name = "root";
    arm.name = "arm";
    arm.parent = 0;
    s.bones = {root, arm};
    s.clips = {clip_named("Idle", 1, 2), clip_named("Walk", 2, 2)};
    return s;
}

tarnwick::Timeline keyed_at(std::vector<float> times) {
    tarnwick::Timeline tracks(1);
    tracks[0].name = "edits";
    Curve& c = bone_curve(tracks[0], 1, 3);
    for (float t : times) c.set_key({t, 10.0f * t});
    return tracks;
}

std::vector<std::string> names(const Scene& s) {
    std::vector<std::string> out;
    for (const AnimClip& c : s.clips) out.push_back(c.name);
    return out;
}

TEST(EditedClip, IsInsertedBeforeItsClipOnceAndReplacedAfterwards) {
    Scene s = two_bone_model();
    EditedClipPlace place;
    place.chosen = 1;  // Walk plays
    ASSERT_TRUE(bake_edited_clip_into(s, keyed_at({0.5f}), place));
    EXPECT_EQ(names(s), (std::vector<std::string>{"Idle", "Edited: Walk", "Walk"}));
    EXPECT_EQ(place.baked, 1);
    EXPECT_EQ(place.chosen, 1);
    EXPECT_EQ(place.base, 2);  // still Walk
    EXPECT_EQ(s.clips[1].frame_count, 61u);  // Walk's two seconds
    // More keys: the same clip is baked again, no second one is added.
    ASSERT_TRUE(bake_edited_clip_into(s, keyed_at({0.5f, 1.5f}), place));
    EXPECT_EQ(names(s), (std::vector<std::string>{"Idle", "Edited: Walk", "Walk"}));
    EXPECT_EQ(place.baked, 1);
}

TEST(EditedClip, OwnAnimationEndsAtTheLastKeyAndNoKeysBakeNothing) {
    struct Case {
        const char* what;
        int32_t chosen;
        bool own;
        std::vector<float> keys;
        std::vector<std::string> clips;
        uint32_t frames;  // of the baked clip
    };
    const Case cases[] = {
        {"own animation", 0, true, {0.2f, 1.0f}, {"Edited: ", "Idle", "Walk"}, 31},
        {"nothing chosen", -1, false, {0.5f}, {"Idle", "Walk", "Edited: "}, 16},
        {"no keys", 1, false, {}, {"Idle", "Walk"}, 0},
    };
    for (const Case& c : cases) {
        Scene s = two_bone_model();
        EditedClipPlace place;
        place.chosen = c.chosen;
        place.own_animation = c.own;
        const bool baked = bake_edited_clip_into(s, keyed_at(c.keys), place);
        EXPECT_EQ(baked, c.frames > 0) << c.what;
        EXPECT_EQ(names(s), c.clips) << c.what;
        if (baked) { EXPECT_EQ(s.clips[size_t(place.baked)].frame_count, c.frames) << c.what; }
    }
    // A model without bones is left alone.
    Scene none;
    EditedClipPlace place;
    EXPECT_FALSE(bake_edited_clip_into(none, keyed_at({0.5f}), place));
    EXPECT_EQ(last_key_time(keyed_at({0.25f, 2.0f})), 2.0f);
}

bool same_poses(const AnimClip& a, const AnimClip& b) {
    return a.name == b.name && a.frame_count == b.frame_count && a.bone_count == b.bone_count &&
           a.poses.size() == b.poses.size() &&
           std::memcmp(a.poses.data(), b.poses.data(), a.poses.size() * sizeof(BonePose)) == 0;
}

// A bake through the memo gives what a bake without it gives, whatever
// changed since the bake the memo kept; only a bake of the very same keys,
// clip and skeleton takes the kept clip.
TEST(EditedClip, AMemoTakesTheKeptClipOnlyForTheSameBake) {
    struct Case {
        const char* what;
        std::function<void(Scene&, tarnwick::Timeline&)> change;
        bool kept;
    };
    const Case cases[] = {
        {"nothing changed", [](Scene&, tarnwick::Timeline&) {}, true},
        {"the same keys in a copied scene", [](Scene& s, tarnwick::Timeline&) { s = Scene(s); }, true},
        {"a key's value changed in the shared curves",
         [](Scene&, tarnwick::Timeline& t) { (*t[0].curves)[0].keys[0].value = 2; }, false},
        {"a key's value turned to negative zero",
         [](Scene&, tarnwick::Timeline& t) {
             (*t[0].curves)[0].keys[0].time = 0;
             (*t[0].curves)[0].keys[0].value = -0.0f;
         },
         false},
        {"the track's weight halved", [](Scene&, tarnwick::Timeline& t) { t[0].weight = 0.5f; }, false},
        {"a later key", [](Scene&, tarnwick::Timeline& t) { bone_curve(t[0], 1, 3).set_key({2.5f, 4}); }, false},
        {"the base clip's poses changed",
         [](Scene& s, tarnwick::Timeline&) { s.clips[1].poses.write()[3].translation.y = 1; }, false},
        {"a bone's rest pose changed", [](Scene& s, tarnwick::Timeline&) { s.bones[0].rest.scale.x = 2; }, false},
    };
    for (const Case& c : cases) {
        Scene s = two_bone_model();
        tarnwick::Timeline tracks = keyed_at({0, 0.5f});
        EditedClipPlace place;
        place.chosen = 1;
        BakedClipMemo memo;
        ASSERT_TRUE(bake_edited_clip_into(s, tracks, place, &memo)) << c.what;
        const uint64_t first = s.clips[size_t(place.baked)].poses.identity();
        // As a new composition gives it: the model's clips without the baked one.
        Scene again = two_bone_model();
        c.change(again, tracks);
        Scene fresh = again;
        EditedClipPlace fresh_place;
        fresh_place.chosen = 1;
        ASSERT_TRUE(bake_edited_clip_into(fresh, tracks, fresh_place)) << c.what;
        EditedClipPlace again_place;
        again_place.chosen = 1;
        ASSERT_TRUE(bake_edited_clip_into(again, tracks, again_place, &memo)) << c.what;
        EXPECT_EQ(names(again), names(fresh)) << c.what;
        EXPECT_TRUE(same_poses(again.clips[size_t(again_place.baked)], fresh.clips[size_t(fresh_place.baked)]))
            << c.what;
        EXPECT_EQ(again.clips[size_t(again_place.baked)].poses.identity() == first, c.kept) << c.what;
    }
}

}  // namespace
