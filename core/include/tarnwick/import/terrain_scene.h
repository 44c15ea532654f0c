// The scene of a terrain object, with the height image of an image terrain
// read from beside the scene file.
#pragma once

#include <cstdint>
#include <string_view>

#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/terrain.h"

namespace tarnwick {

// Height images larger than this are not read (the terrain stays flat).
inline constexpr uint64_t terrain_image_byte_limit = uint64_t(256) << 20;

// make_terrain_scene_from of the TerrainSpec and its image's brightness. The image
// path is taken relative to `scene_dir` (the scene file's folder, UTF-8;
// '\' counts as '/') through the model reference resolver, so absolute,
// UNC, device, stream and escaping paths are refused; it is read up to
// terrain_image_byte_limit and decoded through the image registry under its
// limits. A refused, unreadable or undecodable image gives a flat terrain at
// height 0, not an error; `note` (when given) receives why.
Scene make_terrain_scene(const TerrainSpec& spec, std::string_view scene_dir, std::string* note = nullptr);

}  // namespace tarnwick
