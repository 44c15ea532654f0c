#include "viewer_window/paint/frame_arrival.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer_base/fnv1a32.h"
#include "viewer_window/cards/render_info.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_levels.h"
#include "viewer_window/pane/pane_frames.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/pivot_hover.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/pane/texture_stream.h"
#include "viewer_window/rig/pose_copies.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

namespace {

constexpr int32_t kMissedRetriesMax = 3;
constexpr uint32_t kMaxMovingSamples = 16;

void forget_request(PaneFrameState& p, const PaneRequest& request) {
    if (p.requested_key == request.key) p.requested_key = 0;
}

uint32_t settings_hash(const wire::RenderSettings& settings, const Camera& camera) {
    return fnv1a_32(&camera, sizeof(camera), fnv1a_32(&settings, sizeof(settings)));
}

void note_interval(PaneFrameState& p, double now) {
    if (p.last_arrival > 0) {
        const double ms = (now - p.last_arrival) * 1000;
        if (ms > 1000) {
            p.interval_count = 0;
            p.interval_next = 0;
        } else if (ms > 0) {
            p.intervals[size_t(p.interval_next)] = ms;
            p.interval_next = (p.interval_next + 1) % kFrameIntervalRing;
            p.interval_count = std::min(p.interval_count + 1, kFrameIntervalRing);
        }
    }
    p.last_arrival = now;
    const double rate = frames_per_second(p);
    if (rate <= 0) return;
    // Changes at most once a second, so one slow frame does not flip it.
    if (now - p.low_frame_rate_changed_at < 1.0 && p.low_frame_rate_changed_at > 0) return;
    const int32_t wanted = rate < 10 ? 1 : (rate >= 15 ? 0 : p.low_frame_rate);
    if (wanted != p.low_frame_rate) {
        p.low_frame_rate = wanted;
        p.low_frame_rate_changed_at = now;
    }
}

}  // namespace

// `p` and `probe` are the window's (state.pane_frame, state.pointer.probe).
void note_request_timing(PaneFrameState& p, GrabProbe& probe, uint64_t request_id, const PaneFrame& frame) {
    if (request_id == 0 || request_id != p.timing_request) return;
    RequestTiming& t = p.timing;
    t.cancel_time = frame.stopped_at;
    t.return_time = frame.finished_at;
    t.render_ms = frame.render_ms;
    t.queue_word = frame.stop_word;
    t.noticing_ms = frame.cancelled_after_ms;
    t.stopping_ms = frame.cancel_ms;
    t.draining_ms = frame.abandoned_wait_ms;
    t.transport_gate_ms = frame.transport_wait_ms;
    t.service_gate_ms = frame.lock_wait_ms;
    // The render that was in flight at an orbit press came back: the
    // probe's copy of its timing is completed.
    if (probe.waiting && probe.after_request == request_id) probe.timing = t;
}

double frames_per_second(const PaneFrameState& p) {
    const int32_t count = std::clamp(p.interval_count, 0, kFrameIntervalRing);
    if (count < 4) return 0;
    std::array<double, kFrameIntervalRing> sorted = p.intervals;
    std::sort(sorted.begin(), sorted.begin() + count);
    const double median = sorted[size_t(count / 2)];
    return median > 0 ? 1000 / median : 0;
}

void reset_frame_statistics(PaneFrameState& p) {
    p.moving_samples = 4;
    p.next_moving_samples = 4;
    p.moving_sample_ceiling = 0;
    p.samples_reset = true;
    p.low_frame_rate = 1;
    p.low_frame_rate_changed_at = 0;
    p.intervals = {};
    p.interval_count = 0;
    p.interval_next = 0;
    p.last_arrival = 0;
    p.records.clear();
    p.record_count = 0;
    p.moving_frames = 0;
    p.sample_changes = 0;
    p.last_asked_samples = 0;
    // A new model or size has its own tries at a frame that misses its time.
    p.missed_retries = 0;
}

void adapt_moving_samples(PaneFrameState& p, double ms, uint32_t asked) {
    const uint32_t current = p.moving_samples;
    if (!(ms > 0) || asked == 0 || asked != current) return;
    const uint32_t before = p.moving_samples;
    if (p.samples_reset && ms > 16.6) {
        p.samples_reset = false;
        p.moving_samples = p.next_moving_samples = 1;
    } else {
        p.samples_reset = false;
        if (ms > 16.6) {
            if (asked > 1 && (p.moving_sample_ceiling == 0 || asked < p.moving_sample_ceiling))
                p.moving_sample_ceiling = asked;
            if (p.moving_samples > 1) --p.moving_samples;
            p.next_moving_samples = p.moving_samples;
        } else if (ms <= 12.45) {
            const uint32_t up = current + 1;
            const bool allowed = up <= kMaxMovingSamples && (p.moving_sample_ceiling == 0 || up < p.moving_sample_ceiling);
            p.next_moving_samples = allowed ? up : current;
        } else {
            p.next_moving_samples = current;
        }
    }
    ++p.moving_frames;
    if (asked != p.last_asked_samples) ++p.sample_changes;
    p.last_asked_samples = asked;
    if (p.moving_samples != before)
        TW_INFO("viewer: an interactive frame took {:.1f} ms at {} sample(s); the pane is now asking for {} per moving "
                "frame",
                ms, asked, p.moving_samples);
}

void on_pane_frame(ViewerState& s, HWND window) {
    if (!s.pane_renderer) return;
    std::unique_ptr<PaneFrame> frame = s.pane_renderer->take_frame();
    if (!frame) return;
    if (!s.pane_renderer->busy() && !s.pending_open) KillTimer(window, kLoadProgressTimer);
    land_pane_frame(s, window, std::move(frame));
}

void land_pane_frame(ViewerState& s, HWND window, std::unique_ptr<PaneFrame> frame) {
    PaneFrameState& p = s.pane_frame;
    if (!frame || !frame->snapshot) return;
    const PaneRequest& request = *frame->snapshot;
    note_request_timing(p, s.pointer.probe, request.id, *frame);

    // A frame of a model no longer shown.
    if (request.path != s.file_path || request.scene_id != s.scene.scene_id) {
        forget_request(p, request);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // The helper's answer for the pixel the orbit-centre pick hovers.
    const uint32_t asked_pick = request.settings.pick_pixel;
    if (asked_pick != 0 && asked_pick == hover_pick_pixel(s, request.width, request.height,
                                                          request.settings.output_width,
                                                          request.settings.output_height))
        on_pivot_hover_result(s.pointer.pivot_hover, window, s.handles.pick_pivot, asked_pick,
                              frame->outcome.reports);
    const MeshRenderOutcome& outcome = frame->outcome;
    const bool has_pixels = !outcome.pixels.empty();
    // Superseded: the worker stopped it for a newer request (a cancel gives
    // an empty outcome with no reason).
    if (!has_pixels && !outcome.refused && !outcome.busy && !outcome.texture_resend && outcome.reason.empty()) {
        forget_request(p, request);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    if (!has_pixels) {
        if (outcome.texture_resend ||
            (outcome.retryable && p.frame_from_gpu && s.shown_frame && p.missed_retries < kMissedRetriesMax)) {
            ++p.missed_retries;
            TW_INFO("viewer: the graphics card missed a frame ({}), asking again", outcome.reason);
            forget_request(p, request);
            InvalidateRect(window, nullptr, FALSE);
            return;
        }
        // A pane without a picture yet asks for its first frame again while
        // retries are left (under load one can miss the pane's time); the
        // loading card stays up meanwhile.
        if (outcome.retryable && !s.shown_frame && p.missed_retries < kMissedRetriesMax) {
            ++p.missed_retries;
            TW_INFO("viewer: the first frame of this view was not drawn in time ({}), asking again ({} of {})",
                    outcome.reason, p.missed_retries, kMissedRetriesMax);
            forget_request(p, request);
            InvalidateRect(window, nullptr, FALSE);
            return;
        }
        if (outcome.busy) {
            TW_INFO("viewer: the helper was busy for this frame ({}), asking again", outcome.reason);
            forget_request(p, request);
            InvalidateRect(window, nullptr, FALSE);
            return;
        }
        // A still the helper keeps missing while the pane shows a frame of
        // this scene (thousands of objects on a software device draw their
        // moving frame in time but not their still): that frame stays the
        // view's picture instead of the status card over it, and the view
        // is not asked again until it changes.
        if (outcome.retryable && !request.interactive && s.shown_frame && p.frame_shown &&
            p.prepared_scene_id == request.scene_id) {
            TW_WARN("viewer: the still of this view was not drawn in time ({}); the frame shown stays",
                    outcome.reason);
            p.missed_retries = 0;
            forget_request(p, request);
            p.shown_key = request.key;
            InvalidateRect(window, nullptr, FALSE);
            return;
        }
        TW_WARN("viewer: the graphics card did not draw this frame ({})", outcome.reason);
        s.progress_text = nullptr;
        p.helper_text = outcome.reason;
        s.cannot_open_card.show(PaneStatusCard::CannotOpen, utf8_to_utf16(outcome.reason));
        p.frame_shown = false;
        InvalidateRect(window, nullptr, FALSE);
        return;
    }

    // A frame asked before "Show rig" flipped would show the switch undone:
    // it is dropped, and the view's own request (already asked) follows.
    if (!frame_follows_skeleton_switch(s, request.settings)) {
        forget_request(p, request);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }

    const double now = now_seconds();
    p.frame_arrived_at = now;
    p.last_render_ms = frame->render_ms;
    p.helper_stats = {uint32_t(frame->transport_wait_ms), uint32_t(frame->lock_wait_ms),
                      uint32_t(frame->cancelled_after_ms), uint32_t(frame->cancel_ms),
                      uint32_t(frame->abandoned_wait_ms)};

    // A frame drawn small for the pixel look is shown blown up, each of its
    // pixels a block of the pane.
    if (request.reduced &&
        frame->outcome.pixels.size() == uint64_t(request.reduced_width) * request.reduced_height * 4)
        frame->outcome.pixels = resize_nearest_rgba8(frame->outcome.pixels, request.reduced_width,
                                                     request.reduced_height, request.width, request.height);
    // The first frame after streamed maps were installed (a frame without
    // pixels went above) tells how long the pane took to show them.
    if (TextureStreamState& stream = s.texture_stream; stream.swap_at > 0) {
        TW_INFO("stream: the frame after the swap took {:.0f} ms", (now - stream.swap_at) * 1000);
        stream.swap_at = 0;
    }
    const uint64_t expected = uint64_t(request.width) * request.height * 4;
    FrameRecord record;
    record.sequence = ++p.record_count;
    record.interactive = request.interactive;
    record.identical = s.shown_frame && *s.shown_frame == outcome.pixels;
    record.samples = request.samples;
    record.passes = request.passes;
    record.width = request.width;
    record.height = request.height;
    record.render_ms = float(frame->render_ms);
    record.settings_hash = settings_hash(request.settings, frame->camera);
    record.worker_ms[0] = float(frame->transport_wait_ms);
    record.worker_ms[1] = float(frame->lock_wait_ms);
    const float dx = frame->camera.eye.x - frame->camera.target.x, dy = frame->camera.eye.y - frame->camera.target.y,
                dz = frame->camera.eye.z - frame->camera.target.z;
    record.eye_distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    record.lod_level = request.lod_level;
    if (p.records.size() < size_t(kFrameRecordsKept)) p.records.push_back(record);
    p.last_settings = request.settings;
    p.last_settings_valid = true;

    if (request.width != p.last_reported_width || request.height != p.last_reported_height) {
        if (p.last_reported_width != 0)
            TW_WARN("viewer: pane is now {}x{} (was {}x{}); the render returned {} bytes, {} expected, last_frame is "
                    "{}x{}, from_gpu={}",
                    request.width, request.height, p.last_reported_width, p.last_reported_height,
                    outcome.pixels.size(), expected, s.frame_width, s.frame_height, p.frame_from_gpu);
        p.last_reported_width = request.width;
        p.last_reported_height = request.height;
    }
    if (outcome.pixels.size() != expected) {
        TW_WARN("viewer: a {}-byte frame arrived for a {}x{} pane ({} expected); it is a resize in flight, and drawing "
                "it would shear the picture",
                outcome.pixels.size(), request.width, request.height, expected);
        p.frame_shown = false;
        forget_request(p, request);
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    note_interval(p, now);

    // What the panel shows may follow the frame (a card's note); its roots
    // are compared after, so the new picture repaints the pane alone.
    record_panel_before_change(hosted_panel(s), s.display_panel);
    s.shown_frame = std::make_shared<const std::vector<uint8_t>>(std::move(frame->outcome.pixels));
    keep_first_frame_thumbnail(s.frame_records, *s.shown_frame, request.width, request.height);
    ++p.frame_count;
    // A scripts-card tile may wait for the picture of its run.
    write_pending_script_thumb(s.scripts, window, thumb_window_of(s), {*s.shown_frame, request.width, request.height});
    SetPropW(window, L"Tarnwick.FrameShown", reinterpret_cast<HANDLE>(1));
    s.frame_width = int32_t(request.width);
    s.frame_height = int32_t(request.height);
    p.frame_camera = frame->camera;
    p.frame_camera_valid = true;
    p.frame_shown = true;
    p.frame_from_gpu = true;  // every frame the helper returns is drawn by its device
    p.missed_retries = 0;
    if (s.cannot_open_card.kind == PaneStatusCard::Loading && is_progress_text(s.progress_text)) {
        s.cannot_open_card.show(PaneStatusCard::None, u"");
        s.progress_text = nullptr;
    }
    // The card of a frame the graphics card did not draw goes with the first
    // frame drawn after it, also when the view has moved on meanwhile (a
    // turning or playing scene never shows the frame of the view it asks).
    if (s.cannot_open_card.kind == PaneStatusCard::CannotOpen && !p.helper_text.empty() &&
        s.cannot_open_card.message == utf8_to_utf16(p.helper_text))
        s.cannot_open_card.show(PaneStatusCard::None, u"");
    if (request.interactive) adapt_moving_samples(p, frame->render_ms, request.samples);
    // The first moving frame asked after an orbit press closes its probe.
    GrabProbe& probe = s.pointer.probe;
    if (request.interactive && probe.waiting && request.id > probe.after_request) {
        probe.waiting = false;
        probe.moved_frame_time = now_seconds();
        probe.moved_frame_ms = frame->render_ms;
        probe.moved_frame_samples = int32_t(request.samples);
        s.pointer.last_probe = probe;
        report_grab_wait(probe, false);
    }

    p.shown_key = request.key;
    if (frame->prepared_key != 0) {
        p.prepared_scene_id = request.scene_id;
        p.prepared_path = request.path;
        if (p.requested_key == request.key) p.requested_key = frame->prepared_key;
        p.shown_key = frame->prepared_key;
    }
    p.shown_revision = request.scene_revision;
    p.shown_content = request.scene_content;
    p.shown_playhead = request.playhead;
    if (outcome.unsettled) {
        // The helper asks for another pass of the same view.
        p.refine_pending = true;
        if (p.requested_key == p.shown_key) p.requested_key = 0;
        p.shown_key = 0;
    } else {
        p.refine_pending = false;
    }
    // A settled view: finished maps are installed, or the maps it needs
    // sharper are streamed.
    if (!request.interactive && !outcome.unsettled)
        settled_frame_shown(s.texture_stream, s.scene, s.objects, stream_subject(s), window,
                            {frame->camera, request.width, request.height});
    // Copies of the shown model stand in its pose from the next frame on.
    share_pose_with_copies(s, window);
    // A large model is drawn through its levels of detail: its chain is
    // asked for once a frame of it is on screen (the store builds it once).
    request_pane_chain(s.content_kind, s.file_path, s.scene);
    // What the helper left out of this frame, and the frame rate, reach the
    // panel's render line.
    refresh_render_info(render_info_facts(s), s.display_panel, int32_t(request.width), int32_t(request.height));
    if (s.content_kind == ContentKind::model) {
        mark_panel_changes(s.display_panel, s.captures.sprite, panel_layout_facts(s), window);
        invalidate_pane(s, window);
    } else {
        InvalidateRect(window, nullptr, FALSE);
    }
}

void report_grab_wait(const GrabProbe& probe, bool forced) {
    const double wait = (probe.moved_frame_time - probe.press_time) * 1000;
    if (!(wait >= 16.6) && !forced) return;
    const RequestTiming& t = probe.timing;
    TW_INFO("viewer: the model waited {:.0f} ms to answer a grab. In flight when it arrived: a {}-sample render that "
            "could yield to {}, which took {:.1f} ms and had the queue at {:#x} when it decided. Transport: noticing {} "
            "ms, stopping {} ms, draining {} ms, service gate {} ms, transport gate {} ms. Instants: paint->cancel "
            "{:.1f} ms, cancel->return {:.1f} ms, return->button {:.1f} ms, button->moved frame {:.1f} ms, of which "
            "the frame itself was {:.1f} ms at {} sample(s). The cursor had travelled {} px unseen (-1 means the "
            "instant never happened).",
            wait, t.samples, cancel_mode_name(t.cancel_mode), t.render_ms, uint32_t(t.queue_word), t.noticing_ms,
            t.stopping_ms, t.draining_ms, t.service_gate_ms, t.transport_gate_ms,
            elapsed_ms(t.paint_time, t.cancel_time), elapsed_ms(t.cancel_time, t.return_time),
            elapsed_ms(t.return_time, probe.press_time), elapsed_ms(probe.press_time, probe.moved_frame_time),
            probe.moved_frame_ms, probe.moved_frame_samples, probe.travel);
}

}  // namespace tarnwick::dopus
