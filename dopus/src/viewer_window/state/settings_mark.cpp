// A setting changed: the window's pending mark and the settings timer that
// makes the write. It stands below every folder that changes a setting.
#include <windows.h>

#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

void mark_settings_dirty(bool& settings_write_pending, HWND window) {
    settings_write_pending = true;
    if (window) SetTimer(window, kSettingsRetryTimer, 400, nullptr);
}

}  // namespace tarnwick::dopus
