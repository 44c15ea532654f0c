#include "viewer_window/state/panel_stores.h"

namespace tarnwick::dopus {

std::vector<ScenePreset> presets_of_setups(const std::vector<NamedSetup>& setups) {
    std::vector<ScenePreset> out;
    out.reserve(setups.size());
    for (const NamedSetup& s : setups) out.push_back({s.name, s.lines});
    return out;
}

std::vector<NamedSetup> setups_of_presets(const std::vector<ScenePreset>& presets) {
    std::vector<NamedSetup> out;
    out.reserve(presets.size());
    for (const ScenePreset& p : presets) out.push_back({p.name, p.values});
    return out;
}

void connect_panel_stores(DisplayPanel& panel, ui::Host* host) {
    panel.write_setups = [host](const std::vector<NamedSetup>& setups) {
        return host && host->save_scene_presets(presets_of_setups(setups));
    };
    if (host) panel.set_setups(setups_of_presets(host->scene_presets()));
}

}  // namespace tarnwick::dopus
