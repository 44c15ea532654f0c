// The lights a scenario made, told apart from every other light of a scene
// so that making the scenario again replaces them.
#pragma once

#include <string_view>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

inline constexpr std::string_view scenario_light_name = "Scenario light";

// A light named exactly "Scenario light" whose source is 1 (a light of the
// scene's own, not one made from glowing surfaces).
inline bool drop_scenario_light(const SceneLight& light) {
    return light.name == scenario_light_name && light.source == 1;
}

}  // namespace tarnwick::dopus
