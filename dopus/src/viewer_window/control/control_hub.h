// The control hub: with the viewer setting take_commands at 1, the process
// serves one pipe without an endpoint name, "\\.\pipe\Tarnwick.Control.<session>",
// and every call on it goes to the viewer window the user used last (the
// hub window, chosen by pick_active_viewer). The pipe is the control
// channel's own server: a DACL for the user alone, and callers of another
// user or session are refused before a call is read. A name that another
// process serves is never taken for ours: the hub retries for about a
// second while nothing changes, logs "control: take commands: <pipe> is held
// by another process" and does not take commands.
//
// One hub per process, made on first use and never freed. Taking and giving
// up the pipe runs on a detached job, at most one at a time; a second job
// watches viewer.ini's folder while the pipe is served and gives the pipe up
// when take_commands is no longer 1 ("control: no longer taking commands").
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer/activity.h"

namespace tarnwick::dopus {

struct ControlHub {
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> wanted{false};
    std::atomic<uint64_t> generation{0};
    std::atomic<bool> reconciling{false};
    std::atomic<bool> taking{false};
    // Touched only by the reconcile job, of which one runs at a time.
    platform::ControlServer server;
    // Replaced atomically; readers copy it with std::atomic_load.
    std::shared_ptr<platform::ActivityRing> ring;
    ActivityLog log;
    std::atomic<bool> watching{false};
    HANDLE wake = nullptr;  // manual reset: wakes the watcher when the hub stops
};

// The process's hub, made on first use.
ControlHub& control_hub();
// The hub's activity ring (empty until the pipe was first served).
std::shared_ptr<platform::ActivityRing> hub_activity_ring();

// Records whether the process wants to take commands and starts a
// reconcile job unless one runs (which then sees the new generation).
void set_taking_commands(bool wanted);
// The shared refresh: the wanted state set to 0 and the change counted, the
// reconcile job started unless one runs; it gives the pipe up until a
// choice of viewer (pick_active_viewer, a press) asks for it again.
void request_shared_refresh();
// The reconcile job's body: serves or stops the hub pipe until the wanted
// state stands still.
void reconcile_control_hub();
// Starts serving the hub pipe (up to 20 tries 50 ms apart while another
// process holds the name and the generation stands still).
void take_commands(ControlHub& hub, uint64_t generation);
// The hub server's handler: posts the call to the hub window; false when
// there is none or the post fails (the server then answers the call).
bool post_control_call(const std::shared_ptr<platform::ControlCall>& call);
// True while the hub pipe is served and `window` is the hub window.
bool window_takes_commands(HWND window);
// take_hub_on_press (declared in state/window_hooks.h) is here: a button
// press in a viewer window outside a preview pane makes it the hub window
// while viewer.ini (read at the press) has take_commands at 1.

class DisplayPanel;
// Whether the window's panel shows that it takes commands: never in a
// preview pane, else window_takes_commands.
bool hub_mark_for(bool in_preview_pane, HWND window);
// VWM_HUB_CHANGED: the panel's mark follows the hub, repainted (without
// erasing) only when it changed. `panel` is the window's display panel.
void on_hub_changed(bool in_preview_pane, DisplayPanel& panel, HWND window);

// Connects the hub to the viewer choice (pick_active_viewer); idempotent.
void install_control_hub();

}  // namespace tarnwick::dopus
