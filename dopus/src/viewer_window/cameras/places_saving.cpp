/*
 * Queues a copy of a capture's places on the writer kept for its path; the job's callback then
 * writes that copy once per key that is not empty. The state overload only gathers the path, key
 * and places for the other one.
 */
#include "viewer_window/cameras/places_saving.h"

#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/capture_places.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool save_places_under_keys(const std::wstring& path, const std::wstring& content_key, const CapturePlaces& places,
                            const SavePlaces& save) {
    bool saved = false, tried = false;
    for (const std::wstring* key : {&path, &content_key}) {
        if (key->empty()) continue;
        tried = true;
        // The save stands left of the `||` so that the second key is still written after the first
        // succeeded; one success is enough for true.
        saved = (save ? save(*key, places) : save_capture_places(*key, places)) || saved;
    }
    if (tried && !saved) TW_WARN("places: the places of a capture could not be saved");
    return saved;
}

// `writers` are the window's (state.place_writers).
bool save_places(const std::wstring& path, const std::wstring& content_key, const CapturePlaces& places,
                 LatestWriterMap<PlacesJob>& writers) {
    if (path.empty() || user_files_disabled()) return false;
    PlacesJob job{path, content_key, places};
    post_latest_counted(latest_writer_for(writers, path), std::move(job),
                        [](PlacesJob& j) { (void)save_places_under_keys(j.path, j.content_key, j.places); });
    // True means posted, not written: a failed write is not reported back here.
    return true;
}

bool save_places(const ViewerState& s, LatestWriterMap<PlacesJob>& writers) {
    return save_places(s.file_path, s.opening.content_key, s.handles.capture_places, writers);
}

}  // namespace tarnwick::dopus
