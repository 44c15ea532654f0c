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

// The tetrahedron with a skeleton of two bones (the apex follows the second)
// and one clip, "wave", of 31 frames.
inline Scene rigged_tetrahedron() {
    Scene s = tetrahedron();
    Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = 0;
    tip.rest.translation = {0, 0.8f, 0};
    tip.inverse_bind.m[13] = -0.8f;
    s.bones = {root, tip};
    auto& skin = s.skin.write();
    skin.clear();
    for (size_t v = 0; v < s.positions.size(); ++v) {
        SkinInfluence i;
        i.bones[0] = uint16_t(v == 3);
        i.weights[0] = 1;
        skin.push_back(i);
    }
    AnimClip clip;
    clip.name = "wave";
    clip.duration = 1;
    clip.frame_count = 31;
    auto& poses = clip.poses.write();
    for (int f = 0; f < 31; ++f) {
        poses.push_back(root.rest);
        BonePose moved = tip.rest;
        moved.translation.x = 0.01f * float(f);
        poses.push_back(moved);
    }
    s.clips.push_back(clip);
    return s;
}

}  // namespace tarnwick::dopus::testing
