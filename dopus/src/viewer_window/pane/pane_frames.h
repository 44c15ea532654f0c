// What the pane does with its presented frames: the first frame of a newly
// opened file becomes its recent-list thumbnail; and the test whether the
// window can be seen. (The weight-paint draft and the override rig are
// written by the rig's own units.)
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tarnwick/viewer_records/anim/rig_records.h"
#include "viewer_window/state/pane_drafts_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// A file was shown: its first presented frame becomes its thumbnail (none
// for an empty path).
void want_first_frame_thumbnail(PaneFrameRecords& records, const std::wstring& path);
// Called with every presented pane frame (BGRA, rows top first): the first
// after a file was opened is written as its thumbnail on a detached job.
// True when the frame was taken.
bool keep_first_frame_thumbnail(PaneFrameRecords& records, std::span<const uint8_t> rgba, uint32_t width,
                                uint32_t height);

// True when the window is visible and the top-level window holding it is
// not minimised.
bool window_shows(HWND window);

}  // namespace tarnwick::dopus
