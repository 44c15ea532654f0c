// The geometry an importer that flattens its model bakes into one vertex and
// index set, kept in plain vectors while it grows and moved into the scene
// once at the end.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct MeshBake {
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    std::vector<Vec4> colors;
    std::vector<uint32_t> indices, triangle_materials;

    // The arrays into the scene; one whose count differs from the positions'
    // (normals, uvs, colours) is dropped, and `has_normals` tells whether the
    // normals were kept. Every material gets its alpha-from-base flag (0).
    void move_into(Scene& scene) {
        const size_t n = positions.size();
        scene.has_normals = !normals.empty() && normals.size() == n ? 1 : 0;
        if (scene.has_normals) scene.normals = SharedVec<Vec3>(std::move(normals));
        if (uvs.size() == n && n) scene.uvs = SharedVec<Vec2>(std::move(uvs));
        if (colors.size() == n && n) scene.colors = SharedVec<Vec4>(std::move(colors));
        scene.positions = SharedVec<Vec3>(std::move(positions));
        scene.indices = SharedVec<uint32_t>(std::move(indices));
        scene.triangle_materials = SharedVec<uint32_t>(std::move(triangle_materials));
        scene.alpha_from_base_texture.assign(scene.materials.size(), 0);
    }
};

}  // namespace tarnwick
