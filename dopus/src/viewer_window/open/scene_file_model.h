// What composing a scene file into one model needs beside the public call
// (tarnwick/viewer/scene_file_model.h): the built objects made ready, and the
// box of the posed nodes.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/open/scene_build.h"

namespace tarnwick::dopus {

struct SceneObjectSource;

// The built objects made ready to compose: an object that shares an earlier
// object's file takes that model (`same_model`, as compose_scene_file_objects
// gives it), and every model object is split into its pieces.
void prepare_built_objects(std::vector<SceneObjectSource>& objects, const std::vector<int32_t>& same_model);

// The box of the scene's nodes where their transforms stand them: the
// objects of a composed scene keep their placement in the nodes, not in
// the vertices. Not valid when no node has bounds.
Bounds posed_node_bounds(const Scene& scene);

}  // namespace tarnwick::dopus
