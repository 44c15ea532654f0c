/*
 * Keeps the saved places of a capture in "places.ini", under a key converted to UTF-8. Loading
 * merges the store's two copies before it looks the key up, and saving hands the store a function
 * that turns the old text into the new. Exceptions stop here: loading then gives empty places and
 * saving gives false.
 */
#include "tarnwick/viewer/capture_places.h"

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer_records/capture/places_text.h"

namespace tarnwick::dopus {

CapturePlaces load_capture_places(std::wstring_view key) {
    try {
        if (key.empty()) return {};
        const std::string utf8 = narrow(key);
        const UserStoreText copies = read_user_store(L"places.ini", store_read_cap);
        return find_capture_places(merge_place_records(copies.roaming, copies.fallback), utf8);
    } catch (...) {
        return {};
    }
}

bool save_capture_places(std::wstring_view key, const CapturePlaces& places) {
    try {
        if (key.empty()) return false;
        const std::string utf8 = narrow(key);
        // Read once, outside the callback, so the record's time does not depend on when the store
        // runs it.
        const int64_t stamp = unix_seconds_now();
        const bool written = write_user_store(L"places.ini", [&](const std::string& old_text) {
            return places_transform(old_text, utf8, places, stamp);
        });
        if (!written) TW_WARN("places: the places of a capture could not be saved");
        return written;
    } catch (...) {
        return false;
    }
}

}  // namespace tarnwick::dopus
