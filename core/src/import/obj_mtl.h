// The OBJ importer's material libraries: read beside the model, parsed, and
// turned into the scene's materials and textures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/cancel.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

class MeshBudget;

// Builds the scene's materials and per-triangle material indices from the
// libraries for the used names and each triangle's slot (-1 for none).
// Returns an empty text, or the text that fails the import.
std::string load_obj_materials(Scene& scene, std::string_view folder, MeshBudget& budget,
                               const std::vector<std::string>& libraries, const std::vector<std::string>& names,
                               const std::vector<int32_t>& slots, CancelCheck cancel, void* user);

}  // namespace tarnwick
