/*
 * Holds a one-shot request for a thumbnail, armed when a file is shown and used up by the first
 * acceptable frame, and tests whether a window can be seen.
 */
#include "viewer_window/pane/pane_frames.h"

#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/viewer/recent_files.h"
#include "tarnwick/viewer/side_records.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void want_first_frame_thumbnail(PaneFrameRecords& r, const std::wstring& path) {
    r.thumbnail_wanted = !path.empty();
    r.thumbnail_path = path;
}

bool keep_first_frame_thumbnail(PaneFrameRecords& r, std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    // A frame refused here leaves the request standing for the next one.
    if (!r.thumbnail_wanted || r.thumbnail_path.empty() || width == 0 || height == 0 ||
        rgba.size() != size_t(width) * height * 4)
        return false;
    r.thumbnail_wanted = false;
    // The caller's span need not outlive this call, so the job gets its own copy, shared so that
    // copying the lambda does not copy the pixels.
    auto pixels = std::make_shared<const std::vector<uint8_t>>(rgba.begin(), rgba.end());
    // The picture is fitted, encoded and written off the UI thread; without
    // a worker the thumbnail is dropped.
    (void)run_detached([path = r.thumbnail_path, pixels, width, height] {
        save_history_thumbnail(path, *pixels, width, height);
    });
    return true;
}

bool window_shows(HWND window) {
    if (!window || !IsWindowVisible(window)) return false;
    HWND root = GetAncestor(window, GA_ROOT);
    return !root || !IsIconic(root);
}

}  // namespace tarnwick::dopus
