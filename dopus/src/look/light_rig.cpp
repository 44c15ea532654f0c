#include "tarnwick/look/light_rig.h"

#include "tarnwick/look/clamp.h"

namespace tarnwick::dopus {
namespace {

constexpr float half_pi = 1.5707964f;
constexpr float two_pi = 6.2831855f;
constexpr float four_pi = 12.566371f;

}  // namespace

void validate_light_rig(LightRigRecord& rig, int64_t gallery_entries) {
    bool any_on = false;
    for (RigLightOverride& light : rig.lights) {
        light.elevation = clamp_real(light.elevation, -half_pi, half_pi);
        light.distance = clamp_real(light.distance, 1.1f, 8);
        light.intensity = clamp_real(light.intensity, 0, 4096);
        light.size = clamp_real(light.size, 0.02f, 1);
        for (float& c : light.color) c = clamp_real(c, 0, 1);
        any_on = any_on || light.on;
    }
    if (rig.master && !any_on) rig.lights[0].on = true;
    if (rig.falloff > 3) rig.falloff = 0;
    if (rig.gobo_kind > uint32_t(GoboKind::Leaves)) rig.gobo_kind = 0;
    if (rig.gobo_kind != uint32_t(GoboKind::Picture)) rig.gobo_picture = 0;
    if (gallery_entries >= 0 && int64_t(rig.gobo_picture) > gallery_entries) rig.gobo_picture = 0;
    if (rig.gobo_kind == uint32_t(GoboKind::Picture) && rig.gobo_picture == 0) rig.gobo_kind = 0;
    rig.shadow_softness = clamp_real(rig.shadow_softness, 0.001f, 0.08f);
    rig.emissive_gain = clamp_real(rig.emissive_gain, 0.0625f, 1024);
    rig.gobo_scale = clamp_real(rig.gobo_scale, 0.1f, 8);
    rig.gobo_offset_u = clamp_real(rig.gobo_offset_u, -4, 4);
    rig.gobo_offset_v = clamp_real(rig.gobo_offset_v, -4, 4);
    rig.gobo_rotation = clamp_real(rig.gobo_rotation, 0, two_pi);
    rig.gobo_softness = clamp_real(rig.gobo_softness, 0, 1);
    rig.gobo_intensity = clamp_real(rig.gobo_intensity, 0.05f, 1);
    rig.gobo_phase = clamp_real(rig.gobo_phase, 0, four_pi);
    rig.gobo_repeat = clamp_real(rig.gobo_repeat, 0, 8);
    rig.gobo_border = clamp_real(rig.gobo_border, 0, 1);
}

}  // namespace tarnwick::dopus
