/*
 * Checks the animation data the viewer keeps and saves, and the small helpers around it. The
 * document tests build an AnimAsset in memory, turn it into timeline text and read it back,
 * directly or against a scene whose nodes have changed order. Others fix the default values, what
 * a moved-from record looks like, the text hash, and the labels, colours and rows used to show
 * curves. The last ones cover activity entries and their clamped durations. Each test builds its
 * own data, so their order does not matter.
 */
#include "tarnwick/viewer_records/anim/anim_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "../record_values.h"
#include "tarnwick/anim/timeline_text.h"
#include "viewer_records/anim/activity_records.h"

namespace tarnwick::dopus {
namespace {

TEST(AnimRecords, DefaultsAreTheDocumentedOnes) {
    // The window holds the core's document: its defaults are the ones the
    // records promise.
    const AnimAsset a;
    EXPECT_EQ(a.settings.start, 0);
    EXPECT_EQ(a.settings.end, 120);
    EXPECT_EQ(a.settings.fps, 30);
    EXPECT_FALSE(a.settings.preview);
    EXPECT_EQ(a.settings.preview_start, 0);
    EXPECT_EQ(a.settings.preview_end, 120);
    EXPECT_EQ(a.settings.loop_mode, LoopMode::Loop);
    EXPECT_FALSE(a.settings.show_timecode);
    // The settings above hold usable values even when the document brought none; only this flag
    // tells the two apart, and it alone makes a document worth saving further down.
    EXPECT_FALSE(a.has_settings);
    EXPECT_TRUE(a.name.empty() && a.tracks.empty() && a.cameras.empty() && a.objects.empty() &&
                a.motions.empty() && a.drivers.empty() && a.look.empty());
    EXPECT_FALSE(a.clip_off);

    const Track track;
    EXPECT_TRUE(track.enabled);
    EXPECT_EQ(track.weight, 1.0f);
    EXPECT_EQ(track.group, kTrackNormal);

    const tarnwick::MotionEntry motion;
    EXPECT_EQ(motion.speed, 1.0f);
    EXPECT_TRUE(motion.loop);
    EXPECT_EQ(motion.actor, 0u);

    const AnimClip clip;
    EXPECT_EQ(clip.frame_count, 0u);
    EXPECT_EQ(clip.first_bone, 0u);
    EXPECT_EQ(clip.bone_count, 0u);
    EXPECT_TRUE(clip.poses.empty());
    // -1 stands for no root motion bone, since 0 is a valid bone index.
    EXPECT_EQ(clip.root_motion_bone, -1);

    const BonePose pose;
    EXPECT_EQ(tw_test::values(pose.translation), (std::vector<float>{0, 0, 0}));
    // The identity rotation, with w stored last; all zeros would not be a rotation.
    EXPECT_EQ(tw_test::values(pose.rotation), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(tw_test::values(pose.scale), (std::vector<float>{1, 1, 1}));

    const MotionAsk ask;
    EXPECT_EQ(ask.first_bone, -1);
    EXPECT_EQ(ask.speed, 1.0f);
    EXPECT_TRUE(ask.loop);

    const AnimFileAnswer answer;
    EXPECT_EQ(answer.ok, 0);
    EXPECT_EQ(answer.text_hash, 0u);

    const CurveRow row;
    EXPECT_EQ(row.colour, (CurveColour{232, 163, 61, 1.0f}));
    EXPECT_EQ(row.shown, 1);
    EXPECT_EQ(row.target_kind, 1);
    // The indices start at -1 so that an unfilled row does not point at node, layer or curve 0.
    EXPECT_EQ(row.target_index, -1);
    EXPECT_EQ(row.layer_index, -1);
    EXPECT_EQ(row.curve_index, -1);
}

TEST(AnimRecords, MovingEmptiesTextsAndLists) {
    AnimAsset a;
    // One text too long for the short-string buffer and one that fits in it: the standard leaves a
    // moved-from string unspecified, while these records promise an empty one in both cases.
    a.name = "a walk cycle that is longer than any short-string buffer";
    a.look = "dusk";
    a.tracks = {make_track("walk"), make_track("sway", kTrackAdditive)};
    track_curves(a.tracks[0]).resize(3);
    a.objects = {"crate", "lamp"};
    a.cameras.resize(1);
    a.motions.resize(1);
    a.drivers.resize(1);
    a.has_settings = true;

    AnimAsset copy = a;
    ASSERT_EQ(copy.tracks.size(), 2u);
    // as_const picks the read-only access to the curves; the plain call is the one used for
    // editing.
    EXPECT_EQ(track_curves(std::as_const(copy.tracks[0])).size(), 3u);
    EXPECT_EQ(copy.objects, a.objects);
    // A copy's tracks are its own: editing them leaves the source alone.
    track_curves(copy.tracks[0]).clear();
    EXPECT_EQ(track_curves(std::as_const(a.tracks[0])).size(), 3u);

    AnimRecord record{L"C:\\models\\walker.glb", std::move(a)};
    // Reading the moved-from document is intended here: it must be left empty, not just valid.
    EXPECT_TRUE(a.name.empty() && a.look.empty() && a.tracks.empty() && a.objects.empty() && a.cameras.empty() &&
                a.motions.empty() && a.drivers.empty());
    EXPECT_EQ(record.animation.name, copy.name);

    AnimRecord moved = std::move(record);
    // The move of the outer record has to empty its path and the document nested inside it as
    // well.
    EXPECT_TRUE(record.model_path.empty());
    EXPECT_TRUE(record.animation.tracks.empty());
    EXPECT_EQ(moved.animation.tracks.size(), 2u);

    AnimClip clip;
    clip.name = "run";
    clip.poses = SharedVec<BonePose>(std::vector<BonePose>(4));
    MotionResult made;
    // A copy, so the clip and the result refer to the same poses before the result is moved on.
    made.clip = clip;
    made.ask.name = L"Run";
    MotionResult took = std::move(made);
    EXPECT_TRUE(made.clip.poses.empty());
    EXPECT_TRUE(made.clip.name.empty());
    EXPECT_TRUE(made.ask.name.empty());
    EXPECT_EQ(took.clip.poses.size(), 4u);
    EXPECT_EQ(clip.poses.size(), 4u);  // the copy shared the poses; the source still holds them
}

TEST(AnimRecords, KeyedClipsArePrunedByKey) {
    std::vector<KeyedClip> clips = {{3, 1, {}}, {5, 2, {}}, {3, 3, {}}, {8, 4, {}}, {3, 5, {}}};
    // The return value is the number of clips removed. Three entries carry key 3, at the front,
    // middle and end, and the remaining two keep their order.
    EXPECT_EQ(prune_keyed_clips(clips, 3), 3u);
    std::vector<uint32_t> values;
    for (const KeyedClip& k : clips) values.push_back(k.value);
    EXPECT_EQ(values, (std::vector<uint32_t>{2, 4}));
    // An unknown key removes nothing and is not an error.
    EXPECT_EQ(prune_keyed_clips(clips, 9), 0u);
    EXPECT_EQ(clips.size(), 2u);
}

// Builds a scene from node names alone; the position of a name in the list is the node index that
// object curves refer to.
Scene scene_of(std::vector<std::string> names) {
    Scene scene;
    for (std::string& n : names) {
        SceneNode node;
        node.name = std::move(n);
        scene.nodes.push_back(std::move(node));
    }
    return scene;
}

TEST(AnimRecords, WhatADocumentHoldsToSave) {
    // Starts each document from a track whose only curve has no keys, which by itself is nothing
    // to save. Each case then adds a single thing, so the result shows whether that thing alone
    // counts.
    const auto with = [](auto change) {
        AnimAsset a;
        a.tracks.push_back(make_track("empty"));
        track_curves(a.tracks[0]).push_back(make_curve(kTargetObject, 0, kPropTx));  // a curve without keys
        change(a);
        return a;
    };
    const struct {
        const char* what;
        AnimAsset doc;
        bool holds;
    } cases[] = {
        {"a track of empty curves", with([](AnimAsset&) {}), false},
        {"a key", with([](AnimAsset& a) { track_curves(a.tracks[0])[0].set_key(make_key(1, 2)); }), true},
        {"a camera", with([](AnimAsset& a) { a.cameras.emplace_back(); }), true},
        {"a motion", with([](AnimAsset& a) { a.motions.emplace_back().path = "walk.bvh"; }), true},
        {"a driver", with([](AnimAsset& a) { a.drivers.emplace_back(); }), true},
        {"its settings", with([](AnimAsset& a) { a.has_settings = true; }), true},
        {"its clip off", with([](AnimAsset& a) { a.clip_off = true; }), true},
        {"a look", with([](AnimAsset& a) { a.look = "front"; }), true},
        {"only object names", with([](AnimAsset& a) { a.objects = {"crate"}; }), false},
    };
    // The codec must give the same answer as the free function.
    const RecordCodec<AnimAsset> codec = anim_record_codec();
    for (const auto& c : cases) {
        EXPECT_EQ(anim_holds_something(c.doc), c.holds) << c.what;
        EXPECT_EQ(codec.holds_something(c.doc), c.holds) << c.what;
        // What the record keeps reads back to the same text.
        AnimAsset back;
        ASSERT_TRUE(codec.parse(codec.write(c.doc), back)) << c.what;
        // Compares texts, not documents: a field the writer leaves out would not be noticed here.
        // The documents that hold nothing worth saving must survive the round trip too.
        EXPECT_EQ(codec.write(back), codec.write(c.doc)) << c.what;
    }
}

TEST(AnimRecords, SceneDocumentsRebindByNodeName) {
    // Saved with nodes crate, lamp; read back into a scene that holds lamp
    // first and no crate: the lamp's curve follows its name, the crate's goes.
    AnimAsset held;
    held.name = "dusk";
    held.has_settings = true;
    held.settings.end = 48;
    held.settings.fps = 24;
    held.tracks.push_back(make_track("Objects"));
    Track& track = held.tracks[0];
    // The target numbers index the scene the document is saved from: 0 is crate and 1 is lamp. The
    // order of these calls is also the order of the curves checked after reading.
    track_curve(track, kTargetObject, 0, kPropTx).set_key(make_key(0, 1));
    track_curve(track, kTargetObject, 1, kPropRz).set_key(make_key(0.5f, 90));
    track_curve(track, kTargetCamera, 0, kPropLens).set_key(make_key(0, 50));
    held.cameras.emplace_back();
    held.objects = {"stale", "names"};  // the scene's own names replace these

    // The scene's node names go into the document in node order, which is what lets a later reader
    // turn an index back into a name.
    const AnimAsset saved = anim_document_for_scene(held, scene_of({"crate", "lamp"}));
    EXPECT_EQ(saved.objects, (std::vector<std::string>{"crate", "lamp"}));
    EXPECT_EQ(saved.settings.end, 48);
    const std::string text = write_timeline(saved);

    AnimAsset read;
    size_t dropped = 0;
    // Each object curve goes from its old index to the saved name and on to the node of that name:
    // 1 is lamp, now node 0, while 0 is crate, which has no node here, so its curve is dropped and
    // counted.
    ASSERT_TRUE(read_anim_for_scene(text, scene_of({"lamp", "floor"}), read, dropped));
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(read.name, "dusk");
    EXPECT_TRUE(read.has_settings);
    EXPECT_EQ(read.settings.fps, 24);
    // The names are taken from the new scene, including floor, which no curve uses, so they match
    // the rebound indices.
    EXPECT_EQ(read.objects, (std::vector<std::string>{"lamp", "floor"}));
    ASSERT_EQ(read.tracks.size(), 1u);
    const std::vector<Curve>& curves = track_curves(std::as_const(read.tracks[0]));
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].target_kind, kTargetObject);
    // The rotation curve was second when saved and moves up because the crate's curve before it is
    // gone.
    EXPECT_EQ(curve_index(curves[0]), 0);  // the lamp, now node 0
    EXPECT_EQ(curves[0].channel, kPropRz);
    EXPECT_EQ(curves[1].target_kind, kTargetCamera);  // cameras keep their slots

    // Text that does not parse leaves the document as it was.
    AnimAsset kept = read;
    // The failed read must not leave a half-filled document, so the target starts out with content
    // that can be compared.
    EXPECT_FALSE(read_anim_for_scene("version 7\n", scene_of({"lamp"}), kept, dropped));
    EXPECT_EQ(kept.objects, read.objects);
    EXPECT_EQ(kept.tracks, read.tracks);
}

TEST(AnimRecords, TextHash) {
    // With no bytes to mix in, the hash of an empty text is the start value itself.
    EXPECT_EQ(animation_text_hash(""), 0x14650fb0739d0383ull);
    // FNV-1a step by step from the start value.
    uint64_t h = 0x14650fb0739d0383ull;
    // The cast keeps a char from being sign-extended before the xor, and the unsigned product
    // wraps at 64 bits as the hash requires.
    for (const char c : std::string_view("version 1\n")) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
    EXPECT_EQ(animation_text_hash("version 1\n"), h);
    EXPECT_NE(animation_text_hash("a"), animation_text_hash("b"));
}

TEST(AnimRecords, CurvePropertyLabelsAndColours) {
    struct Case {
        uint32_t property;
        const wchar_t* label;
        CurveColour colour;
    };
    // One colour per axis, shared by position, rotation, scale and aim. Properties without an axis
    // get the default colour, as do the unknown numbers 16 and 255, whose label is empty.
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
    a.tracks = {make_track("a"), make_track("b"), make_track("c")};
    // For target kind 1, index 2, this track gives two rows: the second curve belongs to index 3
    // and the third has no keys.
    track_curves(a.tracks[0]) = {curve(1, 2, 0, 2), curve(1, 3, 1, 1), curve(1, 2, 4, 0), curve(1, 2, 13, 1)};
    // The curve on this track would match and has keys, so only the disabled track keeps it out.
    a.tracks[1].enabled = false;
    track_curves(a.tracks[1]) = {curve(1, 2, 2, 3)};
    // The first curve has the right index but the wrong kind; both must match.
    track_curves(a.tracks[2]) = {curve(2, 2, 1, 1), curve(1, 2, 7, 4)};

    const std::vector<CurveRow> rows = curve_rows_for_target(a, 1, 2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, L"Position X");
    EXPECT_EQ(rows[0].layer_index, 0);
    EXPECT_EQ(rows[0].curve_index, 0);
    EXPECT_EQ(rows[0].keys.size(), 2u);
    EXPECT_EQ(rows[0].colour, (CurveColour{232, 72, 88, 0.95f}));
    EXPECT_EQ(rows[1].label, L"Lens");
    // The index counts the skipped curves too, so it is the curve's place in the track, not the
    // row's place in the list. The layer index below likewise counts the disabled track.
    EXPECT_EQ(rows[1].curve_index, 3);
    EXPECT_EQ(rows[1].colour, CurveColour{});
    EXPECT_EQ(rows[2].label, L"Scale Y");
    EXPECT_EQ(rows[2].layer_index, 2);
    EXPECT_EQ(rows[2].curve_index, 1);
    EXPECT_EQ(rows[2].keys, track_curves(std::as_const(a.tracks[2]))[1].keys);
    EXPECT_TRUE(curve_rows_for_target(a, 3, 2).empty());
}

TEST(ActivityRecords, DurationClampsToThirtyTwoBits) {
    using namespace std::chrono;
    struct Case {
        nanoseconds duration;
        uint32_t us;
    };
    // Part microseconds are cut off, so 999 ns gives 0. Two hours are 7200000000 us, which would
    // wrap to 2905032704 in 32 bits and must stop at the maximum instead; a negative duration
    // gives 0.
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
    // Long enough to need its own allocation, while the detail text is short; both must be empty
    // after the move.
    e.phrase = std::string(5000, 'p');
    e.detail = "get scene.model";
    e.picture.assign(16, 0xff);
    ActivityEntry moved = std::move(e);
    EXPECT_TRUE(e.phrase.empty() && e.detail.empty() && e.picture.empty());
    EXPECT_EQ(moved.phrase.size(), 5000u);
}

}  // namespace
}  // namespace tarnwick::dopus
