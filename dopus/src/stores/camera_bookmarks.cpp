/*
 * Saves and loads the camera bookmarks of a file in an ini store shared by all files. A save with
 * at least one set slot rewrites the store text through a transform of the old text, while a save
 * with none prunes the file's record. Loading merges the roaming and fallback copies before it
 * picks out the slots for the path.
 */
#include "tarnwick/viewer/camera_bookmarks.h"

#include <mutex>

#include "tarnwick/viewer/store_pruning.h"
#include "tarnwick/viewer/user_store.h"

namespace tarnwick::dopus {
namespace {

constexpr const wchar_t* kStore = L"bookmarks.ini";

std::mutex& save_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

bool save_camera_bookmarks(std::wstring_view path, const BookmarkSlots& slots) {
    try {
        if (path.empty()) return false;
        const std::string utf8 = narrow(path);
        if (utf8.empty() || !store_value_is_clean(utf8)) return false;
        const int64_t now = unix_seconds_now();
        bool any = false;
        for (const CameraBookmark& slot : slots) any = any || slot.set;
        // Taken before the branch, so neither a write nor a prune from this function overlaps
        // another one in this process.
        std::lock_guard<std::mutex> hold(save_lock());
        if (any)
            return write_user_store(kStore, [&](const std::string& old) {
                return save_bookmarks_text(old, utf8, slots, now);
            });
        // With no slot set, the record is removed by its id instead of being stored empty; id 0
        // counts as failure.
        const uint64_t id = path_record_id_utf8(utf8);
        if (id == 0) return false;
        return prune_user_store(UserStoreId::Bookmarks, std::span<const uint64_t>(&id, 1));
    } catch (...) {
        return false;
    }
}

BookmarkSlots load_camera_bookmarks(std::wstring_view path) {
    try {
        if (path.empty()) return {};
        const UserStoreText text = read_user_store(kStore, store_read_cap);
        return read_bookmark_slots(merge_bookmark_texts(text.roaming, text.fallback, unix_seconds_now()),
                                   narrow(path));
    } catch (...) {
        return {};
    }
}

}  // namespace tarnwick::dopus
