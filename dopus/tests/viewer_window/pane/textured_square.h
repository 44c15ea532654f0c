// The texture-streaming tests' model: a square of two triangles with one
// opaque map of `side` pixels a side, held decoded at `decoded` a side.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus::testing {

inline Scene textured_square(uint32_t side, uint32_t decoded, uint64_t scene_id) {
    Scene s;
    s.positions = std::vector<Vec3>{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    s.triangle_materials = std::vector<uint32_t>{0, 0};
    s.materials.resize(1);
    s.materials[0].base_color_texture = 0;
    s.textures.resize(1);
    SceneTexture& t = s.textures[0];
    t.source = SharedVec<uint8_t>(encode_png(std::vector<uint8_t>(size_t(side) * side * 4, 100), side, side, png_alpha_opaque));
    t.source_width = t.source_height = side;
    t.decoded_width = t.decoded_height = decoded;
    t.texels = SharedVec<uint8_t>(std::vector<uint8_t>(size_t(decoded) * decoded * 4, 1));
    s.scene_id = scene_id;
    return s;
}

}  // namespace tarnwick::dopus::testing
