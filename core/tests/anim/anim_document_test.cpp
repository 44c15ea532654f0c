/*
 * Checks how an animation document keeps its curves and drivers attached to scene objects, which
 * it refers to by index into a saved list of names. The central case builds a document whose names
 * differ in order from the scene's nodes, rebinds it, then checks the return value, the surviving
 * indices and the replaced name list. Smaller cases cover default values, the imported-name
 * prefix, curve ownership and when a curve counts as animated. Two helpers build scenes from names
 * and curves with a single key.
 */
#include <gtest/gtest.h>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/drivers.h"

namespace {

using namespace tarnwick;

Scene scene_of(std::vector<std::string> names) {
    Scene s;
    for (std::string& n : names) {
        SceneNode node;
        node.name = std::move(n);
        s.nodes.push_back(node);
    }
    return s;
}

// The key matters: rebinding discards an object curve without keys, even when its object is found.
Curve keyed(uint8_t target, int32_t index, uint8_t property) {
    Curve c = make_curve(target, index, property);
    c.set_key(make_key(0, 1));
    return c;
}

TEST(AnimDocument, Defaults) {
    const AnimAsset a;
    EXPECT_TRUE(a.tracks.empty() && a.cameras.empty() && a.objects.empty() && a.motions.empty() && a.drivers.empty());
    EXPECT_EQ(a.settings.start, 0);
    EXPECT_EQ(a.settings.end, 120);
    EXPECT_EQ(a.settings.fps, 30);
    EXPECT_EQ(a.settings.loop_mode, LoopMode::Loop);
    EXPECT_FALSE(a.has_settings);
    EXPECT_EQ(AnimCamera{}.lens_mm, kDefaultLensMm);
}

TEST(AnimDocument, ImportedTrackNames) {
    // The match is case-sensitive and needs the space after the colon, but nothing has to follow
    // it.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Imported: ", true}, {"Imported: Walk", true}, {"Imported:Walk", false}, {"Imported:_", false},
        {"Imported", false},  {"imported: Walk", false},
    };
    for (const auto& [name, imported] : cases) EXPECT_EQ(is_imported(make_track(name)), imported) << name;
}

TEST(AnimDocument, RebindMapsRepeatedNamesInOrder) {
    AnimAsset a;
    a.objects = {"a", "b", "a", "gone"};
    Track t = make_track("T");
    // Index 0 is the first "a" and goes to node 0, 1 is "b" and goes to node 2, and 2 is the
    // second "a" and goes to node 1. Index 3 has a name but no node, while 7 and -1 lie outside
    // the name list.
    for (int32_t i : {0, 1, 2, 3, 7, -1}) track_curves(t).push_back(keyed(kTargetObject, i, kPropTx));
    track_curves(t).push_back(make_curve(kTargetObject, 0, kPropTy));  // had no keys before
    track_curves(t).push_back(keyed(kTargetBone, 40, kPropRx));        // other targets keep their index
    a.tracks.push_back(t);

    Driver lights = make_proximity_driver(1, 0, 2, 0, 1, 0, 1);  // reads object 2 ("a", second)
    Driver lost = make_proximity_driver(1, 0, 3, 0, 1, 0, 1);    // object 3 has no node
    Driver only_lights;
    DriverNode n;
    n.kind = kDriverPosition;
    n.target_kind = kThingLight;
    // Beyond the scene's three nodes, yet kept, because a light target is not an object index.
    n.target = 9;
    only_lights.nodes = {n};
    a.drivers = {lights, lost, only_lights};

    const Scene scene = scene_of({"a", "a", "b"});
    // Curves 3, 7 and -1 dropped; driver `lost` removed.
    EXPECT_EQ(a.rebind_objects(scene), 4u);
    const std::vector<Curve>& curves = track_curves(a.tracks[0]);
    ASSERT_EQ(curves.size(), 4u);
    EXPECT_EQ(curve_index(curves[0]), 0);
    EXPECT_EQ(curve_index(curves[1]), 2);
    EXPECT_EQ(curve_index(curves[2]), 1);
    EXPECT_EQ(curves[3].target_kind, kTargetBone);
    EXPECT_EQ(curve_index(curves[3]), 40);
    ASSERT_EQ(a.drivers.size(), 2u);
    EXPECT_EQ(a.drivers[0].nodes[1].target, 1);
    EXPECT_EQ(a.drivers[1].nodes[0].target, 9);
    // The list now follows the scene's nodes, matching the new indices.
    EXPECT_EQ(a.objects, (std::vector<std::string>{"a", "a", "b"}));
}

TEST(AnimDocument, RebindWithoutNamesDropsObjectCurves) {
    // With no saved names, index 0 cannot be resolved although the scene has a node 0.
    AnimAsset a;
    Track t = make_track("T");
    track_curves(t).push_back(keyed(kTargetObject, 0, kPropTx));
    track_curves(t).push_back(keyed(kTargetCamera, 0, kPropLens));
    a.tracks.push_back(t);
    EXPECT_EQ(a.rebind_objects(scene_of({"x"})), 1u);
    ASSERT_EQ(track_curves(a.tracks[0]).size(), 1u);
    EXPECT_EQ(track_curves(a.tracks[0])[0].target_kind, kTargetCamera);
}

TEST(AnimDocument, MadeDocumentsOwnTheirCurves) {
    Track t = make_track("T");
    track_curves(t).push_back(keyed(kTargetObject, 0, kPropTx));
    const Timeline timeline = {t};
    AnimAsset a = make_anim_asset(scene_of({"n"}), timeline, {}, "Doc");
    // Emptying the document's curves must leave the source timeline's one curve in place.
    track_curves(a.tracks[0]).clear();
    EXPECT_EQ(track_curves(timeline[0]).size(), 1u);
    EXPECT_EQ(a.objects, std::vector<std::string>{"n"});
    EXPECT_EQ(a.name, "Doc");
}

TEST(AnimDocument, AnimatedCurves) {
    Curve c = make_curve(kTargetBone, 0, kPropTx);
    EXPECT_FALSE(is_animated(c));
    c.set_key(make_key(0, 1));
    // A change of 0.00005 counts as still, while 0.001 below counts as movement.
    c.set_key(make_key(1, 1.00005f));
    EXPECT_FALSE(is_animated(c));
    c.set_key(make_key(2, 1.001f));
    EXPECT_TRUE(is_animated(c));
}

}  // namespace
