/*
 * Carries one export at a time from the control request to its reported outcome, in the single
 * record s.captures.export_job. Encoding, folder lookup and file writing run through
 * start_export_job, and their results come back to export_folder_landed, which matches them by job
 * id. A still is rendered first and written afterwards, while a recording or sprite sheet first
 * reserves its name and then takes the capture slot. The phases are 0 reading the folder, 1
 * waiting for the pane's frame, 2 capturing and 3 writing. finish_export_job empties the record,
 * so code that calls something able to finish the job compares the id afterwards.
 */
#include "viewer_window/capture/export_requests.h"

#include "viewer_window/state/capture_note.h"
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <tuple>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/codecs/jpeg_writer.h"
#include "tarnwick/script/scene_script.h"
#include "tarnwick/script/sentences.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer_records/capture/capture_plan.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/pane_screenshot.h"
#include "viewer_window/capture/recordings.h"
#include "viewer_window/capture/sprite_sheets.h"
#include "viewer_window/control/window_scene_script.h"
#include "viewer_window/exports/export_jobs.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/scene_hooks.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/control_session.h"

namespace tarnwick::dopus {
namespace {

using platform::ControlAnswer;
using platform::ControlStatus;

// Counted from start_export, not from the last retry. Once it has passed, the next try either
// takes the picture or ends the job with an error.
constexpr auto kScreenshotPatience = std::chrono::seconds(15);

// Format 0 and unknown values give an empty extension, which start_folder_step takes to mean a
// folder of files.
std::wstring extension_for_record(int32_t format) {
    switch (format) {
    case 1: return L".png";
    case 2: return L".gif";
    case 3: return L".mp4";
    default: return L"";
    }
}

// The job's own format wins, then the view's setting, then 0. With a job format of -1 and a
// setting of 2 the name ends in .gif; with both at -1 the format is 0, the extension is empty and
// a folder is reserved. A sprite sheet is a .png whatever the formats say. The lambda holds copies
// of the id and stem because the job record can be reset before it runs.
bool start_folder_step(const ViewerState& s, HWND window, const ExportJob& job) {
    const bool sheet = job.kind == "sprite";
    const int32_t format = job.record_format >= 0 ? job.record_format
                                                   : (s.settings.record_format >= 0 ? s.settings.record_format : 0);
    const std::wstring extension = sheet ? L".png" : extension_for_record(format);
    const bool as_folder = !sheet && extension.empty();
    return start_export_job(window, [id = job.id, stem = job.stem, extension, as_folder] {
        return reserve_export_name(id, look_up_export_folder(), stem, extension, as_folder);
    });
}

}  // namespace

const char* export_kind_phrase(const std::string& kind) {
    if (kind == "still") return "the still";
    if (kind == "screenshot") return "the screenshot";
    if (kind == "record") return "the recording";
    if (kind == "sprite") return "the sprite sheet";
    if (kind == "scene") return "the scene";
    return "the model";
}

// The answer is Ok once the job is registered, even if its first step then fails. Such a failure
// is reported under the job's id by finish_export_job, so the asker has to follow the job to learn
// how it ended.
ControlAnswer start_export(ViewerState& s, HWND window, const ExportPlan& plan) {
    if (!s.control) return platform::make_control_answer(ControlStatus::Refused, "this window does not serve");
    ControlJob& entry = add_control_job(*s.control, plan.kind);
    ExportJob& job = s.captures.export_job;
    // Expects a record with no live job, since whatever it held is replaced here without an
    // outcome.
    job = ExportJob{};
    job.id = entry.id;
    job.kind = plan.kind;
    job.stem = plan.stem;
    // Kept so that export_folder_landed can tell whether another model was opened while the folder
    // was being looked up.
    job.model_file = s.file_path;
    job.width = plan.width;
    job.height = plan.height;
    job.samples = plan.samples;
    job.clip = plan.clip;
    job.record_format = plan.record_format;
    job.record_size = plan.record_size;
    job.fps = plan.fps;
    job.frames = plan.frames;
    job.card_page = plan.card_page;
    job.png = plan.png ? 1 : 0;
    job.fbx = plan.fbx;
    // Built before anything is started: a start that fails goes through finish_export_job, which
    // resets the record `job` refers to, and job.id would then read 0.
    ControlAnswer answer =
        platform::make_control_answer(ControlStatus::Ok, "job " + std::to_string(job.id) + " " + plan.kind + " " +
                                                             narrow(plan.stem) + "\n");
    answer.job_id = job.id;

    if (plan.kind == "still") {
        job.phase = 2;
        // No name is reserved for a still. The folder is looked up only when the encoded picture
        // is there to be written.
        if (!start_export_still(s.capture_job, s.captures, s.cannot_open_card, s.load_progress, s.display_panel,
                                export_still(s, window)))
            finish_export_job(s, "the still could not be started", false);
    } else if (plan.kind == "screenshot") {
        job.phase = 1;
        s.captures.screenshot_started = std::chrono::steady_clock::now();
        s.captures.screenshot_attempted = false;
        take_screenshot_when_drawn(s, window);
    } else if (plan.kind == "record" || plan.kind == "sprite") {
        job.phase = 0;
        if (!start_folder_step(s, window, job)) finish_export_job(s, "no thread could be had for the export folder", false);
    } else if (plan.kind == "script") {
        job.phase = 3;
        // The view as the verb found it, written on the job's thread.
        give_script_ids(s.content_kind, s.objects, s.composition);
        const std::string text = script::write_scene_script(window_scene_script(s));
        if (!start_export_job(window, [id = job.id, stem = job.stem, text] {
                return export_scene_script(id, look_up_export_folder(), stem, text);
            }))
            finish_export_job(s, "no thread could be had to write the script", false);
    } else if (plan.kind == "scene") {
        job.phase = 3;
        // A lone model enters the object list first, as the panel's save
        // does: a scene without it would name no model to open again.
        if (s.content_kind != ContentKind::model ||
            !seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition)) {
            finish_export_job(s, "there is nothing to save", false);
        } else {
            // A shared read-only snapshot: the job reads it while the view goes on changing.
            auto state = std::make_shared<const SceneState>(window_scene_state(s));
            SceneExtras extras;
            std::tie(extras.rig, extras.animation) = scene_rig_and_animation_text(s);
            if (!start_export_job(window, [id = job.id, stem = job.stem, state, extras] {
                    return export_scene(id, look_up_export_folder(), stem, *state, extras);
                }))
                finish_export_job(s, "no thread could be had to save the scene", false);
        }
    } else {
        job.phase = 3;
        // The whole scene is copied once, and copies of the lambda share that one. The pane can
        // then open another model while this one is being written.
        auto model = std::make_shared<const Scene>(s.scene);
        if (!start_export_job(window, [id = job.id, stem = job.stem, model, fbx = job.fbx] {
                return export_model(id, look_up_export_folder(), stem, *model, fbx);
            }))
            finish_export_job(s, "no thread could be had to write the model", false);
    }
    return answer;
}

// Reads the view and starts nothing. An empty result means the request is not valid or the capture
// job already holds a state; start_export_still turns it into false.
std::optional<StillCapture> export_still(const ViewerState& s, HWND window) {
    const ExportJob& job = s.captures.export_job;
    CaptureFit fit;
    // Both sides must be given: 1920 x 0 counts as no size and falls back to the pane's. An 800 x
    // 600 pane at scale 2 then asks for 1600 x 1200, within the side limit, and a scale below 1 is
    // taken as 1.
    if (job.width != 0 && job.height != 0) {
        fit = {job.width, job.height, 1, false};
    } else {
        uint32_t width = 0, height = 0;
        pane_size(window, width, height);
        fit = fit_pane_multiple(width, height, uint32_t(s.settings.capture_scale >= 1 ? s.settings.capture_scale : 1),
                                capture_side_limit(s.settings.capture_allow_large == 1));
    }
    const Camera camera = snapshot_camera(s, fit.width, fit.height);
    const CaptureRequest request = build_capture_request(s, camera, fit, job.samples != 0 ? job.samples : 256);
    if (!request.valid() || s.capture_job.state) return std::nullopt;
    return StillCapture{capture_start(s, CaptureShot{CaptureDest::Still, camera, request}), s.pane_renderer.get(),
                        window};
}

// The busy card goes up before the start and is taken down again if the capture job refuses, so a
// refused start does not leave the pane looking busy. False covers both a missing still and a
// refused start, and the job is left for the caller to finish.
bool start_export_still(CaptureJob& capture_job, CaptureActivity& captures, PaneStatusCard& card,
                        LoadProgress& progress, DisplayPanel& panel, std::optional<StillCapture> still) {
    if (!still) return false;
    const HWND window = still->window;
    show_busy(captures, card, progress, window, kBusyCapture);
    if (!start_capture_job(capture_job, captures, still->pane, window, std::move(still->start))) {
        end_busy(captures, card, window);
        return false;
    }
    // The empty note replaces the previous capture's text, and only once the new capture is
    // running.
    show_capture_note(captures, panel, {});
    return true;
}

void export_still_landed(ViewerState& s, HWND window, CaptureProduct product) {
    ExportJob& job = s.captures.export_job;
    // The bytes decide, not the status: a product with encoded data goes on to be written.
    if (product.encoded.empty()) {
        // The still says why it failed: the render's refusal (a deadline
        // passed, the device lost or out of memory) or the encoding.
        std::string why = "the render produced no picture";
        if (product.status == CaptureStatus::Render_Failed && !product.message.empty())
            why += ": " + product.message;
        else if (product.status == CaptureStatus::Encode_Failed || product.status == CaptureStatus::Crop_Failed)
            why = "the picture could not be encoded";
        // Status Nothing is passed on as a cancel, so the job's outcome reads "cancelled" and the
        // text in `why` is not used for it.
        finish_export_job(s, why, product.status == CaptureStatus::Nothing);
        return;
    }
    job.phase = 3;
    // Copies of the lambda share this one buffer instead of duplicating the picture.
    auto png = std::make_shared<std::vector<uint8_t>>(std::move(product.encoded));
    if (!start_export_job(window, [id = job.id, stem = job.stem, png] {
            return export_still(id, look_up_export_folder(), stem, *png);
        }))
        finish_export_job(s, "no thread could be had to write the still", false);
}

// Called by start_export for the first try and again for each retry. It either sets the timer for
// another look in 100 ms, ends the job, or paints the picture and hands it over to be encoded and
// written.
void take_screenshot_when_drawn(ViewerState& s, HWND window) {
    ExportJob& job = s.captures.export_job;
    // A window timer repeats until it is killed. Stopping it first makes each wait a single tick,
    // and a tick that comes after the job has ended or moved on to writing stops at the next test.
    KillTimer(window, kScreenshotTimer);
    if (job.id == 0 || job.kind != "screenshot" || job.phase != 1) return;
    CaptureActivity& c = s.captures;
    const bool timed_out = std::chrono::steady_clock::now() - c.screenshot_started >= kScreenshotPatience;
    const bool loading = s.cannot_open_card.kind == PaneStatusCard::Loading;
    const bool drawn = s.content_kind != ContentKind::nothing && s.shown_frame && s.frame_width > 0 && s.frame_height > 0;
    if (c.screenshot_attempted && !timed_out && s.pane_renderer && s.pane_renderer->busy() && !drawn) {
        SetTimer(window, kScreenshotTimer, 100, nullptr);
        return;
    }
    c.screenshot_attempted = true;
    // Goes on when the frame is drawn and no load is showing, or when the patience has run out. A
    // frame that is ready at a late tick, say after 16 seconds, is therefore still taken.
    if (!((!loading && drawn) || timed_out)) {
        SetTimer(window, kScreenshotTimer, 100, nullptr);
        return;
    }
    c.screenshot_started = {};
    c.screenshot_attempted = false;
    // Only a time-out gets here with the pane still loading or undrawn.
    if (loading || !drawn) {
        finish_export_job(s, "the pane had not drawn the scene", false);
        return;
    }
    // The pane as it shows now: the frame with the panel over it, or one
    // card of the panel.
    PaneScreenshot shot;
    // Painted here, from the view's state; only the finished pixels go to the job, so later
    // repaints do not change the picture.
    if (!paint_pane_screenshot(s, window, job.card_page, shot)) {
        finish_export_job(s, shot.error, false);
        return;
    }
    job.phase = 3;
    std::shared_ptr<const std::vector<uint8_t>> pixels = std::move(shot.pixels);
    const uint32_t width = shot.width, height = shot.height;
    const bool as_png = job.png != 0;
    if (!start_export_job(window, [id = job.id, stem = job.stem, pixels, width, height, as_png] {
            ExportLanded record;
            record.request = id;
            // Marks the record as the end of the job. Without it export_folder_landed would take
            // the path for a reserved name and try to start a recording.
            record.final = true;
            const std::vector<uint8_t> bytes = as_png ? encode_png(*pixels, int32_t(width), int32_t(height), png_alpha_opaque)
                                                      : encode_jpeg(*pixels, width, height, 90, false);
            // Encoding comes before the folder lookup, so a picture that cannot be encoded leaves
            // the folder alone.
            if (bytes.empty()) {
                record.error = "the screenshot could not be encoded";
                return record;
            }
            const ExportFolder folder = look_up_export_folder();
            record.folder = folder.path;
            record.error = folder.error;
            if (!record.error.empty()) return record;
            record.path = write_unique_file(folder.path, stem, as_png ? L".png" : L".jpg", L"", bytes);
            if (record.path.empty()) record.error = "the screenshot could not be written into the export folder";
            return record;
        }))
        finish_export_job(s, "no thread could be had to write the screenshot", false);
}

// Receives two kinds of result: a final one, which ends the job, and a reserved name, after which
// the recording or sprite sheet is started. The record is owned here and freed on every return.
void export_folder_landed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<ExportLanded> r = take_export_landed(lparam);
    if (!r) return;
    ExportJob& job = s.captures.export_job;
    if (job.id == 0 || r->request != job.id) {
        // A late answer for a job that has ended or been replaced. Its reserved name has no job
        // left to give it up, so that is done here; a final file is complete and stays.
        if (!r->final && !r->path.empty()) drop_reservation(r->path);
        return;
    }
    if (r->final) {
        // finish_export_job judges success by job.written alone, so it is set only when there is
        // no error.
        if (r->error.empty()) job.written = r->path;
        finish_export_job(s, r->error, false);
        return;
    }
    // Stored before the checks below, so that finish_export_job gives the name back whichever of
    // them fails.
    job.reserved = r->path;
    if (!r->error.empty()) {
        finish_export_job(s, r->error, false);
        return;
    }
    // The folder lookup ran while the window stayed in use, so the model and the capture slot are
    // both checked again before anything starts.
    if (s.content_kind != ContentKind::model || s.file_path != job.model_file) {
        finish_export_job(s, "the model changed first", false);
        return;
    }
    if (!capture_slot_free(s)) {
        finish_export_job(s, "a capture or a recording took the capture slot first", false);
        return;
    }
    job.export_folder = r->folder;
    job.phase = 2;
    if (job.kind == "sprite") {
        // The sheet goes onto the name reserved in the export folder; every
        // end of the press finishes the job.
        const uint64_t sheet_job = job.id;
        // A run that fails may already have finished the job, which empties the record. The id
        // comparison keeps a second finish from hitting an empty record or a newer job.
        if (!start_sprite_run(s, window, false) && s.captures.export_job.id == sheet_job)
            finish_export_job(s, "the sheet could not start", false);
        return;
    }
    // The job's options become the view's record settings.
    if (job.record_format >= 0 && job.record_format <= 3) s.settings.record_format = job.record_format;
    if (job.record_size >= 0 && job.record_size <= 3) s.settings.record_size = job.record_size;
    // Zero keeps the view's own value and larger numbers are capped: 240 frames a second becomes
    // 120. The changed settings stay in the view after the job.
    if (job.fps > 0) s.settings.record_fps = std::min(job.fps, 120);
    if (job.frames > 0) s.settings.turntable_frames = std::min(job.frames, 100000);
    const uint64_t id = job.id;
    // Emptied first, so that a note found after a failed start comes from this start and can serve
    // as the job's error.
    show_capture_note(s.captures, s.display_panel, {});
    const bool started = start_job_recording(s, window, job.clip != 0, RecordTarget{job.reserved, job.stem});
    // A different id means the start already finished the job itself, so there is nothing left to
    // report.
    if (s.captures.export_job.id != id || started) return;
    const std::u16string& note = s.captures.note;
    finish_export_job(s, note.empty() ? "the recording could not start" : narrow(std::wstring(note.begin(), note.end())),
                      false);
    InvalidateRect(window, nullptr, FALSE);
}

// The one end for every export: gives up an unused reserved name, adds the activity entry and
// updates the control job. `error` may be empty when a file was written or the job was cancelled.
void finish_export_job(ViewerState& s, const std::string& error, bool cancelled) {
    ExportJob job = std::move(s.captures.export_job);
    // Emptied before capture_ended_for_script, so that whatever it resumes finds the record free.
    // A repeated call for the same job stops at id 0.
    s.captures.export_job = ExportJob{};
    if (job.id == 0) return;
    cancelled = cancelled || job.cancel_asked;
    // A script's capture line may wait for this job to end.
    capture_ended_for_script(s);
    // A written file outweighs a cancel: if the cancel was asked for too late, the outcome still
    // names the file.
    const bool written = !job.written.empty();
    std::string outcome;
    if (written) {
        outcome = "wrote " + narrow(job.written);
    } else {
        // Only without a written file, since the reserved name may be the very file that was
        // written.
        if (!job.reserved.empty()) drop_reservation(job.reserved);
        outcome = cancelled ? "cancelled" : error;
    }
    if (outcome.empty()) outcome = "nothing was written";
    platform::ActivityEntry entry;
    entry.job = job.id;
    entry.finished = true;
    entry.kind = written ? 4 : 1;
    entry.phrase = script::capture_result_sentence(
        export_kind_phrase(job.kind), written ? narrow(std::filesystem::path(job.written).filename().wstring()) : "",
        cancelled, error);
    push_activity(s, std::move(entry));
    // The state is 1 for written, 3 for cancelled and 2 for failed. A job with cancel_asked set
    // and no file gives 3, even if an error text came with it.
    update_control_job(s, job.id, written ? 1 : (cancelled ? 3 : 2), outcome);
}

// One line for the job's current phase, empty when there is no job. Only phase 2 has counts to
// show, and they depend on the kind.
std::string export_job_progress(const ViewerState& s) {
    const ExportJob& job = s.captures.export_job;
    if (job.id == 0) return {};
    std::string line = "export " + job.kind + " job " + std::to_string(job.id) + " ";
    const auto counted = [&](const char* what) {
        // There may be no counter yet, which reads as 0 done.
        const uint32_t done = s.captures.progress ? s.captures.progress->load(std::memory_order_acquire) : 0;
        return std::string(what) + " " + std::to_string(done) + " of " + std::to_string(s.captures.tile_count);
    };
    switch (job.phase) {
    case 0: return line + "reading the export folder";
    case 1: return line + "waiting for the pane's frame";
    case 3: return line + "writing";
    default: break;
    }
    if (job.kind == "record") {
        // A movie recording has two counted stages, frames written and then frames encoded, and
        // the busy text tells which one is running.
        if (s.captures.busy_text == kBusyMovie) {
            const int32_t encoded = s.captures.movie_progress ? s.captures.movie_progress->load() : 0;
            // A negative counter is shown as 0.
            return line + "encoding " + std::to_string(std::max(encoded, 0)) + " of " +
                   std::to_string(s.captures.movie_frames);
        }
        const RecordingState& r = s.captures.recording;
        return line + "frame " + std::to_string(r.frames_written) + " of " + std::to_string(r.frame_count);
    }
    if (job.kind == "sprite") {
        // Cells over the whole sheet and every pass (the picture, then each
        // map), not the tiles of the one cell being rendered.
        const SheetCellCount cells = sprite_job_cells(s);
        return line + "cell " + std::to_string(cells.done) + " of " + std::to_string(cells.total);
    }
    // Of the kinds that enter phase 2 only the still is left here, giving for example "export
    // still job 7 tile 3 of 8".
    return line + counted("tile");
}

}  // namespace tarnwick::dopus
