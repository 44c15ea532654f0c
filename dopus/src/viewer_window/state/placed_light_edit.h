// The light card's edit of one placed light, its values relative to the
// scene it stands in (cards/light_card_values.h converts them).
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct PlacedLightEdit {
    int32_t kind = 0;  // 0 point, 1 spot, 2 sun, 3 area
    float colour[3] = {1, 1, 1};
    float intensity = 1.0f;  // over the squared distance to the scene's centre; a sun's as it is
    float cone = 0.5f;       // the spot's outer cone, radians
    float size = 0.04f;      // the source radius, or half an area light's side, over the scene's radius
    bool shadows = true;
    uint8_t flags[3] = {0, 0, 0};
    int32_t gobo = 0;  // spot lights only
};

}  // namespace tarnwick::dopus
