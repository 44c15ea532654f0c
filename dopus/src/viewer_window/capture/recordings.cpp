/*
 * Records the shown model, playing its animation or turning round, into a picture sequence or a
 * movie. A press or a control job fills the window's one recording state and sends a copy of what
 * is needed to a detached thread, which picks the destination and opens the writer. Its posted
 * answer, matched by token, begins the frames; each landed frame starts the next capture job, and
 * a movie needs one more job to close it. Once frames have begun, every way out passes through the
 * same ending step, which restores the window and reports to the control job. Saved setups are
 * also put back on the view here.
 */
#include "viewer_window/capture/recordings.h"

#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/state/capture_note.h"
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <utility>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/capture_plan.h"
#include "tarnwick/viewer_records/capture/movie_writer.h"
#include "tarnwick/viewer_records/capture/setup_settings.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/anim/clip_hooks.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/export_requests.h"
#include "viewer_window/exports/export_jobs.h"
#include "viewer_window/exports/save_jobs.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {
namespace {

// Also a signal: end_recording compares its note with this text to tell a control job that the
// recording was stopped rather than failed.
const char16_t* const kStopped = u"The recording was stopped.";
const char16_t* const kNotStarted = u"The recording could not be started.";
const char16_t* const kFrameNotEncoded = u"A frame could not be encoded.";
const char16_t* const kNowhereToEncode =
    u"The recording could not be started: this pane has nowhere of its own to encode into.";
const wchar_t* const kNotHandedOver =
    L"The recording was made but could not be saved. The Tarnwick export agent is not running, or it refused; "
    L"nothing was left behind. Open Tarnwick > Configure to check it.";
// The export agent takes movies up to this size.
constexpr uint64_t kAgentMovieLimit = 536870912;
// The render settings' flag that poses the model by anim_clip at anim_time.
constexpr uint32_t kPoseByClipFlag = 0x8000000u;
// A recording's frames fade a change of the brightest lights, as the pane's.
constexpr int kRecordingLightMode = light_selection::kFade;

// The preparation's answer (VWM_RECORD_READY); its writer is abandoned when
// nobody takes it.
struct RecordReady {
    // The value of the recording state's token when this preparation was started. An answer whose
    // token is no longer the current one is dropped by record_ready_landed.
    uint64_t token = 0;
    bool animation = false;
    std::wstring model_path;
    // An empty movie_path beside a filled folder means a picture sequence;
    // drop_unused_sequence_folder relies on that pair to know which folders it may take back.
    std::wstring folder, movie_path;
    // Null for a picture sequence, and for a movie whose writer did not start.
    std::shared_ptr<MovieWriter> writer;
    uint32_t width = 0, height = 0;
    std::u16string message;  // empty on success, else the note
};

// A picture sequence's folder made for a recording that wrote no frame is
// taken back while it is still empty (a movie's folder is the model's or
// the export folder and stays).
void drop_unused_sequence_folder(const std::wstring& folder, const std::wstring& movie_path) {
    if (!folder.empty() && movie_path.empty()) drop_reservation(folder);
}

// Undoes a preparation that will not be used: the writer is told to give up and a new sequence
// folder is taken back. The record itself still belongs to the caller.
void drop_ready(RecordReady& r) {
    if (r.writer) r.writer->abandoned.store(true);
    drop_unused_sequence_folder(r.folder, r.movie_path);
}

// Takes ownership of the raw pointer carried by the message, so a posted answer that no handler
// claimed is undone and then deleted.
void free_ready(WPARAM, LPARAM lparam) {
    std::unique_ptr<RecordReady> r(reinterpret_cast<RecordReady*>(lparam));
    if (r) drop_ready(*r);
}

// The initialiser exists for its side effect, registering the freer for this message; the value is
// always true and carries nothing.
const bool g_ready_freer_installed = [] {
    set_payload_freer(VWM_RECORD_READY, &free_ready);
    return true;
}();

const char* format_name(int32_t format) {
    switch (format) {
    case 1: return "APNG";
    case 2: return "GIF";
    case 3: return "MP4";
    default: return "PNG";
    }
}

// APNG files are named .png like single pictures. Format 0 has no movie extension and would fall
// to .mp4, so callers ask only once they know the format is a movie.
const wchar_t* movie_extension(int32_t format) {
    switch (format) {
    case 1: return L".png";
    case 2: return L".gif";
    default: return L".mp4";
    }
}

// A stored format outside 0 to 3 counts as 0, the PNG sequence.
int32_t view_record_format(const ViewerState& s) {
    const int32_t f = s.settings.record_format;
    return f >= 0 && f <= 3 ? f : 0;
}
// Rates below 1 become 30 and rates above 120 become 120, so a stored 240 records at 120. The
// result is at least 1, so it can be divided by.
uint32_t view_record_fps(const ViewerState& s) {
    return s.settings.record_fps >= 1 ? uint32_t(std::min(s.settings.record_fps, 120)) : 30;
}
// A count below 1 becomes 120 frames, and 100000 is the ceiling, the same one the clip and
// timeline counts have.
uint32_t view_turntable_frames(const ViewerState& s) {
    return s.settings.turntable_frames >= 1 ? uint32_t(std::min(s.settings.turntable_frames, 100000)) : 120;
}
// The setting is an index, not a count: 0, 1 and 2 give 8, 32 and 64 samples, and anything else
// gives 32.
uint32_t view_record_samples(const ViewerState& s) {
    static constexpr uint32_t bands[3] = {8, 32, 64};
    const int32_t band = s.settings.record_samples;
    return band >= 0 && band <= 2 ? bands[band] : 32;
}

// Copies unit by unit without converting, which works because wchar_t is a 16-bit UTF-16 unit on
// Windows.
std::u16string wide16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

std::u16string frames_note(uint32_t frames, const std::wstring& name) {
    return utf8_to_utf16(std::to_string(frames)) + u" frames \u2192 " + wide16(name);
}

// A pane that writes no files of its own (the Explorer preview pane, a host
// that takes every export) encodes into a scratch folder of its own and
// hands the finished movie to the host; a control job's output is always
// written where the job reserved it.
bool hands_to_agent(const ViewerState& s, const std::wstring& job_reserved) {
    return job_reserved.empty() && (s.in_preview_pane || !ui::current_host()->writes_own_files());
}

// The scratch folder "recordings" in the pane's own LocalLow store; empty
// when there is none or it cannot be written.
std::wstring agent_scratch_folder() {
    const std::wstring root = fallback_store_root();
    if (root.empty()) {
        TW_WARN("record: no LocalLow folder, so this pane has nowhere to encode into");
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(root) / L"recordings";
    std::error_code ec;
    // The error code is only there to keep this from throwing. Whether the folder can be used is
    // settled by the write test that follows, which also covers a folder that already existed.
    std::filesystem::create_directories(folder, ec);
    if (!folder_is_writable(folder.wstring())) {
        TW_WARN("record: the LocalLow scratch folder {} could not be written", narrow(folder.wstring()));
        return {};
    }
    return folder.wstring();
}

// What a recording's preparation is handed: the press's token, an
// animation or a turntable, the shown model and the stem of the names, the
// format, the frame size and rate, the alpha mode, the name a control job
// reserved (empty for none) and whether the movie goes to the host's agent.
struct RecordPreparation {
    // Everything is held by value, so the preparing thread never has to reach into the window's
    // state while the window goes on changing it.
    uint64_t token = 0;
    bool animation = false;
    std::wstring model_path, stem;
    int32_t format = 0;
    uint32_t width = 0, height = 0, fps = 0;
    int32_t alpha_mode = 0;
    std::wstring job_reserved;
    bool to_agent = false;
};

// The preparation, on its own thread.
std::unique_ptr<RecordReady> prepare(RecordPreparation p) {
    // Chooses one of three destinations: the scratch folder, the job's reserved name, or the first
    // usable of the model's folder and the export folder. A failure comes back as a record with a
    // message, not as null, so that the window hears of it and can clear its preparing flag.
    const bool animation = p.animation;
    const std::wstring& stem = p.stem;
    const int32_t format = p.format;
    const uint32_t width = p.width, height = p.height, fps = p.fps;
    const int32_t alpha_mode = p.alpha_mode;
    const std::wstring& job_reserved = p.job_reserved;
    const bool to_agent = p.to_agent;
    auto r = std::make_unique<RecordReady>();
    r->token = p.token;
    r->animation = animation;
    // Only model_path is moved out of the parameter; the references taken above point at its other
    // members and stay valid.
    r->model_path = std::move(p.model_path);
    r->width = width;
    r->height = height;
    const std::wstring suffix = animation ? L"_clip" : L"_turntable";
    const bool movie = format != 0;
    if (to_agent) {
        // Only movies come here: the finished file is handed to the host.
        r->folder = agent_scratch_folder();
        if (!r->folder.empty()) r->movie_path = free_file_name(r->folder, stem + suffix, movie_extension(format));
        if (r->movie_path.empty()) {
            if (!r->folder.empty())
                TW_WARN("record: the LocalLow scratch folder {} could not be written", narrow(r->folder));
            // A folder left set without a movie_path would read as a picture sequence, and
            // dropping the record would then try to take the scratch folder back.
            r->folder.clear();
            r->message = kNowhereToEncode;
            return r;
        }
    } else if (!job_reserved.empty()) {
        // A control job's output is the name it reserved in the export folder.
        if (movie) {
            // For a movie the reserved name is the file itself, so the folder is its parent.
            r->folder = std::filesystem::path(job_reserved).parent_path().wstring();
            r->movie_path = job_reserved;
            drop_reservation(job_reserved);  // the writer's move takes the name
        } else {
            // For a picture sequence the reserved name is itself the folder, and the frames go
            // straight into it.
            r->folder = job_reserved;
        }
    } else {
        const std::wstring own =
            r->model_path.empty() ? std::wstring() : std::filesystem::path(r->model_path).parent_path().wstring();
        const std::wstring documents = default_export_folder();
        // The model's own folder comes first, the export folder second. A sequence needs a new
        // folder made inside the candidate, a movie a writable candidate with a free name. With no
        // model path the first candidate is empty and is skipped.
        for (const std::wstring& candidate : {own, documents}) {
            if (candidate.empty()) continue;
            if (!movie) {
                r->folder = make_unique_folder_with_suffix(candidate, stem, suffix);
                if (!r->folder.empty()) break;
            } else if (folder_is_writable(candidate)) {
                r->movie_path = free_file_name(candidate, stem + suffix, movie_extension(format));
                if (!r->movie_path.empty()) {
                    r->folder = candidate;
                    break;
                }
            }
        }
        // The folder is filled in only by a candidate that worked, so an empty one here means both
        // failed.
        if (r->folder.empty()) {
            TW_WARN("record: refused, no capture folder could be written ({})",
                    narrow(own) + (documents.empty() ? std::string() : ", " + narrow(documents)));
            r->message = u"Neither folder could be written.";
            return r;
        }
    }
    if (movie) {
        auto writer = std::make_shared<MovieWriter>(RecordFormat(format), width, height, fps, alpha_mode);
        std::filesystem::path base(r->movie_path);
        // The writer gets the movie path and the same path without its extension, so
        // "chair_clip.gif" is passed along with "chair_clip".
        base.replace_extension();
        if (writer->start(r->movie_path, base)) {
            r->writer = std::move(writer);
        } else {
            // The record keeps a null writer but gains a message, and the message is what makes
            // record_ready_landed refuse to begin the frames. The writer's own text is preferred
            // when it has one.
            TW_WARN("record: the {} writer refused to start", format_name(format));
            r->message = writer->error() ? wide16(writer->error()) : std::u16string(kNotStarted);
        }
    }
    return r;
}

// The moment of a frame in seconds. With a start of 2 s at 30 frames a second, frame 45 stands at
// 2 + 45 / 30 = 3.5 s. A rate of 0 is divided as 1.
double frame_time(const RecordingState& r, uint32_t index) {
    return r.start_time + double(index) / double(std::max<uint32_t>(r.fps, 1));
}

// A turntable's frame i turns the start orbit by i / N of a whole turn, in
// the sense the pane's own turntable turns for the scene's up axis; a clip
// recording keeps the start orbit.
OrbitPose frame_orbit(const ViewerState& s, const RecordingState& r, uint32_t index) {
    // With 120 frames, frame 30 stands at a quarter turn and frame 119 at 357 degrees, so a
    // looping movie closes without showing the start twice.
    if (r.animation) return r.start_orbit;
    return turntable_pose(r.start_orbit, s.scene.z_up != 0, index, r.frame_count, r.reversed, r.lights_stay);
}

// The orbit's camera, or for a clip recording looked through a scene camera
// that camera as it stands at the frame's moment.
Camera frame_camera(const ViewerState& s, const RecordingState& r, uint32_t index) {
    // A track index beyond the scene's cameras falls through to the orbit's camera instead of
    // reading past the list.
    if (r.animation && r.camera_track >= 0 && size_t(r.camera_track) < s.animation.cameras.size()) {
        Camera camera = camera_view_at(s.scene, s.animation.cameras, s.animation.tracks, r.camera_track,
                                       float(frame_time(r, index)), s.scene.bounds);
        // Tile and frame fields that came with the scene camera's view are zeroed, so none of them
        // is carried into the recording's frame.
        camera.tile_x = camera.tile_y = camera.frame_width = camera.frame_height = 0;
        return camera;
    }
    // The aspect is that of the recorded frame, which can differ from the pane's. The height is
    // raised to 1 to avoid dividing by zero.
    const float aspect = float(r.width) / float(std::max<uint32_t>(r.height, 1));
    return fit_camera_to_bounds(s.scene.bounds, s.scene.z_up != 0, aspect, frame_orbit(s, r, index), kPaneFov, 0);
}

// Frames a clip recording takes: the clip's frames run at 30 a second, so
// F frames at `fps` are ((F - 1) x fps) div 30 + 1.
uint32_t clip_recording_frames(uint32_t clip_frames, uint32_t fps) {
    // A 61-frame clip spans 60 steps: at 60 a second that is 60 x 60 / 30 + 1 = 121 frames, at 24
    // it is 49. The product is taken in 64 bits so that a long clip cannot overflow, and an empty
    // clip still gives one frame.
    if (clip_frames == 0 || fps == 0) return 1;
    return uint32_t(std::min<uint64_t>((uint64_t(clip_frames - 1) * fps) / 30 + 1, 100000));
}

// Starts the capture of the frame at frame_index without advancing it; record_frame_landed does
// that once the frame is kept. The request is built first because, for a keyed recording, it moves
// the window's time to the frame's moment, and capture_start then reads the window as it stands
// there.
bool record_next_frame(ViewerState& s, HWND window) {
    RecordingState& r = s.captures.recording;
    const CaptureDest dest = r.writer ? CaptureDest::RecordMovieFrame : CaptureDest::RecordFrame;
    const CaptureRequest request = record_frame_request(s, r.frame_index);
    return start_capture_job(s.capture_job, s.captures, s.pane_renderer.get(), window,
                             capture_start(s, CaptureShot{dest, frame_camera(s, r, r.frame_index), request}));
}

// The recording's movie closed on the window's capture job, with the busy
// card (the window's cannot_open_card) saying so.
bool start_movie_finish(CaptureJob& job, CaptureActivity& captures, PaneStatusCard& card, LoadProgress& progress,
                        HWND window) {
    // The job's lambda holds its own reference, so the writer outlives a stop that resets the
    // recording's pointer while the movie is still closing.
    std::shared_ptr<MovieWriter> writer = captures.recording.writer;
    // Refused for a recording without a writer and while the capture job still has work.
    if (!writer || job.state) return false;
    // The counter is shared: the closing thread gets it through finish, and the window keeps it as
    // movie_progress.
    auto encoded = std::make_shared<std::atomic<int32_t>>(0);
    // Success is told by movie_frame_taken, the same flag a movie frame uses. A failed or
    // cancelled close returns the product untouched, and finish_movie reads that as no movie.
    const bool started = job.start([writer, encoded](const std::atomic<bool>& cancel) {
        CaptureProduct product;
        if (writer->finish(cancel, encoded.get())) {
            product.status = CaptureStatus::Done;
            product.movie_frame_taken = true;
        }
        return product;
    });
    if (!started) return false;
    captures.dest = CaptureDest::MovieFinish;
    captures.movie_progress = std::move(encoded);
    captures.movie_frames = writer->frames_to_encode();
    show_busy(captures, card, progress, window, kBusyMovie);
    SetTimer(window, kCaptureTimer, 25, nullptr);
    return true;
}

// The frames begin: the slot is the recording's until its end.
void begin_frames(ViewerState& s, HWND window, RecordReady& ready) {
    // Moves the prepared writer into the recording, so the ready record no longer owns anything
    // that needs undoing when its holder deletes it.
    RecordingState& r = s.captures.recording;
    r.writer = std::move(ready.writer);
    r.folder = ready.folder;
    r.movie_path = ready.movie_path;
    r.frame_index = 0;
    r.frames_written = 0;
    // Taken again although the preparation already stored it, because the window's time may have
    // moved while the thread was working. This later value is the one end_recording goes back to.
    r.saved_time = s.anim_time;
    // The fading of the lights starts from what the pane shows now, in a copy that belongs to the
    // recording.
    r.light_keys = s.pane_frame.light_keys;
    s.captures.recording_active = true;
    // The record sheet's button reads "Stop recording" until the end.
    s.display_panel.set_recording(true);
    show_busy(s.captures, s.cannot_open_card, s.load_progress, window, ready.animation ? kBusyAnimation : kBusyTurntable);
    // The recording is already marked active here, so a failed start has to go through
    // end_recording to put the button, the busy card and the writer back.
    if (!record_next_frame(s, window)) {
        TW_WARN("record: no thread could be started for frame {} of {}", 1, r.frame_count);
        end_recording(s, window, kNotStarted);
    }
}

// The recording prepared in the window's capture records, its note on the
// window's display panel; `target` names the file and, for a control job,
// the place reserved for it (empty for the user's recording). The whole
// window is taken: the recording's fields are set one by one from the
// view, the settings, the clip and the timeline, the first frame's camera
// is read back from them for a request built from the window, and a
// refusal keeps the fields already set.
bool prepare_recording(ViewerState& s, HWND window, bool animation, const RecordTarget& target) {
    (void)g_ready_freer_installed;
    // False means refused without a note. True means dealt with, which includes refusals that were
    // shown to the user, so a caller that must know whether work began also has to look at
    // r.preparing.
    const std::wstring& stem = target.stem;
    const std::wstring& job_reserved = target.reserved;
    if (s.content_kind != ContentKind::model || !capture_slot_free(s)) return false;
    // An animation needs something that moves. A turntable turns the orbit, so it is refused while
    // the free camera is in use.
    if (animation ? !has_motion(s) : s.view_cameras.free_camera) return false;
    RecordingState& r = s.captures.recording;
    uint32_t pane_w = 0, pane_h = 0;
    pane_size(window, pane_w, pane_h);
    // The format is settled before the size because the fitting of the frame depends on it.
    r.format = view_record_format(s);
    const CaptureFit fit = record_frame_size(s.settings.record_size, pane_w, pane_h, r.format);
    if (fit.width == 0 || fit.height == 0) return false;
    r.animation = animation;
    r.width = fit.width;
    r.height = fit.height;
    r.fps = view_record_fps(s);
    r.start_time = 0;
    // A clip of -1 marks a recording that poses no clip; record_frame_request tests for it.
    r.clip = animation ? selected_clip(s) : -1;
    r.frame_count = animation ? clip_recording_frames(selected_clip_frames(s), r.fps) : view_turntable_frames(s);
    // With keys on the timeline an animation follows the timeline's range.
    r.timed = animation && timeline_keyed(s);
    r.saved_time = s.anim_time;
    if (r.timed) {
        const auto [start, end] = timeline_range(s);
        r.start_time = start;
        // Both ends of the range are recorded: 0 to 2 s at 30 a second is 2 x 30 + 1 = 61 frames.
        // The clamp is applied to the double, before the conversion, so a reversed range gives 1
        // and a huge one 100000.
        r.frame_count = uint32_t(std::clamp(std::floor((end - start) * double(r.fps)) + 1, 1.0, 100000.0));
    }
    r.start_orbit = s.view_cameras.orbit_shown;
    r.camera_track = animation ? shown_camera_track(s) : -1;
    r.reversed = s.settings.turntable_reverse == 1;
    r.lights_stay = s.settings.turntable_lighting == 1;
    // The base request that record_frame_request copies for each frame. It can be built only now,
    // since frame_camera reads the size, start time, orbit and track set above.
    r.request = build_capture_request(s, frame_camera(s, r, 0), fit, view_record_samples(s));
    if (!r.request.valid()) return false;
    show_capture_note(s.captures, s.display_panel, {});
    const bool to_agent = hands_to_agent(s, job_reserved);
    if (to_agent && r.format == 0) {
        TW_INFO("record: a PNG sequence is a folder of frames and cannot be handed to the export agent; the movie "
                "formats can");
        show_capture_note(s.captures, s.display_panel,
                          u"A numbered PNG sequence cannot be recorded in the Explorer preview pane, because it is a "
                          u"folder of files rather than one file. Choose MP4, GIF or APNG here, or record the "
                          u"sequence in Directory Opus or the Tarnwick viewer.");
        return true;
    }
    // Raised only when a preparation is really about to start, which makes the answer to any
    // earlier one out of date.
    const uint64_t token = ++r.token;
    // Only the PNG sequence and APNG carry transparency; GIF and MP4 are made opaque whatever the
    // setting says.
    const int32_t alpha = s.settings.capture_transparent == 1 && (r.format == 0 || r.format == 1)
                              ? png_alpha_premultiplied
                              : png_alpha_opaque;
    RecordPreparation preparation{token,     animation,  s.file_path,        stem,  r.format,     fit.width,
                                  fit.height, view_record_fps(s), alpha, job_reserved, to_agent};
    // The thread is given the window handle and its own copy of the preparation, not the window's
    // state. The answer is a posted message, so it is handled after this assignment, and
    // record_ready_landed finds the flag already set.
    r.preparing = run_detached([window, preparation = std::move(preparation)] {
        InJobScope in_job;
        std::unique_ptr<RecordReady> undelivered =
            try_post_record(window, VWM_RECORD_READY, prepare(preparation));
        // A record that could not be posted comes back to this thread, which must undo it here
        // because no message will carry it to the window or the freer.
        if (undelivered) drop_ready(*undelivered);
    });
    if (!r.preparing) show_capture_note(s.captures, s.display_panel, kNotStarted);
    return true;
}

}  // namespace

Camera record_camera_for_frame(const ViewerState& s, uint32_t index) {
    return frame_camera(s, s.captures.recording, index);
}

CaptureRequest record_frame_request(ViewerState& s, uint32_t index) {
    // Builds one frame's request from the base request. It is not a pure reading: a keyed
    // recording has the window's time moved to the frame, and the light keys carry the fade from
    // one frame to the next, so frames are meant to be asked for in order.
    RecordingState& r = s.captures.recording;
    CaptureRequest request = r.request;
    // Every frame snaps to the palette the first one made.
    request.pixel.cache = s.captures.pixel_look;
    const double t = frame_time(r, index);
    if (r.timed) {
        // The keyed nodes, lights and settings at the frame's moment: the
        // request takes them from the view as it stands then.
        set_anim_time(s, t);
        // A whole request is rebuilt, but only its settings, lights and rig word are used. The
        // tile plan, fit and samples stay those of the base request, so all frames have the same
        // size.
        const CaptureRequest now = build_capture_request(s, frame_camera(s, r, index), r.request.fit,
                                                         r.request.samples);
        request.settings = now.settings;
        request.lights = now.lights;
        request.rig_word = now.rig_word;
    }
    // The scene's lights as this frame's camera sees them, a change of the
    // brightest fading over the frames as in the pane.
    relight_capture_request(s.scene, s.scene_state, frame_camera(s, r, index), r.light_keys, kRecordingLightMode,
                            request);
    // An animation without a clip takes the other branch, but its orbit stays at the start, so the
    // two angles compared there are equal.
    if (r.animation && r.clip >= 0) {
        // The frame is posed at its own moment of the clip.
        request.settings.flags |= kPoseByClipFlag;
        request.settings.anim_clip = uint32_t(r.clip);
        request.settings.anim_time = float(t);
        fill_actor_clocks(request.settings, s, t);
    } else {
        // The lights follow the orbit's light angle: round with the camera,
        // or kept in their place when the lighting stays with the model.
        turn_lights(request.settings, request.lights,
                    wrapped_angle_step(r.start_orbit.follow_yaw, frame_orbit(s, r, index).follow_yaw),
                    s.scene.bounds, s.scene.z_up != 0);
    }
    return request;
}

// Null for a picture sequence and whenever no recording is running. The shared pointer lets the
// caller keep the writer beyond the recording's end.
std::shared_ptr<MovieWriter> recording_writer(const ViewerState& s) { return s.captures.recording.writer; }

bool press_record(ViewerState& s, HWND window, bool animation) {
    // One press has three meanings: it stops a running recording, is swallowed while a preparation
    // is under way, and otherwise starts a new one.
    RecordingState& r = s.captures.recording;
    if (s.captures.recording_active) {
        // The writer and the job are told to give up before end_recording lets go of the writer. A
        // frame that still lands afterwards finds the recording inactive and is ignored.
        if (r.writer) r.writer->abandoned.store(true);
        s.capture_job.cancel();
        end_recording(s, window, kStopped);
        return true;
    }
    if (r.preparing) return true;
    // A control job's name may be left from a start that was refused, and record_ready_landed
    // would take this recording for that job's.
    r.job_reserved.clear();
    return prepare_recording(s, window, animation, RecordTarget{L"", capture_base_name(s.file_path)});
}

bool start_job_recording(ViewerState& s, HWND window, bool animation, const RecordTarget& target) {
    RecordingState& r = s.captures.recording;
    // Unlike the button, a control job never stops a running recording; it is turned away.
    if (s.captures.recording_active || r.preparing) return false;
    // Kept in the recording because record_ready_landed, finish_movie and the choice of the export
    // agent use the reserved name after this call has returned.
    r.job_reserved = target.reserved;
    r.job_stem = target.stem;
    // The second test is needed because the preparation also returns true after a refusal it has
    // shown, and after a thread that did not start.
    return prepare_recording(s, window, animation, target) && r.preparing;
}

void record_ready_landed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<RecordReady> ready = take_record<RecordReady>(VWM_RECORD_READY, lparam);
    if (!ready) return;
    RecordingState& r = s.captures.recording;
    // The preparing flag is left alone here, as it belongs to the newer preparation whose answer
    // is still to come.
    if (ready->token != r.token) {
        drop_ready(*ready);
        return;
    }
    r.preparing = false;
    const bool job = !r.job_reserved.empty();
    // The window went on working while the thread prepared, so the model may have changed or
    // another capture taken the slot. What was prepared is undone, and a waiting job is told.
    if (ready->model_path != s.file_path || s.captures.recording_active || !capture_slot_free(s)) {
        drop_ready(*ready);
        if (job) finish_export_job(s, "the recording could not start", false);
        return;
    }
    // A record with a message holds neither a writer nor a new sequence folder, so there is
    // nothing to undo before leaving.
    if (!ready->message.empty()) {
        show_capture_note(s.captures, s.display_panel, ready->message);
        if (job) finish_export_job(s, narrow(std::wstring(ready->message.begin(), ready->message.end())), false);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    begin_frames(s, window, *ready);
    InvalidateRect(window, nullptr, FALSE);
}

std::u16string unwritten_frame_note(const CaptureProduct& product, const wchar_t* writer_error) {
    // The most specific reason wins: the renderer's message, then the writer's error, then the
    // plain encoding note. What remains is a cancelled frame, whose note also marks the job as
    // stopped.
    if (product.status == CaptureStatus::Render_Failed && !product.message.empty())
        return utf8_to_utf16(product.message);
    if (writer_error) return wide16(writer_error);
    return product.status == CaptureStatus::Encode_Failed ? kFrameNotEncoded : kStopped;
}

void record_frame_landed(ViewerState& s, HWND window, CaptureProduct product) {
    RecordingState& r = s.captures.recording;
    // A frame that was still being made when the recording was stopped lands here and is
    // discarded.
    if (!s.captures.recording_active) return;
    if (r.writer) {
        // For a movie the writer was given the frame during the capture job, so only the flag is
        // checked here. Pictures of a sequence arrive as encoded bytes and are written below.
        if (!product.movie_frame_taken) {
            if (product.status == CaptureStatus::Encode_Failed)
                TW_WARN("record: frame {} of {} was rendered and the encoder would not take it", r.frame_index + 1,
                        r.frame_count);
            end_recording(s, window, unwritten_frame_note(product, r.writer->error()));
            return;
        }
    } else {
        if (product.encoded.empty()) {
            if (product.status == CaptureStatus::Encode_Failed)
                TW_WARN("record: frame {} of {} was rendered and could not be encoded", r.frame_index + 1,
                        r.frame_count);
            end_recording(s, window, unwritten_frame_note(product, nullptr));
            return;
        }
        const std::wstring path = (std::filesystem::path(r.folder) / frame_file_name(r.frame_index)).wstring();
        if (!write_file_bytes(path, product.encoded)) {
            TW_WARN("record: frame {} could not be written into {}", r.frame_index, narrow(r.folder));
            end_recording(s, window, u"A frame could not be written.");
            return;
        }
    }
    // Counted only after the frame has been taken or written, because end_recording removes a
    // sequence's folder when this is still 0.
    ++r.frames_written;
    ++r.frame_index;
    if (r.frame_index < r.frame_count) {
        if (!record_next_frame(s, window)) {
            TW_WARN("record: no thread could be started for frame {} of {}", r.frame_index + 1, r.frame_count);
            end_recording(s, window, kNotStarted);
        }
        return;
    }
    // After a movie's last frame the recording stays active while another job closes the file;
    // finish_movie ends it.
    if (r.writer) {
        if (!start_movie_finish(s.capture_job, s.captures, s.cannot_open_card, s.load_progress, window)) {
            TW_WARN("record: no thread could be started to close the movie");
            end_recording(s, window, kNotStarted);
        }
        return;
    }
    TW_INFO("record: {} frames of {} in {}", r.frames_written, format_name(0), narrow(r.folder));
    // Must be set before end_recording, which reports success to the job when this path is filled
    // and otherwise sends the note as the error.
    if (s.captures.export_job.id != 0 && s.captures.export_job.kind == "record") s.captures.export_job.written = r.folder;
    end_recording(s, window, frames_note(r.frames_written, std::filesystem::path(r.folder).filename().wstring()));
}

void finish_movie(ViewerState& s, HWND window, CaptureProduct product) {
    RecordingState& r = s.captures.recording;
    // A stop resets the writer, so a closing job that lands after it finds none and changes
    // nothing.
    if (!r.writer) return;
    if (!product.movie_frame_taken) {
        const wchar_t* e = r.writer->error();
        end_recording(s, window, e ? wide16(e) : std::u16string(kStopped));
        return;
    }
    // Copied out, as the path is still needed after end_recording has let go of the writer.
    const std::filesystem::path written = r.writer->written_path();
    TW_INFO("record: {} frames of {} in {}", r.frames_written, format_name(r.format), narrow(written.wstring()));
    // Has to be asked before end_recording, which clears the reserved name this decision depends
    // on.
    if (hands_to_agent(s, r.job_reserved)) {
        const wire::ArtefactKind kind = r.animation ? wire::ArtefactKind::Recording : wire::ArtefactKind::Turntable;
        const wire::ArtefactFormat format = r.format == 1   ? wire::ArtefactFormat::Apng
                                            : r.format == 2 ? wire::ArtefactFormat::Gif
                                                            : wire::ArtefactFormat::Mp4;
        std::filesystem::path stem = written.filename();
        stem.replace_extension();
        const std::u16string done = frames_note(r.frames_written, written.filename().wstring());
        // The recording ends with an empty note, which frees the capture slot before the
        // hand-over. The outcome is shown later by the note that the detached save returns.
        end_recording(s, window, u"");
        SavedNote failed;
        failed.kind = 2;
        failed.text = kNotHandedOver;
        const bool started = save_detached(
            s.save_box, window,
            [path = written.wstring(), kind, format, stem = stem.wstring(),
             success = std::wstring(done.begin(), done.end())] {
                return hand_recording_to_agent(path, kind, format, stem, success);
            },
            failed);
        // With no thread to do it, the scratch movie is deleted here, which keeps the promise in
        // the note that nothing was left behind.
        if (!started) {
            std::error_code ec;
            std::filesystem::remove(written, ec);
            show_capture_note(s.captures, s.display_panel,
                              std::u16string(kNotHandedOver, kNotHandedOver + std::wcslen(kNotHandedOver)));
        }
        return;
    }
    if (s.captures.export_job.id != 0 && s.captures.export_job.kind == "record")
        s.captures.export_job.written = written.wstring();
    end_recording(s, window, frames_note(r.frames_written, written.filename().wstring()));
}

std::unique_ptr<SavedNote> hand_recording_to_agent(const std::wstring& path, wire::ArtefactKind kind,
                                                   wire::ArtefactFormat format, const std::wstring& stem,
                                                   const std::wstring& success) {
    // Begins as the failure note, and the text is replaced only by the host's acceptance or its
    // own message. A file that is too large, missing or empty therefore needs no text of its own.
    auto note = std::make_unique<SavedNote>();
    note->kind = 2;
    note->text = kNotHandedOver;
    const DiskFileRead movie = read_disk_file(path.c_str(), kAgentMovieLimit);
    if (movie.outcome == DiskFileRead::too_large) {
        TW_WARN("record: the recording is {} bytes, beyond the {} the agent will accept", movie.size,
                kAgentMovieLimit);
    } else if (movie.outcome != DiskFileRead::read || movie.bytes.empty()) {
        TW_WARN("record: the scratch recording {} is missing or empty", narrow(path));
    } else {
        std::wstring message;
        // The whole movie is passed as bytes in memory, so the scratch file is no longer needed
        // once this returns, whatever the answer.
        if (ui::current_host()->deliver_artefact(kind, format, movie.bytes, stem, message)) {
            TW_INFO("record: {} bytes handed to the export agent", movie.bytes.size());
            note->text = success;
        } else if (!message.empty()) {
            note->text = message;
        }
    }
    // Reached on success and failure alike, so no scratch movie outlives its hand-over. A failed
    // removal is ignored.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return note;
}

void end_recording(ViewerState& s, HWND window, const std::u16string& note) {
    RecordingState& r = s.captures.recording;
    // Only a keyed recording moved the window's own time, so only then is it put back. The flag is
    // cleared so that a second call does not move the time again.
    if (r.timed) {
        r.timed = false;
        set_anim_time(s, r.saved_time);
    }
    s.captures.recording_active = false;
    s.display_panel.set_recording(false);
    r.request.plan.tiles.clear();
    if (r.writer) r.writer->abandoned.store(true);
    // Stopping before the first frame takes the new folder back; once a frame has been written,
    // the folder and its pictures stay.
    if (r.frames_written == 0) drop_unused_sequence_folder(r.folder, r.movie_path);
    r.writer.reset();
    r.job_reserved.clear();
    release_capture_payloads();
    end_busy(s.captures, s.cannot_open_card, window);
    mark_pane_state_changed(s.pane_frame, true, true);
    show_capture_note(s.captures, s.display_panel, note);
    InvalidateRect(window, nullptr, FALSE);
    // The job is told last, when the window has already been returned to its idle state. A filled
    // written path sends an empty error; otherwise the note becomes the error text.
    ExportJob& job = s.captures.export_job;
    if (job.id != 0 && job.kind == "record") {
        const bool stopped = note == kStopped;
        finish_export_job(s, job.written.empty() ? narrow(std::wstring(note.begin(), note.end())) : std::string(),
                          stopped);
    }
}

bool apply_setup(ViewerState& s, HWND window, const SetupRecord& setup, bool restore) {
    // Puts a saved setup on the view part by part. A part whose key value is out of range or not
    // finite is skipped and the view keeps its own. With restore the camera jumps to its place;
    // without it, only the target is set and the frame loop is started.
    const SceneState& st = setup.state;
    SceneState& now = s.scene_state;
    if (st.display_mode < 24 && st.display_mode != now.display_mode) {
        now.display_mode = st.display_mode;
        send_host_status(s, window);
    }
    // The projection as the view has it: the scene state may hold the
    // setup's value already (key lines are read into it first).
    const uint32_t parallel = st.cam_parallel != 0 ? 1 : 0;
    now.cam_parallel = parallel;
    follow_parallel_switch(s.camera_view, s.display_panel, s.frame_loop, s.pane_frame, window, parallel != 0);
    // The zoom is the gate for the whole camera: when it is zero, negative or not finite, the
    // orbit, the lens and the free camera are all left as they are.
    if (st.cam_zoom > 0 && std::isfinite(st.cam_zoom)) {
        // An angle that is not finite keeps the view's current target, while a bad pivot
        // coordinate becomes 0.
        const auto finite_or = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
        OrbitPose orbit = s.view_cameras.orbit_target;
        orbit.yaw = finite_or(st.cam_azimuth, orbit.yaw);
        orbit.pitch = finite_or(st.cam_elevation, orbit.pitch);
        orbit.zoom = st.cam_zoom;
        orbit.offset = {finite_or(st.cam_pivot[0], 0), finite_or(st.cam_pivot[1], 0), finite_or(st.cam_pivot[2], 0)};
        now.cam_azimuth = orbit.yaw;
        now.cam_elevation = orbit.pitch;
        now.cam_zoom = orbit.zoom;
        std::copy(std::begin(st.cam_pivot), std::end(st.cam_pivot), now.cam_pivot);
        if (std::isfinite(st.cam_fov) && st.cam_fov > 0) {
            // The lens is the view's field; a parallel view keeps its own
            // narrow one.
            s.display_panel.set_lens(st.cam_fov);
            now.cam_fov = st.cam_fov;
            CameraViewState& lens = s.camera_view;
            lens.lens_fov = st.cam_fov;
            if (lens.projection != projections::kParallel) lens.vertical_fov = st.cam_fov;
        }
        ViewCameras& v = s.view_cameras;
        v.orbit_target = orbit;
        // The free camera is taken only when all three eye coordinates are finite; otherwise the
        // view goes to the orbit camera.
        const bool free = st.cam_free && std::isfinite(st.cam_eye[0]) && std::isfinite(st.cam_eye[1]) &&
                          std::isfinite(st.cam_eye[2]);
        now.cam_free = free;
        v.free_camera = free;
        if (free) {
            std::copy(std::begin(st.cam_eye), std::end(st.cam_eye), now.cam_eye);
            now.cam_yaw = finite_or(st.cam_yaw, orbit.yaw);
            now.cam_pitch = finite_or(st.cam_pitch, orbit.pitch);
            v.free_target.position = {st.cam_eye[0], st.cam_eye[1], st.cam_eye[2]};
            v.free_target.yaw = now.cam_yaw;
            v.free_target.pitch = now.cam_pitch;
        }
        if (restore) {
            // Shown and target cameras are made equal and any glide is ended, so nothing is left
            // to move.
            s.glide.active = false;
            v.orbit_shown = v.orbit_target;
            if (free) v.free_shown = v.free_target;
        } else {
            start_frame_loop(s.frame_loop, s.pane_frame, window);
        }
    }
    // A negative clip, or one the scene does not have, leaves the clip, the time and the playing
    // state untouched.
    if (st.anim_clip >= 0 && size_t(st.anim_clip) < s.scene.clips.size()) {
        if (s.current_clip != st.anim_clip)
            select_anim_clip(s, window, uint32_t(st.anim_clip));
        now.anim_clip = st.anim_clip;
        now.anim_frame = std::max(st.anim_frame, 0);
        now.anim_loop = st.anim_loop;
        now.anim_in_place = st.anim_in_place;
        // Frames are stored at 30 a second, so frame 45 sets the time to 1.5 s. A negative frame
        // has already become 0.
        set_anim_time(s, double(now.anim_frame) / 30.0);
        set_clip_playing(s, window, st.anim_playing);
    }
    if (s.content_kind == ContentKind::model && !s.objects.empty()) {
        // The setup's edit transform belongs to the first object; the others keep theirs.
        SceneObjectSource& first = s.objects.front();
        const Vec3 t{st.edit_translation[0], st.edit_translation[1], st.edit_translation[2]};
        const Vec4 r{st.edit_rotation[0], st.edit_rotation[1], st.edit_rotation[2], st.edit_rotation[3]};
        const Vec3 sc{st.edit_scale[0], st.edit_scale[1], st.edit_scale[2]};
        // The comparison is exact, so putting back the transform already in place skips the
        // copying and the posing of the scene's nodes.
        const auto same = [](float a, float b) { return a == b; };
        const bool differs = !same(first.t.x, t.x) || !same(first.t.y, t.y) || !same(first.t.z, t.z) ||
                             !same(first.r.x, r.x) || !same(first.r.y, r.y) || !same(first.r.z, r.z) ||
                             !same(first.r.w, r.w) || !same(first.s.x, sc.x) || !same(first.s.y, sc.y) ||
                             !same(first.s.z, sc.z);
        if (differs) {
            first.t = t;
            first.r = r;
            first.s = sc;
            std::copy(std::begin(st.edit_translation), std::end(st.edit_translation), now.edit_translation);
            std::copy(std::begin(st.edit_rotation), std::end(st.edit_rotation), now.edit_rotation);
            std::copy(std::begin(st.edit_scale), std::end(st.edit_scale), now.edit_scale);
            pose_scene_nodes(s.objects, s.scene);
            s.pane_frame.requested_key = 0;
        }
    }
    // Done whether or not the transform changed, so the panel agrees with the picked object in
    // both cases.
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    // A sample band that is not offered is only logged; the setup still counts as applied.
    if (!copy_setup_settings(st, s.settings))
        TW_INFO("viewer: the setup's record_samples {} is not a band this build offers; recording at {} samples",
                st.record_samples, 32);
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
