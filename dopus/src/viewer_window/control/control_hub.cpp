/*
 * Keeps one process-wide hub in step with the latest wish to serve the control pipe. A wish is
 * stored together with a new generation number, and a detached job serves or stops the pipe until
 * the generation it acted on is still the current one. While the pipe is served, a second detached
 * job watches the folder of viewer.ini. Calls from the pipe are posted to the window the hub holds
 * at that moment. Both jobs are claimed by compare-exchange on a flag, and each releases its flag
 * before looking again at the state, so that a late change is not lost.
 */
#include "viewer_window/control/control_hub.h"

#include <filesystem>
#include <string>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/viewer/active_viewer.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/live/live_viewers.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {
namespace {

// Twenty tries have nineteen pauses between them, so a name that stays held is given up after
// about 950 ms of sleeping.
constexpr int kTakeAttempts = 20;
constexpr DWORD kTakePauseMs = 50;

// The last-write time of viewer.ini, or a sentinel when it cannot be read.
uint64_t last_write_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return UINT64_MAX;
    return (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

void watch_viewer_settings() {
    ControlHub& hub = control_hub();
    const std::wstring ini = viewer_ini_path();
    if (ini.empty()) {
        hub.watching.store(false);
        return;
    }
    const std::wstring folder = std::filesystem::path(ini).parent_path().wstring();
    HANDLE change = FindFirstChangeNotificationW(folder.c_str(), FALSE,
                                                 FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME);
    if (change == INVALID_HANDLE_VALUE) {
        hub.watching.store(false);
        return;
    }
    // Read once the change handle is open, so a write after this read still signals the handle. If
    // the file cannot be read now, the first readable time counts as a change.
    uint64_t seen = last_write_of(ini);
    for (;;) {
        const HANDLE handles[2] = {hub.wake, change};
        const DWORD got = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (got == WAIT_OBJECT_0) {
            ResetEvent(hub.wake);
            // The claim is released before taking is read. If the pipe was taken again meanwhile,
            // start_watcher may have failed because watching was still true; this thread then sees
            // taking and claims the watch back. If both try at once, one exchange wins and one
            // watcher remains.
            hub.watching.store(false);
            bool expected = false;
            if (hub.taking.load() && hub.watching.compare_exchange_strong(expected, true)) continue;
            break;
        }
        if (got != WAIT_OBJECT_0 + 1) {
            hub.watching.store(false);
            break;
        }
        // Other files in the folder signal the handle too, so the file's own time decides. An
        // unreadable file, as while it is being replaced, leaves seen alone and waits for the next
        // signal.
        const uint64_t now = last_write_of(ini);
        if (now != UINT64_MAX && now != seen) {
            if (read_viewer_settings().take_commands != 1) pick_active_viewer();
            seen = now;
        }
        // The handle must be rearmed after each signal before it can report a further change.
        if (!FindNextChangeNotification(change)) {
            hub.watching.store(false);
            break;
        }
    }
    FindCloseChangeNotification(change);
}

void start_watcher(ControlHub& hub) {
    bool expected = false;
    // Without the wake event a watcher could not be told to end, so none is started.
    if (!hub.wake || !hub.watching.compare_exchange_strong(expected, true)) return;
    if (!run_detached(&watch_viewer_settings)) hub.watching.store(false);
}

// The seam the viewer choice calls.
void seam_set_window(HWND window) { control_hub().window.store(window); }
HWND seam_window() { return control_hub().window.load(); }
void seam_take_commands(bool on) { set_taking_commands(on); }

}  // namespace

ControlHub& control_hub() {
    // Never freed: detached jobs and pipe threads may still use it while
    // the process ends.
    static ControlHub* hub = [] {
        auto* made = new ControlHub;
        made->wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return made;
    }();
    return *hub;
}

std::shared_ptr<platform::ActivityRing> hub_activity_ring() { return std::atomic_load(&control_hub().ring); }

void set_taking_commands(bool wanted) {
    ControlHub& hub = control_hub();
    // The wish is stored before the generation is raised, and the job reads them in the opposite
    // order. A job that sees the new number therefore also sees this wish or a later one.
    hub.wanted.store(wanted);
    hub.generation.fetch_add(1);
    bool expected = false;
    if (!hub.reconciling.compare_exchange_strong(expected, true)) return;
    if (!run_detached(&reconcile_control_hub)) hub.reconciling.store(false);
}

void request_shared_refresh() { set_taking_commands(false); }

void reconcile_control_hub() {
    ControlHub& hub = control_hub();
    for (;;) {
        const uint64_t generation = hub.generation.load();
        const bool wanted = hub.wanted.load();
        if (wanted && !hub.server.serving()) {
            take_commands(hub, generation);
        } else if (!wanted && hub.server.serving()) {
            // Cleared before the server stops, so windows no longer count as taking commands
            // during the stop, and before the wake, so the watcher finds it false and ends.
            hub.taking.store(false);
            hub.server.stop();
            if (hub.wake) SetEvent(hub.wake);
            TW_INFO("control: no longer taking commands");
        }
        broadcast_hub_changed();
        // Released before the generation is compared. A wish that came earlier failed to claim the
        // job but shows up as a changed number here; one that comes later can start a job of its
        // own.
        hub.reconciling.store(false);
        if (hub.generation.load() == generation) return;
        bool expected = false;
        if (!hub.reconciling.compare_exchange_strong(expected, true)) return;  // another reconcile took over
    }
}

void take_commands(ControlHub& hub, uint64_t generation) {
    const std::string pipe = platform::control_pipe_name("");
    // The ring is made once and outlives later stops of the pipe, so its entries stay readable. If
    // it cannot be made, the pipe is served without it.
    if (!std::atomic_load(&hub.ring)) {
        std::unique_ptr<platform::ActivityRing> made = platform::ActivityRing::create(pipe);
        if (made) {
            std::shared_ptr<platform::ActivityRing> ring(std::move(made));
            hub.log.start(ring);
            std::atomic_store(&hub.ring, ring);
        }
    }
    for (int attempt = 1; attempt <= kTakeAttempts; ++attempt) {
        const int result = hub.server.start(pipe, &post_control_call);
        if (result == 0) {
            // Must be true before start_watcher runs, because a watcher that is just ending checks
            // it to decide whether to carry on.
            hub.taking.store(true);
            start_watcher(hub);
            TW_INFO("control: taking commands on {}", pipe);
            return;
        }
        // Only result 1, a name held elsewhere, is worth another try; other failures end the
        // attempt at once.
        if (result != 1) {
            TW_WARN("control: take commands: {} could not be opened", pipe);
            return;
        }
        // Another process serves the name: never ours, whatever answers on
        // it. Tried again while the wish stands still.
        if (hub.generation.load() != generation) return;
        if (attempt < kTakeAttempts) Sleep(kTakePauseMs);
    }
    TW_INFO("control: take commands: {} is held by another process", pipe);
}

bool post_control_call(const std::shared_ptr<platform::ControlCall>& call) {
    const HWND window = control_hub().window.load();
    if (!window || !call) return false;
    return post_shared_owner(window, VWM_CONTROL_CALL, call) == PostOutcome::posted;
}

void take_hub_on_press(const ViewerState& s, HWND window) {
    // Leaving early for the current hub window spares a read of the settings file on each press in
    // it.
    if (s.in_preview_pane || !window || is_hub_window(window)) return;
    // The file itself: another program may have turned commands on since
    // the settings were last published.
    if (read_viewer_settings().take_commands != 1) return;
    claim_hub_window(window);
}

bool window_takes_commands(HWND window) {
    const ControlHub& hub = control_hub();
    // The null test matters because the hub's own window starts as null and would otherwise equal
    // a null argument.
    return window != nullptr && hub.taking.load() && hub.window.load() == window;
}

bool hub_mark_for(bool in_preview_pane, HWND window) { return !in_preview_pane && window_takes_commands(window); }

void on_hub_changed(bool in_preview_pane, DisplayPanel& panel, HWND window) {
    if (panel.set_hub_mark(hub_mark_for(in_preview_pane, window))) InvalidateRect(window, nullptr, FALSE);
}

void install_control_hub() {
    ControlHubSeam seam;
    seam.set_window = &seam_set_window;
    seam.window = &seam_window;
    seam.take_commands = &seam_take_commands;
    set_control_hub_seam(seam);
}

}  // namespace tarnwick::dopus
