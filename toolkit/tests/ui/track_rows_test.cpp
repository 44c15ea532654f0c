/*
 * Checks how a timeline's curves become the rows of a track list, and how edits made on those rows
 * get back to the keys. Small helpers build curves and tracks, build_track_rows turns them into
 * group rows followed by their channel rows, and the tests then copy, paste, move or fold through
 * these rows. A selection is a list of row and time indices, so it means something only together
 * with the rows it was made from. After an edit the rows have to be built again and the selection
 * carried over to them.
 */
#include "tarnwick/ui/track_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_cameras.h"

namespace tarnwick::ui {
namespace {

// The kind is stored in the key's link field, which the rows report as a KeyKind: 0 shows as Key,
// 1 as Breakdown and 2 as Hold.
CurveKey key(float time, float value = 0, uint8_t kind = 0) {
    CurveKey k = make_key(time, value);
    k.link = kind;
    return k;
}

Curve keyed(uint8_t kind, int32_t index, uint8_t channel, std::vector<CurveKey> keys) {
    Curve c = make_curve(kind, index, channel);
    for (const CurveKey& k : keys) c.set_key(k);
    return c;
}

// The curves sit behind a pointer that make_track has already filled, so they are assigned through
// it.
Track track_with(std::vector<Curve> curves, bool enabled = true) {
    Track t = make_track("t");
    *t.curves = std::move(curves);
    t.enabled = enabled;
    return t;
}

std::vector<std::u16string> row_names(const std::vector<TrackRow>& rows) {
    std::vector<std::u16string> out;
    for (const TrackRow& r : rows) out.push_back(r.name);
    return out;
}

// An empty or absent name falls back to the kind's word and the target plus one, so object 2 reads
// "Object 3" and -1 reads "Object 0". Objects and cameras are looked up by position but settings
// by id: 4 finds "Exposure" although it is second in the list. Kind 0 is named from the objects.
TEST(TrackRows, TargetAndChannelNames) {
    TrackNames names;
    names.objects = {u"Crate", u"", u""};
    names.cameras = {u"Front", u""};
    names.settings = {{7, u""}, {4, u"Exposure"}};
    const struct {
        uint8_t kind;
        int32_t target;
        std::u16string name;
    } cases[] = {
        {1, 0, u"Crate"},       {1, 2, u"Object 3"},  {1, 9, u"Object 10"},  {1, -1, u"Object 0"},
        {2, 0, u"Front"},       {2, 1, u"Camera 2"},  {2, 5, u"Camera 6"},   {3, 4, u"Exposure"},
        {3, 7, u"Setting 8"},   {0, 0, u"Crate"},
    };
    for (const auto& c : cases) EXPECT_EQ(target_name(c.kind, c.target, names), c.name) << int(c.kind) << c.target;

    // Neighbouring channels share one name, which is what lets their curves share a row. Numbers
    // past the known ones, such as 16 and 255, read "Visible".
    const std::pair<uint8_t, std::u16string> channels[] = {
        {0, u"Position"}, {2, u"Position"}, {3, u"Rotation"}, {8, u"Scale"}, {9, u"Visible"}, {10, u"Aim"},
        {12, u"Aim"},     {13, u"Lens"},    {14, u"Visible"}, {15, u"Value"}, {16, u"Visible"}, {255, u"Visible"},
    };
    for (const auto& [channel, name] : channels) EXPECT_EQ(channel_name(channel), name) << int(channel);
}

// Here a key's value is a camera index, so the labels name the camera each cut goes to: value 1
// has an empty name and becomes "Camera 2". The row stands alone, without a group above it, and
// carries labels in place of kinds.
TEST(TrackRows, OnlyTheCameraSwitchGivesOneCutsRow) {
    Timeline timeline = {track_with({keyed(kTargetCamera, -1, kPropCam, {key(0, 0), key(2, 1), key(3, 3)})})};
    TrackNames names;
    names.cameras = {u"Wide", u"", u"Close", u"High"};
    const std::vector<TrackRow> rows = build_track_rows(timeline, names);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, u"Cuts");
    EXPECT_EQ(rows[0].target_kind, 2);
    EXPECT_EQ(rows[0].target, -1);
    EXPECT_FALSE(rows[0].group);
    EXPECT_EQ(rows[0].times, (std::vector<float>{0, 2, 3}));
    EXPECT_EQ(rows[0].labels, (std::vector<std::u16string>{u"Wide", u"Camera 2", u"High"}));
    EXPECT_TRUE(rows[0].kinds.empty());
}

// Three inputs must leave no trace in the rows: the bone curve, the curve without keys for object
// 7, and the disabled track.
TEST(TrackRows, GroupsChannelsTimesAndKinds) {
    Timeline timeline = {
        track_with({keyed(kTargetObject, 3, kPropTx, {key(1.0f), key(2.0f, 0, 1)}),
                    keyed(kTargetObject, 3, kPropTy, {key(1.0002f, 0, 3)}),
                    keyed(kTargetObject, 3, kPropVis, {key(0.5f)}),
                    keyed(kTargetCamera, 0, kPropLens, {key(4.0f, 50, 2)}),
                    keyed(kTargetObject, 3, kPropCam, {key(0.5002f, 0, 1)}),
                    keyed(kTargetBone, 0, kPropRx, {key(1.0f)}),
                    keyed(kTargetObject, 7, kPropTx, {})}),
        track_with({keyed(kTargetObject, 9, kPropTx, {key(5.0f)})}, false),
    };
    const std::vector<TrackRow> rows = build_track_rows(timeline, TrackNames{});
    EXPECT_EQ(row_names(rows), (std::vector<std::u16string>{u"Object 4", u"Position", u"Visible", u"Camera 1", u"Lens"}));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[0].group);
    EXPECT_EQ(rows[0].depth, 0);
    EXPECT_TRUE(rows[0].channel.empty());
    // The group's times are the union of its channels' times, with near-equal ones merged: 0.5 and
    // 0.5002 count once, as do 1.0 and 1.0002.
    EXPECT_EQ(rows[0].times, (std::vector<float>{0.5f, 1.0f, 2.0f}));
    // x at 1.0 and y at 1.0002 are one Position time; the x key comes first
    // and decides its kind.
    EXPECT_EQ(rows[1].times, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(rows[1].kinds, (std::vector<KeyKind>{KeyKind::Key, KeyKind::Breakdown}));
    EXPECT_EQ(rows[1].depth, 1);
    EXPECT_EQ(rows[1].channel, u"Position");
    // Channels 9 and 14 share one Visible row.
    EXPECT_EQ(rows[2].times, (std::vector<float>{0.5f}));
    // The key at 0.5002 is a Breakdown, but the curve holding 0.5 comes earlier in the track, so
    // its plain Key decides.
    EXPECT_EQ(rows[2].kinds, (std::vector<KeyKind>{KeyKind::Key}));
    EXPECT_EQ(rows[4].kinds, (std::vector<KeyKind>{KeyKind::Hold}));
    // The group row's kinds come from its first matching key too.
    EXPECT_EQ(rows[0].kinds, (std::vector<KeyKind>{KeyKind::Key, KeyKind::Key, KeyKind::Breakdown}));
}

TEST(TrackRows, CopyPasteMoveAndExtent) {
    Timeline timeline = {
        track_with({keyed(kTargetObject, 2, kPropTx, {key(1.0f, 10), key(3.0f, 30)}),
                    keyed(kTargetObject, 2, kPropTy, {key(1.0f, 11)}),
                    keyed(kTargetControl, 4, kPropValue, {key(2.0f, 0.5f)})}),
        track_with({keyed(kTargetObject, 2, kPropTx, {key(1.0f, 99), key(8.0f, 1)})}, false),
    };
    const std::vector<TrackRow> rows = build_track_rows(timeline, TrackNames{});
    ASSERT_EQ(row_names(rows), (std::vector<std::u16string>{u"Object 3", u"Position", u"Setting 5", u"Value"}));

    // The group mark and the Position mark at 1 s stand for the same two
    // keys: each is copied once; the disabled track's key is not.
    const std::vector<KeyRef> marks = {{0, 0}, {1, 0}, {3, 0}, {9, 0}, {1, 7}};
    std::vector<KeyCopy> copied = copy_track_keys(timeline, rows, marks);
    ASSERT_EQ(copied.size(), 3u);
    EXPECT_EQ(copied[0].channel_type, kPropTx);
    EXPECT_EQ(copied[0].key.value, 10);
    EXPECT_EQ(copied[0].key.time, 0.0f);
    EXPECT_EQ(copied[1].channel_type, kPropTy);
    EXPECT_EQ(copied[2].target_kind, 3);
    EXPECT_EQ(copied[2].key.time, 1.0f);  // relative to the earliest copied key
    // The setting among the copies rules out a single object; the first two copies both belong to
    // object 2.
    EXPECT_EQ(single_object(copied), -1);
    EXPECT_EQ(single_object(std::span(copied).first(2)), 2);

    // Onto object 5 at 6 s: its curves are made; the setting keeps its id.
    ASSERT_TRUE(paste_keys(timeline, copied, 6.0f, 5, 6));
    const std::vector<Curve>& curves = track_curves(std::as_const(timeline[0]));
    const auto find = [&](uint8_t kind, int32_t index, uint8_t channel) -> const Curve* {
        for (const Curve& c : curves)
            if (c.target_kind == kind && curve_index(c) == index && c.channel == channel) return &c;
        return nullptr;
    };
    ASSERT_NE(find(kTargetObject, 5, kPropTx), nullptr);
    EXPECT_EQ(find(kTargetObject, 5, kPropTx)->keys.size(), 1u);
    EXPECT_EQ(find(kTargetObject, 5, kPropTx)->keys[0].time, 6.0f);
    EXPECT_EQ(find(kTargetObject, 5, kPropTy)->keys[0].value, 11);
    EXPECT_EQ(find(3, 4, kPropValue)->keys.size(), 2u);
    // The source object's own curve is left as it was, with its keys at 1 s and 3 s.
    EXPECT_EQ(find(kTargetObject, 2, kPropTx)->keys.size(), 2u);

    // A clipboard naming an object that is gone makes no curve for it.
    const size_t before = curves.size();
    // With -1 the keys keep their own object, 2, which is out of range when only two objects
    // exist. In the next call the chosen object, 6, is out of range among six.
    EXPECT_FALSE(paste_keys(timeline, std::span(copied).first(2), 0.0f, -1, 2));
    EXPECT_FALSE(paste_keys(timeline, std::span(copied).first(2), 0.0f, 6, 6));
    EXPECT_EQ(track_curves(std::as_const(timeline[0])).size(), before);
    EXPECT_FALSE(paste_keys(timeline, {}, 0.0f, -1, 9));

    float first = -1, last = -1;
    ASSERT_TRUE(key_time_extent(timeline, first, last));
    EXPECT_EQ(first, 1.0f);
    EXPECT_EQ(last, 7.0f);  // the pasted setting key; the disabled track's 8 s is not counted
    Timeline none = {track_with({keyed(kTargetObject, 0, kPropTx, {key(2)})}, false)};
    EXPECT_FALSE(key_time_extent(none, first, last));
}

// The object argument, 4, has no bearing on a camera key, and an object count of 0 does not block
// it. The offset of 0.25 is added to the paste time as given, which makes 1.25.
TEST(TrackRows, PastingIntoAnEmptyDocumentMakesOneTrack) {
    Timeline timeline;
    KeyCopy copy;
    copy.target_kind = kTargetCamera;
    copy.target = 1;
    copy.channel_type = kPropLens;
    copy.track = 3;  // gone: track 0
    copy.key = key(0.25f, 35);
    ASSERT_TRUE(paste_keys(timeline, std::span(&copy, 1), 1.0f, 4, 0));
    ASSERT_EQ(timeline.size(), 1u);
    EXPECT_TRUE(timeline[0].enabled);
    EXPECT_EQ(timeline[0].weight, 1.0f);
    EXPECT_TRUE(timeline[0].name.empty());
    ASSERT_EQ(track_curves(std::as_const(timeline[0])).size(), 1u);
    EXPECT_EQ(curve_index(track_curves(std::as_const(timeline[0]))[0]), 1);  // camera keys keep their slot
    EXPECT_EQ(track_curves(std::as_const(timeline[0]))[0].keys[0].time, 1.25f);
}

}  // namespace
// An id is 0x100000 plus 16 per light plus the parameter, with three lights and parameters 0 to 8.
// So 0x100000 + 32 + 8 is the third light's last parameter, "Rim light Blue".
TEST(TrackRows, RigLightChannelNames) {
    const struct {
        int32_t id;
        const char16_t* name;  // null: no rig-light channel
    } cases[] = {
        {0x100000 + 4, u"Key light Intensity"},
        {0x100000 + 16 + 4, u"Fill light Intensity"},
        {0x100000 + 32 + 4, u"Rim light Intensity"},
        {0x100000 + 0, u"Key light On"},
        {0x100000 + 32 + 8, u"Rim light Blue"},
        {0x100000 + 9, nullptr},       // no tenth parameter
        {0x100000 + 3 * 16, nullptr},  // no fourth rig light
        {0x100000 - 1, nullptr},
        {4, nullptr},
    };
    for (const auto& c : cases) {
        // Filled beforehand to show that a refused id leaves the caller's string untouched.
        std::u16string name = u"kept";
        EXPECT_EQ(rig_light_channel_name(c.id, name), c.name != nullptr) << std::hex << c.id;
        EXPECT_EQ(name, c.name ? c.name : u"kept") << std::hex << c.id;
    }
}

TEST(TrackRows, FoldingFollowsThePickAndTheRememberedStates) {
    const Timeline timeline = {track_with({keyed(kTargetObject, 0, kPropTx, {key(1)}),
                                           keyed(kTargetObject, 1, kPropTx, {key(1)}),
                                           keyed(kTargetCamera, 0, kPropLens, {key(2, 50)})})};
    const std::vector<TrackRow> built = build_track_rows(timeline, TrackNames{});
    // Folds a fresh copy of the rows on each call, so no case sees the collapsed flags of the one
    // before, and returns the flags of the group rows only: object 0, object 1, camera 0.
    const auto folds = [&](std::vector<CollapseMemo> memo, std::vector<int32_t> open) {
        std::vector<TrackRow> rows = built;
        fold_track_rows(rows, memo, open);
        std::vector<bool> out;
        for (const TrackRow& r : rows)
            if (r.group) out.push_back(r.collapsed);
        return out;
    };
    EXPECT_EQ(folds({}, {}), (std::vector<bool>{true, true, true})) << "nothing picked: every group folds";
    EXPECT_EQ(folds({}, {1}), (std::vector<bool>{true, false, true})) << "the picked object's part stays open";
    EXPECT_EQ(folds({}, {0, 1}), (std::vector<bool>{false, false, true}));
    // A camera with the picked object's index is not the object.
    EXPECT_EQ(folds({}, {0}), (std::vector<bool>{false, true, true}));
    // What the view remembers wins, either way.
    EXPECT_EQ(folds({{1, 0, true}, {2, 0, false}}, {0}), (std::vector<bool>{true, true, false}));

    // One group shown: nothing folds.
    const Timeline one = {track_with({keyed(kTargetObject, 4, kPropTx, {key(1)})})};
    std::vector<TrackRow> rows = build_track_rows(one, TrackNames{});
    fold_track_rows(rows, {}, {});
    ASSERT_TRUE(rows[0].group);
    EXPECT_FALSE(rows[0].collapsed);
}

// The group row and its Position row both list the times 1, 2 and 3 s, so a mark on either can
// reach the same key.
TEST(TrackRows, MovingSelectedKeysMovesEachKeyOnceAndKeepsItSelected) {
    Timeline timeline = {
        track_with({keyed(kTargetObject, 2, kPropTx, {key(1.0f, 10), key(2.0f, 20), key(3.0f, 30)}),
                    keyed(kTargetObject, 2, kPropTy, {key(1.0f, 11)}),
                    keyed(kTargetControl, 4, kPropValue, {key(1.0f, 0.5f)})}),
        track_with({keyed(kTargetObject, 2, kPropTx, {key(1.0f, 99)})}, false),
    };
    // Copying the timeline copies the tracks' curve pointers, not the curves, so comparing a
    // pointer later tells whether that layer's curves were replaced.
    const Timeline before = timeline;
    const std::vector<TrackRow> rows = build_track_rows(timeline, TrackNames{});
    ASSERT_EQ(row_names(rows), (std::vector<std::u16string>{u"Object 3", u"Position", u"Setting 5", u"Value"}));

    // A zero shift, a shift that is not a number, and marks that match no row or time each report
    // that nothing moved.
    EXPECT_FALSE(move_selected_keys(timeline, rows, std::vector<KeyRef>{{0, 0}}, 0.0f));
    EXPECT_FALSE(move_selected_keys(timeline, rows, std::vector<KeyRef>{{0, 0}}, std::nanf("")));
    EXPECT_FALSE(move_selected_keys(timeline, rows, std::vector<KeyRef>{{7, 0}, {0, 9}}, 1.0f));

    // The group mark and the Position mark at 1 s name the same keys, and
    // the keys at 1 s and 2 s move one second later together: 2 s moves
    // first, so 1 s does not land on it and replace it.
    const std::vector<KeyRef> marks = {{0, 0}, {1, 0}, {1, 1}};
    ASSERT_TRUE(move_selected_keys(timeline, rows, marks, 1.0f));
    const std::vector<Curve>& curves = track_curves(std::as_const(timeline[0]));
    ASSERT_EQ(curves[0].keys.size(), 2u) << "the key at 2 s went to 3 s and replaced the one there";
    EXPECT_EQ(curves[0].keys[0].time, 2.0f);
    EXPECT_EQ(curves[0].keys[0].value, 10);
    EXPECT_EQ(curves[0].keys[1].time, 3.0f);
    EXPECT_EQ(curves[0].keys[1].value, 20);
    EXPECT_EQ(curves[1].keys[0].time, 2.0f) << "y moved once, with the group";
    EXPECT_EQ(curves[2].keys[0].time, 1.0f) << "an unselected row stays";
    EXPECT_EQ(track_curves(std::as_const(timeline[1]))[0].keys[0].time, 1.0f) << "a disabled layer stays";
    EXPECT_EQ(timeline[1].curves, before[1].curves) << "a layer without a moved key is not copied";

    // The rows rebuilt: the moved marks are found again at their new times.
    const std::vector<TrackRow> after = build_track_rows(timeline, TrackNames{});
    // The marks index the rows built before the move, so both sets of rows are needed: {1, 1} was
    // 2 s, is looked for at 2 + 1 = 3 s, and is found at index 1 of the new row.
    const std::vector<KeyRef> carried = carry_selection(rows, marks, after, 1.0f);
    ASSERT_EQ(after[1].times, (std::vector<float>{2, 3}));
    EXPECT_EQ(carried, (std::vector<KeyRef>{{0, 0}, {1, 0}, {1, 1}}));
    // Unmoved, a selection keeps its keys; a key that is gone drops out.
    EXPECT_EQ(carry_selection(after, std::vector<KeyRef>{{3, 0}, {1, 1}}, after),
              (std::vector<KeyRef>{{1, 1}, {3, 0}}));
    // The mark stands for the old key at 3 s, which was replaced rather than moved.
    EXPECT_TRUE(carry_selection(rows, std::vector<KeyRef>{{1, 2}}, after, 1.0f).empty()) << "nothing at 4 s";
}

}  // namespace tarnwick::ui
