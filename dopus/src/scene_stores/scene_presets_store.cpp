#include "tarnwick/viewer/scene_presets_store.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "tarnwick/composition/presets/preset_names.h"
#include "tarnwick/composition/presets/scene_presets.h"
#include "tarnwick/viewer/store_pruning.h"
#include "tarnwick/viewer/user_store.h"

namespace tarnwick::dopus {
namespace {

// The ids of one copy's setups that `kept` does not hold: no 0, no
// duplicates, and no more than one removal may name.
void collect_removed(const std::string& copy, const std::vector<ScenePreset>& kept, std::vector<uint64_t>& ids) {
    for (const ScenePreset& preset : read_preset_records(copy, presets_store_value_bound)) {
        if (ids.size() >= prune_id_limit) break;
        const bool still_there = std::any_of(kept.begin(), kept.end(), [&](const ScenePreset& k) {
            return same_preset_name(k.name, preset.name);
        });
        if (still_there) continue;
        const uint64_t id = preset_record_id(preset.name);
        if (id == 0 || std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        ids.push_back(id);
    }
}

}  // namespace

void register_preset_remover() {
    static std::once_flag once;
    std::call_once(once, [] { set_record_remover(UserStoreId::Presets, drop_presets_by_id); });
}

std::vector<ScenePreset> load_scene_presets() {
    try {
        const UserStoreText copies = read_user_store(presets_store_file, store_read_cap);
        // The LocalLow copy first: the reader keeps the first place of a
        // name and the last values, so a setup in both copies takes the
        // roaming copy's values.
        std::string joined = copies.fallback;
        if (!copies.roaming.empty()) {
            if (!joined.empty()) joined.push_back('\n');
            joined += copies.roaming;
        }
        return read_preset_records(joined, presets_store_value_bound);
    } catch (const std::exception&) {
        return {};
    }
}

bool prune_removed_presets(const std::string& saved_text) {
    try {
        const std::vector<ScenePreset> kept = read_preset_records(saved_text, presets_store_value_bound);
        const UserStoreText copies = read_user_store(presets_store_file, store_read_cap);
        std::vector<uint64_t> ids;
        collect_removed(copies.roaming, kept, ids);
        collect_removed(copies.fallback, kept, ids);
        if (ids.empty()) return true;
        register_preset_remover();
        return prune_user_store(UserStoreId::Presets, ids);
    } catch (const std::exception&) {
        return false;
    }
}

bool save_scene_presets(const std::vector<ScenePreset>& presets) {
    const std::string text = write_preset_records(presets, presets_store_value_bound);
    if (text.empty()) return false;
    if (!write_user_store(presets_store_file, StoreTransform([&](const std::string&) { return text; })))
        return false;
    return prune_removed_presets(text);
}

}  // namespace tarnwick::dopus
