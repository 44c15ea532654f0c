/*
 * Exercises the guide joints of a biped fit, first on small scenes whose results can be worked out
 * by hand, then on a real figure. Bounds plus an up and a forward give a body frame; the template
 * places its joints in that frame, and the limb solver moves wrists, elbows, knees and ankles from
 * there using the vertices. Guides can also be read off a named skeleton, and a fit check accepts
 * a set or rejects it with a reason. Unusable bounds or axes show up as zero placed guides.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rig/fit/fit_fixtures.h"
#include "rig/rig_fixtures.h"
#include "tarnwick/rig/fit/fit_biped.h"
#include "tarnwick/rig/fit/guide_fit.h"

using namespace tarnwick;
using namespace tw_fit_test;

namespace {

// CesiumMan's own guides and the measured up and forward of its mesh.
struct ManGuides {
    Scene mesh;
    AutorigGuides guides;
    Vec3 up, forward;
};

std::optional<ManGuides> cesium_man_guides() {
    std::optional<Scene> named = named_sample_skeleton(kDraco, kCesiumMan);
    if (!named) return std::nullopt;
    ManGuides m;
    m.mesh = *named;
    m.guides = guides_from_skeleton(*named);
    // The fit runs on a second, unrigged scene, so the mesh and guides kept in m still come from
    // the named skeleton. Only the two measured axes are taken from the report.
    Scene fitted = *unrigged_sample(kDraco, kCesiumMan);
    AutorigReport report;
    if (!fit_biped(fitted, &report, AutorigRequest{})) return std::nullopt;
    m.up = report.up;
    m.forward = report.forward;
    return m;
}

}  // namespace

TEST(GuideJoints, NamesMirrorsAndReflection) {
    EXPECT_EQ(guide_joint_name(GuideHead), "Head");
    EXPECT_EQ(guide_joint_name(GuideShoulderR), "Right shoulder");
    EXPECT_EQ(guide_joint_name(GuideAnkleR), "Right ankle");
    // Joint indices run from 0 to 12, so 13 is the first one out of range. It has no name, and
    // below it mirrors to itself.
    EXPECT_EQ(guide_joint_name(13), "");
    const std::pair<uint8_t, uint8_t> mirrors[] = {{0, 0}, {2, 2}, {3, 4}, {4, 3}, {7, 8}, {12, 11}, {13, 13}, {200, 200}};
    for (auto [joint, partner] : mirrors) EXPECT_EQ(mirror_guide_joint(joint), partner) << int(joint);
    // The plane passes through x = 1 and the point lies 2 in front of it, so it lands at 3 - 2 * 2
    // = -1. A normal of length 2 must give the same; used without normalizing, it would give 3 - 2
    // * 4 * 2 = -13. A zero normal leaves the point alone.
    const Vec3 a = reflect_across_plane({3, 1, 2}, {1, 0, 0}, {1, 0, 0});
    const Vec3 b = reflect_across_plane({3, 1, 2}, {1, 0, 0}, {2, 0, 0});
    EXPECT_FLOAT_EQ(a.x, -1.0f);
    EXPECT_FLOAT_EQ(b.x, a.x);
    EXPECT_FLOAT_EQ(b.y, 1.0f);
    EXPECT_FLOAT_EQ(reflect_across_plane({3, 1, 2}, {1, 0, 0}, {0, 0, 0}).x, 3.0f);
}

TEST(GuideJoints, BodyFrame) {
    const Scene box = box_scene({-1, 0, -0.5f}, {1, 2, 0.5f});
    Scene flat = box_scene({-1, 0, -1}, {1, 0, 1});
    Scene nan = box;
    nan.bounds.max_y = NAN;
    // A null scene stands for one without bounds, and forward_out is read only in the valid rows.
    // In the second row, taking the part along up out of (0, 1, 1) leaves (0, 0, 1).
    struct Case {
        const char* what;
        const Scene* scene;
        Vec3 up, forward;
        bool valid;
        Vec3 forward_out;
    } cases[] = {
        {"Y-up", &box, {0, 1, 0}, {0, 0, 1}, true, {0, 0, 1}},
        {"forward not orthogonal is corrected", &box, {0, 1, 0}, {0, 1, 1}, true, {0, 0, 1}},
        {"up of any length", &box, {0, 3, 0}, {0, 0, 2}, true, {0, 0, 1}},
        {"zero up", &box, {0, 0, 0}, {0, 0, 1}, false, {}},
        {"forward along up", &box, {0, 1, 0}, {0, 2, 0}, false, {}},
        {"empty box", &flat, {0, 1, 0}, {0, 0, 1}, false, {}},  // flat along up: no height
        {"NaN bounds", &nan, {0, 1, 0}, {0, 0, 1}, false, {}},
        {"no bounds", nullptr, {0, 1, 0}, {0, 0, 1}, false, {}},
    };
    const Scene empty;
    for (const Case& c : cases) {
        const BodyFrame f = body_frame(c.scene ? *c.scene : empty, c.up, c.forward);
        EXPECT_EQ(f.valid, c.valid) << c.what;
        if (!f.valid) {
            // The template has to agree with the frame: where no frame can be built, it places no
            // joint at all rather than a partial set.
            EXPECT_EQ(template_guides(c.scene ? *c.scene : empty, c.up, c.forward).placed_count(), 0u) << c.what;
            continue;
        }
        EXPECT_FLOAT_EQ(f.forward.z, c.forward_out.z) << c.what;
        // Side is up cross forward, here y cross z = +x, the figure's left. The height stays 2
        // even for the up of length 3, so up must be normalized before the box is measured along
        // it.
        EXPECT_FLOAT_EQ(f.side.x, 1.0f) << c.what;
        EXPECT_FLOAT_EQ(f.height, 2.0f) << c.what;
        EXPECT_FLOAT_EQ(f.base.y, 0.0f) << c.what;
        EXPECT_FLOAT_EQ(f.to_world(1, 0.5f, 0.25f).y, 1.0f) << c.what;
    }
    // The Z-up convention also puts the figure's left at +x.
    Scene z_up = box;
    z_up.z_up = 1;
    Vec3 up, forward;
    scene_axes(z_up, up, forward);
    const BodyFrame zf = body_frame(z_up, up, forward);
    EXPECT_FLOAT_EQ(zf.side.x, 1.0f);
    const AutorigGuides t = template_guides(box, {0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(t.placed_count(), kGuideCount);
    EXPECT_GT(t.positions[GuideWristL].x, t.positions[GuideWristR].x);
    // The hips sit at 0.516 of the height above the base, so 1.032 in this box of height 2.
    EXPECT_FLOAT_EQ(t.positions[GuideHips].y, 0.516f * 2);
}

TEST(GuideJoints, FirstGuessFromTheMesh) {
    // A T-shaped figure: arms out to x = +-0.8 at shoulder height, two legs.
    Scene t;
    add_box(t, {-0.15f, 0.45f, -0.1f}, {0.15f, 1.6f, 0.1f});  // torso and head
    add_box(t, {-0.8f, 1.35f, -0.05f}, {0.8f, 1.45f, 0.05f});  // arms
    add_box(t, {0.05f, 0, -0.05f}, {0.15f, 0.5f, 0.05f});       // left leg
    // The unequal widths give the feet different centres, 0.1 on the left and -0.15 on the right,
    // so a result merely mirrored from the other leg would fail.
    add_box(t, {-0.25f, 0, -0.05f}, {-0.05f, 0.5f, 0.05f});     // right leg, wider
    finish_bounds(t);
    const AutorigGuides g = solve_limb_pose(t, {0, 1, 0}, {0, 0, 1});
    const AutorigGuides tpl = template_guides(t, {0, 1, 0}, {0, 0, 1});
    ASSERT_EQ(g.placed_count(), kGuideCount);
    // Wrists on the line from the template shoulder to the farthest point,
    // 0.1135 of the height short of it; elbows at 0.498 of the way.
    const float H = 1.6f;
    const Vec3 s = tpl.positions[GuideShoulderL], w = g.positions[GuideWristL], e = g.positions[GuideElbowL];
    // The wrist stops 0.1135 * 1.6 = 0.1816 short of the arm's end. The elbow is then measured
    // against the solved wrist, which is why its tolerance can be far tighter.
    EXPECT_NEAR(distance(s, w), distance(s, {0.8f, 1.45f, -0.05f}) - 0.1135f * H, 0.02f);
    EXPECT_NEAR(distance(s, e), 0.498f * distance(s, w), 1e-4f);
    // A loose bound for the other arm: its tip is at -0.8, so a wrist about 0.18 short of it lies
    // near -0.62.
    EXPECT_LT(g.positions[GuideWristR].x, -0.5f);
    // Knees and ankles over the middle of each foot's ground contact.
    EXPECT_NEAR(g.positions[GuideKneeL].x, 0.1f, 1e-3f);
    EXPECT_NEAR(g.positions[GuideAnkleR].x, -0.15f, 1e-3f);
    // Head, neck, hips and shoulders stay where the template has them.
    for (size_t j : {size_t(GuideHead), size_t(GuideNeck), size_t(GuideHips), size_t(GuideShoulderL)})
        EXPECT_EQ(distance(g.positions[j], tpl.positions[j]), 0.0f) << j;

    // Bounds but no vertices: the template as it is; no bounds: nothing.
    Scene bare;
    // The frame depends on the bounds alone, so copying them is enough to get the same template as
    // the full mesh.
    bare.bounds = t.bounds;
    const AutorigGuides b = solve_limb_pose(bare, {0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(b.placed_count(), kGuideCount);
    EXPECT_EQ(distance(b.positions[GuideWristL], tpl.positions[GuideWristL]), 0.0f);
    EXPECT_EQ(solve_limb_pose(Scene{}, {0, 1, 0}, {0, 0, 1}).placed_count(), 0u);
    EXPECT_EQ(solve_limb_pose(t, {0, 0, 0}, {0, 0, 1}).placed_count(), 0u);
}

TEST(GuideJoints, GuidesFromCesiumMansSkeletonFitItsMesh) {
    std::optional<ManGuides> m = cesium_man_guides();
    if (!m) GTEST_SKIP() << kCesiumMan << " not in the sample cache";
    ASSERT_EQ(m->guides.placed_count(), kGuideCount);
    // The preset text shows that a passing check leaves the caller's string as it was.
    std::string reason = "untouched";
    EXPECT_TRUE(check_guides_fit(m->mesh, m->guides, m->up, m->forward, &reason)) << reason;
    EXPECT_EQ(reason, "untouched");

    const float H = body_frame(m->mesh, m->up, m->forward).height;
    // No vertex is higher than this one, so a point placed a distance d straight above it is
    // exactly d from the nearest vertex. The two head cases below rely on that to bracket the
    // limit between 0.14 and 0.16 of the height.
    Vec3 top{0, -1e9f, 0};
    for (const Vec3& p : m->mesh.positions)
        if (p.y > top.y) top = p;
    auto moved = [&](size_t joint, const Vec3& to) {
        AutorigGuides g = m->guides;
        g.positions[joint] = to;
        return g;
    };
    auto swapped = [&](size_t a, size_t b) {
        AutorigGuides g = m->guides;
        std::swap(g.positions[a], g.positions[b]);
        return g;
    };
    auto forearm = [&](float share) {  // the left forearm a share of the right one
        AutorigGuides g = m->guides;
        const Vec3 e = g.positions[GuideElbowL], w = g.positions[GuideWristL];
        const float right = distance(g.positions[GuideElbowR], g.positions[GuideWristR]);
        const float left = distance(e, w);
        // Scaling the elbow-to-wrist vector by k makes the left forearm share * right long while
        // its direction and the elbow stay put. With right 0.25, left 0.24 and share 0.69, k is
        // 0.71875 and the new length 0.1725.
        const float k = share * right / left;
        g.positions[GuideWristL] = {e.x + (w.x - e.x) * k, e.y + (w.y - e.y) * k, e.z + (w.z - e.z) * k};
        return g;
    };
    AutorigGuides unplaced = m->guides;
    // Only the flag is cleared; the position is still a good one, so the rejection comes from the
    // flag.
    unplaced.placed[GuideKneeR] = 0;
    // Each row breaks one rule, or stays just within it. The raised shoulder keeps its own z
    // because this figure faces +x and its left and right lie along z; it must still pass the side
    // test to reach the expected reason.
    struct Case {
        const char* what;
        AutorigGuides guides;
        const char* reason;  // nullptr: passes
    } cases[] = {
        {"one joint unplaced", unplaced, "not every joint is placed"},
        {"wrists swapped", swapped(GuideWristL, GuideWristR), "a left joint is not on the left"},
        {"head under the neck", swapped(GuideHead, GuideNeck), "the head, neck and hips are not stacked"},
        {"a shoulder above the head", moved(GuideShoulderL, {top.x, top.y + 0.01f, m->guides.positions[GuideShoulderL].z}),
         "a shoulder is not between the hips and the head"},
        {"a forearm 0.69 of the other", forearm(0.69f), "the two sides are not alike"},
        {"a forearm 0.705 of the other", forearm(0.705f), nullptr},
        {"the head 0.16 of the height above the top",
         moved(GuideHead, {top.x, top.y + 0.16f * H, top.z}), "a joint is off the model"},
        {"the head 0.14 of the height above the top", moved(GuideHead, {top.x, top.y + 0.14f * H, top.z}), nullptr},
    };
    for (const Case& c : cases) {
        std::string why;
        const bool ok = check_guides_fit(m->mesh, c.guides, m->up, m->forward, &why);
        EXPECT_EQ(ok, c.reason == nullptr) << c.what << ": " << why;
        if (c.reason) { EXPECT_EQ(why, c.reason) << c.what; }
    }
    // Without a reason string the check still answers.
    EXPECT_FALSE(check_guides_fit(m->mesh, unplaced, m->up, m->forward));
    // The scene's own axes do not face CesiumMan the way it stands (it faces
    // +x): its left is not on the convention's left.
    std::string why;
    // Same mesh and guides as the passing check above, with only the axes changed: forward +z
    // makes +x the left side, while this figure's left is at -z.
    EXPECT_FALSE(check_guides_fit(m->mesh, m->guides, {0, 1, 0}, {0, 0, 1}, &why));
    EXPECT_EQ(why, "a left joint is not on the left");
}

TEST(GuideJoints, GuidesFromASkeleton) {
    Scene s = tw_rig_test::humanoid_scene();
    const AutorigGuides g = guides_from_skeleton(s);
    EXPECT_EQ(g.placed_count(), kGuideCount);
    EXPECT_NEAR(g.positions[GuideHips].y, 0.95f, 1e-5f);  // midway between the thighs
    EXPECT_NEAR(g.positions[GuideHips].x, 0.0f, 1e-5f);
    EXPECT_NEAR(g.positions[GuideWristL].x, 0.75f, 1e-5f);

    Scene one_thigh = s;
    // The hips guide is the midpoint of both thighs, so losing one thigh's name drops that single
    // guide and leaves 12 of 13.
    one_thigh.bones[19].name = "tail";  // thigh_r gone
    const AutorigGuides h = guides_from_skeleton(one_thigh);
    EXPECT_EQ(h.placed_count(), 12u);
    EXPECT_EQ(h.placed[GuideHips], 0);

    // Other naming conventions resolve to the same bones.
    Scene other = s;
    other.bones[10].name = "mixamorig:LeftHand";
    other.bones[16].name = "LeftLeg";
    const AutorigGuides o = guides_from_skeleton(other);
    EXPECT_EQ(o.placed[GuideWristL], 1);
    // The knee is the origin of the lower leg bone, which the second convention calls LeftLeg.
    EXPECT_NEAR(o.positions[GuideKneeL].y, 0.5f, 1e-5f);

    // A singular inverse bind places the bone at the origin; the identity
    // falls back to the rest pose.
    Scene odd = s;
    odd.bones[6].inverse_bind = Mat4{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    odd.bones[5].inverse_bind = Mat4{};
    const AutorigGuides d = guides_from_skeleton(odd);
    EXPECT_EQ(distance(d.positions[GuideHead], {0, 0, 0}), 0.0f);
    // Inverting the identity would have put the neck at the origin as well; 1.55 can only come
    // from the rest pose.
    EXPECT_NEAR(d.positions[GuideNeck].y, 1.55f, 1e-5f);

    EXPECT_EQ(guides_from_skeleton(Scene{}).placed_count(), 0u);
}
