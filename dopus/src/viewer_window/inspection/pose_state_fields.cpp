/*
 * Copies the pose editor's state into a byte record, each value at a fixed offset. The single
 * entry point reads the viewer state without changing it, asks the handle helpers for their screen
 * geometry at the pane's current size, and writes what they return. A value may replace the
 * caller's, be added to it, or be left out when there is nothing to report. The bytes passed in
 * therefore matter: a skipped field still holds them, and a second fill of the same record adds
 * its counts again.
 */
#include "viewer_window/inspection/pose_state_fields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/pose_presets.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/rig/joint_limits.h"
#include "tarnwick/scene/joints.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/viewer/state_record.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/joint_rings.h"
#include "viewer_window/handles/pane_drags.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The mark arrays are addressed as offset + 4 * i, so this bound keeps the last entry at + 252. A
// skeleton with more marks is cut, and the count field then says 64.
constexpr size_t kMarksCopied = 64;

template <typename T>
void put(ViewerStateRecord& r, uint32_t offset, T value) {
    set_state_field<T>(r, offset, value);
}

// The clamp comes before the rounding because long has 32 bits on Windows and 2.0e9 still fits
// below 2147483647. Halves round away from zero, so 12.5 gives 13 and -12.5 gives -13. NaN and
// infinities give 0.
int32_t pixel(float v) { return std::isfinite(v) ? int32_t(std::lround(std::clamp(v, -2.0e9f, 2.0e9f))) : 0; }

// The edited pose's lowest foot (foot_l, foot_r, ball_l, ball_r) above the
// model's lowest point along its up axis; false for a pose that does not
// hold one entry per bone or a skeleton without feet.
bool foot_height(const Scene& scene, const std::vector<BonePose>& pose, float& height) {
    // The size test must come first, since the world matrices are built from one pose entry per
    // bone. A model without valid bounds has no lowest point to measure from.
    if (pose.empty() || pose.size() != scene.bones.size() || !scene.bounds.valid()) return false;
    const std::array<int32_t, 4> feet = foot_joints(scene.bones);
    // A negative index means that foot joint was not found. One found joint is enough to go on.
    if (std::all_of(feet.begin(), feet.end(), [](int32_t f) { return f < 0; })) return false;
    std::vector<Mat4> world;
    pose_world_matrices(scene.bones, pose, world);
    const Vec3 up = scene.z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    // Both terms are measured along the same up axis. A lowest foot at 0.25 over a model minimum
    // of 0.05 gives 0.20, and a pose that pushes the foot below the minimum gives a negative
    // height.
    height = lowest_foot(world, feet, up) - (scene.z_up ? scene.bounds.min_z : scene.bounds.min_y);
    return true;
}

// A name cut to 63 bytes, zero-filled to the field's 64.
void put_name(ViewerStateRecord& r, uint32_t offset, const std::string& name) {
    // The buffer starts as zeros and at most 63 bytes are copied, so a zero byte ends even a cut
    // name. A 70-byte name loses its last 7 bytes. All 64 bytes are written, which clears a longer
    // name from an earlier fill.
    char field[64] = {};
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), sizeof field - 1));
    std::memcpy(r.bytes + offset, field, sizeof field);
}

// The bone keys over the timeline's tracks (added to the caller's counts),
// those of them on an index that is no bone of the scene, and the bone of
// the first key of a track named "Pose".
void fill_pose_keys(const ViewerState& s, ViewerStateRecord& r) {
    namespace f = state_record;
    uint64_t keys = 0, unbound = 0;
    int32_t pose_bone = -1;
    for (const Track& track : s.animation.tracks)
        for (const Curve& curve : track_curves(track)) {
            // Curves without keys are dropped here, so an empty curve on a track named "Pose"
            // cannot supply the bone name below.
            if (curve.target_kind != kTargetBone || curve.keys.empty()) continue;
            keys += curve.keys.size();
            const int32_t bone = curve_index(curve);
            const bool bound = bone >= 0 && size_t(bone) < s.scene.bones.size();
            if (!bound) unbound += curve.keys.size();
            // Only a bound index is taken, because it later indexes the bone list without another
            // check. Once set it stays, so the first match in track order wins.
            if (pose_bone < 0 && bound && track.name == "Pose") pose_bone = bone;
        }
    const auto count = [](uint64_t n) { return int32_t(std::min<uint64_t>(n, INT32_MAX)); };
    // Adds to what the record holds instead of replacing it. Keys on unbound indices are part of
    // this total as well as of the next field: 10 bound and 4 unbound keys add 14 here and 4
    // there.
    put<int32_t>(r, f::kPoseKeys, state_field<int32_t>(r, f::kPoseKeys) + count(keys));
    put<int32_t>(r, f::kPoseKeysUnbound, state_field<int32_t>(r, f::kPoseKeysUnbound) + count(unbound));
    if (pose_bone >= 0) put_name(r, f::kPoseClipBone, s.scene.bones[size_t(pose_bone)].name);
}

}  // namespace

// The record's size is not checked here, so the caller must have done that. The window serves only
// to find the pane's size, which the limb, ring, gizmo and knob helpers need to place their
// points.
void fill_pose_state_fields(const ViewerState& s, HWND window, ViewerStateRecord& r) {
    namespace f = state_record;
    const PoseHandles& p = s.handles.pose;
    // A solve is outstanding while the newest request number is ahead of the last one applied.
    put<int32_t>(r, f::kPoseSolveWaiting, s.pose_solve.requested > s.pose_solve.applied ? 1 : 0);
    put<int32_t>(r, f::kPoseSolvesApplied, int32_t(std::min<uint64_t>(s.pose_solve.taken, INT32_MAX)));
    const bool shown = joint_marks_active(s);
    put<int32_t>(r, f::kPoseMode, shown ? 1 : 0);
    put<int32_t>(r, f::kSelectedJoint, joint_selected(s) ? s.handles.selected_bone : -1);
    put<int32_t>(r, f::kDraggedJoint, p.dragged);
    // With the marks inactive the count is 0 and the loop writes nothing, so the array slots keep
    // the caller's bytes. Only the slots below the count hold marks.
    const size_t marks = shown ? std::min(p.marks.size(), kMarksCopied) : 0;
    put<int32_t>(r, f::kJointMarkCount, int32_t(marks));
    for (size_t i = 0; i < marks; ++i) {
        const uint32_t at = uint32_t(4 * i);
        put<int32_t>(r, f::kJointMarkX + at, pixel(p.marks[i].x));
        put<int32_t>(r, f::kJointMarkY + at, pixel(p.marks[i].y));
        put<int32_t>(r, f::kJointMarkVisible + at, p.marks[i].shown ? 1 : 0);
    }
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const LimbHandles limb = limb_handles(s, w, h);
    put<int32_t>(r, f::kJointAxesShown, limb.valid ? 1 : 0);
    // The tips are absolute pane positions, origin plus arm offset. All six slots are written even
    // without a valid limb, as zeros with their visible flag off.
    for (size_t k = 0; k < 6; ++k) {
        const uint32_t at = uint32_t(4 * k);
        put<float>(r, f::kJointAxisTipX + at, limb.valid ? limb.origin_x + limb.arm_dx[k] : 0.0f);
        put<float>(r, f::kJointAxisTipY + at, limb.valid ? limb.origin_y + limb.arm_dy[k] : 0.0f);
        put<int32_t>(r, f::kJointAxisTipVisible + at, limb.valid ? 1 : 0);
    }
    const int32_t held = s.handles.selected_bone;
    if (joint_selected(s) && held >= 0 && size_t(held) < s.scene.bones.size()) {
        std::vector<BonePose> pose = p.edit.pose;
        // An edited pose that does not match the skeleton, such as an empty one, is replaced by
        // the rest pose. That gives one entry per bone and makes indexing by the held joint valid
        // below.
        if (pose.size() != s.scene.bones.size()) {
            pose.clear();
            for (const Bone& b : s.scene.bones) pose.push_back(b.rest);
        }
        const JointRingAxes axes = joint_ring_axes(s.scene.bones, pose, held);
        if (axes.count > 0) put<float>(r, f::kJointRingValue, axes.radius);
        // The held joint as the pose has it.
        const BonePose& at = pose[size_t(held)];
        put_name(r, f::kSelectedJointName, s.scene.bones[size_t(held)].name);
        const Vec3 euler = quat_to_euler_degrees(at.rotation);
        const float turned[3] = {euler.x, euler.y, euler.z};
        for (uint32_t k = 0; k < 3; ++k) put<float>(r, f::kSelectedJointEuler + 4 * k, turned[k]);
        // The order is translation x, y, z and then the quaternion with w last. The first three
        // floats go out alone as the position, and all seven as the joint's pose.
        const float entry[7] = {at.translation.x, at.translation.y, at.translation.z, at.rotation.x,
                                at.rotation.y,    at.rotation.z,    at.rotation.w};
        for (uint32_t k = 0; k < 3; ++k) put<float>(r, f::kSelectedJointPosePosition + 4 * k, entry[k]);
        for (uint32_t k = 0; k < 7; ++k) put<float>(r, f::kJointPose + 4 * k, entry[k]);
    }
    // This asks only for an index in range, not for joint_selected, so the world position can be
    // present while the name and pose fields above were skipped.
    if (held >= 0 && size_t(held) < s.scene.bones.size()) {
        const Vec3 world = node_world_position(s.scene, held);
        const float at[3] = {world.x, world.y, world.z};
        for (uint32_t k = 0; k < 3; ++k) put<float>(r, f::kSelectedJointWorld + 4 * k, at[k]);
    }
    put<int32_t>(r, f::kPoseJointCount, int32_t(std::min<size_t>(s.pose_joints.joints.size(), INT32_MAX)));
    // Needs a pose drag in progress, no manual rig placement, and an edited pose with one entry
    // per bone.
    put<int32_t>(r, f::kPoseDragFull, s.pane_drag == Drag_Pose && !s.rig.manual_placement &&
                                              !p.edit.pose.empty() && p.edit.pose.size() == s.scene.bones.size()
                                          ? 1
                                          : 0);
    // The hand above the selected bone, and the hand card's mean curl
    // (added to the caller's).
    const bool hand = hand_of_selected_bone(s) >= 0;
    put<int32_t>(r, f::kHandFound, hand ? 1 : 0);
    // One bone is marked selected at a time: the held one counts when its
    // chain reaches a hand.
    put<int32_t>(r, f::kHandBonesSelectedBelow, state_field<int32_t>(r, f::kHandBonesSelectedBelow) + (hand ? 1 : 0));
    put<float>(r, f::kMeanFingerCurl, state_field<float>(r, f::kMeanFingerCurl) + mean_finger_curl(s.hand_card.shape.curls));
    // The hand record's value after its five curls: the spread.
    put<float>(r, f::kCurlValue, s.hand_card.shape.spread);
    fill_pose_keys(s, r);
    const RECT rings = joint_rings_rect(s, w, h);
    if (!IsRectEmpty(&rings)) {
        put<float>(r, f::kJointRingsExtent, float(rings.right - rings.left));
        put<float>(r, f::kJointRingsExtent + 4, float(rings.bottom - rings.top));
    }
    std::vector<JointRing> limits;
    bool at_limit = false;
    // One ring at its limit is enough. The flag is written only when it is 1, so otherwise the
    // field keeps the caller's value.
    if (joint_rings(s, w, h, limits))
        for (const JointRing& ring : limits) at_limit = at_limit || ring.at_limit;
    if (at_limit) put<int32_t>(r, f::kJointRingAtLimit, 1);
    float feet = 0;
    if (foot_height(s.scene, p.edit.pose, feet)) put<float>(r, f::kFootHeight, feet);
    put<int32_t>(r, f::kJointPinned, joint_selected(s) && p.edit.is_pinned(held) ? 1 : 0);
    const ui::GizmoLayout gizmo = pose_ring(s, w, h);
    put<int32_t>(r, f::kJointGizmoShown, gizmo.valid ? 1 : 0);
    if (gizmo.valid) {
        // The origin comes first, then an x and y offset for each of three axes: 32 bytes in a
        // row. The axis pairs are relative to the origin, unlike the limb tips above.
        const float frame[8] = {gizmo.origin_x,     gizmo.origin_y,     gizmo.axis_dx[0], gizmo.axis_dy[0],
                                gizmo.axis_dx[1], gizmo.axis_dy[1], gizmo.axis_dx[2], gizmo.axis_dy[2]};
        for (uint32_t i = 0; i < 8; ++i) put<float>(r, f::kJointGizmo + 4 * i, frame[i]);
    }
    // The helper fills four floats, but only the first two are reported.
    std::array<float, 4> knob{};
    const bool knob_shown = limb_ring_screen(s, w, h, knob);
    put<int32_t>(r, f::kRingKnobShown, knob_shown ? 1 : 0);
    if (knob_shown) {
        put<float>(r, f::kRingKnob, knob[0]);
        put<float>(r, f::kRingKnob + 4, knob[1]);
    }
}

}  // namespace tarnwick::dopus
