// Reading a texture's recorded source file again, after its encoded bytes
// were released: the file at the recorded path, refused when it changed since
// the model was opened (another size or last-write time) or was cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// `bytes` is emptied first; true with the file's bytes, false with the reason.
bool reread_recorded_texture(const SceneTexture& texture, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tarnwick
