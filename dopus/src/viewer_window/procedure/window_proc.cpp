#include "viewer_window/state/window_proc.h"

#include "tarnwick/panels/display/model_size.h"
#include "tarnwick/viewer/help_resources.h"
#include "viewer_window/anim/light_drivers.h"
#include "viewer_window/sending/portfolio_card.h"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/script/script_inker.h"
#include "tarnwick/viewer/active_viewer.h"
#include "tarnwick/viewer/host.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/window_classes.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/mp4_writer.h"
#include "tarnwick/viewer_records/lists/window_values.h"
#include "tarnwick/viewer_records/templates/builtin_templates.h"
#include "viewer_window/capture/shot_runs.h"
#include "viewer_window/capture/sprite_sheets.h"
#include "viewer_window/capture/sprite_snap.h"
#include "viewer_window/cards/material_variants.h"
#include "viewer_window/cards/thumbnail_card.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/fullscreen/full_screen.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/gate/export_gate.h"
#include "viewer_window/image_actions/image_actions.h"
#include "viewer_window/inspection/close_timings.h"
#include "viewer_window/jobs/drain.h"
#include "viewer_window/live/live_viewers.h"
#include "viewer_window/open/open_messages.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/paint/frame_arrival.h"
#include "viewer_window/paint/gpu_frames.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/panel_raster.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/pane/sheet_playback.h"
#include "viewer_window/pane/volume_series.h"
#include "viewer_window/pane_menu/pane_menu.h"
#include "viewer_window/panel_actions/driven_presses.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/procedure/message_routes.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/panel_stores.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/state_faults.h"
#include "viewer_window/state/toolbar_icons.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/tasks/orphan_runs.h"
#include "viewer_window/timeline/track_rows_window.h"
#include "viewer_window/timers/frame_clock.h"
#include "viewer_window/timers/viewer_timers.h"
#include "viewer_window/verbs/control_files.h"
#include "viewer_window/verbs/control_verbs.h"

namespace tarnwick::dopus {

namespace {

std::atomic<uint32_t> g_state_faults{0};

constexpr int32_t kControlLookCapture = 8;

bool is_capture_progress(const char* text) {
    if (!text) return false;
    for (const char* known : {kBusyCapture, kBusyMovie, kBusySpriteSheet})
        if (text == known || std::strcmp(text, known) == 0) return true;
    return false;
}

// WM_NCCREATE: the record with every default, then the steps of creation
// that need the window, the record stored last (messages sent to the window
// before that find no state). False when the record could not be made.
bool create_state(HWND window, const CREATESTRUCTW* create) {
    // Runs left in the runs folder by a viewer process that ended are taken
    // up once per process, on a job of their own.
    resume_orphan_runs_once();
    const uint32_t flags = create ? uint32_t(reinterpret_cast<uintptr_t>(create->lpCreateParams)) : 0;
    ViewerState* state = nullptr;
    if (!(g_state_faults.load() & state_fault_allocation)) {
        try {
            state = new (std::nothrow) ViewerState(window, flags);
        } catch (...) {
            note_boundary_exception("viewer window creation", describe_current_exception().c_str());
            state = nullptr;
        }
    }
    if (!state) {
        TW_WARN("viewer: the window's state could not be made; the window is not created");
        return false;
    }
    state->load_progress.set_painter(&paint_load_progress, state);
    const auto started = std::chrono::steady_clock::now();
    ensure_icons(state->hwnd, state->icons_requested, state->icons_failed);
    ui::Host* host = ui::current_host();
    connect_panel_stores(
        state->display_panel, [host] { return host ? host->scene_presets() : std::vector<ScenePreset>(); },
        [host](const std::vector<ScenePreset>& presets) { return host && host->save_scene_presets(presets); });
    // A setup saved on the setups card keeps the view as the pane shows it.
    state->display_panel.setup_to_save = [state] { return setup_to_keep(*state); };
    connect_shot_templates(
        state->shots_card, builtin_templates(), [host] { return host ? host->shot_templates() : std::vector<ShotTemplate>(); },
        [host](const std::vector<ShotTemplate>& list) { return host && host->save_shot_templates(list); });
    state->display_panel.scripts_card_press = [state, window](int32_t id) {
        return scripts_card_status_after(*state, window, id);
    };
    connect_portfolio_card(state->display_panel);
    // The image panel's presses reach the picture pane's actions, and its
    // frames card's sliders the picture's sheet (one for every window of the
    // process).
    set_image_panel_actions({&apply_image_action, &sheet_sliders_moved});
    // The display panel's presses reach the panel-action dispatch; its first
    // showing reads the
    // galleries; its layouts note the sprite card, and its edits reach the
    // picked object's transform, the material variant and the sprite sheet
    // (one for every window).
    set_display_panel_actions({&apply_panel_press, &request_libraries_once, &sprite_card_facts,
                               &note_sprite_card, [](ViewerState& s, HWND w) {
                                   // A transform typed into the move card moves the picked object.
                                   apply_pick_card_transform(s, w);
                                   apply_material_variant(s.scene_state, s.scene, w,
                                                          s.content_kind == ContentKind::model,
                                                          s.display_panel.variant_choice);
                                   // The sprite card's values become the sheet's settings.
                                   adopt_sprite_card(s, w);
                                   // The shots card's turntable rows become the working template's.
                                   s.shots_card.take_turn_sliders();
                                   // The sprite lock turned on, or the sheet's directions or pitch changed.
                                   settle_sprite_lock(s.sprite_lock_key, s.view_cameras, sprite_lock_now(s), s.frame_loop,
                                                      s.pane_frame, w);
                               }});
    // The script editor colours twd text by the grammar's own words.
    state->display_panel.set_script_inker(&script::ink_script);
    // The viewpoint card's tiles are the view presets, by their names.
    std::vector<std::u16string> views;
    for (int32_t i = 0; i < kViewPresetCount; ++i) {
        const std::wstring_view name = view_preset_name(i);
        views.emplace_back(name.begin(), name.end());
    }
    state->display_panel.set_view_names(std::move(views));
    // A model whose file states no unit is measured in the one unit its size
    // makes plausible, marked as assumed.
    state->display_panel.unit_guess = [](double largest) { return guess_model_unit(largest); };
    // What the animation's keys and clock hand on to the folders above them
    // (one set for every window).
    set_anim_follow_ups({&sync_track_rows, &pose_scene_at_playhead, &show_sequence_frame, &press_driven_values});
    // The thumbnails card is offered by a host that lists files.
    refresh_thumbnail_card(state->display_panel);
    // "Open a model or an image" is offered by a host with an open dialog.
    state->display_panel.set_open_available(host && host->offers_open_file());
    // Whether MP4 can be recorded is asked once per process in the
    // background, so the record card knows before the user opens it.
    Mp4Writer::probe_async();
    state->creation_ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();

    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    // Outside a preview pane this also picks the active viewer again (from
    // the published settings copy: no file is read here).
    register_live_viewer(window, state->in_preview_pane);
    accept_dropped_files(window, state->in_preview_pane);
    return true;
}

// The control session at close: serving ends, and every caller still
// waiting (the look being captured, the calls queued, the calls waiting on a
// job) is answered with error 7.
void shut_down_control(ControlSession& c) {
    c.server.stop();
    c.activity.stop();
    c.log.stop();
    c.ring.reset();
    const auto closed = [] {
        return platform::make_control_answer(platform::ControlStatus(7), "the viewer closed");
    };
    if (c.look_call) c.look_call->answer(closed());
    c.look_call.reset();
    // The look's render stops; its late picture is freed undelivered.
    if (c.look_request.cancel) c.look_request.cancel->store(true);
    for (const auto& call : c.queue)
        if (call) call->answer(closed());
    c.queue.clear();
    for (const HeldEditAnswer& held : c.held_answers)
        if (held.call) held.call->answer(closed());
    c.held_answers.clear();
    for (ControlJob& job : c.jobs) {
        for (const auto& call : job.waiters)
            if (call) call->answer(closed());
        job.waiters.clear();
    }
}

// The pane reset a new decode runs too, as far as the window's teardown
// needs it: activities end, running captures and runs are told to stop, and
// what they carried is let go.
void reset_pane(ViewerState& s, HWND window) {
    s.activity_flag_a = 0;
    s.activity_flag_b = 0;
    s.shot_run_active = false;
    if (s.time_restore_pending) {
        s.time_restore_pending = 0;
        s.anim_time = s.time_to_restore;
    }
    s.capture_setup.setup_first.clear();
    s.capture_setup.setup_second.clear();
    if (s.shot_run_writer) {
        s.shot_run_writer->stop();
        s.shot_run_writer.reset();
    }
    ++s.shot_run_generation;
    s.shot_run_stopping = false;
    drop_shot_run(s.shot_run);
    s.capture_setup.run_list.clear();
    const bool capturing = s.recording_state || s.shot_movie_state || s.capture_job.state;
    if (capturing) {
        if (s.recording_state) s.recording_state->stop.store(true);
        if (s.shot_movie_state) {
            s.shot_movie_state->stop.store(true);
            s.shot_movie_state.reset();
        }
        s.capture_job.cancel();
        // A control look being captured gets an empty picture.
        if (s.capture_kind == kControlLookCapture && s.control && s.control->look_call) {
            platform::ControlAnswer empty;
            empty.body_kind = 3;
            s.control->look_call->answer(std::move(empty));
            s.control->look_call.reset();
        }
    }
    s.capture_kind = 0;
    if (s.control_job_wait.busy && s.control_job_wait.kind == 2)
        update_control_job(s, s.control_job_wait.job, 2, "the scene changed first");
    s.control_job_wait = {};
    s.recording_state.reset();
    KillTimer(window, kCaptureTimer);
    s.capture_text_a.clear();
    s.capture_text_b.clear();
    s.capture_text.clear();
    if (is_capture_progress(s.progress_text)) s.progress_text = nullptr;
}

// The steps of WM_NCDESTROY that end the record's activities, in order; each
// step is guarded so that a failing one still lets the record be freed.
void end_activities(ViewerState& s, HWND window) {
    auto step = [](const char* site, auto&& body) {
        try {
            body();
        } catch (...) {
            note_boundary_exception(site, describe_current_exception().c_str());
        }
    };
    static const char kJournal[] = "viewer close: journal";
    static const char kFullScreen[] = "viewer close: full screen";
    static const char kFrameLoop[] = "viewer close: frame loop";
    static const char kPane[] = "viewer close: pane reset";
    static const char kControl[] = "viewer close: control";
    static const char kSettings[] = "viewer close: settings";
    // A running journal gets the current state and its end line; the
    // writer finishes after the window has gone.
    step(kJournal, [&] { close_journal(s, nullptr, 0); });
    static const char kNotebook[] = "viewer close: notebook";
    // Unsaved notebook text is kept as a file of the scripts folder.
    step(kNotebook, [&] { keep_unsaved_notebook(s); });
    step(kFullScreen, [&] {
        if (s.full_screen_window) DestroyWindow(s.full_screen_window);
        s.full_screen_window = nullptr;
    });
    step(kFrameLoop, [&] {
        if (s.frame_loop.on) {
            s.frame_loop.on = false;
            if (s.frame_loop.pacer.retains() > 0) s.frame_loop.pacer.release();
        }
        // The pacer's worker leaves its wait now, before the record goes:
        // its timer is cancelled and its stop event set.
        timed_close_step(add_pacer_shutdown_time, [&] { s.frame_loop.pacer.stop(); });
    });
    step(kPane, [&] { reset_pane(s, window); });
    step(kControl, [&] {
        if (s.control) shut_down_control(*s.control);
    });
    // A decode still running finds the ticket no longer its own and drops
    // its result instead of storing it and posting.
    if (s.decode_slot) s.decode_slot->ticket.store(0);
    // The reads of pending additions stop decoding.
    if (s.add_box) s.add_box->closed.store(true);
    // The arrangement, the setup and a settings write still pending go to
    // their writers, whose jobs outlive the window.
    step(kSettings, [&] {
        timed_close_step(add_close_flush_time, [&] {
            flush_file_records(s, window);
            keep_records_past_close(s);
        });
    });
    KillTimer(window, kLoadProgressTimer);
    // Picks the active viewer again when this window was it.
    forget_live_viewer(window);
}

// The update region's rectangles, before BeginPaint validates it.
void collect_update_rects(ViewerState& s, HWND window) {
    s.update_rects.clear();
    s.paint_has_update_rects = false;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (!region) return;
    if (GetUpdateRgn(window, region, FALSE) > NULLREGION) {
        const DWORD bytes = GetRegionData(region, 0, nullptr);
        if (bytes >= sizeof(RGNDATAHEADER)) {
            std::vector<uint8_t> data(bytes);
            auto* rgn = reinterpret_cast<RGNDATA*>(data.data());
            if (GetRegionData(region, bytes, rgn) == bytes) {
                const auto* rects = reinterpret_cast<const RECT*>(rgn->Buffer);
                s.update_rects.assign(rects, rects + rgn->rdh.nCount);
            }
        }
    }
    DeleteObject(region);
    s.paint_has_update_rects = !s.update_rects.empty();
}

void destroy_state(HWND window) {
    RemovePropW(window, L"Tarnwick.FrameShown");
    RemovePropW(window, kFocusClaimLoggedProp);
    reset_panel_statistics();
    if (ViewerState* state = viewer_state_of(window)) {
        end_activities(*state, window);
        // Cleared first: a message the members' destructors cause (a child
        // window going away) must find no half-destroyed record.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        try {
            delete state;
        } catch (...) {
            note_boundary_exception("viewer close: state", describe_current_exception().c_str());
        }
    }
    drain_record_messages(window, &ViewerWndProc);
}

// WM_SIZE: the pane's follow-ups of a new size, the picture refitted, the
// resize settle timer, a full repaint.
LRESULT on_size(ViewerState* s, HWND window, LPARAM lparam) {
    if (s) {
        after_pane_resize(*s, int32_t(LOWORD(lparam)), int32_t(HIWORD(lparam)));
        if (!refit_image_to_pane(*s, window)) send_host_status(*s, window);
        s->dirty_rect = RECT{};
        s->dirty_rect_valid = false;
        start_resize_timer(s->pane_frame, window);
    }
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

// WM_ERASEBKGND: only the area the client grew beyond what was filled
// before, so that resizes do not flash.
LRESULT on_erase(ViewerState* s, HWND window, HDC dc) {
    RECT client{};
    if (!s || !dc || !GetClientRect(window, &client)) return 1;
    const uint32_t width = uint32_t(std::max<LONG>(client.right - client.left, 0));
    const uint32_t height = uint32_t(std::max<LONG>(client.bottom - client.top, 0));
    if (width == 0 || height == 0) return 1;
    if (width > s->background_width || height > s->background_height) {
        s->background_width = width;
        s->background_height = height;
        fill_pane_background(dc, LONG(width), LONG(height));
    }
    return 1;
}

// WM_PAINT: the update region's rectangles collected, the frame pacer's
// tick let go, then the pane's paint (its GPU path when the presenter takes
// the frame, else the CPU frame through the back buffer). Without a state
// the update region is only validated.
LRESULT on_paint(ViewerState* s, HWND window) {
    if (!s) {
        PAINTSTRUCT ps{};
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    // The drivers follow what moved since the last paint (an object dragged,
    // a light placed); what they change is painted now.
    run_drivers(*s, window);
    collect_update_rects(*s, window);
    s->frame_loop.pacer.tick_handled();
    paint_pane(*s, window);
    s->paint_has_update_rects = false;
    // The cells shown in the pane follow what was just painted.
    check_sprite_preview_key(s->captures.sprite, window, sprite_preview_key_due(*s));
    return 0;
}

// WM_COMMAND: an entry of the host's context menu runs its panel action.
LRESULT on_command(ViewerState* s, HWND window, WPARAM wparam, LPARAM lparam) {
    const UINT id = LOWORD(wparam);
    const int32_t action = s && id >= kMenuCommandBase ? take_menu_command(s->menu_open, s->menu_actions, id) : -1;
    if (action >= 0) {
        const bool changed = apply_panel_action(*s, window, action);
        InvalidateRect(window, nullptr, changed ? TRUE : FALSE);
        return 0;
    }
    return DefWindowProcW(window, WM_COMMAND, wparam, lparam);
}

// Messages 0x14 to 0x105.
LRESULT on_window_message(ViewerState* s, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ERASEBKGND: return on_erase(s, window, reinterpret_cast<HDC>(wparam));
    case WM_SETCURSOR:
        if (s && LOWORD(lparam) == HTCLIENT && set_pane_cursor(*s, window)) return 1;
        break;
    case WM_WINDOWPOSCHANGING:
        // While full screen the host's request is kept for the way back.
        if (s && lparam) keep_host_request(*s, s->saved_rect, *reinterpret_cast<WINDOWPOS*>(lparam));
        break;
    case WM_NCCREATE:
        if (!create_state(window, reinterpret_cast<const CREATESTRUCTW*>(lparam))) return FALSE;
        break;
    case WM_NCDESTROY:
        // A process may end soon after its last window: the movie encoder
        // probe must not be loading libraries then.
        Mp4Writer::wait_for_probe(10000);
        destroy_state(window);
        break;
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        if (s && on_key_message(*s, window, message, wparam, lparam)) return 0;
        break;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The messages after which an edit may have ended.
bool may_end_an_edit(UINT message) {
    switch (message) {
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_KEYUP:
    case WM_MOUSEWHEEL:
    case WM_COMMAND:
    case WM_CAPTURECHANGED:
    case kHostForwardedWheel: return true;
    default: return false;
    }
}

// The two steps after every message: the panel's pending repaint, and a
// history step once no drag runs (or once the pending pose solve lands).
void after_message(HWND window, UINT message) {
    if (message == WM_NCDESTROY) return;
    ViewerState* s = viewer_state_of(window);
    if (!s) return;
    // Each place apart: the paint composes each of the update region's
    // rectangles on its own.
    std::vector<RECT> pending;
    RECT grown{};
    if (take_panel_repaint_rects(hosted_panel(*s), s->display_panel, pending))
        for (const RECT& r : pending)
            if (grow_rect_by_one(r, grown)) InvalidateRect(window, &grown, FALSE);
    if (!may_end_an_edit(message) || s->panel_drag || s->pane_drag != 0) return;
    // A setting the input changed is written by the settings timer.
    note_settings_change(s->settings, s->settings_write_pending, shown_viewer_settings(*s), window);
    if (s->pose_solve.requested > s->pose_solve.applied)
        s->history_commit_pending = true;
    else
        commit_history_step(*s);
}

}  // namespace

void set_state_faults(uint32_t faults) { g_state_faults.store(faults); }

void fill_pane_background(HDC dc, LONG width, LONG height) {
    if (width <= 0 || height <= 0) return;
    HBRUSH brush = CreateSolidBrush(RGB(32, 32, 32));
    if (!brush) return;
    const RECT area{0, 0, width, height};
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

bool grow_rect_by_one(const RECT& in, RECT& out) {
    if (in.left >= in.right || in.top >= in.bottom) return false;
    out = RECT{in.left - 1, in.top - 1, in.right + 1, in.bottom + 1};
    return true;
}

LRESULT ViewerWndProcImpl(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != 0 && message == gate_message()) return answer_export_gate(window, wparam);
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        if (ViewerState* s = viewer_state_of(window)) take_hub_on_press(*s, window);
    }
    ViewerState* s = viewer_state_of(window);
    // From here on the window answers no other process (the export gate).
    if (message == WM_DESTROY && s) s->being_destroyed = true;
    // The window that takes commands lets go of them as its teardown
    // begins: a call arriving meanwhile goes to the window chosen instead.
    if (message == WM_DESTROY && is_hub_window(window)) viewer_activated(window, 0);
    if (is_private_message(message)) return route_private_message(s, window, message, wparam, lparam);
    if (message > WM_COMMAND) {
        if (message == WM_TIMER && s && run_viewer_timer(*s, window, wparam)) return 0;
        if (message == WM_DROPFILES) {
            if (s)
                files_dropped(*s, window, reinterpret_cast<HDROP>(wparam));
            else
                DragFinish(reinterpret_cast<HDROP>(wparam));
            return 0;
        }
        LRESULT result = 0;
        if (on_pointer_message(s, window, message, wparam, lparam, result)) return result;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (message == WM_COMMAND) return on_command(s, window, wparam, lparam);
    if (message >= WM_ERASEBKGND && message <= WM_SYSKEYUP)
        return on_window_message(s, window, message, wparam, lparam);
    if (message == WM_PAINT) return on_paint(s, window);
    if (message == WM_SIZE) return on_size(s, window, lparam);
    if (message == WM_CREATE && s) {
        // The opening road posts the settings seed here.
        LRESULT ignored = 0;
        handle_open_message(*s, window, message, wparam, lparam, ignored);
        request_help_catalogue(window, VWM_HELP_CATALOGUE);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Beside the procedure it tells by, so that the window's state (a lower
// library) needs nothing of the procedure's.
ViewerState* viewer_state_of(HWND window) {
    if (!window) return nullptr;
    // Only a window of the viewer's procedure keeps a record in its user data.
    if (GetClassLongPtrW(window, GCLP_WNDPROC) != reinterpret_cast<ULONG_PTR>(&ViewerWndProc)) return nullptr;
    return reinterpret_cast<ViewerState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK ViewerWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Nothing throws out of the window procedure: a message whose handling
    // throws is answered as the system would answer it, and the window stays
    // usable. The after-message steps are skipped for it.
    try {
        const LRESULT result = ViewerWndProcImpl(window, message, wparam, lparam);
        after_message(window, message);
        return result;
    } catch (...) {
        note_boundary_exception("viewer window procedure", describe_current_exception().c_str());
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tarnwick::dopus
