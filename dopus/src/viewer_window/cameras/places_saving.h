// The places of the shown capture written to the user's places store under
// both of its keys: the capture's path and the key naming its content, so
// that a copy under another name or in another folder finds them too.
#pragma once

#include <functional>
#include <string>

#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/state/places_saving_state.h"

namespace tarnwick::dopus {

struct ViewerState;

bool save_places_under_keys(const std::wstring& path, const std::wstring& content_key, const CapturePlaces& places,
                            const SavePlaces& save = {});

// After a place was added or removed: a copy of the window's places saved
// under the shown file's keys by the file's latest-wins writer, so a later
// list is never overwritten by an earlier one. False when no file is shown.
bool save_places(const ViewerState& state, LatestWriterMap<PlacesJob>& writers);
// The same for `places` of the file at `path` (empty: none shown) whose
// content is named `content_key`.
bool save_places(const std::wstring& path, const std::wstring& content_key, const CapturePlaces& places,
                 LatestWriterMap<PlacesJob>& writers);

}  // namespace tarnwick::dopus
