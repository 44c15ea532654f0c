// Turntable recordings of the shown model: the camera orbits it once, one
// frame at a time through the capture job, into a numbered PNG sequence in a
// folder of its own or one APNG, GIF or MP4 file through a movie writer.
// The destination and the writer are prepared on a detached job (answered
// with VWM_RECORD_READY); each frame's landing starts the next; the movie is
// closed on the capture job. A second press stops the recording; the frames
// already written stay.
//
// A pane that writes no files of its own records movies into a scratch
// folder and hands each to the host; it cannot record a PNG sequence.
//
// Notes: "%u frames → %s", "The recording was stopped.", "The recording
// could not be started.", "Neither folder could be written.", the writer's
// error. Log lines: WARN "record: refused, no capture folder could be written
// ({})", "record: the {} writer refused to start", "record: no thread could
// be started for frame {} of {}", "record: no thread could be started to
// close the movie"; INFO "record: {} frames of {} in {}".
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/wire/enums.h"

namespace tarnwick::dopus {

struct ViewerState;
class MovieWriter;

// The record press (turntable when `animation` is false). True when taken (a
// stop, a press while the preparation runs, or a recording started or being
// prepared); false when refused without effect (no model, the slot held, an
// animation or a free camera, an empty frame plan).
bool press_record(ViewerState& state, HWND window, bool animation);
// VWM_RECORD_READY: the prepared destination and writer; a stale or
// unmatched one is dropped with its writer.
void record_ready_landed(ViewerState& state, HWND window, LPARAM lparam);
// A frame's product (destinations 2 and 3): the next frame, the movie's
// closing or the end.
void record_frame_landed(ViewerState& state, HWND window, CaptureProduct product);

// The note a recording ends with when a frame came back unwritten: the
// render's refusal, the encoder's own error (or that a frame could not be
// encoded), else that the recording was stopped.
std::u16string unwritten_frame_note(const CaptureProduct& product, const wchar_t* writer_error);
// The closed movie (destination 4).
void finish_movie(ViewerState& state, HWND window, CaptureProduct product);
// Ends the recording with `note`: the writer abandoned, the busy state
// cleared, a pending control "record" job finished.
void end_recording(ViewerState& state, HWND window, const std::u16string& note);

// Where a control job's recording goes: its reserved output in the export
// folder (a folder for a PNG sequence), with its stem.
struct RecordTarget {
    std::wstring reserved;
    std::wstring stem;
};
// Starts a control job's recording into the target, prepared in the
// window's capture records; false when it could not start (the note, on the
// window's display panel, says why).
bool start_job_recording(ViewerState& state, HWND window, bool animation, const RecordTarget& target);

// A pane that writes no files of its own encodes its movie into the
// "recordings" folder of its LocalLow store and, once it is closed, hands it
// to the host on a save job: this is that job's body. The movie is read
// back (at most 512 MiB), delivered, and deleted in every case; the note
// (kind 2) is `success`, the host's words, or why nothing was saved.
std::unique_ptr<SavedNote> hand_recording_to_agent(const std::wstring& path, wire::ArtefactKind kind,
                                                   wire::ArtefactFormat format, const std::wstring& stem,
                                                   const std::wstring& success);

// Frame `index` of the recording under way: its camera, and its capture
// request. A timeline-timed recording first moves the viewer's time to the
// frame's moment; a turntable frame's lights turn with its orbit, unless
// the lighting keeps its place on the model.
Camera record_camera_for_frame(const ViewerState& state, uint32_t index);
CaptureRequest record_frame_request(ViewerState& state, uint32_t index);

// The writer fed by a movie frame's capture, or null.
std::shared_ptr<MovieWriter> recording_writer(const ViewerState& state);

// A setup to show: its shading, projection, camera, clip and frame, the
// first object's placement, and its recording, capture and sprite values.
struct SetupRecord {
    SceneState state;
};

// Applies a setup, in this order: a shading mode the pane draws (below 24)
// that differs, with the host told the new status; the projection; a valid
// camera (its zoom above 0: the free camera's choice, the orbit and the
// free pose, the lens), at once with `restore`, else the view moves to it;
// a clip of the shown model with its frame (frame / 30 seconds), playing
// and looping; the first composed object's placement when it differs (the
// scene posed again); then the settings of copy_setup_settings (a samples
// band this build does not offer records at 32, logged once). Always true.
bool apply_setup(ViewerState& state, HWND window, const SetupRecord& setup, bool restore);

}  // namespace tarnwick::dopus
