/*
 * Turns presses, moves and releases of the pointer into edits of a skeleton's pose, and tells what
 * lies under the pointer. begin_pose_drag picks what was pressed and stores a variant with its
 * start values in PoseHandles, drag_pose sends each move to the function for that variant, and
 * end_pose_drag clears this state. Joint drags and turns change the edited pose at once, but a
 * limb's reach is asked of a solver and finished in limb_solve_landed. The marks are cached pane
 * pixels, so they are laid out again after the pose, selection, pane size or view changes.
 */
#include "viewer_window/rig/pose_handles.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/joint_points.h"
#include "viewer_window/rig/joint_tools.h"
#include "viewer_window/rig/pose_solve.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kMarkPick = 15;     // pixels
constexpr float kKnobPick2 = 81;    // 9 pixels, squared
constexpr float kTwistRadius = 62;  // pixels around the selected joint's mark
// Half the ring's width: with a radius of 62, presses from 53 to 71 pixels away from the mark are
// on the ring.
constexpr float kTwistBand = 9;

float distance2(float ax, float ay, float bx, float by) { return (ax - bx) * (ax - bx) + (ay - by) * (ay - by); }

// A zero or non-finite length gives the zero vector instead of NaN components; limb_ring relies on
// that to notice a limb whose ends coincide.
Vec3 unit(const Vec3& v) {
    const float l = vec::length(v);
    return l > 0 && std::isfinite(l) ? vec::mul(v, 1 / l) : Vec3{};
}

Vec3 view_direction(const Camera& c) { return normalize_or_up(vec::sub(c.target, c.eye)); }

Ray pointer_ray(const Camera& c, uint32_t w, uint32_t h, float x, float y) {
    Ray r = camera_ray_through_pixel(c, w, h, x, y);
    r.direction = unit(r.direction);
    return r;
}

bool valid_bone(const ViewerState& s, int32_t b) { return b >= 0 && size_t(b) < s.scene.bones.size(); }

// Brings an angle into (-pi, pi]. Drags subtract two atan2 results, and crossing the seam would
// otherwise look like almost a full turn: from 3.1 to -3.1 the difference is -6.2, which becomes
// about 0.083.
float wrap_angle_pi(float a) {
    while (a > kPi) a -= 2 * kPi;
    while (a <= -kPi) a += 2 * kPi;
    return a;
}

// The counter is part of pose_key, so each counted edit gives another key, and clearing
// requested_key keeps the last request from standing for the new pose.
void pose_changed(PoseHandles& pose, PaneFrameState& frame) {
    ++pose.counter;
    frame.requested_key = 0;
}

// The edit of the selected joint carried onto the other side.
void mirror_edit(const Scene& scene, PoseEdit& edit) {
    // Mirrored on a copy, so that when mirror_pose reports failure the edit keeps its one-sided
    // result untouched.
    std::vector<BonePose> copy = edit.pose;
    if (mirror_pose(scene.bones, copy, edit.selected)) edit.set_pose(copy);
}

// Whether a press on handle `handle` of the held joint's rings starts their
// drag. The held joint's own mark stays the free turn's (a ring seen nearly
// edge-on crosses it); the rings win over the other marks they cross, but
// the centre of the size stems gives way to another joint's mark.
bool ring_press_taken(const ViewerState& s, int32_t handle, float x, float y) {
    const int32_t mark = joint_mark_at(s, x, y), held = s.handles.selected_bone;
    if (handle == 3) return mark < 0 || mark == held;
    return mark != held;
}

// Zero stands for bounds that are invalid or not finite. limb_handles takes it as no size to draw
// with and returns no handles.
float bounds_diagonal(const ViewerState& s) {
    const Bounds& b = s.scene.bounds;
    const float d = b.valid() ? vec::length(Vec3{b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z}) : 0.0f;
    return std::isfinite(d) ? d : 0.0f;
}

Vec3 world_axis(int32_t axis) { return {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f}; }

// The chain's flags are indexed with a check of their own, as their count is not compared with the
// skeleton's anywhere here.
bool on_pelvis_chain(const ViewerState& s, int32_t bone) {
    const std::vector<bool>& chain = skeleton_facts(s).pelvis_chain;
    return bone >= 0 && size_t(bone) < chain.size() && chain[size_t(bone)];
}

}  // namespace

// Makes the edited pose fit the skeleton before a caller indexes it by bone. A pose of the right
// size is kept as it is, so calling this on every move is harmless; any other size is replaced by
// the rest pose, and a selection outside the skeleton becomes -1. It fails only for a skeleton
// without bones.
bool ensure_edited_pose(const std::vector<Bone>& bones, int32_t selected, PoseEdit& e) {
    if (bones.empty()) return false;
    if (e.pose.size() != bones.size()) {
        std::vector<BonePose> rest;
        rest.reserve(bones.size());
        for (const Bone& b : bones) rest.push_back(b.rest);
        e.begin(std::move(rest));
        e.selected = selected >= 0 && size_t(selected) < bones.size() ? selected : -1;
    }
    return true;
}

// The places are the translation parts of the bones' world matrices, in bone order. Callers that
// index the result by bone compare its size with the skeleton's first, or check the index.
std::vector<Vec3> joint_points(const ViewerState& s) {
    std::vector<Mat4> world;
    bone_points(s, world);
    std::vector<Vec3> out;
    out.reserve(world.size());
    for (const Mat4& m : world) out.push_back(m.translation());
    return out;
}

bool joints_drawable(const ViewerState& s) {
    const PoseEdit& e = s.handles.pose.edit;
    return !e.pose.empty() && e.pose.size() == s.scene.bones.size() && e.differs_from_rest != 0;
}

// Most hit tests and drags here come through this gate, so turning a mode off also stops its
// handles from taking presses.
bool joint_marks_active(const ViewerState& s) {
    if (s.content_kind != ContentKind::model || s.handles.manual_rig || s.scene.bones.empty()) return false;
    // The pose handles' own mode, posing from the pose card, the pose pane
    // mode or the joints being adjusted.
    return s.handles.pose.pose_mode || s.pose_session.active || s.scene_state.pane_mode == pane_modes::kPose ||
           s.rig.manual_placement;
}

// Callable on a const state because the marks and the knob are only a cache of the view. An empty
// pane leaves them cleared, and the hit tests then find nothing.
void relayout_joint_marks(const ViewerState& s, const PoseHandles& p, uint32_t w, uint32_t h) {
    p.marks.clear();
    p.knob = JointMark{};
    if (w == 0 || h == 0) return;
    const Camera camera = view_camera_for(s, w, h);
    // Joints above the pelvis and chain ends (unless held) have no mark.
    const std::vector<bool> marked = marked_joints(s);
    for (const Vec3& point : joint_points(s)) {
        JointMark m;
        m.shown = project_to_pixel(camera, w, h, point, m.x, m.y);
        m.depth = vec::length(vec::sub(point, camera.eye));
        // The number of marks pushed so far is the index of the bone at hand. A joint without a
        // mark is still pushed, only not shown, so that a mark's index stays its bone's index
        // everywhere.
        if (p.marks.size() < marked.size() && !marked[p.marks.size()]) m.shown = false;
        p.marks.push_back(m);
    }
    const int32_t sel = s.handles.selected_bone;
    if (sel >= 0 && size_t(sel) < p.marks.size()) p.knob = p.marks[size_t(sel)];
}

namespace {

// The mark under the pointer: the selected joint's knob within its own
// 3 px first, else the nearest mark within 15 px (the nearer to the eye of
// two as near), or, when `current` is among the marks there, the one after
// it, so that presses step through a cluster.
int32_t mark_under(const ViewerState& s, float x, float y, int32_t current) {
    if (!joint_marks_active(s)) return -1;
    const PoseHandles& p = s.handles.pose;
    const int32_t sel = s.handles.selected_bone;
    // Nine is 3 pixels squared. This test comes before the stepping, so a press right on the
    // selected joint keeps it instead of moving on through the cluster, and begin_pose_drag can
    // see that the held joint was pressed again.
    if (sel >= 0 && size_t(sel) < p.marks.size() && p.knob.shown && distance2(p.knob.x, p.knob.y, x, y) <= 9)
        return sel;
    std::vector<ui::JointPoint> points;
    points.reserve(p.marks.size());
    // Hidden marks are passed along too, flagged 0, since leaving them out would shift the index
    // that comes back.
    for (const JointMark& m : p.marks) points.push_back(ui::JointPoint{m.x, m.y, m.depth, uint8_t(m.shown ? 1 : 0)});
    return ui::pick_joint(points, x, y, kMarkPick, current);
}

}  // namespace

// Passing -1 turns the stepping off: hovering and the tests for who takes a press need the mark
// that is there, not the next one.
int32_t joint_mark_at(const ViewerState& s, float x, float y) { return mark_under(s, x, y, -1); }

bool on_twist_ring(const ViewerState& s, float x, float y) {
    const PoseHandles& p = s.handles.pose;
    const int32_t sel = s.handles.selected_bone;
    if (p.handle_kind != Pose_Handle_Turn || sel < 0 || size_t(sel) >= p.marks.size() || !p.marks[size_t(sel)].shown)
        return false;
    const JointMark& m = p.marks[size_t(sel)];
    return std::fabs(std::sqrt(distance2(m.x, m.y, x, y)) - kTwistRadius) <= kTwistBand;
}

// Finds the circle on which the middle joint can swing while the limb's two ends stay put. The
// axis runs from the first joint to the last, the centre is the foot of the perpendicular from the
// middle joint, and the knob lies outside that joint by 0.6 of the upper length. With joints at
// (0,0,0), (3,4,0) and (6,0,0), upper is 5, the centre (3,0,0), the bend 4 and the knob (3,7,0).
bool limb_ring(const ViewerState& s, LimbRing& ring) {
    static const char* const limbs[4][3] = {{"upperarm_l", "lowerarm_l", "hand_l"},
                                            {"upperarm_r", "lowerarm_r", "hand_r"},
                                            {"thigh_l", "calf_l", "foot_l"},
                                            {"thigh_r", "calf_r", "foot_r"}};
    const int32_t sel = s.handles.selected_bone;
    if (!valid_bone(s, sel)) return false;
    for (const auto& names : limbs) {
        std::array<int32_t, 3> j{};
        for (size_t k = 0; k < 3; ++k) j[k] = s.scene.find_bone(names[k]);
        // The ring belongs to the middle and the last joint only; with the first one selected, as
        // upperarm_l, no limb matches and there is no ring.
        if (j[0] < 0 || j[1] < 0 || j[2] < 0 || (sel != j[1] && sel != j[2])) continue;
        const std::vector<Vec3> points = joint_points(s);
        if (points.size() != s.scene.bones.size()) return false;
        const Vec3 a = points[size_t(j[0])], b = points[size_t(j[1])], c = points[size_t(j[2])];
        const float upper = vec::length(vec::sub(b, a));
        const Vec3 axis = unit(vec::sub(c, a));
        if (!(upper > 0) || vec::length(axis) == 0) return false;
        const Vec3 centre = vec::add(a, vec::mul(axis, vec::dot(vec::sub(b, a), axis)));
        const Vec3 out = vec::sub(b, centre);
        const float bend = vec::length(out);
        // The bend divides below, and a nearly straight limb gives no clear direction for the
        // knob. In the example of an upper length of 5, a bend of 0.15 or less is refused.
        if (!(bend > 0.03f * upper)) return false;  // a straight limb has no ring
        ring.joints = j;
        ring.a = a, ring.b = b, ring.c = c, ring.axis = axis, ring.centre = centre;
        ring.knob = vec::add(b, vec::mul(out, 0.6f * upper / bend));
        return true;
    }
    return false;
}

// Gives the knob in the first two values and the middle joint in the last two. Both must project;
// after a false return the values may be half written and must not be used.
bool limb_ring_screen(const ViewerState& s, uint32_t w, uint32_t h, std::array<float, 4>& out) {
    LimbRing ring;
    if (w == 0 || h == 0 || !limb_ring(s, ring)) return false;
    const Camera camera = view_camera_for(s, w, h);
    return project_to_pixel(camera, w, h, ring.knob, out[0], out[1]) &&
           project_to_pixel(camera, w, h, ring.b, out[2], out[3]);
}

bool on_ring_knob(const ViewerState& s, uint32_t w, uint32_t h, float x, float y) {
    std::array<float, 4> screen{};
    if (!limb_ring_screen(s, w, h, screen)) return false;
    const float knob_d2 = distance2(screen[0], screen[1], x, y);
    if (knob_d2 > kKnobPick2) return false;
    const int32_t mark = joint_mark_at(s, x, y);
    if (mark < 0) return true;
    const JointMark& m = s.handles.pose.marks[size_t(mark)];
    // A joint's mark takes the press only when it is strictly nearer than the knob; at equal
    // distance the knob keeps it.
    return !(distance2(m.x, m.y, x, y) < knob_d2);
}

// Mixes what the drawn pose depends on into one number for comparing. Joint 5, scene revision 2
// and counter 3 with no pending change give 0x200000503. The parts can overlap, so the key cannot
// be taken apart again, and a selection of -1 sets all the joint's bits.
uint64_t pose_key(const ViewerState& s) {
    const PoseHandles& p = s.handles.pose;
    const uint64_t joint = uint64_t(int64_t(s.handles.selected_bone));
    uint64_t key = (joint ^ (s.scene.revision << 24)) << 8;
    if (p.edit.changed) key ^= uint64_t(1) << 63;
    return key ^ p.counter;
}

// Both parts are needed: a press on empty space clears chosen_flag but leaves selected_bone, so
// the index alone does not mean that the joint is held.
bool joint_selected(const ViewerState& s) { return s.handles.selected_bone >= 0 && s.handles.pose.chosen_flag; }

// Hands `changed` back as it came, so it can end a drag function. It has to run after any
// mirroring, because the mirrored side may have moved pinned joints.
bool reapply_joint_pins(const std::vector<Bone>& bones, int32_t selected, PoseEdit& edit, bool changed) {
    if (changed && !edit.pins.empty()) edit.keep_pins(bones, selected);
    return changed;
}

// Swings the limb so that its knob comes as near the pointer as it can on screen. There is no
// closed form used: angles round the ring are tried by cost, first coarsely, then finely round the
// best one. The angle counts from where the knob is now, so 0 means no change.
bool drag_joint_ring_in(ViewerState& s, PanePoint at, bool mirror) {
    PoseEdit& edit = s.handles.pose.edit;
    const uint32_t w = at.width, h = at.height;
    const float x = at.x, y = at.y;
    LimbRing ring;
    if (w == 0 || h == 0 || !ensure_edited_pose(s.scene.bones, s.handles.selected_bone, edit) || !limb_ring(s, ring))
        return false;
    const Vec3 rel = vec::sub(ring.knob, ring.centre);
    const float e = vec::length(rel);
    if (!(e > 0) || !std::isfinite(e)) return false;
    // u points from the centre to the knob and v is square to it in the ring's plane, so cos(t) u
    // + sin(t) v walks round the ring starting at the knob.
    const Vec3 u = vec::mul(rel, 1 / e), v = vec::cross(ring.axis, u);
    const Camera camera = view_camera_for(s, w, h);
    auto cost = [&](float t) {
        const Vec3 p = vec::add(ring.centre, vec::mul(vec::add(vec::mul(v, std::sin(t)), vec::mul(u, std::cos(t))), e));
        float px = 0, py = 0;
        // A point that cannot be projected gets the worst cost, so it can never beat one that can
        // be seen.
        if (!project_to_pixel(camera, w, h, p, px, py)) return std::numeric_limits<float>::max();
        // The extra term prefers the smaller turn when two angles look alike, as on a ring seen
        // edge-on. A turn of 1 radian weighs as much as 30 squared pixels, about 5.5 pixels off
        // the pointer.
        return distance2(px, py, x, y) + 30 * t * t;
    };
    const float step = 5 * kPi / 180;
    float best = 0, best_cost = cost(0);
    // Steps of 5 degrees from -175 to 175; angle 0 is already the starting best, so it wins ties.
    for (int i = 1; i <= 71; ++i) {
        const float t = -kPi + float(i) * step, c = cost(t);
        if (c < best_cost) best = t, best_cost = c;
    }
    // Kept apart from best, which the fine loop changes while it still counts from this angle.
    const float coarse = best;
    // Twelfths of the coarse step, about 0.42 degrees, over 5 degrees to either side. This also
    // reaches a half turn, which the coarse pass leaves out.
    for (int j = -12; j <= 12; ++j) {
        const float t = coarse + float(j) * step / 12, c = cost(t);
        if (c < best_cost) best = t, best_cost = c;
    }
    if (std::fabs(best) < 1e-5f) return false;
    edit.selected = s.handles.selected_bone;
    if (!edit.swing_limb(s.scene.bones, ring.joints, best, true)) return false;
    if (mirror) mirror_edit(s.scene, edit);
    return reapply_joint_pins(s.scene.bones, s.handles.selected_bone, edit, true);
}

// Puts one joint at a world point by rewriting its translation, which is stored relative to the
// parent, so the point first goes through the inverse of the parent's world matrix. A joint
// without a parent before it in the list takes the point as it is. Joints below the moved one come
// along, since their own translations stay.
bool move_pelvis_chain(const std::vector<Bone>& bones, int32_t selected, PoseEdit& edit, int32_t bone,
                       const Vec3& point) {
    if (bone < 0 || size_t(bone) >= bones.size() || !ensure_edited_pose(bones, selected, edit)) return false;
    std::vector<Mat4> world;
    pose_world_matrices(bones, edit.pose, world);
    const int32_t parent = bones[size_t(bone)].parent;
    const Vec3 local = parent >= 0 && parent < bone ? vec::transform_point(mat4_inverse(world[size_t(parent)]), point)
                                                    : point;
    // A parent matrix that cannot be inverted, for instance from a zero scale, may give values
    // that are not finite; they must not get into the pose.
    if (!std::isfinite(local.x) || !std::isfinite(local.y) || !std::isfinite(local.z)) return false;
    return edit.set_translation(bone, local);
}

// Meets the pointer ray with the plane through plane_point that faces the view's centre ray.
// begin_pose_drag sets plane_point to the joint's place, so the joint is dragged across the view
// at the depth it had when pressed.
bool ik_target_point(const ViewerState& s, uint32_t w, uint32_t h, float x, float y, Vec3& hit) {
    if (w == 0 || h == 0) return false;
    const Camera camera = view_camera_for(s, w, h);
    const Ray ray = pointer_ray(camera, w, h, x, y);
    const Vec3 normal = unit(pointer_ray(camera, w, h, float(w) / 2, float(h) / 2).direction);
    return vec::ray_plane_hit(ray.origin, ray.direction, s.handles.pose.plane_point, normal, hit);
}

bool limb_drag_possible(const ViewerState& s) {
    return joint_marks_active(s) && !s.rig.manual_placement && !s.rig.fitting &&
           s.handles.pose.handle_kind == Pose_Handle_Move && joint_selected(s) &&
           valid_bone(s, s.handles.selected_bone);
}

float limb_reach_strength(const ViewerState& s) {
    // The reach pass measures how far the limb follows a push of 3% of the
    // model's size along each axis; its flags mark the limb handles.
    return limb_drag_possible(s) ? 0.03f * bounds_diagonal(s) : 0.0f;
}

// Asks for a solve unless the same target was already asked for the same key. The ask is
// remembered only after it was accepted, so a refused one is tried again at the next move. True
// means that a solve was asked for, not that the pose has changed.
bool ask_pose_solve_toward(const Scene& scene, const PoseSolveFacts& facts, PoseHandles& p, PoseSolveState& solve,
                           HWND window, const PoseSolveAim& aim) {
    const Vec3& target = aim.target;
    if (p.target_asked && p.asked_key == facts.key && p.asked_target.x == target.x &&
        p.asked_target.y == target.y && p.asked_target.z == target.z)
        return false;
    if (!ask_pose_solve(scene, facts, p, solve, window, aim)) return false;
    p.asked_target = target;
    p.target_asked = true;
    p.asked_key = facts.key;
    // Kept for limb_solve_landed, which runs without the drag's arguments and needs to know
    // whether this ask wanted the other side as well.
    p.solve_mirror = aim.mirror;
    return true;
}

// Finishes a solve in a fixed order: the other side is mirrored first, then the pins are put back
// over both sides, and only then is the pose announced and the marks laid out from it. Without a
// window the size stays 0, which clears the marks.
void limb_solve_landed(ViewerState& s, HWND window) {
    PoseHandles& p = s.handles.pose;
    if (p.solve_mirror) mirror_edit(s.scene, p.edit);
    reapply_joint_pins(s.scene.bones, s.handles.selected_bone, p.edit, true);
    pose_changed(p, s.pane_frame);
    after_pose_edit(s, window);
    uint32_t w = 0, h = 0;
    if (window) pane_size(window, w, h);
    relayout_joint_marks(s, p, w, h);
}

bool drag_ik_target_in(ViewerState& s, HWND window, PanePoint at, bool mirror) {
    const int32_t sel = s.handles.selected_bone;
    PoseEdit& edit = s.handles.pose.edit;
    if (at.width == 0 || at.height == 0 || !valid_bone(s, sel) || !ensure_edited_pose(s.scene.bones, sel, edit))
        return false;
    Vec3 hit;
    if (!ik_target_point(s, at.width, at.height, at.x, at.y, hit)) return false;
    // The pelvis chain is moved directly, without a solve, so here the pose has changed on return;
    // for other joints true only tells that a solve was asked for.
    if (on_pelvis_chain(s, sel)) return move_pelvis_chain(s.scene.bones, sel, edit, sel, hit);
    edit.selected = sel;
    return ask_pose_solve_toward(s.scene, pose_solve_facts(s), s.handles.pose, s.pose_solve, window,
                                 {hit, limb_reach_strength(s), mirror});
}

// Lays out the six arms round the held joint. The result is valid only when the joint and all
// three axis ends project, so callers test `valid` before using the arms.
LimbHandles limb_handles(const ViewerState& s, uint32_t w, uint32_t h) {
    LimbHandles out;
    if (w == 0 || h == 0 || !limb_drag_possible(s)) return out;
    const PoseHandles& p = s.handles.pose;
    Vec3 centre;
    if (p.dragging_target) {
        // While a handle is dragged the arms sit at the target, because the joint itself only gets
        // there once a solve has landed.
        centre = p.drag_target;
    } else {
        const std::vector<Vec3> points = joint_points(s);
        if (points.size() != s.scene.bones.size()) return out;
        centre = points[size_t(s.handles.selected_bone)];
    }
    // A tenth of the model's diagonal, used only to find each axis's direction on screen;
    // joint_arrows_layout decides the drawn length.
    const float size = 0.1f * bounds_diagonal(s);
    if (!(size > 0)) return out;
    const Camera camera = view_camera_for(s, w, h);
    if (!project_to_pixel(camera, w, h, centre, out.origin_x, out.origin_y)) return out;
    float axis_dx[3] = {0, 0, 0}, axis_dy[3] = {0, 0, 0};
    for (int32_t axis = 0; axis < 3; ++axis) {
        float tx = 0, ty = 0;
        if (!project_to_pixel(camera, w, h, vec::add(centre, vec::mul(world_axis(axis), size)), tx, ty)) return out;
        axis_dx[axis] = tx - out.origin_x, axis_dy[axis] = ty - out.origin_y;
    }
    // The arrows keep the axes' directions on screen; the longest is 56 px
    // whatever the model's size and the zoom.
    const ui::JointArrows laid = ui::joint_arrows_layout(out.origin_x, out.origin_y, axis_dx, axis_dy);
    if (!laid.valid) return out;
    for (size_t axis = 0; axis < 3; ++axis) {
        const float dx = laid.axis_dx[axis], dy = laid.axis_dy[axis];
        // Arm 2 * axis points along the axis and the next one against it, so handle 3 is the arm
        // against y. Halving a handle gives its axis again, which axis_parameter and
        // drag_limb_axis_in depend on.
        out.arm_dx[2 * axis] = dx, out.arm_dy[2 * axis] = dy;
        out.arm_dx[2 * axis + 1] = -dx, out.arm_dy[2 * axis + 1] = -dy;
    }
    for (size_t i = 0; i < 6; ++i) out.out_of_reach[i] = s.limb_out_of_reach[i];
    out.valid = 1;
    return out;
}

ui::JointArrows joint_arrows_of(const LimbHandles& handles) {
    ui::JointArrows arrows;
    arrows.valid = handles.valid;
    arrows.origin_x = handles.origin_x;
    arrows.origin_y = handles.origin_y;
    // The arms come in opposite pairs: the even one is the axis.
    for (size_t a = 0; a < 3; ++a) {
        arrows.axis_dx[a] = handles.arm_dx[2 * a];
        arrows.axis_dy[a] = handles.arm_dy[2 * a];
    }
    for (size_t k = 0; k < 6; ++k) arrows.flagged[k] = handles.out_of_reach[k] ? 1 : 0;
    return arrows;
}

int32_t limb_handle_hit(const LimbHandles& handles, float x, float y, bool& on_tip) {
    const ui::ArrowHit hit = ui::joint_arrow_hit(joint_arrows_of(handles), x, y);
    on_tip = hit.on_tip;
    return hit.arrow;
}

int32_t limb_handle_at(const ViewerState& s, uint32_t w, uint32_t h, float x, float y, bool& on_tip) {
    return limb_handle_hit(limb_handles(s, w, h), x, y, on_tip);
}

int32_t limb_handle_at(const ViewerState& s, HWND window, float x, float y, bool& on_tip) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    return limb_handle_at(s, w, h, x, y, on_tip);
}

namespace {

// The parameter along limb handle `handle`'s world axis through `origin` of
// the axis point nearest the pointer ray.
bool axis_parameter(const ViewerState& s, PanePoint at, int32_t handle, const Vec3& origin, float& t) {
    const uint32_t w = at.width, h = at.height;
    if (w == 0 || h == 0 || handle < 0 || handle > 5) return false;
    const Ray ray = pointer_ray(view_camera_for(s, w, h), w, h, at.x, at.y);
    const Vec3 a = world_axis(handle / 2);
    const float m = vec::dot(ray.direction, a);
    // A ray nearly along the axis meets it nowhere in particular.
    if (!(1 - m * m > 0.001f)) return false;
    // Closest point of two lines, both directions being of unit length. For an origin at (0,0,0),
    // the x axis and a ray from (2,0,5) along (0,0,-1), m is 0 and wv is (-2,0,-5), so the value
    // is 2. The divisor nears 0 as the ray turns along the axis, which the test above keeps out.
    const Vec3 wv = vec::sub(origin, ray.origin);
    const float value = (m * vec::dot(wv, ray.direction) - vec::dot(wv, a)) / (1 - m * m);
    if (!std::isfinite(value)) return false;
    // Written only on success, so a failed call leaves the caller's value as it was.
    t = value;
    return true;
}

}  // namespace

// Measures from the origin stored at the press and not from the moving target. Only so can the
// result be compared with grab_parameter.
bool axis_drag_parameter(const ViewerState& s, uint32_t w, uint32_t h, float x, float y, float& t) {
    const PoseHandles& p = s.handles.pose;
    return axis_parameter(s, {w, h, x, y}, p.grab_axis_handle, p.grab_origin, t);
}

bool axis_drag_parameter(const ViewerState& s, HWND window, float x, float y, float& t) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    return axis_drag_parameter(s, w, h, x, y, t);
}

// Settles a press that hits both an arm and a joint's mark: the arm keeps it when its end is as
// near as the mark or nearer. With no mark there the answer is false, and with no valid arm the
// mark wins.
bool press_picks_joint(const ViewerState& s, uint32_t w, uint32_t h, int32_t handle, float x, float y) {
    const int32_t mark = joint_mark_at(s, x, y);
    if (mark < 0) return false;
    const LimbHandles handles = limb_handles(s, w, h);
    if (handle < 0 || handle > 5 || !handles.valid) return true;
    const JointMark& m = s.handles.pose.marks[size_t(mark)];
    const float end_x = handles.origin_x + handles.arm_dx[size_t(handle)];
    const float end_y = handles.origin_y + handles.arm_dy[size_t(handle)];
    return distance2(end_x, end_y, x, y) > distance2(m.x, m.y, x, y);
}

// Computes the start of an axis drag without storing anything. The parameter records where along
// the axis the arm was taken, so the drag can move by differences and the joint does not jump to
// the pointer. Check `valid`, as the other fields may be filled although the ray gave no
// parameter.
LimbAxisGrab limb_axis_grab(const ViewerState& s, PanePoint at, int32_t handle) {
    LimbAxisGrab grab;
    const PoseHandles& p = s.handles.pose;
    const int32_t sel = s.handles.selected_bone;
    if (handle < 0 || handle > 5 || !valid_bone(s, sel)) return grab;
    const std::vector<Vec3> points = joint_points(s);
    if (points.size() != s.scene.bones.size()) return grab;
    grab.handle = handle;
    grab.origin = p.dragging_target ? p.drag_target : points[size_t(sel)];
    grab.valid = axis_parameter(s, at, handle, grab.origin, grab.parameter);
    return grab;
}

// Stores nothing for an invalid grab. begin_pose_drag calls it inside a condition, so on false the
// press goes on to the joint marks with the state unchanged.
bool begin_limb_axis_drag(PoseHandles& p, const LimbAxisGrab& grab) {
    if (!grab.valid) return false;
    p.grab_axis_handle = grab.handle;
    p.grab_origin = grab.origin;
    p.grab_parameter = grab.parameter;
    p.drag_target = p.grab_origin;
    p.dragging_target = true;
    p.target_asked = false;
    return true;
}

bool drag_limb_axis_in(ViewerState& s, HWND window, PanePoint at, bool mirror) {
    PoseHandles& p = s.handles.pose;
    const int32_t sel = s.handles.selected_bone;
    float t = 0;
    if (!valid_bone(s, sel) || !ensure_edited_pose(s.scene.bones, sel, p.edit) ||
        !axis_drag_parameter(s, at.width, at.height, at.x, at.y, t))
        return false;
    // Only the distance slid since the press counts. With handle 2 or 3 the axis is y; a parameter
    // of 0.4 at the press and 1.0 now puts the target 0.6 above the origin, whichever of the two
    // arms was taken.
    const Vec3 target = vec::add(p.grab_origin, vec::mul(world_axis(p.grab_axis_handle / 2), t - p.grab_parameter));
    // Set before the solve is asked for, and even if none is, so that the arms drawn by
    // limb_handles keep up with the pointer.
    p.drag_target = target;
    if (on_pelvis_chain(s, sel)) return move_pelvis_chain(s.scene.bones, sel, p.edit, sel, target);
    p.edit.selected = sel;
    return ask_pose_solve_toward(s.scene, pose_solve_facts(s), p, s.pose_solve, window,
                                 {target, limb_reach_strength(s), mirror});
}

// Moves one joint in the plane through it that faces the view. Without `follow` the joints right
// below are given new translations that cancel the move, so only the bones meeting at this joint
// change.
bool drag_rig_joint_in(ViewerState& s, PanePoint at, int32_t joint, bool follow) {
    PoseEdit& edit = s.handles.pose.edit;
    const uint32_t w = at.width, h = at.height;
    const float x = at.x, y = at.y;
    if (w == 0 || h == 0 || !valid_bone(s, joint) || !ensure_edited_pose(s.scene.bones, s.handles.selected_bone, edit))
        return false;
    // Taken before the move: these are the places to which the joints below are put back further
    // down.
    const std::vector<Vec3> points = joint_points(s);
    if (points.size() != s.scene.bones.size()) return false;
    const Camera camera = view_camera_for(s, w, h);
    const Ray ray = pointer_ray(camera, w, h, x, y);
    Vec3 hit;
    if (!vec::ray_plane_hit(ray.origin, ray.direction, points[size_t(joint)], view_direction(camera), hit))
        return false;
    if (!move_pelvis_chain(s.scene.bones, s.handles.selected_bone, edit, joint, hit)) return false;
    if (follow) return true;
    // The joints right below keep their world places.
    const std::vector<Bone>& bones = s.scene.bones;
    // Built again after the move, because the children's new translations are relative to the
    // joint's new place.
    std::vector<Mat4> world;
    pose_world_matrices(bones, edit.pose, world);
    const Mat4 inverse = mat4_inverse(world[size_t(joint)]);
    // Only direct children need correcting, as deeper joints hang on them and keep their places
    // too. The search starts after the joint since a parent stands before its children in the
    // list.
    for (size_t c = size_t(joint) + 1; c < bones.size(); ++c) {
        if (bones[c].parent != joint) continue;
        const Vec3 local = vec::transform_point(inverse, points[c]);
        if (std::isfinite(local.x) && std::isfinite(local.y) && std::isfinite(local.z))
            edit.set_translation(int32_t(c), local);
    }
    return true;
}

// Gathers pane size, pointer, joint and camera so that the turning functions need only the scene.
// With an empty pane the camera stays at its default, and both users return on a zero size before
// reading it.
HeldJointDrag held_joint_drag(const ViewerState& s, PanePoint at) {
    HeldJointDrag drag{at, s.handles.selected_bone, {}};
    if (at.width != 0 && at.height != 0) drag.camera = view_camera_for(s, at.width, at.height);
    return drag;
}

bool twist_joint_on_ring_in(const Scene& scene, const HeldJointDrag& drag, PoseHandles& p, bool fine) {
    const uint32_t w = drag.at.width, h = drag.at.height;
    const float x = drag.at.x, y = drag.at.y;
    const int32_t sel = drag.joint;
    const std::vector<Bone>& bones = scene.bones;
    if (w == 0 || h == 0 || sel < 0 || size_t(sel) >= bones.size() || !ensure_edited_pose(bones, sel, p.edit))
        return false;
    if (size_t(sel) >= p.marks.size() || !p.marks[size_t(sel)].shown) return false;
    const JointMark& m = p.marks[size_t(sel)];
    // The pointer's direction as seen from the mark. Only the change since the last move is
    // applied, so where on the ring the press began does not matter, and the distance from the
    // mark plays no part.
    const float angle = std::atan2(y - m.y, x - m.x);
    const float change = wrap_angle_pi(angle - p.twist_angle);
    p.twist_angle = angle;
    const Camera& camera = drag.camera;
    p.edit.selected = sel;
    // The turn is about the ray through the pane's centre, which points into the picture. As y
    // runs down, a growing angle is clockwise on screen, and so is a positive turn about that ray.
    return p.edit.turn_selected(bones, pointer_ray(camera, w, h, float(w) / 2, float(h) / 2).direction, change,
                                !fine);
}

bool free_turn_joint_in(const Scene& scene, const HeldJointDrag& drag, PoseHandles& p, bool fine) {
    const uint32_t w = drag.at.width, h = drag.at.height;
    const int32_t x = int32_t(drag.at.x), y = int32_t(drag.at.y);
    const int32_t sel = drag.joint;
    const std::vector<Bone>& bones = scene.bones;
    if (w == 0 || h == 0 || sel < 0 || size_t(sel) >= bones.size() || !ensure_edited_pose(bones, sel, p.edit))
        return false;
    const float dx = float(x - p.turn_x), dy = float(y - p.turn_y);
    p.turn_x = x;
    p.turn_y = y;
    const float length = std::hypot(dx, dy);
    if (!(length > 0)) return false;
    const Camera& camera = drag.camera;
    const Vec3 forward = view_direction(camera);
    const Vec3 right = normalize_or_up(vec::cross(forward, camera.up));
    const Vec3 up = normalize_or_up(vec::cross(right, forward));
    // Moving sideways turns about the view's up and moving down about its right, so the axis takes
    // dx and dy crosswise.
    const Vec3 axis = normalize_or_up(vec::add(vec::mul(right, dy), vec::mul(up, dx)));
    p.edit.selected = sel;
    return p.edit.turn_selected(bones, axis, length * 0.01f, !fine);
}

bool size_joint_in(const Scene& scene, int32_t sel, PoseHandles& p, int32_t x, int32_t y) {
    const std::vector<Bone>& bones = scene.bones;
    if (sel < 0 || size_t(sel) >= bones.size() || !ensure_edited_pose(bones, sel, p.edit)) return false;
    // The factor doubles for every 120 pixels to the right or up and halves for as many the other
    // way; 60 right and 60 up also give 2. It counts from the press and applies to the scale held
    // then, so moves do not pile up and going back restores the size. The floor of 0.05 keeps the
    // scale from reaching zero.
    const float f = std::max(0.05f, std::exp2(float((x - p.size_x) - (y - p.size_y)) / 120.0f));
    const Vec3 scaled = vec::mul(p.size_start, f);
    const Vec3& now = p.edit.pose[size_t(sel)].scale;
    // An unchanged scale returns false, so that drag_pose does not announce a pose or ask for a
    // frame for nothing.
    if (now.x == scaled.x && now.y == scaled.y && now.z == scaled.z) return false;
    return p.edit.set_scale(sel, scaled);
}

int32_t ring_mode(const ViewerState& s) {
    return s.handles.pose.handle_kind == Pose_Handle_Size ? ui::gizmo_modes::kSize : ui::gizmo_modes::kTurn;
}

// Lays out the rings or size stems of the held joint; an empty layout means there are none. Size
// mode follows the bone's own axes and turning the world's, matching what size_on_axis_in and
// turn_on_axis_ring_in change.
ui::GizmoLayout pose_ring(const ViewerState& s, uint32_t w, uint32_t h) {
    const PoseHandles& p = s.handles.pose;
    const int32_t held = s.handles.selected_bone;
    if (w == 0 || h == 0 || !joint_marks_active(s) || s.rig.fitting || s.rig.manual_placement ||
        p.handle_kind == Pose_Handle_Move || !joint_selected(s) ||
        !valid_bone(s, held))
        return {};
    std::vector<Mat4> world;
    bone_points(s, world);
    if (world.size() != s.scene.bones.size()) return {};
    const Bounds& b = s.scene.bounds;
    const float size =
        b.valid() ? 0.1f * vec::length(Vec3{b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z}) : 0.0f;
    if (!(size > 0) || !std::isfinite(size)) return {};
    const Camera camera = view_camera_for(s, w, h);
    const Mat4& m = world[size_t(held)];
    const Vec3 centre = m.translation();
    float ox = 0, oy = 0;
    if (!project_to_pixel(camera, w, h, centre, ox, oy)) return {};
    float dx[3], dy[3];
    for (int i = 0; i < 3; ++i) {
        Vec3 direction{i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
        if (ring_mode(s) == ui::gizmo_modes::kSize) {
            // The bone's own axis, whatever its scale.
            const Vec3 column{m.m[4 * i], m.m[4 * i + 1], m.m[4 * i + 2]};
            const float length = vec::length(column);
            // An axis scaled to nothing has no direction to draw, so the whole gizmo is left out
            // and not just one stem.
            if (!(length > 0)) return {};
            direction = std::isfinite(length) && length > 1e-12f ? vec::mul(column, 1 / length) : Vec3{0, 0, 1};
        }
        float tx = 0, ty = 0;
        if (!project_to_pixel(camera, w, h, vec::add(centre, vec::mul(direction, size)), tx, ty)) return {};
        dx[i] = tx - ox, dy[i] = ty - oy;
    }
    return ui::gizmo_layout(ox, oy, dx, dy);
}

int32_t ring_under_pointer(const ViewerState& s, uint32_t w, uint32_t h, float x, float y) {
    const ui::GizmoLayout ring = pose_ring(s, w, h);
    if (!ring.valid) return -1;
    const int32_t mode = ring_mode(s);
    const int32_t handle = ui::gizmo_hit(ring, mode, x, y);
    // Handle 3 is the centre, which scales all axes at once and means something only in size mode;
    // elsewhere it counts as a miss.
    return handle == 3 && mode != ui::gizmo_modes::kSize ? -1 : handle;
}

bool turn_on_axis_ring_in(ViewerState& s, PanePoint at, bool fine) {
    PoseHandles& p = s.handles.pose;
    const uint32_t w = at.width, h = at.height;
    const float x = at.x, y = at.y;
    const int32_t sel = s.handles.selected_bone;
    if (p.ring_handle < 0 || p.ring_handle > 2 || !valid_bone(s, sel) ||
        !ensure_edited_pose(s.scene.bones, sel, p.edit))
        return false;
    // Laid out anew for each move, so that the angle is read on the ring as it stands in the
    // present view.
    const ui::GizmoLayout ring = pose_ring(s, w, h);
    if (!ring.valid) return false;
    const float angle = ui::gizmo_drag_angle(ring, x, y);
    // A step since the last move, not an angle since the press, so several full turns in one drag
    // add up.
    const float step = wrap_angle_pi(angle - p.ring_angle);
    p.ring_angle = angle;
    if (!(std::fabs(step) > 0)) return false;
    Vec3 axis{p.ring_handle == 0 ? 1.0f : 0.0f, p.ring_handle == 1 ? 1.0f : 0.0f, p.ring_handle == 2 ? 1.0f : 0.0f};
    // Pointing away from the viewer, a step clockwise on screen (y runs
    // down) is a positive turn about it.
    if (vec::dot(axis, view_direction(view_camera_for(s, w, h))) < 0) axis = vec::mul(axis, -1);
    p.edit.selected = sel;
    return p.edit.turn_selected(s.scene.bones, axis, step, !fine);
}

bool size_on_axis_in(ViewerState& s, uint32_t w, uint32_t h, float x, float y) {
    PoseHandles& p = s.handles.pose;
    const int32_t sel = s.handles.selected_bone;
    if (p.ring_handle < 0 || p.ring_handle > 2 || !valid_bone(s, sel) ||
        !ensure_edited_pose(s.scene.bones, sel, p.edit))
        return false;
    const ui::GizmoLayout ring = pose_ring(s, w, h);
    if (!ring.valid) return false;
    const float along = ui::gizmo_axis_drag(ring, p.ring_handle, float(p.size_x), float(p.size_y), x, y);
    // Dragging by half a stem's worth, where `along` is 0.5, gives 1.5 times the size at the
    // press. Dragging far back past the centre would make the factor negative and stops at 0.05.
    const float f = std::max(0.05f, 1 + along);
    // Starts from the scale at the press, so the two axes not dragged keep their values and the
    // dragged one does not build up from move to move.
    Vec3 scaled = p.size_start;
    (p.ring_handle == 0 ? scaled.x : p.ring_handle == 1 ? scaled.y : scaled.z) *= f;
    const Vec3& now = p.edit.pose[size_t(sel)].scale;
    if (now.x == scaled.x && now.y == scaled.y && now.z == scaled.z) return false;
    return p.edit.set_scale(sel, scaled);
}

// Finds what the pointer would light: a ring first, then a limb arm, then a joint's mark. At most
// one of the three results is 0 or more, because each later test is skipped once an earlier one
// holds.
PoseHover pose_hover_at(const ViewerState& s, HWND window, float x, float y) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    // The view may have turned or zoomed since the marks were laid out.
    relayout_joint_marks(s, s.handles.pose, w, h);
    bool on_tip = false;
    // The rings and the limb handles light under the pointer unless the
    // mark under it would take the press.
    int32_t ring = ring_under_pointer(s, w, h, x, y);
    if (ring >= 0 && !ring_press_taken(s, ring, x, y)) ring = -1;
    int32_t limb = ring >= 0 ? -1 : limb_handle_at(s, w, h, x, y, on_tip);
    if (limb >= 0 && !on_tip && press_picks_joint(s, w, h, limb, x, y)) limb = -1;
    const int32_t joint = ring >= 0 || limb >= 0 ? -1 : joint_mark_at(s, x, y);
    return {ring, limb, joint};
}

// Stores all three hovers and tells whether any differs, so a caller can redraw only on a change.
// The joint's hover lives in the edit, the other two in the handles.
bool hover_pose_handles(PoseHandles& p, const PoseHover& hover) {
    const bool changed =
        hover.ring != p.hovered_ring || hover.limb_handle != p.hovered_limb_handle || hover.joint != p.edit.hovered;
    p.hovered_ring = hover.ring;
    p.hovered_limb_handle = hover.limb_handle;
    p.edit.hovered = hover.joint;
    return changed;
}

bool clear_pose_hover(PoseHandles& p) {
    const bool any = p.hovered_ring >= 0 || p.hovered_limb_handle >= 0 || p.edit.hovered >= 0;
    p.hovered_ring = p.hovered_limb_handle = p.edit.hovered = -1;
    return any;
}

// Decides what a press takes, in order: the limb ring's knob, the twist ring, the rings or size
// stems, the limb arms, and last the joint marks. Each branch stores the variant and the start
// values that the matching move function reads. False means that nothing was taken, and no drag
// begins.
bool begin_pose_drag(ViewerState& s, HWND window, int32_t x, int32_t y) {
    int32_t& pane_drag = s.pane_drag;
    PaneFrameState& frame = s.pane_frame;
    PoseHandles& p = s.handles.pose;
    if (!joint_marks_active(s) || s.handles.pick_pivot ||
        !ensure_edited_pose(s.scene.bones, s.handles.selected_bone, p.edit))
        return false;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    // The hit tests below read the cached marks, so these must fit the present view first.
    relayout_joint_marks(s, p, w, h);
    const float fx = float(x), fy = float(y);
    const int32_t sel = s.handles.selected_bone;
    // Adjusting joints, only the marks are pressed: they move the rest pose.
    const bool adjusting = s.rig.manual_placement;
    bool on_tip = false;
    if (!adjusting && on_ring_knob(s, w, h, fx, fy)) {
        p.variant = Pose_Drag_Ring;
        p.dragged = sel;
    } else if (!adjusting && on_twist_ring(s, fx, fy)) {
        const JointMark& m = p.marks[size_t(sel)];
        p.variant = Pose_Drag_Joint;
        p.dragged = sel;
        p.twist_angle = std::atan2(fy - m.y, fx - m.x);
    } else if (const int32_t handle = adjusting ? -1 : ring_under_pointer(s, w, h, fx, fy);
               handle >= 0 && size_t(sel) < p.edit.pose.size() && ring_press_taken(s, handle, fx, fy)) {
        p.dragged = sel;
        // The centre has no axis, so -1 is stored and the variant alone tells drag_pose to scale
        // evenly.
        p.ring_handle = handle == 3 ? -1 : handle;
        if (handle == 3) {
            p.variant = Pose_Drag_Size;
            p.size_x = x;
            p.size_y = y;
            p.size_start = p.edit.pose[size_t(sel)].scale;
        } else if (ring_mode(s) == ui::gizmo_modes::kSize) {
            p.variant = Pose_Drag_Axis_Size;
            p.size_x = x;
            p.size_y = y;
            p.size_start = p.edit.pose[size_t(sel)].scale;
        } else {
            p.variant = Pose_Drag_Axis_Ring;
            p.ring_angle = ui::gizmo_drag_angle(pose_ring(s, w, h), fx, fy);
        }
    } else if (int32_t limb = adjusting ? -1 : limb_handle_at(s, w, h, fx, fy, on_tip);
               limb >= 0 && (on_tip || !press_picks_joint(s, w, h, limb, fx, fy)) &&
               begin_limb_axis_drag(p, limb_axis_grab(s, {w, h, fx, fy}, limb))) {
        // A limb handle: the held joint's target slides along its axis.
        p.variant = Pose_Drag_Limb_Axis;
        p.dragged = sel;
    } else {
        // With a joint held, its index is passed as the current one, so repeated presses step
        // through marks that lie close together; with none held the nearest mark is taken.
        const int32_t mark = mark_under(s, fx, fy, p.chosen_flag ? sel : -1);
        if (mark < 0) {
            // A press on empty space lets the joint go but keeps selected_bone, which is why
            // joint_selected looks at both.
            p.chosen_flag = false;
            return false;
        }
        // Has to be read before selected_bone and chosen_flag are overwritten, or every press
        // would look like one on a joint already held.
        const bool held_before = mark == sel && p.chosen_flag;
        s.handles.selected_bone = mark;
        s.rig.held_joint = mark;
        p.edit.selected = mark;
        p.chosen_flag = true;
        if (s.pose_session.active) sync_pose_panel(s);
        p.variant = Pose_Drag_Joint;
        p.dragged = mark;
        // The new selection moves the knob and can show a mark that only a held joint has, so the
        // layout from before the press is out of date.
        relayout_joint_marks(s, p, w, h);
        if (p.handle_kind == Pose_Handle_Turn) {
            const JointMark& m = p.marks[size_t(mark)];
            p.twist_angle = std::atan2(fy - m.y, fx - m.x);
        }
        // The held joint pressed again: the Turn tool turns it freely, the
        // Size tool scales it.
        if (adjusting) {
            p.variant = Pose_Drag_Rig_Joint;
            // The rig card names the joint the drag moves.
            show_rig_card(rig_card_view(s), s.rig, s.display_panel, s.hwnd, s.autorig);
        } else if (held_before && p.handle_kind == Pose_Handle_Turn) {
            p.variant = Pose_Drag_Free_Turn;
            p.turn_x = x;
            p.turn_y = y;
        } else if (p.handle_kind == Pose_Handle_Size && size_t(mark) < p.edit.pose.size()) {
            p.variant = Pose_Drag_Size;
            p.size_x = x;
            p.size_y = y;
            p.size_start = p.edit.pose[size_t(mark)].scale;
        }
    }
    const std::vector<Vec3> points = joint_points(s);
    // Fixes the plane for ik_target_point from the joint's place at the press, using the selection
    // as this press left it.
    if (size_t(s.handles.selected_bone) < points.size()) p.plane_point = points[size_t(s.handles.selected_bone)];
    // Drops the key of the last ask, so the first move of this drag is not taken for a repeat of
    // an earlier one.
    p.asked_key = 0;
    pane_drag = Drag_Pose;
    start_moving_samples(frame);
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

// Sends a move to the function for the pressed handle. Alt has two meanings: it switches off
// mirroring for limb drags and makes turns fine. True means the pose changed during this call.
bool drag_pose(ViewerState& s, HWND window, int32_t x, int32_t y, bool alt) {
    PoseHandles& p = s.handles.pose;
    if (p.dragged < 0) return false;
    bool changed = false;
    uint32_t pane_w = 0, pane_h = 0;
    pane_size(window, pane_w, pane_h);
    // A limb's solve is asked for and lands later (limb_solve_landed); only
    // a joint on the pelvis chain moves here and now.
    const uint64_t revision = p.edit.revision;
    if (p.variant == Pose_Drag_Limb_Axis) {
        drag_limb_axis_in(s, window, {pane_w, pane_h, float(x), float(y)}, !alt);
        changed = p.edit.revision != revision;
    } else if (p.variant == Pose_Drag_Rig_Joint)
        changed = drag_rig_joint_in(s, {pane_w, pane_h, float(x), float(y)}, p.dragged, !move_joint_only(s));
    else if (p.variant == Pose_Drag_Free_Turn)
        changed = free_turn_joint_in(s.scene, held_joint_drag(s, {pane_w, pane_h, float(x), float(y)}), p, alt);
    else if (p.variant == Pose_Drag_Size)
        changed = size_joint_in(s.scene, s.handles.selected_bone, p, x, y);
    else if (p.variant == Pose_Drag_Axis_Ring)
        changed = turn_on_axis_ring_in(s, {pane_w, pane_h, float(x), float(y)}, alt);
    else if (p.variant == Pose_Drag_Axis_Size)
        changed = size_on_axis_in(s, pane_w, pane_h, float(x), float(y));
    else if (p.variant == Pose_Drag_Ring)
        changed = drag_joint_ring_in(s, {pane_w, pane_h, float(x), float(y)}, !alt);
    else if (p.handle_kind == Pose_Handle_Turn)
        changed = twist_joint_on_ring_in(s.scene, held_joint_drag(s, {pane_w, pane_h, float(x), float(y)}), p, alt);
    else if (p.handle_kind != Pose_Handle_Size) {
        drag_ik_target_in(s, window, {pane_w, pane_h, float(x), float(y)}, !alt);
        changed = p.edit.revision != revision;
    }
    if (p.variant == Pose_Drag_Limb_Axis || (p.variant == Pose_Drag_Joint && p.handle_kind == Pose_Handle_Move))
        InvalidateRect(window, nullptr, FALSE);  // the handles follow the target
    if (!changed) return false;
    pose_changed(p, s.pane_frame);
    // Adjusting joints changes the rest pose itself, so the edit is handed to the scene before
    // after_pose_edit and the new layout of the marks.
    if (p.variant == Pose_Drag_Rig_Joint) adopt_adjusted_rest(p.edit, s.rig, s.scene, s.pane_frame);
    // Posing from the card shows the pose on the model at once.
    after_pose_edit(s, window);
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    relayout_joint_marks(s, p, w, h);
    return true;
}

// Returns the drag state to its idle values. solve_mirror is not reset, so a solve landing after
// the release still knows whether to mirror.
void end_pose_drag(ViewerState& s) {
    PoseHandles& p = s.handles.pose;
    // Read before the lines below clear both fields; the binding is brought up to date only when a
    // rig joint was really dragged.
    const bool rig_joint = p.variant == Pose_Drag_Rig_Joint && p.dragged >= 0;
    p.dragged = -1;
    p.variant = Pose_Drag_Joint;
    p.ring_handle = -1;
    p.grab_axis_handle = -1;
    p.dragging_target = false;
    p.target_asked = false;
    // Clearing this takes the top bit out of pose_key, so the key after the release differs from
    // the one during an edit that had it set.
    if (joint_selected(s)) p.edit.changed = 0;
    end_adjusting_drag(s);
    if (rig_joint) sync_rig_binding(s);
}

}  // namespace tarnwick::dopus
