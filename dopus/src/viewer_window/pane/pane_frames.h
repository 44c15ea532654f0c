// What the pane does with its presented frames and its per-file drafts: the
// first frame of a newly opened file becomes its recent-list thumbnail, the
// test whether the window can be seen, and the weight-paint draft and the
// override rig written through the file's latest-wins writers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "viewer_records/anim/rig_records.h"

namespace tarnwick::dopus {

struct ViewerState;

struct PaneFrameRecords {
    // The recent list wants the next presented frame as the thumbnail of
    // `thumbnail_path`.
    bool thumbnail_wanted = false;
    std::wstring thumbnail_path;
    // The drafts kept for the shown file and the file they belong to.
    std::wstring drafts_path;
    std::shared_ptr<const WeightPaintDraft> paint_draft;
};

// A file was shown: its first presented frame becomes its thumbnail (none
// for an empty path).
void want_first_frame_thumbnail(ViewerState& s, const std::wstring& path);
// Called with every presented pane frame (RGBA, rows top first): the first
// after a file was opened is written as its thumbnail on a detached job.
// True when the frame was taken.
bool keep_first_frame_thumbnail(ViewerState& s, std::span<const uint8_t> rgba, uint32_t width, uint32_t height);

// True when the window is visible and the top-level window holding it is
// not minimised.
bool window_shows(HWND window);

// With a file shown: keeps the draft and posts it to the file's draft
// writer (a newer post replaces one not yet written); without one the draft
// is let go.
void write_paint_draft(ViewerState& s, std::shared_ptr<const WeightPaintDraft> draft);
// With a file shown: keeps a copy of the rig as the override rig and posts
// it to the file's override-rig writer; without one it is dropped.
void write_override_rig(ViewerState& s, const RigAsset& rig);

}  // namespace tarnwick::dopus
