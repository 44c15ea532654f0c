/*
 * Turns a scene into a set of joint guides and judges whether a set suits the model. The guessing
 * path starts from the template, then pulls each arm toward the farthest raised vertex on its side
 * and shifts each leg over the mean of the vertices near the ground; whatever the mesh cannot
 * support stays at its template place. The check measures guides as fractions of the figure's
 * height, cheap ratios first and the pass over the vertices last. A separate path reads the guides
 * from bones that already exist, leaving a joint unplaced when its bone is missing.
 */
#include "tarnwick/rig/fit/guide_fit.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

using sm::add;
using sm::dot;
using sm::length;
using sm::mul;
using sm::sub;

// Lays a straight arm from the shoulder toward the side's extreme vertex, so the shoulder must
// already hold its template position. The wrist stops 0.1135 of the height short of that vertex
// and the elbow sits just under halfway to the wrist. With a height of 2 and a vertex 0.8 away,
// the wrist lies 0.573 from the shoulder and the elbow about 0.285.
void guess_arm(AutorigGuides& g, const BodyFrame& frame, const BodyCoords& coords, int64_t vertex, size_t shoulder,
               size_t elbow, size_t wrist) {
    // A negative index means no vertex lay above the height limit on this side; the template arm
    // stays.
    if (vertex < 0) return;
    const float h = frame.height;
    const size_t v = size_t(vertex);
    const Vec3 p = frame.to_world(coords.u[v], coords.s[v], coords.f[v]);
    const Vec3 s = g.positions[shoulder];
    const float d = length(sub(p, s));
    const float r = d - 0.1135f * h;
    // An arm shorter than 0.12 of the height is taken as no usable reading, and the template
    // stays. The negated test also stops a zero or NaN distance before the division below.
    if (0.12f * h > r || !(d > 0)) return;
    const Vec3 dir = mul(sub(p, s), 1.0f / d);
    g.positions[wrist] = add(s, mul(dir, r));
    g.positions[elbow] = add(s, mul(dir, 0.498f * r));
    g.placed[wrist] = g.placed[elbow] = 1;
}

// Moves the knee and ankle sideways until both have the mean side coordinate of the ground
// vertices; their height and depth stay as the template set them. With a height of 2 the template
// has them 0.126 out, so a mean of 0.2 shifts both by 0.074. The count is tested first because it
// is the divisor.
void guess_leg(AutorigGuides& g, const BodyFrame& frame, double sum, uint64_t count, size_t knee, size_t ankle) {
    if (count == 0) return;
    const float m = float(sum / double(count));
    for (size_t j : {knee, ankle}) {
        const float own = dot(sub(g.positions[j], frame.base), frame.side);
        g.positions[j] = add(g.positions[j], mul(frame.side, m - own));
        g.placed[j] = 1;
    }
}

}  // namespace

// The template comes first because the arm guess reads its shoulders and the leg guess adjusts its
// knees and ankles. Without a valid frame or any vertices the guides come back as the template
// call left them.
AutorigGuides solve_limb_pose(const Scene& scene, const Vec3& up, const Vec3& forward, VectorForm form) {
    AutorigGuides guides = template_guides(scene, up, forward);
    const BodyFrame frame = body_frame(scene, up, forward);
    if (!frame.valid || guides.placed_count() == 0) return guides;
    const BodyCoords coords = body_coords(scene, frame);
    if (coords.count == 0) return guides;
    const float h = frame.height;
    // Only vertices above 0.45 of the height compete, so a wide stance or a broad base cannot be
    // taken for a hand.
    const SideExtremes ext = side_extremes(coords, 0.45f * h, form);
    guess_arm(guides, frame, coords, ext.left_vertex, GuideShoulderL, GuideElbowL, GuideWristL);
    guess_arm(guides, frame, coords, ext.right_vertex, GuideShoulderR, GuideElbowR, GuideWristR);
    const GroundBand band = ground_band_sums(coords, 0.05f * h, form);
    guess_leg(guides, frame, band.left_sum, band.left_count, GuideKneeL, GuideAnkleL);
    guess_leg(guides, frame, band.right_sum, band.right_count, GuideKneeR, GuideAnkleR);
    return guides;
}

// Returns at the first rule that fails, writing its text to reason if one was given; on success
// reason is left untouched. The tests are mostly written as negated comparisons so that a NaN
// coordinate fails instead of slipping through.
bool check_guides_fit(const Scene& scene, const AutorigGuides& guides, const Vec3& up, const Vec3& forward,
                      std::string* reason, VectorForm form) {
    auto fail = [&](const char* text) {
        if (reason) *reason = text;
        return false;
    };
    if (guides.placed_count() < kGuideCount) return fail("not every joint is placed");
    const BodyFrame frame = body_frame(scene, up, forward);
    if (!frame.valid) return fail("the model has no height");
    const float H = frame.height;
    const auto& p = guides.positions;
    // Height and side offset are divided by the figure's height, which makes the limits below
    // independent of the model's units; dist stays in world units and is divided where needed.
    auto h = [&](size_t j) { return dot(sub(p[j], frame.base), frame.up) / H; };
    auto w = [&](size_t j) { return dot(sub(p[j], frame.base), frame.side) / H; };
    auto dist = [&](size_t a, size_t b) { return length(sub(p[a], p[b])); };

    if (!(h(GuideHead) > h(GuideNeck) && h(GuideNeck) > h(GuideHips)))
        return fail("the head, neck and hips are not stacked");
    for (auto [knee, ankle] : {std::pair{GuideKneeL, GuideAnkleL}, std::pair{GuideKneeR, GuideAnkleR}})
        if (!(h(GuideHips) > h(knee) && h(knee) > h(ankle))) return fail("a knee is not between the hips and the foot");
    for (size_t shoulder : {GuideShoulderL, GuideShoulderR})
        if (!(h(GuideHips) < h(shoulder) && h(shoulder) < h(GuideHead)))
            return fail("a shoulder is not between the hips and the head");
    // Each right joint directly follows its left one in the enum, hence left + 1. The pair is
    // compared with each other and not with the middle plane, so a figure standing off centre can
    // still pass.
    for (size_t left : {GuideShoulderL, GuideElbowL, GuideWristL, GuideKneeL, GuideAnkleL})
        if (!(w(left) > w(left + 1))) return fail("a left joint is not on the left");
    const std::pair<size_t, size_t> segments[] = {
        {GuideShoulderL, GuideElbowL}, {GuideElbowL, GuideWristL}, {GuideKneeL, GuideAnkleL}};
    for (auto [a, b] : segments) {
        const float l = dist(a, b), r = dist(a + 1, b + 1);
        // The shorter segment must be at least 0.7 of the longer: 0.30 against 0.20 fails, since
        // 0.21 exceeds 0.20.
        if (0.7f * std::max(l, r) > std::min(l, r)) return fail("the two sides are not alike");
    }
    const float arm = std::max((dist(GuideShoulderL, GuideElbowL) + dist(GuideElbowL, GuideWristL)) / H,
                               (dist(GuideShoulderR, GuideElbowR) + dist(GuideElbowR, GuideWristR)) / H);
    // The longer of the two sides is judged. For scale, the template's own proportions give about
    // 0.28 for the arm, 0.46 for the leg and 0.31 for the torso.
    if (arm < 0.16f || arm > 0.5f) return fail("the arms are not a human's length");
    const float leg = std::max((dist(GuideHips, GuideKneeL) + dist(GuideKneeL, GuideAnkleL)) / H,
                               (dist(GuideHips, GuideKneeR) + dist(GuideKneeR, GuideAnkleR)) / H);
    if (leg < 0.28f || leg > 0.65f) return fail("the legs are not a human's length");
    const float torso = h(GuideNeck) - h(GuideHips);
    if (torso < 0.16f || torso > 0.46f) return fail("the body is not a human's length");

    const BodyCoords coords = body_coords(scene, frame);
    // The joints are rewritten as up, side and forward offsets in x, y and z, the same axes as the
    // vertex coordinates they are compared with.
    std::array<Vec3, kGuideCount> joints;
    for (size_t j = 0; j < kGuideCount; ++j) {
        const Vec3 d = sub(p[j], frame.base);
        joints[j] = {dot(d, frame.up), dot(d, frame.side), dot(d, frame.forward)};
    }
    const std::array<float, kGuideCount> d2 = nearest_vertex_distances(coords, joints, form);
    // Distances come back squared, so the reach is squared too: at a height of 2 it is 0.3,
    // compared as 0.09.
    const float reach = 0.15f * H;
    for (size_t j = 0; j < kGuideCount; ++j)
        if (!(d2[j] <= reach * reach)) return fail("a joint is off the model");
    return true;
}

// Prefers the bind pose: the translation of the inverted inverse bind matrix is where the joint
// stood when the mesh was bound. An identity matrix is treated as carrying no bind data, and the
// rest pose matrix is used instead. Gives nothing if the bone is not found or has no rest matrix
// to fall back on.
std::optional<Vec3> bone_joint_position(const Scene& scene, std::span<const Mat4> rest_world, std::string_view name) {
    const int32_t i = scene.find_bone(name);
    if (i < 0 || size_t(i) >= scene.bones.size()) return std::nullopt;
    const Mat4& inverse_bind = scene.bones[size_t(i)].inverse_bind;
    if (!sm::is_identity(inverse_bind)) return mat4_inverse(inverse_bind).translation();
    if (size_t(i) >= rest_world.size()) return std::nullopt;
    return rest_world[size_t(i)].translation();
}

AutorigGuides guides_from_skeleton(const Scene& scene) {
    AutorigGuides g;
    if (scene.bones.empty()) return g;
    std::vector<Mat4> world;
    pose_world_matrices(scene.bones, {}, world);
    static constexpr std::pair<GuideJoint, std::string_view> kRows[] = {
        {GuideHead, "head"},          {GuideNeck, "neck_01"},       {GuideShoulderL, "upperarm_l"},
        {GuideShoulderR, "upperarm_r"}, {GuideElbowL, "lowerarm_l"}, {GuideElbowR, "lowerarm_r"},
        {GuideWristL, "hand_l"},      {GuideWristR, "hand_r"},      {GuideKneeL, "calf_l"},
        {GuideKneeR, "calf_r"},       {GuideAnkleL, "foot_l"},      {GuideAnkleR, "foot_r"},
    };
    for (const auto& [joint, name] : kRows) {
        if (const std::optional<Vec3> at = bone_joint_position(scene, world, name)) {
            g.positions[joint] = *at;
            g.placed[joint] = 1;
        }
    }
    // No single bone stands for the hips guide; it is the midpoint of the two thigh joints and
    // stays unplaced unless both are found.
    const std::optional<Vec3> l = bone_joint_position(scene, world, "thigh_l");
    const std::optional<Vec3> r = bone_joint_position(scene, world, "thigh_r");
    if (l && r) {
        g.positions[GuideHips] = mul(add(*l, *r), 0.5f);
        g.placed[GuideHips] = 1;
    }
    return g;
}

}  // namespace tarnwick
