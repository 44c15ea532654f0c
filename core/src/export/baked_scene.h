// The entry both model writers share: a scene whose nodes carry transforms
// is written from a private copy with the transforms baked into its
// vertices and bones; the caller's scene is never changed.
#pragma once

#include "tarnwick/scene/scene_ops.h"

namespace tarnwick {

template <typename Write>
auto write_with_baked_nodes(const Scene& scene, Write&& write) {
    if (!scene_has_node_transforms(scene)) return write(scene);
    Scene copy = scene;
    bake_node_transforms(copy);
    return write(static_cast<const Scene&>(copy));
}

}  // namespace tarnwick
