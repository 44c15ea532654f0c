/*
 * Derives a numeric id from a preset's name and removes presets from a stored text by such ids.
 * Deletion recomputes the id from each record's name, so a change to the cleaning or folding
 * changes which records a caller's ids hit.
 */
#include "tarnwick/composition/presets/scene_presets.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "tarnwick/composition/presets/preset_names.h"
#include "tarnwick/composition/presets/preset_records.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::dopus {

uint64_t preset_record_id(std::u16string_view name) {
    const std::u16string clean = clean_preset_name(name);
    if (clean.empty()) return 0;
    std::string bytes = utf16_to_utf8(clean);
    // Folding A to Z gives names that differ only in ASCII case one id.
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return wire::fnv1a64(wire::FNV_OFFSET_BASIS, bytes.data(), bytes.size());
}

std::string drop_presets_by_id(const std::string& text, std::span<const uint64_t> ids) {
    try {
        std::vector<ScenePreset> presets = read_preset_records(text, presets_store_value_bound);
        const size_t before = presets.size();
        std::erase_if(presets, [&](const ScenePreset& preset) {
            const uint64_t id = preset_record_id(preset.name);
            // 0 stands for a name that cleans to nothing; such a record stays even if ids holds 0.
            return id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end();
        });
        if (presets.size() == before) return {};
        return write_preset_records(presets, presets_store_value_bound);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tarnwick::dopus
