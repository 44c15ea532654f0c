// The places inside captures, kept per user in places.ini (both user-store
// roots; the text is tarnwick/viewer_records/capture/places_text.h). Plain
// synchronous calls without state between them: the viewer saves from a
// detached job and loads while it opens a file.
#pragma once

#include <string_view>

#include "tarnwick/viewer_records/capture/capture_records.h"

namespace tarnwick::dopus {

// The places stored under `key` (a capture's path, or the key naming its
// content), the roaming and LocalLow copies merged; no places and start -1
// for an empty key, nothing stored, or any failure.
CapturePlaces load_capture_places(std::wstring_view key);

// Stores `places` under `key`, first in the file, replacing what was stored
// under it; true when the file was written. False for an empty key (nothing
// touched) or when neither root accepted the file.
bool save_capture_places(std::wstring_view key, const CapturePlaces& places);

}  // namespace tarnwick::dopus
