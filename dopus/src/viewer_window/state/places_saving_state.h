// The records the window state keeps for viewer_window/cameras/places_saving.h
// (the functions that act on them are declared there).
#pragma once

#include <functional>
#include <string>

#include "tarnwick/viewer_records/capture/capture_records.h"

namespace tarnwick::dopus {

// Stores `places` under each key that is not empty (the path first); true
// when some key took them. Logs WARN "places: the places of a capture could
// not be saved" when none did. `save` is save_capture_places by default.
using SavePlaces = std::function<bool(const std::wstring& key, const CapturePlaces& places)>;

// The places of one capture waiting to be saved.
struct PlacesJob {
    std::wstring path;
    std::wstring content_key;
    CapturePlaces places;
};

}  // namespace tarnwick::dopus
