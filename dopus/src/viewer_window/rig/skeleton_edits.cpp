#include "viewer_window/rig/skeleton_edits.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <algorithm>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/base/log.h"
#include "tarnwick/rig/fit/joint_edit.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/pane/remembered_choices.h"
#include "viewer_window/rig/composition_rigs.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

void collect_joint_points(const ViewerState& s, std::vector<BonePose>& out) {
    out = rest_pose_of(s.scene.bones);
    if (s.current_clip >= 0 && size_t(s.current_clip) < s.scene.clips.size()) {
        std::vector<BonePose> posed;
        pose_at_frame(s.scene, s.scene.clips[size_t(s.current_clip)], uint32_t(std::max(current_clip_frame(s), 0)),
                      posed);
        if (posed.size() == out.size()) out = std::move(posed);
    }
}

void skinning_matrices(const ViewerState& s, std::vector<Mat4>& out) {
    out.clear();
    std::vector<BonePose> points;
    collect_joint_points(s, points);
    if (points.size() != s.scene.bones.size()) return;
    std::vector<Mat4> world;
    pose_world_matrices(s.scene.bones, points, world);
    out.reserve(world.size());
    for (size_t i = 0; i < world.size(); ++i) out.push_back(mat4_mul(world[i], s.scene.bones[i].inverse_bind));
}

void drop_bone_channels(std::vector<Track>& tracks, int32_t bone) {
    for (Track& t : tracks) {
        bool touches = false;
        for (const Curve& c : track_curves(std::as_const(t)))
            touches |= c.target_kind == kTargetBone && curve_index(c) >= bone;
        if (!touches) continue;
        std::vector<Curve>& curves = track_curves(t);
        std::erase_if(curves, [&](const Curve& c) { return c.target_kind == kTargetBone && curve_index(c) == bone; });
        for (Curve& c : curves)
            if (c.target_kind == kTargetBone && curve_index(c) > bone) set_curve_index(c, curve_index(c) - 1);
    }
}

bool remove_selected_bone(ViewerState& s, HWND window, int32_t bone) {
    if (bone < 0 || size_t(bone) >= s.scene.bones.size() || s.scene.bones[size_t(bone)].parent < 0) return false;
    set_clip_playing(s, window, false);
    commit_history_step(s);
    keep_rig_variant(s);
    const int32_t parent = s.scene.bones[size_t(bone)].parent;
    if (!remove_bone(s.scene, bone)) return false;
    if (size_t(bone) < s.bone_reaches.size()) s.bone_reaches.erase(s.bone_reaches.begin() + bone);
    drop_bone_channels(s.animation.tracks, bone);
    s.rig.held_joint = parent;
    ++s.scene_revision;
    save_animation(s);
    commit_history_step(s);
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

namespace {

// The window gave a boneless model its skeleton: the file's own rig is none
// at all.
bool skeleton_given_by_window(const ViewerState& s) {
    const AsReadRig& as_read = s.rig.as_read;
    return as_read.in_model_pane && as_read.bones.empty() && as_read.vertex_count == s.scene.positions.size() &&
           !s.scene.bones.empty();
}

}  // namespace

bool can_leave_rig(const ViewerState& s) {
    return composition_rigs_changed(s) || skeleton_given_by_window(s) || s.rig.pre_rig != nullptr;
}

bool leave_rig(ViewerState& s, HWND window) {
    // A composed scene: its objects go back to their files' rigs (the scene
    // kept from before a rig was given holds none of the other objects).
    if (composition_rigs_changed(s)) return restore_composition_rigs(s, window);
    const AsReadRig& as_read = s.rig.as_read;
    if (skeleton_given_by_window(s)) {
        set_clip_playing(s, window, false);
        s.scene.bones.clear();
        s.scene.skin = as_read.skin;
        s.scene.clips = as_read.clips;
        ++s.scene.revision;
        s.scene.scene_id = next_unique_id();
        s.rig.pre_rig.reset();
        s.rig.held_joint = -1;
        ++s.scene_revision;
        save_animation(s);
        sync_rig_binding(s);
        InvalidateRect(window, nullptr, TRUE);
        return true;
    }
    if (!s.rig.pre_rig) return false;
    set_clip_playing(s, window, false);
    s.scene = std::move(*s.rig.pre_rig);
    s.rig.pre_rig.reset();
    save_animation(s);
    forget_own_rig_file(s);
    forget_kept_rig(s);
    ++s.scene.revision;
    s.scene.scene_id = next_unique_id();
    s.rig.held_joint = -1;
    ++s.scene_revision;
    sync_rig_binding(s);
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

bool rig_clear_due(const ViewerState& s) {
    if (s.content_kind != 2 || !can_leave_rig(s)) return false;
    const bool mesh_as_read = s.rig.as_read.vertex_count == s.scene.positions.size();
    return rig_differs_from_kept(s) || (s.rig.pre_rig && !mesh_as_read && s.objects.empty());
}

bool clear_rig_changes(ViewerState& s, HWND window) {
    if (s.autorig.running()) cancel_rig_job(s);
    s.rig.guide_points.clear();
    leave_weight_painting(s);
    if (!(rig_clear_due(s) && leave_rig(s, window))) {
        sync_rig_binding(s);
        InvalidateRect(window, nullptr, TRUE);
    }
    return true;
}

void forget_own_rig_file(ViewerState& s) {
    if (s.rig.file.path.empty() && !s.rig.side.own_file) return;
    s.rig.reattach = true;
    s.rig.side.own_file.reset();
    OwnFileChoice none;
    none.state = 2;
    remember_own_rig(s, none);
}

}  // namespace tarnwick::dopus
