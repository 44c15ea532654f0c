// The pane's studio rig (Key, Fill, Rim) placed about the model: the first
// three light records of a render request, the rig's gobo, shadow and key
// values in the render settings, the direction/angle conversion of the rig
// controls, and the turn of the whole rig for turntable frames.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tarnwick/base/vec.h"
#include "tarnwick/look/light_rig.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

// The slots the rig's lights fill, the first being the main shadow caster:
// (0, 1, 2) when Key is on or none is; (1, 0, 2) for Fill alone without Key;
// (2, 1, 0) for Rim alone.
std::array<int, 3> main_light_order(const LightRigRecord& rig);

// centre + max(1.1, distance) x size along the light's azimuth and
// elevation (y-up terms, swapped for a Z-up scene).
Vec3 orbit_light_position(const RigLightOverride& light, const Vec3& centre, float size, bool z_up);

// The azimuth and elevation of a direction (the inverse of the orbit
// direction); nothing written for a zero or non-finite direction.
void direction_to_angles(const Vec3& direction, bool z_up, float& azimuth, float& elevation);

// The three rig records: the request's default rig when the master switch is
// off; else three point lights orbiting the bounds' centre in light order, a
// light that is off sent dark (switch_light_off).
std::array<wire::LightRecord, 3> make_setup_light(const LightRigRecord& rig, const Bounds& bounds, bool z_up);

// Leaves a light record dark: its lit bit (bit 0) cleared and its intensity
// 0. The render helper takes bit 0 for the light's shadow switch and lights
// every record by its intensity, so a light a switch turns off must carry
// none.
void switch_light_off(wire::LightRecord& record);

// The settings flag of rig slot n: 0x100000 << n.
uint32_t rig_light_on_bit(int slot);

// Gobo, shadow, key colour and emissive values and the rig's flag bits into
// the settings.
void apply_rig_to_settings(wire::RenderSettings& settings, const LightRigRecord& rig);

// Turns the key light direction and the environment yaw about y, and every
// non-directional record about the scene's up axis through the bounds'
// centre. Nothing for an angle of 0 or a non-finite one.
void turn_lights(wire::RenderSettings& settings, std::span<wire::LightRecord> lights, float angle,
                 const Bounds& bounds, bool z_up);

// The turn from angle a to angle b, fmod(b - a, 2 pi); 0 when that is not
// finite.
float wrapped_angle_step(float a, float b);

// (axis / |axis| sin(angle / 2), cos(angle / 2)); the identity for an axis
// of length 0 (or NaN).
Vec4 quat_from_unnormalised_axis(const Vec3& axis, float angle);

}  // namespace tarnwick::dopus
