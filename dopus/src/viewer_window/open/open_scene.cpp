/*
 * Opens, adopts, saves and autosaves scene files for a viewer window. Reading, building and
 * writing run on detached jobs that work from copies or shared snapshots; their results come back
 * as window messages and are adopted there. A path given to open_scene_detached lands in
 * scene_arrived, passes through adopt_built_scene and, once composed, reaches adopt_scene_file.
 * open_recovered_scene just reads the file, so that recovered_scene_landed can first open one of
 * the scene's models when the pane shows none. Both raise scene_files.generation, and a result
 * carrying an older number is dropped.
 */
#include "viewer_window/open/open_scene.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <functional>
#include <tuple>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_edits.h"
#include "tarnwick/composition/scene_files/autosave.h"
#include "tarnwick/composition/scene_files/scene_objects_state.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/viewer/autosave_store.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/recent_files.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_base/wide_text.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/capture/setup_settings.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/cards/recent_card.h"
#include "viewer_window/cards/scene_list.h"
#include "viewer_window/exports/save_jobs.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/opened_files.h"
#include "viewer_window/open/scene_build.h"
#include "viewer_window/open/scene_file_model.h"
#include "viewer_window/open/settings_destinations.h"
#include "viewer_window/pane/edit_availability.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/scene_hooks.h"
#include "viewer_window/sending/host_scene_choice.h"
#include "viewer_window/state/capture_note.h"
#include "viewer_window/state/history_stacks.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timers/frame_clock.h"
#include "viewer_window/timers/viewer_timers.h"

namespace tarnwick::dopus {
namespace {

constexpr char kNoneFound[] = "None of that scene's models could be found.";
constexpr char kNoChooser[] = "This window cannot open a file chooser.";
constexpr char kNothingToSave[] = "There is no scene to save yet.";
constexpr char kNotWritten[] = "That scene could not be written.";

int64_t tick_ms() { return int64_t(GetTickCount64()); }

float finite_or_default(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The casts are unchecked, so a freer must be registered for the message that carries exactly its
// record type; the registrations below make those pairs.
void free_recovered(WPARAM, LPARAM lparam) { delete reinterpret_cast<RecoveredScene*>(lparam); }
void free_host_choice(WPARAM, LPARAM lparam) { delete reinterpret_cast<HostChoice*>(lparam); }

// Records that reach a window without state (or the teardown drain) are
// freed through the table; installed before any window exists.
const bool g_scene_freers_installed = [] {
    set_payload_freer(VWM_RECOVERED_SCENE, &free_recovered);
    set_payload_freer(VWM_HOST_CHOSEN, &free_host_choice);
    return true;
}();

void recovered_arrived(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<RecoveredScene> record = take_record<RecoveredScene>(VWM_RECOVERED_SCENE, lparam);
    if (!record) return;
    // Counted out before the staleness test, so a read that was overtaken still leaves the count.
    if (s.scene_files.recovered_reads > 0) --s.scene_files.recovered_reads;
    // The record is dropped when a later scene open raised the generation, or when the window's
    // decode ticket has changed since the read was asked for.
    if (record->generation != s.scene_files.generation || record->decode_ticket != s.decode_ticket) return;
    recovered_scene_landed(s, window, *record);
}

// Whether a source of the load was listed missing by the reader (device
// paths among them): it is not opened.
bool listed_missing(const SceneFileLoad& load, const std::wstring& path) {
    return std::any_of(load.missing.begin(), load.missing.end(),
                       [&](const MissingModel& m) { return m.path == path; });
}

// The model of the pane's file: while the pane shows a composed scene, the
// model its object of that file holds (the pane's scene is the whole
// composition then); else the pane's scene.
std::shared_ptr<const Scene> shown_file_model(const ViewerState& s, const std::wstring& path) {
    // The first matching object with something to give wins: its shared model as it is, or else a
    // copy of its own scene when that holds indices. A match with neither is passed over, and
    // objects with a piece_index of 0 or more are not considered.
    for (const SceneObjectSource& o : s.objects)
        if (o.piece_index < 0 && !o.path.empty() && same_model_file(o.path, path)) {
            if (o.model) return o.model;
            if (!o.scene.indices.empty()) return std::make_shared<const Scene>(o.scene);
        }
    // The pane's own model: the pose the user keeps as its "Pose" clip
    // stays with the pane and does not travel into the scene.
    auto copy = std::make_shared<Scene>(s.scene);
    const int32_t pose = pose_clip_index(*copy);
    if (pose >= 0 && size_t(pose) < copy->clips.size()) copy->clips.erase(copy->clips.begin() + pose);
    return copy;
}

}  // namespace

bool is_scene_file_path(std::wstring_view path) { return ends_with_no_case(path, L".twscene"); }

// Names the first missing model and counts the rest: with three missing, the text is "Could not
// find", the first path, then "and 2 more".
std::string scene_loaded_notice(const std::vector<std::wstring>& missing) {
    if (missing.empty()) return "Scene loaded.";
    std::string text = "Could not find " + printable_path(missing.front().c_str());
    if (missing.size() >= 2) text += " and " + std::to_string(missing.size() - 1) + " more";
    return text;
}

// Empty when no model is shown, and also when file_path is itself a scene file, which it becomes
// once an opened scene is adopted. A scene opened after another is therefore built without a base
// file.
std::wstring scene_base_file(const ViewerState& s) {
    return s.content_kind == ContentKind::model && !is_scene_file_path(s.file_path) ? s.file_path : std::wstring();
}

// The ask has two forms: a path, which the job reads, or a load already read (`given`), which is
// copied into the arrival. The generation rises before the job starts, so earlier reads are stale
// from here on, even if this job cannot start. False means no job runs and no notice will come.
bool open_scene_detached(SceneFileRecords& files, const std::shared_ptr<SceneBox>& box, HWND window,
                         const std::wstring& base_file, SceneOpenAsk ask) {
    const uint64_t generation = ++files.generation;
    SceneBuildInputs inputs;
    inputs.shown_file = base_file;
    // The window's size hint is taken here, before the job starts; the job sees it through
    // `inputs`.
    const LoadSizeHint hint = load_size_hint(window);
    inputs.view_width = hint.width;
    inputs.view_height = hint.height;
    inputs.texture_cap = hint.side;
    const std::wstring path = std::move(ask.path);
    // The name the arrival is known by in notices and as the scene's path: the file read, or the
    // name that came with a given load. It may be empty, and then nothing is noted as recent.
    const std::wstring file = path.empty() ? ask.named : path;
    const std::shared_ptr<const SceneFileLoad> given = std::move(ask.given);
    const bool clean = ask.clean;
    return start_counted(box->in_flight, [box, window, path, file, given, clean, generation, inputs] {
        InJobScope in_job;
        auto arrival = std::make_unique<SceneArrival>();
        arrival->ticket = generation;
        arrival->clean = clean;
        arrival->path = file;
        try {
            if (!path.empty()) arrival->load = open_scene_file(path);
            else if (given) arrival->load = *given;
            if (arrival->load.ok) {
                if (!file.empty()) note_recent(file, RecentKind::Scene);
                compose_scene_file_objects(*arrival, inputs);
            }
        } catch (...) {
            // A half-built arrival is thrown away and replaced by one holding just the error.
            // `clean` is not carried over, because scene_arrived returns on a failed load before
            // it would use it.
            arrival = std::make_unique<SceneArrival>();
            arrival->ticket = generation;
            arrival->path = file;
            arrival->load.error = std::string(scene_file_unreadable);
        }
        // The arrival is in the box before the notice is posted, since the notice carries no
        // payload and scene_arrived finds the result by taking it from the box.
        box->put(std::move(arrival));
        count_job_out(box->in_flight);
        post_notice(window, VWM_SCENE_BOX);
    });
}

// Reads the file without building anything, because a model may have to be opened before the
// build. The caller's decode ticket travels with the record, so recovered_arrived can tell whether
// the window's ticket has changed in the meantime.
bool open_recovered_scene(SceneFileRecords& files, uint64_t decode_ticket, HWND window, const std::wstring& path) {
    (void)g_scene_freers_installed;
    const uint64_t generation = ++files.generation;
    ++files.recovered_reads;
    const bool started = run_detached([window, path, generation, decode_ticket] {
        auto record = std::make_unique<RecoveredScene>();
        record->path = path;
        record->generation = generation;
        record->decode_ticket = decode_ticket;
        try {
            record->load = open_scene_file(path);
        } catch (...) {
            record->load = SceneFileLoad{};
            record->load.error = std::string(scene_file_unreadable);
        }
        // The record travels in the message: recovered_arrived takes it back by its lParam, and
        // free_recovered deletes it if no window state receives it.
        post_record(window, VWM_RECOVERED_SCENE, std::move(record));
    });
    // No message will come from a job that did not start, so its count is taken back here instead
    // of in recovered_arrived.
    if (!started) --files.recovered_reads;
    return started;
}

void recovered_scene_landed(ViewerState& s, HWND window, const RecoveredScene& record) {
    if (!record.load.ok) {
        TW_WARN("scene: {} could not be opened: {}", printable_path(record.path.c_str()), record.load.error);
        show_scene_notice(s.panel_notice, s.display_panel, window, record.load.error.c_str());
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // Shared from here on, because the open callbacks and the build job may still need the load
    // after the record is gone.
    auto load = std::make_shared<const SceneFileLoad>(record.load);
    if (s.content_kind == ContentKind::model && !s.scene.nodes.empty())
        open_scene_from_record(s.scene_files, s.scene_box, window, scene_base_file(s), std::move(load), record.path);
    else
        open_scene_source(s, window, std::move(load), 0, record.path);
}

// Tries the scene's sources from `index` until an open starts; the callback then composes the
// scene, or resumes at the next source if the model was not shown. With three sources and the
// first listed missing, source 1 is opened, and if that fails the callback calls back in with
// index 2.
void open_scene_source(ViewerState& s, HWND window, std::shared_ptr<const SceneFileLoad> load, size_t index,
                       const std::wstring& named) {
    const std::vector<SceneSourceEntry>& sources = load->state.sources;
    for (size_t i = index; i < sources.size(); ++i) {
        const std::wstring path = widen(sources[i].path);
        if (path.empty() || listed_missing(*load, path) || is_device_path(path)) continue;
        OpenOptions options;
        // The scene brings its own view, timeline and objects: the model's
        // remembered extras (its arrangement among them) are not read.
        options.options[Open_Bare] = true;
        // The whole scene is composed as soon as this model is shown, and
        // that is the pane's picture: a frame of this model alone would hold
        // the render helper up before it.
        options.first_frame = false;
        // May run after the window has closed, so it captures the handle and looks the state up
        // again rather than holding a reference to it.
        options.then = [window, load, i, named](bool shown) {
            ViewerState* state = viewer_state_of(window);
            if (!state) return;
            if (shown)
                open_scene_from_record(state->scene_files, state->scene_box, window, scene_base_file(*state), load,
                                       named);
            else
                open_scene_source(*state, window, load, i + 1, named);
        };
        // One started open is enough: the rest of the work belongs to its callback. An open that
        // is refused at once falls through to the next source.
        if (open_file(s, window, path.c_str(), options)) return;
    }
    // No source could be opened. The scene is still built, as its objects may not need the pane's
    // model; if none result, adopt_built_scene reports that none were found.
    open_scene_from_record(s.scene_files, s.scene_box, window, scene_base_file(s), std::move(load), named);
}

// Passes an empty path, so the file is not read a second time, and sets `clean`, so the autosave
// clock starts over once the scene is adopted.
bool open_scene_from_record(SceneFileRecords& files, const std::shared_ptr<SceneBox>& box, HWND window,
                            const std::wstring& base_file, std::shared_ptr<const SceneFileLoad> load,
                            const std::wstring& named) {
    return open_scene_detached(files, box, window, base_file, {std::wstring(), std::move(load), true, named});
}

std::string scene_opened_report(size_t objects, size_t missing) {
    return "opened the scene, " + std::to_string(objects) + " objects, " + std::to_string(missing) + " not found";
}

// The job number is stored before the read starts, for scene_arrived to pick up and answer. If no
// thread can be had, the number is cleared again, so that a later scene's arrival does not answer
// for this job.
bool open_scene_for_job(ViewerState& s, HWND window, const std::wstring& path, uint64_t job) {
    s.scene_files.scene_job = job;
    if (open_scene_detached(s.scene_files, s.scene_box, window, scene_base_file(s), {path, nullptr, false, {}}))
        return true;
    s.scene_files.scene_job = 0;
    update_control_job(s, job, 2, "no thread could be had to read the scene");
    return false;
}

void scene_arrived(ViewerState& s, HWND window) {
    if (!s.scene_box) return;
    std::unique_ptr<SceneArrival> arrival = s.scene_box->take();
    // A stale arrival is dropped before the job number is touched, which leaves scene_job in place
    // for the arrival that is still to come.
    if (!arrival || arrival->ticket != s.scene_files.generation) return;
    // Taken out and zeroed in one step, so a later arrival cannot answer the same job again.
    const uint64_t job = std::exchange(s.scene_files.scene_job, 0);
    if (!arrival->load.ok) {
        TW_WARN("scene: {} could not be opened: {}", printable_path(arrival->path.c_str()), arrival->load.error);
        show_scene_notice(s.panel_notice, s.display_panel, window, arrival->load.error.c_str());
        InvalidateRect(window, nullptr, FALSE);
        update_control_job(s, job, 2, arrival->load.error);
        return;
    }
    const size_t missing = arrival->missing.size();
    if (!adopt_built_scene(s, window, *arrival, true, arrival->clean)) {
        // The pane's first frame waited for this scene: it is asked now.
        InvalidateRect(window, nullptr, FALSE);
        update_control_job(s, job, 2, "the scene's models could not be composed");
        return;
    }
    // After the adoption's own continuation: the count is the window's
    // objects once the scene is in.
    if (job != 0) {
        // The missing count is captured by value because the arrival is gone when this runs; the
        // object count is read from the window at that moment.
        s.compose_continuations.push_back(
            [&s, job, missing] { update_control_job(s, job, 1, scene_opened_report(s.objects.size(), missing)); });
        job_waits_for_composition(s.composition, job);
    }
}

// Swaps the built objects into the window and asks for the composition; what depends on the
// composed scene waits in a continuation. `from_file` tells an opened scene file from a model's
// remembered arrangement, which keeps the window's file path and fails without a notice.
// `built.sources` is moved from, so the caller must not read it afterwards.
bool adopt_built_scene(ViewerState& s, HWND window, SceneArrival& built, bool from_file, bool clean) {
    std::vector<SceneObjectSource>& objects = built.sources;
    // The pane already holds this file's model, and it can be fetched only here, as the build job
    // has no access to the window state. It must come before s.objects is replaced below, because
    // shown_file_model searches the old objects. A negative shown_source means there is no such
    // source.
    if (built.shown_source >= 0 && size_t(built.shown_source) < objects.size())
        objects[size_t(built.shown_source)].model = shown_file_model(s, objects[size_t(built.shown_source)].path);
    if (objects.empty()) {
        if (from_file) show_scene_notice(s.panel_notice, s.display_panel, window, kNoneFound);
        return false;
    }
    prepare_built_objects(objects, built.same_model);

    std::vector<SceneObjectSource> old = std::move(s.objects);
    s.objects = std::move(objects);
    if (from_file) s.adds.cutoff_serial = s.adds.last_serial;
    // An opened scene file names the files of its generated objects (an
    // image terrain's picture) relative to its own folder.
    std::wstring old_path = s.file_path;
    if (from_file && !built.path.empty()) s.file_path = built.path;

    std::function<void()> then;
    if (from_file) {
        // The continuation can outlive the arrival that `built` refers to, so it holds its own
        // copies of the load and the missing list.
        auto load = std::make_shared<const SceneFileLoad>(built.load);
        auto missing = std::make_shared<const std::vector<std::wstring>>(built.missing);
        const std::wstring path = built.path;
        then = [&s, window, load, missing, path, clean] {
            if (!path.empty()) {
                // autosave_tick prefers this path to file_path when naming an autosave. A load
                // without a name leaves both paths as they were.
                s.scene_files.path = path;
                s.file_path = path;
            }
            adopt_scene_file(s, window, *load, *missing);
            // The scene file replaces what was shown: the edits of the scene
            // before are no steps of this one, and an undo would put its
            // objects back under the scene file's name.
            reset_history(s, window);
            // Must follow reset_history: the change count includes the lengths of the undo and
            // redo stacks, so a count taken earlier would differ at the next tick and pass for an
            // edit.
            if (clean) start_autosave_clock(s.scene_files, scene_change_count(s), window);
        };
    } else {
        const size_t missing = built.missing.size();
        then = [&s, window, missing] {
            TW_INFO("scene: this model's arrangement restored, {} objects, {} not found", s.objects.size(), missing);
            reset_history(s, window);
            // Nothing was changed yet: the autosave clock starts here.
            start_autosave_clock(s.scene_files, scene_change_count(s), window);
            // The arrangement as restored counts as kept: leaving the model
            // unchanged writes nothing.
            s.file_records.scene_record_path = s.file_path;
            s.file_records.scene_record_written = arrangement_record_text(s);
        };
    }
    s.composition.fresh = true;
    if (!compose_and_adopt(s, window, std::move(then))) {
        // The composition could not be started, so the old objects and path go back and the window
        // still describes the scene it shows. The new objects are released by this assignment.
        s.objects = std::move(old);
        s.file_path = std::move(old_path);
        if (from_file) show_scene_notice(s.panel_notice, s.display_panel, window, kNotComposedNotice);
        return false;
    }
    return true;
}

// Does nothing unless there is an arrangement, a model is on show and the content counts as the
// user's own file. Failure is silent, since the model itself stays on the pane.
bool restore_remembered_arrangement(ViewerState& s, HWND window, std::unique_ptr<SceneArrival> arrangement) {
    if (!arrangement || s.content_kind != ContentKind::model || !shows_users_file(s.opening)) return false;
    return adopt_built_scene(s, window, *arrangement, false, false);
}

// Runs as part of the continuation, with the composed scene already in s.scene. It lays the file's
// view, rig, timeline and camera over that scene, then tells the user which models were missing.
void adopt_scene_file(ViewerState& s, HWND window, const SceneFileLoad& load, const std::vector<std::wstring>& missing) {
    // The objects of a scene file stand where their transforms put them,
    // which the composed vertices do not carry: the view frames the posed
    // nodes.
    if (const Bounds posed = posed_node_bounds(s.scene); posed.valid()) s.scene.bounds = posed;
    // The panel has to take the file's view first, because adopt_panel_settings below copies the
    // panel's choices into the window.
    s.display_panel.take_view(load.state);
    // The scene's look is the window's too, so the pane renders with it.
    adopt_panel_settings(s, window);
    // Nothing of the scene before stays picked, and no remembered
    // arrangement is on show any more.
    s.pointer.picked_object = -1;
    s.display_panel.set_scene_label(u"");
    // The file's rig is applied just to a scene without bones; a skeleton that came with the
    // models is kept.
    if (!load.rig.empty() && s.scene.bones.empty()) parse_and_apply_rig(s.scene, s.rig, load.rig);
    if (!load.animation.empty()) parse_timeline(s, load.animation);
    // The camera as the scene was saved with, each value finite or its
    // default.
    const SceneState& st = load.state;
    const OrbitPose defaults;
    OrbitPose orbit;
    orbit.yaw = finite_or_default(st.cam_azimuth, defaults.yaw);
    orbit.pitch = finite_or_default(st.cam_elevation, defaults.pitch);
    // A zoom of 0, a negative one or NaN fails the first test and infinity fails the second; each
    // gives 1, as a zoom that is not positive cannot frame anything.
    orbit.zoom = st.cam_zoom > 0 && std::isfinite(st.cam_zoom) ? st.cam_zoom : 1;
    orbit.offset = {finite_or_default(st.cam_pivot[0], 0), finite_or_default(st.cam_pivot[1], 0),
                    finite_or_default(st.cam_pivot[2], 0)};
    ViewCameras& v = s.view_cameras;
    s.glide.active = false;
    // Target and shown pose are set together, with any glide stopped above, so the view stands at
    // the saved pose at once instead of moving there from the old one.
    v.orbit_target = v.orbit_shown = orbit;
    // One eye coordinate that is not finite is enough to fall back to the orbit camera, which has
    // been given usable values above.
    v.free_camera = st.cam_free && std::isfinite(st.cam_eye[0]) && std::isfinite(st.cam_eye[1]) &&
                    std::isfinite(st.cam_eye[2]);
    if (v.free_camera) {
        WalkPose free;
        free.position = {st.cam_eye[0], st.cam_eye[1], st.cam_eye[2]};
        free.yaw = finite_or_default(st.cam_yaw, defaults.yaw);
        free.pitch = finite_or_default(st.cam_pitch, defaults.pitch);
        v.free_target = v.free_shown = free;
    }
    start_frame_loop(s.frame_loop, s.pane_frame, window);
    refresh_edit_availability(s);
    const std::string notice = scene_loaded_notice(missing);
    show_scene_notice(s.panel_notice, s.display_panel, window, notice.c_str());
    TW_INFO("scene: loaded {} objects, {} not found", s.objects.size(), missing.size());
    // Depends on the continuation having set file_path already, as the list is synced against it.
    sync_scene_list(s.content_kind, s.file_path, s.scene_files, s.display_panel, window);
    InvalidateRect(window, nullptr, FALSE);
}

void choose_scene_to_open(ViewerState& s, HWND window) {
    std::wstring path;
    // This calls the file chooser's overload, not this function. A cancel ends here without a
    // word; a chooser that failed goes on to ask the host.
    switch (choose_scene_to_open(path)) {
    case ChoiceResult::cancelled: return;
    case ChoiceResult::chosen:
        open_scene_detached(s.scene_files, s.scene_box, window, scene_base_file(s), {path, nullptr, false, {}});
        return;
    case ChoiceResult::failed: break;
    }
    if (host_asks_on_a_job()) {
        // The host shows its dialog off the UI thread; asked once while it
        // is open.
        if (s.scene_files.host_chooser_open) return;
        (void)g_scene_freers_installed;
        // The flag takes the result of starting the job, so a failed start leaves it false and the
        // user can ask again.
        s.scene_files.host_chooser_open =
            ask_host_scene_on_job(window, s.content_kind == ContentKind::model ? s.file_path : std::wstring());
        if (s.scene_files.host_chooser_open) return;
        show_scene_notice(s.panel_notice, s.display_panel, window, kNoChooser);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    s.scene_files.host_chooser_open = false;
    // Here the host's answer is returned directly, so it goes through the same handler as an
    // answer that arrives later.
    scene_choice_arrived(s, window, ask_host_scene_now());
}

// Choices of another kind are ignored. A non-zero answer with a first text is taken as the path to
// open; otherwise the second text is shown as the reason, or the stock notice when it is empty.
void scene_choice_arrived(ViewerState& s, HWND window, const HostChoice& choice) {
    if (choice.kind != 2) return;
    if (choice.answer != 0 && !choice.first_text.empty()) {
        open_scene_detached(s.scene_files, s.scene_box, window, scene_base_file(s),
                            {choice.first_text, nullptr, false, {}});
    } else {
        const std::string text = choice.second_text.empty() ? std::string(kNoChooser) : narrow(choice.second_text);
        show_scene_notice(s.panel_notice, s.display_panel, window, text.c_str());
    }
    InvalidateRect(window, nullptr, FALSE);
}

// Makes a file name from free text by dropping control characters and those Windows forbids in
// names, then trimming spaces at both ends and dots at the end. `  My: "Rig". ` becomes `My Rig`.
// If nothing is left, the shown file's name is used without its extension.
std::wstring scene_file_name(std::wstring_view field, std::wstring_view shown_path) {
    std::wstring name;
    for (wchar_t c : field)
        if (c >= 32 && std::wstring_view(L"\"*/:<>?\\|").find(c) == std::wstring_view::npos) name.push_back(c);
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.')) name.pop_back();
    name.erase(0, name.find_first_not_of(L' ') == std::wstring::npos ? name.size() : name.find_first_not_of(L' '));
    if (!name.empty()) return name;
    const std::wstring file = file_name_of(shown_path);
    const size_t dot = file.find_last_of(L'.');
    // The last dot counts, so `car.v2.obj` gives `car.v2`. A name whose sole dot comes first, such
    // as `.obj`, is kept whole, as cutting it would leave nothing.
    return dot == std::wstring::npos || dot == 0 ? file : file.substr(0, dot);
}

std::wstring suggested_scene_name(const ViewerState& s) {
    const std::u16string field = s.display_panel.object_name_text();
    // Copying unit by unit keeps the text intact, because wchar_t is a 16-bit UTF-16 unit on
    // Windows just like char16_t.
    return scene_file_name(std::wstring(field.begin(), field.end()), s.file_path);
}

std::wstring suggested_scene_path(const std::wstring& name) {
    const std::wstring folder = export_folder();
    // Without an export folder the bare file name is returned; a leading backslash would point at
    // the root of the drive.
    return folder + (folder.empty() ? L"" : L"\\") + name + L".twscene";
}

// Seeds the object list first, so a lone model can be saved as a scene, and gives up with a notice
// if there is nothing to seed from. The write itself runs on a job, whose note comes back through
// save_landed.
void save_scene_to_file(ViewerState& s, HWND window) {
    if (!seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition)) {
        show_scene_notice(s.panel_notice, s.display_panel, window, kNothingToSave);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    const std::wstring name = suggested_scene_name(s);
    const std::wstring suggested = suggested_scene_path(name);
    // The scene is captured before the file dialog opens, so what gets written is the scene as it
    // stood when the save was asked for, and the job reads nothing from the window.
    auto state = std::make_shared<const SceneState>(window_scene_state(s));
    SceneExtras extras;
    std::tie(extras.rig, extras.animation) = scene_rig_and_animation_text(s);
    const size_t objects = s.objects.size();
    std::function<std::unique_ptr<SavedNote>()> save;
    // Without a host that asks on a job, the user picks a path here and the job writes that file.
    // Otherwise the job makes the scene's text and hands it to the host with the suggested name,
    // and no path is known on this side.
    if (!host_asks_on_a_job()) {
        std::wstring path;
        const ChoiceResult chosen =
            choose_file_to_save(window, {L"Save the scene", L"Tarnwick scene", L"*.twscene"}, suggested, L".twscene", path);
        if (chosen == ChoiceResult::cancelled) return;
        if (chosen == ChoiceResult::failed) {
            show_scene_notice(s.panel_notice, s.display_panel, window, kNoChooser);
            InvalidateRect(window, nullptr, FALSE);
            return;
        }
        save = [path, state, extras, objects] {
            auto note = std::make_unique<SavedNote>();
            // Kind 1 is neither of the kinds save_landed treats apart, so the note ends up as a
            // scene notice.
            note->kind = 1;
            if (save_scene_file(path, *state, extras)) {
                note_recent(path, RecentKind::Scene);
                TW_INFO("scene: wrote {} objects to {}", objects, printable_path(path.c_str()));
                note->text = L"Scene saved.";
                note->refresh = 1;
            } else {
                TW_WARN("scene: could not write {}", printable_path(path.c_str()));
                note->text = widen(kNotWritten);
            }
            return note;
        };
    } else {
        save = [name, state, extras] {
            auto note = std::make_unique<SavedNote>();
            note->kind = 1;
            const std::string text = scene_file_text(*state, std::wstring(), extras);
            // Empty text stands for failure, so nothing is handed to the host and the note says
            // the scene was not written.
            if (text.empty()) {
                note->text = widen(kNotWritten);
                return note;
            }
            deliver_scene_to_host(text, name, note->text);
            note->refresh = 1;
            return note;
        };
    }
    SavedNote failed;
    failed.kind = 1;
    failed.text = widen(kNotWritten);
    save_detached(s.save_box, window, std::move(save), std::move(failed));
}

// Routes a finished save's note by its kind: 0 to the picture's region card, 2 to the capture
// note, the rest to the scene notice. An empty box is ignored.
void save_landed(ViewerState& s, HWND window) {
    if (!s.save_box) return;
    std::unique_ptr<SavedNote> note = s.save_box->take();
    if (!note) return;
    // The content is tested as well, because the pane may have moved on to a model while the
    // picture was being saved; the note then falls through to the scene notice.
    if (note->kind == 0 && s.content_kind == ContentKind::picture) {
        // A picture pane's save: its note stands in the region card.
        s.image_panel.set_region_note(std::u16string(note->text.begin(), note->text.end()));
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    if (note->kind == 2) {
        // A recording handed to the host: its note is the pane's.
        show_capture_note(s.captures, s.display_panel, std::u16string(note->text.begin(), note->text.end()));
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    const std::string text = narrow(note->text);
    show_scene_notice(s.panel_notice, s.display_panel, window, text.c_str());
    // A scene written: the scene card lists it.
    if (note->refresh) sync_scene_list(s.content_kind, s.file_path, s.scene_files, s.display_panel, window);
    InvalidateRect(window, nullptr, FALSE);
}

// The counterpart of the camera part of adopt_scene_file: the fields filled here are the ones read
// back there.
SceneState window_view_state(const ViewerState& s) {
    SceneState state = s.display_panel.take_view_state();
    // The view as the pane shows it: the panel holds the lens, the window
    // the camera's pose.
    const ViewCameras& v = s.view_cameras;
    state.cam_free = v.free_camera;
    // The target pose is kept, not the shown one, so a save made while the camera is still moving
    // records where it is heading. The orbit is written with the free camera on too, so a reopened
    // scene has it to return to.
    state.cam_azimuth = v.orbit_target.yaw;
    state.cam_elevation = v.orbit_target.pitch;
    state.cam_zoom = v.orbit_target.zoom;
    state.cam_pivot[0] = v.orbit_target.offset.x;
    state.cam_pivot[1] = v.orbit_target.offset.y;
    state.cam_pivot[2] = v.orbit_target.offset.z;
    if (v.free_camera) {
        state.cam_eye[0] = v.free_target.position.x;
        state.cam_eye[1] = v.free_target.position.y;
        state.cam_eye[2] = v.free_target.position.z;
        state.cam_yaw = v.free_target.yaw;
        state.cam_pitch = v.free_target.pitch;
    }
    return state;
}

// Describes how the model is shown without saying which objects make up the scene: the view, the
// clip and its frame, the first object's transform and the capture keys.
SceneState setup_to_keep(const ViewerState& s) {
    SceneState st = window_view_state(s);
    // The clip shown, at its moment (frames of 1/30 s), and whether it plays.
    if (s.current_clip >= 0 && size_t(s.current_clip) < s.scene.clips.size()) {
        st.anim_clip = s.current_clip;
        // A time of 1.25 s is 37.5 frames and rounds to 38; a negative time counts as 0.
        st.anim_frame = int32_t(std::lround(std::max(s.anim_time, 0.0) * 30.0));
        st.anim_playing = s.ticks.playback.playing;
    } else {
        // Marks that no clip is shown, which also covers an index beyond the scene's clips.
        st.anim_clip = -1;
    }
    if (!s.objects.empty()) {
        const SceneObjectSource& first = s.objects.front();
        st.edit_translation[0] = first.t.x, st.edit_translation[1] = first.t.y, st.edit_translation[2] = first.t.z;
        st.edit_rotation[0] = first.r.x, st.edit_rotation[1] = first.r.y;
        st.edit_rotation[2] = first.r.z, st.edit_rotation[3] = first.r.w;
        st.edit_scale[0] = first.s.x, st.edit_scale[1] = first.s.y, st.edit_scale[2] = first.s.z;
    }
    capture_keys_into(capture_keys(s), st);
    // What the scene holds is the scene file's, not a setup's.
    st.sources.clear();
    st.objects.clear();
    return st;
}

SceneState window_scene_state(const ViewerState& s) {
    SceneState state = window_view_state(s);
    objects_into_state(s.objects, state);
    return state;
}

// Writes on the calling thread and returns the outcome, with no notice and no entry among the
// recent files, unlike save_scene_to_file.
bool save_window_scene(const ViewerState& s, const std::wstring& path) {
    SceneExtras extras;
    std::tie(extras.rig, extras.animation) = scene_rig_and_animation_text(s);
    return save_scene_file(path, window_scene_state(s), extras);
}

// A number to compare for being different, not larger. The weight of 7 makes undo visible: with 5
// undo steps and no redo the stacks give 5, and after one undo 4 + 7 = 11, where a plain sum would
// stay at 5.
uint64_t scene_change_count(const ViewerState& s) {
    return s.scene_revision + s.composition.adopted_count + s.undo_steps.size() + 7 * s.redo_steps.size();
}

void start_autosave_clock(SceneFileRecords& f, uint64_t change, HWND window) {
    f.autosave = AutosaveClock{};
    f.autosave.started_ms = tick_ms();
    // The scene as it stands counts as already seen, so the first tick does not take it for an
    // edit. Setting the timer again under the same id replaces the running one.
    f.seen_change = change;
    SetTimer(window, kSceneAutosaveTimer, kSceneAutosavePeriodMs, nullptr);
}

// Called with the current time; starts at most one autosave at a time. While one is running it
// returns before looking at the change count, so edits made meanwhile are still noticed at the
// first tick after it ends.
void autosave_tick(ViewerState& s, HWND window, int64_t now_ms) {
    SceneFileRecords& f = s.scene_files;
    if (s.content_kind != ContentKind::model || s.objects.empty() || f.autosave_running || user_files_disabled()) return;
    const uint64_t change = scene_change_count(s);
    if (change != f.seen_change) {
        f.seen_change = change;
        note_scene_change(f.autosave);
    }
    if (!take_due_autosave(f.autosave, now_ms)) return;
    // Cleared in autosave_finished, which is reached through VWM_AUTOSAVED or by the direct call
    // below.
    f.autosave_running = true;
    auto state = std::make_shared<const SceneState>(window_scene_state(s));
    // Named after the scene file when there is one, else after the file the window shows.
    const std::wstring named = f.path.empty() ? s.file_path : f.path;
    const size_t objects = s.objects.size();
    const int64_t seconds = int64_t(std::time(nullptr));
    // The pane as it stands becomes the autosave's picture on the recent card.
    std::shared_ptr<const std::vector<uint8_t>> frame = s.shown_frame;
    const uint32_t width = uint32_t(std::max(s.frame_width, 0)), height = uint32_t(std::max(s.frame_height, 0));
    const bool started = run_detached([state, named, seconds, window, objects, frame, width, height] {
        InJobScope in_job;
        std::wstring written;
        try {
            written = write_autosave(*state, named, seconds);
            if (!written.empty() && frame && frame->size() >= size_t(width) * height * 4)
                save_history_thumbnail(written, *frame, width, height);
        } catch (...) {
            written.clear();
        }
        if (!written.empty()) TW_INFO("scene: autosaved {} objects to {}", objects, printable_path(written.c_str()));
        // The wParam is 0 for success and 1 for failure; handle_scene_message turns it back into
        // `written`.
        post_notice(window, VWM_AUTOSAVED, written.empty() ? 1 : 0);
    });
    // No message will come from a job that never started, and a running flag left set would hold
    // back later autosaves.
    if (!started) autosave_finished(s.scene_files, s.file_records, s.display_panel, false);
}

// The running flag goes down whatever the outcome; the recent card is refreshed just when a new
// autosave exists to be listed.
void autosave_finished(SceneFileRecords& scene_files, FileRecords& files, DisplayPanel& panel, bool written) {
    scene_files.autosave_running = false;
    // A failed autosave (disk full, folder locked) is tried again at the
    // next due time rather than after the next edit.
    if (!written) scene_files.autosave.dirty = true;
    else refresh_recent_card(files, panel);
}

// True means the message belongs to this group, not that it had an effect: a stale or empty result
// is handled and still gives true.
bool handle_scene_message(ViewerState& s, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case VWM_SCENE_BOX: scene_arrived(s, window); return true;
    case VWM_RECOVERED_SCENE: recovered_arrived(s, window, lparam); return true;
    case VWM_SAVED: save_landed(s, window); return true;
    case VWM_AUTOSAVED: autosave_finished(s.scene_files, s.file_records, s.display_panel, wparam == 0); return true;
    default: return false;
    }
}

}  // namespace tarnwick::dopus
