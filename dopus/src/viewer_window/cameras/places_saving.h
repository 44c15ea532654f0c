// The places of the shown capture written to the user's places store under
// both of its keys: the capture's path and the key naming its content, so
// that a copy under another name or in another folder finds them too.
#pragma once

#include <functional>
#include <string>

#include "viewer_records/capture/capture_records.h"

namespace tarnwick::dopus {

struct ViewerState;

// Stores `places` under each key that is not empty (the path first); true
// when some key took them. Logs WARN "places: the places of a capture could
// not be saved" when none did. `save` is save_capture_places by default.
using SavePlaces = std::function<bool(const std::wstring& key, const CapturePlaces& places)>;
bool save_places_under_keys(const std::wstring& path, const std::wstring& content_key, const CapturePlaces& places,
                            const SavePlaces& save = {});

// The places of one capture waiting to be saved.
struct PlacesJob {
    std::wstring path;
    std::wstring content_key;
    CapturePlaces places;
};

// After a place was added or removed: a copy of the window's places saved
// under the shown file's keys by the file's latest-wins writer, so a later
// list is never overwritten by an earlier one. False when no file is shown.
bool save_places(ViewerState& state);

}  // namespace tarnwick::dopus
