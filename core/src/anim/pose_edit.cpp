/*
 * Edits a skeleton's pose by dragging, turning and swinging joints while weighing their limits,
 * and keeps the state of an editing session. A drag goes from drag_selected through drag_chain and
 * drag_to to solve_comfortably, which calls the limb solver and holds back a result that strains
 * the joints too much. World matrices are recomputed from the local pose after changes, since
 * edits are stored as local rotations. For pins, capture_pin_targets must run before a move and
 * keep_pins after it. Methods given a skeleton first call fits, which restarts the session when
 * the bone count has changed.
 */
#include "tarnwick/anim/pose_edit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tarnwick/rig/joint_limits.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "vec3_ops.h"

namespace tarnwick {

using namespace anim_ops;

// ---- comfort ----

std::array<float, 5> ComfortModel::values(const std::vector<BonePose>& pose, int32_t joint) const {
    // The solver reads these five numbers as room left: lower is worse, and below 0 the joint
    // counts as already past a limit.
    return bone_limit_headroom(*bones_, pose, joint);
}

// Runs the other way from values: a higher score is worse, which is how swing_limb compares it.
float ComfortModel::score(const std::vector<BonePose>& pose, int32_t joint) const {
    return bone_limit_excess(*bones_, pose, joint);
}

bool ComfortModel::correct(std::vector<BonePose>& pose, int32_t joint, const std::vector<BonePose>& reference) const {
    return clamp_bone_to_limits(*bones_, pose, reference, joint);
}

// ---- solver ----

namespace {

// Computes the whole skeleton, and the result describes the pose at that moment only. Call it
// again after changing a rotation, or children of the changed joint will be read at their old
// places.
std::vector<Mat4> worlds_of(const std::vector<Bone>& bones, const std::vector<BonePose>& pose) {
    std::vector<Mat4> w;
    pose_world_matrices(bones, pose, w);
    return w;
}

Vec4 parent_world_rotation(const std::vector<Bone>& bones, const std::vector<Mat4>& w, int32_t joint) {
    const int32_t p = bones[size_t(joint)].parent;
    return p >= 0 && p < joint ? world_rotation(w[size_t(p)]) : quat_identity();
}

// The pole takes precedence over the hinges only when the caller set has_pole. Otherwise it is
// passed along without that priority.
void solve_chain(const std::vector<Bone>& bones, std::vector<BonePose>& pose, std::span<const int32_t> chain,
                 const Vec3& target, const SolveSettings& s) {
    LimbSolveOptions o;
    o.iterations = s.iterations;
    o.tolerance = s.tolerance;
    o.hinges = s.hinges;
    o.pole = s.pole;
    o.pole_wins = s.has_pole;
    solve_limb_chain(bones, chain, target, pose, o);
}

// The rig's hinges for elbows and knees. For a chain the rig does not know
// the joints stay free and the current bend is only the direction to bend
// toward: the limb solver holds an unlimited hinge on its starting world
// axis while the joints above it turn the limb's plane, so hinges about the
// current bends (bend_hinges) keep a turned arm from reaching points that
// are well within its reach.
std::vector<HingeLimit> chain_hinges(const std::vector<Bone>& bones, const std::vector<BonePose>& pose,
                                     std::span<const int32_t> chain, Vec3& proposed_pole, bool& known) {
    std::vector<HingeLimit> hinges;
    known = limb_bend_axis(bones, pose, chain, hinges, proposed_pole);
    if (!known) {
        proposed_pole = chain_pole(bones, pose, chain);
        hinges.assign(chain.size(), HingeLimit{});
    }
    return hinges;
}

// Lays the values out flat, five per joint in chain order, so joint ci starts at ci * 5.
// relax_chain slices its floors by the same layout.
std::vector<float> chain_comfort(const ComfortModel& model, std::span<const int32_t> chain,
                                 const std::vector<BonePose>& pose) {
    std::vector<float> v;
    v.reserve(chain.size() * 5);
    for (int32_t j : chain) {
        const std::array<float, 5> c = model.values(pose, j);
        v.insert(v.end(), c.begin(), c.end());
    }
    return v;
}

// Works out to 1 - (1 - a) * exp(-b) with a held between 0 and 0.999. It starts at a when b is 0
// and approaches 1 without passing it as b grows: soft(0.5, 0.5) is about 0.70.
float soft(float a, float b) { return 1 - std::exp(-(b - std::log(1 - std::min(std::max(a, 0.0f), 0.999f)))); }

// A slack of 0.001 absorbs rounding. Only the shared length is compared, so an empty list of
// floors permits anything.
bool breaks_floor(std::span<const float> values, std::span<const float> floors) {
    for (size_t k = 0; k < values.size() && k < floors.size(); ++k)
        if (values[k] < floors[k] - 0.001f) return true;
    return false;
}

float distance(const Vec3& a, const Vec3& b) { return length(a - b); }

// Pulls the chain's end toward the target one joint at a time, turning each joint as far as its
// floors allow. Unlike a full solve, one joint stopped by its limit doesn't hold back the rest.
// The chain must not be empty.
void relax_chain(const std::vector<Bone>& bones, const ComfortModel& model, std::span<const int32_t> chain,
                 const Vec3& target, std::vector<BonePose>& pose, std::span<const float> floors) {
    for (int sweep = 0; sweep < 10; ++sweep) {
        Vec3 pole;
        bool known = false;
        std::vector<HingeLimit> hinges;
        // The hinge axes are used as world axes, and the turns of the previous sweep may have
        // moved them, so they are fetched again per sweep.
        known = limb_bend_axis(bones, pose, chain, hinges, pole);
        if (!known) hinges.assign(chain.size(), HingeLimit{});
        // Starts one joint above the end, because turning the end joint doesn't move its own
        // position. A chain of three visits 1, then 0.
        for (size_t ci = chain.size() - 1; ci-- > 0;) {
            const int32_t j = chain[ci];
            const std::vector<Mat4> w = worlds_of(bones, pose);
            const Vec3 J = w[size_t(j)].translation();
            const Vec3 E = w[size_t(chain.back())].translation();
            Vec3 g = E - J, o = target - J;
            Vec3 axis;
            float angle;
            if (ci < hinges.size() && hinges[ci].active) {
                const Vec3 a = hinges[ci].axis;
                // A hinge can turn only about its axis, so the parts of both directions along the
                // axis are removed and the signed angle is measured in the remaining plane. With
                // axis Z, from X to Y gives atan2(1, 0), or 90 degrees.
                g = g - a * dot(g, a);
                o = o - a * dot(o, a);
                axis = a;
                angle = std::atan2(dot(a, cross(g, o)), dot(g, o));
            } else {
                const Vec3 a = cross(g, o);
                const float la = length(a);
                // The end already points at the target or directly away from it, or lies on the
                // joint, so the cross product offers no axis.
                if (la <= 1e-9f) continue;
                axis = a * (1 / la);
                angle = std::atan2(la, dot(g, o));
            }
            if (std::fabs(angle) <= 1e-7f) continue;
            // Only this joint's own five floors are checked, since the turn changes no other
            // joint's local rotation.
            const std::span<const float> joint_floors =
                floors.size() >= (ci + 1) * 5 ? floors.subspan(ci * 5, 5) : std::span<const float>();
            auto turned = [&](float f) {
                std::vector<BonePose> c = pose;
                rotate_about_world_axis(bones, c, j, axis, angle * f);
                return c;
            };
            auto allowed = [&](const std::vector<BonePose>& c) {
                const std::array<float, 5> v = model.values(c, j);
                return !breaks_floor(v, joint_floors);
            };
            std::vector<BonePose> full = turned(1);
            if (allowed(full)) {
                pose = std::move(full);
                continue;
            }
            // Halves the interval five times to find the largest permitted share, within 1/32. If
            // the limit lies at 0.6, lo goes 0.5, 0.5625, 0.59375. When even the smallest trial
            // fails, the joint stays as it was.
            float lo = 0, hi = 1;
            for (int step = 0; step < 5; ++step) {
                const float mid = (lo + hi) / 2;
                if (allowed(turned(mid))) lo = mid;
                else hi = mid;
            }
            if (lo > 0) pose = turned(lo);
        }
    }
}

// Solves freely first, sees which comfort values got worse, sets a floor for those, and then
// searches for the farthest point toward the target that respects the floors. Without a model it
// is a plain solve from the current pose.
void solve_comfortably(const std::vector<Bone>& bones, const ComfortModel* model, std::span<const int32_t> chain,
                       const Vec3& target, std::vector<BonePose>& pose, const SolveSettings& settings,
                       const std::vector<BonePose>* reference, bool refine) {
    if (!model) {
        solve_chain(bones, pose, chain, target, settings);
        return;
    }
    // Starting from a reference makes the answer depend on the target and not on earlier drag
    // steps. A reference of the wrong size is ignored.
    const std::vector<BonePose> start = reference && reference->size() == bones.size() ? *reference : pose;
    pose = start;
    solve_chain(bones, pose, chain, target, settings);
    const std::vector<float> S = chain_comfort(*model, chain, start), V = chain_comfort(*model, chain, pose);
    std::vector<float> F(S.size(), -FLT_MAX);
    bool any = false;
    for (size_t k = 0; k < S.size(); ++k) {
        // Floors are set only for values that dropped and ended below 1. The others keep -FLT_MAX,
        // which can't be broken.
        if (!(V[k] < S[k]) || !(V[k] < 1)) continue;
        // A joint already past its limit at the start may stay there but not go further.
        if (S[k] < 0) {
            F[k] = S[k];
        } else {
            const float e = 1 - std::min(1.0f, S[k]);
            // Gives a floor between the start and the free solve, so limits resist gradually
            // instead of stopping dead. From 0.5 down to -0.5, e is 0.5 and the floor is 0.5 *
            // exp(-1), about 0.18.
            F[k] = 1 - soft(e, 1 - V[k] - e);
        }
        any = true;
    }
    // Nothing got worse, so pose keeps the free solve made above.
    if (!any) return;
    const Vec3 e0 = chain_end(bones, start, chain);
    float lo = 0, hi = 1;
    std::vector<BonePose> accepted = start;
    // Bisects along the straight line from the old end position to the target, down to 1/256 of
    // the way. Trials begin from start, not from the last candidate, so they don't build on each
    // other. If all fail, the starting pose is kept.
    for (int i = 0; i < 8; ++i) {
        const float t = (lo + hi) / 2;
        std::vector<BonePose> candidate = start;
        solve_chain(bones, candidate, chain, e0 + (target - e0) * t, settings);
        if (breaks_floor(chain_comfort(*model, chain, candidate), F)) {
            hi = t;
        } else {
            lo = t;
            accepted = std::move(candidate);
        }
    }
    if (refine) {
        const std::vector<float> A = chain_comfort(*model, chain, accepted);
        // Values left free so far now get a floor as well: no worse than the limit at 0, or than
        // their present value if already below it. So 0.4 becomes 0 and -0.2 stays -0.2.
        for (size_t k = 0; k < F.size(); ++k)
            if (F[k] == -FLT_MAX) F[k] = std::min(0.0f, A[k]);
        std::vector<BonePose> relaxed = accepted;
        relax_chain(bones, *model, chain, target, relaxed, F);
        // The relaxed pose is taken only if it brings the end strictly nearer, so refining can't
        // lose ground.
        if (distance(chain_end(bones, relaxed, chain), target) < distance(chain_end(bones, accepted, chain), target))
            accepted = std::move(relaxed);
    }
    pose = std::move(accepted);
}

// An empty chain passes, so callers that need joints test the size themselves.
bool chain_fits(const std::vector<Bone>& bones, std::span<const int32_t> chain) {
    for (int32_t j : chain)
        if (j < 0 || size_t(j) >= bones.size()) return false;
    return true;
}

}  // namespace

Vec4 world_rotation(const Mat4& m) {
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(m, t, r, s);
    return r;
}

// The joint's local rotation acts in its parent's frame, so the world turn is converted with
// conj(p) * a * p before being applied on the left. The joint's own position stays put and its
// children swing around it.
void rotate_about_world_axis(const std::vector<Bone>& bones, std::vector<BonePose>& pose, int32_t joint,
                             const Vec3& axis, float angle) {
    if (joint < 0 || size_t(joint) >= bones.size() || pose.size() != bones.size()) return;
    const std::vector<Mat4> w = worlds_of(bones, pose);
    const Vec4 p = parent_world_rotation(bones, w, joint);
    const Vec4 a = quat_from_axis_angle(axis, angle);
    BonePose& b = pose[size_t(joint)];
    b.rotation = quat_normalize(quat_multiply(quat_multiply(quat_conjugate(p), quat_multiply(a, p)), b.rotation));
}

// Returns the direction in which the second-to-last joint sticks out from the line between its
// neighbours. With A at the origin, B at (0, -1, 0.5) and C at (0, -2, 0), the offset (0, 0, 0.5)
// gives (0, 0, 1). An offset up to a thousandth of the span counts as straight and gives zero.
Vec3 chain_pole(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, std::span<const int32_t> chain) {
    if (chain.size() < 3 || pose.size() != bones.size() || !chain_fits(bones, chain)) return {};
    const std::vector<Mat4> w = worlds_of(bones, pose);
    const Vec3 A = w[size_t(chain[chain.size() - 3])].translation();
    const Vec3 B = w[size_t(chain[chain.size() - 2])].translation();
    const Vec3 C = w[size_t(chain.back())].translation();
    const Vec3 d = C - A;
    const float dd = dot(d, d);
    if (!(dd > 0)) return {};
    const Vec3 p = (B - A) - d * (dot(B - A, d) / dd);
    const float lp = length(p);
    return lp > 0.001f * std::sqrt(dd) ? p * (1 / lp) : Vec3{};
}

// Takes the axis from the bend the pose has now. The first and last entries and nearly straight
// joints stay inactive, and the result has one entry per chain joint even when the input is
// refused.
std::vector<HingeLimit> bend_hinges(const std::vector<Bone>& bones, const std::vector<BonePose>& pose,
                                    std::span<const int32_t> chain) {
    std::vector<HingeLimit> h(chain.size());
    if (chain.size() < 3 || pose.size() != bones.size() || !chain_fits(bones, chain)) return h;
    const std::vector<Mat4> w = worlds_of(bones, pose);
    for (size_t i = 1; i + 1 < chain.size(); ++i) {
        const Vec3 P = w[size_t(chain[i - 1])].translation(), C = w[size_t(chain[i])].translation(),
                   N = w[size_t(chain[i + 1])].translation();
        const Vec3 a = cross(C - P, N - C);
        const float la = length(a);
        if (la > 1e-4f) {
            h[i].active = true;
            h[i].axis = a * (1 / la);
        }
    }
    return h;
}

Vec3 chain_end(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, std::span<const int32_t> chain) {
    if (chain.empty() || !chain_fits(bones, chain)) return {};
    return worlds_of(bones, pose)[size_t(chain.back())].translation();
}

// Solves on pose in place and reports how close the end came. Input that doesn't match gives a
// default answer and leaves pose alone.
DragAnswer drag_to(const std::vector<Bone>& bones, std::span<const int32_t> chain, const Vec3& target,
                   std::vector<BonePose>& pose, const Vec3& pole_hint, bool comfort,
                   const std::vector<BonePose>* reference) {
    if (pose.size() != bones.size() || chain.size() < 2 || !chain_fits(bones, chain)) return {};
    Vec3 proposed;
    bool known = false;
    const std::vector<HingeLimit> hinges = chain_hinges(bones, pose, chain, proposed, known);
    SolveSettings s;
    s.hinges = hinges;
    // A given hint overrides the hinges through has_pole, while the proposed direction does not.
    if (length(pole_hint) > 0) {
        s.pole = pole_hint;
        s.has_pole = true;
    } else {
        s.pole = proposed;
    }
    const ComfortModel model(bones);
    solve_comfortably(bones, comfort ? &model : nullptr, chain, target, pose, s, reference, true);
    const std::vector<Mat4> w = worlds_of(bones, pose);
    float total = 0;
    // Adds up the segment lengths so that success scales with the limb: a chain 0.8 long may miss
    // by 0.008, unless ten times the solver tolerance is more.
    for (size_t i = 1; i < chain.size(); ++i)
        total += distance(w[size_t(chain[i])].translation(), w[size_t(chain[i - 1])].translation());
    DragAnswer a;
    a.distance = distance(w[size_t(chain.back())].translation(), target);
    a.reached = a.distance <= std::max(0.01f * total, 10 * s.tolerance);
    return a;
}

// Tries one step along each world axis, in the order +X, -X, +Y, -Y, +Z, -Z, and reports the share
// of the step the end covered: 1 for all of it, 0 for none. The caller's pose isn't changed.
std::array<float, 6> reach_probe(const std::vector<Bone>& bones, std::span<const int32_t> chain,
                                 const std::vector<BonePose>& pose, float step, bool comfort) {
    std::array<float, 6> out{};
    if (pose.size() != bones.size() || !(step > 0) || chain.size() < 2 || !chain_fits(bones, chain)) return out;
    Vec3 proposed;
    bool known = false;
    const std::vector<HingeLimit> hinges = chain_hinges(bones, pose, chain, proposed, known);
    SolveSettings s;
    s.hinges = hinges;
    s.pole = proposed;
    const ComfortModel model(bones);
    const Vec3 e0 = chain_end(bones, pose, chain);
    static const Vec3 kDirections[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (size_t k = 0; k < 6; ++k) {
        std::vector<BonePose> copy = pose;
        // Refining is switched off, which spares the relaxing sweeps for each of the six trials.
        solve_comfortably(bones, comfort ? &model : nullptr, chain, e0 + kDirections[k] * step, copy, s, &pose, false);
        out[k] = dot(chain_end(bones, copy, chain) - e0, kDirections[k]) / step;
    }
    return out;
}

// ---- PoseEdit ----

void PoseEdit::mark_edit() {
    ++revision;
    differs_from_rest = 1;
    changed = 1;
}

// On a mismatch it restarts from the skeleton's rest pose but still returns false, so the current
// edit is dropped and the next call can go through. An empty pose or an empty skeleton is left
// untouched.
bool PoseEdit::fits(const std::vector<Bone>& bones) {
    if (pose.size() == bones.size()) return true;
    if (!pose.empty() && !bones.empty()) {
        // Re-rigged while posing: the old pose indexes bones that are gone.
        pins.clear();
        pin_targets.clear();
        selected = hovered = -1;
        begin(rest_pose_of(bones));
    }
    return false;
}

// rest becomes a copy of the given pose, so resets go back to where the session began, which need
// not be the skeleton's rest pose. Pins and selection survive, unlike in clear.
void PoseEdit::begin(std::vector<BonePose> start) {
    ++generation;
    pose = std::move(start);
    rest = pose;
    history.clear();
    ++revision;
    reach_error = 0;
    reached = 1;
    differs_from_rest = 0;
    changed = 0;
}

void PoseEdit::clear() {
    ++generation;
    pins.clear();
    pin_targets.clear();
    pose.clear();
    rest.clear();
    history.clear();
    ++revision;
    selected = hovered = -1;
    reach_error = 0;
    reached = 1;
    differs_from_rest = 0;
    changed = 0;
}

bool PoseEdit::set_pose(const std::vector<BonePose>& p) {
    if (pose.empty() || p.size() != pose.size()) return false;
    pose = p;
    mark_edit();
    return true;
}

// Stores a finished solve together with its error. A pose of another size is dropped without
// notice, leaving the previous error and reached values in place.
void PoseEdit::take_solved(const std::vector<BonePose>& p, float error, bool did_reach) {
    if (p.size() != pose.size()) return;
    pose = p;
    reach_error = error;
    reached = did_reach ? 1 : 0;
    mark_edit();
}

// Must be called before the change it is meant to undo, as it stores the pose as it stands. Past
// kHistory entries the oldest goes.
void PoseEdit::push_history() {
    if (pose.empty()) return;
    history.push_back(pose);
    if (history.size() > kHistory) history.erase(history.begin());
}

// Undoing counts as an edit: revision moves on rather than back, so anything watching it sees the
// change.
bool PoseEdit::undo() {
    if (history.empty()) return false;
    pose = std::move(history.back());
    history.pop_back();
    mark_edit();
    return true;
}

// The reset can itself be undone, since the pose is pushed first. mark_edit isn't used because it
// would set differs_from_rest again.
bool PoseEdit::reset_all() {
    if (rest.empty() || !differs_from_rest) return false;
    push_history();
    pose = rest;
    ++revision;
    differs_from_rest = 0;
    changed = 1;
    return true;
}

bool PoseEdit::reset_joint(int32_t j) {
    if (!valid(j) || size_t(j) >= rest.size()) return false;
    push_history();
    pose[size_t(j)] = rest[size_t(j)];
    mark_edit();
    return true;
}

// Stores an undo step, which set_scale and set_translation don't do; their callers must push one
// themselves if they want it. The quaternion is stored as given, not normalized.
bool PoseEdit::set_rotation(int32_t j, const Vec4& q) {
    if (!valid(j)) return false;
    push_history();
    pose[size_t(j)].rotation = q;
    mark_edit();
    return true;
}

bool PoseEdit::set_scale(int32_t j, const Vec3& s) {
    if (!valid(j)) return false;
    pose[size_t(j)].scale = s;
    mark_edit();
    return true;
}

bool PoseEdit::set_translation(int32_t j, const Vec3& t) {
    if (!valid(j)) return false;
    pose[size_t(j)].translation = t;
    mark_edit();
    return true;
}

// The lower bound of 2 matches drag_selected, which refuses chains shorter than that.
void PoseEdit::set_chain_depth(uint32_t n) { chain_depth = std::clamp<uint32_t>(n, 2, 5); }

bool PoseEdit::is_pinned(int32_t j) const { return std::find(pins.begin(), pins.end(), j) != pins.end(); }

// Targets are matched to pins by index, so a call with a valid joint discards them all. keep_pins
// then refuses to work while pins exist until capture_pin_targets runs again.
void PoseEdit::set_pinned(int32_t j, bool on) {
    if (j < 0) return;
    const auto it = std::find(pins.begin(), pins.end(), j);
    if (on && it == pins.end()) pins.push_back(j);
    if (!on && it != pins.end()) pins.erase(it);
    pin_targets.clear();
}

// Pins the listed joints within 12 percent of the height above the floor: for a floor at 0 and
// height 1.8, those at y up to 0.216. It never unpins, and returns true even when no joint was low
// enough.
bool PoseEdit::pin_near_floor(const std::vector<Bone>& bones, std::span<const int32_t> joints, float floor_y,
                              float height) {
    if (bones.empty() || !(height > 0) || !fits(bones)) return false;
    const std::vector<Mat4> w = worlds_of(bones, pose);
    for (int32_t j : joints)
        if (j >= 0 && size_t(j) < w.size() && w[size_t(j)].translation().y <= floor_y + 0.12f * height)
            set_pinned(j, true);
    return true;
}

void PoseEdit::capture_pin_targets(const std::vector<Bone>& bones) {
    pin_targets.clear();
    if (!fits(bones) || pins.empty()) return;
    const std::vector<Mat4> w = worlds_of(bones, pose);
    // An index outside the skeleton still gets an entry, so that targets and pins keep the same
    // length and order.
    for (int32_t j : pins) pin_targets.push_back(size_t(j) < w.size() ? w[size_t(j)] : Mat4{});
}

namespace {

// The chain of `joint` with up to `depth` joints, never reaching above a
// limb's root or into the pelvis chain from below it.
std::vector<int32_t> limb_chain(const std::vector<Bone>& bones, int32_t joint, int32_t depth) {
    std::vector<int32_t> chain = ancestor_chain(bones, joint, depth);
    if (chain.empty()) return chain;
    const std::vector<bool> pelvis = mark_pelvis_chain(bones);
    // Walks back from the joint and cuts up to and including the nearest pelvis bone, so dragging
    // a foot doesn't turn the pelvis. A joint that is itself in the pelvis chain keeps its
    // ancestors.
    if (!pelvis[size_t(joint)]) {
        for (size_t i = chain.size(); i-- > 0;)
            if (pelvis[size_t(chain[i])]) {
                chain.erase(chain.begin(), chain.begin() + ptrdiff_t(i + 1));
                break;
            }
    }
    // The nearest limb root above the joint becomes the first link. The joint itself is skipped,
    // or dragging a limb root would leave a chain of one.
    for (size_t i = chain.size(); i-- > 0;) {
        if (chain[i] == joint) continue;
        if (bones[size_t(chain[i])].is_limb_root()) {
            chain.erase(chain.begin(), chain.begin() + ptrdiff_t(i));
            break;
        }
    }
    return chain;
}

}  // namespace

std::vector<int32_t> PoseEdit::drag_chain(const std::vector<Bone>& bones) const {
    if (selected < 0 || size_t(selected) >= bones.size()) return {};
    return limb_chain(bones, selected, int32_t(chain_depth));
}

// Clamps against the session's starting pose when that has the right size. No undo step is stored,
// and differs_from_rest is left as it was.
bool PoseEdit::correct_joint(const std::vector<Bone>& bones, int32_t j) {
    if (!fits(bones) || !valid(j)) return false;
    const ComfortModel model(bones);
    const std::vector<BonePose> reference = rest.size() == pose.size() ? rest : pose;
    if (!model.correct(pose, j, reference)) return false;
    ++revision;
    changed = 1;
    return true;
}

bool PoseEdit::mirror(const std::vector<Bone>& bones) {
    if (!fits(bones)) return false;
    // Mirroring works on a copy so that a refusal leaves both the pose and the undo history
    // unchanged.
    std::vector<BonePose> copy = pose;
    if (!mirror_pose(bones, copy, selected)) return false;
    push_history();
    pose = std::move(copy);
    mark_edit();
    return true;
}

bool PoseEdit::drag_selected(const std::vector<Bone>& bones, const Vec3& target) {
    if (!fits(bones)) return false;
    const std::vector<int32_t> chain = drag_chain(bones);
    if (chain.size() < 2) return false;
    // The empty hint leaves the bend to the rig or the current pose, and the null reference makes
    // each drag continue from the present pose. No undo step is pushed here.
    const DragAnswer a = drag_to(bones, chain, target, pose, {}, true, nullptr);
    reach_error = a.distance;
    reached = a.reached ? 1 : 0;
    mark_edit();
    return true;
}

std::array<float, 6> PoseEdit::reach_probe(const std::vector<Bone>& bones, float step) {
    if (!fits(bones)) return {};
    // The qualified name is needed because the member function hides the free one.
    return tarnwick::reach_probe(bones, drag_chain(bones), pose, step, true);
}

bool PoseEdit::turn_selected(const std::vector<Bone>& bones, const Vec3& axis, float angle, bool comfort) {
    if (!fits(bones) || !valid(selected) || !(length(axis) > 1e-4f) || angle == 0) return false;
    // Kept so that the limit correction can compare the turned joint with where it was before.
    const std::vector<BonePose> before = pose;
    rotate_about_world_axis(bones, pose, selected, normalize_or_up(axis), angle);
    if (comfort) ComfortModel(bones).correct(pose, selected, before);
    mark_edit();
    return true;
}

// Turns the first joint about the line from it to the third, so the middle joint circles while the
// end stays in place. An elbow can thus be moved without moving the hand.
bool PoseEdit::swing_limb(const std::vector<Bone>& bones, const std::array<int32_t, 3>& joints, float angle,
                          bool comfort) {
    if (!fits(bones) || angle == 0) return false;
    for (int32_t j : joints)
        if (j < 0 || size_t(j) >= bones.size()) return false;
    const std::vector<Mat4> w = worlds_of(bones, pose);
    const Vec3 root = w[size_t(joints[0])].translation(), end = w[size_t(joints[2])].translation();
    const float span = distance(end, root);
    if (!(span > 0)) return false;
    const Vec3 axis = (end - root) * (1 / span);
    const Vec4 W = world_rotation(w[size_t(joints[2])]);
    // Trials start from the unchanged pose, which is replaced only at the end. The end joint's
    // world rotation is restored from its parent's rotation after the swing, as the swing has
    // turned that parent.
    auto swing = [&](float f) {
        std::vector<BonePose> c = pose;
        rotate_about_world_axis(bones, c, joints[0], axis, f);
        const Vec4 p = parent_world_rotation(bones, worlds_of(bones, c), joints[2]);
        c[size_t(joints[2])].rotation = quat_normalize(quat_multiply(quat_conjugate(p), W));
        return c;
    };
    std::vector<BonePose> result = swing(angle);
    if (comfort) {
        const ComfortModel model(bones);
        const float old_score = model.score(pose, joints[0]);
        // The score is compared with the old one, not with zero, so a joint already past its limit
        // can still swing as long as it gets no worse. Six halvings find the share to within 1/64.
        if (model.score(result, joints[0]) > old_score + 0.001f) {
            float lo = 0, hi = 1;
            for (int i = 0; i < 6; ++i) {
                const float mid = (lo + hi) / 2;
                if (model.score(swing(mid * angle), joints[0]) <= old_score + 0.001f) lo = mid;
                else hi = mid;
            }
            if (lo == 0) return false;
            result = swing(lo * angle);
        }
    }
    pose = std::move(result);
    mark_edit();
    return true;
}

// Puts pinned joints back at their captured position and rotation after another joint was moved.
// It refuses when pins and targets differ in number. The moved joint is skipped, or its pin would
// cancel the move.
bool PoseEdit::keep_pins(const std::vector<Bone>& bones, int32_t moved_joint) {
    if (!fits(bones) || pins.size() != pin_targets.size()) return false;
    const std::vector<bool> pelvis = mark_pelvis_chain(bones);
    bool any = false;
    for (size_t i = 0; i < pins.size(); ++i) {
        const int32_t j = pins[i];
        if (j == moved_joint || j < 0 || size_t(j) >= bones.size()) continue;
        const Vec3 T = pin_targets[i].translation();
        std::vector<int32_t> chain = ancestor_chain(bones, j, 3);
        // Pelvis bones are dropped from the chain so that holding a foot bends the leg and doesn't
        // shift the body, which would disturb other pins.
        chain.erase(std::remove_if(chain.begin(), chain.end(), [&](int32_t b) { return b != j && pelvis[size_t(b)]; }),
                    chain.end());
        std::vector<Mat4> w = worlds_of(bones, pose);
        float total = 0;
        for (size_t k = 1; k < chain.size(); ++k)
            total += distance(w[size_t(chain[k])].translation(), w[size_t(chain[k - 1])].translation());
        // The threshold scales with the limb, so rounding alone doesn't start a solve: a leg 0.9
        // long must be off by more than 0.00009.
        const bool moved = distance(w[size_t(j)].translation(), T) > std::max(0.001f, total) * 1e-4f;
        if (moved && chain.size() >= 2) {
            Vec3 proposed;
            bool known = false;
            const std::vector<HingeLimit> hinges = chain_hinges(bones, pose, chain, proposed, known);
            SolveSettings s;
            s.hinges = hinges;
            // The current bend is given priority over the hinges so that a knee keeps pointing the
            // way it does now.
            s.pole = chain_pole(bones, pose, chain);
            s.has_pole = length(s.pole) > 0;
            // A straight leg has no bend to keep, and a knee hinge cannot be
            // bent the right way without one: the rig's bend direction then.
            if (!s.has_pole) s.pole = proposed;
            solve_chain(bones, pose, chain, T, s);
            // The solve turned the parents, and the rotation step below needs their new world
            // rotation.
            w = worlds_of(bones, pose);
        }
        const Vec4 R = world_rotation(pin_targets[i]);
        const Vec4 now = world_rotation(w[size_t(j)]);
        // q and -q are the same rotation, so the absolute dot product is used; 1 means equal.
        const float d = std::fabs(now.x * R.x + now.y * R.y + now.z * R.z + now.w * R.w);
        // After a solve the rotation is rewritten regardless, because the turned parents have
        // carried the joint along.
        if (moved || d < 0.999999f) {
            const Vec4 p = parent_world_rotation(bones, w, j);
            pose[size_t(j)].rotation = quat_normalize(quat_multiply(quat_conjugate(p), R));
            any = true;
        }
    }
    if (any) {
        ++revision;
        changed = 1;
    }
    return any;
}

}  // namespace tarnwick
