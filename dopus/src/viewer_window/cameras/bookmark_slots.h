// The shown model's three camera bookmarks: a slot keeps the current view
// (the free camera's or the orbit's) and is written through the file's
// latest-wins bookmark writer; the bookmarks card names each slot.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tarnwick/stores/bookmark_text.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/state/content_kind.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct BookmarksJob;
struct CameraViewState;
struct OpenRecords;
struct ViewerState;

// Slot 0..2 takes the current view, only while a model file is shown: in
// free-camera mode the free camera's eye, yaw and pitch with the orbit
// values at their defaults, else the orbit's values with the free camera's
// at theirs; then the field of view, the named viewpoint (-1 for a free
// bookmark) and the projection. The three slots go to the file's bookmark
// writer and the card's names are refreshed. Logs "viewer: bookmark {}
// kept, free={}" with the 1-based slot. False when nothing was kept.
// `opening`, `writers` and `panel` are the window's (state.opening,
// state.bookmark_writers, state.display_panel).
// view_bookmark is the view as a bookmark with the shown model's path,
// none while no model file is shown; keep_camera_bookmark keeps it.
struct ViewBookmark {
    std::wstring model_path;
    CameraBookmark bookmark;
};
std::optional<ViewBookmark> view_bookmark(const ViewerState& s);
bool keep_camera_bookmark(OpenRecords& opening, LatestWriterMap<BookmarksJob>& writers, DisplayPanel& panel,
                          int32_t slot, const std::optional<ViewBookmark>& kept);

// The shown model's slots (`opening`'s) written under its content key too,
// through that key's writer: they were found under the model's path alone.
// Nothing without a content key or while the user's files are off.
void share_camera_bookmarks(const OpenRecords& opening, LatestWriterMap<BookmarksJob>& writers,
                            const std::wstring& model_path);

// Slot 0..2, when it is set and a model is shown, becomes the view: the
// bookmark's projection first, then its field of view; a free-camera
// bookmark glides the free camera to its eye and angles (the view leaves
// any named viewpoint); an orbit bookmark takes its orbit values and its
// named viewpoint (0..7, else none) and glides there, ending in the orbit
// camera, or in the free camera when that is on. Frames run on (the press
// that recalls it tells the host the zoom). Logs "viewer: bookmark {} recalled, free={}". False when
// nothing was recalled. It changes the window's camera view, display
// panel lens and projection, glide, view cameras and frame loop.
bool apply_camera_bookmark(ViewerState& s, HWND window, int32_t slot);

// The bookmark list's text of one slot: empty for an unused slot,
// "free  Y°/P°" for a free-camera bookmark, "Y°/P°  ·  Z.ZZx" for an orbit
// one (whole degrees, rounded).
std::wstring bookmark_readout(const CameraBookmark& bookmark);

// The bookmarks card's three recall buttons named from the shown model's
// slots (an unused slot reads "empty"); none while `kind` (the window's
// shown content) is no model. `opening` is the window's.
void refresh_bookmark_names(const OpenRecords& opening, ContentKind kind, DisplayPanel& panel);

}  // namespace tarnwick::dopus
