#include "viewer_window/state/message_routes.h"

#include <chrono>
#include <memory>
#include <string>

#include "files/file_io.h"
#include "stores/settings_changes.h"
#include "stores/viewer_settings.h"
#include "tarnwick/base/log.h"
#include "viewer_window/control/control_session.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/jobs/messages.h"
#include "viewer_window/jobs/records_in_flight.h"
#include "viewer_window/live/active_viewer.h"
#include "viewer_window/state/guarded_text.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {
namespace {

using ControlCallBox = std::shared_ptr<platform::ControlCall>;

constexpr UINT kStateQuery = 0x1400;
constexpr UINT kSwallowedInspection = 0x140B;
constexpr UINT kLastInspection = 0x140F;
constexpr UINT kFirstAutomation = 0x1440;
constexpr UINT kLastAutomation = 0x1446;
constexpr UINT kPanelParity = VWM_PANEL_PARITY;
constexpr UINT kFirstHostMessage = 0x8F06;
constexpr UINT kLastHostMessage = 0x8F2A;

// The ids whose lParam is a record of an in-process sender, valid for the
// call only.
bool is_request(UINT message) {
    return (message >= kStateQuery && message <= kLastInspection) ||
           (message >= kFirstAutomation && message <= kLastAutomation) || message == kPanelParity ||
           message == VWM_START_CONTROL || message == VWM_START_JOURNAL;
}

LRESULT pass_on(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

bool ends_with_ascii_nocase(const std::wstring& text, const wchar_t* tail) {
    const size_t n = wcslen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        wchar_t a = text[text.size() - n + i], b = tail[i];
        if (a >= L'A' && a <= L'Z') a = wchar_t(a - L'A' + L'a');
        if (b >= L'A' && b <= L'Z') b = wchar_t(b - L'A' + L'a');
        if (a != b) return false;
    }
    return true;
}

// --- the control channel ---

void answer_not_serving(const ControlCallBox& call) {
    if (call) call->answer(platform::make_control_answer(platform::ControlStatus(9), "this window does not serve"));
}

// A call handed to the window (or none: only the queue runs). Calls run
// while the window is ready; the rest wait in the session's queue.
void control_offer(ViewerState& s, HWND window, ControlCallBox call) {
    run_control_queue(
        *s.control, std::move(call), [&s] { return s.ready; },
        [&s, window](const ControlCallBox& c) { perform_control_call(s, window, c); }, [] {});
}

LRESULT on_control_call(ViewerState* s, HWND window, LPARAM lparam) {
    std::unique_ptr<ControlCallBox> box = take_record<ControlCallBox>(VWM_CONTROL_CALL, lparam);
    ControlCallBox call = box ? std::move(*box) : nullptr;
    if (call) {
        if (s && !s->control && is_hub_window(window)) open_control_session(s->control, nullptr, {});
        if (s && s->control)
            control_offer(*s, window, std::move(call));
        else
            answer_not_serving(call);
    } else if (s && s->control) {
        control_offer(*s, window, nullptr);
    }
    return 0;
}

LRESULT on_start_control(ViewerState* s, HWND window, LPARAM lparam) {
    auto* request = reinterpret_cast<StartControlRequest*>(lparam);
    if (!s || !request) return 0;
    ControlSessionHooks hooks;
    hooks.on_call = [window](const ControlCallBox& call) {
        return post_shared_owner(window, VWM_CONTROL_CALL, call) == PostOutcome::posted;
    };
    return start_control_session(s->control, *request, hooks) ? 1 : 0;
}

LRESULT on_start_journal(ViewerState* s, HWND window, LPARAM lparam) {
    if (!s || !lparam || s->journal_file) return 0;
    // The sender's record, checked in flight: a path it made.
    const std::wstring path(reinterpret_cast<const wchar_t*>(lparam));
    if (path.empty()) return 0;
    return start_journal(*s, window, path) ? 1 : 0;
}

// --- settings ---

LRESULT on_settings_seed(ViewerState* s, HWND window, LPARAM lparam) {
    std::unique_ptr<ViewerSettings> seed = take_record<ViewerSettings>(VWM_SETTINGS_SEED, lparam);
    // A second seed, or one that finds no window state, is only freed.
    if (!s || !seed || s->ready) return 0;
    const auto started = std::chrono::steady_clock::now();
    apply_settings_seed(*s, window, *seed);
    s->ready = true;
    s->creation_ms += std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
    run_parked_open(*s, window);
    if (s->control && !s->control->queue.empty()) control_offer(*s, window, nullptr);
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

LRESULT on_settings_write_failed(ViewerState* s, HWND window, LPARAM lparam) {
    std::unique_ptr<ViewerSettings> unsaved = take_record<ViewerSettings>(VWM_SETTINGS_WRITTEN, lparam);
    if (!s || !unsaved) return 0;
    TW_WARN("viewer: viewer.ini could not be written; trying again");
    s->unsaved_settings = std::move(unsaved);
    s->settings_write_pending = true;
    SetTimer(window, kSettingsRetryTimer, 400, nullptr);
    return 0;
}

// --- the host's load message ---

LRESULT on_host_load(ViewerState* s, HWND window, LPARAM lparam) {
    if (!s || !lparam) return 0;
    // The path is the sender's; from another process the pointer means
    // nothing here and may point anywhere.
    std::wstring path;
    if (!read_guarded_wide_text(lparam, path)) {
        TW_WARN("viewer: DVPLUGINMSG_LOADW refused: its path could not be read");
        return 0;
    }
    if (path.empty()) return 0;
    bool started = false;
    if (ends_with_ascii_nocase(path, L".twds")) {
        // A script's failures arrive later, with its read.
        open_script_file(*s, window, path);
        started = true;
    } else if (ends_with_ascii_nocase(path, L".twscene")) {
        started = open_scene_path(*s, window, path);
    } else {
        OpenOptions options;  // keep_channels 0, finish_outgoing 1, 1, 1, transient 0, 0
        started = open_file(*s, window, path.c_str(), options);
    }
    TW_INFO("viewer: DVPLUGINMSG_LOADW {} -> {}", printable_path(path.c_str()), started ? "started" : "refused");
    InvalidateRect(window, nullptr, TRUE);
    return started ? 1 : 0;
}

// --- the record messages without a handler of their own yet ---

LRESULT free_record_message(UINT message, WPARAM wparam, LPARAM lparam) {
    free_message_payload(message, wparam, lparam);
    return 0;
}

}  // namespace

bool is_private_message(UINT message) {
    return (message >= kStateQuery && message <= kLastViewerMessage) || message >= kHostLoadMessage;
}

LRESULT route_private_message(ViewerState* s, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A request's record is believed only while its in-process sender's
    // call runs; any other lParam is answered as no record.
    if (is_request(message) && lparam && !request_in_call(message, lparam)) return 0;
    switch (message) {
    case VWM_CONTROL_CALL: return on_control_call(s, window, lparam);
    case VWM_SETTINGS_SEED: return on_settings_seed(s, window, lparam);
    case VWM_SETTINGS_WRITTEN: return on_settings_write_failed(s, window, lparam);
    case VWM_START_CONTROL: return on_start_control(s, window, lparam);
    case VWM_START_JOURNAL: return on_start_journal(s, window, lparam);
    case kHostLoadMessage: return on_host_load(s, window, lparam);
    case kSwallowedInspection:
    case VWM_WEIGHT_VIEW_READY:
        // Nothing to do here: the procedure's after-message step repaints
        // the panel's dirty rectangle.
        return 0;
    default: break;
    }
    if (carries_record(message)) return free_record_message(message, wparam, lparam);
    if (!s) return pass_on(window, message, wparam, lparam);
    switch (message) {
    case VWM_FRAME_TICK: on_frame_tick(*s, window); return 0;
    case VWM_PANE_FRAME: on_pane_frame(*s, window); return 0;
    case VWM_DECODED: adopt_decoded(*s, window); return 0;
    case VWM_COMPOSED: compose_landed(*s, window); return 0;
    case VWM_PANEL_TEXT_READY:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case VWM_PRESENTER:
        // The GPU device was lost: the window paints on the CPU from now on.
        s->presenter.stop();
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case VWM_MARK_CLEARED:
        if (wparam == 1)
            TW_INFO("shell: cleared the downloaded mark, so Explorer will preview it now");
        else
            TW_WARN("shell: could not clear the downloaded mark");
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    default: break;
    }
    LRESULT result = 0;
    if (is_request(message) || (message >= kFirstHostMessage && message <= kLastHostMessage)) {
        if (on_host_message(s, window, message, wparam, lparam, result)) return result;
    }
    return pass_on(window, message, wparam, lparam);
}

bool start_settings_seed(HWND window) {
    // The window waits for its seed before it opens anything: a read that
    // fails still sends one, with the defaults.
    if (start_record_job<ViewerSettings>(
            window, VWM_SETTINGS_SEED, [] { return std::make_unique<ViewerSettings>(read_viewer_settings()); },
            [](const std::string&) { return std::make_unique<ViewerSettings>(); }))
        return true;
    post_record(window, VWM_SETTINGS_SEED, std::make_unique<ViewerSettings>(), RecordRetry{1});
    return false;
}

}  // namespace tarnwick::dopus
