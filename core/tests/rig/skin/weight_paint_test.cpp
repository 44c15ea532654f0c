/*
 * Paints on small hand-made meshes and checks which vertices change, by how much, and what undo
 * brings back. The usual path is to build a scene, derive its WeldedTopology, then call dab on a
 * WeightPaint, which edits the scene's skin and returns the changed vertices. The topology depends
 * on the mesh and must match it in size, while the skin may change after it is built. Strokes
 * group dabs into one undo step; a dab outside begin_stroke works too, and end_stroke then closes
 * it. Weights that share a position are expected to move together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "rig/fit/fit_fixtures.h"
#include "tarnwick/rig/skin/influence_edit.h"
#include "tarnwick/rig/skin/weight_paint.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;

namespace {

// 11 x 5 makes 55 grid vertices, 0 to 54, so the extra vertices of the sheet start at 55.
constexpr int kCols = 11, kRows = 5;  // x -0.5 .. 0.5, y 0 .. 0.4, step 0.1

uint32_t grid_vertex(int col, int row) { return uint32_t(row * kCols + col); }

// The position goes into the inverse bind alone, negated, and the rest transform keeps its
// default. Code that took joints from the rest transforms would not find these bones where the
// tests expect them.
void add_bone(Scene& s, const char* name, int32_t parent, const Vec3& at) {
    Bone b;
    b.name = name;
    b.parent = parent;
    b.inverse_bind.m[12] = -at.x;
    b.inverse_bind.m[13] = -at.y;
    b.inverse_bind.m[14] = -at.z;
    s.bones.push_back(b);
}

// A sheet of 11 x 5 vertices in the z = 0 plane with one extra copy of the
// vertex at (0.3, 0.2) (a seam: vertex 55), a lone triangle far off (56-58)
// and a lone vertex in no triangle (59). Bones: root 0, thigh_l 1 at
// x = 0.3, thigh_r 2 at x = -0.3 (the mirror plane is x = 0), spine 3 under
// the root. Every vertex is wholly the root's.
Scene sheet() {
    Scene s;
    std::vector<Vec3> p;
    // Rows outside and columns inside, the order grid_vertex computes; swapping the loops would
    // break each named vertex below.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) p.push_back({-0.5f + 0.1f * float(c), 0.1f * float(r), 0});
    std::vector<uint32_t> idx;
    for (int r = 0; r + 1 < kRows; ++r)
        for (int c = 0; c + 1 < kCols; ++c) {
            const uint32_t a = grid_vertex(c, r), b = grid_vertex(c + 1, r), d = grid_vertex(c, r + 1),
                           e = grid_vertex(c + 1, r + 1);
            // Both triangles of a cell share the diagonal from a to e, so (8, 2) and (9, 3) are
            // joined by an edge, while the other two corners of a cell are not.
            idx.insert(idx.end(), {a, b, e, a, e, d});
        }
    p.push_back(p[grid_vertex(8, 2)]);  // 55: the seam's second member
    // Lies exactly over the grid triangle 30, 31, 42, so vertex 55 becomes part of the mesh
    // without giving the welded point any new neighbour.
    idx.insert(idx.end(), {55, grid_vertex(9, 2), grid_vertex(9, 3)});
    for (const Vec3& v : {Vec3{3, 0, 0}, Vec3{3.1f, 0, 0}, Vec3{3, 0.1f, 0}}) p.push_back(v);
    idx.insert(idx.end(), {56, 57, 58});
    p.push_back({-3, 0, 0});  // 59
    s.positions = p;
    s.indices = idx;
    tw_fit_test::finish_bounds(s);
    add_bone(s, "root", -1, {0, 0, 0});
    add_bone(s, "thigh_l", 0, {0.3f, 0.2f, 0});
    add_bone(s, "thigh_r", 0, {-0.3f, 0.2f, 0});
    add_bone(s, "spine", 0, {0, 0.3f, 0});
    std::vector<SkinInfluence> skin(p.size());
    // Sets the weight only; the bone index keeps its default of 0, which is the root.
    for (SkinInfluence& i : skin) i.weights[0] = 1;
    s.skin = skin;
    return s;
}

float weight(const Scene& s, uint32_t v, int bone) {
    float w = 0;
    for (int k = 0; k < 4; ++k)
        if (s.skin[v].weights[k] > 0 && s.skin[v].bones[k] == bone) w += s.skin[v].weights[k];
    return w;
}

// Unlike weight(), this takes every slot whatever its sign, so a stray negative weight shows up in
// the total.
float sum(const Scene& s, uint32_t v) {
    float w = 0;
    for (float x : s.skin[v].weights) w += x;
    return w;
}

const uint32_t kCentre = grid_vertex(8, 2);      // (0.3, 0.2)
const uint32_t kMirrored = grid_vertex(2, 2);    // (-0.3, 0.2)
const uint32_t kNext = grid_vertex(9, 2);        // 0.1 from the centre
const uint32_t kTwoAway = grid_vertex(10, 2);    // 0.2 from the centre
const Vec3 kCentrePoint{0.3f, 0.2f, 0};

// Strength also serves as smoothing, so one argument drives Smooth cases as well. Mirroring and
// straight dabs are set afterwards by the cases that need them.
BrushSettings brush(BrushMode mode, float w, float strength, float radius) {
    BrushSettings b;
    b.mode = mode;
    b.weight = w;
    b.strength = strength;
    b.smoothing = strength;
    b.radius = radius;
    return b;
}

}  // namespace

TEST(WeightBrush, FalloffIsSmoothBetweenCentreAndRim) {
    struct Case {
        float d, r, want;
    };
    // The values follow 1 - 3t² + 2t³ with t = d / r: at t = 0.25 that is 1 - 0.1875 + 0.03125 =
    // 0.84375. A negative distance counts as the centre, and a radius of zero or less gives 0 even
    // there.
    const Case cases[] = {{0, 1, 1}, {0.5f, 1, 0.5f}, {1, 1, 0}, {2, 1, 0}, {-1, 1, 1}, {0, 0, 0}, {0, -1, 0},
                          {0.25f, 1, 0.84375f}};
    for (const Case& c : cases) EXPECT_NEAR(brush_falloff(c.d, c.r), c.want, 1e-6f) << c.d << " of " << c.r;
    EXPECT_EQ(brush_falloff(0, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(WeightBrush, DabsOfEveryMode) {
    struct Case {
        const char* what;
        BrushSettings brush;
        int32_t bone;
        std::function<void(Scene&)> prepare;
        std::vector<uint8_t> locks;
        std::function<void(const Scene&, size_t changed)> check;
    };
    // Replaces the whole influence of both seam members, so they start out alike and unnamed slots
    // are cleared. The list may have at most four entries, as k indexes the slots directly.
    auto at_centre = [](Scene& s, std::vector<std::pair<int, float>> e) {
        for (uint32_t v : {kCentre, 55u}) {
            SkinInfluence i;
            for (size_t k = 0; k < e.size(); ++k) {
                i.bones[k] = uint16_t(e[k].first);
                i.weights[k] = e[k].second;
            }
            s.skin.write()[v] = i;
        }
    };
    const Case cases[] = {
        {"draw at a vertex sets it wholly", brush(BrushMode::Draw, 1, 1, 0.15f), 1, nullptr, {},
         [](const Scene& s, size_t n) {
             EXPECT_FLOAT_EQ(weight(s, kCentre, 1), 1.0f);
             EXPECT_FLOAT_EQ(weight(s, 55, 1), 1.0f);  // the seam's other member too
             // The neighbour is 0.1 away in a radius of 0.15, where the falloff is about 0.26, so
             // it must end strictly between untouched and full.
             EXPECT_GT(weight(s, kNext, 1), 0.0f);
             EXPECT_LT(weight(s, kNext, 1), 1.0f);
             EXPECT_NEAR(sum(s, kNext), 1.0f, 1e-5f);
             EXPECT_EQ(weight(s, kTwoAway, 1), 0.0f);  // beyond the radius
             EXPECT_GT(n, 2u);
         }},
        {"draw straight through space", [] { auto b = brush(BrushMode::Draw, 1, 1, 0.15f); b.over_surface = false; return b; }(),
         1, nullptr, {},
         [](const Scene& s, size_t) {
             EXPECT_FLOAT_EQ(weight(s, kCentre, 1), 1.0f);
             EXPECT_EQ(weight(s, kTwoAway, 1), 0.0f);
             EXPECT_GT(weight(s, grid_vertex(9, 3), 1), 0.0f);  // diagonal, 0.141 away
         }},
        {"add", brush(BrushMode::Add, 0.2f, 1, 0.05f), 1, nullptr, {},
         [](const Scene& s, size_t n) {
             EXPECT_NEAR(weight(s, kCentre, 1), 0.2f, 1e-6f);
             EXPECT_NEAR(weight(s, kCentre, 0), 0.8f, 1e-6f);
             // The radius of 0.05 is less than the grid step, so only the welded centre is
             // reached, and that counts as two vertices.
             EXPECT_EQ(n, 2u);
         }},
        {"subtract below zero gives the weight to the other bones", brush(BrushMode::Subtract, 1, 1, 0.05f), 1,
         [&](Scene& s) { at_centre(s, {{0, 0.5f}, {1, 0.3f}, {3, 0.2f}}); }, {},
         [](const Scene& s, size_t) {
             // 0.3 - 1 stops at 0. The remaining 0.5 and 0.2 keep their proportion and are divided
             // by their sum, 0.7.
             EXPECT_EQ(weight(s, kCentre, 1), 0.0f);
             EXPECT_NEAR(weight(s, kCentre, 0), 0.5f / 0.7f, 1e-5f);
             EXPECT_NEAR(weight(s, kCentre, 3), 0.2f / 0.7f, 1e-5f);
         }},
        {"subtract with no other bone hands it to the parent", brush(BrushMode::Subtract, 1, 1, 0.05f), 3,
         [&](Scene& s) { at_centre(s, {{3, 1}}); }, {},
         [](const Scene& s, size_t) {
             EXPECT_EQ(weight(s, kCentre, 3), 0.0f);
             // Bone 3 was the vertex's sole bone, so there is nothing to rescale; its parent, bone
             // 0, takes the whole weight.
             EXPECT_FLOAT_EQ(weight(s, kCentre, 0), 1.0f);
         }},
        {"a root with no other bone keeps all the room", brush(BrushMode::Subtract, 1, 1, 0.05f), 0, nullptr, {},
         [](const Scene& s, size_t n) {
             // Bone 0 has neither another bone nor a parent to give to, so its weight stays at 1
             // and no change is reported.
             EXPECT_FLOAT_EQ(weight(s, kCentre, 0), 1.0f);
             EXPECT_EQ(n, 0u);
         }},
        {"a locked bone leaves no room", brush(BrushMode::Draw, 1, 1, 0.15f), 1, nullptr, {1},
         [](const Scene& s, size_t n) {
             // The root is locked and holds the full 1, which leaves 0 for bone 1. The lock list
             // has one entry for four bones; those past its end count as unlocked.
             EXPECT_EQ(weight(s, kCentre, 1), 0.0f);
             EXPECT_EQ(n, 0u);
         }},
        {"the locked bone itself is never painted", brush(BrushMode::Draw, 1, 1, 0.15f), 1, nullptr, {0, 1},
         [](const Scene&, size_t n) { EXPECT_EQ(n, 0u); }},
        {"smooth takes the neighbours' weights", brush(BrushMode::Smooth, 0, 1, 0.05f), 1,
         [&](Scene& s) { at_centre(s, {{1, 1}}); }, {},
         [](const Scene& s, size_t) {
             EXPECT_FLOAT_EQ(weight(s, kCentre, 0), 1.0f);
             EXPECT_EQ(weight(s, kCentre, 1), 0.0f);
         }},
        {"smooth keeps a locked bone's weight exactly", brush(BrushMode::Smooth, 0, 1, 0.05f), 1,
         [&](Scene& s) { at_centre(s, {{1, 0.6f}, {3, 0.4f}}); }, {0, 0, 0, 1},
         [](const Scene& s, size_t) {
             // Exact on purpose: the locked 0.4 must not pass through any rescaling. The
             // neighbours are wholly the root's, so the root gets the 0.6 that is left.
             EXPECT_EQ(weight(s, kCentre, 3), 0.4f);
             EXPECT_NEAR(weight(s, kCentre, 0), 0.6f, 1e-6f);
         }},
        {"mirror paints the mirror bone on the other side", [] { auto b = brush(BrushMode::Draw, 1, 1, 0.05f); b.mirror = true; return b; }(),
         1, nullptr, {},
         [](const Scene& s, size_t n) {
             EXPECT_FLOAT_EQ(weight(s, kCentre, 1), 1.0f);
             EXPECT_FLOAT_EQ(weight(s, kMirrored, 2), 1.0f);
             EXPECT_EQ(weight(s, kMirrored, 1), 0.0f);
             // Vertices 30 and 55 on the painted side, and 24 alone on the other, where there is
             // no seam.
             EXPECT_EQ(n, 3u);
         }},
        {"a bone without a partner is painted on both sides", [] { auto b = brush(BrushMode::Draw, 1, 1, 0.05f); b.mirror = true; return b; }(),
         3, nullptr, {},
         [](const Scene& s, size_t) {
             EXPECT_FLOAT_EQ(weight(s, kCentre, 3), 1.0f);
             EXPECT_FLOAT_EQ(weight(s, kMirrored, 3), 1.0f);
         }},
        {"fill covers the island and nothing else", brush(BrushMode::Fill, 1, 0, 0), 1, nullptr, {},
         [](const Scene& s, size_t n) {
             // Fill ignores the strength and radius of 0 given here. Vertex 55 belongs to the
             // island because it is welded to 30 and shares a triangle with it.
             for (uint32_t v = 0; v < 56; ++v) EXPECT_FLOAT_EQ(weight(s, v, 1), 1.0f) << v;
             for (uint32_t v = 56; v < 60; ++v) EXPECT_FLOAT_EQ(weight(s, v, 0), 1.0f) << v;
             EXPECT_EQ(n, 56u);
         }},
        {"a mirrored fill on its own island fills once", [] { auto b = brush(BrushMode::Fill, 1, 0, 0); b.mirror = true; return b; }(),
         1, nullptr, {},
         [](const Scene& s, size_t) {
             // The mirrored point falls on the island already filled. A second fill with the
             // partner bone would have turned all of it over to bone 2.
             EXPECT_FLOAT_EQ(weight(s, kMirrored, 1), 1.0f);
             EXPECT_EQ(weight(s, kMirrored, 2), 0.0f);
         }},
        {"a bone past the bones", brush(BrushMode::Draw, 1, 1, 0.15f), 4, nullptr, {},
         [](const Scene& s, size_t n) {
             // The sheet has bones 0 to 3, so 4 is the first index out of range.
             EXPECT_EQ(n, 0u);
             EXPECT_FLOAT_EQ(weight(s, kCentre, 0), 1.0f);
         }},
        {"fewer influences than positions", brush(BrushMode::Draw, 1, 1, 0.15f), 1,
         [](Scene& s) { s.skin.write().pop_back(); }, {},
         [](const Scene& s, size_t n) {
             // 59 influences for 60 positions: the whole dab is refused, even though the centre
             // itself still has an influence.
             EXPECT_EQ(n, 0u);
             EXPECT_FLOAT_EQ(weight(s, kCentre, 0), 1.0f);
         }},
    };
    for (const Case& c : cases) {
        Scene s = sheet();
        // Built before prepare runs. That is fine because the prepare steps change the skin and
        // leave positions and indices alone.
        const WeldedTopology t = build_welded_topology(s);
        ASSERT_TRUE(t.has_mirror_plane);
        if (c.prepare) c.prepare(s);
        // Read after prepare, so that its own writes to the skin are not taken for the dab's.
        const uint64_t skin_revision = s.skin_revision;
        WeightPaint paint;
        const size_t n = paint.dab(s, t, kCentrePoint, c.bone, c.brush, c.locks).size();
        SCOPED_TRACE(c.what);
        c.check(s, n);
        // Holds in both directions: a dab that changes nothing must leave the revision alone, and
        // one that reports vertices must change it.
        EXPECT_EQ(s.skin_revision != skin_revision, n > 0);
        // Runs to the size of the skin, not of the positions, because one case leaves the skin a
        // vertex short.
        for (uint32_t v = 0; v < s.skin.size(); ++v) EXPECT_NEAR(sum(s, v), 1.0f, 1e-5f) << v;
    }
}

TEST(WeightBrush, SmoothOfALoneVertexKeepsItsWeights) {
    Scene s = sheet();
    SkinInfluence mixed;
    mixed.bones[0] = 1;
    mixed.bones[1] = 3;
    mixed.weights[0] = 0.7f;
    mixed.weights[1] = 0.3f;
    s.skin.write()[59] = mixed;
    const WeldedTopology t = build_welded_topology(s);
    WeightPaint paint;
    // Vertex 59 is in no triangle, so there are no neighbours to average. At full smoothing an
    // average over none would wipe its weights out.
    paint.dab(s, t, {-3, 0, 0}, 1, brush(BrushMode::Smooth, 0, 1, 0.05f), {});
    EXPECT_NEAR(weight(s, 59, 1), 0.7f, 1e-6f);
    EXPECT_NEAR(weight(s, 59, 3), 0.3f, 1e-6f);
}

TEST(WeightBrush, FillActsOncePerStroke) {
    Scene s = sheet();
    const WeldedTopology t = build_welded_topology(s);
    WeightPaint paint;
    paint.begin_stroke();
    EXPECT_EQ(paint.dab(s, t, kCentrePoint, 1, brush(BrushMode::Fill, 0.5f, 0, 0), {}).size(), 56u);
    // The second fill asks for a different weight and still changes nothing, so it is the stroke
    // that stops it and not equal values.
    EXPECT_EQ(paint.dab(s, t, kCentrePoint, 1, brush(BrushMode::Fill, 1, 0, 0), {}).size(), 0u);
    EXPECT_NEAR(weight(s, 0, 1), 0.5f, 1e-6f);
    EXPECT_TRUE(paint.end_stroke());
    // No begin_stroke comes first: ending the stroke is enough to let a fill act again.
    EXPECT_EQ(paint.dab(s, t, kCentrePoint, 1, brush(BrushMode::Fill, 1, 0, 0), {}).size(), 56u);
    EXPECT_FLOAT_EQ(weight(s, 0, 1), 1.0f);
}

TEST(WeightBrush, ASurfaceDabDoesNotCrossAFoldAStraightOneDoes) {
    // A strip folded back on itself 0.01 apart, joined only at x = 1.
    Scene s;
    // Vertices 0 to 21 are the two edges of the lower layer and 22 to 43 those of the upper, so
    // adding 22 to an index gives the point straight above it.
    std::vector<Vec3> p;
    for (int i = 0; i <= 10; ++i) p.push_back({0.1f * float(i), 0, 0});
    for (int i = 0; i <= 10; ++i) p.push_back({0.1f * float(i), 0.05f, 0});
    for (int i = 0; i <= 10; ++i) p.push_back({0.1f * float(i), 0, 0.01f});
    for (int i = 0; i <= 10; ++i) p.push_back({0.1f * float(i), 0.05f, 0.01f});
    std::vector<uint32_t> idx;
    for (uint32_t layer : {0u, 22u})
        for (uint32_t i = 0; i < 10; ++i) idx.insert(idx.end(), {layer + i, layer + i + 1, layer + i + 12});
    // Vertices 10 and 32 are the two layers' ends at x = 1. From vertex 0 the way over the surface
    // to vertex 22 is therefore about 2 long, against 0.01 straight across.
    idx.insert(idx.end(), {10, 32, 21});  // the fold
    s.positions = p;
    s.indices = idx;
    tw_fit_test::finish_bounds(s);
    add_bone(s, "root", -1, {0, 0, 0});
    add_bone(s, "arm", 0, {0, 0, 0});
    std::vector<SkinInfluence> skin(p.size());
    for (SkinInfluence& i : skin) i.weights[0] = 1;
    s.skin = skin;
    const WeldedTopology t = build_welded_topology(s);
    for (bool surface : {true, false}) {
        Scene painted = s;
        BrushSettings b = brush(BrushMode::Draw, 1, 1, 0.05f);
        b.over_surface = surface;
        WeightPaint paint;
        paint.dab(painted, t, {0, 0, 0}, 1, b, {});
        EXPECT_FLOAT_EQ(weight(painted, 0, 1), 1.0f);
        // The radius of 0.05 lies between those two distances, so vertex 22 tells the two modes
        // apart.
        EXPECT_EQ(weight(painted, 22, 1) > 0, !surface) << (surface ? "over the surface" : "straight");
    }
}

TEST(WeightStrokes, HistoryWalks) {
    Scene s = sheet();
    const WeldedTopology t = build_welded_topology(s);
    const std::vector<SkinInfluence> original(s.skin.begin(), s.skin.end());
    WeightPaint paint;
    auto stroke = [&](const Vec3& at, int32_t bone, int dabs) {
        paint.begin_stroke();
        for (int i = 0; i < dabs; ++i) paint.dab(s, t, at, bone, brush(BrushMode::Draw, 1, 0.3f, 0.12f), {});
        return paint.end_stroke();
    };
    // Ten dabs of one stroke record each vertex once, as it was before.
    ASSERT_TRUE(stroke(kCentrePoint, 1, 10));
    const std::vector<SkinInfluence> after_first(s.skin.begin(), s.skin.end());
    ASSERT_TRUE(stroke({-0.3f, 0.2f, 0}, 2, 1));
    const std::vector<SkinInfluence> after_second(s.skin.begin(), s.skin.end());
    // Eleven dabs, but two strokes, so two steps.
    EXPECT_EQ(paint.undo_depth(), 2u);

    auto same = [](const Scene& a, const std::vector<SkinInfluence>& b) {
        // Compares bytes, so undo and redo must restore the influences exactly and not nearly. It
        // reads b.size() entries, so the skin must not be shorter than that.
        return std::memcmp(a.skin.data(), b.data(), b.size() * sizeof(SkinInfluence)) == 0;
    };
    // Copies the returned vertices into a list of their own, since they are compared after further
    // undo and redo calls.
    auto list = [](WeightPaint::Changed c) { return std::vector<uint32_t>(c.begin(), c.end()); };
    const uint64_t before_undo = s.skin_revision;
    const std::vector<uint32_t> second = list(paint.undo(s));
    EXPECT_NE(s.skin_revision, before_undo);
    EXPECT_TRUE(same(s, after_first));
    const std::vector<uint32_t> first = list(paint.undo(s));
    EXPECT_TRUE(same(s, original));
    const uint64_t at_bottom = s.skin_revision;
    EXPECT_TRUE(paint.undo(s).empty());
    // An undo with nothing to undo must not look like a change of the skin.
    EXPECT_EQ(s.skin_revision, at_bottom);

    std::vector<uint32_t> again = list(paint.redo(s));
    // Redo reports the same vertices as the undo did, in the same order.
    EXPECT_EQ(again, first);
    EXPECT_TRUE(same(s, after_first));
    again = list(paint.redo(s));
    EXPECT_EQ(again, second);
    EXPECT_TRUE(same(s, after_second));
    EXPECT_TRUE(paint.redo(s).empty());

    // An empty stroke keeps the redo steps; a stroke that paints clears them.
    paint.undo(s);
    paint.begin_stroke();
    EXPECT_FALSE(paint.end_stroke());
    EXPECT_EQ(paint.redo_depth(), 1u);
    ASSERT_TRUE(stroke({0, 0.4f, 0}, 3, 1));
    EXPECT_EQ(paint.redo_depth(), 0u);
    // One stroke was left after the undo above and this one is new, which makes two again; the
    // undone stroke can no longer be reached.
    EXPECT_EQ(paint.undo_depth(), 2u);

    paint.reset();
    EXPECT_EQ(paint.undo_depth() + paint.redo_depth(), 0u);
    EXPECT_FALSE(paint.stroke_active());
}

TEST(WeightStrokes, AWeldedVertexWritesOnlyTheMembersThatDiffer) {
    Scene s;
    // Vertices 0, 1 and 2 share a position and weld together, though the triangle uses only the
    // first of them.
    s.positions = std::vector<Vec3>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.indices = std::vector<uint32_t>{0, 3, 4};
    tw_fit_test::finish_bounds(s);
    std::vector<SkinInfluence> skin(5);
    SkinInfluence target;
    target.bones[0] = 2;
    target.weights[0] = 1;
    // Member 1 already holds the target, so the write should pass over it and leave it out of the
    // record.
    skin[1] = target;
    s.skin = skin;
    const WeldedTopology t = build_welded_topology(s);
    ASSERT_EQ(t.weld_of[0], t.weld_of[2]);
    WeightPaint paint;
    paint.begin_stroke();
    paint.write_group(s, t, t.weld_of[0], target);
    EXPECT_EQ(std::vector<uint32_t>(paint.changed().begin(), paint.changed().end()), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(paint.current().vertices, (std::vector<uint32_t>{0, 2}));
    // An influence within 1e-6 of the new one counts as the same.
    SkinInfluence near = target;
    // Off by 5e-7, under the tolerance. Without one, rounding noise would add vertices to the
    // stroke.
    near.weights[0] = 1 - 5e-7f;
    paint.write_group(s, t, t.weld_of[0], near);
    EXPECT_EQ(paint.current().vertices.size(), 2u);
    EXPECT_TRUE(paint.end_stroke());
    paint.undo(s);
    // Vertex 0 goes back to its empty influence. Vertex 1 was not recorded, so undo leaves its
    // bone 2 in place.
    EXPECT_EQ(s.skin[0].weights[0], 0.0f);
    EXPECT_EQ(s.skin[1].bones[0], 2);
}

TEST(WeightStrokes, UndoSkipsVerticesTheSkinNoLongerHas) {
    Scene s = sheet();
    const WeldedTopology t = build_welded_topology(s);
    WeightPaint paint;
    // Two dabs with no begin_stroke end up in one step, which records vertex 59 first and then 30
    // and 55.
    paint.dab(s, t, {-3, 0, 0}, 1, brush(BrushMode::Draw, 1, 1, 0.05f), {});
    paint.dab(s, t, kCentrePoint, 1, brush(BrushMode::Draw, 1, 1, 0.05f), {});
    ASSERT_TRUE(paint.end_stroke());
    s.skin.write().resize(59);  // vertex 59 is gone
    // Three vertices were recorded, but 59 is now past the end of the skin. It is skipped, and the
    // other two are still restored.
    EXPECT_EQ(paint.undo(s).size(), 2u);
    EXPECT_FLOAT_EQ(weight(s, kCentre, 0), 1.0f);
}

TEST(WeightBrush, AStaleTopologyOrANonFinitePointPaintsNothing) {
    Scene s = sheet();
    const WeldedTopology t = build_welded_topology(s);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    WeightPaint paint;
    EXPECT_TRUE(paint.dab(s, t, {nan, 0, 0}, 1, brush(BrushMode::Draw, 1, 1, 0.1f), {}).empty());
    Scene smaller = s;
    // Positions and skin are shortened together, so they agree with each other and only the
    // topology, built for 60 vertices, no longer fits.
    smaller.positions.write().pop_back();
    smaller.skin.write().pop_back();
    EXPECT_TRUE(paint.dab(smaller, t, kCentrePoint, 1, brush(BrushMode::Draw, 1, 1, 0.1f), {}).empty());
    // An infinite radius reaches the whole island and no further.
    EXPECT_EQ(paint.dab(s, t, kCentrePoint, 1, brush(BrushMode::Draw, 1, 1, INFINITY), {}).size(), 0u + 56u);
}
