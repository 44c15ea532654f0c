// The display panel's named setups, read from the host when the window is
// made and written back through the host whenever the panel changes them.
#pragma once

#include <vector>

#include "composition/presets/preset_records.h"
// The panel before the host: the host's namespace would hide the toolkit's
// from the panel's headers.
#include "panels/display/display_panel.h"
#include "services/host.h"

namespace tarnwick::dopus {

// The panel's list as the host's presets, and back.
std::vector<ScenePreset> presets_of_setups(const std::vector<NamedSetup>& setups);
std::vector<NamedSetup> setups_of_presets(const std::vector<ScenePreset>& presets);

// Installs the panel's setups writer over the host (false when there is
// none) and hands the panel the host's setups.
void connect_panel_stores(DisplayPanel& panel, ui::Host* host);

}  // namespace tarnwick::dopus
