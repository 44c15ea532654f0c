/*
 * Keeps one process-wide list of viewer windows and the one chosen to take commands, all under a
 * single mutex. Leaving clears the choice when it falls on the departing window and reports that,
 * but picks no successor. Choosing is a separate step that takes the lock itself, so it is run
 * after a join or leave has returned.
 */
#include "viewer_window/state/neighbours.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "stores/settings_changes.h"

namespace tarnwick::dopus {

namespace {

struct LiveWindows {
    std::mutex mutex;
    std::vector<std::pair<HWND, bool>> windows;  // window, in a preview pane
    HWND active = nullptr;
};

// Allocated once and not deleted, so list and mutex outlive static destruction at process exit.
LiveWindows& live() {
    static LiveWindows* list = new LiveWindows;
    return *list;
}

}  // namespace

void join_live_viewers(HWND window, bool in_preview_pane) {
    LiveWindows& l = live();
    std::lock_guard lock(l.mutex);
    l.windows.emplace_back(window, in_preview_pane);
}

bool leave_live_viewers(HWND window) {
    LiveWindows& l = live();
    std::lock_guard lock(l.mutex);
    std::erase_if(l.windows, [&](const auto& e) { return e.first == window; });
    const bool was_active = l.active == window;
    if (was_active) l.active = nullptr;
    return was_active;
}

void choose_active_viewer_again() {
    // The published copy only: no file is read inside window creation or
    // destruction. Without a copy the commands stay where they are.
    ViewerSettings settings;
    const bool known = peek_viewer_settings(settings);
    LiveWindows& l = live();
    std::lock_guard lock(l.mutex);
    if (!known || settings.take_commands != 1) {
        l.active = nullptr;
        return;
    }
    l.active = nullptr;
    // Newest first: with A, B (preview pane) and C joined in that order, C is chosen; without C, B
    // is passed over for A.
    for (auto it = l.windows.rbegin(); it != l.windows.rend(); ++it)
        if (!it->second && IsWindow(it->first)) {
            l.active = it->first;
            break;
        }
}

int32_t live_viewer_count() {
    LiveWindows& l = live();
    std::lock_guard lock(l.mutex);
    return int32_t(l.windows.size());
}

}  // namespace tarnwick::dopus
