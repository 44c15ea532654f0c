// The window side of captures: the capture slot (one capture, recording,
// sprite sheet or run at a time), starting a capture on the capture job,
// the busy text on the pane's status card, the landing of a finished
// capture by what it was for, abandoning captures when the scene changes,
// and the pane stills of the capture card (to the clipboard or a PNG beside
// the shown file).
//
// Notes shown: "Copied" + the size note, "Saved <name>" + the size note,
// "The clipboard refused it - another window is holding it.", "The capture
// could not be started.", "The picture could not be encoded.", "Nowhere to
// write it: the folder is read-only.", "The capture was stopped." for one
// stopped by a second press, and for a capture that gave nothing the
// render's reason or "The capture was cancelled.".
//
// Log lines: WARN "capture: no thread could be started for it", "capture:
// {}x{} was rendered and the clipboard took none of it", "capture: refused,
// no capture folder could be written ({})"; INFO "capture: wrote {} ({}
// bytes)", "capture: {}x is the largest multiple of this pane that fits the
// transport's {} px ceiling; capturing at {}x{}", "capture: {}x{} does not
// fit one render; {} tiles of {}x{} with a {} px apron".
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer/capture_render.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick {
struct Scene;
}  // namespace tarnwick

namespace tarnwick::dopus {

struct CaptureActivity;
class CaptureJob;
class DisplayPanel;
class LoadProgress;
class PaneRenderer;
class PaneStatusCard;
struct SceneState;
struct ViewerState;

// "a run is writing its last files" while a run finishes its files, else "a
// capture or a recording holds the capture slot" while the capture job is
// busy, else null.
const char* capture_slot_busy_text(const ViewerState& state);
// True when a recording, sprite sheet or run may start: the job is idle and
// none of them is active.
bool capture_slot_free(const ViewerState& state);

// The render service's kept uploads and large sections given back, on a
// detached thread.
void release_capture_payloads();

// The view a capture of width x height is taken through: the pane's live
// view. (The display panel keeps no view of its own to be used instead: a
// bookmark or a capture place, once chosen, glides the live view there.)
Camera snapshot_camera(const ViewerState& state, uint32_t width, uint32_t height);

// A capture of `fit` through `camera` at `samples`: the tile plan for the
// device's memory budget and the view's render settings and lights for one
// tile. With `pixel_look` (not for a sprite cell, which the sheet snaps at
// its own size) the view's pixel look is drawn small and blown up to `fit`.
CaptureRequest build_capture_request(const ViewerState& state, const Camera& camera, const CaptureFit& fit,
                                     uint32_t samples, bool pixel_look = true);
// The lights of `scene` in `request` chosen again for `camera` (a
// recording's frame, a sprite cell) with the switches of `setup` (the
// view's scene state), from `table`, which the caller keeps over its frames,
// in selection `mode` (1: a change of the brightest lights fades over eight
// frames, as in the pane; 0: the best lights for each camera). The three rig
// records keep what the request holds; the count of lights left out follows
// the new choice.
void relight_capture_request(const Scene& scene, const SceneState& setup, const Camera& camera, LightKeyTable& table,
                             int mode, CaptureRequest& request);
// The pane times the view's capture scale, under 8192 px (16384 with large
// captures allowed), at the pane stills' samples (256), with the view's
// camera for that size.
CaptureRequest pane_capture_request(const ViewerState& state, HWND window);
// The capture card's region in pixels of the request's frame; the whole
// frame when the region is off or the pane shows no model.
PixelRect capture_region_rect(const ViewerState& state, const CaptureRequest& request);

// One capture as it is started: what it is for, the camera it is taken
// through, its request, the region of the frame kept (the whole frame by
// default) and how it is encoded.
struct CaptureShot {
    CaptureDest dest = CaptureDest::Clipboard;
    Camera camera;
    CaptureRequest request;
    PixelRect rect;
    CaptureEncode encode;
};

// A capture as the window hands it to its capture job: what it is for, the
// render's run (copies of the scene and everything the render reads), the
// time the scene's copy took and the view's transparency (the clipboard's
// alpha).
struct CaptureStart {
    CaptureDest dest = CaptureDest::Clipboard;
    CaptureRun run;
    double scene_copy_ms = 0;
    bool view_alpha = false;
};
CaptureStart capture_start(const ViewerState& state, const CaptureShot& shot);

// Starts `start` (capture_start) on `job` (the window's capture job) with
// the window's capture records `captures`, the pane's render `pane` (the
// window's, may be null) giving way first; false (nothing changed) when the
// job is busy or no thread could be had.
bool start_capture_job(CaptureJob& job, CaptureActivity& captures, PaneRenderer* pane, HWND window,
                       CaptureStart start);
// A still capture read from the window, ready to start: its run
// (capture_start), the pane's render that gives way to it (the window's,
// may be null) and the window it reports to.
struct StillCapture {
    CaptureStart start;
    PaneRenderer* pane = nullptr;
    HWND window = nullptr;
};

// Shows a busy text on the pane's status card (the window's
// cannot_open_card), remembering in `captures` the card it replaces;
// end_busy clears it and restores that card (with an empty text). A busy
// stretch that begins marks the load start in `progress` (the window's
// s.load_progress), so the card waits its 250 ms from there.
void show_busy(CaptureActivity& captures, PaneStatusCard& card, LoadProgress& progress, HWND window,
               const char* text);

// The busy card's bar as (done, total); total 0 when the activity has no
// count to show. A movie's finish counts its frames encoded; a recording
// w renders a frame, w x frames written + renders done of w x frames; a
// sprite run a x passes done + cells done of a x passes (a cells a pass);
// a single capture its renders, only when it takes more than one.
struct BusyProgress {
    uint64_t done = 0, total = 0;
};
BusyProgress busy_progress(const CaptureActivity& captures);
// Shows busy_progress on the busy card; repaints only when it moved.
void sync_busy_progress(CaptureActivity& captures, PaneStatusCard& card, HWND window);
void end_busy(CaptureActivity& captures, PaneStatusCard& card, HWND window);

// The capture-ready message: takes a finished product and routes it by what
// the capture was for. A cancelled job's late message does nothing.
void on_capture_ready(ViewerState& state, HWND window);
// A still that brought back neither pixels nor bytes: the log line and the
// capture note by its outcome (a crop or an encoding that failed, a render
// the graphics card refused with its reason, else a cancelled capture), in
// the window's capture records and display panel.
void report_empty_capture(CaptureActivity& captures, DisplayPanel& panel, const CaptureProduct& product);
// The capture timers (the busy tick, which also lands a finished capture,
// and the screenshot retry); false for another id.
bool run_capture_timer(ViewerState& state, HWND window, UINT_PTR id);
// abandon_captures, the captures stopped when the shown scene changes, is
// declared in state/window_hooks.h (the opening road calls it).

// The capture card's Copy (destination 0) and Save PNG (1): a second press
// while a capture renders cancels it. False when not handled (not a model
// pane, or no valid request). `job`, `captures`, `card`, `progress` and
// `panel` are the window's capture job, capture activity, busy card, load
// progress and display panel; `still` is panel_still's.
bool capture_panel_still(CaptureJob& job, CaptureActivity& captures, PaneStatusCard& card, LoadProgress& progress,
                         DisplayPanel& panel, std::optional<StillCapture> still);
// The still the capture card's button asks for (`dest` 0 the clipboard,
// else a PNG file) of window `state` shown in `window`: none while a
// capture renders, outside a model pane or without a valid request.
std::optional<StillCapture> panel_still(const ViewerState& state, HWND window, int32_t dest);
// Puts a clipboard capture's pixels on the clipboard and sets the note.
void deliver_capture_to_clipboard(CaptureActivity& captures, DisplayPanel& panel, HWND window,
                                  const CaptureProduct& product);
// Writes a Save PNG capture beside the shown file `shown_path` (else into
// the Tarnwick folder of Documents) on a detached job, or hands it to a host
// that writes no files; the note goes to the window's capture records and
// panel.
void capture_to_png(CaptureActivity& captures, DisplayPanel& panel, HWND window, const std::wstring& shown_path,
                    std::vector<uint8_t> encoded);
// The saved-capture message (VWM_CAPTURED): the note, the folder remembered.
void capture_landed(CaptureActivity& captures, DisplayPanel& panel, HWND window, LPARAM lparam);
// "Open the folder" under a written capture or sprite sheet (`command` 643
// or 644): the folder of the last file written, when the window may start
// the shell itself; else the export folder as the host offers it.
bool open_capture_folder(const ViewerState& state, HWND window, uint32_t command);

}  // namespace tarnwick::dopus
