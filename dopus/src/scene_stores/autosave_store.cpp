/*
 * Ties the autosave functions to one folder, "autosave" under the roaming store root; writing and
 * listing both look the folder up anew on each call.
 */
#include "tarnwick/viewer/autosave_store.h"

#include "tarnwick/composition/scene_files/autosave.h"
#include "tarnwick/viewer/user_store.h"

namespace tarnwick::dopus {

// Returns an empty string when there is no root or the lookup throws.
std::wstring autosave_folder() {
    try {
        const std::wstring root = roaming_store_root();
        return root.empty() ? std::wstring{} : root + L"\\autosave";
    } catch (...) {
        return {};
    }
}

std::wstring write_autosave(const SceneState& state, std::wstring_view scene_path, int64_t unix_seconds) {
    return write_autosave_in(autosave_folder(), state, scene_path, unix_seconds);
}

std::vector<std::wstring> list_autosaves() { return list_autosaves_in(autosave_folder()); }

}  // namespace tarnwick::dopus
