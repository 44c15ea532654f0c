// The export jobs that control requests start: a still, a screenshot of the
// pane, a recording, a sprite sheet, the scene or the model, written into the
// export folder under a free name. start_export answers at once with the
// job's id ("job <id> <kind> <stem>"); the job runs on and ends through
// finish_export_job, whose outcome ("wrote <path>", the error, "cancelled"
// or "nothing was written") the job entry's waiters receive. One export job
// is pending per window; its phase drives the progress line of the job verb
// and the status.
//
// Error texts: "the still could not be started", "the render produced no
// picture", "no thread could be had to write the still", "no thread could be
// had for the export folder", "the model changed first", "a capture or a
// recording took the capture slot first", "the recording could not start",
// "the sheet could not start", "the pane had not drawn the scene", "the
// screenshot could not be encoded", "the scene changed first", "there is
// nothing to save", and those of the export jobs (exports/export_jobs.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "viewer_window/capture/capture_window.h"

namespace tarnwick::dopus {

struct CaptureActivity;
class CaptureJob;
class DisplayPanel;
class LoadProgress;
class PaneStatusCard;
struct ViewerState;

// The export part of a parsed control line.
struct ExportPlan {
    std::string kind;  // "still", "screenshot", "record", "sprite", "script", "scene", else a model
    std::wstring stem;
    uint32_t width = 0, height = 0, samples = 0;  // a still's size and samples; 0: not given
    uint32_t clip = 0;                            // a recording of the clip (1) or a turntable (0)
    int32_t record_format = -1, record_size = -1; // -1: the view's
    int32_t fps = 0, frames = 0;                  // 0: the view's
    std::string card_page;                        // a screenshot's panel page
    bool png = false;                             // a screenshot as PNG, else JPEG
    bool fbx = false;                             // a model as FBX, else GLB
};

// Registers the control job, makes the plan the pending export job and
// starts its first step. The answer carries the job's id.
platform::ControlAnswer start_export(ViewerState& state, HWND window, const ExportPlan& plan);
// The pending still job's capture on the window's capture job, its busy
// card and note on the window's status card and display panel; false when
// it could not start. `still` is export_still's.
bool start_export_still(CaptureJob& capture_job, CaptureActivity& captures, PaneStatusCard& card,
                        LoadProgress& progress, DisplayPanel& panel, std::optional<StillCapture> still);
// The pending still job's capture, read from window `state` shown in
// `window`: at the job's size (else the pane's at the capture scale) and
// samples; none without a valid request or while a capture renders.
std::optional<StillCapture> export_still(const ViewerState& state, HWND window);
// A still job's product: written into the export folder on a worker.
void export_still_landed(ViewerState& state, HWND window, CaptureProduct product);
// The screenshot's attempt (also timer 19's): the pane's frame once it has
// drawn the scene, else a retry in 100 ms, up to 15 s.
void take_screenshot_when_drawn(ViewerState& state, HWND window);
// VWM_EXPORT_LANDED.
void export_folder_landed(ViewerState& state, HWND window, LPARAM lparam);
// Ends the pending job: its reservation dropped when nothing was written,
// its activity entry and its control job's state.
void finish_export_job(ViewerState& state, const std::string& error, bool cancelled);

// "the still", "the screenshot", "the recording", "the sprite sheet", "the
// scene", else "the model".
const char* export_kind_phrase(const std::string& kind);
// "export <kind> job <id> " and what it does now; empty without a job.
std::string export_job_progress(const ViewerState& state);

}  // namespace tarnwick::dopus
