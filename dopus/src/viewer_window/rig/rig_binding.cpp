#include "viewer_window/rig/rig_binding.h"

#include <optional>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/rig/fit/autorig_report.h"
#include "tarnwick/rig/fit/guide_fit.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_base/wide_text.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/rig/bone_keys.h"
#include "viewer_window/rig/joint_tools.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/handles_state.h"
#include "viewer_window/state/history_stacks.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/tasks/paint_workers.h"

namespace tarnwick::dopus {

namespace {

void register_once() {
    static const bool once = [] {
        set_payload_freer(VWM_RIG_MANUAL, [](WPARAM, LPARAM p) { delete reinterpret_cast<RigManualGuides*>(p); });
        return true;
    }();
    (void)once;
}

bool model_pane(const ViewerState& s) { return s.content_kind == ContentKind::model; }

// The timer runs while the job has something for the window: a run going, a
// result not taken yet, or a failure not handled yet. A run can end between
// the take and this check, so its end is polled once more.
// `window` is the window's, `autorig` its rig job and `rig` its rig.
void keep_polling(HWND window, const AutorigJob& autorig, ModelRig& rig) {
    if (!window) return;
    const uint8_t state = autorig.state();
    if (state == AutorigJob::running_state || state == AutorigJob::done ||
        (state == AutorigJob::failed && rig.failure_handled_run != autorig.runs_started())) {
        rig.job_timer_set = SetTimer(window, kRigJobTimer, kRigJobPollMs, nullptr) != 0 || rig.job_timer_set;
    } else if (rig.job_timer_set) {
        KillTimer(window, kRigJobTimer);
        rig.job_timer_set = false;
    }
}

bool start_bind_now(const Scene& scene, HWND window, ModelRig& rig, AutorigJob& autorig) {
    std::vector<tarnwick::BoneReach> reaches;
    reaches.reserve(rig.reaches.size());
    for (const BoneReach& r : rig.reaches) reaches.push_back({r.values[0], r.values[1]});
    rig.bind_outstanding = autorig.start_bind(scene, std::move(reaches), rig.bind_flags[1] != 0);
    keep_polling(window, autorig, rig);
    return rig.bind_outstanding;
}

// The result of a finished job onto the shown model.
void take_result(ViewerState& s) {
    // A cancelled bind ends with no result to take; the bind asked for
    // meanwhile starts now.
    if (s.rig.bind_outstanding && s.autorig.state() == AutorigJob::idle) {
        s.rig.bind_outstanding = false;
        if (s.rig.rebind_pending) request_skin_bind(model_pane(s), s.scene, s.hwnd, s.rig, s.autorig);
        return;
    }
    if (s.autorig.state() != AutorigJob::done) return;
    std::unique_ptr<Scene> result = s.autorig.take_result();
    const bool was_bind = s.rig.bind_outstanding;
    s.rig.bind_outstanding = false;
    if (!result) {
        if (s.rig.rebind_pending) request_skin_bind(model_pane(s), s.scene, s.hwnd, s.rig, s.autorig);
        return;
    }
    if (was_bind && !same_skeleton(result->bones, s.scene.bones)) {
        TW_INFO("rig: a skin bind made for another skeleton was dropped");
        if (s.rig.rebind_pending) request_skin_bind(model_pane(s), s.scene, s.hwnd, s.rig, s.autorig);
        return;
    }
    if (was_bind && s.rig.rebind_pending) {
        request_skin_bind(model_pane(s), s.scene, s.hwnd, s.rig, s.autorig);
        return;
    }
    if (!s.rig.pre_rig) s.rig.pre_rig = std::make_unique<Scene>(s.scene);
    leave_weight_painting(s);
    const int32_t held = s.rig.held_joint;
    const size_t old_bones = s.scene.bones.size();
    const uint64_t revision = s.scene.revision;
    // The skeleton a fit replaces, kept while the timeline has keys to carry
    // over to the new one.
    std::optional<Scene> before;
    if (!was_bind) {
        keep_rig_variant(s.scene, s.rig);
        if (!s.animation.tracks.empty()) before = s.scene;
        s.scene = std::move(*result);
        s.rig.source = s.autorig.source();
    } else {
        // A bind weighs the skin and leaves the skeleton as it stands: the
        // bones keep their own matrices, so that a bind landing after an
        // edit is no edit of its own.
        std::vector<Bone> bones = std::move(s.scene.bones);
        s.scene = std::move(*result);
        s.scene.bones = std::move(bones);
    }
    s.scene.revision = revision + 1;
    s.scene.skin_revision = next_unique_id();
    s.pose_joints = PoseJoints{};
    s.rig.held_joint = s.scene.bones.size() == old_bones ? held : -1;
    s.rig.reaches.resize(s.scene.bones.size());
    // A fit takes the clips with the skeleton they were made for.
    if (!was_bind) refresh_clips_after_skeleton_change(s);
    if (before) {
        rebind_bone_tracks(s.scene, s.animation, *before);
        if (timeline_keyed(s)) {
            const bool playing = s.ticks.playback.playing;
            bake_edited_clip(s, s.hwnd);
            if (playing && !s.ticks.playback.playing) set_clip_playing(s, s.hwnd, true);
        }
        save_animation(s);
    }
    save_rig(s.rig, s.rig_record_writers, kept_rig_record(s));
    adopt_rig_landmarks(s.autorig, s.rig, s.handles);
    if (!was_bind && s.rig.fitting) {
        s.rig.fitting = false;
        s.rig.guide_points.clear();
        s.rig.manual_placement = !s.scene.bones.empty();
    }
    if (!was_bind && s.rig.fit_control_job) {
        update_control_job(s, s.rig.fit_control_job, 1,
                           std::to_string(s.scene.bones.size()) + " bones, " + std::string(rig_source_phrase(s.rig.source)));
        s.rig.fit_control_job = 0;
        commit_history_step(s);
    } else if (s.control_job_wait.job && !s.autorig.running()) {
        const std::string text =
            was_bind ? "re-bound " + std::to_string(s.scene.bones.size()) + " bones"
                     : std::to_string(s.scene.bones.size()) + " bones, " +
                           std::string(rig_source_phrase(s.rig.source));
        TW_INFO("rig: {}", text);
        commit_history_step(s);
    } else if (!was_bind) {
        commit_history_step(s);
    }
    if (s.hwnd) InvalidateRect(s.hwnd, nullptr, FALSE);
}

void note_failure(ViewerState& s) {
    const uint64_t run = s.autorig.runs_started();
    if (s.autorig.state() != AutorigJob::failed || s.rig.failure_handled_run == run) return;
    s.rig.failure_handled_run = run;
    s.rig.bind_outstanding = false;
    TW_INFO("rig: the fit failed: {}", s.autorig.error());
    // A job a control line started fails on that job alone and leaves the
    // window as it was: guide placement would hold every later call busy,
    // with nobody at the window to end it.
    const bool control_waited = s.rig.fit_control_job || s.rig.bind_control_job;
    if (s.rig.fit_control_job) {
        update_control_job(s, s.rig.fit_control_job, 2, s.autorig.error());
        s.rig.fit_control_job = 0;
    }
    if (s.rig.bind_control_job) update_control_job(s, std::exchange(s.rig.bind_control_job, 0), 2, s.autorig.error());
    if (!control_waited) {
        enter_rig_manual(s);
        // The guides are placed on the rig card: it opens when it was closed
        // while the fit ran. The card is offered as the rig now stands first:
        // a fit that failed before any poll showed the card found it not
        // offered yet, and the card stayed shut.
        show_rig_card(rig_card_view(s), s.rig, s.display_panel, s.hwnd, s.autorig);
        if (s.display_panel.open_card != rig_ids::kCard) s.display_panel.toggle_popup(rig_ids::kCard, GetTickCount64());
    }
}

// The joint a drag of the adjustment moves, by name; empty when none moves.
std::u16string moving_joint_name(const ViewerState& s) {
    const PoseHandles& pose = s.handles.pose;
    if (!s.rig.manual_placement || pose.variant != Pose_Drag_Rig_Joint || pose.dragged < 0 ||
        size_t(pose.dragged) >= s.scene.bones.size())
        return {};
    return utf8_to_utf16(s.scene.bones[size_t(pose.dragged)].name);
}

// The model shown is already in the user's character library: a link to it,
// or the library's own file.
bool model_in_character_library(const ViewerState& s) {
    if (s.file_path.empty()) return false;
    for (const CharacterEntry& c : s.characters.list)
        if (lower_wide(widen(c.path)) == lower_wide(s.file_path)) return true;
    return is_linked_character(s.file_path);
}

}  // namespace

RigCardView rig_card_view(const ViewerState& s) {
    RigCardView v;
    v.available = model_pane(s);
    v.bones = uint32_t(s.scene.bones.size());
    v.job_running = s.autorig.running();
    v.adjusting = fitting_skeleton(s);
    v.painting = s.weight_painting;
    v.paint_possible = weight_paint_possible(s);
    v.file_matches = rig_matches_file(s);
    const std::wstring line = rig_file_line(s);
    v.file_line = std::u16string(line.begin(), line.end());
    // The buttons that follow the rig: "Remove skeleton" while the window's
    // skeleton can be taken off, "Use as character" and "Export model" for a
    // model file with bones (marked once the library holds it), "Clear all"
    // while the rig differs from the one the file gave, "Adjust joints"
    // blocked while joints are adjusted already, the status line naming the
    // joint a drag moves, and the rig file's two buttons.
    RigCardButtons& b = v.buttons;
    const bool bones = v.available && !s.scene.bones.empty();
    b.manual_placement = s.rig.manual_placement;
    b.moving_joint = moving_joint_name(s);
    b.remove_skeleton = bones && !v.job_running && can_leave_rig(s);
    b.linkable = bones && !v.job_running && !s.file_path.empty() && !is_rig_only(s);
    b.in_library = b.linkable && model_in_character_library(s);
    b.clear = v.available && (s.rig.fitting || !s.rig.guide_points.empty() || rig_clear_due(s));
    b.savable = rig_file_savable(s);
    b.loadable = rig_file_loadable(s);
    b.unsaved = b.savable && !v.file_matches && rig_differs_from_kept(s);
    // The file line says where the rig stands; the note under the buttons
    // only while the line is empty.
    const std::wstring status = b.savable && line.empty() ? rig_file_status_text(s) : std::wstring();
    b.status = std::u16string(status.begin(), status.end());
    v.joints = joint_rows(s);
    return v;
}

void show_rig_card(const RigCardView& v, ModelRig& rig, DisplayPanel& p, HWND window, const AutorigJob& autorig) {
    p.set_rig_available(v.available);
    p.set_fit_state(v.bones, u"", v.job_running || rig.fitting, rig.source);
    p.set_manual_placing(int32_t(rig.guide_points.size()), rig.fitting);
    p.set_adjusting_joints(v.adjusting);
    p.set_painting(v.painting, v.paint_possible);
    if (rig.reattach && !rig.file.path.empty() && v.file_matches) rig.reattach = false;
    p.set_rig_file_line(v.file_line);
    const RigCardButtons& b = v.buttons;
    p.set_manual_fitting(b.manual_placement, b.moving_joint);
    p.set_adjust_blocked(v.adjusting);
    p.set_remove_skeleton_shown(b.remove_skeleton);
    p.set_character_link(b.linkable, b.in_library);
    p.set_clear_flag(b.clear);
    p.set_rig_file_buttons(b.savable, b.loadable, !rig.file_job_running, b.unsaved, b.status);
    show_joint_rows(p, v.joints);
    keep_polling(window, autorig, rig);
}

bool fitting_skeleton(const ViewerState& s) { return s.rig.manual_placement || s.rig.fitting; }

void request_skin_bind(bool model_pane, const Scene& scene, HWND window, ModelRig& rig, AutorigJob& autorig) {
    if (!model_pane || scene.bones.empty()) return;
    rig.reaches.resize(scene.bones.size());
    if (autorig.running()) {
        rig.rebind_pending = true;
        return;
    }
    rig.rebind_pending = false;
    start_bind_now(scene, window, rig, autorig);
}

bool start_guide_fit(bool model_pane, const Scene& scene, HWND window, ModelRig& rig, AutorigJob& autorig) {
    if (!model_pane || autorig.running() || rig.guides.placed_count() < kGuideCount) return false;
    rig.bind_outstanding = false;
    const bool started = autorig.start(scene, {}, false, rig.guides, {});
    keep_polling(window, autorig, rig);
    return started;
}

bool start_skeleton_fit(ViewerState& s, HWND window, bool shape) {
    // A fit the guide placement started that has not come back yet: nothing.
    if (s.rig.fitting && s.autorig.running()) return true;
    if (!model_pane(s) || s.scene.positions.empty()) return false;
    AutorigLandmarks landmarks;
    landmarks.points = s.rig.guide_points;
    // The guides placed by hand go with a fit while placing runs; one the
    // pointer moved goes with the eye ray that placed it, which the fit
    // follows into the middle of the body part under it.
    AutorigGuides guides = !shape && s.rig.fitting ? s.rig.guides : AutorigGuides{};
    AutorigGuideAims aims;
    if (!shape && s.rig.fitting)
        for (size_t i = 0; i < kGuideCount; ++i) {
            const RigLandmark& mark = s.handles.landmarks[i];
            if (!mark.moved) continue;
            guides.positions[i] = mark.point;
            guides.placed[i] = 1;
            aims.aims[i] = {mark.ray.origin, mark.ray.direction};
            aims.set[i] = 1;
        }
    s.rig.bind_outstanding = false;
    s.rig.rebind_pending = false;
    // While the window holds scene objects, the file's clips are carried
    // onto the fitted skeleton; a shape rig keeps none.
    const bool started =
        s.autorig.start(s.scene, landmarks, shape, guides, aims, shape ? std::function<void(Scene&)>() : fitted_clips_step(s));
    sync_rig_binding(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return started;
}

void sync_rig_binding(ViewerState& s) {
    take_result(s);
    note_failure(s);
    // A fit that ended with nothing to take (stopped) ends its line's job.
    if (s.rig.fit_control_job && !s.autorig.running()) {
        update_control_job(s, s.rig.fit_control_job, 2, "the fit was stopped");
        s.rig.fit_control_job = 0;
    }
    // A batch's re-bind ends once no bind runs or waits: the skin is then
    // weighed as the last change asked.
    if (s.rig.bind_control_job && !s.rig.bind_outstanding && !s.rig.rebind_pending && !s.autorig.running())
        update_control_job(s, std::exchange(s.rig.bind_control_job, 0), 1,
                           "re-bound " + std::to_string(s.scene.bones.size()) + " bones");
    // Painting ends once it cannot go on (a job runs, the bones or the skin
    // changed), before the card shows it.
    if (s.weight_painting && !weight_paint_possible(s)) leave_weight_painting(s);
    show_rig_card(rig_card_view(s), s.rig, s.display_panel, s.hwnd, s.autorig);
}

void cancel_rig_job(ViewerState& s) {
    s.rig.rebind_pending = false;
    s.autorig.cancel();
    sync_rig_binding(s);
}

// Left for the poll, a finished result would land after the change as if it
// were a fit: the skeleton and weights it was made for would come back.
void drop_rig_job(ViewerState& s) {
    if (s.autorig.running() || s.autorig.state() == AutorigJob::done) cancel_rig_job(s);
}

void adopt_rig_landmarks(const AutorigJob& autorig, ModelRig& rig, PaneHandles& handles) {
    const AutorigGuides guides = autorig.guides();
    if (guides.placed_count() > 0) rig.guides = guides;
    handles.landmarks = {};
    handles.dragged_landmark = -1;
}

void open_edit_group(ViewerState& s) {
    if (s.rig.fit_history_mark) return;
    commit_history_step(s);
    s.rig.fit_history_mark = true;
    s.rig.group_undo_depth = s.undo_steps.size();
}

void enter_rig_manual(ViewerState& s) {
    register_once();
    open_edit_group(s);
    // Guides moved by the pointer in an earlier placing are not this one's.
    s.handles.landmarks = {};
    s.handles.dragged_landmark = -1;
    s.rig.current_guide = 0;
    s.rig.fitting = true;
    const uint64_t request = ++s.rig.guide_request;
    s.rig.guides = s.autorig.guides();
    if (s.rig.guides.placed_count() < kGuideCount && !s.scene.bones.empty())
        s.rig.guides = guides_from_skeleton(s.scene);
    if (s.rig.guides.placed_count() >= kGuideCount || !s.hwnd || s.scene.positions.empty()) return;
    const bool z_up = s.scene.z_up != 0;
    const Vec3 up = z_up ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    const Vec3 forward = z_up ? Vec3{0, -1, 0} : Vec3{0, 0, 1};
    auto scene = std::make_shared<const Scene>(s.scene);
    HWND window = s.hwnd;
    s.rig.guess_started = run_detached([window, scene, request, up, forward] {
        auto record = std::make_unique<RigManualGuides>();
        record->request = request;
        try {
            record->guides = solve_limb_pose(*scene, up, forward);
        } catch (...) {
            return;
        }
        post_record(window, VWM_RIG_MANUAL, std::move(record), RecordRetry{});
    });
}

void rig_manual_landed(ModelRig& rig, HWND window, LPARAM lparam) {
    std::unique_ptr<RigManualGuides> record = take_record<RigManualGuides>(VWM_RIG_MANUAL, lparam);
    if (!record || record->request != rig.guide_request || !rig.fitting || rig.guides.placed_count() >= kGuideCount)
        return;
    rig.guides = record->guides;
    InvalidateRect(window, nullptr, FALSE);
}

bool start_joint_adjustment(ViewerState& s, HWND window) {
    if (!s.rig.manual_placement && !s.weight_painting && !s.scene.bones.empty()) {
        open_edit_group(s);
        s.rig.manual_placement = true;
        s.rig.adjusted_since_bind = false;
        // Posing pauses; the marks show the rest pose, which the drags move.
        set_pose_mode(s, window);
        std::vector<BonePose> rest;
        rest.reserve(s.scene.bones.size());
        for (const Bone& b : s.scene.bones) rest.push_back(b.rest);
        s.handles.pose.edit.begin(std::move(rest));
    }
    sync_rig_binding(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

void adopt_adjusted_rest(const PoseEdit& edit, ModelRig& rig, Scene& scene, PaneFrameState& frame) {
    std::vector<Bone>& bones = scene.bones;
    const std::vector<BonePose>& pose = edit.pose;
    if (!rig.manual_placement || bones.empty() || pose.size() != bones.size()) return;
    std::vector<Mat4> world;
    pose_world_matrices(bones, pose, world);
    for (size_t i = 0; i < bones.size(); ++i) {
        bones[i].rest = pose[i];
        bones[i].inverse_bind = mat4_inverse(world[i]);
    }
    ++scene.revision;
    rig.adjusted_since_bind = true;
    frame.requested_key = 0;
}

void end_adjusting_drag(ViewerState& s) {
    if (!s.rig.adjusted_since_bind) return;
    s.rig.adjusted_since_bind = false;
    commit_history_step(s);
    request_skin_bind(model_pane(s), s.scene, s.hwnd, s.rig, s.autorig);
}

bool end_joint_adjustment(ViewerState& s, HWND window, bool discard) {
    if (!s.rig.manual_placement && !s.rig.fitting) return true;
    if (discard) {
        // Only a job the fit started; a bind of the kept skeleton runs on.
        if (s.rig.fitting && s.autorig.running() && !s.rig.bind_outstanding) cancel_rig_job(s);
        s.rig.fitting = false;
        commit_history_step(s);
        while (s.undo_steps.size() > s.rig.group_undo_depth)
            if (!undo_step(s, window)) break;
    } else {
        commit_history_step(s);
    }
    s.rig.manual_placement = false;
    s.rig.fitting = false;
    s.rig.adjusted_since_bind = false;
    s.rig.guide_points.clear();
    s.rig.current_guide = 0;
    s.rig.fit_history_mark = false;
    s.handles.pose.edit.clear();
    s.display_panel.close_popup();
    set_pose_mode(s, window);
    sync_rig_binding(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool weight_paint_possible(const ViewerState& s) {
    return model_pane(s) && !s.scene.bones.empty() && s.scene.skin.size() == s.scene.positions.size() &&
           !s.autorig.running();
}

bool enter_weight_paint(ViewerState& s, HWND window) {
    if (!weight_paint_possible(s) || s.rig.fitting) return false;
    s.weight_painting = true;
    s.busy_mode = busy_modes::kWeightPainting;
    s.rig.manual_placement = false;
    s.rig.fitting = false;
    const int32_t bones = int32_t(s.scene.bones.size());
    if (s.rig.paint_bone < 0 || s.rig.paint_bone >= bones)
        s.rig.paint_bone = s.rig.held_joint >= 0 && s.rig.held_joint < bones ? s.rig.held_joint : -1;
    start_paint_session(s, window);
    return true;
}

bool leave_weight_painting(ViewerState& s) {
    return leave_weight_paint(s, [&s] { reset_paint_session(s.painting, s.pane_drag); });
}

}  // namespace tarnwick::dopus
