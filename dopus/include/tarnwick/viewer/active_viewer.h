// Choosing the stand-alone viewer that takes control commands, and the
// window-side face of the control hub that it hands the choice to.
//
// The choice reads only the published settings copy (tarnwick/viewer/settings_changes.h),
// never viewer.ini: it runs inside WM_NCCREATE and WM_NCDESTROY, where a
// window must not wait on the disk. When no copy is published yet, a
// detached job reads the settings (which publishes them) and chooses again.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

// What the choice needs of the process-wide control hub. Until the hub is
// installed, the choice keeps the chosen window in a process-wide slot of its
// own and taking commands is a no-op. Members may be called from any thread.
struct ControlHubSeam {
    void (*set_window)(HWND window) = nullptr;  // null: no window takes commands
    HWND (*window)() = nullptr;
    void (*take_commands)(bool on) = nullptr;   // start or stop taking commands
};
// Installs the hub; a seam with an empty member puts the built-in slot back.
void set_control_hub_seam(const ControlHubSeam& seam);

// The hub's current window (null when none).
HWND control_hub_window();
// True when the hub's current window is `window` (and it is not null).
bool is_hub_window(HWND window);

// While "take_commands" is 1 in the published settings, the last live viewer
// in list order that is outside a preview pane, has not let go of being
// active (viewer_activated with 0) and is still a window becomes the
// hub's window, the hub is asked to take commands (to stop when none passes)
// and every viewer outside a preview pane is told the hub changed; otherwise
// the hub's window is cleared and the hub asked to stop.
void pick_active_viewer();
// A press in `window` makes it the hub's window: taking commands is wanted
// and every viewer outside a preview pane is told the hub changed. The
// caller has checked that the window may take commands.
void claim_hub_window(HWND window);

}  // namespace tarnwick::dopus
