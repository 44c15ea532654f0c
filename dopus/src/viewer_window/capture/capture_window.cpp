/*
 * Takes pictures of the pane, from the request to the landed result. The window's state is turned
 * into a CaptureRequest, capture_start bundles it with a copy of the scene, and start_capture_job
 * hands that to the one capture job, which renders away from the window's state. A timer polls the
 * job, and on_capture_ready sends the product on by the destination noted at the start: clipboard,
 * file, recording, sprite sheet or shot run. Meanwhile the pane's status card shows a busy text,
 * whose pointer also marks the busy state, and the card kind from before is put back at the end.
 */
#include "viewer_window/capture/capture_window.h"

#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/look/look.h"
#include "tarnwick/viewer/capture_clipboard.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/capture_render.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/capture_plan.h"
#include "tarnwick/viewer_records/capture/movie_writer.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/capture/export_requests.h"
#include "viewer_window/capture/recordings.h"
#include "viewer_window/capture/shot_runs.h"
#include "viewer_window/capture/sprite_sheets.h"
#include "viewer_window/open/shell_opens.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/rig/pose_copies.h"
#include "viewer_window/state/capture_note.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

// These texts double as state: they are compared by address, so a busy state has to be shown with
// one of these constants and not with an equal string.
const char* const kBusyCapture = "Rendering the capture\xE2\x80\xA6";
const char* const kBusyTurntable = "Recording the turntable\xE2\x80\xA6";
const char* const kBusyAnimation = "Recording the animation\xE2\x80\xA6";
const char* const kBusyMovie = "Writing the movie\xE2\x80\xA6";
const char* const kBusySpriteSheet = "Rendering the sprite sheet\xE2\x80\xA6";
const char* const kBusyShots = "Producing the shots\xE2\x80\xA6";

// Compares pointers, not characters. A new busy text has to be added here too, or show_busy and
// end_busy would not recognise it; null means not busy.
bool is_busy_text(const char* text) {
    return text && (text == kBusyCapture || text == kBusyTurntable || text == kBusyAnimation || text == kBusyMovie ||
                    text == kBusySpriteSheet || text == kBusyShots);
}

namespace {

// The record of VWM_CAPTURED: the file written (empty: none) and the size
// note to show after its name.
struct CapturedFile {
    std::wstring path;
    std::u16string size_note;
};

void free_captured(WPARAM, LPARAM lparam) { delete reinterpret_cast<CapturedFile*>(lparam); }

// The initialiser runs with the program's static initialisation, so the deleter for VWM_CAPTURED's
// record is registered before a capture can post one.
const bool g_captured_freer_installed = [] {
    set_payload_freer(VWM_CAPTURED, &free_captured);
    return true;
}();

const char16_t* const kCaptureNotStarted = u"The capture could not be started.";

// A scale of 0 or below counts as 1, so the pane's size is never multiplied by nothing.
int32_t view_capture_scale(const ViewerState& s) {
    return s.settings.capture_scale >= 1 ? s.settings.capture_scale : 1;
}
// Just the value 1 switches this on; other stored values count as off. The two below follow the
// same rule.
bool view_transparent(const ViewerState& s) { return s.settings.capture_transparent == 1; }
bool view_keeps_ground(const ViewerState& s) { return s.settings.capture_ground_shadow == 1; }
bool view_allows_large(const ViewerState& s) { return s.settings.capture_allow_large == 1; }

// `loop` is the window's frame loop.
void restart_frame_loop_when_wanted(FrameLoop& loop, PaneFrameState& frame, HWND window) {
    if (loop.on) start_frame_loop(loop, frame, window);
}

// The pane asks for its frame again once the capture lets the helper go.
void let_the_pane_render(PaneFrameState& frame, HWND window) {
    mark_pane_state_changed(frame, true, true);
    InvalidateRect(window, nullptr, FALSE);
}

// Writes the PNG beside the shown file, else into Documents\Tarnwick.
std::unique_ptr<CapturedFile> write_capture(const std::wstring& shown, const std::wstring& base,
                                            std::u16string size_note, const std::vector<uint8_t>& bytes) {
    // The record is returned on failure as well, with an empty path, which capture_landed takes as
    // "nothing was written".
    auto record = std::make_unique<CapturedFile>();
    record->size_note = std::move(size_note);
    const auto [own, documents] = still_folders(shown);
    for (const std::wstring& folder : {own, documents}) {
        if (folder.empty()) continue;
        // An empty result means this folder took no file, and the loop goes on to the next one.
        record->path = write_unique_file(folder, base, L".png", shown, bytes);
        if (!record->path.empty()) {
            TW_INFO("capture: wrote {} ({} bytes)", narrow(record->path), bytes.size());
            return record;
        }
    }
    TW_WARN("capture: refused, no capture folder could be written ({})",
            narrow(own) + (documents.empty() ? std::string() : ", " + narrow(documents)));
    return record;
}

}  // namespace

// Turns the status of a product without a picture into a log line and a note on the panel. A
// failed crop and a failed encode show the same note and differ in the log. A failed render shows
// its own message; without one it falls through to the "cancelled" wording, as the remaining
// statuses do.
void report_empty_capture(CaptureActivity& captures, DisplayPanel& panel, const CaptureProduct& product) {
    const uint32_t w = product.width, h = product.height;
    switch (product.status) {
    case CaptureStatus::Crop_Failed:
        TW_WARN("capture: the {}x{} render could not be cropped to the selection", w, h);
        show_capture_note(captures, panel, u"The picture could not be encoded.");
        return;
    case CaptureStatus::Encode_Failed:
        TW_WARN("capture: the {}x{} render could not be encoded, so nothing was written", w, h);
        show_capture_note(captures, panel, u"The picture could not be encoded.");
        return;
    case CaptureStatus::Render_Failed:
        if (!product.message.empty()) {
            TW_WARN("capture: the graphics card did not draw the {}x{} capture ({})", w, h, product.message);
            show_capture_note(captures, panel, utf8_to_utf16(product.message));
            return;
        }
        break;
    default: break;
    }
    TW_INFO("capture: the {}x{} capture was stopped before it produced a picture", w, h);
    show_capture_note(captures, panel, u"The capture was cancelled.");
}


// Null means no reason to wait. A stopping run is named first, so its text wins when a job is held
// at the same time.
const char* capture_slot_busy_text(const ViewerState& s) {
    if (s.shot_run_stopping) return "a run is writing its last files";
    if (s.capture_job.state) return "a capture or a recording holds the capture slot";
    return nullptr;
}

// The job alone does not answer this: between two frames of a recording, a sheet or a run it can
// be idle while the work as a whole still goes on, hence the three flags.
bool capture_slot_free(const ViewerState& s) {
    return !s.capture_job.state && !s.captures.recording_active && !s.captures.sheet_active && !s.shot_run_active;
}

// Runs on a detached thread, so the window's thread does not wait for the memory to be released.
void release_capture_payloads() {
    run_detached([] {
        InJobScope in_job;
        render_service().release_memory();
    });
}

CaptureRequest build_capture_request(const ViewerState& s, const Camera& camera, const CaptureFit& fit,
                                     uint32_t samples, bool pixel_look) {
    CaptureRequest r;
    r.fit = fit;
    r.samples = samples;
    // A frame without an area returns with no tiles planned and no settings; callers check the
    // request before starting it.
    if (fit.width == 0 || fit.height == 0) return r;
    if (fit.clamped)
        TW_INFO("capture: {}x is the largest multiple of this pane that fits the transport's {} px ceiling; "
                "capturing at {}x{}",
                fit.scale, kCaptureTransportSide, fit.width, fit.height);
    // Under the pixel look the capture draws the look's small frame and
    // blows it up, as the pane does.
    if (pixel_look) r.pixel = pixel_look_frame(s, s.captures.pixel_look, fit.width, fit.height);
    // Tiles are planned for the size that is drawn, not the size that is saved. If the pixel look
    // draws 320x180 for a 3200x1800 picture, the plan covers 320x180; with the look off both sizes
    // are the same.
    const uint32_t drawn_width = r.pixel.on ? r.pixel.width : fit.width;
    const uint32_t drawn_height = r.pixel.on ? r.pixel.height : fit.height;
    r.plan = plan_capture_tiles(drawn_width, drawn_height, tile_side_for_budget(device_vram_budget()));
    if (r.plan.tiles.size() > 1)
        TW_INFO("capture: {}x{} does not fit one render; {} tiles of {}x{} with a {} px apron", fit.width,
                fit.height, r.plan.tiles.size(), r.plan.tile_width, r.plan.tile_height, kCaptureApron);
    if (r.plan.tiles.empty()) return r;
    // The view's settings for one tile, with the scene's lights chosen for
    // the capture's camera as the pane chooses them, and the capture's
    // background.
    RenderLights lights;
    // The settings are sized for one tile of the plan and not for the whole picture, so the plan
    // has to exist first. The call also fills `lights`, which is moved into the request further
    // down.
    r.settings = view_render_settings(s, camera, r.plan.tile_width, r.plan.tile_height, lights);
    // A capture is a still: it carries the look's heavy effects (haze,
    // accumulation, bounced light) as the pane's still frame does.
    r.settings.heavy_effects = pane_heavy_effects(s, false);
    // "Trace saved images": a saved image traces every effect the device
    // can trace, whatever the pane's own switches say.
    r.settings.raster_effects = traced_off_mask_for_stills(s.scene_state.look);
    if (r.pixel.on) {
        // The small frame is drawn at one sample per side, and its hard pixel edges are kept for
        // the enlargement.
        r.settings.supersample = 1;
        keep_pixel_edges(r.settings);
    }
    if (view_transparent(s)) {
        r.settings.flags |= 0x8u;
        r.settings.background_a = 0;
        // A transparent capture also drops these three flags, unless the setting to keep the
        // ground shadow is on.
        if (!view_keeps_ground(s)) r.settings.flags &= ~(0x20u | 0x40u | 0x80u);
    }
    r.lights = std::move(lights.records);
    r.rig_word = lights_left_out(lights);
    return r;
}

// Chooses the lights anew for another camera while the rest of the request stays. The first three
// records are kept and those from the fourth on are replaced: with 8 old and 10 new records, old 0
// to 2 stay and new 3 to 9 follow, 10 in all. A request with fewer than three records is left as
// it is.
void relight_capture_request(const Scene& scene, const SceneState& setup, const Camera& camera, LightKeyTable& table,
                             int mode, CaptureRequest& request) {
    if (request.lights.size() < 3) return;
    RenderLights lights;
    frame_render_lights(scene, setup, camera, table, mode, lights);
    request.lights.resize(3);
    request.lights.insert(request.lights.end(), lights.records.begin() + 3, lights.records.end());
    request.rig_word = lights_left_out(lights);
}

Camera snapshot_camera(const ViewerState& s, uint32_t width, uint32_t height) {
    return view_camera_for(s, width, height);
}

CaptureRequest pane_capture_request(const ViewerState& s, HWND window) {
    uint32_t width = 0, height = 0;
    pane_size(window, width, height);
    // The fit comes first because the camera is made for the fitted size, whose aspect is the one
    // the picture gets.
    const CaptureFit fit = fit_pane_multiple(width, height, uint32_t(view_capture_scale(s)),
                                             capture_side_limit(view_allows_large(s)));
    return build_capture_request(s, snapshot_camera(s, fit.width, fit.height), fit, s.captures.pane_samples);
}

// A default rect comes back when no region is on, no model is shown or the frame is empty.
// Otherwise the region is worked out against the fitted frame, not against the pane on screen.
PixelRect capture_region_rect(const ViewerState& s, const CaptureRequest& request) {
    if (!s.captures.region_on || s.content_kind != ContentKind::model || request.fit.width == 0 || request.fit.height == 0) return {};
    const float* f = s.captures.region;
    return region_in_frame(f[0], f[1], f[2], f[3], request.fit.width, request.fit.height);
}

// Gathers what a capture needs from the window while the window is only read. The result is passed
// by value to start_capture_job, which therefore needs no ViewerState.
CaptureStart capture_start(const ViewerState& s, const CaptureShot& shot) {
    CaptureStart start;
    const CaptureDest dest = shot.dest;
    start.dest = dest;
    CaptureRun& run = start.run;
    const auto copy_began = std::chrono::steady_clock::now();
    // The run holds its own Scene, so the window may change or replace its scene while the job
    // renders. The copy is timed because it happens here, before the job starts.
    run.scene = std::make_shared<const Scene>(s.scene);
    start.scene_copy_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - copy_began).count();
    run.abort_event = s.host_abort_event.raw;
    // The shared owner travels with the raw handle for as long as the run exists.
    run.abort_owner = s.host_abort_event.shared;
    run.camera = shot.camera;
    run.request = shot.request;
    run.rect = shot.rect;
    run.encode = shot.encode;
    run.still_wanted = capture_wants_still(dest);
    run.preview_wanted = dest == CaptureDest::LookPicture;
    // A sprite cell keeps its alpha by the sheet's own choice.
    run.alpha = dest == CaptureDest::SpriteCell ? s.captures.sprite.options.transparent : view_transparent(s);
    // A fresh counter for each run, shared between the job and the window: start_capture_job keeps
    // a second reference, from which busy_progress reads.
    run.progress = std::make_shared<std::atomic<uint32_t>>(0);
    // A writer is attached just for the two destinations whose frames go into a movie; for the
    // others it stays unset.
    if (dest == CaptureDest::RecordMovieFrame) run.writer = recording_writer(s);
    if (dest == CaptureDest::RunFrame) run.writer = shot_run_movie(s);
    // This is the view's own setting, also for a sprite cell, where run.alpha may differ from it.
    start.view_alpha = view_transparent(s);
    return start;
}

// False when the job is already taken or could not start. Apart from the copy time, the capture's
// fields are written after a successful start, so a refused one does not overwrite the destination
// of the capture still running.
bool start_capture_job(CaptureJob& job, CaptureActivity& captures, PaneRenderer* pane, HWND window,
                       CaptureStart start) {
    if (job.state) return false;
    CaptureRun& run = start.run;
    const CaptureDest dest = start.dest;
    // The fit, tile count, rect and progress counter are copied out now, because `run` is moved
    // into the job's function below.
    const CaptureFit fit = run.request.fit;
    const size_t tiles = run.request.plan.tiles.size();
    const PixelRect rect = run.rect;
    captures.scene_copy_ms = start.scene_copy_ms;
    // The pane's render gives way, so the helper is free for the capture.
    if (pane) pane->cancel();
    const std::shared_ptr<std::atomic<uint32_t>> progress = run.progress;
    const bool started = job.start([run = std::move(run)](const std::atomic<bool>& cancel) {
        return run_capture(render_service(), run, cancel);
    });
    if (!started) return false;
    // The job may have finished by now, but its landing is handled later on the window's thread,
    // from a message or the timer, so these fields are in place when it is.
    captures.dest = dest;
    captures.note_fit = fit;
    // The note names the size of the saved part: a 400x300 selection in a 1920x1080 frame is noted
    // as 400x300.
    if (!rect.whole()) {
        captures.note_fit.width = rect.width;
        captures.note_fit.height = rect.height;
    }
    captures.alpha = start.view_alpha;
    captures.tile_count = uint32_t(tiles);
    captures.progress = progress;
    // Polls every 25 ms, for the progress bar and for a finished job. Setting the same timer id
    // again for the next frame replaces the timer instead of adding one.
    SetTimer(window, kCaptureTimer, 25, nullptr);
    return true;
}

void show_busy(CaptureActivity& captures, PaneStatusCard& card, LoadProgress& progress, HWND window,
               const char* text) {
    // Only the change from idle to busy saves the card and marks the start. When a recording goes
    // on to write its movie the card is already Loading, and saving that would bring back a
    // loading card at the end.
    if (!is_busy_text(captures.busy_text)) {
        captures.saved_card_kind = card.kind;
        progress.mark_start(GetTickCount64());
    }
    captures.busy_text = text;
    card.show(PaneStatusCard::Loading, utf8_to_utf16(text));
    // show() leaves the bar indeterminate; the next sync sets it again.
    captures.bar_done = captures.bar_total = 0;
    InvalidateRect(window, nullptr, FALSE);
}

// Works out how far the busy work is, as done out of total. 0 of 0 means there is nothing to
// measure, and the bar stays indeterminate.
BusyProgress busy_progress(const CaptureActivity& c) {
    BusyProgress bar;
    if (!is_busy_text(c.busy_text)) return bar;
    const uint64_t items = c.progress ? c.progress->load(std::memory_order_acquire) : 0;
    if (c.busy_text == kBusyMovie) {
        const int32_t encoded = c.movie_progress ? c.movie_progress->load(std::memory_order_acquire) : 0;
        // The encoder's count is held between 0 and the number of frames, so a negative value
        // shows as 0.
        if (c.movie_frames > 0) bar = {std::min<uint64_t>(uint64_t(std::max(encoded, 0)), c.movie_frames), c.movie_frames};
        return bar;
    }
    const uint64_t w = std::max<uint32_t>(c.tile_count, 1);
    if (c.recording_active) {
        const RecordingState& r = c.recording;
        // Counts in tiles, so the bar also moves within a frame. With 4 tiles a frame, 10 frames,
        // 3 written and 2 tiles done it is 4 * 3 + 2 = 14 of 40. The min keeps a frame from
        // counting for more than its own 4.
        if (r.frame_count > 0) bar = {w * r.frames_written + std::min(items, w), w * r.frame_count};
        return bar;
    }
    if (c.sprite.active) {
        const SpriteRun& run = c.sprite;
        const uint64_t a = uint64_t(run.grid.directions) * run.grid.frames;
        const uint64_t passes = std::max<size_t>(run.passes.size(), 1);
        // Counts cells over the passes. With 8 directions, 6 frames and 2 passes, 10 cells into
        // the second pass give 48 * 1 + 10 = 58 of 96.
        if (a > 0) bar = {std::min(a * run.pass_index + run.cells_done, a * passes), a * passes};
        return bar;
    }
    // A still drawn in a single tile has no steps to show.
    if (c.tile_count > 1) bar = {std::min(items, w), w};
    return bar;
}

void sync_busy_progress(CaptureActivity& c, PaneStatusCard& card, HWND window) {
    const BusyProgress bar = busy_progress(c);
    // Called on each tick of the timer, so an unchanged bar returns before it causes a repaint.
    if (bar.done == c.bar_done && bar.total == c.bar_total) return;
    c.bar_done = bar.done;
    c.bar_total = bar.total;
    card.set_progress(bar.done, bar.total);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

// The timer stops in any case, but the card is touched only while a busy text is up, so a call
// without one leaves the card's content alone.
void end_busy(CaptureActivity& captures, PaneStatusCard& card, HWND window) {
    KillTimer(window, kCaptureTimer);
    if (is_busy_text(captures.busy_text)) {
        captures.busy_text = nullptr;
        card.show(captures.saved_card_kind, u"");
    }
    InvalidateRect(window, nullptr, FALSE);
}

// Lands the finished job and frees its slot before the product is handed on, so a handler can
// start the next capture. It is reached from the ready message and from the timer; whichever comes
// second finds no finished job and returns.
void on_capture_ready(ViewerState& s, HWND window) {
    sync_busy_progress(s.captures, s.cannot_open_card, window);
    if (!s.capture_job.finished()) return;
    // A still stopped by a second press lands as stopped, also when its
    // render had already ended by then.
    const bool stopped = s.capture_job.state->cancel.load(std::memory_order_acquire);
    CaptureProduct product = s.capture_job.take();
    capture_ended_for_script(s);
    // Copies of the shown model stand in its pose for the next capture.
    share_pose_with_copies(s, window);
    const CaptureDest dest = s.captures.dest;
    // The palette a pixel-look capture made serves the next ones.
    if (product.pixel_palette.made) s.captures.pixel_look = std::move(product.pixel_palette);
    if (dest == CaptureDest::Clipboard || dest == CaptureDest::Still) {
        release_capture_payloads();
        end_busy(s.captures, s.cannot_open_card, window);
        let_the_pane_render(s.pane_frame, window);
        // An export request takes its still first, also a stopped or empty one, so the request
        // gets an answer instead of a note on the panel.
        if (dest == CaptureDest::Still && s.captures.export_job.id != 0 && s.captures.export_job.kind == "still") {
            export_still_landed(s, window, std::move(product));
        } else if (stopped) {
            show_capture_note(s.captures, s.display_panel, u"The capture was stopped.");
        } else if (product.pixels.empty() && product.encoded.empty() && !product.movie_frame_taken) {
            report_empty_capture(s.captures, s.display_panel, product);
        } else if (dest == CaptureDest::Still) {
            capture_to_png(s.captures, s.display_panel, window, s.file_path, std::move(product.encoded));
        } else {
            deliver_capture_to_clipboard(s.captures, s.display_panel, window, product);
        }
        restart_frame_loop_when_wanted(s.frame_loop, s.pane_frame, window);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // From here on the destinations are steps of longer work. They return with the busy text and
    // the timer still in place, and their handlers decide whether to go on or to end.
    if (dest == CaptureDest::RecordFrame || dest == CaptureDest::RecordMovieFrame) {
        record_frame_landed(s, window, std::move(product));
        return;
    }
    if (dest == CaptureDest::MovieFinish) {
        finish_movie(s, window, std::move(product));
        return;
    }
    if (dest == CaptureDest::SpriteCell) {
        sprite_cell_landed(s, window, std::move(product));
        return;
    }
    if (dest == CaptureDest::RunFrame) {
        run_frame_landed(s, window, std::move(product));
        return;
    }
    if (dest == CaptureDest::RunMovieFinish) {
        run_movie_landed(s, window, std::move(product));
        return;
    }
    // Any other destination's capture ends the busy state here.
    release_capture_payloads();
    end_busy(s.captures, s.cannot_open_card, window);
    let_the_pane_render(s.pane_frame, window);
}

// True means the timer id belongs to the captures and has been dealt with; false leaves it to the
// caller.
bool run_capture_timer(ViewerState& s, HWND window, UINT_PTR id) {
    if (id == kScreenshotTimer) {
        take_screenshot_when_drawn(s, window);
        return true;
    }
    if (id != kCaptureTimer) return false;
    sync_busy_progress(s.captures, s.cannot_open_card, window);
    // With no job left there is nothing to poll, and the timer ends itself; start_capture_job sets
    // it again.
    if (!s.capture_job.state) {
        KillTimer(window, kCaptureTimer);
        return true;
    }
    // The poll lands a finished capture too, so one whose ready message
    // was lost (a full queue, a drained window) still frees the slot; the
    // message arriving later finds the job idle.
    if (s.capture_job.finished()) on_capture_ready(s, window);
    return true;
}

// Ends whatever capture work is under way, because the scene it was made from is going away. The
// flags are read first, since the calls below that end the work can change them.
void abandon_captures(ViewerState& s, HWND window) {
    const bool recording = s.captures.recording_active;
    const bool sheet = s.captures.sprite.active;
    const bool was_active = recording || s.captures.sheet_active || s.shot_run_active;
    const bool busy = s.capture_job.state != nullptr;
    // The writer is marked before the job is cancelled, so the mark is already there when the job
    // winds down.
    if (const auto writer = recording_writer(s)) writer->abandoned.store(true);
    if (busy) s.capture_job.cancel();
    if (s.captures.export_job.id != 0 && s.captures.export_job.phase == 2)
        finish_export_job(s, "the scene changed first", false);
    if (recording) end_recording(s, window, u"The recording was stopped.");
    if (sheet) end_sprite_run(s, window, u"The export was stopped.");
    stop_shot_run(s, window);
    s.captures.sheet_active = false;
    // With nothing running, the timer, the helper's memory and the card are left as they were.
    if (!busy && !was_active) return;
    KillTimer(window, kCaptureTimer);
    release_capture_payloads();
    // Covers a busy text that the ending calls above have not already cleared, such as that of a
    // single still.
    if (is_busy_text(s.captures.busy_text)) {
        s.captures.busy_text = nullptr;
        s.cannot_open_card.show(s.captures.saved_card_kind, u"");
        restart_frame_loop_when_wanted(s.frame_loop, s.pane_frame, window);
    }
}

// Reads the window and prepares a still without starting it. Nothing is returned while a job holds
// the slot; capture_panel_still looks at the job first, so that press still counts as a stop.
std::optional<StillCapture> panel_still(const ViewerState& s, HWND window, int32_t dest) {
    if (s.capture_job.state || s.content_kind != ContentKind::model) return std::nullopt;
    const CaptureRequest request = pane_capture_request(s, window);
    if (!request.valid()) return std::nullopt;
    const PixelRect rect = capture_region_rect(s, request);
    // Made for the fitted size, as the request's own camera was, so the picture is drawn with the
    // camera its lights were chosen for.
    const Camera camera = snapshot_camera(s, request.fit.width, request.fit.height);
    // 0 is the clipboard; any other value goes to a file.
    const CaptureDest where = dest == 0 ? CaptureDest::Clipboard : CaptureDest::Still;
    return StillCapture{capture_start(s, CaptureShot{where, camera, request, rect}), s.pane_renderer.get(), window};
}

// One button both starts and stops. The result tells whether the press was dealt with, so a start
// that failed also gives true, with a note; false is left for a press with nothing to capture.
bool capture_panel_still(CaptureJob& job, CaptureActivity& captures, PaneStatusCard& card, LoadProgress& progress,
                         DisplayPanel& panel, std::optional<StillCapture> still) {
    if (job.state) {
        // A second press stops the capture; its product lands as stopped.
        job.state->cancel.store(true, std::memory_order_release);
        return true;
    }
    if (!still) return false;
    const HWND window = still->window;
    // Shown before the start, so a start that fails has to take it down again with end_busy.
    show_busy(captures, card, progress, window, kBusyCapture);
    if (start_capture_job(job, captures, still->pane, window, std::move(still->start))) {
        // An empty note clears what the previous capture left on the panel.
        show_capture_note(captures, panel, {});
        return true;
    }
    end_busy(captures, card, window);
    show_capture_note(captures, panel, kCaptureNotStarted);
    TW_WARN("capture: no thread could be started for it");
    return true;
}

void deliver_capture_to_clipboard(CaptureActivity& captures, DisplayPanel& panel, HWND window,
                                  const CaptureProduct& product) {
    // Uses the transparency noted at the start, so changing the setting during the render does not
    // affect this picture.
    if (copy_frame_to_clipboard(window, product.pixels, product.width, product.height, captures.alpha)) {
        show_capture_note(captures, panel, u"Copied" + capture_size_note(captures.note_fit));
        return;
    }
    TW_WARN("capture: {}x{} was rendered and the clipboard took none of it", product.width, product.height);
    show_capture_note(captures, panel, u"The clipboard refused it - another window is holding it.");
}

// Saves an encoded still in one of two ways: a host that does not write its own files receives the
// bytes at once, otherwise a detached thread writes them and posts the outcome, which
// capture_landed shows.
void capture_to_png(CaptureActivity& captures, DisplayPanel& panel, HWND window, const std::wstring& shown_path,
                    std::vector<uint8_t> encoded) {
    (void)g_captured_freer_installed;
    if (encoded.empty()) {
        show_capture_note(captures, panel, u"The picture could not be encoded.");
        return;
    }
    const std::wstring base = capture_base_name(shown_path);
    ui::Host* host = ui::current_host();
    if (host && !host->writes_own_files()) {
        std::wstring message;
        host->deliver_artefact(wire::ArtefactKind::Still, wire::ArtefactFormat::Png, encoded, base, message);
        show_capture_note(captures, panel, std::u16string(message.begin(), message.end()));
        return;
    }
    std::u16string size_note = capture_size_note(captures.note_fit);
    // The shared pointer keeps the bytes alive for the detached work after this function has
    // returned; the paths are captured by value for the same reason.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(encoded));
    const bool started = run_detached([window, shown = shown_path, base, size_note, bytes] {
        InJobScope in_job;
        post_record(window, VWM_CAPTURED, write_capture(shown, base, size_note, *bytes));
    });
    // Only a failed start is noted here. The note for a file written or refused comes later with
    // VWM_CAPTURED.
    if (!started) show_capture_note(captures, panel, kCaptureNotStarted);
}

void capture_landed(CaptureActivity& captures, DisplayPanel& panel, HWND window, LPARAM lparam) {
    // Takes over ownership of the posted record, which is deleted on leaving; a message without
    // one is ignored.
    std::unique_ptr<CapturedFile> record = take_record<CapturedFile>(VWM_CAPTURED, lparam);
    if (!record) return;
    if (!record->path.empty()) {
        const std::filesystem::path written(record->path);
        // Remembered for open_capture_folder. A failed write does not clear it, so the folder of
        // the last saved picture still opens.
        captures.last_capture_folder = written.parent_path().wstring();
        panel.show_open_folder_buttons(true);
        const std::wstring name = written.filename().wstring();
        // On Windows a wide character is one UTF-16 unit, so copying the name unit by unit keeps
        // it intact.
        show_capture_note(captures, panel, u"Saved " + std::u16string(name.begin(), name.end()) + record->size_note);
    } else {
        show_capture_note(captures, panel, u"Nowhere to write it: the folder is read-only.");
    }
    InvalidateRect(window, nullptr, FALSE);
}

bool open_capture_folder(const ViewerState& s, HWND window, uint32_t command) {
    // A copy, which the folder job captures, so a capture landing meanwhile cannot change the path
    // it opens.
    const std::wstring folder = s.captures.last_capture_folder;
    // A host that opens nothing itself offers its own export place.
    if (folder.empty() || !ui::current_host()->can_start_programs()) return open_export_folder(window, command);
    // Follows the ShellExecute convention, where a result of 32 or less is an error.
    run_folder_job(window, command, [folder] { return shell_explore_folder(folder.c_str()) > 32; });
    return true;
}

// The status verb's hooks.
const char* capture_slot_busy_reason(const ViewerState& s) { return capture_slot_busy_text(s); }
std::string capture_status_line(const ViewerState& s) { return export_job_progress(s); }

}  // namespace tarnwick::dopus
