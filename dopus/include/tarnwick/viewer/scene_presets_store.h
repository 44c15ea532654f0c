// Loading and saving the scene presets through the user store (both the
// roaming and the LocalLow copy). Windows only: the user store is.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/composition/presets/preset_records.h"

namespace tarnwick::dopus {

// Both copies joined (the LocalLow copy first, so a setup in both takes its
// place from it and its values from the roaming copy) and read with the
// store's bound. Never fails: nothing readable gives an empty list; a
// LocalLow copy without a valid version line empties the list.
std::vector<ScenePreset> load_scene_presets();

// Writes the whole list into presets.ini, then removes from both copies
// every setup the list no longer holds. True when the list was written and
// every removal succeeded; the written file stays in every case.
bool save_scene_presets(const std::vector<ScenePreset>& presets);

// The removal step of saving: the ids of the setups of either copy that the
// text just saved does not hold (at most 256 a copy), handed to the store
// removal; true with nothing to remove.
bool prune_removed_presets(const std::string& saved_text);

// Installs drop_presets_by_id as the presets store's removal transform, for
// this process and the export agent alike. Saving installs it too.
void register_preset_remover();

}  // namespace tarnwick::dopus
