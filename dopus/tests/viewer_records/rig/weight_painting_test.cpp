/*
 * Checks weight painting without a window: the values of a scripted line, the stroke it paints,
 * the brush radius, the view signature and the saved draft. Most of the painting happens on one
 * small sheet whose vertices all belong to the root, so each change in favour of the arm comes
 * from the test's own dabs. The draft test follows the whole path: paint, end the stroke, make a
 * draft, write it to bytes, parse it and take it into a fresh scene. A refusal there must leave
 * the scene and the hand as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "tarnwick/rig/rig_file.h"
#include "tarnwick/viewer_records/rig/weight_painting.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// A 6 x 6 sheet in z = 0, step 0.1, wholly the root's, with bones root and
// arm.
Scene sheet() {
    // Vertex r * 6 + c sits at (0.1 c, 0.1 r, 0), so (0.2, 0.2) is vertex 14 of 36.
    Scene s;
    std::vector<Vec3> p;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) p.push_back({0.1f * float(c), 0.1f * float(r), 0});
    std::vector<uint32_t> idx;
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t c = 0; c < 5; ++c) {
            // Each cell is split along the diagonal from a to a + 7: cell 0 gives the triangles 0
            // 1 7 and 0 7 6. Inner vertices therefore have two diagonal neighbours besides the
            // four straight ones.
            const uint32_t a = r * 6 + c;
            idx.insert(idx.end(), {a, a + 1, a + 7, a, a + 7, a + 6});
        }
    s.positions = p;
    s.indices = idx;
    s.bounds.min_x = s.bounds.min_y = s.bounds.min_z = s.bounds.max_z = 0;
    s.bounds.max_x = s.bounds.max_y = 0.5f;
    Bone root, arm;
    root.name = "root";
    arm.name = "arm";
    arm.parent = 0;
    s.bones = {root, arm};
    std::vector<SkinInfluence> skin(p.size());
    for (SkinInfluence& i : skin) i.weights[0] = 1;
    s.skin = skin;
    return s;
}

}  // namespace

TEST(PaintLine, ScriptValuesMustBeFiniteAndTheDabsFew) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(PaintLineValues&)> change;
        const char* refusal;
    };
    // An empty refusal means the line is accepted. A negative radius passes, since the check asks
    // for finite numbers and not for a range.
    const Case cases[] = {
        {"plain", [](PaintLineValues&) {}, ""},
        {"a NaN weight", [=](PaintLineValues& l) { l.weight = nan; }, "paint: the weight is not a finite number"},
        {"an infinite strength", [=](PaintLineValues& l) { l.strength = inf; }, "paint: the strength is not a finite number"},
        {"a NaN smoothing", [=](PaintLineValues& l) { l.smoothing = nan; }, "paint: the smoothing is not a finite number"},
        {"an infinite size", [=](PaintLineValues& l) { l.size_px = -inf; }, "paint: the size is not a finite number"},
        {"an infinite radius", [=](PaintLineValues& l) { l.radius = inf; }, "paint: the radius is not a finite number"},
        {"a negative radius", [](PaintLineValues& l) { l.radius = -1; }, ""},
        {"a NaN coordinate", [=](PaintLineValues& l) { l.points.push_back({0, nan, 0}); }, "paint: point 2 is not a finite point"},
        {"as many points as allowed", [](PaintLineValues& l) { l.points.resize(kPaintLineDabLimit); }, ""},
        {"one point more", [](PaintLineValues& l) { l.points.resize(kPaintLineDabLimit + 1); },
         "paint: a line paints at most 4096 points"},
        {"pixel points count too", [](PaintLineValues& l) { l.pixel_points = kPaintLineDabLimit; },
         "paint: a line paints at most 4096 points"},
    };
    for (const Case& c : cases) {
        PaintLineValues line;
        // One point is in place before the change. A point pushed on is thus point 2 in the
        // message, and pixel_points at the limit of 4096 makes 4097 together with it.
        line.points = {{0, 0, 0}};
        line.weight = 0.5f;
        c.change(line);
        EXPECT_EQ(paint_line_refusal(line), c.refusal) << c.what;
    }
}

TEST(PaintLine, AStrokeLineCountsEachVertexOnceAndEndsItsStroke) {
    Scene s = sheet();
    const WeldedTopology t = build_welded_topology(s);
    WeightPaint paint;
    // The first point is repeated, so the same vertices are reached by two dabs and must still be
    // counted once.
    const Vec3 points[] = {{0.2f, 0.2f, 0}, {0.2f, 0.2f, 0}, {0.3f, 0.2f, 0}};
    StrokeLine line;
    line.points = points;
    line.bone = 1;
    line.brush.weight = 1;
    line.brush.strength = 1;
    const StrokeLineReport r = paint_stroke_line(paint, s, t, line, [](const Vec3&) { return 0.15f; });
    // (0.2, 0.2) and (0.3, 0.2) with their four neighbours each within 0.15
    // along the edges, shared ones once.
    EXPECT_GE(r.touched, 6u);
    // Along the sheet's edges a centre reaches itself, four neighbours at 0.1 and two diagonal
    // ones at about 0.14, seven in all. Counting the two places separately would give 14; four
    // vertices are shared between them, which leaves ten.
    EXPECT_LT(r.touched, 14u);
    EXPECT_GT(r.farthest, 0.05f);
    EXPECT_LT(r.farthest, 0.15f);
    // All three dabs form a single stroke, and it is closed on return, so the next line starts its
    // own.
    EXPECT_EQ(r.strokes, 1u);
    EXPECT_FALSE(paint.stroke_active());
    EXPECT_EQ(stroke_line_text(false, "arm", {3, 0.05f, 2}), "painted arm: 3 vertices, the farthest 0.05 from its dab, stroke 2\n");
    EXPECT_EQ(stroke_line_text(true, "arm", {36, 0, 3}), "filled arm: 36 vertices, the farthest 0 from its dab, stroke 3\n");

    // No radius: nothing painted, no stroke kept; a fill needs none.
    const StrokeLineReport none = paint_stroke_line(paint, s, t, line, [](const Vec3&) { return 0.0f; });
    EXPECT_EQ(none.touched, 0u);
    // strokes is the number kept in paint after the call, not the number this call added: it stays
    // at 1 here and goes to 2 with the fill.
    EXPECT_EQ(none.strokes, 1u);
    line.fill = true;
    // Vertices that would not change are left out of the count, which is why 36 becomes 34.
    const StrokeLineReport filled = paint_stroke_line(paint, s, t, line, [](const Vec3&) { return 0.0f; });
    EXPECT_EQ(filled.touched, 34u);  // all but the two dab centres, already wholly the arm's
    EXPECT_EQ(filled.strokes, 2u);
}

TEST(PaintLine, TheBrushSizeOnScreenInSceneUnits) {
    Camera persp;
    // The camera looks straight down z, so the point (3, 0, 0) has depth 10 although it is about
    // 10.44 away from the eye. The expected 0.5 holds only for the depth along the view.
    persp.eye = {0, 0, 10};
    persp.target = {0, 0, 0};
    persp.up = {0, 1, 0};
    persp.fov_y_radians = 2 * std::atan(0.5f);  // tan(fov / 2) = 0.5
    persp.near_z = 0.1f;
    // 20 pixels of 400 at depth 10: 0.5 * 10 * 2 * 20 / 400.
    EXPECT_NEAR(brush_radius_at(persp, 400, 20, {3, 0, 0}), 0.5f, 1e-5f);
    // The point lies 0.05 behind the eye. Its depth is raised to near_z, 0.1, which gives a radius
    // of 0.005 instead of a negative one.
    EXPECT_NEAR(brush_radius_at(persp, 400, 20, {0, 0, 10.05f}), 0.5f * 0.1f * 2 * 20 / 400, 1e-6f);  // behind: near
    // Without a pane height there is nothing to divide by, and the answer is 0, the radius with
    // which paint_stroke_line paints nothing. A NaN size ends the same way.
    EXPECT_EQ(brush_radius_at(persp, 0, 20, {3, 0, 0}), 0.0f);
    EXPECT_EQ(brush_radius_at(persp, 400, std::numeric_limits<float>::quiet_NaN(), {3, 0, 0}), 0.0f);
    Camera ortho = persp;
    ortho.projection = 1;
    ortho.view_half_height = 4;
    // In the parallel projection 400 pixels span 8 units, so 20 pixels are 0.4 whatever the depth,
    // here 60.
    EXPECT_NEAR(brush_radius_at(ortho, 400, 20, {0, 0, -50}), 2 * 20 * 4 / 400.0f, 1e-6f);
}

TEST(PaintLine, SignaturesDifferWhenThePictureMayDiffer) {
    Camera c;
    c.eye = {1, 2, 3};
    const Mat4 m[2];
    // Each check below changes a single input against this base, so the line that fails names the
    // input the signature misses.
    const uint64_t base = weight_view_signature(c, 640, 480, 7, m);
    EXPECT_EQ(weight_view_signature(c, 640, 480, 7, m), base);
    EXPECT_NE(weight_view_signature(c, 641, 480, 7, m), base);
    EXPECT_NE(weight_view_signature(c, 640, 480, 8, m), base);
    EXPECT_NE(weight_view_signature(c, 640, 480, 7, std::span(m, 1)), base);
    Mat4 moved[2];
    // Only one element of the second matrix moves, so the signature has to cover the matrices past
    // the first.
    moved[1].m[13] = 0.5f;
    EXPECT_NE(weight_view_signature(c, 640, 480, 7, moved), base);
    Camera turned = c;
    turned.target.x = 0.25f;
    EXPECT_NE(weight_view_signature(turned, 640, 480, 7, m), base);
}

TEST(PaintLine, ADraftSurvivesItsFileAndComesBackOnlyOnItsModel) {
    Scene s = sheet();
    const uint64_t digest = position_digest(s);
    const WeldedTopology t = build_welded_topology(s);
    WeightPaint paint;
    BrushSettings b;
    b.weight = 1;
    b.strength = 1;
    b.radius = 0.12f;
    paint.dab(s, t, {0.2f, 0.2f, 0}, 1, b, {});
    // The stroke has to be ended before undo_depth is read for the draft, which is expected to
    // report one stroke.
    paint.end_stroke();
    PaintHand hand;
    hand.bone = 1;
    hand.locks = {0, 1, 1};  // one more than the bones
    hand.brush = b;
    const WeightPaintDraft made = make_paint_draft(s, digest, hand, paint.undo_depth(), 1798416000);
    // The draft holds the scene's rig as it is now, under the loaded digest.
    RigAsset expected = rig_from_scene(s);
    expected.mesh_digest = digest;
    EXPECT_EQ(write_rig(made.rig), write_rig(expected));
    EXPECT_EQ(made.rig.rigid, expected.rigid);
    EXPECT_EQ(made.rig.source, expected.source);
    const std::string bytes = write_paint_draft_bytes(made);
    WeightPaintDraft read;
    // What the cases below take in has gone through the bytes, so a field lost in writing or
    // parsing shows up there.
    ASSERT_TRUE(parse_paint_draft({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, read));
    EXPECT_EQ(read.locked.size(), 2u);
    EXPECT_EQ(read.strokes, 1u);

    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
        bool taken;
    };
    // Each change breaks one condition. Names are compared with their case, and for the vertex
    // count positions and skin grow together so that the scene stays consistent in itself.
    const Case cases[] = {
        {"the same model", [](Scene&) {}, true},
        {"a bone named in another case", [](Scene& m) { m.bones[1].name = "Arm"; }, false},
        {"another bone count", [](Scene& m) { m.bones.push_back(m.bones[1]); }, false},
        {"another vertex count", [](Scene& m) { m.positions.write().push_back({}); m.skin.write().push_back({}); }, false},
    };
    for (const Case& c : cases) {
        Scene fresh = sheet();
        c.change(fresh);
        PaintHand back;
        const uint64_t rev = fresh.skin_revision;
        // The digest passed is that of the unchanged sheet. A refusal in this loop therefore comes
        // from the bones or the vertex count and not from the digest.
        const bool taken = take_paint_draft(read, fresh, position_digest(sheet()), back);
        EXPECT_EQ(taken, c.taken) << c.what;
        // A refused draft leaves no trace: the skin revision is the old one and the hand still has
        // no bone.
        if (!taken) {
            EXPECT_EQ(fresh.skin_revision, rev) << c.what;
            EXPECT_EQ(back.bone, -1) << c.what;
            continue;
        }
        EXPECT_NE(fresh.skin_revision, rev);
        EXPECT_EQ(back.bone, 1);
        EXPECT_EQ(back.locks, (std::vector<uint8_t>{0, 1}));
        EXPECT_EQ(back.brush.radius, 0.12f);
        EXPECT_EQ(std::memcmp(fresh.skin.data(), s.skin.data(), s.skin.size() * sizeof(SkinInfluence)), 0);
    }
    PaintHand back;
    Scene fresh = sheet();
    // The scene matches in bones and vertex count and the digest differs in one bit, which is
    // enough to refuse.
    EXPECT_FALSE(take_paint_draft(read, fresh, digest ^ 1, back)) << "the model was loaded from other geometry";
}
