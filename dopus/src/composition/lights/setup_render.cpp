#include "tarnwick/composition/lights/setup_render.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/look/look.h"

namespace tarnwick::dopus {

void apply_setup_to_settings(const SceneState& state, wire::RenderSettings& settings) {
    apply_look(settings, state.look);
    // The environment turned about the up axis (a turntable adds its own turn later).
    settings.env_yaw = std::isfinite(state.env_yaw) ? state.env_yaw : 0;
    apply_rig_to_settings(settings, state.rig);
    settings.shadowed_lights_max = std::min<uint32_t>(state.shadowed_lights, wire::MAX_SHADOWED_LIGHTS);
    // Bit 0: shadows are on; bits 1 and 2: the softening level, Off, Main,
    // Distance or All.
    settings.shadow_flags = 2 * std::min<uint32_t>(state.soft_moving, 3) + (settings.shadow_samples != 0 ? 1 : 0);
    settings.exposure_ev = state.exposure_ev;
    settings.gamma = state.gamma;
    settings.tonemap_op = uint32_t(state.tone_operator);
    settings.channel_view = uint32_t(state.tone_channel);
    settings.display_mode = state.display_mode;
    if (state.env_id > 0) settings.env_id = uint32_t(state.env_id - 1);
    apply_floor_to_settings(state, settings);
}

void apply_floor_to_settings(const SceneState& state, wire::RenderSettings& settings) {
    // Bits 5 and 6 ask for the ground with the presentation floor; the grid
    // (bit 7) is the look's.
    constexpr uint32_t floor_bits = (1u << 5) | (1u << 6);
    settings.flags = state.floor_on ? settings.flags | floor_bits : settings.flags & ~floor_bits;
    settings.floor_id = state.floor_material <= uint32_t(wire::Floor_Material::Carpet) ? state.floor_material : 0;
    settings.floor_user_hash = state.floor_user_hash;
    // A scale of 1 (the panel's start) draws the picture at its own size, as
    // 0 does: both ask for it as 0, so that the two make one request.
    const float scale = state.floor_scale;
    settings.floor_scale = scale > 0 && scale != 1 && std::isfinite(scale) ? scale : 0;
    settings.floor_offset_u = state.floor_offset_u;
    settings.floor_offset_v = state.floor_offset_v;
    settings.floor_rotation = state.floor_rotation;
    settings.floor_height = state.floor_height;
}

std::array<wire::LightRecord, wire::RIG_LIGHT_COUNT> setup_lights(const SceneState& state, const Scene& scene) {
    auto lights = wire::default_light_rig();
    const auto rig = make_setup_light(state.rig, scene.bounds, scene.z_up != 0);
    for (size_t i = 0; i < rig.size() && i < lights.size(); ++i) lights[i] = rig[i];
    return lights;
}

}  // namespace tarnwick::dopus
