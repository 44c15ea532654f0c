/*
 * Checks keyframe curves from a single key up to blended tracks: evaluation, key edits, automatic
 * tangents, simplifying, baking eases into plain keys, unwrapping angles, and mixing tracks into a
 * property set. Small helpers nest keys into curves and curves into tracks, and the tests then
 * adjust single fields. Handles are offsets in time and value from their own key, which the
 * expected numbers rely on throughout. Edits find a key by time within a small tolerance, so many
 * cases sit just inside or just outside it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/scene/animation_curves.h"

using namespace tarnwick;

namespace {

CurveKey key(float time, float value, uint8_t interpolation = kInterpLinear, uint8_t tangent = kTangentSmooth) {
    CurveKey k;
    k.time = time;
    k.value = value;
    k.interpolation = interpolation;
    k.tangent_mode = tangent;
    return k;
}

// The keys are not sorted here, so callers list them in time order.
Curve curve_of(std::vector<CurveKey> keys, uint8_t channel = 0) {
    Curve c;
    c.channel = channel;
    c.keys = std::move(keys);
    return c;
}

Track track_of(std::vector<Curve> curves, float weight = 1.0f) {
    Track t;
    t.weight = weight;
    t.curves = std::make_shared<std::vector<Curve>>(std::move(curves));
    return t;
}

}  // namespace

// A segment takes its shape from the key at its start, so the cases set the shape on the first key
// and leave the last one linear.
TEST(AnimationCurves, EvaluatesEachShape) {
    CurveKey bezier_flat = key(0, 0, kInterpBezier);
    // At 0.5 the bounce is in its second arc, centred on 1.5 / 2.75 = 0.54545. The distance is
    // 0.04545, which gives 7.5625 * 0.04545^2 + 0.75, about 0.7656.
    CurveKey bounce_out = key(0, 0, kInterpBounce);
    bounce_out.ease_mode = kEaseOut;
    CurveKey elastic_in = key(0, 0, kInterpElastic);
    elastic_in.ease_mode = kEaseIn;
    struct Case {
        const char* name;
        Curve curve;
        float t;
        float expected;
    } cases[] = {
        {"no keys", curve_of({}), 1, 0},
        {"single key is constant", curve_of({key(1, 5)}), -3, 5},
        {"before the first key", curve_of({key(1, 2), key(2, 4)}), 0, 2},
        {"after the last key", curve_of({key(1, 2), key(2, 4)}), 9, 4},
        {"linear midpoint", curve_of({key(0, 0), key(2, 4)}), 0.5f, 1},
        {"step holds", curve_of({key(0, 3, kInterpStep), key(1, 9)}), 0.99f, 3},
        {"unknown shape holds", curve_of({key(0, 3, 77), key(1, 9)}), 0.5f, 3},
        {"bezier with zero handles is straight", curve_of({bezier_flat, key(1, 10)}), 0.25f, 2.5f},
        {"bounce out at the half", curve_of({bounce_out, key(1, 1)}), 0.5f, 7.5625f * 0.0454544f * 0.0454544f + 0.75f},
        {"elastic in at the end", curve_of({elastic_in, key(1, 2)}), 1, 2},
        {"short segment jumps", curve_of({key(0, 1), key(0.0002f, 7), key(1, 7)}), 0.0001f, 7},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.curve.evaluate(c.t), c.expected, 2e-4f) << c.name;
}

TEST(AnimationCurves, BezierFollowsItsHandles) {
    CurveKey a = key(0, 0, kInterpBezier);
    // The first control value is 0 + 1 and the second is 1 + 0, so both are 1. At u = 0.3 the sum
    // is 0.441 + 0.189 + 0.027 = 0.657.
    a.out_dt = 1.0f / 3, a.out_dv = 1;  // ease that overshoots towards the start
    CurveKey b = key(1, 1);
    b.in_dt = -1.0f / 3, b.in_dv = 0;
    Curve c = curve_of({a, b});
    // Time control points at thirds make X(u) = u, so the value is the plain
    // Bernstein sum at u = t.
    float u = 0.3f, v = 1 - u;
    float expected = 3 * v * v * u * 1 + 3 * v * u * u * 1 + u * u * u;
    EXPECT_NEAR(c.evaluate(0.3f), expected, 1e-5f);
}

TEST(AnimationCurves, KeysReplaceWithinTheSameKeyTime) {
    Curve c = curve_of({key(0, 0), key(1, 1)});
    // The returned number is the index where the key ends up, so a key placed before the others
    // gives 0.
    EXPECT_EQ(c.set_key(key(1.0002f, 5)), 1u);
    ASSERT_EQ(c.keys.size(), 2u);
    EXPECT_EQ(c.keys[1].value, 5);
    EXPECT_EQ(c.set_key(key(1.0006f, 6)), 2u);  // 0.0004 s from the replaced key
    EXPECT_EQ(c.set_key(key(0.5f, 3)), 1u);
    EXPECT_EQ(c.set_key(key(-1, 3)), 0u);
    // Two keys at the start and three inserted; the first call replaced a key and added none.
    EXPECT_EQ(c.keys.size(), 5u);

    Curve one = curve_of({key(2, 4)});
    EXPECT_FALSE(one.remove_key_at(2.001f));
    EXPECT_TRUE(one.remove_key_at(2.0002f));
    EXPECT_TRUE(one.keys.empty());
    EXPECT_EQ(one.evaluate(2), 0);
}

TEST(AnimationCurves, AutoTangents) {
    // The ends and a local maximum are flat; an interior key on a slope takes
    // the neighbours' slope; the outer handles of the ends have length 0.
    Curve c = curve_of({key(0, 0), key(1, 2), key(2, 4), key(3, 1)});
    update_auto_tangents(c);
    EXPECT_EQ(c.keys[0].in_dt, 0);
    EXPECT_EQ(c.keys[0].out_dv, 0);
    EXPECT_FLOAT_EQ(c.keys[1].out_dt, 1.0f / 3);
    EXPECT_FLOAT_EQ(c.keys[1].out_dv, 2.0f / 3);  // slope (4 - 0) / 2
    EXPECT_FLOAT_EQ(c.keys[1].in_dv, -2.0f / 3);
    EXPECT_EQ(c.keys[2].out_dv, 0);  // the maximum
    EXPECT_EQ(c.keys[3].out_dt, 0);

    struct Case {
        uint8_t mode;
        float in_dv, out_dv;
    } cases[] = {
        {kTangentSmooth, -1.0f / 3 * 4.5f, 1.0f / 3 * 4.5f},  // slope (10 - 1) / 2
        {kTangentNoOvershoot, -1, 1.0f / 3 * 4.5f},           // held to the step back to 1
        {kTangentFlat, 0, 0},
        {kTangentLinear, -1.0f / 3 * 1, 1.0f / 3 * 8},
        {kTangentManual, 7, 7},
    };
    for (const Case& k : cases) {
        Curve m = curve_of({key(0, 1), key(1, 2, kInterpBezier, k.mode), key(2, 10)});
        // The 7s show which modes write the handles: manual must leave them, the others must
        // replace them.
        m.keys[1].in_dv = m.keys[1].out_dv = 7;
        update_auto_tangents(m);
        EXPECT_NEAR(m.keys[1].in_dv, k.in_dv, 1e-5f) << int(k.mode);
        EXPECT_NEAR(m.keys[1].out_dv, k.out_dv, 1e-5f) << int(k.mode);
    }
    // The plain smooth slope would be (3 - 1) / 2 = 1, but a step of 0.00005 from the previous key
    // counts as level.
    Curve plateau = curve_of({key(0, 1), key(1, 1.00005f, kInterpLinear, kTangentFlatAtPlateau), key(2, 3)});
    update_auto_tangents(plateau);
    EXPECT_EQ(plateau.keys[1].out_dv, 0);
}

TEST(AnimationCurves, SimplifyDropsKeysTheCurveReproduces) {
    Curve line = curve_of({key(0, 0), key(1, 1), key(2, 2), key(3, 3), key(4, 4)});
    // The result is the number of keys removed. The three inner keys lie on the line between the
    // ends, and the ends stay.
    EXPECT_EQ(line.simplify(1e-6f), 3u);
    ASSERT_EQ(line.keys.size(), 2u);
    EXPECT_EQ(line.keys[1].time, 4);

    Curve bend = curve_of({key(0, 0), key(1, 5), key(2, 0)});
    // Without the middle key the curve would be 0 at time 1, 5 away from the key and far beyond
    // the tolerance.
    EXPECT_EQ(bend.simplify(0.1f), 0u);
    EXPECT_EQ(bend.simplify(0), 0u);
}

TEST(AnimationCurves, MotionAndMoves) {
    EXPECT_FALSE(curve_of({key(0, 1)}).has_motion());
    EXPECT_FALSE(curve_of({key(0, 1), key(1, 1)}).has_motion());
    EXPECT_TRUE(curve_of({key(0, 1), key(1, 1.001f)}).has_motion());

    // Key 2 moves from 2 to 3; the linked key at 1.5 keeps its place in the
    // span from key 0, the linked key at 2.5 its place in the span to key 4.
    Curve c = curve_of({key(0, 0), key(1.5f, 1), key(2, 2), key(2.5f, 3), key(4, 4)});
    c.keys[1].link = c.keys[3].link = 1;
    // The key at 1.5 was at 0.75 of its span, and 0.75 * 3 = 2.25. The key at 2.5 was a quarter of
    // the way from 2 to 4, which from 3 to 4 is 3.25.
    ASSERT_TRUE(c.move_key(2.0001f, 3));
    ASSERT_EQ(c.keys.size(), 5u);
    EXPECT_FLOAT_EQ(c.keys[1].time, 2.25f);
    EXPECT_FLOAT_EQ(c.keys[2].time, 3);
    EXPECT_FLOAT_EQ(c.keys[3].time, 3.25f);
    EXPECT_FALSE(c.move_key(9, 1));

    // A key moved onto another merges with it and keeps its own value.
    Curve merge = curve_of({key(0, 0), key(1, 1), key(2, 2)});
    ASSERT_TRUE(merge.move_key(2, 1));
    ASSERT_EQ(merge.keys.size(), 2u);
    EXPECT_EQ(merge.keys[1].value, 2);
}

TEST(AnimationCurves, EasePresets) {
    Curve c = curve_of({key(0, 0, kInterpStep), key(2, 10, kInterpStep)});
    // A segment is named by its first key, so the last key has none to set.
    EXPECT_FALSE(c.set_segment_ease_preset(1, 0, 0));
    EXPECT_FALSE(c.set_segment_ease_preset(0, 9, 0));
    ASSERT_TRUE(c.set_segment_ease_preset(0, 6, 0));
    EXPECT_EQ(c.keys[0].interpolation, kInterpBezier);
    EXPECT_EQ(c.keys[1].interpolation, kInterpBezier);
    EXPECT_EQ(c.keys[0].tangent_mode, kTangentManual);
    // The segment is 2 long and rises by 10, so this handle covers 0.4 of the time and -0.35 of
    // the rise, and the curve dips below its start first. The in handle puts the other control
    // point at time 0.8, value 4.
    EXPECT_FLOAT_EQ(c.keys[0].out_dt, 0.8f);
    EXPECT_FLOAT_EQ(c.keys[0].out_dv, -3.5f);
    EXPECT_FLOAT_EQ(c.keys[1].in_dt, -1.2f);
    EXPECT_FLOAT_EQ(c.keys[1].in_dv, -6.0f);
    ASSERT_TRUE(c.set_segment_ease_preset(0, 0, 2));
    EXPECT_FLOAT_EQ(c.keys[0].out_dt, 0.5f);
    EXPECT_FLOAT_EQ(c.keys[1].in_dt, -0.5f);
    EXPECT_FLOAT_EQ(c.keys[1].in_dv, 0);
}

TEST(AnimationCurves, BakingABounceKeepsItsShape) {
    CurveKey a = key(0, 0, kInterpBounce);
    a.ease_mode = kEaseOut;
    Curve eased = curve_of({a, key(1, 1)});
    Curve baked = eased;
    EXPECT_EQ(baked.bake_eased_segments(0), 0u);
    size_t added = baked.bake_eased_segments(30);
    // The contacts fall at 1, 2 and 2.5 over 2.75 and the peaks at 1.5, 2.25 and 2.625 over 2.75.
    // The first contact, 0.3636 s, is 10.9 frames at 30 per second and lands on frame 11.
    EXPECT_EQ(added, 6u);  // three floor contacts and the three peaks between them
    ASSERT_EQ(baked.keys.size(), 8u);
    for (const CurveKey& k : baked.keys) EXPECT_NE(k.interpolation, kInterpBounce);
    for (size_t i = 1; i + 1 < baked.keys.size(); ++i) {
        EXPECT_EQ(baked.keys[i].link, 1);
        float frames = baked.keys[i].time * 30;
        EXPECT_NEAR(frames, std::round(frames), 1e-3f);
    }
    // Each new key holds the ease's value at its turning point; its time is
    // that point's nearest frame, so the eased curve is close there.
    for (size_t i = 1; i + 1 < baked.keys.size(); ++i)
        EXPECT_NEAR(eased.evaluate(baked.keys[i].time), baked.keys[i].value, 0.05f) << baked.keys[i].time;
    EXPECT_EQ(baked.evaluate(1), 1);
}

TEST(AnimationCurves, AngleUnwrapping) {
    Curve c = curve_of({key(0, 170), key(1, -170), key(2, 175)});
    unwrap_angle_curve(c);
    EXPECT_FLOAT_EQ(c.keys[1].value, 190);
    // Each key is compared with the one before it after that one was unwrapped: 175 is 15 from 190
    // and needs no turn.
    EXPECT_FLOAT_EQ(c.keys[2].value, 175);
    EXPECT_FLOAT_EQ(nearest_turn(350, -5), 355);

    // (0, 90, 0) then (180, 89, 180) is a small step of the other Euler form.
    Curve x = curve_of({key(0, 0), key(1, 180)});
    Curve y = curve_of({key(0, 90), key(1, 89)});
    Curve z = curve_of({key(0, 0), key(1, 180)});
    // The other form of (x, y, z) is (x + 180, 180 - y, z + 180). Here that is (360, 91, 360), and
    // whole turns bring it to (0, 91, 0), next to the first key. All three curves have to change
    // together, or the rotation would differ.
    unwrap_euler_curves(x, y, z);
    EXPECT_FLOAT_EQ(x.keys[1].value, 0);
    EXPECT_FLOAT_EQ(y.keys[1].value, 91);
    EXPECT_FLOAT_EQ(z.keys[1].value, 0);
    Curve short_z = curve_of({key(0, 0)});
    x.keys[1].value = 180;
    // The z curve has one key against two, so there is no full triple at the second key and x
    // keeps its 180.
    unwrap_euler_curves(x, y, short_z);
    EXPECT_FLOAT_EQ(x.keys[1].value, 180);
}

TEST(AnimationCurves, PropertyTracksBlendInOrder) {
    Curve first = curve_of({key(0, 2)}, 1);
    Curve second = curve_of({key(0, 4)}, 1);
    Curve off_channel = curve_of({key(0, 9)}, 20);
    std::vector<Track> tracks = {track_of({first, off_channel}, 0.5f), track_of({second}, 0.5f)};
    // This track, the one of weight 0 and the one in group 1 all hold 100, so a leak from any of
    // them would show in the blended 3.
    Track disabled = track_of({curve_of({key(0, 100)}, 1)});
    disabled.enabled = false;
    tracks.push_back(disabled);
    tracks.push_back(track_of({curve_of({key(0, 100)}, 1)}, 0));
    Track other_group = track_of({curve_of({key(0, 100)}, 1)});
    other_group.group = 1;
    tracks.push_back(other_group);

    PropertySet set = evaluate_property_tracks(tracks, 0, 0, 0, 0);
    // The second track moves the first one's 2 halfway to 4. The weight grows by half of what was
    // left: 0.5 + 0.5 * (1 - 0.5) = 0.75.
    EXPECT_FLOAT_EQ(set.values[1], 3);
    EXPECT_FLOAT_EQ(set.weights[1], 0.75f);
    // Channels without a curve keep their own default, which is 1 for some and 0 for others.
    EXPECT_FLOAT_EQ(set.values[6], 1);
    EXPECT_FLOAT_EQ(set.values[9], 1);
    EXPECT_FLOAT_EQ(set.values[10], 0);
    EXPECT_TRUE(any_weight_positive(set));
    EXPECT_FALSE(any_weight_positive(evaluate_property_tracks(tracks, 0, 7, 0, 0)));
}

TEST(AnimationCurves, EqualityComparesContents) {
    Track a = track_of({curve_of({key(0, 1)})});
    Track b = track_of({curve_of({key(0, 1)})});
    // The two tracks own separate lists, so comparing the pointers would call them different.
    EXPECT_EQ(a, b);
    b.curves->front().keys[0].link = 1;
    EXPECT_FALSE(a == b);
    Track empty, empty_list;
    empty_list.curves = std::make_shared<std::vector<Curve>>();
    // A track whose list was never set equals one with an empty list.
    EXPECT_EQ(empty, empty_list);
}
