// The model pane's frames as they arrive from the render worker
// (VWM_PANE_FRAME): stale and superseded frames are dropped, frames the
// graphics card missed (at most three in a row) and frames the helper was
// too busy for are asked again, other failures show the pane's status card
// with the helper's reason, a frame of the wrong size is dropped and asked
// again, and an accepted frame becomes the pane's picture. Moving frames
// adapt their sample count to the measured frame time.
//
// Log texts: INFO "viewer: the graphics card missed a frame ({}), asking
// again", INFO "viewer: the helper was busy for this frame ({}), asking
// again", WARN "viewer: the still of this view was not drawn in time ({});
// the frame shown stays" (a still missed past its retries while the pane
// shows a frame of the same scene), WARN "viewer: the graphics card did not
// draw this frame ({})",
// WARN "viewer: pane is now {}x{} (was {}x{}); the render returned {} bytes,
// {} expected, last_frame is {}x{}, from_gpu={}", WARN "viewer: a {}-byte
// frame arrived for a {}x{} pane ({} expected); it is a resize in flight, and
// drawing it would shear the picture", INFO "viewer: an interactive frame
// took {:.1f} ms at {} sample(s); the pane is now asking for {} per moving
// frame".
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

namespace tarnwick::dopus {

struct GrabProbe;
struct ViewerState;
struct PaneFrameState;
struct PaneFrame;

// The VWM_PANE_FRAME handler: the worker's newest frame, landed.
void on_pane_frame(ViewerState& s, HWND window);
// What the handler does with one frame taken from the worker.
void land_pane_frame(ViewerState& s, HWND window, std::unique_ptr<PaneFrame> frame);

// Step 15 of an arrival: the next sample counts of moving frames after an
// interactive frame of `ms` that asked `asked` samples. Exposed for its
// table of cases.
void adapt_moving_samples(PaneFrameState& p, double ms, uint32_t asked);

// Step 1 of an arrival: a frame of the request the pane's timing record
// belongs to fills the record's return side (the stop decision, the return,
// the render's time, the transport's times); when that request was the one
// in flight at a waiting orbit press, the probe's copy is completed with it.
void note_request_timing(PaneFrameState& p, GrabProbe& probe, uint64_t request_id, const PaneFrame& frame);

// The wait of an orbit press for its first moving frame: below a frame's
// time (16.6 ms) and not `forced`, nothing; else INFO "viewer: the model
// waited N ms to answer a grab. ..." with the render that was in flight at
// the press (its samples, what it could yield to, its time, what its stop
// check saw), the transport's times in it, the intervals paint -> stop ->
// return -> press -> moved frame (-1 where an instant never happened), the
// moved frame's time and samples and the pointer's unseen travel.
void report_grab_wait(const GrabProbe& probe, bool forced);

}  // namespace tarnwick::dopus
