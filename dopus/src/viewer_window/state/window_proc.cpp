#include "viewer_window/state/window_proc.h"

#include <shellapi.h>

#include <cstring>
#include <new>

#include "tarnwick/base/log.h"
#include "viewer_window/paint/frame_arrival.h"
#include "viewer_window/paint/gpu_frames.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/timers/frame_clock.h"
#include "viewer_window/timers/viewer_timers.h"
#include "viewer_window/jobs/drain.h"
#include "viewer_window/jobs/messages.h"
#include "viewer_window/live/live_viewers.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/state_faults.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

std::atomic<uint32_t> g_state_faults{0};

const char* const kCaptureProgress = "Rendering the capture\xE2\x80\xA6";
const char* const kMovieProgress = "Writing the movie\xE2\x80\xA6";
const char* const kSpriteProgress = "Rendering the sprite sheet\xE2\x80\xA6";

constexpr int32_t kControlLookCapture = 8;

bool is_capture_progress(const char* text) {
    if (!text) return false;
    for (const char* known : {kCaptureProgress, kMovieProgress, kSpriteProgress})
        if (text == known || std::strcmp(text, known) == 0) return true;
    return false;
}

// WM_NCCREATE: the record with every default, then the steps of creation
// that need the window. False when the record could not be made.
bool create_state(HWND window, const CREATESTRUCTW* create) {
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
    const uint64_t started = GetTickCount64();
    state->load_progress.set_painter(&paint_load_progress, state);
    state->creation_ms = float(GetTickCount64() - started);

    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    // Outside a preview pane this also picks the active viewer again (from
    // the published settings copy: no file is read here).
    register_live_viewer(window, state->in_preview_pane);

    DragAcceptFiles(window, TRUE);
    const bool registered = GetPropW(window, L"OleDropTargetInterface") != nullptr;
    TW_INFO("viewer: drop target on {} {}", state->in_preview_pane ? "the preview pane" : "the viewer window",
            registered ? "registered" : "did not register");
    return true;
}

// The control session at close: serving ends, and every caller still
// waiting (the look being captured, the calls queued, the calls waiting on a
// job) is answered with error 7.
void shut_down_control(ControlSession& c) {
    c.server.stop();
    c.activity.stop();
    c.ring.reset();
    const auto closed = [] {
        return platform::make_control_answer(platform::ControlStatus(7), "the viewer closed");
    };
    if (c.look_call) c.look_call->answer(closed());
    c.look_call.reset();
    for (const auto& call : c.queue)
        if (call) call->answer(closed());
    c.queue.clear();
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
    if (s.control_job_wait.busy && s.control_job_wait.kind == 2 && s.control_job_wait.job)
        set_control_job_state(*static_cast<ControlJob*>(s.control_job_wait.job), 2, "the scene changed first");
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
    step(kJournal, [&] {
        s.journal_file.reset();
        s.journal_writer.reset();
    });
    step(kFullScreen, [&] {
        if (s.full_screen_window) DestroyWindow(s.full_screen_window);
        s.full_screen_window = nullptr;
    });
    step(kFrameLoop, [&] {
        if (!s.frame_loop_on) return;
        s.frame_loop_on = false;
        if (s.frame_pacer.retains() > 0) s.frame_pacer.release();
    });
    step(kPane, [&] { reset_pane(s, window); });
    step(kControl, [&] {
        if (s.control) shut_down_control(*s.control);
    });
    // A decode still running finds the ticket no longer its own and drops
    // its result instead of storing it and posting.
    if (s.decode_slot) s.decode_slot->ticket.store(0);
    step(kSettings, [&] {
        KillTimer(window, kSettingsRetryTimer);
        s.settings_write_pending = false;
    });
    KillTimer(window, kLoadProgressTimer);
    // Picks the active viewer again when this window was it.
    forget_live_viewer(window);
}

void destroy_state(HWND window) {
    RemovePropW(window, L"Tarnwick.FrameShown");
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

LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NCCREATE:
        if (!create_state(window, reinterpret_cast<const CREATESTRUCTW*>(lparam))) return FALSE;
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_NCDESTROY:
        destroy_state(window);
        return DefWindowProcW(window, message, wparam, lparam);
    default:
        break;
    }
    ViewerState* state = viewer_state_of(window);
    // No handler of a record message is here yet: its record is freed, with
    // or without a state.
    if (free_message_payload(message, wparam, lparam)) return 0;
    if (!state) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint_pane(*state, window);  // pane painting: viewer_window/paint
        return 0;
    case WM_SIZE:
        start_resize_timer(*state, window);  // pane painting: the frame stretches until timer 8
        break;
    case WM_TIMER:
        if (run_viewer_timer(*state, window, wparam)) return 0;  // pane timers: viewer_window/timers
        break;
    case VWM_PANE_FRAME:
        on_pane_frame(*state, window);  // pane painting: a model frame arrived
        return 0;
    case VWM_PRESENTER:
        on_presenter_lost(*state, window);  // pane painting: back to the CPU
        return 0;
    case VWM_FRAME_TICK:
        if (on_frame_tick(*state, window)) return 0;  // frame pacing: viewer_window/timers
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void set_state_faults(uint32_t faults) { g_state_faults.store(faults); }

LRESULT CALLBACK ViewerWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        return handle(window, message, wparam, lparam);
    } catch (...) {
        note_boundary_exception("viewer window procedure", describe_current_exception().c_str());
        if (message == WM_NCCREATE) return FALSE;
        return 0;
    }
}

}  // namespace tarnwick::dopus
