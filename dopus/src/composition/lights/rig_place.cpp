/*
 * Places a three-light rig around a scene's bounds, writes the rig's choices into the render
 * settings, and turns lights about the up axis. make_setup_light and apply_rig_to_settings both go
 * through main_light_order, so slot k of the records and on-bit k of the flags mean the same
 * light. The settings must be filled before turn_lights runs, since it changes the values already
 * there.
 */
#include "tarnwick/composition/lights/rig_place.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/scene/camera.h"

namespace tarnwick::dopus {

namespace {

Vec3 centre_or_zero(const Bounds& b) {
    if (!b.valid()) return {0, 0, 0};
    return {(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f, (b.min_z + b.max_z) * 0.5f};
}

// Turns about y: x' = x cos + z sin, z' = z cos - x sin.
Vec3 turn_y(const Vec3& v, float c, float s) { return {v.x * c + v.z * s, v.y, v.z * c - v.x * s}; }

// The same turn about the scene's up axis.
Vec3 turn_up(const Vec3& v, float c, float s, bool z_up) {
    // The same swap leads into y-up axes and back out, so swap_up_axis has to be its own inverse.
    return swap_up_axis(turn_y(swap_up_axis(v, z_up), c, s), z_up);
}

// A light never comes closer than 1.1 sizes: distance 0.5 with size 10 gives 11. A NaN distance
// also gives 1.1, because std::max keeps its first argument when the comparison fails.
float reach_of(const RigLightOverride& light, float size) { return std::max(1.1f, light.distance) * size; }

}  // namespace

// Entry k is the rig index that goes to slot k. A lit light is swapped into slot 0 whenever one is
// on: with only light 2 on the order is 2, 1, 0.
std::array<int, 3> main_light_order(const LightRigRecord& rig) {
    const bool k = rig.lights[0].on, f = rig.lights[1].on, r = rig.lights[2].on;
    if (k || (!f && !r)) return {0, 1, 2};
    if (f) return {1, 0, 2};
    return {2, 1, 0};
}

Vec3 orbit_light_position(const RigLightOverride& light, const Vec3& centre, float size, bool z_up) {
    const float l = reach_of(light, size);
    const float ce = std::cos(light.elevation);
    // A unit vector in y-up axes: both angles 0 point to -z, and azimuth pi / 2 points to +x.
    // direction_to_angles inverts this, so the signs must change together.
    const Vec3 d = swap_up_axis(
        {std::sin(light.azimuth) * ce, std::sin(light.elevation), -std::cos(light.azimuth) * ce}, z_up);
    return {centre.x + l * d.x, centre.y + l * d.y, centre.z + l * d.z};
}

void direction_to_angles(const Vec3& direction, bool z_up, float& azimuth, float& elevation) {
    const Vec3 v = swap_up_axis(direction, z_up);
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero, infinite or NaN direction has no angles, so the caller's azimuth and elevation stay
    // as they were.
    if (std::isinf(l) || !(l > 0)) return;
    // Rounding can push the ratio just past 1, where asin would return NaN.
    elevation = std::asin(std::clamp(v.y / l, -1.0f, 1.0f));
    azimuth = std::atan2(v.x, -v.z);
}

std::array<wire::LightRecord, 3> make_setup_light(const LightRigRecord& rig, const Bounds& bounds, bool z_up) {
    if (!rig.master) return wire::default_light_rig();
    const Vec3 centre = centre_or_zero(bounds);
    const float size = bounding_sphere(bounds);
    const std::array<int, 3> order = main_light_order(rig);
    std::array<wire::LightRecord, 3> out{};  // every field zero but those set below
    for (int k = 0; k < 3; ++k) {
        const RigLightOverride& light = rig.lights[order[k]];
        wire::LightRecord& r = out[k];
        r.type = 2;
        r.flags = 1u;
        r.object = wire::LIGHT_NO_OBJECT;
        const Vec3 p = orbit_light_position(light, centre, size, z_up);
        r.position[0] = p.x;
        r.position[1] = p.y;
        r.position[2] = p.z;
        const float l = reach_of(light, size);
        r.range = 4 * l;
        // Scaling by the squared reach cancels an inverse-square falloff, so brightness at the
        // centre does not depend on scene size. Distance 2 with size 5 gives a reach of 10, a
        // range of 40 and intensity times 100.
        r.intensity = light.intensity * l * l;
        r.radius = std::max(0.0f, light.size) * size;
        for (int c = 0; c < 3; ++c) r.color[c] = light.color[c];
        r.falloff = rig.falloff;
        // Runs after the intensity is set, which it zeroes; position and colour stay filled in.
        if (!light.on) switch_light_off(r);
    }
    out[0].flags |= 2u;
    return out;
}

void switch_light_off(wire::LightRecord& record) {
    record.flags &= ~1u;
    record.intensity = 0;
}

// Slots 0 to 2 map to flag bits 20 to 22.
uint32_t rig_light_on_bit(int slot) { return 0x100000u << slot; }

void apply_rig_to_settings(wire::RenderSettings& settings, const LightRigRecord& rig) {
    const uint32_t kind = rig.gobo_kind & 7u;
    settings.flags = (settings.flags & ~(7u << 8)) | (kind << 8);
    // With kind 0 the gobo fields keep whatever the settings held before.
    if (rig.gobo_kind != 0) {
        settings.gobo_scale = rig.gobo_scale;
        settings.gobo_offset_u = rig.gobo_offset_u;
        settings.gobo_offset_v = rig.gobo_offset_v;
        settings.gobo_rotation = rig.gobo_rotation;
        settings.gobo_softness = rig.gobo_softness;
        settings.gobo_intensity = rig.gobo_intensity;
        settings.gobo_phase = rig.gobo_phase;
        settings.gobo_image_id = rig.gobo_picture;
        settings.gobo_repeat = rig.gobo_repeat;
        settings.gobo_border = rig.gobo_border;
    }
    settings.shadow_softness = rig.shadow_softness;
    // apply_setup_to_settings reads this value afterwards: 0 samples switches shadows off there.
    settings.shadow_samples = std::min<uint32_t>(rig.shadow_samples, 16u);
    settings.key_light_color_r = rig.key_color[0];
    settings.key_light_color_g = rig.key_color[1];
    settings.key_light_color_b = rig.key_color[2];
    // NaN-safe: a gain that is not at least the floor takes the floor.
    const float gain = rig.emissive_gain;
    settings.emissive_gain = !(gain >= 0.0625f) ? 0.0625f : gain > 1024.0f ? 1024.0f : gain;
    settings.flags &= ~(1u << 19);
    if (rig.master) {
        // Clears bits 19 to 24 before refilling them: 19 the master switch, 20 to 22 the lit
        // slots, 23 and 24 the falloff. Without the master only bit 19 is cleared.
        settings.flags &= ~(0x3Fu << 19);
        settings.flags |= 1u << 19;
        settings.flags |= (rig.falloff & 3u) << 23;
        const std::array<int, 3> order = main_light_order(rig);
        for (int k = 0; k < 3; ++k)
            if (rig.lights[order[k]].on) settings.flags |= rig_light_on_bit(k);
    }
}

void turn_lights(wire::RenderSettings& settings, std::span<wire::LightRecord> lights, float angle,
                 const Bounds& bounds, bool z_up) {
    if (!std::isfinite(angle) || angle == 0) return;
    const float c = std::cos(angle), s = std::sin(angle);
    // The key direction turns about y whatever z_up says, while the records below are in scene
    // axes and go through turn_up.
    const Vec3 key = turn_y({settings.key_light_dir_x, settings.key_light_dir_y, settings.key_light_dir_z}, c, s);
    settings.key_light_dir_x = key.x;
    settings.key_light_dir_y = key.y;
    settings.key_light_dir_z = key.z;
    // Adds to the present yaw, so repeated calls on the same settings accumulate.
    settings.env_yaw += angle;
    const Vec3 centre = centre_or_zero(bounds);
    for (wire::LightRecord& r : lights) {
        if (r.type == 1) continue;
        // Positions orbit the bounds' centre, so it is subtracted first and added back; directions
        // need no such offset.
        const Vec3 rel{r.position[0] - centre.x, r.position[1] - centre.y, r.position[2] - centre.z};
        const Vec3 p = turn_up(rel, c, s, z_up);
        r.position[0] = centre.x + p.x;
        r.position[1] = centre.y + p.y;
        r.position[2] = centre.z + p.z;
        const Vec3 d = turn_up({r.direction[0], r.direction[1], r.direction[2]}, c, s, z_up);
        r.direction[0] = d.x;
        r.direction[1] = d.y;
        r.direction[2] = d.z;
    }
}

float wrapped_angle_step(float a, float b) {
    // Drops whole turns and keeps the sign of b - a: from 0 to 7 the step is about 0.717, from 0
    // to -7 about -0.717.
    const float step = std::fmod(b - a, 6.2831853f);
    return std::isfinite(step) ? step : 0.0f;
}

Vec4 quat_from_unnormalised_axis(const Vec3& axis, float angle) {
    const float l = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (!(l > 0)) return {0, 0, 0, 1};
    // Dividing by the length here normalises the axis in the same step: axis (0, 0, 2) with angle
    // pi gives (0, 0, 1, 0), up to rounding.
    const float s = std::sin(angle * 0.5f) / l;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

}  // namespace tarnwick::dopus
