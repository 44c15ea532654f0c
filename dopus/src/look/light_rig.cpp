#include "tarnwick/look/light_rig.h"

#include "tarnwick/look/clamp.h"

namespace tarnwick::dopus {
namespace {

float held(float v, RigRange r) { return clamp_real(v, r.lo, r.hi); }

}  // namespace

void validate_light_rig(LightRigRecord& rig, int64_t gallery_entries) {
    bool any_on = false;
    for (RigLightOverride& light : rig.lights) {
        light.elevation = held(light.elevation, rig_ranges::elevation);
        light.distance = held(light.distance, rig_ranges::distance);
        light.intensity = held(light.intensity, rig_ranges::intensity);
        light.size = held(light.size, rig_ranges::size);
        for (float& c : light.color) c = held(c, rig_ranges::colour);
        any_on = any_on || light.on;
    }
    if (rig.master && !any_on) rig.lights[0].on = true;
    if (rig.falloff > 3) rig.falloff = 0;
    if (rig.gobo_kind > uint32_t(GoboKind::Leaves)) rig.gobo_kind = 0;
    if (rig.gobo_kind != uint32_t(GoboKind::Picture)) rig.gobo_picture = 0;
    if (gallery_entries >= 0 && int64_t(rig.gobo_picture) > gallery_entries) rig.gobo_picture = 0;
    if (rig.gobo_kind == uint32_t(GoboKind::Picture) && rig.gobo_picture == 0) rig.gobo_kind = 0;
    rig.shadow_softness = held(rig.shadow_softness, rig_ranges::shadow_softness);
    rig.emissive_gain = held(rig.emissive_gain, rig_ranges::emissive_gain);
    rig.gobo_scale = held(rig.gobo_scale, rig_ranges::gobo_scale);
    rig.gobo_offset_u = held(rig.gobo_offset_u, rig_ranges::gobo_offset);
    rig.gobo_offset_v = held(rig.gobo_offset_v, rig_ranges::gobo_offset);
    rig.gobo_rotation = held(rig.gobo_rotation, rig_ranges::gobo_rotation);
    rig.gobo_softness = held(rig.gobo_softness, rig_ranges::gobo_softness);
    rig.gobo_intensity = held(rig.gobo_intensity, rig_ranges::gobo_intensity);
    rig.gobo_phase = held(rig.gobo_phase, rig_ranges::gobo_phase);
    rig.gobo_repeat = held(rig.gobo_repeat, rig_ranges::gobo_repeat);
    rig.gobo_border = held(rig.gobo_border, rig_ranges::gobo_border);
}

}  // namespace tarnwick::dopus
