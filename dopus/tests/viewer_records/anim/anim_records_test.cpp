#include "viewer_records/anim/anim_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "viewer_records/anim/activity_records.h"
#include "../record_values.h"

namespace tarnwick::dopus {
namespace {

TEST(AnimRecords, DefaultsAreTheDocumentedOnes) {
    const AnimAsset a;
    EXPECT_EQ(a.range.start, 0);
    EXPECT_EQ(a.range.end, 120);
    EXPECT_EQ(a.range.fps, 30);
    EXPECT_FALSE(a.range.preview);
    EXPECT_EQ(a.range.preview_start, 0);
    EXPECT_EQ(a.range.preview_end, 120);
    EXPECT_EQ(a.range.loop_mode, LoopMode::Loop);
    EXPECT_FALSE(a.range.show_timecode);
    EXPECT_FALSE(a.has_range);
    EXPECT_TRUE(a.name.empty() && a.layers.empty() && a.cameras.empty() && a.objects.empty() &&
                a.placements.empty() && a.drivers.empty() && a.look.empty());
    EXPECT_FALSE(a.clip_off);

    const KeyframeList layer;
    EXPECT_EQ(layer.enabled, 1);
    EXPECT_EQ(layer.weight, 1.0f);
    EXPECT_EQ(layer.additive, 0);

    const AnimActorEntry actor;
    EXPECT_EQ(actor.positive_value, 1.0f);
    EXPECT_TRUE(actor.second_flag);
    EXPECT_EQ(actor.actor, 0);

    const AnimClip clip;
    EXPECT_EQ(clip.frame_count, 0u);
    EXPECT_EQ(clip.first_bone, 0u);
    EXPECT_EQ(clip.bone_count, 0u);
    EXPECT_TRUE(clip.poses.empty());
    EXPECT_EQ(clip.root_motion_bone, -1);

    const BonePose pose;
    EXPECT_EQ(tw_test::values(pose.translation), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(tw_test::values(pose.rotation), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(tw_test::values(pose.scale), (std::vector<float>{1, 1, 1}));

    const MotionAsk ask;
    EXPECT_EQ(ask.index, -1);
    EXPECT_EQ(ask.factor, 1.0f);
    EXPECT_EQ(ask.second_flag, 1);

    const AnimFileAnswer answer;
    EXPECT_EQ(answer.ok, 0);
    EXPECT_EQ(answer.text_hash, 0u);

    const CurveRow row;
    EXPECT_EQ(row.colour, (CurveColour{232, 163, 61, 1.0f}));
    EXPECT_EQ(row.shown, 1);
    EXPECT_EQ(row.target_kind, 1);
    EXPECT_EQ(row.target_index, -1);
    EXPECT_EQ(row.layer_index, -1);
    EXPECT_EQ(row.curve_index, -1);
}

TEST(AnimRecords, MovingEmptiesTextsAndLists) {
    AnimAsset a;
    a.name = "a walk cycle that is longer than any short-string buffer";
    a.look = "dusk";
    a.layers.resize(2);
    a.layers[0].curves.resize(3);
    a.objects = {"crate", "lamp"};
    a.cameras.resize(1);
    a.placements.resize(1);
    a.drivers.resize(1);
    a.has_range = true;

    const AnimAsset copy = a;
    EXPECT_EQ(copy.layers.size(), 2u);
    EXPECT_EQ(copy.layers[0].curves.size(), 3u);
    EXPECT_EQ(copy.objects, a.objects);

    AnimRecord record{L"C:\\models\\walker.glb", std::move(a)};
    EXPECT_TRUE(a.name.empty() && a.look.empty() && a.layers.empty() && a.objects.empty() && a.cameras.empty() &&
                a.placements.empty() && a.drivers.empty());
    EXPECT_EQ(record.animation.name, copy.name);

    AnimRecord moved = std::move(record);
    EXPECT_TRUE(record.model_path.empty());
    EXPECT_TRUE(record.animation.layers.empty());
    EXPECT_EQ(moved.animation.layers.size(), 2u);

    AnimClip clip;
    clip.name = "run";
    clip.poses = SharedVec<BonePose>(std::vector<BonePose>(4));
    MadeMotion made;
    made.clip = clip;
    made.ask.name = L"Run";
    MadeMotion took = std::move(made);
    EXPECT_TRUE(made.clip.poses.empty());
    EXPECT_TRUE(made.clip.name.empty());
    EXPECT_TRUE(made.ask.name.empty());
    EXPECT_EQ(took.clip.poses.size(), 4u);
    EXPECT_EQ(clip.poses.size(), 4u);  // the copy shared the poses; the source still holds them
}

TEST(AnimRecords, TextHash) {
    EXPECT_EQ(animation_text_hash(""), 0x14650fb0739d0383ull);
    // FNV-1a step by step from the start value.
    uint64_t h = 0x14650fb0739d0383ull;
    for (const char c : std::string_view("version 1\n")) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
    EXPECT_EQ(animation_text_hash("version 1\n"), h);
    EXPECT_NE(animation_text_hash("a"), animation_text_hash("b"));
}

TEST(AnimRecords, ClipPoseValidation) {
    struct Case {
        const char* what;
        uint32_t frames, first_bone, bones_per_frame;
        size_t poses, skeleton;
        const char* problem;
    };
    const Case cases[] = {
        {"every bone, whole", 3, 0, 0, 12, 4, ""},
        {"every bone, one short", 3, 0, 0, 11, 4, "clip: fewer poses than frames times bones"},
        {"extra poses are harmless", 3, 0, 0, 13, 4, ""},
        {"some bones", 2, 1, 2, 4, 4, ""},
        {"some bones past the skeleton", 2, 3, 2, 4, 4, "clip: its bones lie outside the skeleton"},
        {"first bone past the skeleton", 1, 9, 1, 1, 4, "clip: its bones lie outside the skeleton"},
        {"no frames", 0, 0, 0, 0, 4, "clip: no frames"},
        {"every bone of no skeleton", 2, 0, 0, 0, 0, "clip: no bones to pose"},
        // 2^31 frames x 4 bones wraps 32 bits to 0: a count made in 32 bits
        // would accept an empty pose list.
        {"frames times bones past 32 bits", 0x8000'0000u, 0, 2, 0, 2, "clip: fewer poses than frames times bones"},
        {"huge frame count", 0xFFFF'FFFFu, 0, 0xFFFF'FFFFu, 1, 0xFFFF'FFFFull,
         "clip: fewer poses than frames times bones"},
    };
    for (const Case& c : cases) {
        AnimClip clip;
        clip.frame_count = c.frames;
        clip.first_bone = c.first_bone;
        clip.bone_count = c.bones_per_frame;
        clip.poses = SharedVec<BonePose>(std::vector<BonePose>(c.poses));
        EXPECT_EQ(clip_pose_problem(clip, c.skeleton), c.problem) << c.what;
    }
}

TEST(AnimRecords, CurvePropertyLabelsAndColours) {
    struct Case {
        uint32_t property;
        const wchar_t* label;
        CurveColour colour;
    };
    const CurveColour x{232, 72, 88, 0.95f}, y{120, 214, 96, 0.95f}, z{88, 150, 246, 0.95f}, other{};
    const Case cases[] = {
        {0, L"Position X", x},  {1, L"Position Y", y}, {2, L"Position Z", z}, {3, L"Rotation X", x},
        {4, L"Rotation Y", y},  {5, L"Rotation Z", z}, {6, L"Scale X", x},    {7, L"Scale Y", y},
        {8, L"Scale Z", z},     {9, L"Visible", other}, {10, L"Aim X", x},    {11, L"Aim Y", y},
        {12, L"Aim Z", z},      {13, L"Lens", other},  {14, L"Camera", other}, {15, L"Value", other},
        {16, L"", other},       {255, L"", other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(curve_property_label(c.property), c.label) << c.property;
        EXPECT_EQ(curve_property_colour(c.property), c.colour) << c.property;
    }
}

TEST(AnimRecords, CurveRowsFollowLayersAndCurves) {
    auto curve = [](uint8_t kind, uint32_t index, uint8_t channel, size_t keys) {
        Curve c;
        c.target_kind = kind;
        c.target_index = index;
        c.channel = channel;
        for (size_t k = 0; k < keys; ++k) c.keys.push_back(CurveKey{.time = float(k), .value = float(k * 2)});
        return c;
    };
    AnimAsset a;
    a.layers.resize(3);
    a.layers[0].curves = {curve(1, 2, 0, 2), curve(1, 3, 1, 1), curve(1, 2, 4, 0), curve(1, 2, 13, 1)};
    a.layers[1].enabled = 0;
    a.layers[1].curves = {curve(1, 2, 2, 3)};
    a.layers[2].curves = {curve(2, 2, 1, 1), curve(1, 2, 7, 4)};

    const std::vector<CurveRow> rows = curve_rows_for_target(a, 1, 2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, L"Position X");
    EXPECT_EQ(rows[0].layer_index, 0);
    EXPECT_EQ(rows[0].curve_index, 0);
    EXPECT_EQ(rows[0].keys.size(), 2u);
    EXPECT_EQ(rows[0].colour, (CurveColour{232, 72, 88, 0.95f}));
    EXPECT_EQ(rows[1].label, L"Lens");
    EXPECT_EQ(rows[1].curve_index, 3);
    EXPECT_EQ(rows[1].colour, CurveColour{});
    EXPECT_EQ(rows[2].label, L"Scale Y");
    EXPECT_EQ(rows[2].layer_index, 2);
    EXPECT_EQ(rows[2].curve_index, 1);
    EXPECT_EQ(rows[2].keys, a.layers[2].curves[1].keys);
    EXPECT_TRUE(curve_rows_for_target(a, 3, 2).empty());
}

TEST(ActivityRecords, DurationClampsToThirtyTwoBits) {
    using namespace std::chrono;
    struct Case {
        nanoseconds duration;
        uint32_t us;
    };
    const Case cases[] = {
        {nanoseconds(0), 0},
        {nanoseconds(999), 0},
        {microseconds(1500), 1500},
        {microseconds(4294967294ll), 4294967294u},
        {microseconds(4294967295ll), 4294967295u},
        {hours(2), 4294967295u},
        {-seconds(1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(activity_duration_us(c.duration), c.us) << c.duration.count();
}

TEST(ActivityRecords, EntryDefaultsAndMove) {
    ActivityEntry e;
    EXPECT_EQ(e.id, 0u);
    EXPECT_EQ(e.revision, 0u);
    EXPECT_EQ(e.time_ms, 0u);
    EXPECT_EQ(e.kind, 0u);
    EXPECT_FALSE(e.finished);
    e.phrase = std::string(5000, 'p');
    e.detail = "get scene.model";
    e.picture.assign(16, 0xff);
    ActivityEntry moved = std::move(e);
    EXPECT_TRUE(e.phrase.empty() && e.detail.empty() && e.picture.empty());
    EXPECT_EQ(moved.phrase.size(), 5000u);
}

}  // namespace
}  // namespace tarnwick::dopus
