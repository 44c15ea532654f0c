/*
 * Spreads the pose drawn for one object over the bone ranges of its copies in the composed
 * skeleton. The work is done on a local copy of the whole pose, so a pass that finds no difference
 * leaves the stored pose alone; a real difference goes back to the edited pose or to the clip's
 * keys. s.pose_copy_ids carries the ids of the sharing objects from one call to the next, which is
 * how an object that stopped matching is found and put back to rest.
 */
#include "viewer_window/rig/pose_copies.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// A drawn object's bones in the composed skeleton.
struct BoneRange {
    size_t object = 0;
    uint32_t first = 0, count = 0;
};

// One range per drawn object with bones, from its first node that has any.
std::vector<BoneRange> object_bone_ranges(const ViewerState& s) {
    std::vector<BoneRange> ranges;
    const size_t bones = s.scene.bones.size();
    for (size_t n = 0; n < s.scene.nodes.size(); ++n) {
        const SceneNode& node = s.scene.nodes[n];
        // The sum is taken in 64 bits so that a large first_bone cannot wrap round and pass. A
        // node reaching past the composed skeleton gets no range, which lets the ranges index the
        // pose without further checks.
        if (node.bone_count == 0 || uint64_t(node.first_bone) + node.bone_count > bones) continue;
        const int64_t at = object_at_row(s.objects, int64_t(n));
        if (at < 0 || size_t(at) >= s.objects.size()) continue;
        const auto same_object = [at](const BoneRange& r) { return r.object == size_t(at); };
        if (std::none_of(ranges.begin(), ranges.end(), same_object)) ranges.push_back({size_t(at), node.first_bone, node.bone_count});
    }
    return ranges;
}

bool same_scale(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Exact comparison is enough because poses are copied unchanged: a second pass over shared bones
// finds them equal and asks for no further frame.
bool same_pose(const BonePose& a, const BonePose& b) {
    return a.translation.x == b.translation.x && a.translation.y == b.translation.y &&
           a.translation.z == b.translation.z && a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y &&
           a.rotation.z == b.rotation.z && a.rotation.w == b.rotation.w && a.scale.x == b.scale.x &&
           a.scale.y == b.scale.y && a.scale.z == b.scale.z;
}

// Copies `count` poses from `from` to `to`; true when any differed.
bool copy_range(std::vector<BonePose>& pose, const BonePose* from, uint32_t to, uint32_t count) {
    bool changed = false;
    for (uint32_t b = 0; b < count; ++b)
        if (!same_pose(pose[size_t(to + b)], from[b])) {
            pose[size_t(to + b)] = from[b];
            changed = true;
        }
    return changed;
}

}  // namespace

bool share_pose_with_copies(ViewerState& s, HWND window) {
    if (s.content_kind != ContentKind::model || s.objects.size() < 2 || !has_skin(s) || composition_in_flight(s)) return false;
    Scene& scene = s.scene;
    const size_t count = scene.bones.size();
    PoseEdit& edit = s.handles.pose.edit;
    const bool editing = s.pose_session.active && edit.pose.size() == count;
    AnimClip* keys = nullptr;
    if (pose_clip_shown(s)) {
        AnimClip& clip = scene.clips[size_t(s.current_clip)];
        if (clip.first_bone == 0 && clip.poses.size() == count) keys = &clip;
    }
    if (!editing && !keys) return false;
    // The edited pose wins over the clip's keys when both are there; either has exactly one entry
    // per composed bone by now.
    std::vector<BonePose> pose = editing ? edit.pose : std::vector<BonePose>(keys->poses.begin(), keys->poses.end());

    const std::vector<BoneRange> ranges = object_bone_ranges(s);
    const BoneRange* shown = nullptr;
    // An object of the shown file that is a single piece (piece_index of 0 or more) is passed over
    // here and can only be chosen by the fallback below.
    for (const BoneRange& r : ranges)
        if (s.objects[r.object].path == s.file_path && s.objects[r.object].piece_index < 0) {
            shown = &r;
            break;
        }
    if (!shown && !ranges.empty()) shown = &ranges.front();
    if (!shown) return false;
    const SceneObjectSource& model = s.objects[shown->object];
    const std::vector<Bone>& skeleton = model.effective_model().bones;
    if (skeleton.size() != shown->count) return false;
    // Taken out before the loop, which writes into pose, so that every copy receives the same
    // source.
    const std::vector<BonePose> shared(pose.begin() + shown->first, pose.begin() + shown->first + shown->count);

    bool changed = false;
    std::vector<int32_t> sharing;
    for (const BoneRange& r : ranges) {
        if (&r == shown) continue;
        const SceneObjectSource& o = s.objects[r.object];
        const bool copy = r.count == shown->count && same_scale(o.s, model.s) &&
                          same_bones(o.effective_model().bones, skeleton);
        if (copy) {
            changed |= copy_range(pose, shared.data(), r.first, r.count);
            sharing.push_back(o.id);
        } else if (std::find(s.pose_copy_ids.begin(), s.pose_copy_ids.end(), o.id) != s.pose_copy_ids.end()) {
            // It shared the pose and is no copy any more: its own rest again.
            std::vector<BonePose> rest(r.count);
            for (uint32_t b = 0; b < r.count; ++b) rest[b] = scene.bones[size_t(r.first + b)].rest;
            changed |= copy_range(pose, rest.data(), r.first, r.count);
        }
    }
    // Stored before the early return, since the set of sharing objects can change while no bone
    // does.
    s.pose_copy_ids = std::move(sharing);
    if (!changed) return false;
    if (editing) {
        // The clip follows the edited pose as every pose edit's does.
        edit.pose = std::move(pose);
        store_pose_clip(s, window);
        return true;
    }
    keys->poses.write() = std::move(pose);
    // Keys changed in place leave the clip's index and size as they were, so the revision has to
    // show the change.
    ++scene.pose_revision;
    s.pane_frame.requested_key = 0;
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
