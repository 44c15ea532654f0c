/*
 * Supplies ready-made setups of three lights each and repairs a light rig record in place. The
 * setups are constants written in degrees and turned into radians while the table is built. The
 * repair first holds each light's numbers to the limits in rig_ranges, then settles the fields
 * that depend on one another: the lights against the master switch, and the gobo's kind against
 * its picture. The two halves share no state, and the setups do not pass through the repair here.
 */
#include "tarnwick/look/light_rig.h"

#include "tarnwick/look/clamp.h"

namespace tarnwick::dopus {
namespace {

float held(float v, RigRange r) { return clamp_real(v, r.lo, r.hi); }

constexpr float kDegree = 0.017453292f;

// Angles come in as degrees and are stored as radians, so an azimuth of 225 is kept as about
// 3.927. Distance, intensity, size and colour are stored as given, without being held to
// rig_ranges.
RigLightOverride setup_light(bool on, float az, float el, float dist, float intensity, float size, float r, float g,
                       float b) {
    RigLightOverride l;
    l.on = on;
    l.azimuth = az * kDegree;
    l.elevation = el * kDegree;
    l.distance = dist;
    l.intensity = intensity;
    l.size = size;
    l.color[0] = r, l.color[1] = g, l.color[2] = b;
    return l;
}

}  // namespace

const std::array<LightingSetup, 6>& lighting_setups() {
    // Built once, on the first call, and constant afterwards, so the returned reference stays good
    // for later callers. A light that a setup leaves off still carries full values, which it shows
    // if it is switched on later.
    static const std::array<LightingSetup, 6> setups = {{
        {u"three-point",
         {setup_light(true, 225, 35, 3, 1, 0.18f, 1, 0.93f, 0.84f), setup_light(true, 130, 12, 4, 0.38f, 0.55f, 0.78f, 0.87f, 1),
          setup_light(true, 25, 40, 3.5f, 0.55f, 0.15f, 1, 0.78f, 0.52f)}},
        {u"rembrandt",
         {setup_light(true, 220, 52, 2.8f, 1.1f, 0.1f, 1, 0.93f, 0.84f), setup_light(true, 145, 8, 4.5f, 0.14f, 0.6f, 0.78f, 0.87f, 1),
          setup_light(false, 30, 35, 3.5f, 0.45f, 0.15f, 1, 0.78f, 0.52f)}},
        {u"butterfly",
         {setup_light(true, 180, 62, 2.6f, 1.1f, 0.14f, 1, 0.93f, 0.84f), setup_light(true, 180, 5, 3.2f, 0.3f, 0.7f, 1, 1, 1),
          setup_light(false, 0, 40, 3.5f, 0.5f, 0.15f, 1, 0.78f, 0.52f)}},
        {u"split",
         {setup_light(true, 270, 12, 3, 1.1f, 0.1f, 1, 1, 1), setup_light(false, 90, 10, 4, 0.2f, 0.6f, 0.78f, 0.87f, 1),
          setup_light(false, 0, 35, 3.5f, 0.5f, 0.15f, 1, 0.78f, 0.52f)}},
        {u"rim",
         {setup_light(true, 180, 25, 3.6f, 0.3f, 0.4f, 1, 1, 1), setup_light(true, 55, 30, 3.2f, 0.95f, 0.12f, 1, 0.78f, 0.52f),
          setup_light(true, 305, 30, 3.2f, 0.95f, 0.12f, 0.78f, 0.87f, 1)}},
        {u"product",
         {setup_light(true, 205, 48, 3.2f, 0.8f, 0.65f, 1, 1, 1), setup_light(true, 155, 38, 3.6f, 0.6f, 0.65f, 1, 1, 1),
          setup_light(true, 0, 28, 3.4f, 0.45f, 0.3f, 1, 1, 1)}},
    }};
    return setups;
}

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
    // A rig that is switched on must have a light on; if none is, the first one is lit.
    if (rig.master && !any_on) rig.lights[0].on = true;
    if (rig.falloff > 3) rig.falloff = 0;
    if (rig.gobo_kind > uint32_t(GoboKind::Leaves)) rig.gobo_kind = 0;
    // The order of the three picture checks matters. A picture number is dropped unless the kind
    // is Picture, then dropped if it is past the gallery, and only then is a Picture kind left
    // without a number reset to 0.
    if (rig.gobo_kind != uint32_t(GoboKind::Picture)) rig.gobo_picture = 0;
    // Picture numbers count from 1, with 0 for none: with 5 entries, 5 is kept and 6 becomes 0. A
    // negative gallery_entries skips this check.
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
