// Where an environment map's sun lies when the map is not turned, and the
// turn that brings a sun at another azimuth to that place: the lights, the
// image lighting, the probes and global illumination all turn the same way.
#pragma once

#include <cmath>

namespace tarnwick::render {

// The azimuth, atan2(z, x) in radians, of the sun of an unturned map.
inline constexpr float sun_rest_azimuth = 2.2455373f;

// The yaw that turns a sun with direction (x, ., z) to its resting place.
inline float sun_rest_turn(float x, float z) { return std::atan2(z, x) - sun_rest_azimuth; }

}  // namespace tarnwick::render
