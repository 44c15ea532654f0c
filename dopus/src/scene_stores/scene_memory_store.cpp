/*
 * Keeps scene lines per scene path in one shared user store file. Saving rewrites the store text
 * through a transform, loading and counting read its roaming and fallback copies, and forgetting
 * prunes by an id derived from the path. Exceptions inside these operations become false, an empty
 * result or 0.
 */
#include "tarnwick/viewer/scene_memory_store.h"

#include <exception>
#include <mutex>

#include "tarnwick/composition/scene_files/scene_memory.h"
#include "tarnwick/viewer/store_pruning.h"
#include "tarnwick/viewer/user_store.h"

namespace tarnwick::dopus {

// Can be called repeatedly; the remover is installed once per process.
void register_scene_memory_remover() {
    static std::once_flag once;
    std::call_once(once, [] {
        set_record_remover(UserStoreId::Scenes, [](const std::string& text, std::span<const uint64_t> ids) {
            return prune_scene_memory_text(text, ids);
        });
    });
}

bool write_store(const SceneLines& lines, const std::wstring& path) {
    try {
        if (path.empty()) return false;
        const std::string key = narrow(path);
        const int64_t now = unix_seconds_now();
        // The new text is built from the old text handed to the callback, so the change is made to
        // the store's current content.
        return write_user_store(scene_memory_file, StoreTransform([&](const std::string& old_text) {
                                    return scene_memory_text(old_text, key, lines, now);
                                }));
    } catch (...) {
        return false;
    }
}

bool store_scene_state(const std::wstring& path, const SceneLines& lines) { return write_store(lines, path); }

SceneLines load_scene_memory(const std::wstring& path) {
    try {
        if (path.empty()) return {};
        const UserStoreText copies = read_user_store(scene_memory_file, store_read_cap);
        return choose_scene_memory(copies.roaming, copies.fallback, narrow(path));
    } catch (...) {
        return {};
    }
}

bool forget_scene_memory(const std::wstring& path) {
    try {
        if (path.empty()) return false;
        const uint64_t id = path_id(narrow(path));
        // An id of 0 is treated as no id, and nothing is pruned.
        if (id == 0) return false;
        // Has to precede the prune, which needs the remover for this store.
        register_scene_memory_remover();
        const uint64_t ids[] = {id};
        return prune_user_store(UserStoreId::Scenes, ids);
    } catch (...) {
        return false;
    }
}

size_t scene_memory_count() {
    try {
        const UserStoreText copies = read_user_store(scene_memory_file, store_read_cap);
        // Counts one copy only, the fallback just when the roaming text is empty, so records
        // present in both are not counted twice.
        return scene_memory_record_count(copies.roaming.empty() ? copies.fallback : copies.roaming);
    } catch (...) {
        return 0;
    }
}

}  // namespace tarnwick::dopus
