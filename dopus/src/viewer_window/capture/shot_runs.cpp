/*
 * Renders the shots of a template one after another and writes their stills, frames and movies
 * through a run writer. start_shot_run plans the shots, opens the writer and starts the first
 * shot; from then on each landed capture starts the next frame, the closing of the movie or the
 * next shot. The run's data lives in the window's shot_run, with shot_run_active set while shots
 * are rendered and shot_run_stopping while the writer closes. end_shot_run queues the manifest and
 * caption and puts the pane back; the summary waits for the writer's Finished result, which comes
 * through on_shot_run_result.
 */
#include "viewer_window/capture/shot_runs.h"

#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/panels/ids/shots_ids.h"
#include "tarnwick/script/sentences.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/capture_plan.h"
#include "tarnwick/viewer_records/capture/movie_writer.h"
#include "tarnwick/viewer_records/capture/mp4_writer.h"
#include "tarnwick/viewer_records/templates/shot_staging.h"
#include "viewer_window/anim/clip_hooks.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/queued_runs.h"
#include "viewer_window/capture/recordings.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/sending/shot_run_link.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

namespace {
constexpr uint32_t kRunPoseByClipFlag = 0x8000000u;

// A setup onto the panel and the pane: the panel shows the setup and the
// window takes it, its camera at once.
void show_setup(ViewerState& s, HWND window, const SceneState& setup) {
    // Used in both directions: start_run_shot puts a shot's setup up with it, and end_shot_run
    // puts back the one saved before the run.
    s.display_panel.take_view(setup);
    adopt_panel_settings(s, window);
    apply_setup(s, window, SetupRecord{setup}, true);
}
}  // namespace

// Starts from a copy of the request start_run_shot built for the shot, so what one frame changes
// does not pile up in the next.
CaptureRequest run_frame_request(const ViewerState& s, const ShotRunState& r, const TemplateShot& shot,
                                 const ShotFramePose& frame, bool posed) {
    const OrbitPose& shot_pose = r.shot_pose;
    const Bounds& framing = r.framing;
    CaptureRequest request = r.request;
    // The lights turn by the angle between the shot's starting yaw and this frame's yaw. The angle
    // is measured from the start and not from the previous frame, because the copied request still
    // holds the unturned lights.
    if (shot.path == 1)
        turn_lights(request.settings, request.lights, wrapped_angle_step(shot_pose.follow_yaw, frame.pose.follow_yaw),
                    framing, s.scene.z_up != 0);
    // A negative clip index is held at 0; cast as it is, -1 would become clip 4294967295. The flag
    // set here is read again by run_frame_start, which then lets the clip display follow the
    // frame's time.
    if (shot.clock == 1 && posed) {
        request.settings.flags |= kRunPoseByClipFlag;
        request.settings.anim_clip = uint32_t(std::max(shot.clip, 0));
        request.settings.anim_time = frame.time;
        fill_actor_clocks(request.settings, s, frame.time);
    }
    return request;
}

namespace {

namespace fs = std::filesystem;

const wchar_t* const kNoShot = L"No shot in this template is switched on.";
const wchar_t* const kCannotRender = L"A shot in this template cannot be rendered.";
const wchar_t* const kNotStarted = L"The run could not be started.";
const wchar_t* const kMovieNotWritten = L"The movie of a shot could not be written.";
const wchar_t* const kNotEncoded = L"A shot could not be encoded.";
const wchar_t* const kStopped = L"The run was stopped.";
// The render settings' flag that poses the model by anim_clip at anim_time.
constexpr uint32_t kPoseByClipFlag = 0x8000000u;

struct LocalDate {
    int32_t year = 0, month = 0, day = 0;
};

// Local time and not UTC, so the bundle name and the caption carry the day on the user's own
// calendar.
LocalDate local_date() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {int32_t(t.wYear), int32_t(t.wMonth), int32_t(t.wDay)};
}

// Copies unit by unit. wchar_t is 16 bits on Windows, so surrogate pairs come through unchanged.
std::u16string wide16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

// Cuts at the last dot: "a.b.png" gives "a.b", and a name without a dot is returned whole.
std::wstring stem_of(const std::wstring& name) {
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

// Two lookups lead to the shot: order[position] is an index into the plan, and the plan entry's
// shot is an index into the template. With order {2, 0} and position 1, plan entry 0 is used. Null
// means that the position is past the end or an index does not fit, and `entry` is then left as it
// was. Both pointers reach into the run's vectors, so the entry must not be used after
// end_shot_run has cleared the plan.
const TemplateShot* current_run_shot(const ViewerState& s, const ShotPlanEntry** entry = nullptr) {
    const ShotRunState& r = s.shot_run;
    if (r.position >= r.order.size()) return nullptr;
    const size_t planned = r.order[r.position];
    if (planned >= r.shots.size()) return nullptr;
    const ShotPlanEntry& e = r.shots[planned];
    if (e.shot >= r.templ.shots.size()) return nullptr;
    if (entry) *entry = &e;
    return &r.templ.shots[size_t(e.shot)];
}

bool wants_still(const TemplateShot& shot) { return shot_is_single(shot) || shot_writes_frames(shot); }
const char* movie_kind_name(RecordFormat kind) {
    switch (kind) {
    case RecordFormat::apng: return "APNG";
    case RecordFormat::gif: return "GIF";
    case RecordFormat::mp4: return "MP4";
    default: return "PNG";
    }
}

// Setting 0 gives 8 samples and 2 gives 64; 1 and every other value give 32.
uint32_t shot_samples(const TemplateShot& shot) {
    switch (shot.record_samples) {
    case 0: return 8;
    case 2: return 64;
    default: return 32;
    }
}

// A written size of 0 means that no frame of the shot has landed yet, and counts as no difference.
// A 2000x1000 shot written at 1000x500 answers true.
bool sized_differently(const ShotRunState& r, const TemplateShot& shot) {
    return r.written_width != 0 && r.written_height != 0 &&
           (r.written_width != shot.width || r.written_height != shot.height);
}

// Takes the size the request settled on, so it holds for the current shot once start_run_shot has
// stored capture_width and capture_height. A height of 0 is raised to 1 to avoid dividing by zero.
float frame_aspect(const ShotRunState& r) {
    return float(r.capture_width) / float(std::max<uint32_t>(r.capture_height, 1));
}

// Sets both lines each time, so leaving out `second` clears what stood there before.
void show_run_text(ShotsCard& card, HWND window, const std::wstring& text, const std::wstring& second = {}) {
    card.run_texts[0] = wide16(text);
    card.run_texts[1] = wide16(second);
    card.refresh();
    InvalidateRect(window, nullptr, FALSE);
}

// A file of the run: its name and label, what it holds, and whether it goes
// into the shot's frames folder.
struct RunFile {
    // The manifest and the caption give a name and label alone and rely on the defaults below: a
    // text file outside the frames folder.
    std::wstring name, label;
    wire::ArtefactKind kind = wire::ArtefactKind::Still;
    wire::ArtefactFormat format = wire::ArtefactFormat::Text;
    bool in_frames_folder = false;
};

// A file of the run through `writer` (the window's run writer); `run` (the
// window's shot run) keeps the error when there is no writer.
bool write_run_file(const std::shared_ptr<RunWriter>& writer, ShotRunState& run, const RunFile& file,
                    std::span<const uint8_t> bytes) {
    if (!writer) {
        run.error = kNotStarted;
        return false;
    }
    // The bytes are copied, so the caller's buffer may go away at once. True means handed over,
    // not written: a failure to write comes later as a Failed result.
    writer->write(file.name, file.label, file.kind, file.format, std::vector<uint8_t>(bytes.begin(), bytes.end()),
                  file.in_frames_folder);
    return true;
}

// The run's manifest of the model at `model_path`, through the window's run
// writer; `run` is the window's shot run.
void write_run_manifest(const std::shared_ptr<RunWriter>& writer, ShotRunState& run, const std::wstring& model_path,
                        bool complete) {
    const ShotRunState& r = run;
    std::string text = "Tarnwick shot template run\n";
    text += "template: " + narrow(r.templ.name) + "\n";
    if (!r.templ.cite.empty()) text += "source: " + r.templ.cite + "\n";
    text += "model: " + printable_path(model_path.c_str()) + "\n";
    text += complete ? "run: complete\n" : "run: STOPPED before every shot was made\n";
    text += "\n";
    // Holds a line for each finished shot and also the lines start_shot_run added for shots it
    // skipped.
    for (const std::wstring& line : r.report_lines) text += narrow(line) + "\n";
    write_run_file(writer, run, RunFile{L"manifest.txt", L"manifest"},
                   std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void write_run_caption(const std::shared_ptr<RunWriter>& writer, ShotRunState& run) {
    const std::string& draft = run.caption_draft;
    if (draft.empty()) return;
    write_run_file(writer, run, RunFile{L"caption.txt", L"caption"},
                   std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(draft.data()), draft.size()));
}

// `r`, `stopping`, `writer` and `card` are the window's run, its stopping
// flag, its writer and the shots card. The run's entry of the activity list
// is handed back for the window to push (push_activity).
platform::ActivityEntry finish_shot_run(ShotRunState& r, bool& stopping, std::shared_ptr<RunWriter>& writer,
                                        ShotsCard& card, HWND window) {
    stopping = false;
    writer.reset();
    // Reaching the last shot is not enough: at least one file must have been confirmed as written,
    // else the run is reported as stopped.
    const bool made = r.complete && r.files_written > 0;
    r.outcome = made ? "complete" : "stopped";
    // The summary follows the message when one is wanted, as in "The run was stopped. 3 files, 1.5
    // MB → name". A failure shows its message alone.
    std::wstring text = r.final_message;
    if (r.summary_wanted) {
        const std::wstring summary = run_summary_text(r);
        text = r.final_message.empty() ? summary : r.final_message + L" " + summary;
    }
    platform::ActivityEntry entry;
    if (made) {
        entry.kind = 4;
        entry.phrase = script::run_finished_sentence(narrow(r.templ.name), r.files_written, narrow(r.folder_text));
    } else {
        entry.kind = 1;
        entry.phrase = script::run_stopped_sentence(narrow(r.templ.name), narrow(text));
    }
    show_run_text(card, window, text, r.folder_on_disk);
    return entry;
}

void end_shot_run(ViewerState& s, HWND window) {
    ShotRunState& r = s.shot_run;
    // Read before the order is cleared below; afterwards 0 >= 0 would make every run look
    // finished.
    const bool all_done = r.position >= r.order.size();
    // While the writer is already closing, the result is left as it stands, since a late write
    // failure may have set it to false.
    if (!s.shot_run_stopping) r.complete = all_done;
    if (s.shot_run_active) {
        // Both files must be queued before finish() closes the writer, and before the report lines
        // and the caption draft are cleared.
        write_run_manifest(s.shot_run_writer, r, s.file_path, all_done);
        write_run_caption(s.shot_run_writer, r);
    }
    r.bundle_open = false;
    // Without a writer no Finished result will arrive, so the run is concluded at the end of this
    // function. Otherwise on_shot_run_result concludes it once the queued files are done.
    const bool finish_now = !s.shot_run_writer;
    if (s.shot_run_writer && !s.shot_run_stopping) {
        s.shot_run_stopping = true;
        s.shot_run_writer->finish();
    }
    s.shot_run_active = false;
    if (r.movie) r.movie->abandoned.store(true);
    r.movie.reset();
    r.movie_path.clear();
    r.shots.clear();
    r.order.clear();
    r.report_lines.clear();
    r.caption_draft.clear();
    r.over_ceiling = false;
    r.request.plan.tiles.clear();
    // The flag is cleared first, so the saved setup is put back once. The panel's base state
    // follows show_setup, which changes the panel.
    if (r.setup_saved) {
        r.setup_saved = false;
        show_setup(s, window, r.saved_setup);
        s.display_panel.base_state = r.saved_panel_base;
    }
    end_busy(s.captures, s.cannot_open_card, window);
    release_capture_payloads();
    // start_run_frame moved the clip display to the captured moments; the scene's own time was
    // left alone and is shown again here.
    s.display_panel.set_current_time(s.anim_time);
    s.shots_card.running = false;
    mark_pane_state_changed(s.pane_frame, true, true);
    // finish_shot_run still needs the template's name, the file count, the folder text and the
    // result, which is why none of them is cleared above.
    if (finish_now)
        push_activity(s, finish_shot_run(s.shot_run, s.shot_run_stopping, s.shot_run_writer, s.shots_card, window));
    s.shots_card.refresh();
    InvalidateRect(window, nullptr, FALSE);
}

// Ends the run with `message` alone, without the count of files. While the writer is closing, the
// message already set is kept.
void end_shot_run_failed(ViewerState& s, HWND window, const std::wstring& message) {
    if (!s.shot_run_stopping) {
        s.shot_run.final_message = message;
        s.shot_run.summary_wanted = false;
    }
    end_shot_run(s, window);
}

// Ends the run with `message` followed by the file summary. It serves stopped runs as well as
// finished ones; whether the run counts as complete is decided in end_shot_run by the position
// reached.
void end_shot_run_ok(ViewerState& s, HWND window, const std::wstring& message) {
    if (!s.shot_run_stopping) {
        s.shot_run.final_message = message;
        s.shot_run.summary_wanted = true;
    }
    end_shot_run(s, window);
}

// True with no movie set is the normal answer for a shot that writes none, so later steps test
// r.movie to know whether there is one to feed and close. On false, r.error holds the reason.
bool open_shot_movie(const ViewerSettings& settings, ShotRunState& r, const TemplateShot& shot,
                     const ShotPlanEntry& entry) {
    if (r.movie) r.movie->abandoned.store(true);
    r.movie.reset();
    r.movie_path.clear();
    r.movie_in_scratch = false;
    if (!shot_writes_movie(shot)) return true;
    // Filled by the writer's Folder result alone, so it is also empty until that result has
    // landed. A movie opened before then goes through scratch too, and movie_in_scratch records
    // which way was taken.
    fs::path folder = r.folder_on_disk;
    if (folder.empty()) {
        // The run's files go to the host: the movie is encoded in scratch
        // and moved through the writer.
        const std::wstring low = fallback_store_root();
        if (low.empty()) {
            TW_WARN("run: no LocalLow folder, so a movie has nowhere to encode into");
            r.error = L"This pane has nowhere to encode a movie into.";
            return false;
        }
        folder = fs::path(low) / L"recordings";
        std::error_code ec;
        // An existing folder is no error, and with the error code given nothing is thrown. Whether
        // the movie can be written there is decided by the writer's start below.
        fs::create_directories(folder, ec);
        r.movie_in_scratch = true;
    }
    r.movie_path = (folder / entry.file_name).wstring();
    const RecordFormat kind = shot_movie_container(shot);
    // Transparency is kept for APNG alone, and only when the capture settings ask for it; the
    // other containers are given opaque frames.
    const int32_t alpha = kind == RecordFormat::apng && settings.capture_transparent == 1 ? png_alpha_premultiplied
                                                                                            : png_alpha_opaque;
    auto writer = std::make_shared<MovieWriter>(kind, r.capture_width, r.capture_height, shot.frame_rate, alpha);
    fs::path scratch_base(r.movie_path);
    // The scratch base is the movie's path without its extension: "orbit.mp4" leaves "orbit".
    scratch_base.replace_extension();
    if (writer->start(r.movie_path, scratch_base)) {
        // The run gets the writer only after it has started, so a non-null r.movie means a writer
        // that takes frames.
        r.movie = std::move(writer);
        return true;
    }
    TW_WARN("run: the {} writer refused to start for {}", movie_kind_name(kind), narrow(entry.file_name));
    r.error = writer->error() ? std::wstring(writer->error()) : std::wstring(kMovieNotWritten);
    r.movie_path.clear();
    return false;
}

// The current frame of the run as a capture (capture_start), and the moment
// of the clip it is posed at when its clip poses it.
struct RunFrameStart {
    CaptureStart start;
    std::optional<float> clip_time;
};

// The current frame of the window's run; nothing when no shot is current.
std::optional<RunFrameStart> run_frame_start(const ViewerState& s) {
    // Works the frame out from frame_index and the values start_run_shot stored, without touching
    // the state. No frame depends on the pose of the one before it.
    const ShotRunState& r = s.shot_run;
    const TemplateShot* shot = current_run_shot(s);
    if (!shot) return std::nullopt;
    const bool z_up = s.scene.z_up != 0;
    const ShotFramePose frame = shot_frame_pose(*shot, r.shot_pose, z_up, r.frame_index);
    // The framing bounds are those fixed at the shot's start, so an animated model does not change
    // what the camera is fitted to from frame to frame.
    const Camera camera =
        fit_camera_to_bounds(r.framing, z_up, frame_aspect(r), frame.pose, s.camera_view.vertical_fov, 0);
    // A shot timed by its clip falls back to the unposed request when the scene has no clips;
    // clip_time then stays empty and the display does not move.
    const CaptureRequest request = run_frame_request(s, r, *shot, frame, shot->clock == 1 && !s.scene.clips.empty());
    CaptureEncode encode;
    encode.kind = shot_is_jpeg(*shot) ? 1 : 0;
    // The byte ceiling is passed on for JPEG alone, and a ceiling of 0 means that there is no
    // limit.
    if (shot_is_jpeg(*shot) && shot->ceiling > 0)
        encode.jpeg_limits = std::make_shared<const JpegLimits>(JpegLimits{shot->ceiling});
    encode.still_too = wants_still(*shot) ? 1 : 0;
    RunFrameStart start{capture_start(s, CaptureShot{CaptureDest::RunFrame, camera, request, {}, encode}), {}};
    if (request.settings.flags & kRunPoseByClipFlag) start.clip_time = frame.time;
    return start;
}

// Starts `frame` (run_frame_start) on the window's capture job (`job`, with
// its capture records `captures` and its pane's render `pane`); the window's
// display panel shows the frame's moment.
bool start_run_frame(CaptureJob& job, CaptureActivity& captures, DisplayPanel& panel, PaneRenderer* pane,
                     HWND window, std::optional<RunFrameStart> frame) {
    if (!frame) return false;
    // Only the start is moved from, so clip_time can still be read below. The display follows
    // after the job has started, and a refused frame leaves it where it was.
    if (!start_capture_job(job, captures, pane, window, std::move(frame->start))) return false;
    // The clip display shows the moment being captured; the scene and the
    // pane stay as they are (the end of the run puts the display back).
    if (frame->clip_time) panel.set_current_time(*frame->clip_time);
    return true;
}

// On false the caller ends the run. r.error says why, or is empty when the capture itself would
// not start, in which case the callers show kNotStarted.
bool start_run_shot(ViewerState& s, HWND window) {
    ShotRunState& r = s.shot_run;
    const ShotPlanEntry* entry = nullptr;
    const TemplateShot* shot = current_run_shot(s, &entry);
    if (!shot) return false;
    // The shot's setup, made over the pane's setup from before the run, is
    // shown on the panel and the pane (its capture values with it) until the
    // run ends.
    // A pending settings write is made first, so that what the user changed
    // is written as it was and not with the shot's values.
    if (r.setup_saved) {
        write_pending_settings(s, settings_writes(s), window);
        // Each shot is laid over the saved setup and not over the pane as it now stands, so the
        // values of one shot do not leak into the next.
        show_setup(s, window, apply_shot_scene(*shot, r.saved_setup));
    }
    CaptureFit fit;
    fit.width = shot->width;
    fit.height = shot->height;
    // Built after the setup is shown, because it reads the window's state. The default camera is
    // no more than a filler: run_frame_start hands each frame its own camera.
    const CaptureRequest request = build_capture_request(s, Camera{}, fit, shot_samples(*shot));
    if (!request.valid()) {
        TW_WARN("run: {}x{} is not renderable", shot->width, shot->height);
        r.error = kCannotRender;
        return false;
    }
    // The request and its size come first: the aspect used for the framing below and the size of
    // the movie are both read from them.
    r.request = request;
    r.capture_width = request.fit.width;
    r.capture_height = request.fit.height;
    // Zero marks the shot as not yet written, so the size of the previous shot cannot find its way
    // into this shot's name or report line.
    r.written_width = r.written_height = 0;
    r.over_ceiling = false;
    const bool z_up = s.scene.z_up != 0;
    r.framing = shot_framing_bounds(s.scene, *shot);
    // The half height of a view fitted with the default pose gives shot_camera_pose the scale for
    // placing the shot's camera.
    const float scale =
        fit_camera_to_bounds(r.framing, z_up, frame_aspect(r), OrbitPose{}, s.camera_view.vertical_fov, 0)
            .view_half_height;
    r.shot_pose = shot_camera_pose(*shot, r.framing, z_up, frame_aspect(r), scale, s.view_cameras.orbit_shown);
    if (!open_shot_movie(s.settings, r, *shot, *entry)) return false;
    // A shot of single frames gets a folder named after its stem. The flag sends its files there
    // and tells run_shot_done to close the group.
    if (shot_writes_frames(*shot) && s.shot_run_writer) {
        s.shot_run_writer->begin_group(entry->file_stem);
        r.frames_folder_open = true;
    }
    r.frame_index = 0;
    return start_run_frame(s.capture_job, s.captures, s.display_panel, s.pane_renderer.get(), window,
                           run_frame_start(s));
}

// Reached once a shot's last frame has landed, or for a movie once it has been closed. Reports the
// shot, then starts the next one or ends the run.
void run_shot_done(ViewerState& s, HWND window) {
    ShotRunState& r = s.shot_run;
    const ShotPlanEntry* entry = nullptr;
    const TemplateShot* shot = current_run_shot(s, &entry);
    if (!shot) {
        end_shot_run_ok(s, window, L"");
        return;
    }
    // When the image was written at another size, the name is rebuilt with that size, by the same
    // test as in run_frame_landed, so that the report names the file that was written. A frame
    // sequence keeps its planned name.
    const std::wstring name = !shot_writes_frames(*shot) && sized_differently(r, *shot)
                                  ? shot_file_name(entry->ordinal, *shot, r.written_width, r.written_height)
                                  : entry->file_name;
    platform::ActivityEntry activity;
    activity.kind = 4;
    activity.phrase = script::progress_sentence(narrow(name), r.position + 1, r.order.size());
    push_activity(s, std::move(activity));
    // The position moves on further down, because the shot, its entry and the progress count
    // (position 0 of 3 reads as 1 of 3) still belong to the shot just done.
    r.report_lines.push_back(
        run_report_line(name, *shot, entry->frames, r.written_width, r.written_height, r.over_ceiling));
    if (r.frames_folder_open && s.shot_run_writer) s.shot_run_writer->end_group();
    r.frames_folder_open = false;
    ++r.position;
    if (r.position >= r.order.size()) {
        end_shot_run_ok(s, window, L"");
        return;
    }
    if (!start_run_shot(s, window)) end_shot_run_failed(s, window, r.error.empty() ? kNotStarted : r.error);
}

// The run's movie closed on the window's capture job.
bool start_shot_movie_finish(const ShotRunState& run, CaptureJob& job, CaptureActivity& captures, HWND window) {
    // The job takes its own share of the writer, so the writer outlives an end of the run that
    // drops r.movie in the meantime. A job already under way refuses the closing.
    std::shared_ptr<MovieWriter> writer = run.movie;
    if (!writer || job.state) return false;
    const bool started = job.start([writer](const std::atomic<bool>& cancel) {
        CaptureProduct product;
        if (writer->finish(cancel)) {
            product.status = CaptureStatus::Done;
            // Here the flag means that the whole movie was closed; run_movie_landed reads it that
            // way. A failed or cancelled finish leaves it false.
            product.movie_frame_taken = true;
        }
        return product;
    });
    if (!started) return false;
    captures.dest = CaptureDest::RunMovieFinish;
    SetTimer(window, kCaptureTimer, 25, nullptr);
    return true;
}

}  // namespace

std::shared_ptr<MovieWriter> shot_run_movie(const ViewerState& s) { return s.shot_run.movie; }

// Drops the run's data without ending it as end_shot_run does: no manifest is written, the pane's
// setup is not put back and nothing is reported.
void drop_shot_run(ShotRunState& r) {
    if (r.movie) r.movie->abandoned.store(true);
    r.movie.reset();
    r.shots.clear();
    r.order.clear();
    r.report_lines.clear();
    r.caption_draft.clear();
    r.request.plan.tiles.clear();
}

// Turns a control id into the argument of start_shot_run: -1 for the whole template, or the index
// of one shot. kShotOnlyBase + 3 gives 3, and the id at kShotOnlyBase + template_shot_limit is
// already outside the range.
int shot_run_press(int32_t id) {
    if (id == shots_ids::kProduce) return -1;
    if (id >= kShotOnlyBase && id < kShotOnlyBase + int32_t(template_shot_limit)) return int(id - kShotOnlyBase);
    return kNotAShotRunPress;
}

// True means that the press was taken, even when nothing could be rendered; the card then says
// why. It is refused when the pane shows no model or another capture is busy; a whole template may
// also be passed to queue_shot_run, whose answer is returned.
bool start_shot_run(ViewerState& s, HWND window, int shot_index) {
    ShotRunState& r = s.shot_run;
    // A press during a run only asks the capture to cancel. The run ends when that frame lands
    // without pixels, in run_frame_landed.
    if (s.shot_run_active) {
        // A stop request: the frame in flight lands as stopped.
        if (s.capture_job.state) s.capture_job.state->cancel.store(true, std::memory_order_release);
        return true;
    }
    // Captures, recordings, sprites and runs share the window's one capture job and its records,
    // so a run may not begin while another of them is under way.
    const bool capture_running = s.capture_job.state != nullptr;
    const bool record = s.captures.recording_active || s.captures.recording.preparing;
    const bool sprite = s.captures.sheet_active || s.captures.sprite.active;
    if (s.content_kind != ContentKind::model || capture_running || record || sprite) {
        TW_WARN("run: press refused - content={} capture_running={} record={} sprite={}",
                content_kind_number(s.content_kind), capture_running ? 1 : 0, record ? 1 : 0, sprite ? 1 : 0);
        return false;
    }
    // The whole template is queued unless the control server is serving; a single shot is started
    // here in either case.
    if (shot_index < 0 && !(s.control && s.control->server.serving())) return queue_shot_run(s, window);

    // The run works on its own copy, so editing the card while it renders does not shift the shots
    // that the plan's indexes point to.
    r.templ = s.shots_card.working;
    r.shots = shot_index < 0 ? plan_template_shots(r.templ) : plan_single_shot(r.templ, size_t(shot_index));
    if (r.shots.empty()) {
        show_run_text(s.shots_card, window, kNoShot);
        return true;
    }
    r.report_lines.clear();
    r.order.clear();
    std::vector<size_t> kept;
    // The order holds indexes into r.shots. Skipped shots stay in the plan but not in the order,
    // and their report line still reaches the manifest.
    for (const size_t i : order_plan_by_frames(r.shots)) {
        const TemplateShot& shot = r.templ.shots[size_t(r.shots[i].shot)];
        if (shot_can_be_written(shot)) {
            kept.push_back(i);
            continue;
        }
        r.report_lines.push_back(r.shots[i].file_name + L"  skipped: needs a movie container this PC cannot write");
        TW_WARN("run: {} is a movie encoder and was skipped", narrow(r.shots[i].file_name));
    }
    if (kept.empty()) {
        show_run_text(s.shots_card, window, kNoShot);
        return true;
    }
    // Counts the work in tiles: a shot of 4 tiles and 90 frames adds 360 units. Every shot's tile
    // plan is tested here, before a writer or folder exists, so one size that cannot be rendered
    // refuses the run with nothing begun.
    uint64_t units = 0;
    const uint32_t side = tile_side_for_budget(device_vram_budget());
    for (const size_t i : kept) {
        const TemplateShot& shot = r.templ.shots[size_t(r.shots[i].shot)];
        const TilePlan plan = plan_capture_tiles(shot.width, shot.height, side);
        if (plan.tiles.empty()) {
            TW_WARN("run: {}x{} has no tile plan", shot.width, shot.height);
            show_run_text(s.shots_card, window, kCannotRender);
            return true;
        }
        units += uint64_t(plan.tiles.size()) * r.shots[i].frames;
    }
    r.order = std::move(kept);

    const LocalDate date = local_date();
    // Given for a single shot so that its role goes into the bundle's name; empty for the whole
    // template.
    const std::wstring one_role =
        shot_index >= 0 ? r.templ.shots[size_t(r.shots.front().shot)].role : std::wstring();
    r.folder_text =
        run_bundle_name(capture_base_name(s.file_path), r.templ.name, date.year, date.month, date.day, one_role);
    // Drafted now and written when the run ends, so it describes the model as it was at the start.
    r.caption_draft = caption_file_text(r.templ, run_model_facts(s, date.year, date.month, date.day));

    r.folder_on_disk.clear();
    r.bundle_open = false;
    s.shot_run_stopping = false;
    // Each run's writer carries its own number. Results still on their way from an earlier writer
    // no longer match it and are dropped by on_shot_run_result.
    const uint64_t serial = ++s.shot_run_generation;
    auto writer = std::make_shared<RunWriter>(serial, shot_run_result_poster(window));
    if (!writer->started()) {
        show_run_text(s.shots_card, window, kNotStarted);
        return true;
    }
    s.shot_run_writer = std::move(writer);
    // With no host, or one that writes its own files, the run goes into a folder on disk;
    // otherwise the host is given a bundle.
    ui::Host* host = ui::current_host();
    if (!host || host->writes_own_files()) {
        const std::wstring own =
            s.file_path.empty() ? std::wstring() : fs::path(s.file_path).parent_path().wstring();
        std::vector<std::wstring> candidates;
        // The model's own folder is offered first and the export folder second. An empty path is
        // left out, as for a model without a file.
        for (const std::wstring& c : {own, default_export_folder()})
            if (!c.empty()) candidates.push_back(c);
        s.shot_run_writer->begin_folder(candidates, r.folder_text);
    } else {
        s.shot_run_writer->begin_bundle(r.folder_text);
    }

    r.position = 0;
    r.frame_index = 0;
    r.files_written = 0;
    r.bytes_written = 0;
    r.error.clear();
    r.final_message.clear();
    r.summary_wanted = false;
    r.complete = false;
    r.frames_folder_open = false;
    r.units_total = units;
    r.units_done = 0;
    // Must be taken before start_run_shot shows the first shot's setup, or the end of the run
    // would put back a shot's values in place of the user's.
    r.saved_setup = setup_to_keep(s);
    r.saved_panel_base = s.display_panel.base_state;
    r.setup_saved = true;
    // Set before the first shot starts: if that start fails, end_shot_run writes the manifest and
    // caption only for an active run.
    s.shot_run_active = true;
    show_busy(s.captures, s.cannot_open_card, s.load_progress, window, kBusyShots);
    s.shots_card.running = true;
    s.shots_card.run_texts[0].clear();
    s.shots_card.run_texts[1].clear();
    s.shots_card.refresh();
    TW_INFO("run: {} shots, {} render units, into {}", r.order.size(), units, narrow(r.folder_text));
    if (!start_run_shot(s, window)) end_shot_run_failed(s, window, r.error.empty() ? kNotStarted : r.error);
    return true;
}

// Ends the run at once, where a second press waits for the frame in flight. That frame then lands
// with the run inactive and is only cleaned up.
void stop_shot_run(ViewerState& s, HWND window) {
    if (!s.shot_run_active) return;
    if (s.capture_job.state) s.capture_job.state->cancel.store(true, std::memory_order_release);
    end_shot_run_ok(s, window, kStopped);
}

void run_frame_landed(ViewerState& s, HWND window, CaptureProduct product) {
    ShotRunState& r = s.shot_run;
    // The run ended while this frame was being rendered, so its product is dropped and the busy
    // state cleared.
    if (!s.shot_run_active) {
        release_capture_payloads();
        end_busy(s.captures, s.cannot_open_card, window);
        return;
    }
    // No pixels, no encoded file and no movie frame means that the capture was cancelled or
    // refused; a refusal brings its own message, else the run counts as stopped.
    if (product.pixels.empty() && product.encoded.empty() && !product.movie_frame_taken) {
        end_shot_run_ok(s, window, product.message.empty() ? std::wstring(kStopped) : widen(product.message));
        return;
    }
    const ShotPlanEntry* entry = nullptr;
    const TemplateShot* shot = current_run_shot(s, &entry);
    if (!shot) {
        end_shot_run_ok(s, window, L"");
        return;
    }
    // With a movie open, a frame that it did not take would leave a gap in it, so the run ends
    // here.
    if (r.movie && !product.movie_frame_taken) {
        TW_WARN("run: frame {} of {} was rendered and the movie encoder would not take it", r.frame_index + 1,
                entry->frames);
        end_shot_run_failed(s, window, r.movie->error() ? std::wstring(r.movie->error()) : kMovieNotWritten);
        return;
    }
    if (wants_still(*shot) && product.encoded.empty()) {
        r.error = kNotEncoded;
        end_shot_run_failed(s, window, kNotEncoded);
        return;
    }
    // Stored before the name is chosen below, since a file written at another size is named after
    // that size.
    r.written_width = product.written_width;
    r.written_height = product.written_height;
    r.over_ceiling = product.over_ceiling;
    if (wants_still(*shot)) {
        const bool frames = shot_writes_frames(*shot);
        const std::wstring name = frames ? shot_frame_file_name(*shot, r.frame_index)
                                  : sized_differently(r, *shot)
                                      ? shot_file_name(entry->ordinal, *shot, r.written_width, r.written_height)
                                      : entry->file_name;
        const wire::ArtefactKind kind = shot_capture_kind(*shot);
        const wire::ArtefactFormat format = shot_is_jpeg(*shot) ? wire::ArtefactFormat::Jpeg : wire::ArtefactFormat::Png;
        const RunFile file{name, stem_of(name), kind, format, frames && r.frames_folder_open};
        if (!write_run_file(s.shot_run_writer, r, file, product.encoded)) {
            end_shot_run_ok(s, window, r.error);
            return;
        }
    }
    // Counted in tiles, the same unit as units_total, so progress grows evenly between shots of
    // few and many tiles.
    r.units_done += r.request.plan.tiles.size();
    ++r.frame_index;
    // frame_index already counts the landed frame, so a shot of one frame is done at 1 >= 1. A
    // movie must be closed first, and its shot is finished later by run_movie_landed.
    if (r.frame_index >= entry->frames) {
        if (!r.movie) run_shot_done(s, window);
        else if (!start_shot_movie_finish(r, s.capture_job, s.captures, window))
            end_shot_run_failed(s, window, kNotStarted);
        return;
    }
    if (!start_run_frame(s.capture_job, s.captures, s.display_panel, s.pane_renderer.get(), window,
                         run_frame_start(s)))
        end_shot_run_failed(s, window, kNotStarted);
}

void run_movie_landed(ViewerState& s, HWND window, CaptureProduct product) {
    ShotRunState& r = s.shot_run;
    if (!s.shot_run_active) {
        release_capture_payloads();
        end_busy(s.captures, s.cannot_open_card, window);
        return;
    }
    const ShotPlanEntry* entry = nullptr;
    const TemplateShot* shot = current_run_shot(s, &entry);
    // An error from the writer ends the run with that error alone; without one the closing was
    // cancelled, and the run ends as stopped with its summary.
    if (!product.movie_frame_taken || !shot || !r.movie) {
        const wchar_t* e = r.movie ? r.movie->error() : nullptr;
        if (e) end_shot_run_failed(s, window, e);
        else end_shot_run_ok(s, window, kStopped);
        return;
    }
    if (!s.shot_run_writer) {
        end_shot_run_failed(s, window, kNotStarted);
        return;
    }
    // The writer may report another path than the one asked for; that one is used when it is
    // given.
    const std::wstring written =
        r.movie->written_path().empty() ? r.movie_path : r.movie->written_path().wstring();
    // A movie in scratch has to be carried to the run's destination. One encoded straight into the
    // run's folder is already in place and needs only the check.
    if (r.movie_in_scratch)
        s.shot_run_writer->write_movie(written, entry->file_name, entry->file_stem, wire::ArtefactKind::Turntable,
                                       shot_record_format(*shot));
    else
        s.shot_run_writer->check_movie(written, entry->file_name);
    r.movie->abandoned.store(true);
    r.movie.reset();
    r.movie_path.clear();
    run_shot_done(s, window);
}

void on_shot_run_result(ViewerState& s, HWND window, std::unique_ptr<RunWriteResult> result) {
    // A result of an earlier run carries an older number and must not count towards the present
    // one.
    if (!result || result->run != s.shot_run_generation) return;
    ShotRunState& r = s.shot_run;
    switch (result->kind) {
    // The folder and name the writer settled on replace the planned ones, for instance when the
    // first candidate could not be used; empty values leave the plan as it is.
    case RunWriteKind::Folder:
        r.bundle_open = result->in_bundle;
        if (!result->folder.empty()) r.folder_on_disk = result->folder;
        if (!result->name.empty()) r.folder_text = result->name;
        TW_INFO("run: writing into {}", narrow(r.folder_text));
        break;
    // The counts grow here and not when a file is handed over, so the summary names what was
    // really written.
    case RunWriteKind::Written:
        ++r.files_written;
        r.bytes_written += result->bytes;
        break;
    case RunWriteKind::Failed: {
        const std::wstring message = result->code == 1            ? std::wstring(L"Neither folder could be written.")
                                     : !result->message.empty() ? result->message
                                                                : std::wstring(L"The export agent refused a file of this run.");
        r.error = message;
        // A failure during rendering cancels the frame in flight and ends the run. One that
        // arrives while the writer closes, such as for the manifest, only changes the message and
        // result that the Finished result will report.
        if (s.shot_run_active) {
            if (s.capture_job.state) s.capture_job.state->cancel.store(true, std::memory_order_release);
            end_shot_run_ok(s, window, message);
        } else if (s.shot_run_stopping) {
            r.final_message = message;
            r.summary_wanted = true;
            r.complete = false;
        }
        break;
    }
    case RunWriteKind::Finished:
        if (s.shot_run_stopping)
            push_activity(s, finish_shot_run(s.shot_run, s.shot_run_stopping, s.shot_run_writer, s.shots_card, window));
        break;
    }
}

FolderRunStatus folder_run_status(const ViewerState& s) {
    FolderRunStatus status;
    // Capped at the largest int32 before the cast, so that a huge count cannot turn negative.
    status.files = int32_t(std::min<uint32_t>(s.shot_run.files_written, 2147483647u));
    status.state = s.shot_run.outcome;
    status.active = s.shot_run_active;
    status.done = s.shot_run.units_done;
    status.total = s.shot_run.units_total;
    return status;
}

// Takes the extension without its dot. "glb" gives "glTF 2.0 (binary)", an extension outside the
// table comes back in capitals ("obj" gives "OBJ"), and an empty one gives nothing.
std::optional<std::string> model_format_label(std::wstring_view extension) {
    if (extension.empty()) return std::nullopt;
    std::wstring upper(extension);
    // Raises the letters a to z alone, so the result does not depend on the system's locale.
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
    const std::string label = narrow(upper);
    static const struct {
        const char* ext;
        const char* label;
    } table[] = {{"GLTF", "glTF 2.0"}, {"GLB", "glTF 2.0 (binary)"}, {"DAE", "COLLADA"},
                 {"USDC", "USD"},      {"USDA", "USD"},               {"ABC", "Alembic"}};
    for (const auto& row : table)
        if (label == row.ext) return std::string(row.label);
    return label;
}

CaptionFacts run_model_facts(const ViewerState& s, int32_t year, int32_t month, int32_t day) {
    CaptionFacts f;
    const Scene& scene = s.scene;
    f.model = narrow(capture_base_name(s.file_path));
    const std::wstring& path = s.file_path;
    // A dot counts as the start of an extension only after the last slash: in "C:\v1.2\ship" it
    // belongs to the folder, and the format stays empty.
    const size_t dot = path.rfind(L'.');
    const size_t slash = path.find_last_of(L"\\/");
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
        f.format = model_format_label(std::wstring_view(path).substr(dot + 1)).value_or(std::string());
    f.triangles = scene.indices.size() / 3;
    f.materials = uint32_t(used_material_count(scene));
    f.texture_count = uint32_t(scene.textures.size());
    // The largest side over all textures, source and decoded alike: a 4096x2048 source decoded at
    // 2048x1024 counts as 4096.
    for (const SceneTexture& t : scene.textures)
        f.texture_size = std::max({f.texture_size, t.source_width, t.source_height, t.decoded_width, t.decoded_height});
    // Read with the same index as kMaterialTextureSlots, so both must keep the same order. A slot
    // added without a name here would leave a null pointer in the array.
    static const char* const kinds[kMaterialTextureCount] = {
        "albedo",          "roughness-metalness",   "normal",
        "occlusion",       "emissive",              "thickness",
        "diffuse transmission", "diffuse transmission colour", "sheen colour",
        "sheen roughness", "specular",              "specular colour",
        "clearcoat",       "clearcoat roughness",   "clearcoat normal",
        "iridescence",     "iridescence thickness", "anisotropy"};
    // A slot below 0 holds no texture. The search stops at the first material that uses the slot,
    // so each kind is listed once however many materials share it.
    for (size_t k = 0; k < kMaterialTextureCount; ++k)
        for (const Material& m : scene.materials)
            if (m.*kMaterialTextureSlots[k] >= 0) {
                f.texture_kinds.push_back(kinds[k]);
                break;
            }
    for (const AnimClip& clip : scene.clips)
        if (!clip.name.empty()) f.clips.push_back(clip.name);
    f.year = year;
    f.month = month;
    f.day = day;
    return f;
}

// Steps by 1024 and stops at TB, the last unit in the list. One decimal is shown below 10 of a
// unit above bytes: 512 gives "512 bytes", 1536 gives "1.5 KB" and 20480 gives "20 KB".
std::string run_size_text(uint64_t bytes) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, unit > 0 && value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

// The size after the name is the planned one; a differing written size is added behind it. Both
// notes can stand on one line, when an image was made smaller and is still over the ceiling.
std::wstring run_report_line(const std::wstring& name, const TemplateShot& shot, uint32_t frames,
                             uint32_t written_width, uint32_t written_height, bool over_ceiling) {
    std::wstring line = name + L"  " + std::to_wstring(shot.width) + L"x" + std::to_wstring(shot.height) + L"  " +
                        widen(shot_format_label(shot)) + L"  " + std::to_wstring(frames) +
                        (frames == 1 ? L" frame" : L" frames");
    if (written_width != 0 && written_height != 0 && (written_width != shot.width || written_height != shot.height))
        line += L"  written at " + std::to_wstring(written_width) + L"x" + std::to_wstring(written_height) +
                L" to fit the byte ceiling";
    if (over_ceiling) line += L"  STILL OVER the byte ceiling";
    return line;
}

// Reads as "12 files, 3.4 MB → name", from the counts the writer has confirmed so far.
std::wstring run_summary_text(const ShotRunState& r) {
    return std::to_wstring(r.files_written) + L" files, " + widen(run_size_text(r.bytes_written)) + L" \u2192 " +
           r.folder_text;
}

bool shot_is_jpeg(const TemplateShot& shot) { return shot.encoding == shot_format_jpeg; }

// Every shot that is not a single image counts as a turntable, a sequence of frames as well as a
// movie.
wire::ArtefactKind shot_capture_kind(const TemplateShot& shot) {
    return shot_is_single(shot) ? wire::ArtefactKind::Still : wire::ArtefactKind::Turntable;
}

// Anything but GIF and APNG is answered as MP4, even a still, so it is asked only about a shot
// that has a movie. It must agree with shot_movie_container, which picks the encoder for the same
// shot.
wire::ArtefactFormat shot_record_format(const TemplateShot& shot) {
    if (shot.encoding == shot_format_gif) return wire::ArtefactFormat::Gif;
    if (shot.encoding == shot_format_apng) return wire::ArtefactFormat::Apng;
    return wire::ArtefactFormat::Mp4;
}

RecordFormat shot_movie_container(const TemplateShot& shot) {
    if (shot.encoding == shot_format_gif) return RecordFormat::gif;
    if (shot.encoding == shot_format_apng) return RecordFormat::apng;
    return RecordFormat::mp4;
}

bool shot_can_be_written(const TemplateShot& shot) {
    if (shot_is_single(shot) || shot_writes_frames(shot)) return true;
    if (!shot_writes_movie(shot)) return false;
    // MP4 counts as available until its probe has said there is no encoder.
    if (shot_movie_container(shot) != RecordFormat::mp4) return true;
    // A probe state of 0 means that there is no answer yet. A shot let through on that ground can
    // still be refused in open_shot_movie, which then ends the run with the writer's error.
    return mp4_encoder_available() || mp4_probe_state() == 0;
}

}  // namespace tarnwick::dopus
