/*
 * The text form of an animation document is checked in both directions: write_timeline spells an
 * AnimAsset as lines and parse_timeline reads them back. Reading depends on line order, since a
 * key belongs to the track line before it, a track to its layer and a nodekey to its driver node.
 * An unusable line is skipped and reading goes on, but a missing or too new version fails the
 * whole read and leaves the output alone. Later cases cover number spelling, repeated round trips
 * and a very long curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tarnwick/anim/drivers.h"
#include "tarnwick/anim/timeline_text.h"

namespace {

using namespace tarnwick;

// The checked at() throws when the layer was not read, so a lost track fails the test instead of
// being read past the end.
const std::vector<Curve>& curves_of(const AnimAsset& a, size_t track) { return track_curves(a.tracks.at(track)); }

TEST(TimelineText, WritesTheExampleDocument) {
    Scene scene;
    scene.nodes.resize(1);
    scene.nodes[0].name = "Cube";
    Track t = make_track("Object");
    Curve c = make_curve(kTargetObject, 0, kPropTy);
    c.set_key(make_key(0, 0));
    c.set_key(make_key(1, 2));
    // Handles are written with each key, so they must be worked out first. The gap between the
    // keys is one second and the handles reach a third of it, which gives the 0.3333333 and
    // -0.3333333 in the text.
    update_auto_tangents(c);
    track_curves(t).push_back(c);
    AnimCamera cam;
    cam.name = "Shot A";
    cam.eye = {0, 1.5f, 4};
    cam.aim = {0, 1, 0};
    AnimAsset a = make_anim_asset(scene, {t}, {cam}, "Walk");
    // Reading a range line sets this flag; set by hand here, it goes with the default range
    // expected in the text.
    a.has_settings = true;
    EXPECT_EQ(write_timeline(a),
              "version 1\nname Walk\nrange 0 120 30 0 0 120 1 0\nobject Cube\n"
              "camera 0 1.5 4 0 1 0 32.9697 0 -1 Shot A\nlayer 1 1 Object\ntrack object 0 ty\n"
              "key 0 0 bezier auto 0 0 0.3333333 0 out key\nkey 1 2 bezier auto -0.3333333 0 0 0 out key\n");
}

// One line (or a few) after "version 1" and what the read makes of it.
struct LineCase {
    const char* name;
    std::string text;
    // When false, the read must leave its output untouched and the check is not run.
    bool ok;
    // May be null, and then only the result of the read is compared.
    std::function<void(const AnimAsset&)> check;
};

TEST(TimelineText, ReadsEachLineKind) {
    const std::string v = "version 1\n";
    // Gives key lines an open curve to land on; without a track line before them they would be
    // ignored.
    const std::string layer = v + "layer 1 1 L\ntrack bone 2 rx\n";
    const std::vector<LineCase> cases = {
        {"empty text", "", false, nullptr},
        {"only comments", "# a\n  # b\n", false, nullptr},
        {"version 2 after valid lines", "version 1\nname A\nversion 2\n", false, nullptr},
        {"version 1.9 truncates to 1", "version 1.9\nname A", true, [](const AnimAsset& a) { EXPECT_EQ(a.name, "A"); }},
        {"version 0 and negative pass", "version -3\n", true, nullptr},
        {"version without a number", "version\n", false, nullptr},
        {"range clamps fps to 240", v + "range 0 100 500 1 10 20 7 1\n", true,
         [](const AnimAsset& a) {
             // The numbers stand for start, end, frame rate, preview flag, preview start and end,
             // loop mode and timecode flag, in that order.
             EXPECT_TRUE(a.has_settings);
             EXPECT_EQ(a.settings.fps, 240);
             EXPECT_TRUE(a.settings.preview);
             EXPECT_EQ(a.settings.preview_start, 10);
             EXPECT_EQ(a.settings.preview_end, 20);
             // The line says 7, which comes back as Loop: a mode out of range is replaced and does
             // not cost the rest of the line.
             EXPECT_EQ(a.settings.loop_mode, LoopMode::Loop);
             EXPECT_TRUE(a.settings.show_timecode);
         }},
        {"short range is ignored", v + "range 0 100 30\n", true, [](const AnimAsset& a) { EXPECT_FALSE(a.has_settings); }},
        {"range with a number past 32 bits is ignored", v + "range 0 1e30 30 0 0 1 1 0\n", true,
         [](const AnimAsset& a) { EXPECT_FALSE(a.has_settings); }},
        {"CR LF and blanks around lines", "  version 1\r\n\tname  Walk Cycle \r\n", true,
         [](const AnimAsset& a) { EXPECT_EQ(a.name, "Walk Cycle"); }},
        {"clip off and look", v + "clip off\nlook  Cam 2 \n", true,
         [](const AnimAsset& a) {
             EXPECT_TRUE(a.clip_off);
             // Blanks around the value are dropped and the one inside it is kept.
             EXPECT_EQ(a.look, "Cam 2");
         }},
        {"clip with another word", v + "clip on\n", true, [](const AnimAsset& a) { EXPECT_FALSE(a.clip_off); }},
        {"key before any track is ignored", v + "layer 1 1 L\nkey 0 1 linear auto\ntrack bone 0 tx\nkey 0 1 linear auto\nkey 1 2 linear auto\n",
         true, [](const AnimAsset& a) { EXPECT_EQ(curves_of(a, 0).at(0).keys.size(), 2u); }},
        {"key after an invalid track is ignored", v + "layer 1 1 L\ntrack bone 0 tx\nkey 0 1 linear auto\ntrack limb 0 tx\nkey 1 2 linear auto\n",
         true, [](const AnimAsset& a) { EXPECT_EQ(curves_of(a, 0).at(0).keys.size(), 1u); }},
        {"keys 1e-4 apart leave the later one", layer + "key 1 5 linear auto\nkey 1.0001 7 linear auto\n", true,
         [](const AnimAsset& a) {
             ASSERT_EQ(curves_of(a, 0).at(0).keys.size(), 1u);
             // Times this close count as the same key, and the line further down wins: 7 stays, 5
             // goes.
             EXPECT_EQ(curves_of(a, 0)[0].keys[0].value, 7);
         }},
        {"keys out of order are sorted", layer + "key 2 3 linear auto\nkey 0 1 linear auto\nkey 1 2 linear auto\n", true,
         [](const AnimAsset& a) {
             // The lines come at times 2, 0 and 1 with values 3, 1 and 2, so sorting by time also
             // puts the values in rising order.
             const auto& k = curves_of(a, 0).at(0).keys;
             ASSERT_EQ(k.size(), 3u);
             EXPECT_EQ(k[0].value, 1);
             EXPECT_EQ(k[2].value, 3);
         }},
        {"key with four fields", layer + "key 0.5 2 step flat\n", true,
         [](const AnimAsset& a) {
             // Time, value, interpolation and tangent mode are enough for a key. The rest falls
             // back to zero handles, easing out and link 0. Handles come as a group of four, which
             // is why the next case with two of them loses its key.
             const CurveKey& k = curves_of(a, 0).at(0).keys.at(0);
             EXPECT_EQ(k.interpolation, kInterpStep);
             EXPECT_EQ(k.tangent_mode, kTangentFlat);
             EXPECT_EQ(k.out_dt, 0);
             EXPECT_EQ(k.ease_mode, kEaseOut);
             EXPECT_EQ(k.link, 0);
         }},
        {"key with two handle fields is refused", layer + "key 0.5 2 step flat 0 0\n", true,
         [](const AnimAsset& a) { EXPECT_TRUE(a.tracks.at(0).curves->empty()); }},
        {"key with every field", layer + "key 0.5 2 bezier free -0.1 1 0.2 -1 inout breakdown\n", true,
         [](const AnimAsset& a) {
             // After the mode come the in handle's time and value, the out handle's time and
             // value, the easing and the key's kind. The word "free" is the manual mode, and
             // "breakdown" is link 1.
             const CurveKey& k = curves_of(a, 0).at(0).keys.at(0);
             EXPECT_EQ(k.tangent_mode, kTangentManual);
             EXPECT_EQ(k.in_dt, -0.1f);
             EXPECT_EQ(k.out_dv, -1);
             EXPECT_EQ(k.ease_mode, kEaseInOut);
             EXPECT_EQ(k.link, 1);
         }},
        {"unknown easing word keeps the kind", layer + "key 0 1 linear auto 0 0 0 0 sideways hold\n", true,
         [](const AnimAsset& a) {
             // Easing and kind are read by position: "sideways" falls back to easing out, and
             // "hold" after it still sets link 2.
             const CurveKey& k = curves_of(a, 0).at(0).keys.at(0);
             EXPECT_EQ(k.ease_mode, kEaseOut);
             EXPECT_EQ(k.link, 2);
         }},
        {"NaN and infinite keys are dropped", layer + "key nan 1 linear auto\nkey 1 inf linear auto\nkey 2 1 linear auto 0 nan 0 0\nkey 3 4 linear auto\n",
         true, [](const AnimAsset& a) {
             // One number that is not finite is enough to drop a key, be it the time, the value or
             // a handle. A NaN time would also break the ordering that sorting needs.
             const auto& k = curves_of(a, 0).at(0).keys;
             ASSERT_EQ(k.size(), 1u);
             EXPECT_EQ(k[0].time, 3);
         }},
        {"a plus sign or trailing letters fail a number", layer + "key +1 1 linear auto\nkey 1x 1 linear auto\n", true,
         [](const AnimAsset& a) { EXPECT_TRUE(a.tracks.at(0).curves->empty()); }},
        {"motion lines", v + "motion 3 Walk\nmotion 3 Walk\t\nmotion 3\tclips/run.bvh\nmotion 1 Jog\tjog.bvh\n", true,
         [](const AnimAsset& a) {
             // A motion needs a path after the tab, so the first two lines leave no entry.
             ASSERT_EQ(a.motions.size(), 2u);
             // The tab follows the clip number directly, which makes the name empty and keeps the
             // path.
             EXPECT_EQ(a.motions[0].name, "");
             EXPECT_EQ(a.motions[0].path, "clips/run.bvh");
             EXPECT_EQ(a.motions[0].clip, 3);
             EXPECT_EQ(a.motions[1].name, "Jog");
         }},
        {"actor lines", v + "actor 2 1 1 0.5 1.25 0 Crowd\tpeople.glb\nactor 0 1 1 0 1 1 A\tp\nactor 1 1 1 0 0 1 A\tp\nactor 1 1 1 0 1\n",
         true, [](const AnimAsset& a) {
             // Only the first of the four lines survives: the second has actor 0, the third a
             // speed of 0, and the last ends too early.
             ASSERT_EQ(a.motions.size(), 1u);
             const MotionEntry& m = a.motions[0];
             EXPECT_EQ(m.actor, 2u);
             EXPECT_TRUE(m.timed);
             EXPECT_EQ(m.start, 0.5f);
             EXPECT_EQ(m.speed, 1.25f);
             EXPECT_FALSE(m.loop);
             EXPECT_EQ(m.name, "Crowd");
         }},
        {"camera projection 5 reads as 1", v + "camera 1 2 3 0 0 0 50 5 -1 Top\n", true,
         [](const AnimAsset& a) {
             ASSERT_EQ(a.cameras.size(), 1u);
             EXPECT_EQ(a.cameras[0].projection, 1);
             EXPECT_EQ(a.cameras[0].name, "Top");
             // The corrected projection is what gets written, so saving the document again turns
             // the 5 into a 1.
             EXPECT_NE(write_timeline(a).find("camera 1 2 3 0 0 0 50 1 -1 Top\n"), std::string::npos);
         }},
        {"camera with seven numbers is dropped", v + "camera 1 2 3 0 0 0 50\n", true,
         [](const AnimAsset& a) { EXPECT_TRUE(a.cameras.empty()); }},
        {"layer without curves stays, empty curves go", v + "layer 0 0.5 Empty\nadditive\nlayer 1 1 B\ntrack bone 0 tx\n", true,
         [](const AnimAsset& a) {
             // The "additive" line applies to the layer above it. The second layer loses its only
             // curve, which has no keys, but is itself kept.
             ASSERT_EQ(a.tracks.size(), 2u);
             EXPECT_FALSE(a.tracks[0].enabled);
             EXPECT_EQ(a.tracks[0].group, kTrackAdditive);
             EXPECT_TRUE(a.tracks[1].curves->empty());
         }},
        {"drivers and node keys", v + "node time -1 -1 0 object\ndriver 0\nnode curve 0 -1 4 light 1 2\nnodekey 0 1 linear auto\nnode bogus 0 0 0 object\ndriver\n",
         true, [](const AnimAsset& a) {
             // The node line before the first driver has no owner and is ignored. "driver 0" is
             // switched off, while "driver" without a number is on.
             ASSERT_EQ(a.drivers.size(), 2u);
             EXPECT_FALSE(a.drivers[0].enabled);
             EXPECT_TRUE(a.drivers[1].enabled);
             ASSERT_EQ(a.drivers[0].nodes.size(), 1u);
             const DriverNode& n = a.drivers[0].nodes[0];
             EXPECT_EQ(n.kind, kDriverCurve);
             EXPECT_EQ(n.target_kind, kThingLight);
             // Two parameters are given, 1 and 2, and the ones after them read as 0.
             EXPECT_EQ(n.params[1], 2);
             EXPECT_EQ(n.params[2], 0);
             // The nodekey line goes to the curve held by the node just read, not to a track.
             EXPECT_EQ(n.curve.keys.size(), 1u);
         }},
        // The clip's own keys of a clip without a name: the blank after the
        // colon goes with the line's trimming, the layer stays imported.
        {"an unnamed clip's converted keys stay imported",
         v + "layer 1 1 Imported: \ntrack bone 0 tx\nkey 0 1 linear auto\n" +
             "layer 1 1 Imported:x\nlayer 1 1 Imported\n",
         true,
         [](const AnimAsset& a) {
             ASSERT_EQ(a.tracks.size(), 3u);
             EXPECT_EQ(a.tracks[0].name, imported_track_name(""));
             // Trimming leaves "Imported:" on the first layer, which must still count as imported.
             // A name that follows the colon without a blank does not count, nor does the bare
             // word.
             EXPECT_TRUE(is_imported(a.tracks[0]));
             EXPECT_FALSE(is_imported(a.tracks[1]));
             EXPECT_EQ(a.tracks[2].name, "Imported");
             // Written out and read again, the name goes through the trimming once more, so the
             // second read is checked as well.
             AnimAsset again;
             ASSERT_TRUE(parse_timeline(write_timeline(a), again));
             ASSERT_EQ(again.tracks.size(), 3u);
             EXPECT_TRUE(is_imported(again.tracks[0]));
         }},
        {"unknown keyword is ignored", v + "velocity 12\nname N\n", true, [](const AnimAsset& a) { EXPECT_EQ(a.name, "N"); }},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnimAsset out;
        // A marker for failed reads. The case with version 2 sets the name "A" before it fails, so
        // a reader that filled its output line by line would be caught here.
        out.name = "untouched";
        EXPECT_EQ(parse_timeline(c.text, out), c.ok);
        if (!c.ok) {
            EXPECT_EQ(out.name, "untouched");
        } else if (c.check) {
            c.check(out);
        }
    }
}

// Numbers are written with seven significant digits as "%.7g" spells them:
// halfway cases, the switch to an exponent at both ends, subnormals and the
// largest float.
TEST(TimelineText, WritesNumbersAsSevenDigitG) {
    const float values[] = {0.25f,      -1.5f,      123456.25f, 1234567.5f, 9999999.5f, 1e7f,     123456789.f,
                            1e-4f,      9.999999e-5f, 1e-5f,    0.1f,       1.0f / 3,   -2.0f / 3, 3.4028235e38f,
                            1.4e-45f,   1.17549435e-38f, 8388607.5f, 0.00012345675f, 16777216.f, -0.0f};
    for (const float v : values) {
        Track t = make_track("Layer");
        Curve c = make_curve(kTargetObject, 0, kPropTx);
        // A step key puts the word "step" right after the value. The search below includes it, so
        // a number with extra digits at its end cannot match.
        c.set_key(make_key(0, v, kInterpStep));
        track_curves(t).push_back(c);
        AnimAsset a;
        a.tracks = {t};
        const std::string text = write_timeline(a);
        char expected[48];
        // Negative zero is expected as "0", whereas "%.7g" alone would print "-0".
        std::snprintf(expected, sizeof expected, "%.7g", v == 0 ? 0.0 : double(v));
        EXPECT_NE(text.find(std::string("key 0 ") + expected + " step "), std::string::npos) << expected << "\n" << text;
    }
}

TEST(TimelineText, SecondWriteEqualsTheFirst) {
    AnimAsset a;
    a.name = "Doc";
    a.has_settings = true;
    a.settings.end = 300;
    a.clip_off = true;
    a.look = "Front";
    a.objects = {"a", "b"};
    a.motions.push_back({"Run", "run.bvh", 2, 0, false, 0, 1, true});
    a.motions.push_back({"", "crowd.glb", 0, 3, true, 1.0f / 3.0f, 0.7f, false});
    AnimCamera cam;
    // These blanks are part of the name in memory but cannot survive trimming, which makes them
    // the one difference expected between the two texts.
    cam.name = "  Side ";
    cam.lens_mm = 85.123456f;
    a.cameras.push_back(cam);
    Track t = make_track("Layer", kTrackAdditive);
    t.weight = 0.3333333f;
    Curve c = make_curve(kTargetCamera, -1, kPropCam);
    // Sevenths have no finite decimal form, so these times are rounded when written. The rounded
    // text must then read and write back unchanged.
    for (int i = 0; i < 5; ++i) c.set_key(make_key(float(i) / 7.0f, float(i) * 1.1f, kInterpStep));
    track_curves(t).push_back(c);
    track_curves(t).push_back(make_curve(kTargetControl, 4, kPropValue));  // no keys: never written
    a.tracks.push_back(t);
    a.tracks.push_back(make_track("Empty"));
    a.drivers.push_back(make_proximity_driver(7, 0, 1, 0.5f, 4, 1, 0));

    const std::string first = write_timeline(a);
    AnimAsset b;
    ASSERT_TRUE(parse_timeline(first, b));
    // Only the camera's blanks around its name are lost on the first read.
    const std::string second = write_timeline(b);
    // The three characters are the two blanks before "Side" and the one after it.
    EXPECT_EQ(second.size() + 3, first.size());
    AnimAsset third;
    ASSERT_TRUE(parse_timeline(second, third));
    // From the second text on, reading and writing must change nothing, or a document would drift
    // a little with each save.
    EXPECT_EQ(write_timeline(third), second);
    EXPECT_EQ(b.cameras[0].name, "Side");
    // With seven digits, 0.3333333 would read back as the float next to one third.
    EXPECT_EQ(b.motions[1].start, 1.0f / 3.0f);  // nine digits keep the float
    // The layer without curves is kept, while the control curve without keys is gone from the
    // first one.
    EXPECT_EQ(b.tracks.size(), 2u);
    EXPECT_EQ(b.tracks[0].curves->size(), 1u);
    // Drivers are compared whole, so the nodes made by make_proximity_driver have to come through
    // the text unchanged.
    EXPECT_EQ(b.drivers, a.drivers);
}

// A million key lines read in one pass: the keys are gathered per curve and
// sorted once, not inserted one by one.
TEST(TimelineText, ReadsAMillionKeysOfOneCurve) {
    std::string text = "version 1\nlayer 1 1 L\ntrack bone 0 tx\n";
    // Whole numbers up to 16777216 are exact in a float, so a million frame times stay distinct
    // and no two keys merge.
    const int n = 1000000;
    text.reserve(size_t(n) * 24);
    // Times run from last to first, the worst order for inserting into a sorted list: each key
    // would push all earlier ones along, about 500 billion moves in total.
    for (int i = n - 1; i >= 0; --i) text += "key " + std::to_string(i) + " 1 linear auto\n";
    AnimAsset a;
    ASSERT_TRUE(parse_timeline(text, a));
    const auto& keys = track_curves(a.tracks.at(0)).at(0).keys;
    ASSERT_EQ(keys.size(), size_t(n));
    // Strictly rising times show both the sorting and the absence of duplicates. ASSERT stops at
    // the first wrong pair, where EXPECT could report up to a million.
    for (size_t i = 1; i < keys.size(); ++i) ASSERT_LT(keys[i - 1].time, keys[i].time);
}

}  // namespace
