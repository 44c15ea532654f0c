/*
 * Checks the rules that keep the viewer's animation and scene lists in order: sorting and pruning
 * curves, deleting keys, filtering timeline rows, and replacing or dropping cached clips, lights,
 * motions and drivers. The curve tests build an AnimAsset from curve, track_of and one_track, run
 * one rule on it in place, and read the result back through ids_of, which reduces a curve to its
 * target kind, index and channel. Copies of an asset can share a curve list, so curves are reached
 * through track_curves. Control targets are numbered 0x100000 + 16 * slot + parameter, a form that
 * the row filter and the driver tests both depend on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tarnwick/anim/drivers.h"
#include "tarnwick/viewer_records/lists/added_object_order.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"
#include "tarnwick/viewer_records/lists/scenario_light_rules.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// The numbers matter as well as the names: curves sort by kind, so bones come before objects and
// controls come last.
enum : uint8_t { Bone_Kind = 0, Object = 1, Camera_Kind = 2, Control = 3 };
enum : uint8_t { Tx = 0, Ty = 1, Rx = 3 };

// Makes a curve with one key for each time, by default a single key at 0. An empty list gives a
// curve without keys, which the pruning tests need. A negative index is stored as its unsigned
// equivalent, so -1 becomes 4294967295 until ids_of casts it back.
Curve curve(uint8_t kind, int32_t index, uint8_t property, std::vector<float> times = {0.0f}) {
    Curve c;
    c.target_kind = kind;
    c.target_index = uint32_t(index);
    c.channel = property;
    for (float t : times) {
        CurveKey k;
        k.time = t;
        k.tangent_mode = kTangentManual;
        c.keys.push_back(k);
    }
    return c;
}

using CurveId = std::tuple<int, int32_t, int>;

const std::vector<Curve>& curves_of(const AnimAsset& a, size_t track) { return track_curves(a.tracks[track]); }
std::vector<Curve>& curves_of(AnimAsset& a, size_t track) { return track_curves(a.tracks[track]); }

// Key times are left out, so two curves of one target and channel look alike here and have to be
// told apart by their keys.
std::vector<CurveId> ids_of(const Track& track) {
    std::vector<CurveId> out;
    for (const Curve& c : track_curves(track)) out.emplace_back(c.target_kind, int32_t(c.target_index), c.channel);
    return out;
}

// Writes through the pointer that make_track sets up, so the track has to come back with a curve
// list already allocated.
Track track_of(std::vector<Curve> curves) {
    Track track = make_track("");
    *track.curves = std::move(curves);
    return track;
}

AnimAsset one_track(std::vector<Curve> curves) {
    AnimAsset a;
    a.tracks.push_back(track_of(std::move(curves)));
    return a;
}

}  // namespace

// The index is compared as a signed number: -1 sorts before 2, although its stored unsigned form
// is the largest there is. With equal indices Tx, 0, comes before Ty, 1.
TEST(CurveOrder, KindThenSignedIndexThenPropertyAndStable) {
    AnimAsset a = one_track({curve(Object, 2, Ty), curve(Bone_Kind, 5, Rx), curve(Object, -1, Tx), curve(Object, 2, Tx),
                             curve(Control, 0, Tx)});
    // Two curves of one target and property keep their order: told apart by
    // their key times.
    curves_of(a, 0).push_back(curve(Bone_Kind, 5, Rx, {2.0f}));
    prepare_animation_text(a);
    EXPECT_EQ(ids_of(a.tracks[0]), (std::vector<CurveId>{{Bone_Kind, 5, Rx}, {Bone_Kind, 5, Rx}, {Object, -1, Tx},
                                                          {Object, 2, Tx}, {Object, 2, Ty}, {Control, 0, Tx}}));
    // The key at 0 was added before the key at 2, and an unstable sort would be free to swap the
    // two curves.
    EXPECT_EQ(curves_of(a, 0)[0].keys[0].time, 0.0f);
    EXPECT_EQ(curves_of(a, 0)[1].keys[0].time, 2.0f);
}

TEST(CurveOrder, TextPreparationDropsEmptyCurvesAndNegativeZeroHandles) {
    Curve keyed = curve(Object, 0, Tx);
    keyed.keys[0].in_dt = -0.0f;
    keyed.keys[0].in_dv = -0.0f;
    keyed.keys[0].out_dt = 0.0f;
    // A real negative value, to show that only the sign of zero is dropped and not the sign of
    // every handle.
    keyed.keys[0].out_dv = -0.25f;
    AnimAsset a = one_track({curve(Object, 1, Ty, {}), keyed});
    prepare_animation_text(a);
    // The curve of object 1 has no keys and is gone, so the keyed one moves up to index 0.
    ASSERT_EQ(curves_of(a, 0).size(), 1u);
    const CurveKey& k = curves_of(a, 0)[0].keys[0];
    // Negative zero compares equal to zero, so an ordinary comparison would pass either way; the
    // sign bit has to be read itself.
    EXPECT_FALSE(std::signbit(k.in_dt));
    EXPECT_FALSE(std::signbit(k.in_dv));
    EXPECT_FALSE(std::signbit(k.out_dt));
    EXPECT_EQ(k.out_dv, -0.25f);
}

TEST(AnimationKeys, ClearingActions) {
    // Track 1 holds a control curve and an object curve, track 2 a bone curve.
    using Tracks = std::vector<std::vector<CurveId>>;
    const CurveId control{Control, 0x100004, Tx}, object{Object, 1, Tx}, bone{Bone_Kind, 0, Rx};
    // The expected lists also show that a track goes once its last curve does. Action 678 empties
    // track 2, which held only a bone curve, so one track is left; 679 takes one curve from track
    // 1 and leaves both tracks standing.
    const std::pair<int, Tracks> cases[] = {
        {677, {}},                             // everything, and so both tracks
        {678, {{control}}},                    // only control curves stay
        {679, {{object}, {bone}}},             // only control curves go
        {554, {{control, object}, {bone}}},    // not a clearing action
    };
    for (const auto& [action, expected] : cases) {
        // Built anew for each case, because clearing changes the asset in place.
        AnimAsset a = one_track({curve(Control, 0x100004, Tx), curve(Object, 1, Tx)});
        a.tracks.push_back(track_of({curve(Bone_Kind, 0, Rx)}));
        clear_animation_keys(a, action);
        Tracks left;
        for (const Track& track : a.tracks) left.push_back(ids_of(track));
        EXPECT_EQ(left, expected) << action;
    }
}

TEST(AnimationKeys, DeletingSelectedKeysWithinReach) {
    AnimAsset a = one_track({curve(Object, 4, Tx, {0.5f, 1.0002f, 1.0004f}), curve(Object, 4, Ty, {1.0f}),
                             curve(Object, 5, Tx, {1.0f}), curve(Bone_Kind, 4, Tx, {1.0f})});
    // A row naming "tx" of object 4.
    const SelectedKey tx{Object, 4, L"tx", 1.0f};
    // The result says whether any key was removed. The key at 1.0002 lies 0.0002 from the row's
    // time and goes.
    EXPECT_TRUE(delete_selected_keys(a, std::span(&tx, 1)));
    ASSERT_EQ(curves_of(a, 0).size(), 4u);
    ASSERT_EQ(curves_of(a, 0)[0].keys.size(), 2u);
    EXPECT_EQ(curves_of(a, 0)[0].keys[1].time, 1.0004f);  // 0.0004 away stays
    // Each of these curves has a key at exactly 1.0 but differs from the row in one thing, the
    // property, the object or the target kind, so all three have to match.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(curves_of(a, 0)[i].keys.size(), 1u) << i;

    // A row of every property of object 4: its curves left without keys go.
    const SelectedKey whole{Object, 4, L"", 1.0f};
    EXPECT_TRUE(delete_selected_keys(a, std::span(&whole, 1)));
    // Ty lost its only key and went as a curve. Tx stays, because 0.5 and 1.0004 are both out of
    // reach of 1.0.
    EXPECT_EQ(ids_of(a.tracks[0]), (std::vector<CurveId>{{Object, 4, Tx}, {Object, 5, Tx}, {Bone_Kind, 4, Tx}}));
    const SelectedKey nothing{Object, 4, L"tx", 3.0f};
    // Object 4 still has its tx curve, but no key near 3.0, so nothing is removed and the call
    // returns false.
    EXPECT_FALSE(delete_selected_keys(a, std::span(&nothing, 1)));
    EXPECT_EQ(curve_property_index(L"value"), 15);
    // The lookup is case-sensitive, and -1 stands for a name it does not know.
    EXPECT_EQ(curve_property_index(L"TX"), -1);
}

TEST(AnimationKeys, AnEmptiedCurveGoesByIdentity) {
    AnimAsset a = one_track({curve(Object, 1, Tx, {}), curve(Object, 1, Tx, {})});
    // The two curves share one identity, so the key is what shows afterwards which of them
    // survived.
    curves_of(a, 0)[0].keys.push_back(CurveKey{});
    // Two equal curves: only the element named goes.
    drop_curve_if_empty(a, &curves_of(a, 0)[1]);
    ASSERT_EQ(curves_of(a, 0).size(), 1u);
    EXPECT_EQ(curves_of(a, 0)[0].keys.size(), 1u);
    // The pointer is taken afresh, since the erase before it moved the remaining elements and made
    // older pointers stale.
    drop_curve_if_empty(a, &curves_of(a, 0)[0]);  // has keys: stays
    EXPECT_EQ(curves_of(a, 0).size(), 1u);

    // The emptied curve of a track whose list another copy shares: the
    // element named is found though the list is copied before the erase,
    // and the other copy keeps its curves.
    AnimAsset shared = one_track({curve(Object, 1, Tx), curve(Object, 2, Tx, {})});
    // Copying the asset leaves both tracks on one curve list until one of them is changed.
    const AnimAsset before = shared;
    // The const access takes the address inside the list that is still shared. The function has to
    // turn it into a position before it makes its own list, where the same curve lives at another
    // address.
    drop_curve_if_empty(shared, &track_curves(std::as_const(shared.tracks[0]))[1]);
    EXPECT_EQ(ids_of(shared.tracks[0]), (std::vector<CurveId>{{Object, 1, Tx}}));
    EXPECT_EQ(curves_of(before, 0).size(), 2u);
}

TEST(TimelineRows, FilterAfterARebuild) {
    const auto row = [](uint8_t kind, int32_t id) {
        tarnwick::ui::TrackRow r;
        r.target_kind = kind;
        r.target = id;
        return r;
    };
    // The control rows are camera 1 with parameters 2 and 9, camera 2 with parameter 8, and camera
    // 3 with parameter 0. Parameter 9 is never kept, not even for its own camera.
    const std::vector<tarnwick::ui::TrackRow> rows = {row(Object, 3),           row(Object, 9),
                                         row(Control, 0x100000 + 16 * 1 + 2), row(Control, 0x100000 + 16 * 2 + 8),
                                         row(Control, 0x100000 + 16 * 1 + 9), row(Control, 0x100000 + 16 * 3),
                                         row(Bone_Kind, 3),             row(Camera_Kind, 1)};
    const auto ids = [](const std::vector<tarnwick::ui::TrackRow>& list) {
        std::vector<std::pair<int, int32_t>> out;
        for (const tarnwick::ui::TrackRow& r : list) out.emplace_back(r.target_kind, r.target);
        return out;
    };
    // A camera of -1 means none. Once either input is given, the filter keeps collected objects
    // and the chosen camera's controls, and drops bone and camera rows. Camera 2 keeps 0x100000 +
    // 16 * 2 + 8, which is 0x100000 + 40.
    const struct {
        std::vector<int32_t> collected;
        int32_t camera;
        std::vector<std::pair<int, int32_t>> kept;
    } cases[] = {
        {{}, -1, ids(rows)},  // nothing collected, no camera track: unchanged
        {{3}, -1, {{Object, 3}}},
        {{}, 1, {{Control, 0x100000 + 18}}},
        {{3, 9}, 2, {{Object, 3}, {Object, 9}, {Control, 0x100000 + 40}}},
        {{}, 3, {}},  // a camera past 2 keeps none of its rows
    };
    for (const auto& c : cases) {
        // The filter edits the list it is given, so each case starts from a copy of the full rows.
        std::vector<tarnwick::ui::TrackRow> list = rows;
        filter_timeline_rows(list, c.collected, c.camera);
        EXPECT_EQ(ids(list), c.kept) << c.camera;
    }
}

TEST(RetargetCache, OnePerSourceAtMostSixteenOldestFirst) {
    std::vector<KeyedClip> cache;
    for (uint64_t source = 1; source <= 20; ++source) keep_retargeted_clip(cache, KeyedClip{source, uint32_t(source), {}});
    // Twenty sources went in and sixteen fit, so 1 to 4 were pushed out and 5 is now the oldest.
    ASSERT_EQ(cache.size(), 16u);
    EXPECT_EQ(cache.front().key, 5u);
    EXPECT_EQ(cache.back().key, 20u);
    // A source already held moves to the newest place; nothing else goes.
    keep_retargeted_clip(cache, KeyedClip{7, 70, {}});
    ASSERT_EQ(cache.size(), 16u);
    // Source 5 is still at the front: replacing a held clip frees its old place first, so a full
    // cache has no need to push anything out.
    EXPECT_EQ(cache.front().key, 5u);
    EXPECT_EQ(cache.back().key, 7u);
    EXPECT_EQ(cache.back().value, 70u);
    EXPECT_EQ(std::count_if(cache.begin(), cache.end(), [](const KeyedClip& k) { return k.key == 7; }), 1);
}

TEST(AddedObjects, BatchEntersInTheOrderAskedFor) {
    struct Answer {
        uint64_t sequence;
        char name;
    };
    // The largest sequence checks the comparison at its limit: it has to sort last, which a signed
    // comparison would get wrong by reading it as -1.
    std::vector<Answer> batch = {{3, 'c'}, {1, 'a'}, {UINT64_MAX, 'z'}, {2, 'b'}};
    std::sort(batch.begin(), batch.end(), added_object_order<Answer>);
    std::string names;
    for (const Answer& a : batch) names += a.name;
    EXPECT_EQ(names, "abcz");
}

TEST(ScenarioLights, OnlyTheScenariosOwnLightsGo) {
    const auto light = [](std::string name, uint32_t source) {
        SceneLight l;
        l.name = std::move(name);
        l.source = source;
        return l;
    };
    // A light goes only if its name is exactly "Scenario light" and its source is 1. The others
    // each miss one condition: a longer name, a different case, another source, or another name.
    std::vector<SceneLight> lights = {light("Scenario light", 1), light("Scenario light 2", 1),
                                      light("scenario light", 1), light("Scenario light", 2), light("Key", 1),
                                      light("Scenario light", 1)};
    // The predicate answers true for a light that is to go, which is the sense erase_if expects.
    std::erase_if(lights, drop_scenario_light);
    std::vector<std::string> names;
    for (const SceneLight& l : lights) names.push_back(l.name + "/" + std::to_string(l.source));
    EXPECT_EQ(names, (std::vector<std::string>{"Scenario light 2/1", "scenario light/1", "Scenario light/2", "Key/1"}));
}

TEST(AnimRules, AMotionEntryReplacesItsTargetsEntries) {
    AnimAsset a;
    auto entry = [](uint32_t actor, const char* name) {
        tarnwick::MotionEntry e;
        e.actor = actor;
        e.name = name;
        return e;
    };
    // Both entries of actor 4 have to go when "jump" is placed; replacing only the first would
    // leave "run" behind. The new entry goes to the end, after "wave", and actor 9, which has no
    // entry yet, is simply appended.
    a.motions = {entry(4, "walk"), entry(7, "wave"), entry(4, "run")};  // an older document's repeat
    place_motion_entry(a, entry(4, "jump"));
    place_motion_entry(a, entry(9, "sit"));
    std::vector<std::string> names;
    for (const tarnwick::MotionEntry& e : a.motions) names.push_back(std::to_string(e.actor) + " " + e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"7 wave", "4 jump", "9 sit"}));
}


TEST(AnimRules, SimpleSlotDriversAreKnownAndDropped) {
    // The proximity driver the panel makes for rig slot 1's parameter 4.
    const Driver simple = make_proximity_driver(0x100000 + 16 * 1 + 4, 0, 3, 2.0f, 8.0f, 1.0f, 0.0f);
    const std::optional<SimpleDriver> read = simple_driver_target(simple, 2.0f);
    ASSERT_TRUE(read.has_value());
    // The slot comes out of the target number: 0x100014 less 0x100000 is 20, which is 16 * 1 + 4,
    // so slot 1 and parameter 4.
    EXPECT_EQ(read->slot, 1);
    EXPECT_EQ(read->source, 3);
    // The scale of 2 divides only the two distances, 2 to 1 and 8 to 4; the last two values come
    // back unchanged.
    EXPECT_EQ(std::vector<float>(std::begin(read->params), std::end(read->params)),
              (std::vector<float>{1.0f, 4.0f, 1.0f, 0.0f}));
    // A scale of 0 leaves the distances as they stand instead of dividing.
    EXPECT_EQ(simple_driver_target(simple, 0.0f)->params[1], 8.0f);

    struct Case {
        const char* what;
        Driver driver;
        bool simple;
    };
    // Each variant below copies the simple driver and breaks one condition, so a check that was
    // left out would let exactly that case through. Node 4, the last of the five, holds the
    // target.
    Driver other_parameter = simple;
    other_parameter.nodes[4].target = 0x100000 + 16 + 3;
    Driver below_the_base = simple;
    // Subtracting the control base gives a negative number here, so the remainder alone is not
    // enough and the range has to be checked too.
    below_the_base.nodes[4].target = 4;
    Driver top_of_int32 = simple;
    top_of_int32.nodes[4].target = INT32_MIN + 4;  // wraps to the form in 32-bit arithmetic
    Driver clamp_for_map = simple;
    clamp_for_map.nodes[3].kind = kDriverClamp;
    Driver six_nodes = simple;
    // The extra node at the front also moves the others along by one, so the target now sits at
    // index 5.
    six_nodes.nodes.insert(six_nodes.nodes.begin(), DriverNode{});
    Driver between_objects = simple;
    between_objects.nodes[0].target_kind = kThingObject;
    Driver between_lights = simple;
    between_lights.nodes[1].target_kind = kThingLight;
    // Slots 0 to 2 exist, which makes 16 * 2 + 4 the highest target accepted and 16 * 3 + 4 the
    // first one refused.
    const Case cases[] = {
        {"slot 1", simple, true},
        {"slot 0", make_proximity_driver(0x100004, 1, 0, 0, 1, 0, 1), true},
        {"another parameter", other_parameter, false},
        {"a target below the controls", below_the_base, false},
        {"the lowest target", top_of_int32, false},
        {"another node kind", clamp_for_map, false},
        {"six nodes", six_nodes, false},
        {"the third light", make_proximity_driver(0x100000 + 16 * 2 + 4, 2, 0, 0, 1, 0, 1), true},
        {"a fourth light, which the rig does not have", make_proximity_driver(0x100000 + 16 * 3 + 4, 0, 0, 0, 1, 0, 1),
         false},
        {"the distance of two objects", between_objects, false},
        {"the distance of two lights", between_lights, false},
        {"no nodes", Driver{}, false},
    };
    AnimAsset a;
    for (const Case& c : cases) {
        // Every driver is added to the asset whether it is simple or not, so the drop below works
        // on the same mixture.
        EXPECT_EQ(simple_driver_target(c.driver, 1.0f).has_value(), c.simple) << c.what;
        a.drivers.push_back(c.driver);
    }
    // The three are slot 1, slot 0 and the third light. The first two cases are among them, so
    // other_parameter becomes the first of the nine drivers left.
    EXPECT_EQ(drop_simple_camera_drivers(a), 3u);
    ASSERT_EQ(a.drivers.size(), std::size(cases) - 3);
    EXPECT_EQ(a.drivers[0], other_parameter);  // the rest keep their order
    EXPECT_EQ(a.drivers.back(), Driver{});
}
