#include "tarnwick/composition/lights/setup_render.h"

#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/look/look.h"

namespace tarnwick::dopus {

void apply_setup_to_settings(const SceneState& state, wire::RenderSettings& settings) {
    apply_look(settings, state.look);
    apply_rig_to_settings(settings, state.rig);
    settings.exposure_ev = state.exposure_ev;
    settings.gamma = state.gamma;
    settings.tonemap_op = uint32_t(state.tone_operator);
    settings.channel_view = uint32_t(state.tone_channel);
    settings.display_mode = state.display_mode;
    if (state.env_id > 0) settings.env_id = uint32_t(state.env_id - 1);
}

std::array<wire::LightRecord, wire::RIG_LIGHT_COUNT> setup_lights(const SceneState& state, const Scene& scene) {
    auto lights = wire::default_light_rig();
    const auto rig = make_setup_light(state.rig, scene.bounds, scene.z_up != 0);
    for (size_t i = 0; i < rig.size() && i < lights.size(); ++i) lights[i] = rig[i];
    return lights;
}

}  // namespace tarnwick::dopus
