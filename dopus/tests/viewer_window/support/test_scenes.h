// Small scenes for the window-side tests.
#pragma once

#include <vector>

#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus::testing {

// An asymmetric tetrahedron: its silhouette is not the same from every side.
inline Scene tetrahedron() {
    Scene s;
    s.positions = SharedVec<Vec3>(std::vector<Vec3>{{-0.6f, -0.4f, -0.3f}, {0.7f, -0.4f, -0.2f}, {0.0f, -0.4f, 0.6f},
                                                    {0.1f, 0.8f, 0.0f}});
    s.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3});
    return validate_mesh(std::move(s), nullptr, nullptr, 1).value();
}

}  // namespace tarnwick::dopus::testing
