/*
 * Works out the pose the joints are shown in, and edits or undoes the skeleton of the shown scene.
 * Bones are named by index, so replacing or removing them means that reaches, animation curves,
 * clips and held joints have to follow in the same call. The restoring functions stop playback and
 * drop a running rig job first, then swap bones and skin, retarget the timeline from the old
 * skeleton, forget the stored rig choices and reset the editing state. leave_rig and
 * clear_rig_changes choose between three ways back: the composed objects' rigs, the rig as the
 * model's file gave it, or the scene kept from before a rig was given.
 */
#include "viewer_window/rig/skeleton_edits.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <cstring>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/track_retarget.h"
#include "tarnwick/base/log.h"
#include "tarnwick/rig/fit/joint_edit.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/playhead_pose.h"
#include "viewer_window/rig/composition_rigs.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/state/own_file_choices.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_queries.h"

namespace tarnwick::dopus {

// The frame is raised to at least 0 before the cast; -1 would otherwise turn into 4294967295.
// Without a held pose or an animated clip the bones stand in their rest pose.
void shown_clip_pose(const ViewerState& s, std::vector<BonePose>& out) {
    // The pose its job worked out for this frame, else sampled here.
    if (const PlayheadPose* held = held_playhead_pose(s))
        out = held->pose;
    else if (animated_clip_shown(s))
        s.scene.sample_pose(s.current_clip, uint32_t(std::max(current_clip_frame(s), 0)), out);
    else
        out = rest_pose_of(s.scene.bones);
}

bool edited_pose_shown(const ViewerState& s) {
    // The pose being edited is what the pane's joints stand in: the pose
    // card's pose (a solve's answer lands in it) and the joints being
    // adjusted. It is dropped when posing or the adjustment ends.
    return !s.scene.bones.empty() && s.handles.pose.edit.pose.size() == s.scene.bones.size();
}

void collect_joint_points(const ViewerState& s, std::vector<BonePose>& out) {
    // An edited pose wins over the clip, so joints being dragged do not jump back to the playing
    // frame.
    if (edited_pose_shown(s)) {
        out = s.handles.pose.edit.pose;
        return;
    }
    shown_clip_pose(s, out);
}

// `out` stays empty when the pose and the skeleton differ in bone count, so callers have to allow
// for no matrices. Each matrix first takes a vertex from bind space into its bone's space and then
// to the posed bone; a bone standing in its bind pose gives the identity.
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

bool skeleton_moved(const std::vector<Bone>& before, const std::vector<Bone>& after) {
    if (before.size() != after.size()) return true;
    for (size_t i = 0; i < before.size(); ++i) {
        if (std::memcmp(&before[i].inverse_bind, &after[i].inverse_bind, sizeof before[i].inverse_bind) != 0 ||
            std::memcmp(&before[i].rest.translation, &after[i].rest.translation, sizeof(Vec3)) != 0)
            return true;
    }
    return false;
}

// Closes the gap a removed bone leaves in the curve indices. With bone 3 removed, curves on 3 are
// erased, those on 4 and 5 become 3 and 4, and those on 0 to 2 stay. Tracks with nothing at or
// above the bone are skipped after a read-only pass.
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

// A root bone is refused because there is no parent to take over from it. The history step
// committed before the removal holds the skeleton with the bone, and the one after holds it
// without.
bool remove_selected_bone(ViewerState& s, HWND window, int32_t bone) {
    if (bone < 0 || size_t(bone) >= s.scene.bones.size() || s.scene.bones[size_t(bone)].parent < 0) return false;
    set_clip_playing(s, window, false);
    commit_history_step(s);
    keep_rig_variant(s.scene, s.rig);
    // Read before the removal, since afterwards this index belongs to another bone or to none.
    const int32_t parent = s.scene.bones[size_t(bone)].parent;
    if (!remove_bone(s.scene, bone)) return false;
    // The reach list may be shorter than the bone list, so the entry is erased only if there is
    // one.
    if (size_t(bone) < s.rig.reaches.size()) s.rig.reaches.erase(s.rig.reaches.begin() + bone);
    drop_bone_channels(s.animation.tracks, bone);
    s.rig.held_joint = parent;
    ++s.scene_content_serial;
    save_animation(s);
    commit_history_step(s);
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

// Needs the old scene as well as the new one, because the tracks still hold the old skeleton's
// indices. Callers therefore keep the old scene until this has run.
void rebind_bone_tracks(const Scene& scene, AnimAsset& animation, const Scene& before) {
    const size_t lost = retarget_timeline_tracks(animation.tracks, before, scene);
    if (lost > 0) TW_INFO("anim: {} bone track(s) named joints the new skeleton lacks", lost);
}

namespace {

// After the clips were replaced: the clip of the shown name stays shown,
// else the first (none without clips). `current_clip`, `current_name`,
// `anim_clips` and `panel` are the window's, `scene` the shown scene.
void keep_clip_in_range(const Scene& scene, int32_t& current_clip, std::string& current_name, AnimClips& anim_clips,
                        DisplayPanel& panel) {
    const std::vector<AnimClip>& clips = scene.clips;
    // With clips "walk" and "run", a shown "run" gives 1, an unknown name falls back to 0, and an
    // empty list gives -1 with an empty name. Of two clips with the same name the first is taken.
    int32_t found = -1;
    for (size_t i = 0; i < clips.size() && found < 0; ++i)
        if (clips[i].name == current_name) found = int32_t(i);
    if (found < 0) found = clips.empty() ? -1 : 0;
    current_clip = found;
    current_name = found >= 0 ? clips[size_t(found)].name : std::string();
    show_clip_names(scene, anim_clips, panel);
}

// What posing, picking and fitting held of the skeleton that went.
void end_rig_editing(PointerState& pointer, PoseJoints& pose_joints, ModelRig& rig) {
    pointer.picked_object = -1;
    pose_joints = PoseJoints{};
    rig.held_joint = -1;
    rig.locks.clear();
    rig.guide_points.clear();
    rig.current_guide = 0;
    rig.fitting = false;
    rig.manual_placement = false;
    rig.guess_started = false;
    rig.fit_history_mark = false;
    rig.adjusted_since_bind = false;
}

// The scene as it was before the window changed its rig ("Clear all"'s
// last case and "Remove skeleton"'s): playback stops, the timeline follows the skeleton back.
bool return_to_kept_scene(ViewerState& s, HWND window) {
    if (!s.rig.pre_rig) return false;
    set_clip_playing(s, window, false);
    drop_rig_job(s);
    // Moved out rather than copied, as the next line replaces the scene and only the retargeting
    // still needs the old one.
    Scene before = std::move(s.scene);
    s.scene = std::move(*s.rig.pre_rig);
    s.rig.pre_rig.reset();
    rebind_bone_tracks(s.scene, s.animation, before);
    keep_clip_in_range(s.scene, s.current_clip, s.current_clip_name, s.anim_clips, s.display_panel);
    forget_own_rig_file(s.file_path, s.rig, s.rig_choice_writers);
    forget_kept_rig(s, s.rig_record_writers);
    ++s.scene.revision;
    // The kept scene comes back with the revision it had when it was copied, so raising it can
    // reach the rigged scene's number again: kept at 7 and rigged at 8 gives 8. The new id is what
    // tells the two apart.
    s.scene.scene_id = next_unique_id();
    end_rig_editing(s.pointer, s.pose_joints, s.rig);
    ++s.scene_content_serial;
    save_animation(s);
    s.display_panel.set_pose_available(has_skin(s));
    sync_rig_binding(s);
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

}  // namespace

bool can_leave_rig(const ViewerState& s) {
    // The window gave a boneless model its skeleton.
    const AsReadRig& read = s.rig.as_read;
    const bool given = rig_fits_model(s) && read.bones.empty() && !s.scene.bones.empty();
    // The last test covers a kept scene whose mesh is no longer the one shown, where the second
    // cannot hold.
    return composition_rigs_changed(s) || given || s.rig.pre_rig != nullptr;
}

bool restore_loaded_model(ViewerState& s, HWND window) {
    if (!rig_fits_model(s)) return false;
    set_clip_playing(s, window, false);
    drop_rig_job(s);
    s.rig.bind_outstanding = false;
    s.rig.rebind_pending = false;
    keep_rig_variant(s.scene, s.rig);
    const AsReadRig& read = s.rig.as_read;
    // With equal bones the clips and the timeline still fit, so both are left alone and only the
    // skin goes back.
    if (!same_bone_lists(s.scene.bones, read.bones)) {
        const Scene before = s.scene;
        s.scene.bones = read.bones;
        s.scene.clips = read.clips;
        rebind_bone_tracks(s.scene, s.animation, before);
        keep_clip_in_range(s.scene, s.current_clip, s.current_clip_name, s.anim_clips, s.display_panel);
    }
    s.scene.skin = read.skin;
    // The id from reading goes back with the skin, not a new one; a new one would make
    // rig_changed_since_read report a change straight after the restore.
    s.scene.skin_revision = read.skin_id;
    s.rig.reaches.clear();
    s.rig.bind_flags[1] = 1;
    s.rig.source = 0;
    s.rig.pre_rig.reset();
    // Nothing the window made of the rig is applied at the next open.
    forget_own_rig_file(s.file_path, s.rig, s.rig_choice_writers);
    forget_kept_rig(s, s.rig_record_writers);
    forget_override_rig(s, s.model_rig_writers);
    ++s.scene.revision;
    s.scene.scene_id = next_unique_id();
    if (!s.objects.empty()) sync_outliner(s, window);
    ++s.scene_content_serial;
    end_rig_editing(s.pointer, s.pose_joints, s.rig);
    save_animation(s);
    s.display_panel.set_pose_available(has_skin(s));
    sync_rig_binding(s);
    commit_history_step(s);
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

bool leave_rig(ViewerState& s, HWND window) {
    // A composed scene: its objects go back to their files' rigs (the scene
    // kept from before a rig was given holds none of the other objects).
    if (composition_rigs_changed(s)) return restore_composition_rigs(s, window);
    // Also serves a model that was read without bones: its `as_read` list is empty, so the restore
    // removes the given skeleton.
    if (rig_fits_model(s) && !s.scene.bones.empty()) return restore_loaded_model(s, window);
    return return_to_kept_scene(s, window);
}

bool rig_clear_due(const ViewerState& s) {
    if (s.content_kind != ContentKind::model) return false;
    const bool mesh_as_read = s.rig.as_read.vertex_count == s.scene.positions.size();
    // The kept scene counts only when the shown mesh has another vertex count than the file's and
    // no objects are composed. With 5000 vertices both read and shown, the comparison with the
    // file's rig decides alone.
    return rig_differs_from_kept(s) || (s.rig.pre_rig && !mesh_as_read && s.objects.empty());
}

bool clear_rig_changes(ViewerState& s, HWND window) {
    // While a skeleton is being fitted nothing is cleared, yet the call still counts as handled.
    if (fitting_skeleton(s)) return true;
    drop_rig_job(s);
    s.rig.guide_points.clear();
    s.rig.guides = AutorigGuides{};
    s.rig.current_guide = 0;
    leave_weight_painting(s);
    // At most one way back is taken. The file's own rig comes first, and the kept scene last and
    // only without composed objects, as it holds none of them.
    if (rig_fits_model(s) && rig_changed_since_read(s))
        restore_loaded_model(s, window);
    else if (composition_rigs_changed(s))
        restore_composition_rigs(s, window);
    else if (s.rig.pre_rig && s.objects.empty())
        return_to_kept_scene(s, window);
    sync_rig_binding(s);
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

void forget_own_rig_file(const std::wstring& file_path, ModelRig& rig, OwnFileChoiceWriters& writers) {
    // Nothing to withdraw without a recorded path or a stored choice, so no record is written for
    // a model that never had a rig file.
    if (rig.file.path.empty() && !rig.side.own_file) return;
    rig.reattach = true;
    rig.side.own_file.reset();
    OwnFileChoice none;
    none.state = 2;
    remember_own_rig(file_path, writers, none);
}

}  // namespace tarnwick::dopus
