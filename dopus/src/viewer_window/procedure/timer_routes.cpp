// The window's timer and frame-tick routing: each WM_TIMER id and each
// VWM_FRAME_TICK goes to the subsystem it steps.
#include <algorithm>

#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/sprite_sheets.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/input/turntable.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/image_animation_timer.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/probe_pictures.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/pane/sheet_playback.h"
#include "viewer_window/pane/texture_stream.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/timers/frame_clock.h"
#include "viewer_window/timers/tick_bodies.h"
#include "viewer_window/timers/viewer_timers.h"

namespace tarnwick::dopus {
namespace {

// Timer 15. True when a new frame is due (the caller invalidates without
// erasing); keeps timer 15 armed only while the animation plays.
bool tick_image_animation(ViewerState& s, HWND window) {
    TickState& t = s.ticks;
    const double now = now_seconds();
    const double dt = t.image_anim_last > 0 ? now - t.image_anim_last : 0;
    t.image_anim_last = now;
    // A sprite sheet plays through its own player and shows its cells.
    if (sheet_loaded(s)) {
        const bool shown =
            tick_sheet(s, window, dt);
        update_image_animation_timer(s, window);
        return shown;
    }
    const bool changed = advance_image_animation(t.image_animation, dt);
    if (changed) {
        // The frame's picture is shown by the animated-picture layer, which
        // joins with its package; the pane repaints from the new frame.
        ++t.image_frames_shown;
        ++s.shown_image.generation;
    }
    update_image_animation_timer(s, window);
    return changed;
}

// One step of the view's motion; false (and nothing done) while the moving
// flag is clear.
bool view_motion_tick(ViewerState& s, HWND window) {
    if (!s.frame_loop.on) return false;
    const double now = now_seconds();
    const double dt = std::min(now - s.frame_loop.started, 0.25);
    s.frame_loop.started = now;
    // The turntable turns the orbit's target, then the walk, the glide, else
    // the shown camera's approach to its target; walk mode and the turntable
    // keep the loop running, and with nothing moving the loop ends.
    const bool turning = turntable_step(turntable_turn(s), s.handles, s.view_cameras, float(dt));
    const bool walked = walk_step(s.walk_ground.get(), s.pad_walk, s.view_cameras, window, float(dt));
    const bool gliding = s.glide.active;
    if (step_view_motion(s.scene, s.glide, s.view_cameras, s.frame_loop, window, float(dt)) ||
        walked || s.pad_walk.walk_on || turning) {
        // A glide that ended hands the frames on to the turntable, which it
        // held still, and tells the host the zoom it ended at.
        if (gliding && !s.glide.active) {
            if (wants_continuous_frames(s)) start_frame_loop(s.frame_loop, s.pane_frame, window);
            send_host_zoom(window, s);
        }
        return true;
    }
    stop_frame_loop(s.frame_loop);
    return true;
}

}  // namespace

bool run_viewer_timer(ViewerState& s, HWND window, UINT_PTR id) {
    switch (id) {
    case kResizeTimer:
        on_deferred_update_timer(window, s.pane_frame);
        return true;
    case kProbeMapTimer:
        if (take_probe_pictures(s.probes, s.image_panel, window))
            InvalidateRect(window, nullptr, FALSE);
        return true;
    case kSpritePreviewTimer:
        // The sprite card's preview, once the card and the pane have settled.
        sprite_preview_tick(s, window);
        return true;
    case kImageAnimationTimer:
        if (tick_image_animation(s, window)) InvalidateRect(window, nullptr, FALSE);
        return true;
    case kLoadProgressTimer:
        if (s.pending_open || (s.pane_renderer && s.pane_renderer->busy()))
            s.load_progress.tick(false);
        else
            KillTimer(window, kLoadProgressTimer);
        // While the first frame of a model is made, the card says what the
        // render worker is doing.
        if (!s.pending_open && s.pane_renderer && s.cannot_open_card.kind == PaneStatusCard::Loading) {
            const char* before = s.progress_text;
            set_busy_text(s.progress_text, s.cannot_open_card, s.pane_renderer->phase());
            if (s.progress_text != before) InvalidateRect(window, nullptr, FALSE);
        }
        return true;
    case kRigJobTimer:
        sync_rig_binding(s);
        return true;
    case kSceneAutosaveTimer:
        // The same clock keeps the shown file's setup once it changed.
        save_scene_memory_now(scene_memory_save(s), s.file_records, s.scene_record_writers, s.scene_memory_written,
                              s.scene_memory_writers);
        autosave_tick(s, window, int64_t(GetTickCount64()));
        // A look waiting for the streamer waits no longer than its bound.
        if (s.texture_stream.look_wait_since != 0) nudge_control_calls(window);
        return true;
    case kSettingsRetryTimer:
        flush_file_records(s, window);
        return true;
    case kRunStatusTimer:
        if (!update_run_status(s.queued_runs.get(), s.shot_run_active, s.ticks, s.shots_card, s.display_panel, window))
            KillTimer(window, kRunStatusTimer);
        return true;
    case kPanelTimer:
        on_panel_timer(hosted_panel(s), s.display_panel, s.image_panel, s.panel_timer_on, window);
        return true;
    case kCaretTimer:
        on_caret_timer(hosted_panel(s), s.caret_input_ms, s.display_panel, s.image_panel, s.caret_timer_on, window);
        return true;
    case kGalleryImportTimer:
        watch_environment_job(s, window);
        return true;
    case kScriptThumbTimer:
        script_thumb_tick(s.scripts, window, thumb_window_of(s), shown_thumb_picture(s));
        return true;
    default:
        return run_capture_timer(s, window, id);
    }
}

bool on_frame_tick(ViewerState& s, HWND window) {
    s.frame_loop.pacer.tick_handled();
    const bool moved = view_motion_tick(s, window);
    // A step of playback changes the pane's picture (asked for now, landing
    // later) and whatever the panel shows of the time: the pane repaints,
    // and of the panel only what it paints otherwise.
    const bool playing = s.ticks.playback.playing;
    if (playing && !moved) record_panel_before_change(hosted_panel(s), s.display_panel);
    // Each step's time shows its file of a volume series too (set_anim_time).
    const bool played = playback_tick(s, window);
    if (!s.frame_loop.on && !s.ticks.playback.playing &&
        adopt_streamed_maps(s.texture_stream, s.scene, s.objects, stream_subject(s), window) &&
        s.control && !s.control->queue.empty())
        nudge_control_calls(window);
    if ((moved || played) && may_repaint_now(s.in_preview_pane, s.file_path, s.ticks, window)) {
        if (moved || s.content_kind != ContentKind::model) {
            InvalidateRect(window, nullptr, TRUE);
        } else {
            mark_panel_changes(s.display_panel, s.captures.sprite, panel_layout_facts(s), window);
            invalidate_pane(s, window);
        }
        return true;
    }
    return false;
}

}  // namespace tarnwick::dopus
