// The twelve named floors: each a square picture that tiles, made from a
// height field and an albedo worked out per texel. The picture spans what
// the presentation floor repeats over (0.6 m at the floor's default
// scale), so tiles, boards and stones are drawn at their real sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "environments.h"

namespace tarnwick::assets {

struct Floor_Texel {
    Vec3 albedo;        // linear
    float roughness;    // 0 polished .. 1 matte
    float height;       // in texels of the picture at 1024
};

struct Floor_Kind {
    const char* stem;  // the file names' stem: <stem>_albedo.png, <stem>_normal.png
    Floor_Texel (*texel)(float u, float v);
};
// In the order of the floor numbers 1 to 12.
const std::vector<Floor_Kind>& floor_kinds();

struct Floor_Maps {
    uint32_t side = 0;
    std::vector<uint8_t> albedo;  // RGBA: sRGB colour, roughness in alpha
    std::vector<uint8_t> normal;  // two channels: the normal's x and y, 0.5 + 0.5 n
};
Floor_Maps make_floor(const Floor_Kind& kind, uint32_t side);

}  // namespace tarnwick::assets
