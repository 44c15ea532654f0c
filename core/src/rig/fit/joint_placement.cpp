// The second half of the biped fit: the limbs and the torso traced through
// the grid, the 23 standard joints placed with fixed body proportions,
// centred and made symmetric, the user's guides applied, and the skeleton
// installed.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "rig/fit/fit_stages.h"
#include "rig/fit/grid_steps.h"
#include "scene/scene_math.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

using sm::add;
using sm::dot;
using sm::length;
using sm::mul;
using sm::sub;

namespace fit {

namespace {

// The order must match kStandardSkeleton, whose names and parents are read with the same index.
// Parents come before children, and the left and right blocks have the same layout, so base + 1
// and base + 2 walk down either limb.
enum Joint : size_t {
    Root, Pelvis, Spine1, Spine2, Spine3, Neck, Head,
    ClavicleL, UpperarmL, LowerarmL, HandL, ClavicleR, UpperarmR, LowerarmR, HandR,
    ThighL, CalfL, FootL, BallL, ThighR, CalfR, FootR, BallR, kJoints
};

// The lifts are fractions of the figure's height, thigh_spread scales the knee's sideways offset
// to give the hip joint's, and knee_fraction is the share of the way down from hips to ankle.
struct ProportionSet {
    float hip_lift, pelvis_lift, thigh_spread, knee_fraction;
};
// The hip joints sit a little above where the legs part: 0.04 of the height
// in the first set (a hip joint 0.09 above the crotch sits at the top of the
// pelvis, a tenth of the height above the artist's on a standing figure).
constexpr ProportionSet kProportions[2] = {{0.04f, 0.032f, 0.77f, 0.515f}, {0.057f, 0.0f, 1.0f, 0.483f}};

// Heights in these constants are normalised: 0 is the frame's base and 1 a full figure height
// above it.
constexpr float kLegScanTop = 0.62f;
// An assisted figure may part lower, and gets the default when no parting is found; otherwise the
// fit stops.
constexpr float kPartingLow = 0.3f, kPartingLowAssisted = 0.06f, kPartingAssistedDefault = 0.2f;
constexpr float kSpineBelowParting = 0.057f;
constexpr float kNeckFrom = 0.6f, kHeadBand = 0.14f, kWidening = 1.5f, kNeckFallbackLow = 0.72f,
                kNeckFallbackHigh = 0.95f;
constexpr float kSideAgree = 0.06f, kMirrorRatio = 0.9f, kMargin = 0.1f;

// Tells which joint a bone points at, or -1 at the end of a chain. Where a joint has several
// children, the one along the trunk is taken.
int32_t chain_child(size_t j) {
    switch (j) {
        case Root: return Pelvis;
        case Pelvis: return Spine1;
        case Spine1: return Spine2;
        case Spine2: return Spine3;
        case Spine3: return Neck;
        case Neck: return Head;
        case Head: case HandL: case HandR: case BallL: case BallR: return -1;
        default: return int32_t(j + 1);  // clavicle > upperarm > lowerarm > hand, thigh > calf > foot > ball
    }
}

// Pairs in the order joints are levelled and mirrored: clavicle, thigh,
// upperarm, calf, lowerarm, foot, hand, ball.
constexpr std::pair<size_t, size_t> kLevelPairs[] = {
    {ClavicleL, ClavicleR}, {ThighL, ThighR}, {UpperarmL, UpperarmR}, {CalfL, CalfR},
    {LowerarmL, LowerarmR}, {FootL, FootR},   {HandL, HandR},         {BallL, BallR}};

// Slides p along axis until its coordinate on that axis equals target; axis must have unit length.
// With axis y and target 5, (1, 2, 3) becomes (1, 5, 3). Used with up to set heights and with side
// to set distance from the middle.
Vec3 along(const Vec3& p, const Vec3& axis, float target) { return add(p, mul(axis, target - dot(axis, p))); }

// The arrays run in parallel and must turn together. Lengths accumulate from the start, so they
// are computed anew.
void reverse_path(VoxelPath& p) {
    std::reverse(p.cells.begin(), p.cells.end());
    std::reverse(p.points.begin(), p.points.end());
    std::reverse(p.radii.begin(), p.radii.end());
    std::reverse(p.heights.begin(), p.heights.end());
    compute_path_lengths(p);
}

// Shared by both arms. median is the coordinate of the figure's middle along side, and s a stride
// in path points.
struct ArmInputs {
    const ShapeGrid* grid;
    const FitFrame* frame;
    Vec3 pelvis, neck;
    float median;
    int64_t s;
};

// Stage 35 for one arm; false with the stop text in *stop.
bool place_arm(const ArmInputs& in, VoxelPath arm, Vec3& clavicle, Vec3& upperarm, Vec3& lowerarm, Vec3& hand,
               const char** stop) {
    const FitFrame& f = *in.frame;
    // From here index 0 is the hand's end and the last index the meeting cell in the body. The
    // path must not be empty; the caller has turned away those with fewer than six points.
    reverse_path(arm);
    smooth_polyline(arm.points, 2);
    compute_path_lengths(arm);
    int64_t n = int64_t(arm.points.size());
    const float H = f.height;

    // For each point, the free run toward the pelvis at right angles to the path. It is meant to
    // tell a point in the slim arm from one that has entered the torso.
    std::vector<float> thick(size_t(std::max<int64_t>(n - 1, 0)), 0.0f);
    for (int64_t i = 0; i + 1 < n; ++i) {
        const Vec3 dir = sm::normalize_or_z(sub(arm.points[size_t(i + 1)], arm.points[size_t(i)]));
        Vec3 q = sub(in.pelvis, arm.points[size_t(i)]);
        q = sub(q, mul(dir, dot(q, dir)));
        thick[size_t(i)] = length(q) > 0 ? free_run(*in.grid, arm.points[size_t(i)], q) : 0.0f;
    }
    // The arm ends where four points in a row exceed 0.12 of the height, so one thick spot doesn't
    // count. A value of n - 1 means no such place was found.
    int64_t a = n - 1;
    for (int64_t i = 0; i + 3 < n - 1; ++i) {
        bool all = true;
        for (int64_t k = i; k <= i + 3; ++k) all = all && thick[size_t(k)] > 0.12f * H;
        if (all) {
            a = i;
            break;
        }
    }
    // The highest point of the path, moved on over a plateau that stays within 0.01 of the peak.
    int64_t top = 0;
    float top_h = -std::numeric_limits<float>::infinity();
    for (int64_t i = 0; i <= n - 2; ++i)
        if (arm.heights[size_t(i)] > top_h) {
            top_h = arm.heights[size_t(i)];
            top = i;
        }
    while (top + 2 < n && std::fabs(arm.heights[size_t(top + 1)] - top_h) <= 0.01f) ++top;
    // True when the path climbs less than 0.08 above the hand: a hand at 0.80 with the top at 0.85
    // is flat.
    const bool flat = n > 0 && top_h < arm.heights[0] + 0.08f;
    bool lifted = false;
    // The thickness test can't be used if it found nothing, found the torso almost at the hand, or
    // the path is flat. The highest point then stands in for the shoulder.
    if (a == n - 1 || a < 3 || flat) {
        lifted = true;
        // With the peak right at the hand there is no climb to follow, so 13 points on a straight
        // line replace the path. It ends beside the neck, out by 0.7 of the hand's distance from
        // the middle and 0.03 of the height lower.
        if (top < 3) {
            const Vec3 p0 = arm.points[0];
            const Vec3 target = sub(add(in.neck, mul(f.side, 0.7f * (dot(f.side, p0) - in.median))), mul(f.up, 0.03f * H));
            VoxelPath line;
            for (int k = 0; k <= 12; ++k) {
                const Vec3 p = sm::lerp(p0, target, float(k) / 12.0f);
                line.cells.push_back(-1);
                line.points.push_back(p);
                line.radii.push_back(0);
                line.heights.push_back(normalized_height(f, p));
            }
            compute_path_lengths(line);
            arm = std::move(line);
            n = 13;
            a = 12;
        } else {
            a = top;
        }
    }
    // From here a is the index of the shoulder, counted from the hand.
    if (a < 3) {
        *stop = "an arm is too short to find a wrist on";
        return false;
    }
    // The wrist is sought from 20 to 42 percent of the way to the shoulder: a = 40 searches
    // indices 8 to 15. Starting at 1 and stopping before a keeps both neighbours i - 1 and i + 1
    // on the path. A window of one point just takes lo.
    const int64_t lo = std::max<int64_t>(1, int64_t(std::floor(0.2 * double(a))));
    const int64_t hi = std::min<int64_t>(int64_t(std::floor(0.42 * double(a))), a);
    // The path reaches the hand's end on the surface, so near the hand its
    // cells' boundary distances are all small: the wrist is where the
    // section across the arm is narrowest.
    int64_t wrist = lo;
    if (hi > lo + 1) {
        float narrowest = std::numeric_limits<float>::infinity();
        for (int64_t i = lo; i < hi; ++i) {
            float across = 0;
            centre_in_section(*in.grid, arm.points[size_t(i)], sub(arm.points[size_t(i + 1)], arm.points[size_t(i - 1)]), &across);
            if (across < narrowest) {
                narrowest = across;
                wrist = i;
            }
        }
    }

    const auto& P = arm.points;
    Vec3 shoulder = P[size_t(a)];
    const int64_t s = in.s;
    // Near the body the path bends inward, so the shoulder is taken from the line of the upper arm
    // instead, run on to the same sideways position. A direction that isn't mostly sideways is
    // left out, as dividing by a small sd would throw the point far away.
    if (6 * s < a) {
        const Vec3 u1 = P[size_t(a - 3 * s)];
        const Vec3 d = sm::normalize_or_z(sub(u1, P[size_t(a - 6 * s)]));
        const float sd = dot(f.side, d);
        if (std::fabs(sd) > 0.5f) shoulder = add(u1, mul(d, (dot(f.side, shoulder) - dot(f.side, u1)) / sd));
    }
    // The same idea for an arm judged by its highest point: the line through 60 and 85 percent of
    // the path is run up to the shoulder's height less its radius. It needs a mostly upward
    // direction, and a > 4 keeps the two samples apart.
    if (lifted && a > 4) {
        const Vec3 g1 = P[size_t(std::floor(0.85 * double(a)))];
        const Vec3 d = sm::normalize_or_z(sub(g1, P[size_t(std::floor(0.6 * double(a)))]));
        const float ud = dot(f.up, d);
        if (ud > 0.5f)
            shoulder = add(g1, mul(d, (dot(f.up, P[size_t(a)]) - arm.radii[size_t(a)] - dot(f.up, g1)) / ud));
    }
    VoxelPath line;
    line.points.push_back(shoulder);
    for (int64_t i = a - 1; i >= 0; --i) line.points.push_back(P[size_t(i)]);
    compute_path_lengths(line);
    const float total = line.lengths.back();
    if (!(total > 0)) {
        *stop = "an arm has no length to place joints along";
        return false;
    }
    // The new line starts at the shoulder and runs backwards along P, so path index i sits at a -
    // i: with a = 40, a wrist at 10 is entry 30.
    const float to_wrist = line.lengths[size_t(a - wrist)];
    // The elbow lies about halfway from shoulder to wrist. Dividing by total turns that length
    // into a fraction of the whole line, which goes on to the hand's end.
    const Vec3 elbow = point_at_length(line, 0.502f * to_wrist / total);
    clavicle = add(in.neck, mul(sub(shoulder, in.neck), 0.12f));
    upperarm = shoulder;
    lowerarm = elbow;
    hand = P[size_t(wrist)];
    return true;
}

}  // namespace

// Works on local joint positions and the report, and touches the scene's bones and clips just at
// the install, so a fit that stops earlier leaves the old skeleton in place. Stops go through
// fail_fit with a text. The order matters: the parting gives the hips, hips and neck give the
// spine, and the pelvis and neck feed the arms.
bool place_joints(Scene& scene, FitContext& ctx, const AutorigRequest& request, bool use_guide_ends,
                  const Figure& fig) {
    AutorigReport& report = ctx.report;
    const ShapeGrid& g = fig.grid;
    const std::vector<float>& B = fig.boundary;
    const FitFrame& f = fig.frame;
    const float H = f.height;
    const ProportionSet& prop = kProportions[request.proportions == 1 ? 1 : 0];
    auto cancelled = [&] { return request.cancelled(); };

    // 25-26: where every limb end's field is smallest at once.
    const LimbEnd* sources[5] = {&fig.left_foot, &fig.right_foot, &fig.left_hand, &fig.right_hand, &fig.head};
    std::vector<float> fields[5];
    for (int k = 0; k < 5; ++k) {
        // An empty field is taken to mean that the work was cancelled.
        fields[k] = geodesic_distance(g, {sources[k]->cell}, 0, request.cancel, request.cancel_user);
        if (fields[k].empty()) return fail_fit(ctx, "cancelled");
    }
    if (cancelled()) return fail_fit(ctx, "cancelled");
    int64_t meet = -1;
    float meet_value = std::numeric_limits<float>::infinity();
    for (size_t c = 0; c < g.cells.size(); ++c) {
        if (g.cells[c] == ShapeOutside) continue;
        float m = 0;
        // Each cell is judged by its farthest limb end: distances 5, 9, 4, 4, 6 score 9 and lose
        // to 7, 7, 6, 6, 7, which score 7. The first of equal cells wins.
        for (const std::vector<float>& fd : fields) m = std::max(m, fd[c]);
        if (m < meet_value) {
            meet_value = m;
            meet = int64_t(c);
        }
    }
    if (meet < 0) return fail_fit(ctx, "the mesh has no interior the limbs all reach");

    // 27: paths from the meeting cell to each end.
    VoxelPath legs[2], arms[2];
    // The fields follow the order of sources: feet at 0 and 1, hands at 2 and 3, head at 4, left
    // before right.
    for (int side = 0; side < 2; ++side) {
        legs[side] = trace_limb_path(g, fields[side], B, meet, f);
        arms[side] = trace_limb_path(g, fields[2 + side], B, meet, f);
        if (legs[side].points.size() < 6 || arms[side].points.size() < 6)
            return fail_fit(ctx, "a limb is too short to place joints along");
    }
    const VoxelPath head_path = trace_limb_path(g, fields[4], B, meet, f);
    if (head_path.points.size() <= 5) return fail_fit(ctx, "the torso is too short to run a spine up");
    if (cancelled()) return fail_fit(ctx, "cancelled");

    // 28-29: where the legs part, scanning the slices down from the top.
    const int axis = f.up.y != 0 ? 1 : f.up.z != 0 ? 2 : 0;
    const float up_sign = axis == 0 ? f.up.x : axis == 1 ? f.up.y : f.up.z;
    const std::vector<int64_t> L = path_by_slice(g, legs[0], axis), R = path_by_slice(g, legs[1], axis);
    const int64_t slices = int64_t(L.size());
    const float lower = fig.assisted ? kPartingLowAssisted : kPartingLow;
    float parting = -1;
    for (int64_t k = 0; k < slices; ++k) {
        const int64_t slice = up_sign > 0 ? slices - 1 - k : k;
        const int64_t lc = L[size_t(slice)], rc = R[size_t(slice)];
        // A negative entry means a leg's path has no cell in this slice.
        if (lc < 0 || rc < 0) continue;
        const float h = normalized_height(f, cell_centre(g, lc));
        if (h > kLegScanTop) continue;
        if (h < lower) break;
        // While the two cells are still joined within the slice, the scan is above the crotch. The
        // first slice that separates them is the parting.
        if (joined_in_slice(g, axis, lc, rc)) continue;
        parting = h;
        break;
    }
    if (parting < 0 && fig.assisted) parting = kPartingAssistedDefault;
    // A hips guide overrides the scan. Taking the lift off here makes hips below come out at the
    // guide's height: 0.50 gives a parting of 0.46 with the first set. The range check still
    // applies.
    if (request.guide_set[GuideHips]) parting = normalized_height(f, request.guides[GuideHips]) - prop.hip_lift;
    const bool parted = parting >= lower && parting <= kLegScanTop;
    add_check(report, "the legs part", parted, parting);
    if (!parted) return fail_fit(ctx, "the legs never part below the hips, so there is no pair of legs to rig");
    report.crotch_height = parting * H + f.base;

    // 30: the spine, from the mid-points of the legs up the head path.
    const float meet_h = normalized_height(f, cell_centre(g, meet));
    VoxelPath spine;
    for (int64_t k = 0; k < slices; ++k) {
        // This walk goes upward, the reverse of the scan above, so that the head path, which
        // starts at the meeting cell, continues it.
        const int64_t slice = up_sign > 0 ? k : slices - 1 - k;
        const int64_t lc = L[size_t(slice)], rc = R[size_t(slice)];
        if (lc < 0 || rc < 0) continue;
        const Vec3 mid = mul(add(cell_centre(g, lc), cell_centre(g, rc)), 0.5f);
        const float hm = normalized_height(f, mid);
        // With a parting of 0.46 the spine starts at 0.403. Points at or above the meeting cell
        // are left to the head path.
        if (!(hm >= parting - kSpineBelowParting && hm < meet_h)) continue;
        // The mid-point may fall in the gap between the legs, so its radius is read from a filled
        // cell close by.
        const int64_t near = nearest_filled_cell(g, mid, 3);
        spine.cells.push_back(-1);
        spine.points.push_back(mid);
        spine.heights.push_back(hm);
        spine.radii.push_back(near >= 0 ? B[size_t(near)] : 0.0f);
    }
    // The head path runs to the head's end on the surface and, near it,
    // along the face, where the boundary distance of its cells says nothing
    // of how wide the head is: the torso's width at each of its points is the
    // mean radius of the body's section across up there.
    for (size_t i = 0; i < head_path.points.size(); ++i) {
        float across = 0;
        centre_in_section(g, head_path.points[i], f.up, &across);
        spine.cells.push_back(head_path.cells[i]);
        spine.points.push_back(head_path.points[i]);
        spine.heights.push_back(head_path.heights[i]);
        spine.radii.push_back(across);
    }
    compute_path_lengths(spine);
    if (spine.points.size() <= 5) return fail_fit(ctx, "the torso is too short to run a spine up");

    // 31: the neck, where the torso widens again below its narrowest point.
    std::vector<size_t> cand;
    for (size_t i = 0; i < spine.points.size(); ++i)
        if (spine.heights[i] >= kNeckFrom) cand.push_back(i);
    // Candidates go from the top of the head down; equal heights keep their path order.
    std::stable_sort(cand.begin(), cand.end(), [&](size_t x, size_t y) { return spine.heights[x] > spine.heights[y]; });
    int64_t neck_index = -1, narrowest = -1;
    if (!cand.empty()) {
        // Starting at the widest point within 0.14 of the top keeps the tapering crown from being
        // taken for the neck.
        size_t start = 0;
        for (size_t k = 1; k < cand.size() && spine.heights[cand[0]] - spine.heights[cand[k]] <= kHeadBand; ++k)
            if (spine.radii[cand[k]] > spine.radii[cand[start]]) start = k;
        size_t run = start;
        // Going down, run holds the narrowest point so far, and the first one more than 1.5 times
        // as wide is the neck's base. Radii 5, 4, 3, 4, 5 reach their minimum at 3, pass 4 as
        // below 4.5, and stop at the last 5.
        for (size_t k = start + 1; k < cand.size(); ++k) {
            if (spine.radii[cand[k]] > kWidening * spine.radii[cand[run]]) {
                neck_index = int64_t(cand[k]);
                break;
            }
            if (spine.radii[cand[k]] < spine.radii[cand[run]]) run = k;
        }
        narrowest = int64_t(cand[run]);
    }
    if (neck_index < 0) {
        narrowest = narrowest_between(spine, kNeckFallbackLow, kNeckFallbackHigh);
        if (narrowest < 0) {
            add_check(report, "the torso narrows into a neck", false, 0);
            return fail_fit(ctx, "the torso does not narrow into a neck");
        }
        neck_index = narrowest;
        // The spine is stored from bottom to top, so lower indices lead down to where the body
        // widens. If it doesn't, the narrowest point itself serves.
        for (int64_t i = narrowest - 1; i >= 0; --i)
            if (spine.radii[size_t(i)] > kWidening * spine.radii[size_t(narrowest)]) {
                neck_index = i;
                break;
            }
    }
    add_check(report, "the torso narrows into a neck", true, spine.heights[size_t(narrowest)]);
    const float N = spine.heights[size_t(neck_index)];
    report.neck_height = N * H + f.base;

    const float hips = parting + prop.hip_lift;
    // The spine joints below are set at fractions of N - hips, which has to be positive.
    if (N <= hips) return fail_fit(ctx, "the hips and the neck are at the same height");

    std::array<Vec3, kJoints> j{};
    VoxelPath smooth_spine = spine;
    smooth_polyline(smooth_spine.points, 2);
    // With hips at 0.5 and the neck at 0.8, Spine2 lies at 0.5 + 0.45 * 0.3 = 0.635.
    j[Pelvis] = point_at_height(smooth_spine, hips + prop.pelvis_lift);
    j[Spine1] = point_at_height(smooth_spine, hips + 0.2345f * (N - hips));
    j[Spine2] = point_at_height(smooth_spine, hips + 0.45f * (N - hips));
    j[Spine3] = point_at_height(smooth_spine, hips + 0.6973f * (N - hips));
    j[Neck] = spine.points[size_t(neck_index)];
    j[Head] = add(j[Neck], mul(sub(fig.head.position, j[Neck]), 0.24f));

    // A stride of 0.03 of the height in cells, at least 2: a height of 1.8 and cells of 0.01 give
    // 5.
    const int64_t s = std::max<int64_t>(2, int64_t(0.03f * H / g.cell));
    const LimbEnd* foot_ends[2] = {&fig.left_foot, &fig.right_foot};
    for (int side = 0; side < 2; ++side) {
        VoxelPath leg = legs[side];
        smooth_polyline(leg.points, 2);
        // When no bend is found, the user's ankle guides choose the path point; without either the
        // fit stops.
        int64_t ankle = sharpest_bend(leg, 0.02f, 0.22f, s);
        if (ankle < 0) ankle = nearest_to_ankle_guides(leg.points, request);
        if (ankle < 0) return fail_fit(ctx, "the legs have no ankle to stand a foot on");
        const size_t base = side == 0 ? ThighL : ThighR;
        const Vec3 foot = leg.points[size_t(ankle)];
        // With hips at 0.5, the foot at 0.05 and a fraction of 0.515, the knee is at about 0.268.
        const float K = hips - (hips - normalized_height(f, foot)) * prop.knee_fraction;
        j[base + 1] = point_at_height(leg, K);
        // The hip joint starts straight above the knee; its sideways place is set once the knee
        // has been snapped.
        j[base] = add(j[base + 1], mul(f.up, (hips - K) * H));
        j[base + 2] = foot;
        // With use_guide_ends the traced foot end isn't used, and the ball goes 0.07 of the height
        // forward. Either way it ends up just above the base.
        Vec3 ball = use_guide_ends ? add(foot, mul(f.forward, 0.07f * H))
                                   : add(foot, mul(sub(foot_ends[side]->position, foot), 0.65f));
        j[base + 3] = along(ball, f.up, f.base + 0.008f * H);
    }

    const ArmInputs arm_in{&g, &f, j[Pelvis], j[Neck], fig.median, s};
    for (int side = 0; side < 2; ++side) {
        const size_t base = side == 0 ? ClavicleL : ClavicleR;
        const char* stop = nullptr;
        if (!place_arm(arm_in, arms[side], j[base], j[base + 1], j[base + 2], j[base + 3], &stop))
            return fail_fit(ctx, stop);
    }

    j[Root] = along(j[Pelvis], f.up, f.base);
    // Snapping goes in index order, so the parent that gives the direction already has its new
    // place if it was to be snapped. The joints skipped here keep their constructed positions.
    for (size_t k = 1; k < kJoints; ++k) {
        if (k == Pelvis || k == UpperarmL || k == UpperarmR || k == ThighL || k == ThighR) continue;
        const Vec3 parent = j[size_t(kStandardSkeleton[k].parent)];
        j[k] = snap_to_deepest(g, B, j[k], sub(j[k], parent));
    }
    // The hip joint is narrower or as wide as the knee: a knee 0.1 from the middle puts it at
    // 0.077 with a spread of 0.77.
    for (auto [thigh, calf] : {std::pair{ThighL, CalfL}, std::pair{ThighR, CalfR}})
        j[thigh] = along(j[thigh], f.side, fig.median + (dot(f.side, j[calf]) - fig.median) * prop.thigh_spread);
    // Going upward, each section is cut across the line from a parent already centred.
    for (size_t k : {Spine1, Spine2, Spine3, Neck})
        j[k] = centre_in_section(g, j[k], sub(j[k], j[size_t(kStandardSkeleton[k].parent)]));

    // The largest height difference within a pair, as a fraction of the height: hands 0.09 apart
    // on a figure of 1.8 give 0.05, within the limit of 0.06.
    float e = 0;
    for (auto [l, r] : {std::pair{UpperarmL, UpperarmR}, std::pair{LowerarmL, LowerarmR}, std::pair{HandL, HandR},
                        std::pair{ThighL, ThighR}, std::pair{CalfL, CalfR}, std::pair{FootL, FootR}})
        e = std::max(e, std::fabs(dot(f.up, sub(j[l], j[r]))) / H);
    add_check(report, "left and right agree", e <= kSideAgree, e);
    if (!fig.assisted && e > kSideAgree)
        return fail_fit(ctx, "the two sides of the figure do not match, so the fit cannot be trusted");

    // Both joints of a pair take their mean height, which leaves their sideways and forward
    // positions alone.
    for (auto [l, r] : kLevelPairs) {
        const float mean = (dot(f.up, j[l]) + dot(f.up, j[r])) / 2;
        j[l] = along(j[l], f.up, mean);
        j[r] = along(j[r], f.up, mean);
    }
    // The shoulders get the same distance from the middle. The left one goes to the plus end of
    // side, which fixes the sign of that axis.
    const float w = (std::fabs(dot(f.side, j[UpperarmR]) - fig.median) + std::fabs(dot(f.side, j[UpperarmL]) - fig.median)) / 2;
    j[UpperarmL] = along(j[UpperarmL], f.side, fig.median + w);
    j[UpperarmR] = along(j[UpperarmR], f.side, fig.median - w);

    const float ratio = mirror_fill_ratio(g, f.side, fig.median);
    add_check(report, "mirror symmetric", ratio >= kMirrorRatio, ratio);
    // Just a body whose filled cells mirror well is made symmetric, so a lopsided shape keeps its
    // own sides.
    if (ratio >= kMirrorRatio) {
        auto mirror = [&](const Vec3& p) { return sub(p, mul(f.side, 2 * (dot(f.side, p) - fig.median))); };
        for (auto [l, r] : kLevelPairs) {
            // Left becomes the mean of itself and the mirrored right, and right its exact image:
            // 0.3 and -0.2 around 0 become 0.25 and -0.25.
            j[l] = mul(add(j[l], mirror(j[r])), 0.5f);
            j[r] = mirror(j[l]);
        }
        for (size_t k = Root; k <= Head; ++k) j[k] = along(j[k], f.side, fig.median);
    }

    // Guides come after the levelling and mirroring, which would otherwise average the user's
    // positions away.
    if (request.any_guide_placed()) {
        const auto& gp = request.guides;
        const auto& set = request.guide_set;
        if (set[GuideHead]) j[Head] = gp[GuideHead];
        const Vec3 old_neck = j[Neck];
        if (set[GuideNeck]) j[Neck] = gp[GuideNeck];
        const Vec3 neck_move = sub(j[Neck], old_neck);
        for (int side = 0; side < 2; ++side) {
            const size_t clav = side == 0 ? ClavicleL : ClavicleR, thigh = side == 0 ? ThighL : ThighR;
            const size_t o = size_t(side);  // left guides are odd, right ones the next index
            const Vec3 old_upper = j[clav + 1];
            if (set[GuideShoulderL + o]) j[clav + 1] = gp[GuideShoulderL + o];
            // The clavicle was set 0.12 of the way from neck to shoulder, so it follows each by
            // its share: a neck raised by 0.1 alone lifts it by 0.088.
            j[clav] = add(j[clav], add(mul(sub(j[clav + 1], old_upper), 0.12f), mul(neck_move, 0.88f)));
            if (set[GuideElbowL + o]) j[clav + 2] = gp[GuideElbowL + o];
            if (set[GuideWristL + o]) j[clav + 3] = gp[GuideWristL + o];
            if (set[GuideKneeL + o]) {
                j[thigh + 1] = gp[GuideKneeL + o];
                // The hip joint follows a placed knee sideways and keeps its height.
                j[thigh] = along(j[thigh], f.side, fig.median + (dot(f.side, j[thigh + 1]) - fig.median) * prop.thigh_spread);
            }
            if (set[GuideAnkleL + o]) {
                // The ball moves by the same step as the ankle, so the foot keeps its length and
                // direction.
                const Vec3 move = sub(gp[GuideAnkleL + o], j[thigh + 2]);
                j[thigh + 2] = gp[GuideAnkleL + o];
                j[thigh + 3] = add(j[thigh + 3], move);
            }
        }
        // The hips guide marks the mid-point of the two hip joints, so it comes after the knees
        // have moved them. The pelvis follows up and sideways but not forward, and the root is put
        // under it again.
        if (set[GuideHips]) {
            const Vec3 delta = sub(gp[GuideHips], mul(add(j[ThighL], j[ThighR]), 0.5f));
            j[ThighL] = add(j[ThighL], delta);
            j[ThighR] = add(j[ThighR], delta);
            j[Pelvis] = add(j[Pelvis], add(mul(f.up, dot(f.up, delta)), mul(f.side, dot(f.side, delta))));
            j[Root] = along(j[Pelvis], f.up, f.base);
        }
        report.source = RigSourceUserJoints;
    }

    report.joints = {j[Head],      j[Neck],      mul(add(j[ThighL], j[ThighR]), 0.5f),
                     j[UpperarmL], j[UpperarmR], j[LowerarmL], j[LowerarmR], j[HandL], j[HandR],
                     j[CalfL],     j[CalfR],     j[FootL],     j[FootR]};
    report.placed.fill(1);
    report.centre = along(j[Pelvis], f.side, fig.median);
    // The tightest of four measures, clamped to 0 to 1. A side difference of 0.03 gives 0.5. A low
    // margin is recorded as a check but doesn't stop the fit.
    const float margin = std::clamp(std::min({fig.across, 1 - e / kSideAgree, 1 - fig.head_offset / 0.12f, fig.hands_out / 0.2f}), 0.0f, 1.0f);
    report.margin = margin;
    add_check(report, "passed with room to spare", margin >= kMargin, margin);

    // 46-47: bone frames, x along the limb, and the install.
    std::array<Mat4, kJoints> world;
    for (size_t k = 0; k < kJoints; ++k) {
        const int32_t child = chain_child(k);
        Vec3 aim = child >= 0 ? sub(j[size_t(child)], j[k]) : Vec3{};
        // End joints, and those lying on their child, point away from their parent instead; the
        // root points up.
        if (child < 0 || !(length(aim) > 0))
            aim = k == Root ? f.up : sub(j[k], j[size_t(kStandardSkeleton[k].parent)]);
        const Vec3 x = sm::normalize_or_z(aim);
        // The cross product vanishes when x is parallel to the reference, so a limb within about
        // 25 degrees of forward or backward uses up.
        const Vec3 ref = std::fabs(dot(x, f.forward)) > 0.9f ? f.up : f.forward;
        const Vec3 z = sm::normalize_or_z(sm::cross(x, ref));
        const Vec3 y = sm::cross(z, x);
        Mat4& m = world[k];
        // The columns hold x, y, z and the joint's position, four values each.
        m.m[0] = x.x, m.m[1] = x.y, m.m[2] = x.z, m.m[3] = 0;
        m.m[4] = y.x, m.m[5] = y.y, m.m[6] = y.z, m.m[7] = 0;
        m.m[8] = z.x, m.m[9] = z.y, m.m[10] = z.z, m.m[11] = 0;
        m.m[12] = j[k].x, m.m[13] = j[k].y, m.m[14] = j[k].z, m.m[15] = 1;
    }
    // The install starts here. Old clips go too, as their poses belong to the replaced bones.
    scene.bones.clear();
    for (size_t k = 0; k < kJoints; ++k) {
        Bone b;
        b.name = std::string(kStandardSkeleton[k].name);
        b.parent = kStandardSkeleton[k].parent;
        b.inverse_bind = mat4_inverse(world[k]);
        // The rest pose is relative to the parent, so the parent's world frame is divided out; a
        // root keeps its world frame.
        const Mat4 local = b.parent >= 0 ? mat4_mul(mat4_inverse(world[size_t(b.parent)]), world[k]) : world[k];
        mat4_decompose(local, b.rest.translation, b.rest.rotation, b.rest.scale);
        scene.bones.push_back(std::move(b));
    }
    scene.clips.clear();
    ++scene.revision;
    report.ok = 1;
    // A source set above by placed guides stays.
    if (report.source == 0) report.source = RigSourceFittedBiped;
    report.bone_count = scene.bones.size();
    if (ctx.output) *ctx.output = report;
    return true;
}

}  // namespace fit

}  // namespace tarnwick
