#include "viewer_window/history/history.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/anim/light_drivers.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/object_rigs.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/scene_edits/scene_state_lines.h"
#include "viewer_window/state/history_stacks.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/scene_tree_rows.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/view_members.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timeline/track_rows_window.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

std::atomic<HistoryStepAction> g_step_action{nullptr};

void after_step(ViewerState& s) {
    if (const HistoryStepAction action = g_step_action.load()) action(s);
}

// The view, the shown file and playback never make two steps differ and
// are never restored.
void fix_view_members(SceneState& st) {
    st.model.clear();
    st.anim_clip = 0;
    st.anim_frame = 0;
    st.anim_playing = st.anim_loop = st.anim_in_place = st.anim_skeleton = false;
    st.variant = 0;
    st.pane_mode = pane_modes::kNone;
    st.cam_free = false;
    st.cam_azimuth = default_orbit_azimuth;
    st.cam_elevation = default_orbit_elevation;
    st.cam_zoom = 1;
    for (float& v : st.cam_pivot) v = 0;
    for (float& v : st.cam_eye) v = 0;
    st.cam_yaw = default_orbit_azimuth;
    st.cam_pitch = default_orbit_elevation;
    st.cam_fov = default_field_of_view;
    st.spin_elevation = 0;
}

// Floats compare as numbers: 0 equals -0, a NaN equals nothing, itself
// included, so an edit that leaves a NaN always makes a step.
bool same_vec3(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool same_placement(const ObjectTransform& a, const ObjectTransform& b) {
    if (!same_vec3(a.translation, b.translation) || !same_vec3(a.scale, b.scale)) return false;
    if (!(a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y && a.rotation.z == b.rotation.z &&
          a.rotation.w == b.rotation.w))
        return false;
    if (a.origin.has_value() != b.origin.has_value()) return false;
    return !a.origin || same_vec3(*a.origin, *b.origin);
}

// No placements (the opened file alone, before anything was placed) equal
// the one placement of that file at rest: seeding the object list to edit
// it is no edit.
bool same_placements(const std::vector<ObjectTransform>& a, const std::vector<ObjectTransform>& b) {
    if (a.size() != b.size()) {
        const std::vector<ObjectTransform>& one = a.empty() ? b : a;
        return (a.empty() || b.empty()) && one.size() == 1 && same_placement(one[0], ObjectTransform{});
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_placement(a[i], b[i])) return false;
    return true;
}

bool same_setup(const SceneState& a, const SceneState& b) {
    const SceneLines la = write_scene_state(a), lb = write_scene_state(b);
    if (la.size() != lb.size()) return false;
    for (size_t i = 0; i < la.size(); ++i)
        if (la[i].key != lb[i].key || la[i].value != lb[i].value) return false;
    return true;
}

// The structural parts of an object that a re-composition must follow.
bool same_structure(const SceneObjectSource& a, const SceneObjectSource& b) {
    return object_identity(a) == object_identity(b) && a.parent == b.parent && a.hidden == b.hidden &&
           a.carried_bone == b.carried_bone && a.given_name == b.given_name &&
           a.light == b.light && a.terrain.has_value() == b.terrain.has_value() &&
           a.scatter.has_value() == b.scatter.has_value();
}

// The opened file alone, as it was opened: shown, no group, no parent and
// no name given.
bool lone_untouched_file(const std::vector<SceneObjectSource>& list) {
    return list.size() == 1 && !list[0].hidden && !list[0].is_group && list[0].parent < 0 && list[0].given_name.empty();
}

bool same_objects(const std::vector<SceneObjectSource>& a, const std::vector<SceneObjectSource>& b) {
    // A scene before any object was placed equals the opened file alone.
    if (a.empty()) return b.empty() || lone_untouched_file(b);
    if (b.empty()) return lone_untouched_file(a);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_structure(a[i], b[i])) return false;
    return true;
}

bool same_bone_pose(const BonePose& a, const BonePose& b) {
    const float* p = &a.translation.x;
    const float* q = &b.translation.x;
    // The pose is ten floats: translation, rotation, scale.
    static_assert(sizeof(BonePose) == 10 * sizeof(float));
    for (int k = 0; k < 10; ++k)
        if (!(p[k] == q[k])) return false;
    return true;
}

// The edited poses, none for the rest pose.
bool same_poses(const std::vector<BonePose>& a, const std::vector<BonePose>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_bone_pose(a[i], b[i])) return false;
    return true;
}

// The edited pose of the step back in the window's pose editor.
void restore_pose(ViewerState& s, const std::vector<BonePose>& poses) {
    PoseEdit& edit = s.handles.pose.edit;
    if (poses.empty() || poses.size() != s.scene.bones.size()) {
        if (edit.pose.empty()) return;
        edit.clear();
    } else {
        if (same_poses(edit.pose, poses)) return;
        if (edit.pose.size() != poses.size()) {
            std::vector<BonePose> rest;
            for (const Bone& b : s.scene.bones) rest.push_back(b.rest);
            edit.begin(std::move(rest));
        }
        edit.pose = poses;
        ++edit.revision;
        edit.differs_from_rest = 1;
    }
    ++s.handles.pose.counter;
    // While posing from the card the model shows the pose stepped back to
    // (a step without a pose held the rest pose).
    if (s.pose_session.active) {
        if (edit.pose.size() != s.scene.bones.size()) edit.begin(rest_pose_of(s.scene.bones));
        store_pose_clip(s, s.hwnd);
    }
}

bool same_floats(const float* a, const float* b, size_t n) {
    for (size_t k = 0; k < n; ++k)
        if (!(a[k] == b[k])) return false;
    return true;
}

bool same_camera(const AnimCamera& a, const AnimCamera& b) {
    return a.name == b.name && same_vec3(a.eye, b.eye) && same_vec3(a.aim, b.aim) && a.lens_mm == b.lens_mm &&
           a.aim_node == b.aim_node && a.projection == b.projection;
}

bool same_cameras(const std::vector<AnimCamera>& a, const std::vector<AnimCamera>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_camera(a[i], b[i])) return false;
    return true;
}

// The clock values of the motions both lists hold: a motion that landed
// since (a job's, not an edit) makes no difference of its own.
bool same_motion_clocks(const std::vector<::tarnwick::MotionEntry>& a, const std::vector<::tarnwick::MotionEntry>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i].timed != b[i].timed || !same_floats(&a[i].start, &b[i].start, 1) ||
            !same_floats(&a[i].speed, &b[i].speed, 1) || a[i].loop != b[i].loop)
            return false;
    return true;
}

bool same_actor_clocks(const std::vector<ActorClock>& a, const std::vector<ActorClock>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].character != b[i].character || a[i].clip != b[i].clip || a[i].set != b[i].set ||
            !same_floats(&a[i].start, &b[i].start, 1) || !same_floats(&a[i].speed, &b[i].speed, 1) ||
            a[i].loop != b[i].loop)
            return false;
    return true;
}

bool same_animation(const StepAnimation& a, const StepAnimation& b) {
    if (!same_cameras(a.cameras, b.cameras) || a.cameras_on != b.cameras_on || a.rigid_binding != b.rigid_binding ||
        a.drivers != b.drivers)
        return false;
    if (a.own_clocks != b.own_clocks || !same_actor_clocks(a.actor_clocks, b.actor_clocks) ||
        !same_motion_clocks(a.motions, b.motions))
        return false;
    if (!(a.timeline == b.timeline) || a.timeline_kept != b.timeline_kept) return false;
    // A bone the table does not cover yet has reach 1 and falloff 1.
    static constexpr std::array<float, 2> kUncovered{1.0f, 1.0f};
    for (size_t i = 0; i < std::max(a.skin_amounts.size(), b.skin_amounts.size()); ++i) {
        const auto& x = i < a.skin_amounts.size() ? a.skin_amounts[i] : kUncovered;
        const auto& y = i < b.skin_amounts.size() ? b.skin_amounts[i] : kUncovered;
        if (!same_floats(x.data(), y.data(), 2)) return false;
    }
    return true;
}

// The selected clip's own layer, as its keys were converted, is the clip's
// and not an edit.
bool is_clip_layer(const ViewerState& s, const Track& t) {
    const Track& clip = s.anim.clip_keys_layer;
    return !clip.name.empty() && t.name == clip.name && t == clip;
}

::tarnwick::Timeline edited_layers(const ViewerState& s) {
    ::tarnwick::Timeline layers;
    for (const Track& t : s.animation.tracks)
        if (!is_clip_layer(s, t)) layers.push_back(t);
    return layers;
}

// The skeleton, the bind settings, the skin, the cameras and the layers of
// the step back in the window.
// The rig kept for the shown file follows the rig an undo or redo put
// back, so that the next open shows the model as it was left: a skeleton the
// window gave a file without one is kept again, and forgotten once none is
// left; a file's own skeleton with other weights is its override rig, and
// that is forgotten once the file's own rig is back. The records are the
// window's (s.rig, s.rig_record_writers, s.model_rig_writers).
void keep_restored_rig(ViewerState& s) {
    ModelRig& rig = s.rig;
    LatestWriterMap<RigRecord>& rig_writers = s.rig_record_writers;
    LatestWriterMap<RigRecord>& model_rig_writers = s.model_rig_writers;
    if (save_rig(rig, rig_writers, kept_rig_record(s)) || !rig_fits_model(s)) return;
    if (rig.as_read.bones.empty()) {
        if (s.scene.bones.empty()) forget_kept_rig(s, rig_writers);
    } else if (rig_changed_since_read(s)) {
        write_override_rig(s.file_path, rig, model_rig_writers, current_rig_asset(s));
    } else {
        forget_override_rig(s, model_rig_writers);
    }
}

// The nodes' bone ranges as they were with a skeleton taken back: a node
// still reaching past the bones (an added bone grew its range) would make a
// render request no helper accepts. Ranges kept for another node list are
// cut to the bones instead.
void take_node_bones(Scene& scene, const std::vector<std::array<uint32_t, 2>>& ranges) {
    if (ranges.size() == scene.nodes.size()) {
        for (size_t i = 0; i < ranges.size(); ++i) {
            scene.nodes[i].first_bone = ranges[i][0];
            scene.nodes[i].bone_count = ranges[i][1];
        }
        return;
    }
    const uint64_t bones = scene.bones.size();
    for (SceneNode& n : scene.nodes) {
        if (n.first_bone >= bones) n.first_bone = uint32_t(bones), n.bone_count = 0;
        else if (uint64_t(n.first_bone) + n.bone_count > bones) n.bone_count = uint32_t(bones - n.first_bone);
    }
}

void restore_animation(ViewerState& s, const HistoryStep& step) {
    Scene& scene = s.scene;
    bool rig_changed = false;
    if (!same_skeleton(step.bones, scene.bones)) {
        // Another skeleton (a bone added or removed since, or none at all
        // before a skeleton was given): the variant kept of it brings its
        // skin and clips along, and the skeleton it replaces is kept for the
        // way back.
        for (size_t i = 0; i < s.rig.variants.size(); ++i) {
            if (!same_skeleton(s.rig.variants[i].bones, step.bones)) continue;
            const RigVariant v = s.rig.variants[i];
            keep_rig_variant(s.scene, s.rig);
            scene.bones = v.bones;
            take_node_bones(scene, v.node_bones);
            scene.skin = v.skin;
            scene.skin_revision = v.skin_id;
            scene.clips = v.clips;
            ++scene.revision;
            rig_changed = true;
            break;
        }
    }
    if (!step.bones.empty() && same_skeleton(step.bones, scene.bones) && !same_bones(step.bones, scene.bones)) {
        scene.bones = step.bones;
        ++scene.revision;
        ++scene.pose_revision;
        rig_changed = true;
    }
    std::vector<BoneReach> reaches;
    for (const auto& pair : step.animation.skin_amounts) reaches.push_back({{pair[0], pair[1]}});
    StepAnimation now;
    for (const BoneReach& r : s.rig.reaches) now.skin_amounts.push_back({r.values[0], r.values[1]});
    now.rigid_binding = s.rig.bind_flags[1] != 0;
    StepAnimation then;
    then.skin_amounts = step.animation.skin_amounts;
    then.rigid_binding = step.animation.rigid_binding;
    const bool bind_same = same_animation(now, then);
    if (!bind_same) {
        s.rig.reaches = std::move(reaches);
        s.rig.bind_flags[1] = step.animation.rigid_binding ? 1 : 0;
        rig_changed = true;
    }
    if (rig_changed) {
        // The skin comes back with the skeleton and the bind settings it was
        // weighed for (painted weights as they were, no bind needed), when it
        // still gives every vertex its influences; else it is bound again.
        // A landed bind makes no step of its own (weights painted and kept
        // make one, below).
        const bool skin_fits = !step.animation.skin.empty() && step.animation.skin.size() == scene.positions.size();
        if (skin_fits && step.animation.skin_version != scene.skin_revision) {
            scene.skin = step.animation.skin;
            scene.skin_revision = step.animation.skin_version;
            ++scene.revision;
        }
        // A bind started for the rig being left would land over that skin.
        if (s.rig.bind_outstanding) s.autorig.cancel();
        s.rig.rebind_pending = false;
        if ((step.animation.bind_pending || !skin_fits) && !scene.bones.empty())
            request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
        keep_restored_rig(s);
        // The rig card shows the rig put back.
        sync_rig_binding(s);
    } else if (!step.animation.bind_pending && !step.animation.skin.empty() &&
               step.animation.skin.size() == scene.positions.size() &&
               step.animation.skin_version != scene.skin_revision) {
        // Weights painted and kept are a step of their own: the skin of the
        // step comes back on the same skeleton, and the kept rig with it.
        scene.skin = step.animation.skin;
        scene.skin_revision = step.animation.skin_version;
        ++scene.revision;
        keep_restored_rig(s);
        sync_rig_binding(s);
    }

    bool animation_changed = false, cameras_changed = false;
    if (s.camera_card.looked_through != step.animation.cameras_on) {
        // As the card's switch does: the camera to go back to is forgotten,
        // the document saved and the timeline's rows follow.
        s.camera_card.looked_through = step.animation.cameras_on;
        s.camera_card.camera_return = -1;
        animation_changed = true;
    }
    if (!same_cameras(step.animation.cameras, s.animation.cameras)) {
        const std::string chosen = s.camera_choice >= 0 && size_t(s.camera_choice) < s.animation.cameras.size()
                                       ? s.animation.cameras[size_t(s.camera_choice)].name
                                       : std::string();
        s.animation.cameras = step.animation.cameras;
        s.camera_choice = -1;
        for (size_t i = 0; i < s.animation.cameras.size() && !chosen.empty(); ++i)
            if (s.animation.cameras[i].name == chosen) s.camera_choice = int32_t(i);
        if (s.camera_card.selected >= int32_t(s.animation.cameras.size()))
            s.camera_card.selected = int32_t(s.animation.cameras.size()) - 1;
        // A camera row picked in the scene list that the step no longer has
        // is picked no more.
        const int32_t row = camera_row_index(s.scene_tree_state.selected_special_row);
        if (row >= 0 && size_t(row) >= s.animation.cameras.size()) s.scene_tree_state.selected_special_row = -1;
        animation_changed = cameras_changed = true;
    }
    if (!(edited_layers(s) == step.tracks)) {
        ::tarnwick::Timeline layers = step.tracks;
        const bool had_clip_layer = std::any_of(s.animation.tracks.begin(), s.animation.tracks.end(),
                                                [&](const Track& t) { return is_clip_layer(s, t); });
        if (had_clip_layer) layers.insert(layers.begin(), s.anim.clip_keys_layer);
        s.animation.tracks = std::move(layers);
        set_anim_time(s, s.anim_time);
        animation_changed = true;
    }
    bool drivers_changed = false;
    if (step.animation.drivers != s.animation.drivers) {
        s.animation.drivers = step.animation.drivers;
        // The lighting card's drive rows follow the drivers they show.
        read_light_drivers(s.scene, s.animation, s.light_drives, s.display_panel);
        animation_changed = drivers_changed = true;
    }
    // The characters' clocks, and the clocks the document's motions took
    // from them.
    s.anim.actor_clocks = step.animation.actor_clocks;
    s.anim.own_clocks = step.animation.own_clocks;
    std::vector<::tarnwick::MotionEntry>& motions = s.animation.motions;
    for (size_t i = 0; i < std::min(motions.size(), step.animation.motions.size()); ++i) {
        const ::tarnwick::MotionEntry& earlier = step.animation.motions[i];
        ::tarnwick::MotionEntry& m = motions[i];
        if (m.name != earlier.name || m.path != earlier.path || m.actor != earlier.actor) continue;
        if (m.timed == earlier.timed && m.start == earlier.start && m.speed == earlier.speed && m.loop == earlier.loop) continue;
        m.timed = earlier.timed;
        m.start = earlier.start;
        m.speed = earlier.speed;
        m.loop = earlier.loop;
        animation_changed = true;
    }
    // The range, rate and play mode the step had, and whether the document
    // kept them as its own.
    if (!(step.animation.timeline == s.ticks.playback.timing) ||
        step.animation.timeline_kept != s.animation.has_settings) {
        s.animation.has_settings = step.animation.timeline_kept;
        if (step.animation.timeline_kept) s.animation.settings = step.animation.timeline;
        s.anim.timeline_settings_kept = step.animation.timeline_kept;
        apply_timeline_settings(s.ticks, s.display_panel, step.animation.timeline, transport_facts(s));
        const TimelineSettings& t = s.ticks.playback.timing;
        set_anim_time(s, std::clamp(s.anim_time, frame_to_seconds(t.start, t.fps), frame_to_seconds(t.end, t.fps)));
        animation_changed = true;
    }
    if (animation_changed) {
        save_animation(s);
        // The timeline's rows name the cameras and the keys put back; the
        // cameras card and the scene tree list the cameras put back.
        sync_track_rows(s);
        if (cameras_changed) sync_camera_list(camera_list_of(s), s.display_panel);
        // The pane looking through a camera takes the camera put back.
        if (s.camera_card.looked_through)
            look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, s.hwnd));
    }
    // The driven values follow the drivers put back at once, not at the
    // next tick.
    if (drivers_changed && s.hwnd) run_drivers(s, s.hwnd);
}

bool history_applies(const ViewerState& s) {
    return s.content_kind == ContentKind::model && !composition_in_flight(s) && s.script_running == 0 && !s.weight_painting;
}

// Writes the step's placements into the window's objects; counts that
// differ (a structure that could not be restored) leave them alone.
void apply_placements(std::vector<SceneObjectSource>& objects, const HistoryStep& step) {
    if (step.transforms.empty() && objects.size() == 1) {
        objects[0].reset_transform();
        return;
    }
    if (step.transforms.size() != objects.size()) return;
    for (size_t i = 0; i < objects.size(); ++i) {
        SceneObjectSource& o = objects[i];
        const ObjectTransform& t = step.transforms[i];
        o.t = t.translation;
        o.r = t.rotation;
        o.s = t.scale;
        o.has_origin = t.origin.has_value();
        if (t.origin) o.origin = *t.origin;
    }
}

// The pose part of the step back on the shown model, and the pane asked for
// a new frame.
void restore_step_pose(ViewerState& s, HWND window, const HistoryStep& step) {
    restore_pose(s, step.poses);
    restore_animation(s, step);
    // The tracks put back play through the edited clip, baked again.
    if (timeline_keyed(s)) bake_edited_clip(s, window);
    // A model shown alone has no placements to pose. The keyed nodes then
    // take their values at the playhead over the placements put back.
    if (!s.objects.empty()) {
        pose_scene_nodes(s.objects, s.scene);
        set_anim_time(s, s.anim_time);
    }
    // The move card shows the placement the step put back.
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    s.pane_frame.requested_key = 0;
    InvalidateRect(window, nullptr, FALSE);
}

// An object the composition cannot make without a decoded model: one read
// from a file (groups, placed lights, terrains and scatters are made from
// their descriptions).
bool needs_model(const SceneObjectSource& o) {
    return !o.path.empty() && !o.is_group && !o.light && !o.terrain && !o.scatter;
}

// Two rig lists of different lengths make no difference of their own.
bool same_node_rigs(const std::vector<NodeRig>& a, const std::vector<NodeRig>& b) {
    if (a.size() != b.size()) return true;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_node_rig(a[i], b[i])) return false;
    return true;
}

// The step's object list composed anew. Each target takes the model of the
// first unused present object of its identity, else of the first removed
// one (which then leaves the removed list), else, while the opened file is
// shown alone, that model; a placed light is made again from its
// description. False, nothing changed, when a target's model is nowhere or
// the composition cannot start; else `then` runs once it is adopted.
bool restore_structure(ViewerState& s, HWND window, const std::vector<SceneObjectSource>& targets,
                       const std::vector<NodeRig>& rigs, std::function<void()> then) {
    std::vector<SceneObjectSource> objects = targets;
    std::vector<char> used_removed(s.removed_objects.size(), 0);
    // Each identity's donors in list order, the present ones first (index
    // i for present object i, objects.size() + j for removed object j);
    // each donor gives its model once.
    std::unordered_map<std::wstring, std::deque<size_t>> donors;
    for (size_t i = 0; i < s.objects.size(); ++i) donors[object_identity(s.objects[i])].push_back(i);
    for (size_t j = 0; j < s.removed_objects.size(); ++j)
        donors[object_identity(s.removed_objects[j])].push_back(s.objects.size() + j);
    std::shared_ptr<const Scene> alone;
    if (s.objects.empty()) alone = std::make_shared<const Scene>(s.scene);
    for (SceneObjectSource& o : objects) {
        bool found = false;
        const auto at = donors.find(object_identity(o));
        if (at != donors.end() && !at->second.empty()) {
            const size_t d = at->second.front();
            at->second.pop_front();
            const bool present = d < s.objects.size();
            if (!present) used_removed[d - s.objects.size()] = 1;
            const SceneObjectSource& donor = present ? s.objects[d] : s.removed_objects[d - s.objects.size()];
            o.model = donor.model;
            if (!o.model) o.scene = donor.scene;
            found = true;
        }
        if (!found && alone && !o.light && o.path == s.file_path && o.parent < 0) {
            o.model = alone;
            alone.reset();
            found = true;
        }
        // A placed light is made again from the step's own description: the
        // light of its identity on show may have been aimed or coloured since.
        if (o.light) {
            o.model.reset();
            o.scene = make_light_scene(*o.light);
            found = true;
        }
        if (!found && needs_model(o)) return false;
    }
    // The rigs the objects had then, when the step has one for each.
    if (rigs.size() == objects.size()) apply_object_rigs(objects, rigs);
    std::vector<SceneObjectSource> kept = std::move(s.objects);
    s.objects = std::move(objects);
    if (!compose_and_adopt(s, window, std::move(then))) {
        s.objects = std::move(kept);
        return false;
    }
    // The present objects left out join the removed ones when the
    // composition is adopted (keep_removed_objects).
    for (size_t i = used_removed.size(); i-- > 0;)
        if (used_removed[i]) s.removed_objects.erase(s.removed_objects.begin() + ptrdiff_t(i));
    return true;
}

// One move of a snapshot between the stacks; `from` is popped into the
// baseline and the old baseline goes onto `to`.
bool travel(ViewerState& s, HWND window, std::vector<HistoryStep>& from, std::vector<HistoryStep>& to) {
    if (s.weight_painting) return false;
    commit_history_step(s);
    if (from.empty()) return false;
    forget_script_results(s.display_panel, s.scripts);
    to.push_back(s.baseline);
    s.baseline = std::move(from.back());
    from.pop_back();
    raise_scene_revision(s.scene_revision, s.scene_content_serial);
    const HistoryStep shown = s.baseline;
    restore_step(s, window, shown);
    if (!composition_in_flight(s)) s.baseline = capture_history_step(s, s.objects, s.composition.next_object_id);
    s.baseline_set = true;
    after_step(s);
    sync_undo_buttons(s.display_panel, !s.undo_steps.empty(), !s.redo_steps.empty(), s.hwnd);
    return true;
}

}  // namespace

HistoryStep capture_history_step(const ViewerState& s, std::vector<SceneObjectSource>& objects,
                                 int32_t& next_object_id) {
    assign_object_ids(objects, next_object_id);
    HistoryStep step;
    step.state = s.scene_state;
    fix_view_members(step.state);
    step.transforms.reserve(s.objects.size());
    step.objects.reserve(s.objects.size());
    for (const SceneObjectSource& o : s.objects) {
        ObjectTransform t;
        t.translation = o.t;
        t.rotation = o.r;
        t.scale = o.s;
        if (o.has_origin) t.origin = o.origin;
        step.transforms.push_back(t);
        step.objects.push_back(model_without_scene(o));
    }
    // A pose only begun (nothing edited yet), or one put back exactly on the
    // rest pose, is kept as none.
    const PoseEdit& edit = s.handles.pose.edit;
    if (edit.differs_from_rest && !pose_equals_bind(edit.pose, s.scene.bones)) step.poses = edit.pose;
    step.tracks = edited_layers(s);
    step.animation.cameras = s.animation.cameras;
    step.animation.cameras_on = s.camera_card.looked_through;
    for (const BoneReach& r : s.rig.reaches) step.animation.skin_amounts.push_back({r.values[0], r.values[1]});
    step.animation.rigid_binding = s.rig.bind_flags[1] != 0;
    step.animation.skin = s.scene.skin;
    step.animation.skin_version = s.scene.skin_revision;
    step.animation.bind_pending = s.rig.bind_outstanding || s.rig.rebind_pending;
    step.animation.drivers = s.animation.drivers;
    step.animation.actor_clocks = s.anim.actor_clocks;
    step.animation.own_clocks = s.anim.own_clocks;
    step.animation.motions = s.animation.motions;
    step.animation.timeline = s.ticks.playback.timing;
    step.animation.timeline_kept = s.animation.has_settings;
    step.bones = s.scene.bones;
    step.node_rigs.reserve(s.objects.size());
    for (const SceneObjectSource& o : s.objects) step.node_rigs.push_back(node_rig_of(o));
    return step;
}

bool history_steps_equal(const HistoryStep& a, const HistoryStep& b) {
    if (!same_setup(a.state, b.state) || !same_objects(a.objects, b.objects)) return false;
    if (!same_placements(a.transforms, b.transforms)) return false;
    return same_poses(a.poses, b.poses) && a.tracks == b.tracks && same_animation(a.animation, b.animation) &&
           same_node_rigs(a.node_rigs, b.node_rigs) && same_bones(a.bones, b.bones);
}

void commit_history_step(ViewerState& s) {
    s.history_commit_pending = false;
    if (!history_applies(s)) return;
    HistoryStep snapshot = capture_history_step(s, s.objects, s.composition.next_object_id);
    if (!s.baseline_set) {
        s.baseline = std::move(snapshot);
        s.baseline_set = true;
        return;
    }
    const bool skin_kept = s.kept_weights_pending &&
                           snapshot.animation.skin_version != s.baseline.animation.skin_version;
    s.kept_weights_pending = false;
    if (!skin_kept && history_steps_equal(snapshot, s.baseline)) {
        s.baseline = std::move(snapshot);
        return;
    }
    push_undo_step(s.undo_steps, std::move(s.baseline));
    s.redo_steps.clear();
    s.baseline = std::move(snapshot);
    raise_scene_revision(s.scene_revision, s.scene_content_serial);
    after_step(s);
    sync_undo_buttons(s.display_panel, !s.undo_steps.empty(), !s.redo_steps.empty(), s.hwnd);
}

void set_history_step_action(HistoryStepAction action) { g_step_action.store(action); }

bool undo_step(ViewerState& s, HWND window) { return travel(s, window, s.undo_steps, s.redo_steps); }

bool redo_step(ViewerState& s, HWND window) { return travel(s, window, s.redo_steps, s.undo_steps); }

bool handle_history_keys(ViewerState& s, HWND window, UINT key, bool control, bool shift) {
    if (s.content_kind != ContentKind::model || !control) return false;
    if (key == 'Z') {
        if (shift)
            redo_step(s, window);
        else
            undo_step(s, window);
        return true;
    }
    if (key == 'Y') {
        redo_step(s, window);
        return true;
    }
    return false;
}

void restore_step(ViewerState& s, HWND window, const HistoryStep& step) {
    // The setup, with the view, the shown file and playback left as they
    // are, on the window and on the panel.
    SceneState setup = step.state;
    keep_view_members(setup, s.scene_state);
    // The capture, record, turntable and sprite keys live in the viewer
    // settings, which the outputs read: a step that changed them gives
    // them back there.
    const bool capture_keys_differ = !same_capture_keys(setup, s.scene_state);
    // The rate the pane turns at, as it turns now; the step's rate switches
    // the turntable when the two differ.
    const float spin_rate = setup.spin_rate;
    const bool spin_differs = capture_keys_differ && !(spin_rate == shown_setup(s).spin_rate);
    s.scene_state = std::move(setup);
    s.display_panel.take_view(s.scene_state);
    // The projection is the view's own record: the panel's switch alone
    // would leave the pane drawn through the other one.
    follow_parallel_switch(s.camera_view, s.display_panel, s.frame_loop, s.pane_frame, window,
                           s.scene_state.cam_parallel != 0);
    if (capture_keys_differ) {
        hand_out_capture_keys(s.scene_state, s.settings, s.display_panel);
        note_settings_change(s.settings, s.settings_write_pending, shown_viewer_settings(s), window);
    }
    if (spin_differs) set_continuous_motion(s, window, spin_rate > 0);

    std::vector<SceneObjectSource> current;
    for (const SceneObjectSource& o : s.objects) current.push_back(model_without_scene(o));
    const bool structure_differs = !same_objects(current, step.objects);
    if (structure_differs && step.objects.empty()) {
        // Back to the model shown alone: the scene the list was made from.
        // Composing an empty list is refused, so the composed scene, with
        // every object added since, would otherwise stay on show.
        std::shared_ptr<const Scene> alone;
        for (const SceneObjectSource& o : s.objects)
            if (o.model && o.path == s.file_path && o.parent < 0) {
                alone = o.model;
                break;
            }
        if (alone) {
            // The model's node keeps the id it had in the list.
            for (const SceneObjectSource& o : s.objects)
                if (o.model == alone) s.composition.next_object_id = o.id;
            // The list is kept among the removed objects, for a redo.
            keep_removed_objects(s.removed_objects, s.objects, {});
            s.objects.clear();
            s.composition.composed_objects.clear();
            s.scene = *alone;
            s.scene.scene_id = next_unique_id();
            ++s.scene.revision;
            ++s.scene_content_serial;
            restore_step_pose(s, window, step);
            sync_outliner(s, window);
            return;
        }
    }
    if (structure_differs) {
        // The pose part waits for the composition: the adopted scene
        // replaces the shown one, bones and skin with it.
        auto held = std::make_shared<const HistoryStep>(step);
        const bool composing = restore_structure(s, window, step.objects, step.node_rigs, [&s, window, held] {
            restore_step_pose(s, window, *held);
            s.baseline = capture_history_step(s, s.objects, s.composition.next_object_id);
            s.baseline_set = true;
        });
        if (composing) return;
    } else if (step.node_rigs.size() == s.objects.size() && !s.objects.empty()) {
        // The objects' rigs: a model whose rig differs is composed again
        // (its placement written first, since the composition reads it).
        std::vector<SceneObjectSource> before = s.objects;
        if (apply_object_rigs(s.objects, step.node_rigs)) {
            apply_placements(s.objects, step);
            auto held = std::make_shared<const HistoryStep>(step);
            const bool composing = compose_and_adopt(s, window, [&s, window, held] {
                restore_step_pose(s, window, *held);
                s.baseline = capture_history_step(s, s.objects, s.composition.next_object_id);
                s.baseline_set = true;
            });
            if (composing) return;
            s.objects = std::move(before);
        }
    }
    apply_placements(s.objects, step);
    restore_step_pose(s, window, step);
}

}  // namespace tarnwick::dopus
