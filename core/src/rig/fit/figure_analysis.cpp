// The first half of the biped fit: is the shape a standing two-legged
// figure, and where are its head, feet and hands and which way does it face.
#include <algorithm>
#include <cmath>
#include <limits>

#include "rig/fit/fit_stages.h"
#include "rig/fit/grid_steps.h"
#include "scene/scene_math.h"

namespace tarnwick {

using sm::dot;
using sm::length;
using sm::mul;
using sm::sub;

namespace {

// The cell floor is a hard stop even for a figure with user points, while the fill range below
// refuses only an unassisted one. In a grid of 1,000,000 cells the range accepts 10,000 to 600,000
// filled cells.
constexpr int64_t kLeastFilledCells = 512;
constexpr float kFillLow = 0.01f, kFillHigh = 0.6f;
constexpr int32_t kUserPointShells = 6;
constexpr float kEndSpacing = 0.2f;  // of the diagonal
constexpr int kSamplingPasses = 8;
constexpr float kHeadAtLeast = 0.75f;
constexpr float kGroundAtMost = 0.25f;
constexpr float kFootRadius = 0.24f;  // of the height
constexpr float kHandsAcross = 0.7f;
constexpr float kUprightRatio = 0.6f;
constexpr float kHeadOffMedian = 0.12f;
constexpr float kHandsOut = 0.1f;

// Removes the part of `v` along `f.up`, leaving the horizontal part. This relies on `up` having
// unit length. `forward` and `side` are not read, so it already works once only `up` is known.
Vec3 level(const FitFrame& f, const Vec3& v) { return sub(v, mul(f.up, dot(f.up, v))); }

// The filled cell with the greatest finite value strictly above `above`, or -1.
int64_t greatest_cell(const ShapeGrid& g, const std::vector<float>& field, float above) {
    // `field` needs one entry per grid cell, so callers rule out an empty field first. On equal
    // values the lowest cell index wins, because the comparison is strict.
    int64_t best = -1;
    float best_value = above;
    for (size_t c = 0; c < g.cells.size(); ++c) {
        if (g.cells[c] == ShapeOutside) continue;
        const float v = field[c];
        if (std::isfinite(v) && v > best_value) {
            best_value = v;
            best = int64_t(c);
        }
    }
    return best;
}

}  // namespace

Vec3 axis_unit(int axis, float sign) {
    return axis == 0 ? Vec3{sign, 0, 0} : axis == 1 ? Vec3{0, sign, 0} : Vec3{0, 0, sign};
}

// Farthest-point sampling over the solid. Each pass takes the cell farthest from all seeds, then
// seeds the whole path back to them, so a later end must lie far from the limbs already traced and
// not merely from their tips. `first_cell` itself is not returned; the caller adds it.
std::vector<LimbEnd> sample_limb_ends(const ShapeGrid& g, int64_t first_cell, float diagonal,
                                      const AutorigRequest& request) {
    std::vector<LimbEnd> ends;
    if (first_cell < 0 || size_t(first_cell) >= g.cells.size()) return ends;
    std::vector<int64_t> seeds{first_cell};
    std::vector<float> field = geodesic_distance(g, seeds, 0, request.cancel, request.cancel_user);
    // Bounds the walk back to the seeds: a grid of 100 x 50 x 200 cells allows 4 * 350 = 1400
    // cells per path, counting the end itself.
    const size_t cap = 4 * size_t(g.nx + g.ny + g.nz);
    for (int pass = 0; pass < kSamplingPasses && !field.empty(); ++pass) {
        // With a diagonal of 2, a new end must be more than 0.4 from every seed; when none is, the
        // sampling is finished.
        const int64_t c = greatest_cell(g, field, kEndSpacing * diagonal);
        if (c < 0) break;
        // The stored distance is to the seeds of this pass, so values from different passes do not
        // share one origin.
        ends.push_back({cell_centre(g, c), c, field[size_t(c)]});
        int64_t at = c;
        seeds.push_back(at);
        // Descends the distance field to a seed, where it is 0. Each step needs a strictly smaller
        // neighbour, so the walk cannot circle.
        for (size_t step = 1; step < cap && field[size_t(at)] > 0; ++step) {
            int64_t next = -1;
            float value = field[size_t(at)];
            fit::for_each_neighbour(g, at, [&](int64_t n, float) {
                if (fit::solid(g, n) && field[size_t(n)] < value) {
                    value = field[size_t(n)];
                    next = n;
                }
            });
            if (next < 0) break;
            at = next;
            seeds.push_back(at);
        }
        field = geodesic_distance(g, seeds, 0, request.cancel, request.cancel_user);
    }
    return ends;
}

// Scores each pair by its horizontal spread, times `weight`, less the horizontal distance from its
// midpoint to `head_ground`, both as shares of the height. With height 2, spread 1 and offset 0.1,
// weight 1 gives 0.45 and weight 0 gives -0.05. `head_ground` must already be levelled. The result
// has `i` < `j`, and callers read a negative `i` as no pair.
EndPair best_end_pair(const FitFrame& frame, const Vec3& head_ground, const std::vector<LimbEnd>& ends,
                      bool ground_only, float weight) {
    EndPair best;
    float best_score = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < ends.size(); ++i) {
        for (size_t j = i + 1; j < ends.size(); ++j) {
            if (ground_only && (normalized_height(frame, ends[i].position) > kGroundAtMost ||
                                normalized_height(frame, ends[j].position) > kGroundAtMost))
                continue;
            const Vec3 d = sub(ends[i].position, ends[j].position);
            const float spread = length(level(frame, d));
            const Vec3 mid = mul(sm::add(level(frame, ends[i].position), level(frame, ends[j].position)), 0.5f);
            const float offset = length(sub(mid, head_ground));
            const float score = weight * spread / frame.height - offset / frame.height;
            if (score > best_score) {
                best_score = score;
                best = {int32_t(i), int32_t(j), score};
            }
        }
    }
    return best;
}

namespace fit {

// Works in a fixed order, as each stage needs the one before: grid, deepest cell, limb ends, up
// axis, head, feet, hands, facing, then left and right. Measurements go to the report before they
// are judged, so a refused figure still shows the value that failed. `fig.assisted` waives the
// fill and proportion limits, but not the need for five ends, two feet and two hands.
bool analyse_figure(const Scene& scene, FitContext& ctx, const AutorigRequest& request, bool use_guide_ends,
                    Figure& fig) {
    AutorigReport& report = ctx.report;
    if (scene.positions.empty() || scene.indices.size() < 3)
        return fail_fit(ctx, "the file carries no geometry to fit a skeleton into");

    // Clamping before the cast keeps a huge unsigned request from turning negative. One above the
    // maximum is kept so that an excessive request still reads as excessive.
    const int32_t resolution = int32_t(std::min<uint32_t>(request.resolution, uint32_t(kShapeGridMaxResolution + 1)));
    fig.grid = fill_shape_grid(scene, resolution, request.cancel, request.cancel_user);
    const ShapeGrid& g = fig.grid;
    if (g.cells.empty()) return fail_fit(ctx, "the mesh could not be voxelised");

    int64_t filled = 0;
    for (uint8_t c : g.cells) filled += c != ShapeOutside;
    const float fill = float(double(filled) / double(g.cells.size()));
    const bool fill_ok = fill >= kFillLow && fill <= kFillHigh;
    add_check(report, "solid fill", fill_ok, fill);
    if (filled < kLeastFilledCells) return fail_fit(ctx, "the mesh encloses no volume to fit a skeleton into");

    std::vector<Vec3> guide_ends;
    const size_t end_guides[] = {GuideHead, GuideWristL, GuideWristR, GuideAnkleL, GuideAnkleR};
    if (use_guide_ends && std::all_of(std::begin(end_guides), std::end(end_guides),
                                      [&](size_t k) { return request.guide_set[k] != 0; }))
        for (size_t k : end_guides) guide_ends.push_back(request.guides[k]);
    // Five or more landmarks win over the guides. The guides count as ends only when all five are
    // set, so `guide_ends` holds five points or none.
    const std::vector<Vec3>& chosen = request.landmarks.size() >= 5 ? request.landmarks : guide_ends;
    fig.assisted = request.any_guide_placed() || chosen.size() >= 5;
    if (!fig.assisted && !fill_ok) return fail_fit(ctx, "the mesh is not a solid figure");

    fig.boundary = boundary_distance(g, request.cancel, request.cancel_user);
    if (fig.boundary.empty() || request.cancelled()) return fail_fit(ctx, "cancelled");
    const std::vector<float>& B = fig.boundary;

    // The filled cell deepest inside the solid; limb ends are then sought as the cells farthest
    // from it.
    const int64_t core = greatest_cell(g, B, 0.0f);
    if (core < 0) return fail_fit(ctx, "the mesh has no interior to hang a skeleton in");
    const Bounds& b = scene.bounds;
    fig.diagonal = length(Vec3{b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z});

    const std::vector<float> from_core = geodesic_distance(g, {core}, 0, request.cancel, request.cancel_user);
    if (from_core.empty()) return fail_fit(ctx, "cancelled");
    // The farthest cell from the core starts the sampling. If no cell has a positive finite
    // distance, the core stands in for it.
    int64_t first = greatest_cell(g, from_core, 0.0f);
    if (first < 0) first = core;
    std::vector<LimbEnd> sampled = sample_limb_ends(g, first, fig.diagonal, request);
    std::vector<LimbEnd> ends;
    // The sampler's first pass measures from `first`, so `sampled[0].distance` is the path between
    // the two ends and serves for both. Without samples, the distance from the core is used.
    ends.push_back({cell_centre(g, first), first, sampled.empty() ? from_core[size_t(first)] : sampled[0].distance});
    ends.insert(ends.end(), sampled.begin(), sampled.end());

    if (chosen.size() >= 5) {
        std::vector<LimbEnd> user;
        for (const Vec3& p : chosen) {
            const int64_t c = nearest_filled_cell(g, p, kUserPointShells);
            if (c < 0) continue;
            // A point the core cannot reach gets distance 0 and so sorts last below. Order matters
            // because the search for up reads only the first five ends.
            const float d = from_core[size_t(c)];
            user.push_back({cell_centre(g, c), c, std::isfinite(d) ? d : 0.0f});
        }
        std::stable_sort(user.begin(), user.end(), [](const LimbEnd& x, const LimbEnd& y) { return x.distance > y.distance; });
        // Points with no filled cell nearby were dropped above. If fewer than five remain, the
        // sampled ends stay in use and `report.source` is left alone.
        if (user.size() >= 5) {
            ends = std::move(user);
            report.source = request.any_guide_placed() ? RigSourceUserJoints : RigSourceUserPoints;
        }
    }
    report.limb_end_count = uint32_t(ends.size());
    report.limb_ends.clear();
    for (const LimbEnd& e : ends) report.limb_ends.push_back(e.position);
    if (request.cancelled()) return fail_fit(ctx, "cancelled");

    add_check(report, "five limb ends", ends.size() >= 5, float(ends.size()));
    if (ends.size() < 5) return fail_fit(ctx, "the mesh has fewer than five limb ends, so it is not a figure");

    // Up: the axis that puts two ends low, two in the middle and one on top.
    bool found = false;
    float best_score = 0;
    FitFrame& frame = fig.frame;
    const Vec3 bmin{b.min_x, b.min_y, b.min_z}, bmax{b.max_x, b.max_y, b.max_z};
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            const Vec3 a = axis_unit(axis, sign);
            const float p0 = dot(a, bmin), p1 = dot(a, bmax);
            // For a negative sign the projections swap order, so the lower one is taken as base:
            // bounds 0 to 2 along -y project to 0 and -2, giving `lo` -2 and `extent` 2.
            const float lo = std::min(p0, p1), extent = std::max(p0, p1) - lo;
            if (!(extent > 0)) continue;
            float h[5];
            for (int k = 0; k < 5; ++k) h[k] = (dot(a, ends[size_t(k)].position) - lo) / extent;
            std::sort(h, h + 5);
            // Sorted heights 0, 0.02, 0.5, 0.5, 1 score 0.98 + 0.48 = 1.46. The same figure upside
            // down has 0, 0.5, 0.5, 0.98, 1 and scores only 0.5 + 0.
            const float score = (h[4] - h[1]) + (h[2] - h[1]);
            if (!found || score > best_score) {
                found = true;
                best_score = score;
                frame.up = a;
                frame.base = lo;
                frame.height = extent;
            }
        }
    }
    if (!found) return fail_fit(ctx, "the mesh has no extent to stand it up along");
    report.height = frame.height;

    // Highest first: the front is the head, and removing it keeps it out of the foot and hand
    // pairs. In what remains, a later index is never higher, so `feet.j` below is the lower foot.
    std::stable_sort(ends.begin(), ends.end(), [&](const LimbEnd& x, const LimbEnd& y) {
        return normalized_height(frame, x.position) > normalized_height(frame, y.position);
    });
    fig.head = ends.front();
    ends.erase(ends.begin());
    const Vec3 head_ground = level(frame, fig.head.position);
    const float head_h = normalized_height(frame, fig.head.position);
    add_check(report, "an end above the shoulders", head_h >= kHeadAtLeast, head_h);
    // A placed head guide excuses a low head, but landmarks alone do not.
    if (head_h < kHeadAtLeast && !request.guide_set[GuideHead])
        return fail_fit(ctx, "no limb end sits above the shoulders, so the figure has no head");

    // Weight 0 ignores how far apart the feet are: the low pair whose midpoint lies most nearly
    // under the head wins.
    const EndPair feet = best_end_pair(frame, head_ground, ends, true, 0);
    add_check(report, "two ends on the ground", feet.i >= 0,
              feet.i >= 0 ? normalized_height(frame, ends[size_t(feet.j)].position) : 1.0f);
    if (feet.i < 0) return fail_fit(ctx, "fewer than two limb ends reach the ground, so the figure has no legs");
    const LimbEnd foot_a = ends[size_t(feet.i)], foot_b = ends[size_t(feet.j)];
    // `j` goes first because it is the larger index; erasing `i` first would shift the end that
    // `j` names. Both feet were copied out beforehand.
    ends.erase(ends.begin() + feet.j);
    ends.erase(ends.begin() + feet.i);

    // Hands may be at any height, so weight 1 favours a wide pair. With exactly five ends only two
    // are left here, and they are the only candidate.
    const EndPair hands = best_end_pair(frame, head_ground, ends, false, 1);
    add_check(report, "two free ends", hands.i >= 0, float(ends.size()));
    if (hands.i < 0) return fail_fit(ctx, "the figure has no pair of free limb ends, so it has no arms");
    const LimbEnd hand_a = ends[size_t(hands.i)], hand_b = ends[size_t(hands.j)];
    const Vec3 hand_axis = sm::normalize_or_z(level(frame, sub(hand_a.position, hand_b.position)));

    // Facing: from the middle of each foot's ground cells towards its end.
    Vec3 toes{0, 0, 0};
    // For a height of 1.8 this is 0.432, measured horizontally around the foot's end. Only cells
    // in the lowest quarter of the figure are averaged.
    const float reach = kFootRadius * frame.height;
    for (const LimbEnd* f : {&foot_a, &foot_b}) {
        Vec3 sum{0, 0, 0};
        uint64_t count = 0;
        for (size_t c = 0; c < g.cells.size(); ++c) {
            if (g.cells[c] == ShapeOutside) continue;
            const Vec3 p = cell_centre(g, int64_t(c));
            if (normalized_height(frame, p) > kGroundAtMost) continue;
            if (length(level(frame, sub(p, f->position))) > reach) continue;
            sum = sm::add(sum, p);
            ++count;
        }
        if (count == 0) continue;
        const Vec3 mean = mul(sum, 1.0f / float(count));
        // Each foot adds a unit direction, so a longer foot has no more say. Feet pointing exactly
        // opposite ways cancel, which the length test below refuses.
        toes = sm::add(toes, sm::normalize_or_z(level(frame, sub(f->position, mean))));
    }
    if (!(length(toes) > 0))
        return fail_fit(ctx, "the feet have no length, so which way the figure faces cannot be measured");
    frame.forward = sm::normalize_or_z(toes);
    // With up along y and forward along z this gives x. A larger side coordinate means the
    // figure's left, which the hand and foot assignment below relies on.
    frame.side = sm::normalize_or_z(sm::cross(frame.up, frame.forward));
    report.up = frame.up;
    report.forward = frame.forward;
    report.side = frame.side;

    // The order of the two hands is arbitrary at this point, so the sign of their axis means
    // nothing and is dropped.
    fig.across = std::fabs(dot(hand_axis, frame.side));
    add_check(report, "hands lie across the body", fig.across > kHandsAcross, fig.across);
    if (!fig.assisted && fig.across <= kHandsAcross)
        return fail_fit(ctx, "the two free limb ends do not lie across the body, so they are not hands");

    const bool hand_a_left = side_coordinate(frame, hand_a.position) >= side_coordinate(frame, hand_b.position);
    fig.left_hand = hand_a_left ? hand_a : hand_b;
    fig.right_hand = hand_a_left ? hand_b : hand_a;
    const bool foot_a_left = side_coordinate(frame, foot_a.position) >= side_coordinate(frame, foot_b.position);
    fig.left_foot = foot_a_left ? foot_a : foot_b;
    fig.right_foot = foot_a_left ? foot_b : foot_a;

    // A figure 1.8 tall, 1.5 wide and 0.3 deep has a diagonal of about 2.36 and a ratio of about
    // 0.76, which passes.
    const float upright = fig.diagonal > 0 ? frame.height / fig.diagonal : 0.0f;
    add_check(report, "upright proportions", upright >= kUprightRatio, upright);
    if (!fig.assisted && upright < kUprightRatio)
        return fail_fit(ctx, "the figure is wider than it is tall, so it is not a standing biped");

    auto sc = [&](const LimbEnd& e) { return side_coordinate(frame, e.position); };
    // The head is left out of this average, so that its own offset can be tested against the line
    // the hands and feet define.
    fig.median = (sc(fig.right_hand) + sc(fig.left_hand) + sc(fig.left_foot) + sc(fig.right_foot)) / 4;
    fig.head_offset = std::fabs(sc(fig.head) - fig.median) / frame.height;
    add_check(report, "head on the median", fig.head_offset <= kHeadOffMedian, fig.head_offset);
    if (!fig.assisted && fig.head_offset > kHeadOffMedian)
        return fail_fit(ctx, "the highest limb end is off to one side, so it is not a head");
    // The smaller of the two offsets is kept, so both hands must be out: at height 1.8, each at
    // least 0.18 from the median.
    fig.hands_out =
        std::min(std::fabs(sc(fig.right_hand) - fig.median), std::fabs(sc(fig.left_hand) - fig.median)) / frame.height;
    add_check(report, "hands out to the sides", fig.hands_out >= kHandsOut, fig.hands_out);
    if (!fig.assisted && fig.hands_out < kHandsOut)
        return fail_fit(ctx, "the free limb ends are not out to the sides, so they are not arms");
    return true;
}

}  // namespace fit

// The analysis takes the scene as const and fills `figure`; joints are placed only after it
// succeeds, so a shape it refuses leaves the scene as it was.
bool fit_biped(Scene& scene, AutorigReport* output, const AutorigRequest& request, bool use_guide_ends) {
    FitContext context;
    context.output = output;
    fit::Figure figure;
    if (!fit::analyse_figure(scene, context, request, use_guide_ends, figure)) return false;
    return fit::place_joints(scene, context, request, use_guide_ends, figure);
}

}  // namespace tarnwick
