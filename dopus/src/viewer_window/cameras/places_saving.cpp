#include "viewer_window/cameras/places_saving.h"

#include <utility>

#include "base/detached_work.h"
#include "services/capture_places.h"
#include "tarnwick/base/log.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool save_places_under_keys(const std::wstring& path, const std::wstring& content_key, const CapturePlaces& places,
                            const SavePlaces& save) {
    bool saved = false, tried = false;
    for (const std::wstring* key : {&path, &content_key}) {
        if (key->empty()) continue;
        tried = true;
        saved = (save ? save(*key, places) : save_capture_places(*key, places)) || saved;
    }
    if (tried && !saved) TW_WARN("places: the places of a capture could not be saved");
    return saved;
}

bool save_places(ViewerState& s) {
    if (s.file_path.empty()) return false;
    return run_detached([path = s.file_path, key = s.opening.content_key, places = s.handles.capture_places] {
        (void)save_places_under_keys(path, key, places);
    });
}

}  // namespace tarnwick::dopus
