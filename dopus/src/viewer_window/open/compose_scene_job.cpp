#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/outliner_rows.h"

#include <chrono>
#include <memory>
#include <new>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_ops.h"
#include "tarnwick/composition/objects/relight_composed.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "viewer_window/cards/material_variants.h"
#include "viewer_window/cards/model_facts.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/open/follow_compose.h"
#include "viewer_window/open/relit_composition.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/pane/volume_series.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/rig/paint_compose.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/scene_hooks.h"
#include "viewer_window/state/add_objects_state.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/picked_object.h"
#include "viewer_window/state/removed_objects.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

namespace {

const char kOutOfMemory[] = "the merge ran out of memory";

// The composed scene becomes the shown one. The window's further state of a
// composition (object rows, history step, panel lists) comes with the
// scene-editing package.
void adopt_composed(ViewerState& s, HWND window, ComposedScene& record) {
    // What the last script run named spoke of the scene going out.
    forget_script_results(s.display_panel, s.scripts);
    // The scene going out may be large: it is let go off the UI thread
    // (here when no thread can be had).
    // The animation document names the nodes of the scene going out.
    CarriedAnimation carried = document_to_carry(s);
    // Weights painted on the scene going out, and where its bones go.
    PaintCarry paint = paint_before_compose(s, s.composition.composed_objects, record.merged.value(), record.sources);
    // The pose being edited, or the pose clip made from it.
    PoseCarry pose = pose_before_compose(s);
    auto old = std::make_shared<Scene>(std::move(s.scene));
    if (!run_pooled([old]() mutable { old.reset(); })) old.reset();
    s.scene = std::move(record.merged.value());
    // Objects that left the scene are kept a while, models and all, for an
    // undo or redo that brings them back.
    keep_removed_objects(s.removed_objects, s.composition.composed_objects, s.objects);
    s.composition.composed_objects = s.objects;
    // Moves made while the merge ran are not lost.
    pose_scene_nodes(s.objects, s.scene);
    s.content_kind = ContentKind::model;
    ++s.scene_content_serial;
    follow_compose(s, window, std::move(carried));
    pose_after_compose(s, window, std::move(pose));
    // The scene list, and with it which edits are offered.
    sync_outliner(s, window);
    publish_material_variants(s.scene, s.display_panel);
    // The model card shows the composition; after a built scene its units
    // are taken afresh, else the print scale stays while its extent does.
    publish_model_facts(s.scene, s.file_path, s.content_kind, s.display_panel,
                        !std::exchange(s.composition.fresh, false));
    // Whether the composition is a closed solid, measured off the UI thread.
    measure_composed_print(s.scene, print_ticket(s), s.placement, s.display_panel, window, std::move(record.look));
    // Painting goes on over the composition with what was painted.
    paint_after_compose(s, window, std::move(paint));
    // A playing volume series shows its current frame in the new scene.
    if (s.volume_series.frame_count > 0) {
        s.volume_series.shown_index = -1;
        show_sequence_frame(s.volume_series, s.anim_time, s.timeline, s.scene, window);
    }
    s.composition.adopted_bones = s.scene.bones;
    s.composition.adopted_skin_id = s.scene.skin_revision;
    InvalidateRect(window, nullptr, TRUE);
}

}  // namespace

void job_waits_for_composition(CompositionRecords& composition, uint64_t job) {
    if (job != 0) composition.waiting_jobs.push_back(job);
}

namespace {

void fail_running_jobs(ViewerState& s, const std::vector<uint64_t>& jobs, const std::string& text) {
    for (const uint64_t job : jobs) {
        const ControlJob* found = s.control ? find_control_job(*s.control, job) : nullptr;
        if (found && found->state == 0) update_control_job(s, job, 2, text);
    }
}

}  // namespace

void fail_composition_jobs(ViewerState& s, const std::string& text) {
    const std::vector<uint64_t> jobs = std::exchange(s.composition.waiting_jobs, {});
    fail_running_jobs(s, jobs, text);
}

void abandon_pending_composition(ViewerState& s) {
    s.adopted_ticket = s.compose_ticket;
    s.compose_continuations.clear();
    s.composition.composed_objects.clear();
    // The control jobs that waited for it fail, and the calls queued behind
    // the composition are offered again (nothing else would wake them).
    fail_composition_jobs(s, "the scene was replaced first");
    if (s.hwnd && s.control && (!s.control->queue.empty() || s.control->script))
        nudge_control_calls(s.hwnd);
}

std::u16string composition_note_text(const std::vector<std::string>& notes) {
    std::string joined;
    for (const std::string& note : notes) {
        if (note.empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += note;
    }
    return utf8_to_utf16(joined);
}

void share_object_scenes(std::vector<SceneObjectSource>& objects) { share_plain_models(objects); }

std::unique_ptr<ComposedScene> merge_objects(uint64_t ticket, std::vector<SceneObjectSource> objects,
                                             const std::string& scene_dir) {
    auto record = std::make_unique<ComposedScene>();
    record->ticket = ticket;
    try {
        record->notes = materialize_generated_objects(objects, scene_dir);
        record->merged = compose_scene(objects);
    } catch (const std::bad_alloc&) {
        record->merged = error_text(kOutOfMemory);
    } catch (const std::exception& e) {
        record->merged = error_text(e.what());
    } catch (...) {
        record->merged = error_text(kOutOfMemory);
    }
    if (record->merged.ok()) {
        try {
            // The print check's scene: the composed positions and indices,
            // shared, not copied.
            auto geometry = std::make_shared<Scene>();
            geometry->positions = record->merged->positions;
            geometry->indices = record->merged->indices;
            record->look = std::move(geometry);
        } catch (...) {
            record->look.reset();
        }
    }
    record->sources = std::move(objects);
    return record;
}

namespace {

void start_merge(const std::shared_ptr<ComposeBox>& box, HWND window, uint64_t ticket,
                 std::shared_ptr<std::vector<SceneObjectSource>> list, std::string scene_dir) {
    count_job_in(box->in_flight);
    const bool started = run_pooled([box, window, ticket, list, scene_dir = std::move(scene_dir)] {
        std::unique_ptr<ComposedScene> record;
        try {
            record = merge_objects(ticket, std::move(*list), scene_dir);
        } catch (...) {
            record.reset();
        }
        if (!record) {
            // Not even the failure record could be made: the window still
            // hears of the merge, so it does not wait for it for ever.
            count_job_out(box->in_flight);
            post_notice(window, VWM_COMPOSED);
            return;
        }
        count_job_out(box->in_flight);
        box->put(std::move(record));
        post_notice(window, VWM_COMPOSED);
    });
    if (!started) {
        count_job_out(box->in_flight);
        auto record = std::make_unique<ComposedScene>();
        record->ticket = ticket;
        record->merged = error_text("no thread was free for the merge");
        record->sources = *list;
        box->put(std::move(record));
        post_notice(window, VWM_COMPOSED);
    }
}

}  // namespace

bool compose_and_adopt(ViewerState& s, HWND window, std::function<void()> then) {
    assign_object_ids(s.objects, s.composition.next_object_id);
    if (std::optional<std::string> refusal = check_scene(s.objects)) {
        TW_WARN("scene: the models could not be put in one scene: {}", *refusal);
        return false;
    }
    share_object_scenes(s.objects);
    // Placed lights changed alone: the shown scene takes them now, and the
    // arrival follows as a merge's would.
    if (!composition_in_flight(s) && shown_scene_relightable(s) &&
        relight_composed_scene(s.composition.composed_objects, s.objects, s.scene)) {
        auto record = std::make_unique<ComposedScene>();
        record->ticket = ++s.compose_ticket;
        record->relit = true;
        if (then) s.compose_continuations.push_back(std::move(then));
        s.compose_box->put(std::move(record));
        post_notice(window, VWM_COMPOSED);
        return true;
    }
    const uint64_t ticket = ++s.compose_ticket;
    if (then) s.compose_continuations.push_back(std::move(then));
    auto list = std::make_shared<std::vector<SceneObjectSource>>(s.objects);
    // Generated objects name their files relative to the shown file's folder.
    std::string scene_dir = s.file_path.empty() ? std::string() : folder_of_utf8(s.file_path.c_str());
    std::shared_ptr<ComposeBox> box = s.compose_box;
    // On the system pool: a thread started for each edit costs the window
    // more than the merge of a light. The hand-over waits until the message
    // that asked for the merge is done: waking a pool thread costs the window
    // up to a millisecond under wine, which a control call's answer need not
    // wait for, nor share the processor with the merge's start. A merge
    // asked for before it started is never started: only the newest
    // request's result is adopted.
    const bool queued = s.composition.merge_to_start != nullptr;
    s.composition.merge_to_start = [box, window, ticket, list, scene_dir = std::move(scene_dir)]() mutable {
        start_merge(box, window, ticket, std::move(list), std::move(scene_dir));
    };
    if (!queued && post_notice(window, VWM_MERGE_ASKED) != PostOutcome::posted) start_asked_merge(s.composition);
    return true;
}

void start_asked_merge(CompositionRecords& composition) {
    if (std::function<void()> start = std::exchange(composition.merge_to_start, nullptr)) start();
}

void composed_arrived(ViewerState& s, HWND window) {
    if (!s.compose_box) return;
    std::unique_ptr<ComposedScene> record = s.compose_box->take();
    if (!record) return;
    // A newer composition is on its way, or this one is older than one
    // already taken: its callbacks stay for the newest.
    if (record->ticket != s.compose_ticket || record->ticket <= s.adopted_ticket) return;
    s.adopted_ticket = record->ticket;
    std::vector<std::function<void()>> callbacks = std::move(s.compose_continuations);
    s.compose_continuations.clear();
    const std::vector<uint64_t> jobs = std::exchange(s.composition.waiting_jobs, {});
    if (record->merged.ok() || record->relit) {
        const auto started = std::chrono::steady_clock::now();
        if (record->relit)
            adopt_relit_composition(s, window);
        else
            adopt_composed(s, window, *record);
        ++s.composition.adopted_count;
        for (auto& callback : callbacks)
            if (callback) callback();
        // The timeline's rows name the composed parts; the move card shows
        // the pick the continuations left.
        sync_track_rows(s);
        sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
        // A job its continuation did not answer does not wait for ever.
        fail_running_jobs(s, jobs, "the scene was composed without it");
        // An adopted addition, light or attachment is one undo step.
        commit_history_step(s);
        s.composition.adoption_ms =
            std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
        // The generated objects are as they were: so is their note.
        if (record->relit) return;
        for (const std::string& line : record->notes) TW_INFO("scene: {}", line);
        s.composition.note = composition_note_text(record->notes);
        if (s.composition.note.empty() && s.cannot_open_card.kind == PaneStatusCard::Note)
            s.cannot_open_card.show(PaneStatusCard::None, u"");
        return;
    }
    TW_WARN("scene: the models could not be put in one scene: {}", record->merged.error());
    fail_running_jobs(s, jobs, "the models could not be put in one scene: " + std::string(record->merged.error()));
    // The list returns to the last adopted composition; the shown scene
    // stays as it was, the callbacks are dropped and the user is told. The
    // edits offered are those of the list as it is again.
    if (!s.composition.composed_objects.empty()) s.objects = s.composition.composed_objects;
    show_scene_notice(s.panel_notice, s.display_panel, window, kNotComposedNotice);
    refresh_edit_availability(s);
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
